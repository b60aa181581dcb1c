// The user checks of start-up: refusal with the critical message and audit event 24, the due warnings, how the
// main window is first shown, and the report of pool threads still active at exit.
#include "core/tcEventLog.h"
#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "core/tnMessageBoxes.h"
#include "core/tnStartup.h"
#include "tcFakeGroupDatabase.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QSemaphore>
#include <QThreadPool>
#include <QTemporaryDir>
#include <QtTest>
#include "tnBoxAnswerer.h"

// The settings file, the audit log and the faked group membership are set up once for all tests,
// and init() clears only what a single test writes. The message boxes are collected as texts in
// mcShown, so the tests can compare what a user would have been shown.
class tst_startupChecks : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void refusal_data();
    void refusal();
    void dueWarnings_data();
    void dueWarnings();
    void showMainWindow_data();
    void showMainWindow();
    void activeThreadsAtExit();

private:
    void writeGroups(const QString &arOperator, const QString &arExpert);

    // Holds the settings file and the audit log, and removes both when the test object goes.
    QTemporaryDir mcDir;
    QString mcIni;
    QString mcAudit;
    QStringList mcShown; // texts of the boxes shown, in order
};

void tst_startupChecks::initTestCase()
{
    QVERIFY(mcDir.isValid());
    mcIni = mcDir.filePath("qel.ini");
    mcAudit = mcDir.filePath("audit.log");
    // This has to come first, since the calls of getSettings() without a path in this class are
    // meant to reach this file.
    tcSettings::setApplicationSettingsPath(mcIni);
    // Stored before the event log is first asked for below; refusal() reads the logged events from
    // this file.
    tcSettings::getSettings()->setValue("auditLogFilename", mcAudit);
    QApplication::setApplicationDisplayName("RIZe4");
    tsFakeGroups cGroups;
    // The user belongs to "lensops". The group "lensexperts" exists without the user in it, and
    // "nobody" is not a known group.
    cGroups.mcMemberGroups = QStringList{"users", "lensops"};
    cGroups.mcAllGroups = QStringList{"users", "lensops", "lensexperts"};
    tcFakeGroupDatabase::install(cGroups);
    tnTest::collectMessageBoxes(mcShown);
    tcEventLog::instance();
}

void tst_startupChecks::cleanupTestCase()
{
    // The box collector writes into mcShown, so it is taken off before the member goes away.
    tnTest::setMessageBoxAnswerer({});
    tcFakeGroupDatabase::uninstall();
}

void tst_startupChecks::init()
{
    mcShown.clear();
    tpSettings pSettings = tcSettings::getSettings();
    // Removing a group name removes all keys below it. The audit file name has no group and
    // therefore survives.
    pSettings->remove("instrument");
    pSettings->remove("Application");
}

// Callers use this before they create tcPlatformData, since init() has removed both group
// settings.
void tst_startupChecks::writeGroups(const QString &arOperator, const QString &arExpert)
{
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->setValue("Application/applicationGroup", arOperator);
    pSettings->setValue("Application/expertGroup", arExpert);
}

void tst_startupChecks::refusal_data()
{
    QTest::addColumn<QString>("operatorGroup");
    QTest::addColumn<QString>("expertGroup");
    QTest::addColumn<bool>("authorized");
    QTest::newRow("operator") << "lensops" << "lensexperts" << true;
    // Membership in the expert group alone is enough, even when the operator group is unknown.
    QTest::newRow("expert only") << "nobody" << "lensops" << true;
    // The group exists but the user is not in it, so existence alone must not let the user in.
    QTest::newRow("neither") << "lensexperts" << "lensexperts" << false;
}

void tst_startupChecks::refusal()
{
    QFETCH(QString, operatorGroup);
    QFETCH(QString, expertGroup);
    QFETCH(bool, authorized);
    writeGroups(operatorGroup, expertGroup);
    // Otherwise the event of an earlier row would still be found. If nothing is logged afterwards
    // the file may be missing, which reads as empty text and so as no event.
    QFile::remove(mcAudit);
    tcPlatformData cData;

    QCOMPARE(tnStartup::checkAuthorized(cData), authorized);
    const QString cRefusal = "You are not an authorized user of this application.";
    QCOMPARE(mcShown.contains(cRefusal), !authorized);

    QFile cFile(mcAudit);
    const QString cAudit = cFile.open(QIODevice::ReadOnly) ? QString::fromUtf8(cFile.readAll()) : QString();
    bool bEvent = false;
    // Number and severity are looked for anywhere in the line, but the message has to end it, so
    // anything appended to the text would fail.
    for (const QString &cLine : cAudit.split('\n'))
        bEvent = bEvent || (cLine.contains(",24,Critical Error - ") && cLine.endsWith(cRefusal));
    QCOMPARE(bEvent, !authorized);
}

void tst_startupChecks::dueWarnings_data()
{
    // Dates relative to today; interval and warning period in days. Empty date: the setting is absent.
    QTest::addColumn<int>("calAgo");
    QTest::addColumn<int>("diamAgo");
    QTest::addColumn<QStringList>("shown");
    const int nNone = -1;
    // A date that was never set counts as due now and is not passed over. The calibration text
    // comes before the diameter text.
    QTest::newRow("nothing set") << nNone << nNone
                                 << QStringList{"Instrument Calibration is Due.", "Diameter Verification is Due."};
    QTest::newRow("both fresh") << 0 << 0 << QStringList{};
    // With an interval of 365 days, 364 days ago leaves 1 day, written in the singular. The other
    // date has 365 days left, well outside the 30-day warning period, and stays silent.
    QTest::newRow("one day left") << 364 << 0 << QStringList{"Instrument calibration is due in 1 day."};
    QTest::newRow("five days left") << 0 << 360 << QStringList{"Diameter verification is due in 5 days."};
    // 400 days is past the interval of 365, so the text gives no count, while 363 days ago leaves
    // 2.
    QTest::newRow("overdue and two days") << 400 << 363
                                          << QStringList{"Instrument Calibration is Due.",
                                                         "Diameter verification is due in 2 days."};
}

void tst_startupChecks::dueWarnings()
{
    QFETCH(int, calAgo);
    QFETCH(int, diamAgo);
    QFETCH(QStringList, shown);
    writeGroups("lensops", "lensexperts");
    {
        tpSettings pSettings = tcSettings::getSettings();
        // Noon keeps the day count clear of midnight whatever the time of the run.
        const QDateTime cNoon(QDate::currentDate(), QTime(12, 0));
        if (calAgo >= 0) {
            pSettings->setValue("instrument/calDate", cNoon.addDays(-calAgo).toString(Qt::ISODate));
            pSettings->setValue("instrument/calIntervalDays", 365);
            pSettings->setValue("instrument/calDueWarnDays", 30);
        }
        if (diamAgo >= 0) {
            pSettings->setValue("instrument/diamVerifyDate", cNoon.addDays(-diamAgo).toString(Qt::ISODate));
            pSettings->setValue("instrument/diamVerifyIntervalDays", 365);
            pSettings->setValue("instrument/diamVerifyWarnDays", 30);
        }
    }
    tcPlatformData cData;
    tnStartup::warnDueDates(cData);
    // The whole list is compared, so an extra box or a changed order fails as well.
    QCOMPARE(mcShown, shown);
}

void tst_startupChecks::showMainWindow_data()
{
    QTest::addColumn<QVariant>("stored"); // "Application/startMaximized"; invalid: absent
    QTest::addColumn<bool>("maximized");
    QTest::newRow("absent") << QVariant() << false;
    QTest::newRow("false") << QVariant(false) << false;
    QTest::newRow("true") << QVariant(true) << true;
    // An INI file keeps its values as text, so the word must work like the boolean.
    QTest::newRow("text true") << QVariant(QStringLiteral("true")) << true;
}

void tst_startupChecks::showMainWindow()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, maximized);
    if (stored.isValid())
        tcSettings::getSettings()->setValue("Application/startMaximized", stored);
    QWidget cWindow;
    cWindow.resize(320, 240);
    tnStartup::showMainWindow(&cWindow);
    // Maximised only later, from the event loop; otherwise shown at once.
    QCOMPARE(cWindow.isVisible(), !maximized);
    // QTRY_VERIFY runs the event loop while it waits, which gives the postponed showing its
    // chance.
    if (maximized)
        QTRY_VERIFY(cWindow.isVisible());
    QCOMPARE(cWindow.isMaximized(), maximized);

    // A window closed before its turn comes is left alone.
    if (maximized) {
        auto *pGone = new QWidget;
        tnStartup::showMainWindow(pGone);
        // The window goes before the event loop has run, so its request is still pending. Waiting
        // for cLater below then runs the loop, where using the deleted window could crash.
        delete pGone;
        QWidget cLater;
        tnStartup::showMainWindow(&cLater);
        QTRY_VERIFY(cLater.isMaximized());
    }
}

void tst_startupChecks::activeThreadsAtExit()
{
    QThreadPool cPool;
    QSemaphore cStarted;
    QSemaphore cRelease;
    cPool.start([&cStarted, &cRelease]() {
        // Tells the test that the job is really running. It then blocks in acquire(), so the pool
        // has exactly one active thread while the test counts.
        cStarted.release();
        cRelease.acquire();
    });
    cStarted.acquire();
    QTest::ignoreMessage(QtWarningMsg, "main 1 Threads still active at exit!");
    QCOMPARE(tnStartup::reportActiveThreads(cPool), 1);
    // The job has to be let go before waitForDone(), which would otherwise use up its 30 seconds
    // and fail. The second report then returns 0 and expects no warning.
    cRelease.release();
    QVERIFY(cPool.waitForDone(30000));
    QCOMPARE(tnStartup::reportActiveThreads(cPool), 0);
}

QTEST_MAIN(tst_startupChecks)
#include "tst_startupChecks.moc"

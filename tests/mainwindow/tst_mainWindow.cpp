// The main window's start-up services, headless.
#include "mainwindow/tcMainWindow.h"
#include "engine/tcQelResultsWidget.h"

#include "core/tcEventLog.h"
#include "core/tcPlatformData.h"
#include "vision/tcImageFrame.h"
#include "core/tcSettings.h"
#include "tcFakeGroupDatabase.h"

#include <QApplication>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QMessageBox>
#include <QtTest>
#include "tnBoxAnswerer.h"

#include <csignal>
#include <unistd.h>

namespace
{
// Before init() ends, messages go to the splash screen.
QString lastSplash(const QSignalSpy &arSpy)
{
    // The text is the signal's first argument. With no signal recorded, a null string makes the
    // caller's comparison fail, where last() on an empty list would abort the run.
    return arSpy.isEmpty() ? QString() : arSpy.last().at(0).toString();
}
} // namespace

// QtTest runs the slots in the order declared here. Each test builds its own window, but the
// settings, the platform data, the event log and the message box answerer belong to the whole
// process. A test that changes one of them for its own purpose has to leave it fit for the tests
// after it.
class tst_mainWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void windowParts();
    void initShowsLogFolder();
    void logFileOpened();
    void parseCameraPlayback_data();
    void parseCameraPlayback();
    void cameraPlaybackDirMissing();
    void aboutText();
    void screenshotOnSignal();
    void screenshotFailureIsAnError();
    void destructorSavesConfigVersion();
    void auditNoticesShownByTheWindow();

private:
    QTemporaryDir mcDir;
    QString mcIni;
};

void tst_mainWindow::initTestCase()
{
    // A fresh settings file makes the configuration check warn; the box is acknowledged.
    tnTest::setMessageBoxAnswerer([](QMessageBox &arBox) { arBox.done(QMessageBox::Ok); });
    QVERIFY(mcDir.isValid());
    mcIni = mcDir.filePath("qel.ini");
    tcSettings::setApplicationSettingsPath(mcIni);
    QApplication::setApplicationDisplayName("RIZe4");
    // The user is in the expert group: internal mode is granted.
    {
        // These values have to be in place before isExpertAllowed() is asked below; the end of the
        // block destroys the object, which writes them to the file.
        QSettings cIni(mcIni, QSettings::IniFormat);
        cIni.setValue("Application/applicationGroup", "lensops");
        cIni.setValue("Application/expertGroup", "lensexperts");
        // aboutText() looks for these two dates again in display form: 10:00:00 becomes
        // "04-Mar-2026 10:00:00 am" and 14:30:00 becomes "06-May-2026 02:30:00 pm".
        cIni.setValue("instrument/calDate", "2026-03-04T10:00:00");
        cIni.setValue("instrument/diamVerifyDate", "2026-05-06T14:30:00");
    }
    tsFakeGroups cGroups;
    // The user belongs to both groups named in the settings file, so the check for expert rights
    // has to succeed.
    cGroups.mcMemberGroups = QStringList{"lensops", "lensexperts"};
    cGroups.mcAllGroups = QStringList{"users", "lensops", "lensexperts"};
    tcFakeGroupDatabase::install(cGroups);
    QVERIFY(tcPlatformData::instance()->isExpertAllowed());
}

void tst_mainWindow::windowParts()
{
    tcMainWindow cWindow(false);
    // The title ends with the path of the settings file in use, here the temporary one.
    QCOMPARE(cWindow.windowTitle(),
             QStringLiteral("2020.12.2 build 212 - SVN revision: 3332 - %1").arg(mcIni));
    QVERIFY(cWindow.statusBar());
    // The central area holds the live image beside the tabs.
    QVERIFY(cWindow.imageFrame());
    QVERIFY(cWindow.centralWidget()->isAncestorOf(cWindow.imageFrame()));
    QVERIFY(cWindow.centralWidget()->isAncestorOf(cWindow.tabWidget()));
    // The lens result panel stays in view whichever tab is chosen.
    QVERIFY(cWindow.resultsPanel());
    QVERIFY(cWindow.centralWidget()->isAncestorOf(cWindow.resultsPanel()));
    // Being inside the central widget is not enough: a panel within a tab would pass that check
    // too, yet vanish when another tab is chosen.
    QVERIFY(!cWindow.tabWidget()->isAncestorOf(cWindow.resultsPanel()));
    QVERIFY(!cWindow.internalMode());
    QVERIFY(!tcPlatformData::instance()->isExpertMode());
    {
        // Expert mode is kept in the tcPlatformData singleton, not in the window alone. The check
        // that it is off therefore comes before this second window is built.
        tcMainWindow cInternal(true);
        QVERIFY(cInternal.internalMode());
        QVERIFY(tcPlatformData::instance()->isExpertMode());
    }
    cWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&cWindow));
}

void tst_mainWindow::initShowsLogFolder()
{
    {
        tcMainWindow cWindow(false);
        QSignalSpy cSpy(&cWindow, &tcMainWindow::splashMessage);
        // An empty folder name must give no log message at all. This window is gone before the
        // second one is built, so their messages cannot mix.
        qApp->setProperty("logFile", QString());
        cWindow.init();
        for (const QList<QVariant> &cArgs : cSpy)
            QVERIFY(!cArgs.at(0).toString().startsWith("Application Log in:"));
    }
    tcMainWindow cWindow(false);
    QSignalSpy cSpy(&cWindow, &tcMainWindow::splashMessage);
    // Set before init(), which is where the message is expected to come from.
    qApp->setProperty("logFile", "/var/tmp/logs");
    // The devices' messages follow in the status bar; the log folder's comes first.
    QSignalSpy cShown(cWindow.statusBar(), &QStatusBar::messageChanged);
    cWindow.init();
    // Still starting up: on the splash screen only.
    QVERIFY(!cSpy.isEmpty());
    // The spy holds the signal's three arguments in order: text, alignment and colour.
    QCOMPARE(cSpy.first().at(0).toString(), QStringLiteral("Application Log in:/var/tmp/logs"));
    QCOMPARE(cSpy.first().at(1).toInt(), int(Qt::AlignRight));
    QCOMPARE(cSpy.first().at(2).value<QColor>(), QColor(Qt::blue));
    for (const QList<QVariant> &cArgs : cShown)
        QVERIFY(!cArgs.at(0).toString().startsWith("Application Log in:"));
    // An invalid QVariant removes the dynamic property, so windows in later tests do not find this
    // folder.
    qApp->setProperty("logFile", QVariant());
}

void tst_mainWindow::logFileOpened()
{
    tcMainWindow cWindow(false);
    QSignalSpy cSplash(&cWindow, &tcMainWindow::splashMessage);
    QVERIFY(cWindow.logFileName().isEmpty());
    // The slot is called directly with a made-up path: the test is about the name being kept and
    // announced, not about the file.
    cWindow.slot_logFileOpened("/logs/rize4_2026-01-01-00-00-00.txt");
    QCOMPARE(cWindow.logFileName(), QStringLiteral("/logs/rize4_2026-01-01-00-00-00.txt"));
    QCOMPARE(lastSplash(cSplash),
             QStringLiteral("Log file /logs/rize4_2026-01-01-00-00-00.txt opened"));
}

// The text after the last colon counts as an interval only if it is a number. "C:/frames"
// therefore stays whole with the default of 1000, while "C:/frames:500" splits into "C:/frames"
// and 500. Numbers below 100, negative ones included, are raised to 100: both 20 and -5 give 100.
void tst_mainWindow::parseCameraPlayback_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<int>("interval");
    QTest::newRow("folder only") << "/data/frames" << "/data/frames" << 1000;
    QTest::newRow("with interval") << "/data/frames:250" << "/data/frames" << 250;
    QTest::newRow("drive prefix") << "C:/frames" << "C:/frames" << 1000;
    QTest::newRow("drive prefix and interval") << "C:/frames:500" << "C:/frames" << 500;
    QTest::newRow("interval below minimum") << "/f:20" << "/f" << 100;
    QTest::newRow("negative interval") << "/f:-5" << "/f" << 100;
    QTest::newRow("suffix not a number") << "/data/a:b" << "/data/a:b" << 1000;
}

void tst_mainWindow::parseCameraPlayback()
{
    QFETCH(QString, text);
    QFETCH(QString, folder);
    QFETCH(int, interval);
    QString cFolder;
    // No row expects an empty folder or an interval of 0, so a parse that left its outputs
    // untouched would fail every row.
    int nInterval = 0;
    tcMainWindow::parseCameraPlayback(text, cFolder, nInterval);
    QCOMPARE(cFolder, folder);
    QCOMPARE(nInterval, interval);
}

void tst_mainWindow::cameraPlaybackDirMissing()
{
    tcMainWindow cWindow(true);
    QSignalSpy cSplash(&cWindow, &tcMainWindow::splashMessage);
    const QString cMissing = mcDir.filePath("no-such-folder");
    // The message must name the folder without ":200", which shows that the interval is split off
    // before the folder is looked up.
    cWindow.setCameraPlaybackDir(cMissing + ":200");
    QCOMPARE(lastSplash(cSplash),
             QStringLiteral("Directory %1 does not exist. Cannot set camera playback dir").arg(cMissing));
}

void tst_mainWindow::aboutText()
{
    tcMainWindow cWindow(false);
    const QString cText = cWindow.aboutText();
    QVERIFY(cText.startsWith("<table cellspacing=\"10\"><tr><td><b>RIZe4 Display</b><br>"
                             "Version 2020.12.2 build 212 - SVN revision: 3332<br>"));
    // qVersion() gives the version of the library loaded at run time, which can differ from the
    // one compiled against.
    QVERIFY(cText.endsWith("</table>"));
    // The Qt the program runs with.
    QVERIFY(cText.contains(QStringLiteral(">Qt %1</a>").arg(qVersion())));
    QVERIFY(cText.contains(">Qwt "));
    // One row per device pair, then the lens file, the system and the dates.
    const QStringList cCaptions = {"<b>ZAR Instrument</b>", "<td><b>Camera</b><br>", "<td><b>XY Controller</b><br>",
                                   "<td><b>Temp Monitor</b><br>", "<td><b>Lens File version:</b><br></td>",
                                   "<td><b>System</b><br>64 bit ",
                                   "<tr><td>Last Calibration:</td><td>04-Mar-2026 10:00:00 am</td></tr>",
                                   "<tr><td>Last Diameter Verify:</td><td>06-May-2026 02:30:00 pm</td></tr>"};
    // Each search starts at the previous hit, so the captions must appear in the order listed. A
    // missing caption gives -1, which fails the same comparison as one out of place.
    int nAt = 0;
    for (const QString &cCaption : cCaptions) {
        const int nFound = cText.indexOf(cCaption, nAt);
        QVERIFY2(nFound > nAt, qPrintable(cCaption));
        nAt = nFound;
    }
    // Unequal counts would mean that a table row was left open or closed twice.
    QCOMPARE(cText.count("<tr>"), cText.count("</tr>"));
}

// Another program of the same user asks with SIGUSR1; the picture lands on the desktop.
void tst_mainWindow::screenshotOnSignal()
{
    tcMainWindow cWindow(false);
    QSignalSpy cSplash(&cWindow, &tcMainWindow::splashMessage);
    cWindow.show();
    const QDir cDesktop(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    // The wait below expects exactly one picture, so an earlier one would spoil the count.
    QVERIFY(cDesktop.entryList({"qel_*.png"}).isEmpty());
    // SIGUSR1 ends a process that has no handler for it, so the window must exist before the
    // signal is sent. The picture is written some time later, hence the wait that follows.
    QCOMPARE(::kill(::getpid(), SIGUSR1), 0);
    QTRY_COMPARE(cDesktop.entryList({"qel_*.png"}).size(), 1);
    const QString cPath = cDesktop.filePath(cDesktop.entryList({"qel_*.png"}).first());
    // Eight digits, an underscore and six digits, such as qel_20260304_100000.png.
    QVERIFY(QRegularExpression("/qel_\\d{8}_\\d{6}\\.png$").match(cPath).hasMatch());
    // The window's housekeeping may have shown its own messages since.
    bool bSaid = false;
    for (const QList<QVariant> &rArgs : qAsConst(cSplash))
        bSaid = bSaid || rArgs.at(0).toString() == QStringLiteral("Screenshot saved as %1").arg(cPath);
    QVERIFY2(bSaid, qPrintable(lastSplash(cSplash)));
    const QImage cImage(cPath);
    // The picture covers the whole window, pixel for pixel.
    QCOMPARE(cImage.size(), cWindow.size());
    // The same second again replaces the file rather than failing.
    QCOMPARE(cWindow.saveScreenshot().isEmpty(), false);
    QDir(cDesktop).removeRecursively();
}

// A desktop that cannot take the file: an error, never "saved".
void tst_mainWindow::screenshotFailureIsAnError()
{
    const QString cDesktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    QDir(cDesktop).removeRecursively();
    {
        QFile cBlocker(cDesktop);
        QVERIFY(cBlocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    }
    tcMainWindow cWindow(false);
    QSignalSpy cSplash(&cWindow, &tcMainWindow::splashMessage);
    // An empty path is how saveScreenshot() reports failure; the test above relies on the same
    // rule for success.
    QVERIFY(cWindow.saveScreenshot().isEmpty());
    QVERIFY2(lastSplash(cSplash).startsWith("Screenshot could not be saved as "), qPrintable(lastSplash(cSplash)));
    QFile::remove(cDesktop);
}

void tst_mainWindow::destructorSavesConfigVersion()
{
    // With the key removed first, the value found afterwards can only have been written during the
    // life of the window below.
    tcSettings::getSettings()->remove("configVersion");
    {
        tcMainWindow cWindow(false);
    }
    QCOMPARE(tcSettings::getSettings()->value("configVersion").toString(), QStringLiteral("2020.12.2"));
    // A second object opened by path shows that the value went to this settings file and not to
    // some other store.
    QSettings cFile(mcIni, QSettings::IniFormat);
    QCOMPARE(cFile.value("configVersion").toString(), QStringLiteral("2020.12.2"));
}

// The audit log only tells; the window shows its notices, also one from before the window existed.
void tst_mainWindow::auditNoticesShownByTheWindow()
{
    QStringList cBoxes;
    QList<QMessageBox::Icon> cIcons;
    // Text and icon are appended together, so an index into cBoxes is valid for cIcons too. The
    // answerer refers to these locals and is replaced at the end of the test.
    tnTest::setMessageBoxAnswerer([&](QMessageBox &arBox) {
        cBoxes << arBox.text();
        cIcons << arBox.icon();
        arBox.done(QMessageBox::Ok);
    });
    const QString cBlocker = mcDir.filePath("plainfile");
    // The unnamed QFile closes again at once and leaves an empty file. No folder can be created
    // below a plain file, so both audit log paths used here must fail.
    QVERIFY(QFile(cBlocker).open(QIODevice::WriteOnly));
    const QString cBefore = tcEventLog::instance()->fileName();
    tcEventLog::instance()->setFileName(cBlocker + "/early/audit.log");
    QTest::qWait(100); // the audit log's deferred work has run: its notice waits for a screen
    QVERIFY(cBoxes.isEmpty());
    {
        tcMainWindow cWindow(false);
        // filter() matches part of the text, so other start-up boxes do not disturb the count. The
        // notice raised before the window existed must show once.
        QTRY_COMPARE_WITH_TIMEOUT(cBoxes.filter("Unable to create audit log directory").size(), 1, 10000);
        QCOMPARE(cBoxes.filter("Unable to create audit log directory").first(),
                 QStringLiteral("Unable to create audit log directory %1").arg(cBlocker + "/early"));
        // The second failure happens while the window is there. A total of exactly 2 also shows
        // that the first notice is not repeated.
        tcEventLog::instance()->setFileName(cBlocker + "/later/audit.log");
        QTRY_COMPARE_WITH_TIMEOUT(cBoxes.filter("Unable to create audit log directory").size(), 2, 10000);
        QVERIFY(cBoxes.filter("Unable to create audit log directory").last().endsWith(cBlocker + "/later"));
        QCOMPARE(cIcons.at(cBoxes.indexOf(cBoxes.filter("Unable to create audit log directory").last())),
                 QMessageBox::Critical);
    }
    // The event log outlives this test, so it gets its former file back.
    tcEventLog::instance()->setFileName(cBefore);
    tnTest::setMessageBoxAnswerer([](QMessageBox &arBox) { arBox.done(QMessageBox::Ok); });
}

void tst_mainWindow::cleanupTestCase()
{
    // The fake groups were installed for the whole process in initTestCase() and are taken out
    // once, after the last test.
    tcFakeGroupDatabase::uninstall();
}

QTEST_MAIN(tst_mainWindow)
#include "tst_mainWindow.moc"

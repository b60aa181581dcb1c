// Audit log: byte-exact lines, the first line of a new file, the file switch order of the settings
// dialog, unwritable files and locale independence.
#include "core/tcEventLog.h"
#include "core/tcSettings.h"
#include "core/tnMessageBoxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QThread>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include "tnTestFiles.h"
#include "tnBoxAnswerer.h"

namespace
{
using tnTestFiles::tmpDir;
using tnTestFiles::readAll;
// Chosen to show the 12-hour clock and the zero padding: it prints as "05-Mar-2021 02:15:07 pm".
const QDateTime gcAfternoon(QDate(2021, 3, 5), QTime(14, 15, 7));

// A final newline leaves an empty last piece after the split, which is dropped: "a\nb\n" counts as
// 2 lines and an empty file as 0. A last line without its newline still counts.
QList<QByteArray> lines(const QString &arPath)
{
    QList<QByteArray> cLines = readAll(arPath).split('\n');
    if (!cLines.isEmpty() && cLines.last().isEmpty())
        cLines.removeLast();
    return cLines;
}

// The account name as an independent reader sees it.
QByteArray pythonUserName()
{
    QProcess cPython;
    // sys.stdout.write adds no newline, so the output can be used as the operator field unchanged.
    // The name belongs to the effective user id. A failed run gives an empty array, which
    // initTestCase() rejects.
    cPython.start(QStringLiteral(RIZE4_PYTHON),
                  {QStringLiteral("-c"), QStringLiteral("import os,pwd,sys; sys.stdout.write(pwd.getpwuid(os.geteuid()).pw_name)")});
    if (!cPython.waitForFinished(60000) || cPython.exitCode() != 0)
        return QByteArray();
    return cPython.readAllStandardOutput();
}

// A Qt message handler is a plain function without a context pointer, so its store and the
// previous handler are globals.
QStringList gcMessages; // captured log lines
QtMessageHandler gfPrevious = nullptr;
void captureMessages(QtMsgType aeType, const QMessageLogContext &arContext, const QString &arText)
{
    // Indexed by QtMsgType, whose values run debug 0, warning 1, critical 2, fatal 3, info 4; that
    // is why INFO stands last.
    static const char *const aPrefix[] = {"DEBUG: ", "WARNING: ", "CRITICAL: ", "FATAL: ", "INFO: "};
    gcMessages.append(QString::fromLatin1(aPrefix[aeType]) + arText);
    // Passes each message on, so the handler that was in place before still sees it.
    if (gfPrevious)
        gfPrevious(aeType, arContext, arText);
}

// Copies of what a box showed, kept because the box itself does not outlast its answer.
struct tsBoxSeen
{
    QMessageBox::Icon eIcon;
    QString cText;
};
} // namespace

// The slots share the one tcEventLog instance, and each switches it to a file of its own.
// newDefaultFileStartsWithEvent1() has to stay first, since it expects the default file name and
// an event 1 that no earlier setFileName() has disturbed.
class tst_EventLog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void newDefaultFileStartsWithEvent1();
    void lineIsByteExact_data();
    void lineIsByteExact();
    void eventNamesAreTheTable();
    void lineIsTheSameUnderAnotherLocale();
    void settingsDialogSwitchOrder();
    void unwritableFolderKeepsLinesInLogAndWarnsOnce();
    void uncreatableFolderGivesCriticalMessage();
    void workerThreadEventsReachTheFile();
    void cleanup();

private:
    QString mcUser;
    QList<tsBoxSeen> mcBoxes;
    QVector<tcEventLog::tsNotice> mcNotices; // taken as a screen takes them
};

void tst_EventLog::initTestCase()
{
    // The settings path and the clock are set before the first use of instance() below, so the
    // default file name and the time of the first event come from the test's values.
    tcSettings::setApplicationSettingsPath(tmpDir() + QStringLiteral("/qel.ini"));
    tcEventLog::setClock([]() { return gcAfternoon; });
    mcUser = QString::fromUtf8(pythonUserName());
    QVERIFY(!mcUser.isEmpty());
    gfPrevious = qInstallMessageHandler(captureMessages);
    // Answers any box with Ok at once, so a modal box cannot hold up the run, and records it for
    // the tests that expect none.
    tnTest::setMessageBoxAnswerer([this](QMessageBox &arBox) {
        mcBoxes.append({arBox.icon(), arBox.text()});
        arBox.button(QMessageBox::Ok)->click();
    });
    connect(tcEventLog::instance(), &tcEventLog::noticesPending, this,
            [this]() { mcNotices += tcEventLog::instance()->takeNotices(); });
}

// Qt Test calls this after every data row too. lineIsByteExact() depends on it: the rows "note
// with commas" and "line breaks" share time, operator and event 12, so without the clearing the
// second would find two matching messages where it wants one.
void tst_EventLog::cleanup()
{
    gcMessages.clear();
    mcBoxes.clear();
    mcNotices.clear();
}

void tst_EventLog::newDefaultFileStartsWithEvent1()
{
    // No "auditLogFilename" yet: the data root's audit.log, written back to the setting.
    const QString cExpected = qEnvironmentVariable("PUBLIC") + QStringLiteral("/Documents/Kavro/qel/audit.log");
    QCOMPARE(tcEventLog::instance()->fileName(), cExpected);
    QCOMPARE(tcSettings::getSettings()->value(QStringLiteral("auditLogFilename")).toString(), cExpected);
    // Event 1 is written later from the event loop and not inside fileName(), so the check polls;
    // the macro runs the loop while it waits.
    QTRY_COMPARE_WITH_TIMEOUT(lines(cExpected).size(), 1, 10000);
    // The two-argument arg() fills both places in one pass, so a percent sign in the path is not
    // taken for a placeholder.
    QCOMPARE(lines(cExpected).first(),
             QStringLiteral("05-Mar-2021 02:15:07 pm,%1,1,Audit Log Changed - %2").arg(mcUser, cExpected).toUtf8());
}

// Each row fixes the clock, the event number and the detail, and spells out the whole line. In the
// "line breaks" row each break character turns into one space, so "\r\n" leaves two and "\n" one.
void tst_EventLog::lineIsByteExact_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<int>("event");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("expected"); // %1 is the operator

    // Commas in the detail are not escaped. Only the first three separate fields, so a reader must
    // take everything after the third as text.
    QTest::newRow("note with commas") << gcAfternoon << 12 << QStringLiteral("a, b,c")
                                      << QStringLiteral("05-Mar-2021 02:15:07 pm,%1,12,User Note - a, b,c");
    // Midnight's hour is written as 12 am, so 00:05:09 becomes 12:05:09 am; the next row checks
    // that noon is 12 pm.
    QTest::newRow("after midnight") << QDateTime(QDate(2021, 12, 31), QTime(0, 5, 9)) << 0 << QStringLiteral("/opt/x")
                                    << QStringLiteral("31-Dec-2021 12:05:09 am,%1,0,Fist startup - /opt/x");
    QTest::newRow("noon") << QDateTime(QDate(2020, 1, 2), QTime(12, 0, 0)) << 27 << QStringLiteral("alice -> bob")
                          << QStringLiteral("02-Jan-2020 12:00:00 pm,%1,27,Operator Changed - alice -> bob");
    // The table covers 0 to 27. A number outside it is still logged, with an empty name before the
    // " - ".
    QTest::newRow("below the table") << gcAfternoon << -1 << QStringLiteral("x")
                                     << QStringLiteral("05-Mar-2021 02:15:07 pm,%1,-1, - x");
    QTest::newRow("above the table") << gcAfternoon << 28 << QStringLiteral("x")
                                     << QStringLiteral("05-Mar-2021 02:15:07 pm,%1,28, - x");
    // Guards against building the line with chained arg() calls, which would fill the markers
    // inside the detail.
    QTest::newRow("placeholders stay") << gcAfternoon << 26 << QStringLiteral("%1 %2 %5")
                                       << QStringLiteral("05-Mar-2021 02:15:07 pm,%1,26,Settings file Changed - %1 %2 %5");
    // A line break would forge a second audit line.
    QTest::newRow("line breaks") << gcAfternoon << 12 << QStringLiteral("a\r\n05-Mar-2021 02:15:07 pm,root,5,XY\nb")
                                 << QStringLiteral("05-Mar-2021 02:15:07 pm,%1,12,User Note - a  05-Mar-2021 02:15:07 pm,root,5,XY b");
    QTest::newRow("non-ASCII") << gcAfternoon << 14 << QStringLiteral("Grüße µm")
                               << QStringLiteral("05-Mar-2021 02:15:07 pm,%1,14,Saline RI changed - Grüße µm");
}

void tst_EventLog::lineIsByteExact()
{
    QFETCH(QDateTime, time);
    QFETCH(int, event);
    QFETCH(QString, detail);
    QFETCH(QString, expected);

    const QString cPath = tmpDir() + QStringLiteral("/exact.log");
    QFile::remove(cPath);
    QVERIFY(QFile(cPath).open(QIODevice::WriteOnly)); // an existing file gets no event 1
    // The file has to exist before this call, because switching to a new file would add event 1
    // and break the comparison of the whole content.
    tcEventLog::instance()->setFileName(cPath);
    tcEventLog::setClock([time]() { return time; });
    tcEventLog::log(event, detail);
    tcEventLog::setClock([]() { return gcAfternoon; });

    // %1 in the expectation is the operator; the detail's own placeholders stay literal.
    QString cExpected = expected;
    // Replaces only the first %1, which is the operator since the detail comes later. arg() would
    // also fill the %1 in the detail of the "placeholders stay" row.
    cExpected.replace(cExpected.indexOf(QLatin1String("%1")), 2, mcUser);
    // Read without waiting: log() must have written the line by the time it returns.
    QCOMPARE(readAll(cPath), cExpected.toUtf8() + '\n');
    // Takes the first three fields, such as time, operator and 12, so the message is matched
    // without its name and detail.
    const QString cLogged = QStringLiteral("INFO: AUDIT: \"") + cExpected.section(QLatin1Char(','), 0, 2);
    QCOMPARE(gcMessages.filter(cLogged).size(), 1);
}

void tst_EventLog::eventNamesAreTheTable()
{
    // The position in this list is the event number written to the file: "User Note" is 12 and
    // "Operator Changed" 27. An entry put in the middle would change the meaning of every number
    // after it.
    const QStringList cNames = {"Fist startup",
                                "Audit Log Changed",
                                "Software update",
                                "Lens file update",
                                "System Calibration applied",
                                "XY Stage Calibration",
                                "Calibration declined",
                                "Diameter Verification",
                                "Diameter Verification declined",
                                "Diameter Min changed",
                                "Diameter Max changed",
                                "Hardware changed",
                                "User Note",
                                "Instrument ID changed",
                                "Saline RI changed",
                                "Illumination changed",
                                "Camera Exposure changed",
                                "Camera ROI changed",
                                "Lens holder temp changed",
                                "ZAR Gain Changed",
                                "ZAR High Gain",
                                "Measurement Saved",
                                "Report Generated",
                                "Working file created",
                                "Critical Error",
                                "Diameter Verification Artifact Changed",
                                "Settings file Changed",
                                "Operator Changed"};
    for (int n = 0; n < cNames.size(); ++n)
        QCOMPARE(tcEventLog::eventName(n), cNames.at(n));
    QVERIFY(tcEventLog::eventName(-1).isEmpty());
    QVERIFY(tcEventLog::eventName(28).isEmpty());
}

void tst_EventLog::lineIsTheSameUnderAnotherLocale()
{
    // The same event written by a child process whose locale is German: month names, am/pm and the
    // file encoding must not follow the locale.
    const QString cPath = tmpDir() + QStringLiteral("/locale.log");
    QFile::remove(cPath);
    QVERIFY(QFile(cPath).open(QIODevice::WriteOnly));

    QProcess cChild;
    QProcessEnvironment cEnv = QProcessEnvironment::systemEnvironment();
    // LC_ALL outranks LC_TIME and LANG, so all are set; otherwise an inherited value could win
    // over the German one.
    for (const char *pVar : {"LC_ALL", "LANG", "LC_TIME", "LANGUAGE"})
        cEnv.insert(QLatin1String(pVar), QStringLiteral("de_DE.UTF-8"));
    // This variable sends the same program down the short branch of main(), where it writes one
    // event and exits.
    cEnv.insert(QStringLiteral("RIZE4_AUDIT_CHILD_FILE"), cPath);
    cChild.setProcessEnvironment(cEnv);
    cChild.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    cChild.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(cChild.waitForFinished(120000));
    // Checked before the exit code, which has no meaning after a crash.
    QCOMPARE(cChild.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cChild.exitCode(), 0);

    const QByteArray cExpected =
        QStringLiteral("05-Mar-2021 02:15:07 pm,%1,12,User Note - Grüße, März\n").arg(mcUser).toUtf8();
    QCOMPARE(readAll(cPath), cExpected);

    // And this process, in the C locale, with German as Qt's default locale.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Removes the child's line, so the second comparison can only pass on what this process
    // writes.
    QFile::remove(cPath);
    QVERIFY(QFile(cPath).open(QIODevice::WriteOnly));
    tcEventLog::instance()->setFileName(cPath);
    tcEventLog::log(tcEventLog::UserNote, QStringLiteral("Grüße, März"));
    QLocale::setDefault(QLocale::c());
    QCOMPARE(readAll(cPath), cExpected);
}

void tst_EventLog::settingsDialogSwitchOrder()
{
    const QString cOld = tmpDir() + QStringLiteral("/old/audit.log");
    const QString cNew = tmpDir() + QStringLiteral("/new/sub/audit.log");
    QVERIFY(QDir().mkpath(tmpDir() + QStringLiteral("/old")));
    QVERIFY(QFile(cOld).open(QIODevice::WriteOnly));
    tcEventLog::instance()->setFileName(cOld);
    tcEventLog::log(tcEventLog::UserNote, QStringLiteral("before"));

    const QString cChange = QStringLiteral("%1 -> %2").arg(cOld, cNew);
    // The change is logged once before the switch and once after it, so the old file ends with it
    // and the new file holds it as well.
    tcEventLog::log(tcEventLog::AuditLogChanged, cChange);
    // Creates the missing folders and leaves event 1 for the event loop. The direct log() call
    // that follows therefore becomes the first line of the new file and event 1, with the path
    // alone, the second.
    tcEventLog::instance()->setFileName(cNew);
    QCOMPARE(tcEventLog::instance()->fileName(), cNew);
    QVERIFY(QDir(tmpDir() + QStringLiteral("/new/sub")).exists());
    tcEventLog::log(tcEventLog::AuditLogChanged, cChange);

    const QByteArray cPrefix = QStringLiteral("05-Mar-2021 02:15:07 pm,%1,").arg(mcUser).toUtf8();
    QTRY_COMPARE_WITH_TIMEOUT(lines(cNew).size(), 2, 10000);
    QCOMPARE(lines(cNew).at(0), cPrefix + "1,Audit Log Changed - " + cChange.toUtf8());
    QCOMPARE(lines(cNew).at(1), cPrefix + "1,Audit Log Changed - " + cNew.toUtf8());
    const QList<QByteArray> cOldLines = lines(cOld);
    QCOMPARE(cOldLines.size(), 2);
    QCOMPARE(cOldLines.last(), cPrefix + "1,Audit Log Changed - " + cChange.toUtf8());
    // Gives a stray deferred event time to arrive before the lines are counted again.
    QTest::qWait(50);
    QCOMPARE(lines(cNew).size(), 2); // no late extra event
    QVERIFY(mcBoxes.isEmpty());
}

void tst_EventLog::unwritableFolderKeepsLinesInLogAndWarnsOnce()
{
    QString cFolder = tmpDir() + QStringLiteral("/readonly");
    QVERIFY(QDir().mkpath(cFolder));
    QVERIFY(::chmod(QFile::encodeName(cFolder).constData(), 0555) == 0);
    // Where the mode bits do not bind the current user, the folder would still accept the file and
    // the test would prove nothing, hence the other folder.
    if (::access(QFile::encodeName(cFolder).constData(), W_OK) == 0)
        cFolder = QStringLiteral("/proc"); // root ignores modes; nobody can create files in /proc
    const QString cPath = cFolder + QStringLiteral("/audit.log");

    tcEventLog::instance()->setFileName(cPath);
    tcEventLog::log(tcEventLog::UserNote, QStringLiteral("first"));
    tcEventLog::log(tcEventLog::UserNote, QStringLiteral("second"));
    QTRY_COMPARE_WITH_TIMEOUT(mcNotices.size(), 1, 10000);
    // Waits for the deferred event 1, the third line that cannot be written, before checking that
    // there is still a single notice.
    QTRY_VERIFY_WITH_TIMEOUT(gcMessages.filter(QStringLiteral("Audit Log Changed - ")).size() == 1, 10000);
    QTest::qWait(50);
    QCOMPARE(mcNotices.size(), 1); // once, not per event
    // Not critical, because the folder exists and only the file cannot be opened;
    // uncreatableFolderGivesCriticalMessage() covers the other case.
    QVERIFY(!mcNotices.first().mbCritical);
    QVERIFY(mcNotices.first().mcText.contains(cPath));
    QVERIFY(mcBoxes.isEmpty()); // the screen shows it
    QVERIFY(!QFile::exists(cPath));

    const QString cPrefix = QStringLiteral("INFO: AUDIT: \"05-Mar-2021 02:15:07 pm,%1,").arg(mcUser);
    // The closing quote is part of the match, so the message log must hold the line to its last
    // character.
    QVERIFY(gcMessages.contains(cPrefix + QStringLiteral("12,User Note - first\"")));
    QVERIFY(gcMessages.contains(cPrefix + QStringLiteral("12,User Note - second\"")));
    QVERIFY(gcMessages.contains(cPrefix + QStringLiteral("1,Audit Log Changed - %1\"").arg(cPath)));
    QVERIFY(!gcMessages.filter(QRegularExpression(QStringLiteral("^WARNING: .*Unable to write the audit file"))).isEmpty());
    // No critical message, so no event 24.
    QVERIFY(gcMessages.filter(QStringLiteral("Critical Error")).isEmpty());
    ::chmod(QFile::encodeName(tmpDir() + QStringLiteral("/readonly")).constData(), 0755);
}

void tst_EventLog::uncreatableFolderGivesCriticalMessage()
{
    // A plain file stands where a folder is needed, so creating the path below it fails whatever
    // rights the user has.
    const QString cBlocker = tmpDir() + QStringLiteral("/plainfile");
    QVERIFY(QFile(cBlocker).open(QIODevice::WriteOnly));
    const QString cPath = cBlocker + QStringLiteral("/sub/audit.log");
    tcEventLog::instance()->setFileName(cPath);
    // No event is logged here: setFileName() alone must lead to the notice and to event 1 in the
    // message log.
    QTRY_COMPARE_WITH_TIMEOUT(mcNotices.size(), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!gcMessages.filter(QStringLiteral("1,Audit Log Changed - ") + cPath).isEmpty(), 10000);
    QVERIFY(mcNotices.first().mbCritical);
    QCOMPARE(mcNotices.first().mcText, QStringLiteral("Unable to create audit log directory %1").arg(cBlocker + "/sub"));
    QTest::qWait(50);
    QCOMPARE(mcNotices.size(), 1); // the critical message is the operator's only warning
    QVERIFY(mcBoxes.isEmpty());   // shown (and audited as event 24) by the main window
}

void tst_EventLog::workerThreadEventsReachTheFile()
{
    const QString cPath = tmpDir() + QStringLiteral("/threads.log");
    // The file exists already, so the worker's event is the only line expected.
    QVERIFY(QFile(cPath).open(QIODevice::WriteOnly));
    tcEventLog::instance()->setFileName(cPath);
    QThread *pThread = QThread::create([]() { tcEventLog::log(tcEventLog::UserNote, QStringLiteral("from a worker")); });
    pThread->start();
    QVERIFY(pThread->wait(60000));
    delete pThread;
    // wait() does not run this thread's event loop, while polling does, so work handed to this
    // thread can still be finished.
    QTRY_COMPARE_WITH_TIMEOUT(lines(cPath).size(), 1, 10000);
    QVERIFY(lines(cPath).first().endsWith(",12,User Note - from a worker"));
}

// With RIZE4_AUDIT_CHILD_FILE set the program only writes one event into that file and exits.
int main(int argc, char *argv[])
{
    QApplication cApp(argc, argv);
    const QString cChildFile = qEnvironmentVariable("RIZE4_AUDIT_CHILD_FILE");
    if (!cChildFile.isEmpty()) {
        // A settings file of its own beside the audit file keeps the child away from the qel.ini
        // of the parent.
        tcSettings::setApplicationSettingsPath(QFileInfo(cChildFile).absolutePath() + QStringLiteral("/child.ini"));
        tcEventLog::setClock([]() { return gcAfternoon; });
        tcEventLog::instance()->setFileName(cChildFile);
        tcEventLog::log(tcEventLog::UserNote, QStringLiteral("Grüße, März"));
        // Leaves without running an event loop, so the line must be on disk once log() returns.
        return 0;
    }
    tst_EventLog cTest;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&cTest, argc, argv);
}

#include "tst_eventLog.moc"

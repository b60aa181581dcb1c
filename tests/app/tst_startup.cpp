// The real program, run offscreen with HOME and PUBLIC in the test's temporary folder.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {
constexpr int kStartMs = 90000; // a sanitizer build on a loaded machine starts slowly

QString ownGroup()
{
    const passwd *pUser = ::getpwuid(::geteuid());
    const group *pGroup = pUser ? ::getgrgid(pUser->pw_gid) : nullptr;
    return pGroup ? QString::fromLocal8Bit(pGroup->gr_name) : QString();
}

QString readAll(const QString &arPath)
{
    if (arPath.isEmpty())
        return QString();
    QFile cFile(arPath);
    return cFile.open(QIODevice::ReadOnly) ? QString::fromUtf8(cFile.readAll()) : QString();
}
} // namespace

class tst_startup : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void startsForOperator();
    void refusesOtherUsers();
    void commandLinePlayback_data();
    void commandLinePlayback();
    void crashLeavesReport();
    void secondInstanceOnOneSettingsFileRefused();

private:
    void writeSettings(const QString &arOperatorGroup, const QString &arExpertGroup);
    void start(const QStringList &arExtra = {});
    QString logFile() const;
    QString log() const { return readAll(logFile()); }
    // Over every log file of the run.
    int countInLogs(const QString &arText) const
    {
        int n = 0;
        const QDir cDir(mcLogs + "/logs");
        for (const QString &rFile : cDir.entryList({"rize4_*.txt"}, QDir::Files))
            n += readAll(cDir.filePath(rFile)).count(arText);
        return n;
    }
    bool logContains(const QString &arText) const { return log().contains(arText); }
    QString dataRoot() const { return qEnvironmentVariable("PUBLIC") + "/Documents/Kavro/qel"; }

    QScopedPointer<QTemporaryDir> mpDir;
    QScopedPointer<QProcess> mpApp;
    QString mcIni;
    QString mcLogs;
    QString mcAudit;
};

void tst_startup::initTestCase()
{
    // Children inherit it: the crash test's program must not leave a core file behind.
    struct rlimit lsNoCore = {0, 0};
    ::setrlimit(RLIMIT_CORE, &lsNoCore);
}

void tst_startup::init()
{
    mpDir.reset(new QTemporaryDir);
    QVERIFY(mpDir->isValid());
    mcIni = mpDir->filePath("qel.ini");
    mcLogs = mpDir->filePath("applog");
    mcAudit = mpDir->filePath("audit.log");
    QVERIFY(!ownGroup().isEmpty());
}

void tst_startup::cleanup()
{
    if (mpApp && mpApp->state() != QProcess::NotRunning) {
        mpApp->kill();
        mpApp->waitForFinished(30000);
    }
    if (mpApp && QTest::currentTestFailed()) {
        qWarning().noquote() << "program output:" << mpApp->readAllStandardError().right(4000);
        qWarning().noquote() << "log file:" << log().right(4000);
    }
    mpApp.reset();
}

void tst_startup::writeSettings(const QString &arOperatorGroup, const QString &arExpertGroup)
{
    QSettings cIni(mcIni, QSettings::IniFormat);
    cIni.setValue("LogDir", mcLogs);
    // A configured installation of this version: no configuration warning in the way.
    cIni.setValue("configVersion", "2020.12.2");
    cIni.setValue("WorkReqDir", mcLogs + "/reports");
    cIni.setValue("auditLogFilename", mcAudit);
    cIni.setValue("Application/applicationGroup", arOperatorGroup);
    cIni.setValue("Application/expertGroup", arExpertGroup);
    // Calibration and diameter verification recent: no warning box in the way.
    const QString cToday = QDateTime::currentDateTime().toString(Qt::ISODate);
    cIni.setValue("instrument/calDate", cToday);
    cIni.setValue("instrument/calIntervalDays", 365);
    cIni.setValue("instrument/diamVerifyDate", cToday);
    cIni.setValue("instrument/diamVerifyIntervalDays", 365);
    cIni.sync();
    QCOMPARE(cIni.status(), QSettings::NoError);
}

void tst_startup::start(const QStringList &arExtra)
{
    mpApp.reset(new QProcess);
    mpApp->setProcessChannelMode(QProcess::SeparateChannels);
    mpApp->start(RIZE4_APP_PROGRAM, QStringList{"-inifile", mcIni} + arExtra);
    QVERIFY(mpApp->waitForStarted(30000));
}

QString tst_startup::logFile() const
{
    const QDir cDir(mcLogs + "/logs");
    const QStringList cFiles = cDir.entryList({"rize4_*.txt"}, QDir::Files, QDir::Name);
    return cFiles.isEmpty() ? QString() : cDir.filePath(cFiles.last());
}

void tst_startup::startsForOperator()
{
    writeSettings(ownGroup(), ownGroup());
    start();
    QTRY_VERIFY_WITH_TIMEOUT(logContains("INFO: Start-up complete"), kStartMs);
    QCOMPARE(mpApp->state(), QProcess::Running);

    QVERIFY(QFileInfo(logFile()).fileName().contains(QRegularExpression("^rize4_\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d\\.txt$")));
    const QString cLog = log();
    QVERIFY(cLog.contains(QStringLiteral("Application Log in:%1/logs").arg(mcLogs)));
    QVERIFY(cLog.contains(QStringLiteral("Log file %1 opened").arg(logFile())));
    // Lines carry the time stamp prefix.
    QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}: ").match(cLog).hasMatch());
    QVERIFY(!cLog.contains("CRITICAL"));

    // The audit log's first line: event 1 with the audit file's path.
    QTRY_VERIFY_WITH_TIMEOUT(!readAll(mcAudit).isEmpty(), kStartMs);
    const QString cFirst = readAll(mcAudit).section('\n', 0, 0);
    QVERIFY2(cFirst.contains(QRegularExpression(",1,[^,]* - ")), qPrintable(cFirst));
    QVERIFY2(cFirst.endsWith(mcAudit), qPrintable(cFirst));

    // The settings file in use is the one given.
    QVERIFY(QDir(dataRoot()).exists());
    QVERIFY(!QFileInfo::exists(dataRoot() + "/qel.ini"));
}

void tst_startup::refusesOtherUsers()
{
    writeSettings("rize4-test-no-such-group", "rize4-test-no-such-experts");
    start();
    const QString cRefusal = "You are not an authorized user of this application.";
    QTRY_VERIFY_WITH_TIMEOUT(readAll(mcAudit).contains(",24,") && readAll(mcAudit).contains(cRefusal), kStartMs);
    const QStringList cLines = readAll(mcAudit).split('\n');
    bool bFound = false;
    for (const QString &cLine : cLines)
        bFound = bFound || (cLine.contains(",24,") && cLine.endsWith(" - " + cRefusal));
    QVERIFY2(bFound, qPrintable(cLines.join('\n')));
    QTRY_VERIFY_WITH_TIMEOUT(logContains(cRefusal), kStartMs);

    // The box waits for the operator (the test cannot answer it in another process); nothing after the refusal
    // has run: no main window, no device touched.
    QTest::qWait(500);
    QVERIFY(!logContains("not built yet"));
    QVERIFY(!logContains("Start-up complete"));
}

void tst_startup::commandLinePlayback_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("absent");
    QTest::newRow("pbfile without internal")
        << QStringList{"-pbfile", "scan.zar"} << "WARNING: Cannot start playback from command line."
        << "recording/playback mode";
    QTest::newRow("campb without internal")
        << QStringList{"-campb", "/tmp:200"} << "WARNING: Cannot start camera playback from command line."
        << "Cannot set camera playback dir";
    QTest::newRow("pbfile with internal")
        << QStringList{"-internal", "-pbfile", "scan.zar"} << "recording/playback mode 2 with \"scan.zar\""
        << "Cannot start playback";
    QTest::newRow("campb with internal, missing folder")
        << QStringList{"-internalx", "-campb", "/no/such/frames:200"}
        << "WARNING: Directory /no/such/frames does not exist. Cannot set camera playback dir"
        << "Cannot start camera playback";
}

void tst_startup::commandLinePlayback()
{
    QFETCH(QStringList, args);
    QFETCH(QString, expected);
    QFETCH(QString, absent);
    writeSettings(ownGroup(), ownGroup());
    start(args);
    QTRY_VERIFY_WITH_TIMEOUT(logContains("INFO: Start-up complete"), kStartMs);
    QVERIFY(logContains(expected));
    QVERIFY(!logContains(absent));
    QCOMPARE(mpApp->state(), QProcess::Running);
}

void tst_startup::crashLeavesReport()
{
    writeSettings(ownGroup(), ownGroup());
    start();
    QTRY_VERIFY_WITH_TIMEOUT(logContains("INFO: Start-up complete"), kStartMs);
    ::kill(static_cast<pid_t>(mpApp->processId()), SIGSEGV);
    QVERIFY(mpApp->waitForFinished(kStartMs));
    QCOMPARE(mpApp->exitStatus(), QProcess::CrashExit);
    QCOMPARE(mpApp->exitCode(), int(SIGSEGV));

    const QDir cCrash(dataRoot() + "/crashdump/v2020.12.2.212");
    const QStringList cReports = cCrash.entryList({"crash_*.txt"}, QDir::Files);
    QCOMPARE(cReports.size(), 1);
    const QString cReport = readAll(cCrash.filePath(cReports.first()));
    QVERIFY(cReport.contains("Signal: 11 (SIGSEGV)"));
    QVERIFY(cReport.contains("Memory map:"));
    QVERIFY(cReport.contains("End of crash report"));

    // The crashed instance's lock on the settings file is stale: the next one starts.
    QVERIFY(QFileInfo::exists(mcIni + ".instance.lock"));
    start();
    QTRY_COMPARE_WITH_TIMEOUT(countInLogs("INFO: Start-up complete"), 2, kStartMs);
    QCOMPARE(mpApp->state(), QProcess::Running);
}

// A second instance on the settings file of a running one would find its stage ports taken and append to its
// reports: it is refused at once with the message naming the first, before it writes any file of its own.
void tst_startup::secondInstanceOnOneSettingsFileRefused()
{
    writeSettings(ownGroup(), ownGroup());
    start();
    QTRY_VERIFY_WITH_TIMEOUT(logContains("INFO: Start-up complete"), kStartMs);
    const qint64 nFirst = mpApp->processId();
    const QString cHolder = readAll(mcIni + ".instance.lock");
    QVERIFY2(cHolder.contains(QStringLiteral("pid=%1\n").arg(nFirst)), qPrintable(cHolder));

    QProcess cSecond;
    cSecond.setProcessChannelMode(QProcess::SeparateChannels);
    cSecond.start(RIZE4_APP_PROGRAM, QStringList{"-inifile", mcIni});
    QVERIFY(cSecond.waitForStarted(30000));
    const QString cRefusal = "RIZe4 is already running with this settings file: operator ";
    QTRY_VERIFY_WITH_TIMEOUT(readAll(mcAudit).contains(cRefusal), kStartMs);
    const QString cLine = readAll(mcAudit).split('\n').filter(cRefusal).value(0);
    QVERIFY2(cLine.contains(",24,") && cLine.contains(QStringLiteral("(process %1, since ").arg(nFirst)) &&
                 cLine.contains("This instance does not start."),
             qPrintable(cLine));
    // The box waits for the operator: nothing after it has run, no log file of its own; the first runs on.
    QTest::qWait(500);
    QCOMPARE(QDir(mcLogs + "/logs").entryList({"rize4_*.txt"}, QDir::Files).size(), 1);
    QCOMPARE(countInLogs("INFO: Start-up complete"), 1);
    QVERIFY(readAll(mcIni + ".instance.lock") == cHolder);
    cSecond.kill();
    QVERIFY(cSecond.waitForFinished(30000));
    QCOMPARE(mpApp->state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(tst_startup)
#include "tst_startup.moc"

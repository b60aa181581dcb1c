// The crash handler in child processes that die on purpose: the report lands in the given folder and the
// child still dies of its signal.
#include "platform/crash/tcCrashHandler.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <thread>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Child side --------------------------------------------------------------------------------------------------

Q_NEVER_INLINE void crashByWrite()
{
    // A PROT_NONE page is mapped but allows no access, so the write below always raises SIGSEGV at
    // an address known beforehand.
    void *pPage = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // The parent reads this address back from the child's output and looks for it in the report.
    std::printf("fault-address %p\n", pPage);
    // Stdout is a pipe here and therefore buffered; death by a signal skips the flush at exit, so
    // the address would be lost without this.
    std::fflush(stdout);
    *static_cast<volatile int *>(pPage) = 42;
}

volatile int gnDepthLimit = 1 << 30; // far beyond any stack; volatile so the recursion stays

// Each level holds at least the 4096 bytes of cPad, so an 8 MiB stack is gone after about 2000
// calls, while the depth limit would need some 4 TiB.
Q_NEVER_INLINE int overflowStack(int anDepth)
{
    volatile char cPad[4096];
    cPad[0] = static_cast<char>(anDepth);
    if (anDepth > gnDepthLimit)
        return cPad[0];
    // Adding cPad[0] after the call returns keeps the frame in use; a plain tail call could become
    // a loop that never fills the stack.
    return overflowStack(anDepth + 1) + cPad[0];
}

// Kept out of line because the abort and FPE rows look for this function's name in the symbolized
// backtrace. A return from here is a normal exit, which fails the parent's check for CrashExit.
Q_NEVER_INLINE int runChild(const char *apMode, const char *apFolder, const char *apSecondFolder)
{
    // The crashes are intended, so no core files are left behind.
    struct rlimit lsNoCore = {0, 0};
    ::setrlimit(RLIMIT_CORE, &lsNoCore);
    tcCrashHandler::instance().install(QString::fromLocal8Bit(apFolder));
    // A second install has to return false. If it is accepted, the child leaves with 3 instead of
    // crashing.
    if (apSecondFolder && tcCrashHandler::instance().install(QString::fromLocal8Bit(apSecondFolder)))
        return 3;
    if (std::strcmp(apMode, "segv") == 0)
        crashByWrite();
    else if (std::strcmp(apMode, "abort") == 0)
        std::abort();
    else if (std::strcmp(apMode, "fpe") == 0)
        ::raise(SIGFPE);
    else if (std::strcmp(apMode, "stack") == 0)
        return overflowStack(0);
    else if (std::strcmp(apMode, "thread") == 0)
        std::thread(crashByWrite).join();
    return 2; // not crashed: the parent sees a normal exit and fails
}

} // namespace

// Test side ---------------------------------------------------------------------------------------------------

class tst_crashHandler : public QObject
{
    Q_OBJECT
private slots:
    void diesBySignalWithReport_data();
    void diesBySignalWithReport();
    void secondInstallKeepsFirstFolder();
    void unwritableFolderStillDies();

private:
    struct tsChild
    {
        QProcess::ExitStatus meStatus;
        int mnCode;
        QByteArray mcOut;
        QByteArray mcErr;
    };
    tsChild runCrashing(const QStringList &arArgs);
    QString onlyReport(const QString &arFolder);
};

// Starts this same test program again with the switch that main() looks for, followed by mode,
// folder and optional second folder. Waits for its end and gathers exit state and output.
tst_crashHandler::tsChild tst_crashHandler::runCrashing(const QStringList &arArgs)
{
    QProcess cChild;
    cChild.start(QCoreApplication::applicationFilePath(), QStringList{"--crash-child"} + arArgs);
    // A hung child is killed after two minutes. It then counts as crashed too, but with SIGKILL as
    // its code, so the comparison with the expected signal still fails.
    if (!cChild.waitForFinished(120000))
        cChild.kill();
    cChild.waitForFinished();
    return {cChild.exitStatus(), cChild.exitCode(), cChild.readAllStandardOutput(), cChild.readAllStandardError()};
}

// Returns the path of the report, or an empty string when there is none or more than one, so a
// duplicate report fails the test as well.
QString tst_crashHandler::onlyReport(const QString &arFolder)
{
    const QStringList cFiles = QDir(arFolder).entryList({"crash_*.txt"}, QDir::Files);
    if (cFiles.size() != 1)
        return QString();
    return QDir(arFolder).filePath(cFiles.first());
}

void tst_crashHandler::diesBySignalWithReport_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("signal");
    // The function name that must appear in the report: the one that faults, or runChild where the
    // signal is raised through a library call.
    QTest::addColumn<QString>("frame");
    QTest::newRow("invalid write") << "segv" << int(SIGSEGV) << "crashByWrite";
    QTest::newRow("invalid write in another thread") << "thread" << int(SIGSEGV) << "crashByWrite";
    QTest::newRow("abort") << "abort" << int(SIGABRT) << "runChild";
    QTest::newRow("raised FPE") << "fpe" << int(SIGFPE) << "runChild";
    QTest::newRow("stack overflow") << "stack" << int(SIGSEGV) << "overflowStack";
}

void tst_crashHandler::diesBySignalWithReport()
{
    QFETCH(QString, mode);
    QFETCH(int, signal);
    QFETCH(QString, frame);

    QTemporaryDir cRoot;
    QVERIFY(cRoot.isValid());
    const QString cFolder = cRoot.filePath("crashdump/v2020.12.2.212");
    QVERIFY(QDir().mkpath(cFolder));

    const tsChild cChild = runCrashing({mode, cFolder});
    QCOMPARE(cChild.meStatus, QProcess::CrashExit);
    QCOMPARE(cChild.mnCode, signal); // Qt reports the terminating signal as the exit code of a crash

    const QString cPath = onlyReport(cFolder);
    QVERIFY2(!cPath.isEmpty(), cChild.mcErr.constData());
    // Eight digits, six digits and a number of any length, for example
    // crash_20201202_101500_4242.txt.
    QVERIFY(QFileInfo(cPath).fileName().contains(QRegularExpression("^crash_\\d{8}_\\d{6}_\\d+\\.txt$")));
    QFile cFile(cPath);
    QVERIFY(cFile.open(QIODevice::ReadOnly));
    const QString cReport = QString::fromUtf8(cFile.readAll());

    QVERIFY(cReport.startsWith("Crash report\n"));
    // For SIGSEGV on Linux this looks for "Signal: 11 (". On failure the first 600 characters of
    // the report are shown.
    QVERIFY2(cReport.contains(QStringLiteral("Signal: %1 (").arg(signal)), qPrintable(cReport.left(600)));
    QVERIFY(cReport.contains("Raw backtrace:\n"));
    QVERIFY(cReport.contains("Memory map:\n"));
    QVERIFY(cReport.contains("[stack]"));
    QVERIFY(cReport.contains("Symbolized backtrace:\n"));
    QVERIFY2(cReport.contains(frame), qPrintable(cReport.mid(cReport.indexOf("Symbolized"), 3000)));
    // The closing line is present only if the handler got through all sections without dying on
    // the way.
    QVERIFY(cReport.trimmed().endsWith("End of crash report"));
    QVERIFY(cChild.mcErr.contains("writing crash report"));

    if (mode == "segv" || mode == "thread") {
        // The form of %p is left to the C library, so the 0x prefix is optional. Going through a
        // number also drops leading zeros before the comparison with the report.
        const QRegularExpressionMatch cMatch =
            QRegularExpression("fault-address (?:0x)?([0-9a-f]+)").match(QString::fromLatin1(cChild.mcOut));
        QVERIFY(cMatch.hasMatch());
        const quint64 nExpected = cMatch.captured(1).toULongLong(nullptr, 16);
        QVERIFY(cReport.contains(QStringLiteral("Fault address: 0x%1\n").arg(nExpected, 0, 16)));
    } else if (mode != "stack") {
        // abort() and raise() send the signal from the process itself, so the report names a
        // sender. The stack mode is in neither branch, as its fault address is not known
        // beforehand.
        QVERIFY(cReport.contains("(sent by process "));
    }
}

void tst_crashHandler::secondInstallKeepsFirstFolder()
{
    QTemporaryDir cRoot;
    QVERIFY(cRoot.isValid());
    const QString cFirst = cRoot.filePath("first");
    const QString cSecond = cRoot.filePath("second");
    QVERIFY(QDir().mkpath(cFirst));
    QVERIFY(QDir().mkpath(cSecond));

    // The third argument makes the child install twice. Reaching SIGABRT already shows that the
    // second install was refused, since the child would otherwise exit with 3.
    const tsChild cChild = runCrashing({"abort", cFirst, cSecond});
    QCOMPARE(cChild.meStatus, QProcess::CrashExit);
    QCOMPARE(cChild.mnCode, int(SIGABRT));
    QVERIFY(!onlyReport(cFirst).isEmpty());
    QVERIFY(QDir(cSecond).isEmpty());
}

void tst_crashHandler::unwritableFolderStillDies()
{
    QTemporaryDir cRoot;
    QVERIFY(cRoot.isValid());
    // Neither level of this path exists, so creating the report fails for every user, even one
    // whom file permissions would not stop.
    const tsChild cChild = runCrashing({"segv", cRoot.filePath("missing/folder")});
    QCOMPARE(cChild.meStatus, QProcess::CrashExit);
    QCOMPARE(cChild.mnCode, int(SIGSEGV));
    // The report goes to stderr instead.
    QVERIFY(cChild.mcErr.contains("cannot create crash report"));
    QVERIFY(cChild.mcErr.contains("Memory map:"));
}

int main(int argc, char *argv[])
{
    // Checked before the application object and the test library are set up, so the child runs
    // with little more than the handler. Four arguments are the program, the switch, mode and
    // folder; a fifth is the second folder.
    if (argc >= 4 && std::strcmp(argv[1], "--crash-child") == 0)
        return runChild(argv[2], argv[3], argc >= 5 ? argv[4] : nullptr);
    QCoreApplication cApp(argc, argv);
    tst_crashHandler cTest;
    return QTest::qExec(&cTest, argc, argv);
}

#include "tst_crashHandler.moc"

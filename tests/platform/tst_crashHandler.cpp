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
    void *lpPage = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    std::printf("fault-address %p\n", lpPage);
    std::fflush(stdout);
    *static_cast<volatile int *>(lpPage) = 42;
}

volatile int gnDepthLimit = 1 << 30; // far beyond any stack; volatile so the recursion stays

Q_NEVER_INLINE int overflowStack(int anDepth)
{
    volatile char lcPad[4096];
    lcPad[0] = static_cast<char>(anDepth);
    if (anDepth > gnDepthLimit)
        return lcPad[0];
    return overflowStack(anDepth + 1) + lcPad[0];
}

int runChild(const char *apMode, const char *apFolder, const char *apSecondFolder)
{
    struct rlimit lsNoCore = {0, 0};
    ::setrlimit(RLIMIT_CORE, &lsNoCore);
    tcCrashHandler::instance().install(QString::fromLocal8Bit(apFolder));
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

tst_crashHandler::tsChild tst_crashHandler::runCrashing(const QStringList &arArgs)
{
    QProcess lcChild;
    lcChild.start(QCoreApplication::applicationFilePath(), QStringList{"--crash-child"} + arArgs);
    if (!lcChild.waitForFinished(120000))
        lcChild.kill();
    lcChild.waitForFinished();
    return {lcChild.exitStatus(), lcChild.exitCode(), lcChild.readAllStandardOutput(), lcChild.readAllStandardError()};
}

QString tst_crashHandler::onlyReport(const QString &arFolder)
{
    const QStringList lcFiles = QDir(arFolder).entryList({"crash_*.txt"}, QDir::Files);
    if (lcFiles.size() != 1)
        return QString();
    return QDir(arFolder).filePath(lcFiles.first());
}

void tst_crashHandler::diesBySignalWithReport_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("signal");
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

    QTemporaryDir lcRoot;
    QVERIFY(lcRoot.isValid());
    const QString lcFolder = lcRoot.filePath("crashdump/v2020.12.2.212");
    QVERIFY(QDir().mkpath(lcFolder));

    const tsChild lcChild = runCrashing({mode, lcFolder});
    QCOMPARE(lcChild.meStatus, QProcess::CrashExit);
    QCOMPARE(lcChild.mnCode, signal); // Qt reports the terminating signal as the exit code of a crash

    const QString lcPath = onlyReport(lcFolder);
    QVERIFY2(!lcPath.isEmpty(), lcChild.mcErr.constData());
    QVERIFY(QFileInfo(lcPath).fileName().contains(QRegularExpression("^crash_\\d{8}_\\d{6}_\\d+\\.txt$")));
    QFile lcFile(lcPath);
    QVERIFY(lcFile.open(QIODevice::ReadOnly));
    const QString lcReport = QString::fromUtf8(lcFile.readAll());

    QVERIFY(lcReport.startsWith("Crash report\n"));
    QVERIFY2(lcReport.contains(QStringLiteral("Signal: %1 (").arg(signal)), qPrintable(lcReport.left(600)));
    QVERIFY(lcReport.contains("Raw backtrace:\n"));
    QVERIFY(lcReport.contains("Memory map:\n"));
    QVERIFY(lcReport.contains("[stack]"));
    QVERIFY(lcReport.contains("Symbolized backtrace:\n"));
    QVERIFY2(lcReport.contains(frame), qPrintable(lcReport.mid(lcReport.indexOf("Symbolized"), 3000)));
    QVERIFY(lcReport.trimmed().endsWith("End of crash report"));
    QVERIFY(lcChild.mcErr.contains("writing crash report"));

    if (mode == "segv" || mode == "thread") {
        const QRegularExpressionMatch lcMatch =
            QRegularExpression("fault-address (?:0x)?([0-9a-f]+)").match(QString::fromLatin1(lcChild.mcOut));
        QVERIFY(lcMatch.hasMatch());
        const quint64 lnExpected = lcMatch.captured(1).toULongLong(nullptr, 16);
        QVERIFY(lcReport.contains(QStringLiteral("Fault address: 0x%1\n").arg(lnExpected, 0, 16)));
    } else if (mode != "stack") {
        QVERIFY(lcReport.contains("(sent by process "));
    }
}

void tst_crashHandler::secondInstallKeepsFirstFolder()
{
    QTemporaryDir lcRoot;
    QVERIFY(lcRoot.isValid());
    const QString lcFirst = lcRoot.filePath("first");
    const QString lcSecond = lcRoot.filePath("second");
    QVERIFY(QDir().mkpath(lcFirst));
    QVERIFY(QDir().mkpath(lcSecond));

    const tsChild lcChild = runCrashing({"abort", lcFirst, lcSecond});
    QCOMPARE(lcChild.meStatus, QProcess::CrashExit);
    QCOMPARE(lcChild.mnCode, int(SIGABRT));
    QVERIFY(!onlyReport(lcFirst).isEmpty());
    QVERIFY(QDir(lcSecond).isEmpty());
}

void tst_crashHandler::unwritableFolderStillDies()
{
    QTemporaryDir lcRoot;
    QVERIFY(lcRoot.isValid());
    const tsChild lcChild = runCrashing({"segv", lcRoot.filePath("missing/folder")});
    QCOMPARE(lcChild.meStatus, QProcess::CrashExit);
    QCOMPARE(lcChild.mnCode, int(SIGSEGV));
    // The report goes to stderr instead.
    QVERIFY(lcChild.mcErr.contains("cannot create crash report"));
    QVERIFY(lcChild.mcErr.contains("Memory map:"));
}

int main(int argc, char *argv[])
{
    if (argc >= 4 && std::strcmp(argv[1], "--crash-child") == 0)
        return runChild(argv[2], argv[3], argc >= 5 ? argv[4] : nullptr);
    QCoreApplication lcApp(argc, argv);
    tst_crashHandler lcTest;
    return QTest::qExec(&lcTest, argc, argv);
}

#include "tst_crashHandler.moc"

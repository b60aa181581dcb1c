/*
 * Checks the text of log lines, their stderr copy, logging from several threads, recovery from a
 * failed open and the last words of a dying process. The tests share one rotator without a thread
 * of its own, which initTestCase creates and handlerOutlivesTheRotator destroys, so the order of
 * the slots matters. Several tests note the size of the log file, log something and then read just
 * what was added. For the fatal message the program starts itself again as a child, and main takes
 * another path when it finds an environment variable set.
 */
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

#include "core/tcLogRotator.h"
#include "core/tnSystem.h"

// QFETCH and addColumn pass the message type through Qt's meta-type system, which has to know it
// first.
Q_DECLARE_METATYPE(QtMsgType)

namespace
{
// Matches a time such as "2026-01-02 03:04:05.678". It has no anchors, so the tests can build it
// into longer patterns.
const QString kStamp = QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}");

// An empty result can mean a file that cannot be opened as well as nothing after the offset.
QByteArray readFrom(const QString &arPath, qint64 anOffset = 0)
{
    QFile cFile(arPath);
    if (!cFile.open(QIODevice::ReadOnly) || !cFile.seek(anOffset))
        return QByteArray();
    return cFile.readAll();
}

// A new QFileInfo for each call avoids a cached size, which would hide lines written since. A
// missing file counts as 0.
qint64 sizeOf(const QString &arPath)
{
    return QFileInfo(arPath).size();
}

// Captures what a call writes to stderr (the debugger copy).
class tcStderrCapture
{
public:
    // Redirects the file descriptor and not the stream object, so the copy is caught however the
    // handler writes to stderr. A duplicate of the old descriptor is kept for the way back.
    explicit tcStderrCapture(const QString &arPath) : mcPath(arPath)
    {
        // Text still in the buffer belongs to the old target and has to leave before the
        // descriptor is switched.
        fflush(stderr);
        mnSaved = ::dup(STDERR_FILENO);
        // O_TRUNC empties the file, because the rows of a data-driven test reuse the same path.
        const int nFd = ::open(arPath.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(nFd, STDERR_FILENO);
        ::close(nFd);
    }
    // May be called more than once: the first call restores stderr and sets mnSaved to -1, later
    // ones just read the file again.
    QByteArray finish()
    {
        if (mnSaved >= 0) {
            ::dup2(mnSaved, STDERR_FILENO);
            ::close(mnSaved);
            mnSaved = -1;
        }
        return readFrom(mcPath);
    }
    // Gives stderr back when a failed check leaves the test before finish was called.
    ~tcStderrCapture() { finish(); }

private:
    QString mcPath;
    int mnSaved = -1;
};
} // namespace

// Qt Test runs the slots in the order of their declaration and skips the tests when initTestCase
// fails, so they use mpRotator without a null check.
class tst_LogRotator : public QObject
{
    Q_OBJECT

private:
    // Declared before mpRotator and therefore destroyed after it, so the folder is still there
    // while the rotator shuts down.
    QTemporaryDir mcDir;
    QString mcLogDir;
    std::unique_ptr<tcLogRotator> mpRotator;
    // The handler from before the rotator was created; the last test installs it again.
    QtMessageHandler mfPrevious = nullptr;

    // Text that ends in a line break splits into a last empty element, so the search runs
    // backwards: "a\nb\n" gives "a", "b", "" and the result is "b".
    QString lastLine(qint64 anFrom)
    {
        const QList<QByteArray> cLines = readFrom(mpRotator->currentFileName(), anFrom).split('\n');
        for (int i = cLines.size() - 1; i >= 0; --i)
            if (!cLines.at(i).isEmpty())
                return QString::fromUtf8(cLines.at(i));
        return QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(mcDir.isValid());
        // No rotator yet: no current log file.
        QVERIFY(tnSystem::currentLogFileName().isEmpty());

        mfPrevious = qInstallMessageHandler(nullptr);
        qInstallMessageHandler(mfPrevious);
        // Neither "logs" nor "deep" exists yet, so the rotator has to create both levels.
        mcLogDir = mcDir.filePath(QStringLiteral("logs/deep"));
        mpRotator = std::make_unique<tcLogRotator>(false);
        // The spy has to be connected before the setters, since the file is opened and reported
        // while they run.
        QSignalSpy cOpened(mpRotator.get(), &tcLogRotator::logFileOpened);
        mpRotator->setLogDir(mcLogDir);
        mpRotator->setBaseName(QStringLiteral("rize4"));

        const QString cName = mpRotator->currentFileName();
        // The folder is escaped because a temporary path may hold characters with a meaning in a
        // pattern.
        const QRegularExpression cPattern(QStringLiteral("^%1/rize4_\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d\\.txt$")
                                              .arg(QRegularExpression::escape(mcLogDir)));
        QVERIFY2(cPattern.match(cName).hasMatch(), qPrintable(cName));
        QVERIFY(QFileInfo(cName).isFile());
        QCOMPARE(cOpened.count(), 1);
        QCOMPARE(cOpened.at(0).at(0).toString(), cName);
        QCOMPARE(tnSystem::currentLogFileName(), cName);

        // A second call keeps the file that is already current.
        mpRotator->setBaseName(QStringLiteral("other"));
        QCOMPARE(mpRotator->currentFileName(), cName);
        QCOMPARE(cOpened.count(), 1);
        // Later tests look for "rize4_" in the file name.
        mpRotator->setBaseName(QStringLiteral("rize4"));
    }

    // The two switches are static and outlive a test. Resetting them after each test, and after
    // each data row, keeps one case from changing the next.
    void cleanup()
    {
        tcLogRotator::setPrefixInfo(true);
        tcLogRotator::setAddThreadId(false);
    }

    // A row holds both switches, the message with its location and a pattern for the complete
    // line. An empty file name stands for a missing location, which the prefix still shows as
    // ":0".
    void lineFormats_data()
    {
        QTest::addColumn<bool>("prefix");
        QTest::addColumn<bool>("threadId");
        QTest::addColumn<QtMsgType>("type");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pattern");
        // The data function and the test run on the same thread, so this id is the one the handler
        // will see. The blank at the end belongs to the expected text.
        const QString cTid = QStringLiteral("tid:%1 ").arg(static_cast<qint64>(::gettid()));
        QTest::newRow("warning, prefix, no location")
            << true << false << QtWarningMsg << QByteArray() << 0 << QStringLiteral("disk full")
            << QStringLiteral("^%1: :0 WARNING: disk full$").arg(kStamp);
        QTest::newRow("info with a location")
            << true << false << QtInfoMsg << QByteArray("src/core/x.cpp") << 42 << QStringLiteral("hello")
            << QStringLiteral("^%1: src/core/x\\.cpp:42 INFO: hello$").arg(kStamp);
        QTest::newRow("critical") << true << false << QtCriticalMsg << QByteArray() << 0 << QStringLiteral("bad")
                                  << QStringLiteral("^%1: :0 CRITICAL: bad$").arg(kStamp);
        QTest::newRow("debug is the bare text after the prefix")
            << true << false << QtDebugMsg << QByteArray() << 0 << QStringLiteral("plain")
            << QStringLiteral("^%1: :0 plain$").arg(kStamp);
        QTest::newRow("short debug") << false << false << QtDebugMsg << QByteArray() << 0
                                     << QStringLiteral("bare text") << QStringLiteral("^bare text$");
        QTest::newRow("short info") << false << false << QtInfoMsg << QByteArray() << 0 << QStringLiteral("note")
                                    << QStringLiteral("^INFO: note$");
        QTest::newRow("thread id after the prefix")
            << true << true << QtWarningMsg << QByteArray() << 0 << QStringLiteral("w")
            << QStringLiteral("^%1: :0 %2WARNING: w$").arg(kStamp, QRegularExpression::escape(cTid));
        QTest::newRow("thread id without prefix") << false << true << QtDebugMsg << QByteArray() << 0
                                                  << QStringLiteral("d")
                                                  << QStringLiteral("^%1d$").arg(QRegularExpression::escape(cTid));
        // The line is decoded as UTF-8 when read back, so the degree sign matches just when the
        // file was written in that encoding.
        QTest::newRow("non-ASCII text") << false << false << QtInfoMsg << QByteArray() << 0
                                        << QStringLiteral("Temp 25 \u00b0C") << QStringLiteral("^INFO: Temp 25 \u00b0C$");
    }

    void lineFormats()
    {
        QFETCH(bool, prefix);
        QFETCH(bool, threadId);
        QFETCH(QtMsgType, type);
        QFETCH(QByteArray, file);
        QFETCH(int, line);
        QFETCH(QString, text);
        QFETCH(QString, pattern);
        tcLogRotator::setPrefixInfo(prefix);
        tcLogRotator::setAddThreadId(threadId);
        const qint64 nFrom = sizeOf(mpRotator->currentFileName());
        // The context keeps the bare pointer, which stays valid because file lives until the end
        // of the test. An empty name becomes a null pointer, as in a message without a location.
        const QMessageLogContext cContext(file.isEmpty() ? nullptr : file.constData(), line, nullptr, "default");
        // A direct call lets the row choose the location, where qInfo would put in the place of
        // the call.
        tcLogRotator::messageHandler(type, cContext, text);
        const QString cLine = lastLine(nFrom);
        QVERIFY2(QRegularExpression(pattern).match(cLine).hasMatch(), qPrintable(cLine));
        // The line is in the file when the call returns.
        QCOMPARE(readFrom(mpRotator->currentFileName(), nFrom).count('\n'), 1);
    }

    // A text that already ends in a break must not get a second one, while an empty text still
    // gives the type and a break.
    void debuggerCopyEndsWithOneLineBreak_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("plain") << QStringLiteral("one") << QByteArray("INFO: one\n");
        QTest::newRow("already ends with a break") << QStringLiteral("two\n") << QByteArray("INFO: two\n");
        QTest::newRow("empty") << QString() << QByteArray("INFO: \n");
    }

    void debuggerCopyEndsWithOneLineBreak()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, expected);
        // Without the prefix there is no time in the line, so the bytes can be compared exactly.
        tcLogRotator::setPrefixInfo(false);
        tcStderrCapture cCapture(mcDir.filePath(QStringLiteral("stderr.txt")));
        tcLogRotator::messageHandler(QtInfoMsg, QMessageLogContext(), text);
        QCOMPARE(cCapture.finish(), expected);
    }

    // Eight threads log at once through the installed handler; every line in the file stays whole.
    void threadsNeverInterleaveWithinALine()
    {
        constexpr int kThreads = 8;
        constexpr int kLines = 400;
        const QString cPayload(300, QLatin1Char('x'));
        const QString cPath = mpRotator->currentFileName();
        const qint64 nFrom = sizeOf(cPath);
        std::vector<std::unique_ptr<QThread>> cThreads;
        {
            // Keeps the stderr copy of 3200 lines out of the test output. The threads are joined
            // inside this block, before stderr is switched back.
            tcStderrCapture cQuiet(mcDir.filePath(QStringLiteral("stderr-threads.txt")));
            for (int t = 0; t < kThreads; ++t) {
                // t is captured by value, because the loop goes on changing it while the thread
                // runs.
                cThreads.emplace_back(QThread::create([t, cPayload] {
                    for (int n = 0; n < kLines; ++n)
                        qInfo().noquote() << QStringLiteral("thread %1 line %2 %3").arg(t).arg(n).arg(cPayload);
                }));
                cThreads.back()->start();
            }
            for (auto &rThread : cThreads)
                QVERIFY(rThread->wait(120000));
        }
        // One digit is enough for thread numbers 0 to 7; more than ten threads would need \d+. The
        // anchors and the exact count of 300 make a cut or mixed line fail.
        const QRegularExpression cLine(
            QStringLiteral("^%1: \\S*:\\d+ INFO: thread (\\d) line (\\d+) x{300}$").arg(kStamp));
        QVector<int> cNext(kThreads, 0);
        const QList<QByteArray> cLines = readFrom(cPath, nFrom).split('\n');
        int nMatched = 0;
        for (const QByteArray &rLine : cLines) {
            if (rLine.isEmpty())
                continue;
            const auto cMatch = cLine.match(QString::fromUtf8(rLine));
            QVERIFY2(cMatch.hasMatch(), rLine.left(200).constData());
            const int t = cMatch.captured(1).toInt();
            QCOMPARE(cMatch.captured(2).toInt(), cNext[t]); // each thread's lines in its own order
            ++cNext[t];
            ++nMatched;
        }
        // The order check cannot notice lines missing at the end of a thread's output; the total
        // of 8 * 400 = 3200 does.
        QCOMPARE(nMatched, kThreads * kLines);
    }

    // A log file that cannot be opened is retried on later lines, no more often than the retry interval.
    void failedOpenIsRetriedOnLaterLines()
    {
        // A plain file in the place of a parent folder makes creating "blocked/logs" fail even for
        // a user whom permissions would not stop.
        const QString cBlocker = mcDir.filePath(QStringLiteral("blocked"));
        {
            QFile cFile(cBlocker);
            QVERIFY(cFile.open(QIODevice::WriteOnly)); // a file where the folder should be
        }
        // One hour, so no retry falls due until the test sets the interval to 0.
        tcLogRotator::setOpenRetryInterval(3600 * 1000);
        mpRotator->setLogDir(cBlocker + QStringLiteral("/logs"));
        QSignalSpy cOpened(mpRotator.get(), &tcLogRotator::logFileOpened);
        {
            tcStderrCapture cCapture(mcDir.filePath(QStringLiteral("stderr-open.txt")));
            // Forces the change to the new folder. With no file to write to, the error can be seen
            // on stderr.
            mpRotator->timerTick();
            const QByteArray cErr = cCapture.finish();
            QVERIFY2(cErr.contains("CRITICAL: ") && cErr.contains("blocked/logs/rize4_"), cErr.constData());
        }
        // The name of the failed file remains the current one, and the retry below has to use it
        // again instead of a new stamp.
        const QString cFailed = mpRotator->currentFileName();
        QVERIFY(cFailed.startsWith(cBlocker + QStringLiteral("/logs/rize4_")));
        QCOMPARE(cOpened.count(), 0);

        qInfo("lost line");
        QVERIFY(!QFileInfo::exists(cFailed));
        QVERIFY(QFile::remove(cBlocker));
        // The obstacle is gone by now, so it is just the interval that still prevents the file
        // from being opened.
        qInfo("still within the retry interval");
        QVERIFY(!QFileInfo::exists(cFailed));

        tcLogRotator::setOpenRetryInterval(0);
        qInfo("after retry");
        QVERIFY(QFileInfo::exists(cFailed));
        const QByteArray cContent = readFrom(cFailed);
        QVERIFY(cContent.contains("INFO: after retry"));
        // Lines logged while no file was open are dropped, not kept for later.
        QVERIFY(!cContent.contains("lost line"));
        QCOMPARE(mpRotator->currentFileName(), cFailed);
        // Waiting with event processing also accepts a signal that is delivered after the logging
        // call has returned.
        QTRY_COMPARE_WITH_TIMEOUT(cOpened.count(), 1, 30000);
        QCOMPARE(cOpened.at(0).at(0).toString(), cFailed);

        tcLogRotator::setOpenRetryInterval(5000);
        // The last test reads the current file, so the rotator has to be back in a folder where it
        // can write.
        mpRotator->setLogDir(mcLogDir);
        mpRotator->timerTick();
        QVERIFY(mpRotator->currentFileName().startsWith(mcLogDir));
    }

    // A fatal message is in the file before the process ends.
    void fatalLineIsWrittenBeforeTheProcessEnds()
    {
        const QString cFolder = mcDir.filePath(QStringLiteral("fatal"));
        QProcess cChild;
        // Starts from the full environment, so that the child still finds its libraries, and adds
        // the variable that sends main down the child's path.
        QProcessEnvironment cEnv = QProcessEnvironment::systemEnvironment();
        cEnv.insert(QStringLiteral("RIZE4_FATAL_LOG_DIR"), cFolder);
        // The sanitizer's report of the abort is not what this test is about.
        cEnv.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:handle_abort=0"));
        cChild.setProcessEnvironment(cEnv);
        cChild.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(cChild.waitForFinished(120000));
        // An abort counts as a crash; a child that merely returned an error code would not pass.
        QCOMPARE(cChild.exitStatus(), QProcess::CrashExit);
        const QStringList cFiles = QDir(cFolder).entryList({QStringLiteral("fatalchild_*.txt")}, QDir::Files);
        QCOMPARE(cFiles.size(), 1);
        const QByteArray cText = readFrom(QDir(cFolder).filePath(cFiles.first()));
        // The pattern covers the complete file: the first line has no location because its context
        // is empty, the second carries the one filled in by qFatal.
        QVERIFY2(QRegularExpression(QStringLiteral("^%1: :0 INFO: before\n%1: \\S*:\\d+ FATAL: cannot go on\n$").arg(kStamp))
                     .match(QString::fromUtf8(cText)).hasMatch(),
                 cText.constData());
    }

    // The handler and the last file stay after the rotator is gone; the name query says there is none.
    void handlerOutlivesTheRotator()
    {
        // The path has to be fetched first, as there is no rotator left to ask after the reset.
        const QString cPath = mpRotator->currentFileName();
        mpRotator.reset();
        QVERIFY(tnSystem::currentLogFileName().isEmpty());
        qWarning("after the rotator");
        QVERIFY(readFrom(cPath).contains("WARNING: after the rotator"));
        qInstallMessageHandler(mfPrevious);
    }
};

// Written out instead of using a QTEST macro, so that the child's branch comes before the
// application object and the test framework.
int main(int argc, char *argv[])
{
    // Child of fatalLineIsWrittenBeforeTheProcessEnds: log, then die of a fatal message.
    if (qEnvironmentVariableIsSet("RIZE4_FATAL_LOG_DIR")) {
        tcLogRotator cRotator(false);
        cRotator.setLogDir(qEnvironmentVariable("RIZE4_FATAL_LOG_DIR"));
        cRotator.setBaseName(QStringLiteral("fatalchild"));
        tcLogRotator::messageHandler(QtInfoMsg, QMessageLogContext(), QStringLiteral("before"));
        // qFatal ends the process without running the destructor of cRotator, so nothing can write
        // the line out later.
        qFatal("cannot go on");
    }
    QCoreApplication cApp(argc, argv);
    tst_LogRotator cTest;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&cTest, argc, argv);
}
#include "tst_logrotator.moc"

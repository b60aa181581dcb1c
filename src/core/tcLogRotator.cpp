#include "core/tcLogRotator.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <unistd.h>

namespace
{
struct tsLogState
{
    QMutex mcLock; // the log lock
    std::unique_ptr<QFile> mpFile;     // the current log file; may exist without being open
    tcLogRotator *mpRotator = nullptr; // the live rotator, asked by tnSystem::currentLogFileName
    QElapsedTimer mcMonotonic;
    qint64 mnNextRetryMs = 0;
    int mnRetryIntervalMs = 5000;
    qint64 mnStampMinute = std::numeric_limits<qint64>::min(); // UTC minute of the cached offset
    int mnUtcOffsetSecs = 0;
    std::atomic<bool> mbPrefix{true};
    std::atomic<bool> mbThreadId{false};

    tsLogState() { mcMonotonic.start(); }
};

// Never destroyed: the handler stays installed to the end of the process and may run during static destruction.
tsLogState &logState()
{
    static tsLogState *spState = new tsLogState;
    return *spState;
}

// A message raised while this thread formats or writes a line (inside the log lock) goes to stderr only.
thread_local bool tbInHandler = false;

constexpr QIODevice::OpenMode kLogOpenMode =
    QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text | QIODevice::Unbuffered;

void writeDebugger(const QByteArray &arLine)
{
    const char *p = arLine.constData();
    qint64 nLeft = arLine.size();
    while (nLeft > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, static_cast<size_t>(nLeft));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        p += n;
        nLeft -= n;
    }
}

QString severityText(QtMsgType aeType, const QString &arText)
{
    switch (aeType) {
    case QtDebugMsg:
        return arText;
    case QtInfoMsg:
        return QStringLiteral("INFO: ") + arText;
    case QtWarningMsg:
        return QStringLiteral("WARNING: ") + arText;
    case QtCriticalMsg:
        return QStringLiteral("CRITICAL: ") + arText;
    case QtFatalMsg:
        return QStringLiteral("FATAL: ") + arText;
    }
    return arText;
}

// The local time of a line. Converting to local time asks the time-zone data each time, several microseconds;
// the offset from UTC changes only at whole minutes, so it is looked up once per minute. Called under the log lock.
QString lineStamp(tsLogState &arState)
{
    const qint64 nMs = QDateTime::currentMSecsSinceEpoch();
    const qint64 nMinute = nMs >= 0 ? nMs / 60000 : (nMs - 59999) / 60000;
    if (nMinute != arState.mnStampMinute) {
        arState.mnStampMinute = nMinute;
        arState.mnUtcOffsetSecs = QDateTime::fromMSecsSinceEpoch(nMs).offsetFromUtc();
    }
    const QDateTime cNow = QDateTime::fromMSecsSinceEpoch(nMs, Qt::OffsetFromUTC, arState.mnUtcOffsetSecs);
    const QDate cDate = cNow.date();
    const QTime cTime = cNow.time();
    // "yyyy-MM-dd hh:mm:ss.zzz", numerals only, so independent of the locale.
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d.%03d", cDate.year(), cDate.month(), cDate.day(),
                             cTime.hour(), cTime.minute(), cTime.second(), cTime.msec());
}
} // namespace

tcLogRotator::tcLogRotator(bool abOwnThread, QObject *apParent)
    : QObject(apParent), mcLogDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
{
    {
        tsLogState &s = logState();
        QMutexLocker cLock(&s.mcLock);
        s.mpRotator = this;
    }
    if (abOwnThread) {
        mpThread = std::make_unique<QThread>();
        mpThread->setObjectName(QStringLiteral("tcLogRotator"));
        moveToThread(mpThread.get());
        connect(mpThread.get(), &QThread::started, this, &tcLogRotator::initialize);
    }
    qInstallMessageHandler(&tcLogRotator::messageHandler);
}

tcLogRotator::~tcLogRotator()
{
    {
        tsLogState &s = logState();
        QMutexLocker cLock(&s.mcLock);
        if (s.mpRotator == this)
            s.mpRotator = nullptr;
    }
    if (mpThread) {
        if (mpThread->isRunning() && QThread::currentThread() != mpThread.get()) {
            // The timer belongs to the rotator's thread and must be stopped and deleted there.
            QMetaObject::invokeMethod(
                this, [this] { delete mpTimer.data(); }, Qt::BlockingQueuedConnection);
        }
        mpThread->quit();
        mpThread->wait();
        mpThread.reset();
    }
}

void tcLogRotator::setLogDir(const QString &arFolder)
{
    const QString cFolder =
        arFolder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) : arFolder;
    QMutexLocker cLock(&logState().mcLock);
    mcLogDir = cFolder;
}

QString tcLogRotator::logDir() const
{
    QMutexLocker cLock(&logState().mcLock);
    return mcLogDir;
}

void tcLogRotator::setBaseName(const QString &arBaseName)
{
    {
        QMutexLocker cLock(&logState().mcLock);
        mcBaseName = arBaseName;
    }
    openNewFile(false);
}

void tcLogRotator::setClock(tfClock afClock)
{
    mfClock = std::move(afClock);
}

void tcLogRotator::setAddThreadId(bool abOn)
{
    logState().mbThreadId = abOn;
}

void tcLogRotator::setPrefixInfo(bool abOn)
{
    logState().mbPrefix = abOn;
}

void tcLogRotator::setOpenRetryInterval(int anMs)
{
    tsLogState &s = logState();
    QMutexLocker cLock(&s.mcLock);
    s.mnRetryIntervalMs = qMax(0, anMs);
    s.mnNextRetryMs = qMin(s.mnNextRetryMs, s.mcMonotonic.elapsed() + s.mnRetryIntervalMs);
}

QString tcLogRotator::currentFileName() const
{
    tsLogState &s = logState();
    QMutexLocker cLock(&s.mcLock);
    return s.mpFile ? s.mpFile->fileName() : QString();
}

QString tcLogRotator::instanceFileName()
{
    tsLogState &s = logState();
    QMutexLocker cLock(&s.mcLock);
    return (s.mpRotator && s.mpFile) ? s.mpFile->fileName() : QString();
}

QDateTime tcLogRotator::now() const
{
    return mfClock ? mfClock() : QDateTime::currentDateTime();
}

void tcLogRotator::messageHandler(QtMsgType aeType, const QMessageLogContext &arContext, const QString &arText)
{
    if (tbInHandler) {
        QByteArray cLine = severityText(aeType, arText).toLocal8Bit();
        if (!cLine.endsWith('\n'))
            cLine += '\n';
        writeDebugger(cLine);
        return;
    }
    tbInHandler = true;

    tsLogState &s = logState();
    QByteArray cLine;
    {
        QMutexLocker cLock(&s.mcLock);
        QString cText;
        if (s.mbPrefix) {
            cText = lineStamp(s) + QStringLiteral(": ") + QString::fromUtf8(arContext.file ? arContext.file : "") +
                    QLatin1Char(':') + QString::number(arContext.line) + QLatin1Char(' ');
        }
        if (s.mbThreadId)
            cText += QStringLiteral("tid:") + QString::number(static_cast<qint64>(::gettid())) + QLatin1Char(' ');
        cText += severityText(aeType, arText);
        cLine = cText.toLocal8Bit();

        QFile *pFile = s.mpFile.get();
        if (pFile && !pFile->isOpen() && s.mcMonotonic.elapsed() >= s.mnNextRetryMs) {
            // A file that could not be opened is retried on later lines, at most once per retry interval.
            QDir().mkpath(QFileInfo(pFile->fileName()).absolutePath());
            if (pFile->open(kLogOpenMode)) {
                if (tcLogRotator *pRotator = s.mpRotator) {
                    const QString cName = pFile->fileName();
                    QMetaObject::invokeMethod(
                        pRotator, [pRotator, cName] { emit pRotator->logFileOpened(cName); },
                        Qt::QueuedConnection);
                }
            } else {
                s.mnNextRetryMs = s.mcMonotonic.elapsed() + s.mnRetryIntervalMs;
            }
        }
        if (pFile && pFile->isOpen() && pFile->isWritable()) {
            // One write per line; the file is unbuffered, so the line is in the file when this returns.
            pFile->write(cLine + '\n');
            pFile->flush();
        }
    }
    if (!cLine.endsWith('\n'))
        cLine += '\n';
    writeDebugger(cLine);
    tbInHandler = false;

    if (aeType == QtFatalMsg)
        std::abort();
}

void tcLogRotator::openNewFile(bool abReplace)
{
    tsLogState &s = logState();
    QString cPath;
    QString cError;
    bool bOpened = false;
    {
        QMutexLocker cLock(&s.mcLock);
        if (!abReplace && s.mpFile)
            return;
        cPath = mcLogDir;
        if (!cPath.endsWith(QLatin1Char('/')))
            cPath += QLatin1Char('/');
        cPath += QStringLiteral("%1_%2.txt")
                     .arg(mcBaseName, QLocale::c().toString(now(), QStringLiteral("yyyy-MM-dd-hh-mm-ss")));
        QDir().mkpath(mcLogDir);
        auto pFile = std::make_unique<QFile>(cPath);
        bOpened = pFile->open(kLogOpenMode);
        if (!bOpened) {
            cError = pFile->errorString();
            s.mnNextRetryMs = s.mcMonotonic.elapsed() + s.mnRetryIntervalMs;
        }
        // The new file replaces the old one in one step, so no line falls between the two.
        s.mpFile = std::move(pFile);
    }
    if (bOpened)
        emit logFileOpened(cPath);
    else
        qCritical().noquote() << QStringLiteral("Unable to open log file %1: %2").arg(cPath, cError);
}

void tcLogRotator::start()
{
    if (mpThread)
        mpThread->start(QThread::InheritPriority);
    else
        QTimer::singleShot(0, this, &tcLogRotator::initialize);
}

void tcLogRotator::initialize()
{
    delete mpTimer.data();
    mpTimer = new QTimer(this);
    mpTimer->setSingleShot(true);
    // A coarse timer may be off by 5 % of its interval, more than an hour over a day.
    mpTimer->setTimerType(Qt::PreciseTimer);
    connect(mpTimer, &QTimer::timeout, this, &tcLogRotator::slot_midnightTimeout);
    armTimer();
}

void tcLogRotator::armTimer()
{
    const QDateTime cNow = now();
    mcNextMidnight = QDateTime(cNow.date().addDays(1), QTime(0, 0));
    qint64 nMs = mcNextMidnight.isValid() ? cNow.msecsTo(mcNextMidnight) : 0;
    if (nMs <= 0 || nMs > 25 * 3600 * 1000)
        nMs = 86400000 - cNow.time().msecsSinceStartOfDay();
    mpTimer->start(static_cast<int>(qBound<qint64>(1, nMs, 86400000)));
}

void tcLogRotator::slot_midnightTimeout()
{
    // The timer runs on the monotonic clock; when the wall clock is still short of midnight, wait out the rest.
    const qint64 nLeft = now().msecsTo(mcNextMidnight);
    if (mcNextMidnight.isValid() && nLeft > 0 && nLeft < 25 * 3600 * 1000) {
        mpTimer->start(static_cast<int>(nLeft));
        return;
    }
    timerTick();
}

void tcLogRotator::timerTick()
{
    openNewFile(true);
    removeOldLogs();
    if (mpTimer)
        armTimer();
}

void tcLogRotator::stop()
{
    if (mpTimer)
        mpTimer->stop();
}

void tcLogRotator::removeOldLogs()
{
    QString cFolder;
    QString cBase;
    QString cCurrent;
    {
        tsLogState &s = logState();
        QMutexLocker cLock(&s.mcLock);
        cFolder = mcLogDir;
        cBase = mcBaseName;
        cCurrent = s.mpFile ? QFileInfo(s.mpFile->fileName()).absoluteFilePath() : QString();
    }
    const QDateTime cCutOff = now().addDays(-keepDays);
    const QString cPrefix = cBase + QLatin1Char('_');
    const QFileInfoList cFiles = QDir(cFolder).entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDir::Unsorted);
    for (const QFileInfo &rInfo : cFiles) {
        const QString cName = rInfo.fileName();
        if (!cName.startsWith(cPrefix) || !cName.endsWith(QLatin1String(".txt")))
            continue;
        if (rInfo.absoluteFilePath() == cCurrent || rInfo.lastModified() >= cCutOff)
            continue;
        if (!QFile::remove(rInfo.absoluteFilePath()))
            qWarning().noquote() << QStringLiteral("Failed to remove old log file: ") + rInfo.absoluteFilePath();
    }
}

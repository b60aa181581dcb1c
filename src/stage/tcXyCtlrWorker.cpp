#include "stage/tcXyCtlrWorker.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QLocale>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QThread>
#include <cerrno>
#include <limits>

#include "core/tnSystem.h"
#include "devices/tcSerialDevice.h"

namespace
{
constexpr int cnMaxReply = 128;
constexpr int cnMaxDrainReads = 256; // bounds input draining against a controller that never stops talking
constexpr int cnMaxDrainBytes = 4096;
constexpr int cnDrainSliceMs = 20;     // longest single read of a drain, so that a stop cuts it short
constexpr int cnReleaseWaitMs = 10000; // a predecessor that holds its port longer is not waited for
} // namespace

tcXyCtlrWorker::tcXyCtlrWorker(tpXYCtrlData apData, int anCtlrIndex, const char *apName)
    : QObject(nullptr), tcDebugSource(apName), mpData(std::move(apData)), mnCtlrIndex(anCtlrIndex)
{
    const QString cPort = mpData->port(mnCtlrIndex);
    if (mnCtlrIndex >= 0 && mnCtlrIndex < mpData->ports().size())
        setDebugId(QStringLiteral("Port %1").arg(cPort));
    else
        setDebugId(QStringLiteral("Index %1").arg(mnCtlrIndex));
    DBGLINE(1) << debugName() << debugLevel();
}

tcXyCtlrWorker::~tcXyCtlrWorker()
{
    closePort();
}

bool tcXyCtlrWorker::isStateOk(uchar)
{
    return true;
}

QString tcXyCtlrWorker::stateText(const QString &)
{
    return QString();
}

void tcXyCtlrWorker::run()
{
    start();
}

void tcXyCtlrWorker::setState(uchar anValue)
{
    DBGLINE(1) << "mnState=" << mnState.load() << "value=" << anValue;
    mnState.store(anValue);
}

void tcXyCtlrWorker::setTerminator(const QString &arTerm)
{
    QMutexLocker cLock(&mcTermMutex);
    mcTerminator = arTerm;
}

QString tcXyCtlrWorker::terminator() const
{
    QMutexLocker cLock(&mcTermMutex);
    return mcTerminator;
}

void tcXyCtlrWorker::start()
{
    DBGLINE(0) << "Starting" << mnCtlrIndex;
    std::shared_ptr<tcXyCtlrWorker> pPrevious;
    {
        QMutexLocker cLock(&mcMutex);
        mbActive = true;
        pPrevious = std::move(mpPredecessor);
    }
    // The port is free only once the worker before has closed it; its stop cuts its reads short.
    if (pPrevious)
        pPrevious->waitReleased(cnReleaseWaitMs);
    pPrevious.reset();
    bool bExpected = false;
    // A stop that came before the pool got round to the worker must not let it run on unseen.
    if (!mbStopRequested.load() && mbRunning.compare_exchange_strong(bExpected, true)) {
        // A stop between the check and the flag being set would otherwise be overwritten.
        if (mbStopRequested.load())
            mbRunning.store(false);
        else
            runMethod();
    }
    {
        QMutexLocker cLock(&mcMutex);
        mbActive = false;
        mcWakeUp.wakeAll();
    }
    DBGLINE(0) << "Exiting" << mnCtlrIndex;
}

void tcXyCtlrWorker::setPredecessor(std::shared_ptr<tcXyCtlrWorker> apPrevious)
{
    QMutexLocker cLock(&mcMutex);
    mpPredecessor = std::move(apPrevious);
}

void tcXyCtlrWorker::waitReleased(int anMs)
{
    std::shared_ptr<tcXyCtlrWorker> pPrevious;
    {
        QMutexLocker cLock(&mcMutex);
        QDeadlineTimer cDeadline(qMax(0, anMs));
        while (mbActive && !cDeadline.hasExpired())
            mcWakeUp.wait(&mcMutex, cDeadline);
        // A worker that never ran still stands for the one before it.
        pPrevious = mpPredecessor;
    }
    if (pPrevious)
        pPrevious->waitReleased(anMs);
}

void tcXyCtlrWorker::stop()
{
    DBGLINE(0) << mnCtlrIndex;
    emit connected(false);
    mbStopRequested.store(true);
    mbRunning.store(false);
    QMutexLocker cLock(&mcMutex);
    mcWakeUp.wakeAll();
}

void tcXyCtlrWorker::setPolling(bool abOn)
{
    mbPolling.store(abOn);
    QMutexLocker cLock(&mcMutex);
    mcWakeUp.wakeAll();
}

void tcXyCtlrWorker::setMotionPolling(bool abOn)
{
    mbMotionPoll.store(abOn);
    QMutexLocker cLock(&mcMutex);
    mcWakeUp.wakeAll();
}

int tcXyCtlrWorker::writeCommand(const QString &arCmd)
{
    if (!mbRunning.load()) {
        qWarning() << "tcXyCtlrWorker::writeCommand" << "Not running:" << arCmd;
        return -1;
    }
    {
        QMutexLocker cLock(&mcMutex);
        mcQueue.append(arCmd);
        mcWakeUp.wakeAll();
    }
    DBGLINE(2) << arCmd;
    return 0;
}

bool tcXyCtlrWorker::pause(int anMs)
{
    QMutexLocker cLock(&mcMutex);
    QDeadlineTimer cDeadline(qMax(0, anMs));
    while (mbRunning.load() && !cDeadline.hasExpired())
        mcWakeUp.wait(&mcMutex, cDeadline);
    return mbRunning.load();
}

void tcXyCtlrWorker::runMethod()
{
    mnSavedLevel = debugLevel();
    QElapsedTimer cClock;
    cClock.start();
    qint64 nLastPoll = std::numeric_limits<qint64>::min() / 2;
    while (mbRunning.load()) {
        if (!mpData->mbEnabled.load() || openPort() != 0) {
            closePort();
            pause(mnRetryInterval);
            continue;
        }
        QStringList cWork;
        {
            QMutexLocker cLock(&mcMutex);
            // Sleeps until a command comes, the next poll is due or the worker stops; a command queued
            // meanwhile is seen here, under the lock its wake-up is sent with.
            if (mbMotionPoll.load() && mcMotionClock.isValid() && mcMotionClock.elapsed() > mnWaitTimeout)
                mbMotionPoll.store(false); // a move whose end the device never saw
            const qint64 nInterval = mbMotionPoll.load() ? qMin(mnPollInterval, cnMotionPollMs) : mnPollInterval;
            const qint64 nUntilPoll = mbPolling.load() ? nLastPoll + nInterval - cClock.elapsed() : mnPollInterval;
            if (mcQueue.isEmpty() && mbRunning.load() && nUntilPoll > 0)
                mcWakeUp.wait(&mcMutex, QDeadlineTimer(nUntilPoll));
            cWork.swap(mcQueue);
        }
        if (!mbRunning.load())
            break;
        const bool bWoken = !cWork.isEmpty();
        const qint64 nNow = cClock.elapsed();
        const qint64 nInterval = mbMotionPoll.load() ? qMin(mnPollInterval, cnMotionPollMs) : mnPollInterval;
        if (!bWoken && mbPolling.load() && nNow - nLastPoll >= nInterval) {
            nLastPoll = nNow;
            cWork += mcPollList;
        } else if (bWoken) {
            DBGLINE(2) << "(" + cWork.join(QStringLiteral(", ")) + ")";
        }
        for (const QString &cItem : qAsConst(cWork)) {
            if (!mbRunning.load())
                break;
            processItem(cItem);
        }
    }
    closePort();
}

void tcXyCtlrWorker::processItem(const QString &arItem)
{
    if (arItem.startsWith(QLatin1String("VERBOSE"))) {
        const int nLevel = arItem.right(1).toInt();
        if (nLevel >= 1) {
            mnSavedLevel = debugLevel();
            setDebugLevel(nLevel);
        } else {
            setDebugLevel(mnSavedLevel);
        }
        DBGLINE(0) << "tcXyCtlrWorker::runMethod" << arItem;
        return;
    }
    DBGLINE(3) << arItem;
    const QString cTerm = terminator();
    int nChannel = -1;
    if (arItem.startsWith(QLatin1Char('1')) || arItem.startsWith(QLatin1Char('2')))
        nChannel = arItem.at(0).digitValue();

    QString cItem = arItem;
    QStringList cParts = arItem.split(QLatin1Char(';'));
    QString cWaitCmd;
    static const QRegularExpression cWaitPattern(QStringLiteral("W[PST]"));
    for (int i = 0; i < cParts.size(); ++i) {
        if (cParts.at(i).contains(cWaitPattern)) {
            cWaitCmd = cParts.takeAt(i);
            cItem = cParts.join(QLatin1Char(';'));
            if (!cItem.endsWith(cTerm))
                cItem += cTerm;
            break;
        }
    }

    if (!cItem.startsWith(QLatin1String("??"))) {
        const int nWrite = writeRaw(cItem);
        static const QRegularExpression cMove(QStringLiteral("(^|;)[12]?P[AR]"));
        if (nWrite == 1 && cMove.match(cItem).hasMatch()) {
            mcMotionClock.start();
            mbMotionPoll.store(true);
        }
        if (nWrite == 1) {
            const float nBaud = float(qMax(1, mpData->mnBaudRate.load()));
            const int nPause = qMax(1, int(float(2 * cItem.size()) / (nBaud / 10000.0f)));
            pause(nPause);
            const int nChReport = mpData->mnType.load() == 1 ? mnCtlrIndex + 1 : nChannel;
            int nRemaining = cParts.size();
            for (int i = 0; i < cParts.size(); ++i) {
                const QString &cPart = cParts.at(i);
                QString cReply;
                bool bEnd = false;
                if (cPart.startsWith(QLatin1String("??"))) {
                    bool bGot = true;
                    for (int n = 0; bGot && n < cnMaxDrainReads && mpPort && mbRunning.load(); ++n) {
                        cReply = readReply(mnReplyTimeout, &bGot);
                        if (bGot) {
                            DBGLINE(2) << "??:" << cReply;
                        }
                    }
                    mbStale = false; // the drain ends on a time-out by design
                    cReply.clear();
                } else if (expectsReply(cPart)) {
                    // Every query part reads its own reply, so no reply is left to answer a later command.
                    bool bGot = false;
                    cReply = readReply(mnReplyTimeout, &bGot);
                    if (bGot) {
                        --nRemaining;
                    } else {
                        bEnd = true;
                        if (cReply == QLatin1String("TIMEOUT")) {
                            qWarning() << "Timed out trying to read [" << cPart << "]response cmd_count="
                                       << nRemaining << cReply;
                        } else {
                            emit error(tr("%1 reading from serial port %2").arg(cReply, debugId()));
                            closePort();
                        }
                    }
                } else {
                    DBGLINE(2) << cPart << i << ": No RV";
                }
                if (cPart != QLatin1String("??")) {
                    DBGLINE(2) << "mnCtlrIndex=" << mnCtlrIndex << cPart << cReply;
                    emit ioStatus(nChReport, cPart, cReply, nWrite);
                }
                if (bEnd || !mbRunning.load())
                    break;
            }
        } else {
            const QString cMsg = tr("Error %1 writing to serial port %2").arg(nWrite).arg(debugId());
            qWarning() << cMsg;
            emit error(cMsg);
            closePort();
        }
    }
    if (!cWaitCmd.isEmpty())
        pollForComplete(nChannel, cWaitCmd);
}

void tcXyCtlrWorker::drainStale()
{
    // Bytes already waiting when we write belong to an earlier exchange: a reply that came after its
    // read gave up, or anything the controller sent unasked. Read as an answer to this write they
    // would shift every later reply by one, so they are dropped (a 1 ms look when nothing timed out).
    // One byte per read: a read returns as soon as it has its count, so only the last look waits.
    QByteArray cDropped;
    char cByte = 0;
    while (mpPort && mbRunning.load() && cDropped.size() < cnMaxDrainBytes && mpPort->read(&cByte, 1, 1) > 0)
        cDropped.append(cByte);
    if (!cDropped.trimmed().isEmpty()) { // the line feed after an ESP301 reply is no news
        DBGLINE(1) << "unread input dropped:" << cDropped;
    }
    if (!mbStale)
        return;
    // A reply that came after its read timed out would otherwise answer the next command.
    bool bGot = true;
    for (int n = 0; bGot && n < cnMaxDrainReads && mpPort && mbRunning.load(); ++n) {
        const QString cReply = readReply(mnReplyTimeout, &bGot);
        if (bGot) {
            DBGLINE(1) << "late reply dropped:" << cReply;
        }
    }
    mbStale = false;
}

int tcXyCtlrWorker::writeRaw(const QString &arText)
{
    if (!mpPort)
        return -1;
    drainStale();
    if (!mpPort)
        return -1;
    QString cText = arText;
    const QString cTerm = terminator();
    if (!cText.endsWith(cTerm))
        cText += cTerm;
    const QByteArray cBytes = cText.toLatin1();
    const int nResult = mpPort->writeString(cBytes.constData()) == 1 ? 1 : -1;
    trace(QStringLiteral(",W,") + cText);
    DBGLINE(1) << "W:" << cText.trimmed() << nResult;
    return nResult;
}

int tcXyCtlrWorker::writePort(const QString &arCmd)
{
    if (!mpPort)
        return -1;
    if (arCmd.startsWith(QLatin1String("??")))
        return 1;
    return writeRaw(arCmd);
}

QString tcXyCtlrWorker::readReply(int anTimeoutMs, bool *apGot)
{
    bool bGot = false;
    QString cReply;
    if (!mpPort) {
        cReply = QStringLiteral("ERROR %1").arg(-4);
    } else {
        const QString cTerm = terminator();
        const char cEnd = cTerm.isEmpty() ? '\n' : cTerm.at(cTerm.size() - 1).toLatin1();
        char cBuf[cnMaxReply + 1] = {};
        const int nRead = mpPort->readString(cBuf, cEnd, cnMaxReply, anTimeoutMs);
        if (nRead > 0) {
            const QString cRaw = QString::fromLatin1(cBuf, qMin(nRead, cnMaxReply));
            cReply = cRaw.trimmed();
            bGot = true;
            if (debugLevel() == 1) {
                DBGLINE(1) << "R" << cReply << nRead;
            } else {
                DBGLINE(2) << "R" << cReply << nRead << cRaw;
            }
        } else {
            cReply = nRead == 0 ? QStringLiteral("TIMEOUT") : QStringLiteral("ERROR %1").arg(nRead);
            // Whatever read timed out (a command part, error clearing, state reading, a wait), its
            // answer may still come and must not be taken for the answer to the next write.
            if (nRead == 0)
                mbStale = true;
            if (debugLevel() == 1) {
                DBGLINE(1) << "R" << cReply << nRead;
            } else {
                DBGLINE(2) << "R" << cReply << nRead;
            }
        }
    }
    trace(QStringLiteral(",R,") + cReply + QStringLiteral("\r\n"));
    if (apGot)
        *apGot = bGot;
    return cReply;
}

void tcXyCtlrWorker::readErrorBuffer(const QString &arQuery, int anReportCh,
                                     const std::function<bool(const QString &)> &afEmpty)
{
    for (int n = 0; n < cnMaxErrorReads && isRunning(); ++n) {
        if (writePort(arQuery) != 1) {
            qWarning() << (QByteArray(metaObject()->className()) + "::clearErrors").constData()
                       << "Unable to write to device!";
            return;
        }
        bool bGot = false;
        const QString cReply = readReply(mnReplyTimeout, &bGot);
        if (!bGot) {
            if (cReply != QLatin1String("TIMEOUT"))
                closeWithError(cReply);
            return;
        }
        emit ioStatus(anReportCh, arQuery, cReply, 1);
        if (afEmpty(cReply))
            return;
    }
}

void tcXyCtlrWorker::carryOutWait(int anChannel, const QString &arWaitCmd, const tsWaitQueries &arQueries)
{
    QElapsedTimer cStart;
    cStart.start();
    const QByteArray cWhere = QByteArray(metaObject()->className()) + "::pollForComplete";
    if (anChannel == -1) {
        qWarning() << cWhere.constData() << arWaitCmd << "Channel =" << anChannel;
        return;
    }
    if (arWaitCmd.size() < 2) {
        qWarning() << cWhere.constData() << arWaitCmd << "is too short";
        return;
    }
    QString cCmd = arWaitCmd;
    static const QRegularExpression cAxisDigit(QStringLiteral("(^[1-2])"));
    cCmd.remove(cAxisDigit);

    // Asks the queries in turn, anPauseMs after each write, until afDone accepts an answer, the
    // worker stops, a write fails or the wait times out.
    auto poll = [&](const QStringList &acQueries, int anPauseMs,
                    const std::function<bool(const QString &, bool, const QString &)> &afDone) {
        for (int i = 0; isRunning() && !acQueries.isEmpty(); i = (i + 1) % acQueries.size()) {
            const QString &cQuery = acQueries.at(i);
            const int nWrite = writePort(cQuery);
            if (nWrite != 1) {
                closeWithError(tr("%1:%2 - error %3").arg(QString::fromLatin1(cWhere), cQuery).arg(nWrite));
                return;
            }
            if (anPauseMs > 0 && !pause(anPauseMs))
                return;
            bool bGot = false;
            const QString cReply = readReply(mnReplyTimeout, &bGot);
            if (afDone(cQuery, bGot, cReply))
                return;
            if (waitExpired(cStart)) {
                closeWithError(tr("Timeout waiting for command complete (%1)").arg(arWaitCmd));
                return;
            }
        }
    };

    if (cCmd.startsWith(QLatin1String("WS"))) {
        emit motorOn(anChannel, true);
        poll(arQueries.mcStopQueries, 100, [&](const QString &arQuery, bool abGot, const QString &arReply) {
            if (!abGot)
                return false;
            const bool bDone = arQueries.mfStopped(arQuery, arReply);
            emit ioStatus(arQueries.mnStopReportCh, arQuery, arReply, 1);
            return bDone;
        });
    } else if (cCmd.startsWith(QLatin1String("WP"))) {
        bool bOk = false;
        const float nWanted = cCmd.mid(2).toFloat(&bOk);
        if (!bOk) {
            qWarning() << "Unable to parse desired position to WP command" << arWaitCmd;
            return;
        }
        emit motorOn(anChannel, true);
        poll({arQueries.mcPosQuery}, 100, [&](const QString &, bool abGot, const QString &arReply) {
            QString cReply = arReply;
            if (arQueries.mpPosPrefix)
                cReply.remove(*arQueries.mpPosPrefix);
            bool bNum = false;
            const double nPos = cReply.toDouble(&bNum);
            return abGot && bNum && qAbs(nPos - double(nWanted)) < mnPosTolerance;
        });
    } else if (cCmd.startsWith(QLatin1String("WT"))) {
        bool bOk = false;
        const int nMs = cCmd.mid(2).toInt(&bOk);
        if (!bOk) {
            qWarning() << "Unable to parse desired position to WP command" << arWaitCmd;
            return;
        }
        if (!pause(qBound(0, nMs, mnWaitTimeout) + 5))
            return;
        poll({arQueries.mcErrorQuery}, 0, [&](const QString &, bool abGot, const QString &arReply) {
            if (!abGot)
                return false;
            if (!arQueries.mfNoError(arReply))
                emit error(tr("Controller error code %1").arg(arReply.trimmed()));
            return true;
        });
    }
}

void tcXyCtlrWorker::closeWithError(const QString &arMsg)
{
    emit error(arMsg);
    closePort();
}

void tcXyCtlrWorker::closePort()
{
    if (mpPort) {
        mpPort->close();
        mpPort.reset();
    }
    mbOpen.store(false);
    mbStale = false;
}

int tcXyCtlrWorker::openPort()
{
    if (mpPort)
        return 0;
    if (getSetting(QStringLiteral("no_open")).toBool())
        return 0;
    const QStringList cPorts = mpData->ports();
    if (mnCtlrIndex < 0 || mnCtlrIndex >= cPorts.size()) {
        qWarning() << "tcXyCtlrWorker::openPort" << "Port index out of range" << mnCtlrIndex;
        return -1;
    }
    const QString cName = cPorts.at(mnCtlrIndex);
    if (cName.isEmpty())
        return -1;
    const int nBaud = mpData->mnBaudRate.load();
    auto pPort = std::make_unique<tcSerialDevice>();
    errno = 0;
    const int nOpen = pPort->open(cName.toLocal8Bit().constData(), nBaud);
    const int nErrno = errno;
    bool bOk = nOpen == 1;
    if (bOk) {
        mpTrace.reset();
        const QString cLog = getSetting(QStringLiteral("logFile")).toString();
        if (!cLog.isEmpty())
            mpTrace = std::make_unique<QFile>(cLog);
        setDebugId(cName);
        mcPortName = cName;
        mpPort = std::move(pPort);
        // Whatever the controller sent before we came is not an answer to anything of ours. The drain
        // ends after mnOpenDrain without input; it reads in short slices so that a stop cuts it short.
        char cBuf[32];
        QDeadlineTimer cQuiet(qMax(1, mnOpenDrain));
        for (int n = 0; n < cnMaxDrainReads && mbRunning.load() && !cQuiet.hasExpired();) {
            const qint64 nSlice = qBound<qint64>(1, cQuiet.remainingTime(), cnDrainSliceMs);
            if (mpPort->read(cBuf, sizeof cBuf, quint32(nSlice)) > 0) {
                ++n;
                cQuiet.setRemainingTime(qMax(1, mnOpenDrain));
            }
        }
        clearErrors();
        if (mpPort)
            readState();
        // A read error while clearing or reading the state closed it again; a stop ends the reading unfinished.
        bOk = mpPort != nullptr && mbRunning.load();
        // Open only now: a controller counts as connected once it has told its state on the new connection.
        mbOpen.store(bOk);
    }
    DBGLINE(1) << cName << bOk << nBaud;
    emit connected(bOk);
    if (!bOk && nOpen != 1)
        emit error(tr("Failed to open port %1: error %2").arg(cName, qt_error_string(nErrno)));
    DBGLINE(1) << "open_stat=" << nOpen;
    if (bOk)
        return 0;
    return nOpen == 1 ? 1 : -nOpen;
}

void tcXyCtlrWorker::trace(const QString &arLine)
{
    if (!mpTrace)
        return;
    if (!mpTrace->open(QIODevice::Append | QIODevice::WriteOnly))
        return;
    const QString cStamp = QLocale::c().toString(QDateTime::currentDateTime(), tnSystem::dateTimeFormat());
    mpTrace->write((cStamp + QLatin1Char(',') + mcPortName + arLine).toLatin1());
    mpTrace->close();
}

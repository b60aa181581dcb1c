/*
 * Drives a thickness gauge through a C library: it connects, sets gains and lasers, starts and
 * stops the scan stream, and records or replays scans. Commands come in on the GUI thread, and
 * ConnectTCP hands the blocking connect to a pool object; answers come back through
 * tsZARCallbacks, which forwards them to the on... methods. Live scans pass through onZarData,
 * replayed ones through playZARData, and both leave by zar_data_available. Starting and stopping
 * both go through StartZAR, which turns to the file while mbPlaybackOpen is set, so code that
 * means the live stream must close the playback file first.
 */
#include "devices/tcZARInterface.h"

#include "devices/tcZARConnector.h"
#include "platform/gauge/tnBristol.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHostAddress>
#include <QThreadPool>
#include <QTimerEvent>

#include <algorithm>
#include <chrono>
#include <cstring>

using namespace tnBristol;

namespace
{
// Monotonic time, so a change of the wall clock cannot make the stream look silent; only the
// difference between two readings means anything.
qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

tcZARInterface *gpInstance = nullptr;

// A NUL-terminated text inside a fixed field; the terminator may be missing.
QString fieldText(const quint8 *apField, int anWidth)
{
    const char *pText = reinterpret_cast<const char *>(apField);
    // With a width of 9, nine non-zero bytes give nine characters and a zero at index 2 gives two;
    // nothing past the width is read.
    return QString::fromLatin1(pText, int(qstrnlen(pText, uint(anWidth))));
}

// Library text arrives as C strings; none is trusted beyond a bound.
QString libraryText(const char *apText)
{
    return apText ? QString::fromLatin1(apText, int(qstrnlen(apText, 4096))) : QString();
}

// onZarData copies a scan with memcpy and appendRecord writes the same bytes to disk, so a
// difference in size must stop the build. Only the size is compared; the order of the fields has
// to be kept equal by hand.
static_assert(sizeof(tsScanData) == sizeof(tsDataZar), "the library's scan record is the application's");
} // namespace

// The library's callbacks; the context is the interface.
struct tsZARCallbacks
{
    // The cast relies on createInstance registering a tcZARInterface pointer as the context; a
    // pointer to a base class registered there could hold another address.
    static tcZARInterface *self(void *apContext) { return static_cast<tcZARInterface *>(apContext); }
    static void debugText(void *apContext, int, const char *apText) { emit self(apContext)->debug(libraryText(apText)); }
    static void errorText(void *apContext, const char *apText) { emit self(apContext)->error(libraryText(apText)); }
    static void tcpConnected(void *apContext)
    {
        tcZARInterface *pSelf = self(apContext);
        // Requested at once because SetGain, setSLED and setTracer do nothing until onUnitInfo has
        // marked the unit information valid.
        CLReqCfgUnitInfo(pSelf->mpHandle.load());
        pSelf->setConnected(true);
    }
    static void tcpDisconnected(void *apContext) { self(apContext)->onTcpDisconnected(); }
    static void unitInfo(void *apContext, const tsUnitInfo *apInfo)
    {
        if (apInfo)
            self(apContext)->onUnitInfo(*apInfo);
    }
    static void commsCfg(void *apContext, const tsCommsCfg *apCfg)
    {
        if (apCfg)
            self(apContext)->onCommsCfg(*apCfg);
    }
    static void idle(void *) {}
    static void gainCfg(void *apContext, const tsGainCfg *apCfg)
    {
        if (apCfg)
            self(apContext)->onGainCfg(*apCfg);
    }
    static void scanData(void *apContext, const tsScanData *apScan)
    {
        if (apScan)
            self(apContext)->onZarData(*apScan);
    }
};

tcZARInterface *tcZARInterface::instance()
{
    if (!gpInstance) {
        gpInstance = new tcZARInterface();
        // Gone before the application object: the library's threads stop while Qt is still up.
        qAddPostRoutine(&tcZARInterface::destroyInstance);
    }
    return gpInstance;
}

void tcZARInterface::destroyInstance()
{
    // As a post routine this may run again after an explicit teardown; gpInstance is then null
    // unless a new interface was made, and deleting null does nothing.
    delete gpInstance;
    gpInstance = nullptr;
}

tcZARInterface::tcZARInterface(QObject *apParent) : tcKelmDevice("ZAR", apParent)
{
    mcSettingsGroup = QStringLiteral("zar");
    ZuzuvorIruRiv::registerDataZarMetaType();
    createInstance();
}

tcZARInterface::~tcZARInterface()
{
    if (mnPlaybackTimer != -1) {
        killTimer(mnPlaybackTimer);
        mnPlaybackTimer = -1;
    }
    if (mpHandle.load()) {
        closeRecordFile();
        // The playback file is closed before stop(): with a playback still open, StartZAR would
        // start the playback timer again and send no zero mask to the library.
        closePlaybackFile();
        if (mnGainTimer != -1) {
            killTimer(mnGainTimer);
            mnGainTimer = -1;
        }
        stop();
    }
    {
        // The connector works on the library instance and on this object until it is destroyed.
        QMutexLocker cLock(&mcConnectorMutex);
        // wait() gives up the mutex while it sleeps, which lets connectorDone take it and count
        // down; the count is tested again after each wake.
        while (mnConnectorsAlive > 0)
            mcConnectorDone.wait(&mcConnectorMutex);
    }
    if (CLHandle pHandle = mpHandle.exchange(nullptr))
        CLDestroyInstance(pHandle); // joins the library's threads: no callback after this
    // Needed when there is no library instance and the block above was skipped; with the files
    // already closed both calls have no effect.
    closeRecordFile();
    closePlaybackFile();
    mbUnitInfoValid = false;
    mbLaserOn = false;
    if (gpInstance == this)
        gpInstance = nullptr;
}

QWidget *tcZARInterface::createControlsWidget(QWidget *)
{
    return nullptr;
}

tcSettingsWidget *tcZARInterface::createSettingsWidget(bool, QWidget *)
{
    return nullptr;
}

void tcZARInterface::createInstance()
{
    // The old instance goes first. If no new one can be created, mpHandle stays null,
    // isConnected() answers false and the gain timer requests nothing.
    if (CLHandle pOld = mpHandle.exchange(nullptr))
        CLDestroyInstance(pOld);
    CLHandle pHandle = CLCreateInstance();
    if (!pHandle)
        return;
    tsCallbacks sBlock;
    // Zeroed so that a member not assigned below is null and not whatever the stack held.
    std::memset(&sBlock, 0, sizeof sBlock);
    sBlock.size = sizeof(tsCallbacks);
    sBlock.version = 2;
    sBlock.debugText = &tsZARCallbacks::debugText;
    sBlock.errorText = &tsZARCallbacks::errorText;
    sBlock.tcpConnected = &tsZARCallbacks::tcpConnected;
    sBlock.tcpDisconnected = &tsZARCallbacks::tcpDisconnected;
    sBlock.unitInfo = &tsZARCallbacks::unitInfo;
    sBlock.commsCfg = &tsZARCallbacks::commsCfg;
    sBlock.idle = &tsZARCallbacks::idle;
    sBlock.gainCfg = &tsZARCallbacks::gainCfg;
    sBlock.scanData = &tsZARCallbacks::scanData;
    CLRegisterCallbacks(pHandle, this, &sBlock);
    // Stored after the registration, so whoever loads a handle gets one whose callbacks are in
    // place.
    mpHandle = pHandle;
}

// Resets the warnings and faults even when the device is disabled. At most one attempt runs at a
// time: while a connector is in flight a further call starts none and does not use its address,
// but the gain timer is still restarted.
void tcZARInterface::ConnectTCP(const QString &arAddress, quint16 anPort)
{
    mbGainWarningGiven = true;
    mbLaserWarningGiven = false;
    clearFaults(); // a new connection has shown none of them yet
    if (!isEnabled()) {
        qWarning() << "tcZARInterface::ConnectTCP"
                   << "not enabled";
        return;
    }
    if (!mpConnector.load()) {
        emit debug(tr("Connecting to %1 / %2").arg(arAddress).arg(anPort));
        auto *pConnector = new tcZARConnector(this, arAddress, anPort);
        // Stored before start(), since the pool may run and finish the connector at once. Stored
        // afterwards, a dead pointer could remain here and later calls would take it for an
        // attempt in flight.
        mpConnector = pConnector;
        QThreadPool::globalInstance()->start(pConnector);
    }
    if (mnGainTimer != -1)
        killTimer(mnGainTimer);
    mnGainTimer = startTimer(mnGainCheckMs);
}

// Clears mpConnector only if it still points to this connector, so a late end cannot wipe out a
// successor; the exchange may overwrite pExpected, hence the copy. The count drops last: at zero
// the waiting destructor may go on, so the caller must not use this object afterwards.
void tcZARInterface::connectorDone(tcZARConnector *apConnector)
{
    tcZARConnector *pExpected = apConnector;
    mpConnector.compare_exchange_strong(pExpected, nullptr);
    QMutexLocker cLock(&mcConnectorMutex);
    --mnConnectorsAlive;
    mcConnectorDone.wakeAll();
}

// Does nothing before the unit information is valid. The two library calls are independent: a
// failed channel gain is reported and the system gain is still sent.
void tcZARInterface::SetGain(quint16 anChannel, float afGain, int anHiGainBits)
{
    if (!isUnitInfoValid())
        return;
    DBGLINE(1) << "channel=" << anChannel << "gain=" << afGain << "bits=" << anHiGainBits;
    // Only the two low bits count: 3 stays 3, while 5 becomes 1. onGainCfg masks the gauge's value
    // in the same way, so the two can be compared.
    const int nBits = anHiGainBits & 3;
    mnExpectedHiGain = nBits;
    mbGainWarningGiven = false;

    tsChannelGain sChannel;
    std::memset(&sChannel, 0, sizeof sChannel);
    sChannel.size = sizeof(tsChannelGain);
    sChannel.channel = anChannel;
    sChannel.hi_gain = quint8(nBits);
    sChannel.gain = afGain;
    const int nChannelResult = CLSetCfgZARChGain(mpHandle.load(), &sChannel);
    if (nChannelResult != 0)
        emit error(tr("Error %1 setting ZAR Channel gain").arg(nChannelResult));

    tsGainCfg sSystem;
    std::memset(&sSystem, 0, sizeof sSystem);
    sSystem.size = sizeof(tsGainCfg);
    sSystem.hi_gain = quint8(nBits);
    const int nSystemResult = CLSetCfgGain(mpHandle.load(), &sSystem);
    if (nSystemResult != 0)
        emit error(tr("Error %1 setting ZAR System gain").arg(nSystemResult));
}

// With a playback file open this starts the playback timer whatever the mask, leaves the library
// alone and returns 0; otherwise the mask goes to the library and its result is returned.
int tcZARInterface::StartZAR(quint16 anChannelMask, int anViewChannel)
{
    // Set before the library call so that the first scans already meet the right channel in
    // onZarData.
    mnViewChannel = anViewChannel;
    DBGLINE(1) << "chmask=" << anChannelMask << "chview=" << anViewChannel;
    int nResult = 0;
    if (mbPlaybackOpen) {
        DBGLINE(0) << "STARTING ZAR PLAYBACK from " << (mpPlaybackFile ? mpPlaybackFile->fileName() : QString());
        if (mnPlaybackTimer != -1)
            killTimer(mnPlaybackTimer);
        mnPlaybackTimer = startTimer(mnPlaybackInterval, Qt::PreciseTimer);
    } else {
        nResult = CLStartZarData(mpHandle.load(), anChannelMask, anViewChannel);
    }
    mbChannelEnabled = anChannelMask != 0;
    // The time of silence counts from here, so a stream just started is not judged by the age of
    // an earlier scan.
    mnStreamLifeMs = steadyMs();
    // stop() comes through here as well, so listeners get zarStarted even for a zero mask,
    // followed by zarStopped.
    emit zarStarted();
    return nResult;
}

// Text that is not a number reads as 0 and gives channel 1, and 20 gives 16; the shift in start()
// therefore stays within 0 to 15.
int tcZARInterface::configuredChannel() const
{
    // Channels 1..16 map to the 16 bits of the mask; anything else in the file is out of range.
    const int nChannel = tcSettings::getSettings()->groupValue(QStringLiteral("zar"), QStringLiteral("channel")).toInt();
    return std::clamp(nChannel, 1, 16);
}

// Channel 3 gives the mask 1 << 2 = 4 and the view channel 2, because onZarData matches scans by a
// channel counted from zero.
int tcZARInterface::start(bool abOn)
{
    const int nChannel = configuredChannel();
    return StartZAR(abOn ? quint16(1u << (nChannel - 1)) : quint16(0), quint16(nChannel - 1));
}

void tcZARInterface::stop()
{
    const int nChannel = configuredChannel();
    StartZAR(0, quint16(nChannel - 1));
    emit zarStopped();
}

// Without valid unit information the request is dropped without a message; setTracer behaves the
// same.
void tcZARInterface::setSLED(bool abOn)
{
    if (isUnitInfoValid())
        CLSetSLED(mpHandle.load(), abOn ? 1 : 0);
}

void tcZARInterface::setTracer(bool abOn)
{
    if (isUnitInfoValid())
        CLSetTracer(mpHandle.load(), abOn ? 1 : 0);
}

bool tcZARInterface::isConnected() const
{
    CLHandle pHandle = mpHandle.load();
    return pHandle && CLIsTCPConnected(pHandle) == 1;
}

qint64 tcZARInterface::streamSilentMs() const
{
    if (!mbChannelEnabled || mbPlaybackOpen || !isConnected())
        return -1;
    // The library's thread may store a newer time between the two readings. Without the lower
    // bound the result could turn negative and look like the -1 of a stream that is not expected.
    return std::max<qint64>(0, steadyMs() - mnStreamLifeMs.load());
}

// The -1 of a stream that is not expected cannot exceed a limit of zero or more. With a limit of
// 500, 500 ms is not yet silent and 501 ms is.
bool tcZARInterface::isStreamSilent() const
{
    return streamSilentMs() > mnStreamSilenceMs.load();
}

// This is the address from onCommsCfg, not the one given to ConnectTCP; until a configuration has
// come it reads 0.0.0.0.
QString tcZARInterface::address() const
{
    QMutexLocker cLock(&mcInfoMutex);
    return QHostAddress(mnAddress).toString();
}

quint16 tcZARInterface::port() const
{
    QMutexLocker cLock(&mcInfoMutex);
    return mnPort;
}

void tcZARInterface::setConnected(bool abConnected)
{
    DBGLINE(1) << abConnected;
    mnStreamLifeMs = steadyMs();
    emit connected(abConnected);
}

QString tcZARInterface::deviceInfo()
{
    char acVersion[40];
    std::memset(acVersion, 0, sizeof acVersion);
    const int nLength = CLGetDllVersion(acVersion, int(sizeof acVersion));
    if (nLength > int(sizeof acVersion))
        qDebug() << "Length Check Error!\n";
    QString cInfo = tr("<br>Bristol ZAR DLL Version %1").arg(fieldText(reinterpret_cast<const quint8 *>(acVersion), int(sizeof acVersion)));
    if (isUnitInfoValid()) {
        QMutexLocker cLock(&mcInfoMutex);
        quint32 nSerial;
        // Copied as bytes because a position inside a byte array need not be aligned for a
        // quint32.
        std::memcpy(&nSerial, maUnitInfo + 4, sizeof nSerial);
        // The text fields lie end to end: 18 + 9 = 27, 27 + 9 = 36, 36 + 9 = 45 and 45 + 11 = 56,
        // the size of maUnitInfo. A changed width moves every field behind it.
        cInfo += tr("<br>Device Model: %1<br>Device Serial No: %2<br>Instrument FW Version: %3<br>Instrument ARM "
                    "Version: %4<br>Instrument DSP Version: %5")
                     .arg(fieldText(maUnitInfo + 45, 11))
                     .arg(nSerial)
                     .arg(fieldText(maUnitInfo + 18, 9), fieldText(maUnitInfo + 27, 9), fieldText(maUnitInfo + 36, 9));
    } else {
        cInfo += tr("<br>Not connected");
    }
    return cInfo;
}

// Ids other than the playback and gain timers belong to the base class and must be passed on to
// it.
void tcZARInterface::timerEvent(QTimerEvent *apEvent)
{
    if (apEvent->timerId() == mnPlaybackTimer) {
        if (mbPlaybackOpen)
            playZARData();
        return;
    }
    if (apEvent->timerId() == mnGainTimer) {
        CLHandle pHandle = mpHandle.load();
        if (pHandle && CLIsTCPConnected(pHandle) == 1)
            CLReqCfgGain(pHandle);
        return;
    }
    tcKelmDevice::timerEvent(apEvent);
}

void tcZARInterface::onTcpDisconnected()
{
    // Cleared before the signal, so a slot that asks for deviceInfo() in answer gets no stale unit
    // data.
    mbUnitInfoValid.store(false, std::memory_order_release);
    setConnected(false);
}

void tcZARInterface::onUnitInfo(const tsUnitInfo &arInfo)
{
    {
        QMutexLocker cLock(&mcInfoMutex);
        std::memcpy(maUnitInfo, &arInfo, sizeof maUnitInfo);
    }
    // Set after the copy: isUnitInfoValid() loads with acquire, so a reader that sees true also
    // finds the new bytes.
    mbUnitInfoValid.store(true, std::memory_order_release);
    emit unitInfoReceived();
}

void tcZARInterface::onCommsCfg(const tsCommsCfg &arCfg)
{
    QMutexLocker cLock(&mcInfoMutex);
    mnAddress = arCfg.ip_address;
    mnPort = arCfg.tcp_port;
}

// A matching value ends the fault. A mismatch is reported once after each SetGain; later ones stay
// quiet, even with a match in between, until SetGain clears the flag again.
void tcZARInterface::onGainCfg(const tsGainCfg &arCfg)
{
    const int nBits = arCfg.hi_gain & 3;
    const int nExpected = mnExpectedHiGain;
    if (nBits == nExpected) {
        setFault(eGainFault, QString()); // the mismatch, if any, has ended
        return;
    }
    if (mbGainWarningGiven)
        return;
    if (mbGainWarningGiven.exchange(true))
        return; // another reply got there first
    const QString cText = tr("Hi Gain Mismatch.. should be %1, is %2").arg(nExpected).arg(nBits);
    {
        QMutexLocker cLock(&mcFaultMutex);
        macFault[eGainFault].clear(); // reported anew after SetGain, even while a mismatch went on
    }
    setFault(eGainFault, cText);
    emit error(cText);
}

// With several faults the lowest teFault index wins: gain before laser before scan range.
QString tcZARInterface::faultText() const
{
    QMutexLocker cLock(&mcFaultMutex);
    for (const QString &rText : macFault)
        if (!rText.isEmpty())
            return rText;
    return QString();
}

// An unchanged text returns at once, so onZarData can call this with each scan and only changes
// are reported. If laser and scan faults are both set and the laser fault ends, the scan text goes
// to the indicator; faultCleared and the connected status wait until the last one ends.
void tcZARInterface::setFault(teFault aeKind, const QString &arText)
{
    QString cOther;
    bool bCleared = false;
    {
        QMutexLocker cLock(&mcFaultMutex);
        if (macFault[aeKind] == arText)
            return;
        macFault[aeKind] = arText;
        for (const QString &rText : macFault)
            if (cOther.isEmpty())
                cOther = rText;
        bCleared = arText.isEmpty() && cOther.isEmpty();
    }
    // Signals go out after the lock is released, since a slot called directly may ask faultText(),
    // which takes the same non-recursive mutex.
    if (!arText.isEmpty()) {
        reportStatus(arText, tcIndicator::Error);
    } else if (!cOther.isEmpty()) {
        emit status(tcIndicator::Error, cOther);
    } else if (bCleared) {
        emit faultCleared();
        emit status(tcIndicator::Connected, tr("ZAR connected %1:%2").arg(address()).arg(port()));
    }
}

// Unlike setFault with an empty text, this emits nothing.
void tcZARInterface::clearFaults()
{
    QMutexLocker cLock(&mcFaultMutex);
    for (QString &rText : macFault)
        rText.clear();
}

// The sign of life and the laser state are taken from scans of any channel, even during playback.
// Only a scan of the viewed channel with no playback open goes on to the fault checks, the
// recording and the signal.
void tcZARInterface::onZarData(const tsScanData &arScan)
{
    mnStreamLifeMs = steadyMs();
    mbLaserOn = (arScan.status & tsDataZar::cnStatusLaserOn) != 0;
    if (mbPlaybackOpen || int(arScan.channel) != mnViewChannel)
        return;
    auto *pRecord = new tsDataZar;
    std::memcpy(pRecord, &arScan, sizeof(tsDataZar));
    // Counts from the library are outside input: never beyond the arrays. A scan that claims more than the
    // gauge can hold is shown as a fault while such scans come.
    if (pRecord->num_peaks > quint32(tsDataZar::cnMaxPeaks) || pRecord->num_samples > quint32(tsDataZar::cnMaxSamples))
        setFault(eScanFault, tr("ZAR scan out of range: %1 peaks, %2 samples (at most %3 and %4)")
                                 .arg(pRecord->num_peaks)
                                 .arg(pRecord->num_samples)
                                 .arg(tsDataZar::cnMaxPeaks)
                                 .arg(tsDataZar::cnMaxSamples));
    else
        setFault(eScanFault, QString());
    // Limited only after the fault text was built, which therefore still shows the counts the scan
    // claimed.
    pRecord->num_peaks = quint32(pRecord->peakCount());
    pRecord->num_samples = quint32(pRecord->sampleCount());
    tpDataZar pData(pRecord);

    // Recorded as it came, with its original counts; playZARData limits them when it reads the
    // file back.
    appendRecord(*reinterpret_cast<const tsDataZar *>(&arScan));

    DBGLINE(2) << "Scan" << pRecord->scan_index << "d->inp_gain=" << pRecord->inp_gain << "d->status=" << pRecord->status;

    const bool bLaser = pRecord->laserOn();
    if (bLaser) {
        // Arms the warning again, so the next change to laser off with a channel enabled is
        // reported once more.
        mbLaserWarningGiven = false;
        setFault(eLaserFault, QString());
    } else if (mbChannelEnabled && !mbLaserWarningGiven.exchange(true)) {
        setFault(eLaserFault, tr("ZAR Channel enable, but laser is OFF"));
    }
    emit zar_data_available(pData);
}

// Each entry is an 8-byte header, the magic and the record size, followed by the record. A short
// header write skips the record, and after the first failure nothing more is written, so only the
// last entry of a recording can be cut off.
void tcZARInterface::appendRecord(const tsDataZar &arRecord)
{
    QString cFailure;
    {
        QMutexLocker cLock(&mcRecordMutex);
        if (!mpRecordFile || mbRecordFailed)
            return;
        const qint64 nHeader = mpRecordFile->write(reinterpret_cast<const char *>(manRecordHeader), sizeof manRecordHeader);
        const qint64 nRecord = nHeader == qint64(sizeof manRecordHeader)
                                   ? mpRecordFile->write(reinterpret_cast<const char *>(&arRecord), sizeof arRecord)
                                   : -1;
        if (nRecord == qint64(sizeof arRecord))
            return;
        mbRecordFailed = true;
        cFailure = tr("Recording to %1 failed: %2. Recording stopped.").arg(mpRecordFile->fileName(), mpRecordFile->errorString());
    }
    // Reported once; the file is closed on the GUI thread unless another recording replaced it meanwhile.
    emit error(cFailure);
    QMetaObject::invokeMethod(
        this,
        [this] {
            bool bFailed;
            {
                QMutexLocker cLock(&mcRecordMutex);
                bFailed = mbRecordFailed;
            }
            if (bFailed)
                closeRecordFile();
        },
        Qt::QueuedConnection);
}

bool tcZARInterface::setRecordFile(const QString &arPath)
{
    closeRecordFile();
    if (arPath.isEmpty())
        return false;
    // Unbuffered: a failing write shows at once, not at some later flush.
    auto pFile = std::make_unique<QFile>(arPath);
    if (!pFile->open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered)) {
        emit error(QStringLiteral("%1 : %2 %3").arg(QStringLiteral("tcZARInterface::setRecordFile"), arPath, pFile->errorString()));
        return false;
    }
    DBGLINE(1) << "set recording file" << pFile->fileName();
    // The file is opened before the lock is taken, so the library's thread does not wait for the
    // opening and finds either no file or an open one.
    QMutexLocker cLock(&mcRecordMutex);
    mpRecordFile = std::move(pFile);
    mbRecordFailed = false;
    return true;
}

void tcZARInterface::closeRecordFile()
{
    QMutexLocker cLock(&mcRecordMutex);
    if (!mpRecordFile)
        return;
    DBGLINE(1) << "closing recording file" << mpRecordFile->fileName();
    mpRecordFile->close();
    mpRecordFile.reset();
    mbRecordFailed = false;
}

bool tcZARInterface::isRecording() const
{
    QMutexLocker cLock(&mcRecordMutex);
    // False from the failed write on, although the file stays open until the queued close has run.
    return mpRecordFile && !mbRecordFailed;
}

bool tcZARInterface::setPlaybackFile(const QString &arPath)
{
    closePlaybackFile();
    if (arPath.isEmpty())
        return false;
    auto pFile = std::make_unique<QFile>(arPath);
    if (!pFile->open(QIODevice::ReadOnly)) {
        emit error(QStringLiteral("%1 : %2 %3").arg(QStringLiteral("tcZARInterface::setPlaybackFile"), arPath, pFile->errorString()));
        return false;
    }
    DBGLINE(1) << "set playback file" << pFile->fileName();
    if (mbLaserOn) {
        // The live stream goes off in the library before the file takes over.
        stop();
        if (isUnitInfoValid())
            CLSetTracer(mpHandle.load(), 0);
    }
    mpPlaybackFile = std::move(pFile);
    mbPlaybackOpen = true;
    // If the laser was on, playback begins at once, because StartZAR with mbPlaybackOpen set
    // starts the timer. With the laser off the open file waits for the next start().
    if (mbLaserOn)
        StartZAR(0, 0);
    return true;
}

void tcZARInterface::closePlaybackFile()
{
    if (mpPlaybackFile) {
        DBGLINE(1) << "closing playback file" << mpPlaybackFile->fileName();
        // From here on onZarData lets live scans through again and StartZAR addresses the library.
        mbPlaybackOpen = false;
        mpPlaybackFile->close();
        mpPlaybackFile.reset();
    }
    if (mnPlaybackTimer != -1) {
        killTimer(mnPlaybackTimer);
        mnPlaybackTimer = -1;
    }
}

void tcZARInterface::setPlaybackSpeed(int anSpeed)
{
    // Speed 1 gives 50 ms, 2 gives 25 and 3 gives 16 by integer division; 5 and above give the
    // minimum of 10, and zero or less counts as 1.
    const int nInterval = std::clamp(cnPlaybackIntervalMax / std::max(1, anSpeed), cnPlaybackIntervalMin, cnPlaybackIntervalMax);
    // Intervals are compared, not speeds: going from 5 to 8 stays at 10 ms and emits no
    // playbackSpeed.
    if (nInterval == mnPlaybackInterval)
        return;
    mnPlaybackInterval = nInterval;
    emit playbackSpeed(anSpeed);
    if (mnPlaybackTimer != -1) {
        killTimer(mnPlaybackTimer);
        mnPlaybackTimer = startTimer(mnPlaybackInterval, Qt::PreciseTimer);
    }
}

// Handles one entry per tick. A wrong magic or record size ends the pass just like the end of the
// file; a record that is cut short also emits an error.
void tcZARInterface::playZARData()
{
    if (!mpPlaybackFile)
        return;
    QFile &rFile = *mpPlaybackFile;
    const QString cName = rFile.fileName();
    auto pRecord = std::make_unique<tsDataZar>();
    std::memset(pRecord.get(), 0, sizeof(tsDataZar));

    auto attempt = [&]() {
        quint32 anHeader[2] = {0, 0};
        if (rFile.read(reinterpret_cast<char *>(anHeader), sizeof anHeader) == qint64(sizeof anHeader)
            && anHeader[0] == cnRecordMagic && anHeader[1] == sizeof(tsDataZar)) {
            const qint64 nRead = rFile.read(reinterpret_cast<char *>(pRecord.get()), sizeof(tsDataZar));
            if (nRead == qint64(sizeof(tsDataZar))) {
                // The recorded channel is replaced by the viewed one, so a receiver that selects
                // by channel accepts the scan whichever channel it was recorded from.
                pRecord->channel = quint16(mnViewChannel.load());
                pRecord->status |= tsDataZar::cnStatusPlayback;
                // A recording is outside input like the wire.
                pRecord->num_peaks = quint32(pRecord->peakCount());
                pRecord->num_samples = quint32(pRecord->sampleCount());
                DBGLINE(2) << "Scan" << pRecord->scan_index;
                // Ownership passes to the emitted pointer. A slot called directly may close the
                // playback file, so nothing touches rFile after a successful emit.
                emit zar_data_available(tpDataZar(pRecord.release()));
                return true;
            }
            emit error(QStringLiteral("Read error on playback file %1 [%2 != %3]")
                           .arg(cName)
                           .arg(std::max<qint64>(nRead, 0))
                           .arg(sizeof(tsDataZar)));
        } else {
            DBGLINE(1) << QStringLiteral("Playback file %1 finished").arg(cName);
        }
        return false;
    };

    if (attempt())
        return;
    // When looping, the first entry is read again within the same tick, so no tick is lost at the
    // seam. If that fails too, the file stays open and the next tick tries again.
    if (mbLoopPlayback && rFile.size() > qint64(sizeof(tsDataZar))) {
        rFile.seek(0);
        if (attempt())
            return;
        rFile.seek(0);
        return;
    }
    emit debug(tr("Stopping playback:%1 - %2").arg(cName, rFile.errorString()));
    // Closed before stop(), because StartZAR would otherwise start the playback timer again. rFile
    // refers to a destroyed object after this line.
    closePlaybackFile();
    stop();
}

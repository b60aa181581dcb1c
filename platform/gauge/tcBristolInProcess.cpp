/*
 * Plays a gauge inside the process, without hardware. The control object holds the prepared
 * answers, a log of the calls and a pointer to the live instance; the instance made by its factory
 * answers requests from these settings, through callbacks that run before the request returns. The
 * send methods push events into the live instance and do nothing when there is none. The control's
 * mutex guards this shared state, while streamed scans come from a thread of the instance and are
 * delivered without it.
 */
#include "platform/gauge/tcBristolInProcess.h"

#include <chrono>
#include <cstring>

namespace tnBristol
{
// Recursive because callbacks run with the mutex held, and one that calls back into the gauge on
// the same thread locks it again.
typedef std::unique_lock<std::recursive_mutex> tcLock;

tcInProcessGauge::tcInProcessGauge()
{
    msUnitInfo.serial_number = 157001;
    std::strcpy(msUnitInfo.firmware_version, "1.0.7");
    std::strcpy(msUnitInfo.arm_version, "2.1.0");
    std::strcpy(msUnitInfo.dsp_version, "3.0.2");
    std::strcpy(msUnitInfo.model, "157-TEST");
    msComms.ip_address = 0x0A000002u; // 10.0.0.2
    msComms.tcp_port = 50000;
}

// The control must already be owned by a shared_ptr. The factory holds it weakly and returns null
// once it is gone, whereas each instance made keeps it alive.
tfInstanceFactory tcInProcessGauge::factory()
{
    std::weak_ptr<tcInProcessGauge> pWeak = shared_from_this();
    return [pWeak]() -> std::unique_ptr<tcBristolInstance> {
        auto pControl = pWeak.lock();
        if (!pControl)
            return nullptr;
        return std::make_unique<tcBristolInProcess>(pControl);
    };
}

void tcInProcessGauge::setOpenResult(int anResult)
{
    tcLock cLock(mcMutex);
    mnOpenResult = anResult;
}

void tcInProcessGauge::setHoldOpen(bool abHold)
{
    tcLock cLock(mcMutex);
    mbHoldOpen = abHold;
    // Cancels an earlier release, so the next openTcp really waits.
    mbOpenReleased = false;
}

void tcInProcessGauge::releaseOpen()
{
    tcLock cLock(mcMutex);
    // Stays in force: later opens pass without waiting until setHoldOpen is called again.
    mbOpenReleased = true;
    mcOpenWait.notify_all();
}

void tcInProcessGauge::setAnswerUnitInfo(bool abAnswer)
{
    tcLock cLock(mcMutex);
    mbAnswerUnitInfo = abAnswer;
}

// A negative value makes requestGain report the gain last set; 0 or more overrides it.
void tcInProcessGauge::setReportedHiGain(int anBits)
{
    tcLock cLock(mcMutex);
    mnReportedHiGain = anBits;
}

void tcInProcessGauge::setGainResults(int anChannel, int anSystem)
{
    tcLock cLock(mcMutex);
    mnChannelGainResult = anChannel;
    mnSystemGainResult = anSystem;
}

void tcInProcessGauge::setCommunications(quint32 anAddress, quint16 anPort)
{
    tcLock cLock(mcMutex);
    msComms.ip_address = anAddress;
    msComms.tcp_port = anPort;
}

// Read when a stream starts, so a running stream keeps its old template and rate until the next
// startData. A rate of 0 or less starts no stream.
void tcInProcessGauge::setStream(const tsScanData &arTemplate, int anPerSecond)
{
    tcLock cLock(mcMutex);
    mpStreamTemplate = std::make_unique<tsScanData>(arTemplate);
    mnStreamRate = anPerSecond;
}

QStringList tcInProcessGauge::calls() const
{
    tcLock cLock(mcMutex);
    return mcCalls;
}

// Matches the start of the logged text: "req" counts the three kinds of request, and "gain" does
// not count "chGain" entries.
int tcInProcessGauge::count(const QString &arPrefix) const
{
    tcLock cLock(mcMutex);
    int nCount = 0;
    for (const QString &rCall : mcCalls)
        nCount += rCall.startsWith(arPrefix) ? 1 : 0;
    return nCount;
}

void tcInProcessGauge::clearCalls()
{
    tcLock cLock(mcMutex);
    mcCalls.clear();
}

bool tcInProcessGauge::isLive() const
{
    tcLock cLock(mcMutex);
    return mpLive != nullptr;
}

void tcInProcessGauge::log(const QString &arCall)
{
    tcLock cLock(mcMutex);
    mcCalls << arCall;
}

void tcInProcessGauge::sendConnected()
{
    tcLock cLock(mcMutex);
    if (!mpLive)
        return;
    // Set before the callback, so requests made from within it are already accepted.
    mpLive->mbConnected = true;
    mpLive->callConnected();
}

void tcInProcessGauge::sendDisconnected()
{
    tcLock cLock(mcMutex);
    if (!mpLive)
        return;
    mpLive->mbConnected = false;
    mpLive->callDisconnected();
}

void tcInProcessGauge::sendUnitInfo()
{
    tcLock cLock(mcMutex);
    if (mpLive)
        mpLive->callUnitInfo(msUnitInfo);
}

// Leaves the remembered gain alone, so a later requestGain does not repeat these bits.
void tcInProcessGauge::sendGain(int anBits)
{
    tcLock cLock(mcMutex);
    if (!mpLive)
        return;
    tsGainCfg sGain{};
    sGain.size = sizeof(tsGainCfg);
    sGain.hi_gain = quint8(anBits);
    mpLive->callGainCfg(sGain);
}

void tcInProcessGauge::sendScan(const tsScanData &arScan)
{
    tcLock cLock(mcMutex);
    if (mpLive)
        mpLive->callScanData(arScan);
}

void tcInProcessGauge::sendDebug(const char *apText)
{
    tcLock cLock(mcMutex);
    if (mpLive)
        mpLive->callDebugText(apText);
}

void tcInProcessGauge::sendError(const char *apText)
{
    tcLock cLock(mcMutex);
    if (mpLive)
        mpLive->callErrorText(apText);
}

// The newest instance becomes the live one, and events go to it from here on.
tcBristolInProcess::tcBristolInProcess(std::shared_ptr<tcInProcessGauge> apControl) : mpControl(std::move(apControl))
{
    tcLock cLock(mpControl->mcMutex);
    mpControl->mpLive = this;
    mpControl->mcCalls << QStringLiteral("create");
}

tcBristolInProcess::~tcBristolInProcess()
{
    shutdown();
}

void tcBristolInProcess::shutdown()
{
    // Lets an explicit shutdown be followed by the destructor with only one "destroy" in the log.
    if (mbShutDown.exchange(true))
        return;
    // Joined before the mutex is taken here, because runStream needs that mutex at its start to
    // copy its settings.
    stopStream();
    tcLock cLock(mpControl->mcMutex);
    mpControl->mcCalls << QStringLiteral("destroy");
    mpControl->mpLive = nullptr;
    // Wakes an openTcp that is being held, which then sees mbShutDown and fails.
    mpControl->mcOpenWait.notify_all();
}

int tcBristolInProcess::openTcp(const char *apAddress, quint16 anPort)
{
    tcLock cLock(mpControl->mcMutex);
    mpControl->mcCalls << QStringLiteral("open %1:%2").arg(QString::fromLatin1(apAddress)).arg(anPort);
    if (mpControl->mbHoldOpen) {
        ++mpControl->mnOpenWaiting;
        // The wait gives up the mutex, so that releaseOpen or shutdown can get in from another
        // thread.
        mpControl->mcOpenWait.wait(cLock, [this] { return mpControl->mbOpenReleased || mbShutDown.load(); });
        --mpControl->mnOpenWaiting;
    }
    // Shutdown outranks the prepared result, so an open ended by it never reports a connection.
    const int nResult = mbShutDown ? int(ceConnectFailed) : mpControl->mnOpenResult;
    if (nResult == ceOk) {
        mbConnected = true;
        callConnected();
    }
    return nResult;
}

// As in the other requests, the call is logged even when it is then refused for lack of a
// connection.
int tcBristolInProcess::requestCommunications()
{
    tcLock cLock(mpControl->mcMutex);
    mpControl->mcCalls << QStringLiteral("reqComms");
    if (!mbConnected)
        return ceNotConnected;
    callCommsCfg(mpControl->msComms);
    return ceOk;
}

int tcBristolInProcess::requestUnitInfo()
{
    tcLock cLock(mpControl->mcMutex);
    mpControl->mcCalls << QStringLiteral("reqUnitInfo");
    if (!mbConnected)
        return ceNotConnected;
    // With answers switched off the request still returns ceOk, but no callback follows.
    if (mpControl->mbAnswerUnitInfo)
        callUnitInfo(mpControl->msUnitInfo);
    return ceOk;
}

int tcBristolInProcess::requestGain()
{
    tcLock cLock(mpControl->mcMutex);
    mpControl->mcCalls << QStringLiteral("reqGain");
    if (!mbConnected)
        return ceNotConnected;
    tsGainCfg sGain{};
    sGain.size = sizeof(tsGainCfg);
    // With a reported value of -1 and a last gain of 2 this sends 2; a reported value of 0 sends
    // 0.
    sGain.hi_gain = quint8(mpControl->mnReportedHiGain >= 0 ? mpControl->mnReportedHiGain : mpControl->mnLastHiGain);
    callGainCfg(sGain);
    return ceOk;
}

int tcBristolInProcess::setChannelGain(const tsChannelGain &arGain)
{
    tcLock cLock(mpControl->mcMutex);
    mpControl->mcCalls << QStringLiteral("chGain %1 %2 %3").arg(arGain.channel).arg(arGain.hi_gain).arg(double(arGain.gain));
    if (!mbConnected)
        return ceNotConnected;
    return mpControl->mnChannelGainResult;
}

int tcBristolInProcess::setGain(const tsGainCfg &arGain)
{
    tcLock cLock(mpControl->mcMutex);
    mpControl->mcCalls << QStringLiteral("gain %1").arg(arGain.hi_gain);
    if (!mbConnected)
        return ceNotConnected;
    if (mpControl->mnSystemGainResult != 0)
        return mpControl->mnSystemGainResult;
    // Keeps the two lowest bits, so 7 is remembered as 3. A prepared failure above leaves the
    // former value in place.
    mpControl->mnLastHiGain = arGain.hi_gain & 3;
    return ceOk;
}

// Needs no connection. runStream looks at the flag for each scan, so a running stream follows the
// change.
int tcBristolInProcess::setSled(bool abOn)
{
    mpControl->log(QStringLiteral("sled %1").arg(abOn ? 1 : 0));
    mpControl->mbSled = abOn;
    return ceOk;
}

int tcBristolInProcess::setTracer(bool abOn)
{
    mpControl->log(QStringLiteral("tracer %1").arg(abOn ? 1 : 0));
    mpControl->mbTracer = abOn;
    return ceOk;
}

int tcBristolInProcess::startData(quint16 anMask, int anView)
{
    mpControl->log(QStringLiteral("start %1 %2").arg(anMask).arg(anView));
    // The old thread must be joined first, as assigning to a std::thread that is still joinable
    // ends the process. A mask of 0 therefore just stops the stream.
    stopStream();
    bool bStream = false;
    {
        tcLock cLock(mpControl->mcMutex);
        bStream = anMask != 0 && mpControl->mpStreamTemplate && mpControl->mnStreamRate > 0 && !mbShutDown;
    }
    if (bStream) {
        // Set before the thread starts, otherwise its loop could end at once.
        mbStreaming = true;
        mcStream = std::thread([this, anMask] { runStream(anMask); });
    }
    return ceOk;
}

// Does nothing harmful when no stream runs. It must not be reached from the stream's own thread,
// which cannot join itself.
void tcBristolInProcess::stopStream()
{
    mbStreaming = false;
    if (mcStream.joinable())
        mcStream.join();
}

void tcBristolInProcess::runStream(quint16 anMask)
{
    std::unique_ptr<tsScanData> pScan;
    int nRate = 1;
    {
        tcLock cLock(mpControl->mcMutex);
        pScan = std::make_unique<tsScanData>(*mpControl->mpStreamTemplate);
        nRate = mpControl->mnStreamRate;
    }
    // The rate counts rounds over the selected channels: 4 gives 250000 microseconds, and with two
    // channels in the mask 8 scans a second.
    const auto nPeriod = std::chrono::microseconds(1000000 / nRate);
    auto nNext = std::chrono::steady_clock::now();
    quint16 nIndex = pScan->scan_index;
    while (mbStreaming) {
        for (int nChannel = 0; nChannel < 16 && mbStreaming; ++nChannel) {
            // Bit n selects channel n, so a mask of 5 streams channels 0 and 2.
            if (!(anMask & (1u << nChannel)))
                continue;
            // The index runs on across channels and rounds: from 10, channels 0 and 2 get 10 and
            // 11, and the next round starts at 12. After 65535 it wraps to 0.
            pScan->scan_index = nIndex++;
            pScan->channel = quint16(nChannel);
            // Only bit 4 follows the sled flag; the other status bits stay as in the template.
            if (mpControl->mbSled)
                pScan->status |= 1u << 4;
            else
                pScan->status &= ~(1u << 4);
            // Not under the control's mutex: the stream is stopped (joined) by threads that may hold it.
            callScanData(*pScan);
            ++mpControl->mnStreamed;
        }
        // Advanced from the planned time, not from now, so time spent in callbacks does not add
        // up; a late round is followed by the next without sleeping.
        nNext += nPeriod;
        std::this_thread::sleep_until(nNext);
    }
}
} // namespace tnBristol

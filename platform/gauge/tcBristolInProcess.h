#pragma once

#include "platform/gauge/tnBristol.h"

#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace tnBristol
{
class tcBristolInProcess;

// The in-process gauge for unit tests. A test keeps the shared control, installs factory() with
// setInstanceFactory(), and then drives the instance that the code under test created: every call it
// receives is logged, replies come at once on the calling thread, and the test injects callbacks
// (connection events, gain replies, scans) on its own thread or lets a stream thread deliver scans.
// The control outlives the instance; injections after CLDestroyInstance go nowhere.
class tcInProcessGauge : public std::enable_shared_from_this<tcInProcessGauge>
{
public:
    tcInProcessGauge();

    tfInstanceFactory factory();

    // Behaviour (set before the calls happen).
    void setOpenResult(int anResult);
    // Open calls wait until releaseOpen() (or the instance is destroyed) before they answer.
    void setHoldOpen(bool abHold);
    void releaseOpen();
    // Answer the unit-information request at once (default) or only through sendUnitInfo().
    void setAnswerUnitInfo(bool abAnswer);
    // Hi-gain bits the gain reply reports; -1 (default) reports what was set last.
    void setReportedHiGain(int anBits);
    void setCommunications(quint32 anAddress, quint16 anPort);
    // Results of the channel-gain and system-gain calls while connected (0, the default: accepted).
    void setGainResults(int anChannel, int anSystem);
    // Scans the stream thread delivers after a start with a non-zero mask: copies of arTemplate with
    // the scan index counting, the channel set to each enabled channel in turn and the laser bit.
    void setStream(const tsScanData &arTemplate, int anPerSecond);

    // Calls received, in order ("open 10.0.0.2:50000", "reqComms", "reqUnitInfo", "reqGain",
    // "chGain 2 3 4.5", "gain 3", "sled 1", "tracer 0", "start 4 2", "destroy").
    QStringList calls() const;
    int count(const QString &arPrefix) const;
    void clearCalls();
    bool isLive() const;
    int openInProgress() const { return mnOpenWaiting.load(); }
    bool laserOn() const { return mbSled.load(); }
    int scansStreamed() const { return mnStreamed.load(); }

    // Callbacks on the caller's thread, as the library's own thread would make them.
    void sendConnected();
    void sendDisconnected();
    void sendUnitInfo();
    void sendGain(int anBits);
    void sendScan(const tsScanData &arScan);
    void sendDebug(const char *apText);
    void sendError(const char *apText);

private:
    friend class tcBristolInProcess;
    void log(const QString &arCall);

    mutable std::recursive_mutex mcMutex; // guards everything below and the live instance
    tcBristolInProcess *mpLive = nullptr;
    QStringList mcCalls;
    int mnOpenResult = 0;
    bool mbHoldOpen = false;
    bool mbOpenReleased = false;
    bool mbAnswerUnitInfo = true;
    int mnReportedHiGain = -1;
    int mnLastHiGain = 0;
    int mnChannelGainResult = 0;
    int mnSystemGainResult = 0;
    tsCommsCfg msComms{};
    tsUnitInfo msUnitInfo{};
    std::unique_ptr<tsScanData> mpStreamTemplate;
    int mnStreamRate = 0;
    std::condition_variable_any mcOpenWait;
    std::atomic<int> mnOpenWaiting{0};
    std::atomic<bool> mbSled{false};
    std::atomic<bool> mbTracer{false};
    std::atomic<int> mnStreamed{0};
};

class tcBristolInProcess : public tcBristolInstance
{
public:
    explicit tcBristolInProcess(std::shared_ptr<tcInProcessGauge> apControl);
    ~tcBristolInProcess() override;

    void shutdown() override;
    int openTcp(const char *apAddress, quint16 anPort) override;
    int requestCommunications() override;
    int requestUnitInfo() override;
    int requestGain() override;
    bool isConnected() const override { return mbConnected.load(); }
    int setChannelGain(const tsChannelGain &arGain) override;
    int setGain(const tsGainCfg &arGain) override;
    int setSled(bool abOn) override;
    int setTracer(bool abOn) override;
    int startData(quint16 anMask, int anView) override;

private:
    friend class tcInProcessGauge;
    void stopStream();
    void runStream(quint16 anMask);

    std::shared_ptr<tcInProcessGauge> mpControl;
    std::atomic<bool> mbConnected{false};
    std::atomic<bool> mbShutDown{false};
    std::atomic<bool> mbStreaming{false};
    std::thread mcStream;
};
} // namespace tnBristol

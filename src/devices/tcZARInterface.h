#pragma once

#include "core/tsDataZar.h"
#include "devices/tcKelmDevice.h"

#include <QFile>
#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <atomic>
#include <memory>

namespace tnBristol
{
class tcBristolInstance;
struct tsUnitInfo;
struct tsCommsCfg;
struct tsGainCfg;
struct tsScanData;
} // namespace tnBristol

class tcZARConnector;

// The optical thickness gauge (Bristol 157) behind our gauge library: connection on the global thread
// pool, channel and system gains with a once-a-second gain check, measurement and alignment lasers, the
// scan stream of one channel handed on as tpDataZar, and recording to and playback from ".zar" files.
//
// Threads: GUI thread for every operation, the timers and playback; one pool thread at a time for the
// connector; the library's threads for the callbacks and onZarData. Shared state is atomic, or under
// mcInfoMutex (unit information, address, port) or mcRecordMutex (the recording file). The library
// instance is destroyed only after the stream was stopped and the connector has finished.
class tcZARInterface : public tcKelmDevice
{
    Q_OBJECT
public:
    // The process's one gauge interface, created on first use; GUI thread.
    static tcZARInterface *instance();
    // Destroys the one interface (the device registry's teardown); instance() would create a new one.
    static void destroyInstance();

    // The application uses instance(); tests make their own.
    explicit tcZARInterface(QObject *apParent = nullptr);
    ~tcZARInterface() override;

    QWidget *createControlsWidget(QWidget *apParent) override;
    tcSettingsWidget *createSettingsWidget(bool abExpert, QWidget *apParent) override;
    QString deviceInfo() override;

    // Replaces the library instance (and registers the callbacks on the new one). GUI thread, with no
    // connector in flight; the constructor calls it.
    void createInstance();
    void ConnectTCP(const QString &arAddress, quint16 anPort);
    void SetGain(quint16 anChannel, float afGain, int anHiGainBits);
    int StartZAR(quint16 anChannelMask, int anViewChannel);
    // Mask 1 << (channel - 1) from the "zar" group's "channel" (default 1) when on, else 0.
    int start(bool abOn);
    void stop();
    void setSLED(bool abOn);
    void setTracer(bool abOn);

    bool isConnected() const;
    QString address() const;
    quint16 port() const;
    int channelView() const { return mnViewChannel.load(); }
    bool isChannelEnabled() const { return mbChannelEnabled.load(); }
    bool isLaserOn() const { return mbLaserOn.load(); }
    bool isUnitInfoValid() const { return mbUnitInfoValid.load(std::memory_order_acquire); }
    bool isConnectorInFlight() const { return mpConnector.load() != nullptr; }
    bool isGainTimerRunning() const { return mnGainTimer != -1; }
    // Period of the gain check (default 1000 ms); tests shorten it.
    void setGainCheckInterval(int anMs) { mnGainCheckMs = anMs; }

    // Milliseconds since the stream last showed life (its start, the connection or a scan), while it
    // should stream (connected, a channel on, no playback); -1 otherwise. Any thread.
    qint64 streamSilentMs() const;
    // The stream is silent for longer than the limit (default cnStreamSilenceMs; tests change it).
    bool isStreamSilent() const;
    void setStreamSilenceLimit(int anMs) { mnStreamSilenceMs = anMs; }
    int streamSilenceLimit() const { return mnStreamSilenceMs.load(); }

    // Recording and playback. The setters answer whether the file is in use now; an empty path only
    // closes and answers false. A failure is also reported on error.
    bool setRecordFile(const QString &arPath);
    void closeRecordFile();
    bool isRecording() const;
    bool setPlaybackFile(const QString &arPath);
    void closePlaybackFile();
    bool isPlaybackOpen() const { return mbPlaybackOpen.load(); }
    bool isPlaybackRunning() const { return mnPlaybackTimer != -1; }
    void setPlaybackSpeed(int anSpeed);
    void setLoopPlayback(bool abLoop) { mbLoopPlayback = abLoop; }
    bool loopPlayback() const { return mbLoopPlayback; }
    int playbackInterval() const { return mnPlaybackInterval; }
    // One playback tick; the playback timer calls it.
    void playZARData();

    // Any thread.
    void setConnected(bool abConnected);
    // The fault shown on the indicator now (gain mismatch, laser off, scans out of range); empty when none.
    QString faultText() const;

    // Ten scan periods of the gauge's twenty scans a second.
    static constexpr int cnStreamSilenceMs = 500;
    static constexpr quint32 cnRecordMagic = 0xFEED0DABu;
    static constexpr int cnPlaybackIntervalMax = 50;
    static constexpr int cnPlaybackIntervalMin = int(cnPlaybackIntervalMax / 5.0);

signals:
    void zar_data_available(tpDataZar apData);
    void connected(bool abConnected);
    // A connection attempt failed (from the connector's pool thread); arReason says to what.
    void connectFailed(const QString &arReason);
    // The gauge answered on its connection (its unit information came); any thread.
    void unitInfoReceived();
    void zarStarted();
    void zarStopped();
    void playbackSpeed(int anSpeed);

protected:
    void timerEvent(QTimerEvent *apEvent) override;

private:
    friend class tcZARConnector;
    friend struct tsZARCallbacks;

    // Library callbacks (library threads).
    void onUnitInfo(const tnBristol::tsUnitInfo &arInfo);
    void onCommsCfg(const tnBristol::tsCommsCfg &arCfg);
    void onGainCfg(const tnBristol::tsGainCfg &arCfg);
    void onZarData(const tnBristol::tsScanData &arScan);
    void onTcpDisconnected();
    void appendRecord(const tsDataZar &arRecord);
    // The gauge's own faults, each with its text (empty: none). A fault that starts is reported (status Error,
    // logged); when the last one ends the indicator is cleared and shown connected. Any thread.
    enum teFault { eGainFault = 0, eLaserFault = 1, eScanFault = 2, eFaultKinds = 3 };
    void setFault(teFault aeKind, const QString &arText);
    void clearFaults();
    int configuredChannel() const;
    void connectorDone(tcZARConnector *apConnector);

    std::atomic<tnBristol::tcBristolInstance *> mpHandle{nullptr};

    mutable QMutex mcInfoMutex; // guards the unit information, the address and the port
    quint8 maUnitInfo[56] = {};
    quint32 mnAddress = 0;
    quint16 mnPort = 0;
    std::atomic<bool> mbUnitInfoValid{false};

    // The connector in flight; its end is awaited under mcConnectorMutex before the library goes away.
    std::atomic<tcZARConnector *> mpConnector{nullptr};
    QMutex mcConnectorMutex;
    QWaitCondition mcConnectorDone;
    int mnConnectorsAlive = 0; // under mcConnectorMutex: connectors not yet destroyed

    int mnGainTimer = -1;
    int mnGainCheckMs = 1000;
    std::atomic<int> mnExpectedHiGain{3};
    std::atomic<bool> mbGainWarningGiven{true}; // the check is off (until SetGain) or has reported
    mutable QMutex mcFaultMutex;
    QString macFault[eFaultKinds]; // under mcFaultMutex
    std::atomic<bool> mbLaserWarningGiven{false};
    std::atomic<bool> mbLaserOn{false};
    std::atomic<int> mnViewChannel{-1};
    std::atomic<bool> mbChannelEnabled{false};
    std::atomic<qint64> mnStreamLifeMs{0}; // steady clock, ms: the stream's last sign of life
    std::atomic<int> mnStreamSilenceMs{cnStreamSilenceMs};

    // Recording: written on the library thread, opened and closed on the GUI thread, both under the mutex.
    mutable QMutex mcRecordMutex;
    std::unique_ptr<QFile> mpRecordFile;
    bool mbRecordFailed = false; // under mcRecordMutex: a write failed, nothing more is appended
    quint32 manRecordHeader[2] = {cnRecordMagic, quint32(sizeof(tsDataZar))};

    // Playback: GUI thread only, apart from the flag the callbacks test.
    std::unique_ptr<QFile> mpPlaybackFile;
    std::atomic<bool> mbPlaybackOpen{false};
    int mnPlaybackTimer = -1;
    int mnPlaybackInterval = cnPlaybackIntervalMax;
    bool mbLoopPlayback = false;
};

#pragma once

// Our gauge library: the calls, records and callbacks of the Bristol 157 thickness gauge library as the
// gauge interface uses them. Two implementations sit behind the handle: a client of the simulator's gauge
// service over loopback TCP (tcBristolTcpInstance, the default) and an in-process gauge with
// deterministic callbacks for unit tests (tcBristolInProcess). Records are little-endian and packed
// exactly as the library defines them.
//
// Threads: callbacks run on the instance's own thread (TCP) or on the thread that drives the in-process
// gauge; CLDestroyInstance joins every such thread, so no callback arrives after it returns.

#include <QtGlobal>

#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>

namespace tnBristol
{
class tcBristolInstance;
typedef tcBristolInstance *CLHandle;

// One scan as the library delivers it (8432 bytes); the application keeps its own copy of the layout.
struct tsScanData
{
    static constexpr int cnMaxPeaks = 16;
    static constexpr int cnMaxSamples = 4098;
    quint16 scan_index;
    quint16 channel;
    quint32 status; // bit 4: measurement laser (SLED) on, bit 5: alignment laser (tracer) on
    float inp_gain;
    float ref_gain;
    double scaling; // mm of optical path per sample
    float pressure;
    float temperature;
    quint32 num_peaks;
    quint32 padding;
    double peaks[cnMaxPeaks];
    float amplitudes[cnMaxPeaks];
    quint32 num_samples;
    qint16 samples[cnMaxSamples];
};

// Unit-information reply; the interface keeps the first 56 bytes.
struct tsUnitInfo
{
    quint32 reserved0;
    quint32 serial_number;
    char reserved8[10];
    char firmware_version[9]; // NUL-terminated when it fits; read with a bound
    char arm_version[9];
    char dsp_version[9];
    char model[11];
    char reserved56[8];
};

// Communications-configuration reply.
struct tsCommsCfg
{
    quint32 reserved0;
    quint32 reserved4;
    quint32 ip_address; // dotted form most significant byte first
    quint32 reserved12;
    quint32 reserved16;
    quint16 tcp_port;
    quint16 reserved22;
};

// System gain configuration, sent and received.
struct tsGainCfg
{
    quint32 size; // 40
    quint32 reserved4;
    quint8 reserved8;
    quint8 pad9[3];
    float reserved12;
    quint32 reserved16;
    quint8 hi_gain; // only the two low bits mean something
    quint8 pad21[3];
    quint8 reserved24[16];
};

// Gain of one channel.
struct tsChannelGain
{
    quint32 size; // 12
    quint16 channel; // zero-based
    quint8 hi_gain;
    quint8 reserved7;
    float gain;
};

typedef void (*tfDebugText)(void *apContext, int anUnused, const char *apText);
typedef void (*tfErrorText)(void *apContext, const char *apText);
typedef void (*tfEvent)(void *apContext);
typedef void (*tfUnitInfo)(void *apContext, const tsUnitInfo *apInfo);
typedef void (*tfCommsCfg)(void *apContext, const tsCommsCfg *apCfg);
typedef void (*tfGainCfg)(void *apContext, const tsGainCfg *apCfg);
typedef void (*tfScanData)(void *apContext, const tsScanData *apScan);

// Callback registration block; unused entries stay null.
struct tsCallbacks
{
    quint32 size; // 192
    quint32 version; // 2
    tfDebugText debugText;
    tfErrorText errorText;
    tfEvent tcpConnected;
    tfEvent tcpDisconnected;
    tfUnitInfo unitInfo;
    tfCommsCfg commsCfg;
    void *unused56[4];
    tfEvent idle; // handler that does nothing
    void *unused96;
    tfGainCfg gainCfg;
    void *unused112[9];
    tfScanData scanData;
};

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "records are exchanged in little-endian order");
static_assert(std::is_trivially_copyable<tsScanData>::value, "records are raw bytes");
static_assert(sizeof(tsScanData) == 8432, "scan record");
static_assert(offsetof(tsScanData, status) == 4 && offsetof(tsScanData, inp_gain) == 8, "scan record");
static_assert(offsetof(tsScanData, scaling) == 16 && offsetof(tsScanData, num_peaks) == 32, "scan record");
static_assert(offsetof(tsScanData, peaks) == 40 && offsetof(tsScanData, amplitudes) == 168, "scan record");
static_assert(offsetof(tsScanData, num_samples) == 232 && offsetof(tsScanData, samples) == 236, "scan record");
static_assert(offsetof(tsUnitInfo, serial_number) == 4 && offsetof(tsUnitInfo, firmware_version) == 18, "unit info");
static_assert(offsetof(tsUnitInfo, arm_version) == 27 && offsetof(tsUnitInfo, dsp_version) == 36, "unit info");
static_assert(offsetof(tsUnitInfo, model) == 45 && sizeof(tsUnitInfo) >= 56, "unit info");
static_assert(offsetof(tsCommsCfg, ip_address) == 8 && offsetof(tsCommsCfg, tcp_port) == 20, "comms");
static_assert(sizeof(tsGainCfg) == 40 && offsetof(tsGainCfg, reserved12) == 12, "gain record");
static_assert(offsetof(tsGainCfg, hi_gain) == 20 && offsetof(tsGainCfg, reserved24) == 24, "gain record");
static_assert(sizeof(tsChannelGain) == 12 && offsetof(tsChannelGain, hi_gain) == 6, "channel gain");
static_assert(offsetof(tsChannelGain, gain) == 8, "channel gain");
static_assert(sizeof(tsCallbacks) == 192, "callback block");
static_assert(offsetof(tsCallbacks, debugText) == 8 && offsetof(tsCallbacks, commsCfg) == 48, "callback block");
static_assert(offsetof(tsCallbacks, idle) == 88 && offsetof(tsCallbacks, gainCfg) == 104, "callback block");
static_assert(offsetof(tsCallbacks, scanData) == 184, "callback block");

// Error numbers of the setting calls.
enum teError { ceOk = 0, ceNotConnected = 3, ceBadRecord = 4, ceBadHandle = 5, ceConnectFailed = 10 };

// Makes the instances that CLCreateInstance hands out; null restores the TCP client. Tests install the
// in-process gauge here. Not thread-safe: set it before instances are created.
typedef std::function<std::unique_ptr<tcBristolInstance>()> tfInstanceFactory;
void setInstanceFactory(tfInstanceFactory afFactory);

CLHandle CLCreateInstance();
int CLRegisterCallbacks(CLHandle apHandle, void *apContext, const tsCallbacks *apCallbacks);
// Joins the instance's threads: never call it from a callback, nor while another thread is inside a call
// on the same handle (an open in progress included).
void CLDestroyInstance(CLHandle apHandle);
// Blocks until the attempt ends; 0 on success, then the TCP-connected callback follows.
int CLOpenTCPDevice(CLHandle apHandle, const char *apAddress, quint16 anPort);
int CLReqCfgCommunications(CLHandle apHandle);
int CLReqCfgUnitInfo(CLHandle apHandle);
int CLReqCfgGain(CLHandle apHandle);
int CLIsTCPConnected(CLHandle apHandle);
int CLSetCfgZARChGain(CLHandle apHandle, const tsChannelGain *apGain);
int CLSetCfgGain(CLHandle apHandle, const tsGainCfg *apGain);
int CLSetSLED(CLHandle apHandle, int anOn);
int CLSetTracer(CLHandle apHandle, int anOn);
int CLStartZarData(CLHandle apHandle, quint16 anChannelMask, int anViewChannel);
// Copies the version text (NUL-terminated when it fits) and returns its length; more than anSize means
// it did not fit.
int CLGetDllVersion(char *apBuffer, int anSize);

// What every implementation provides behind the handle. The callback helpers deliver to the registered
// block; implementations call them only from their own callback thread(s).
class tcBristolInstance
{
public:
    tcBristolInstance();
    virtual ~tcBristolInstance();
    tcBristolInstance(const tcBristolInstance &) = delete;
    tcBristolInstance &operator=(const tcBristolInstance &) = delete;

    void registerCallbacks(void *apContext, const tsCallbacks &arCallbacks);
    // Stops every thread that may run a callback; called before the instance is deleted.
    virtual void shutdown() = 0;

    virtual int openTcp(const char *apAddress, quint16 anPort) = 0;
    virtual int requestCommunications() = 0;
    virtual int requestUnitInfo() = 0;
    virtual int requestGain() = 0;
    virtual bool isConnected() const = 0;
    virtual int setChannelGain(const tsChannelGain &arGain) = 0;
    virtual int setGain(const tsGainCfg &arGain) = 0;
    virtual int setSled(bool abOn) = 0;
    virtual int setTracer(bool abOn) = 0;
    virtual int startData(quint16 anMask, int anView) = 0;

protected:
    void callDebugText(const char *apText);
    void callErrorText(const char *apText);
    void callConnected();
    void callDisconnected();
    void callUnitInfo(const tsUnitInfo &arInfo);
    void callCommsCfg(const tsCommsCfg &arCfg);
    void callGainCfg(const tsGainCfg &arCfg);
    void callScanData(const tsScanData &arScan);

private:
    void *mpContext = nullptr;
    tsCallbacks msCallbacks{};
};
} // namespace tnBristol

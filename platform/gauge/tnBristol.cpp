/*
 * Turns the flat CL calls into virtual calls on a tcBristolInstance, and the instance's events
 * back into calls through registered function pointers. The entry points check handles, pointers
 * and record sizes, so implementations need no such tests of their own. An instance is created,
 * given its callbacks, opened, used and finally destroyed; the callbacks are stored without a lock
 * and so belong before the open.
 */
#include "platform/gauge/tnBristol.h"

#include "platform/gauge/tcBristolTcpInstance.h"

#include <algorithm>
#include <cstring>

namespace tnBristol
{
namespace
{
const char cpVersion[] = "RIZe4 gauge client 1.0 (loopback)";

tfInstanceFactory &factory()
{
    static tfInstanceFactory fFactory;
    return fFactory;
}
} // namespace

void setInstanceFactory(tfInstanceFactory afFactory)
{
    factory() = std::move(afFactory);
}

CLHandle CLCreateInstance()
{
    std::unique_ptr<tcBristolInstance> pInstance;
    if (factory())
        pInstance = factory()();
    else
        pInstance = std::make_unique<tcBristolTcpInstance>();
    // Ownership passes to the caller, who gives it back through CLDestroyInstance(). A factory
    // that returns null yields a null handle, which the calls below test for.
    return pInstance.release();
}

int CLRegisterCallbacks(CLHandle apHandle, void *apContext, const tsCallbacks *apCallbacks)
{
    // The size must be 192, so a block built to another size is refused before a pointer is read
    // from it. A null handle gives ceBadRecord here too.
    if (!apHandle || !apCallbacks || apCallbacks->size != sizeof(tsCallbacks))
        return ceBadRecord;
    apHandle->registerCallbacks(apContext, *apCallbacks);
    return ceOk;
}

void CLDestroyInstance(CLHandle apHandle)
{
    if (!apHandle)
        return;
    // Threads are stopped while the derived object is still whole, before the members they use go
    // away.
    apHandle->shutdown();
    delete apHandle;
}

int CLOpenTCPDevice(CLHandle apHandle, const char *apAddress, quint16 anPort)
{
    // A null address is answered with ceBadHandle as well.
    return apHandle && apAddress ? apHandle->openTcp(apAddress, anPort) : ceBadHandle;
}

int CLReqCfgCommunications(CLHandle apHandle)
{
    return apHandle ? apHandle->requestCommunications() : ceBadHandle;
}

int CLReqCfgUnitInfo(CLHandle apHandle)
{
    return apHandle ? apHandle->requestUnitInfo() : ceBadHandle;
}

int CLReqCfgGain(CLHandle apHandle)
{
    return apHandle ? apHandle->requestGain() : ceBadHandle;
}

int CLIsTCPConnected(CLHandle apHandle)
{
    return apHandle && apHandle->isConnected() ? 1 : 0;
}

int CLSetCfgZARChGain(CLHandle apHandle, const tsChannelGain *apGain)
{
    if (!apHandle)
        return ceBadHandle;
    // The caller must fill in size, here 12. The handle is tested first, so a null handle wins
    // over a bad record.
    if (!apGain || apGain->size != sizeof(tsChannelGain))
        return ceBadRecord;
    return apHandle->setChannelGain(*apGain);
}

int CLSetCfgGain(CLHandle apHandle, const tsGainCfg *apGain)
{
    if (!apHandle)
        return ceBadHandle;
    if (!apGain || apGain->size != sizeof(tsGainCfg))
        return ceBadRecord;
    return apHandle->setGain(*apGain);
}

int CLSetSLED(CLHandle apHandle, int anOn)
{
    return apHandle ? apHandle->setSled(anOn != 0) : ceBadHandle;
}

int CLSetTracer(CLHandle apHandle, int anOn)
{
    return apHandle ? apHandle->setTracer(anOn != 0) : ceBadHandle;
}

int CLStartZarData(CLHandle apHandle, quint16 anChannelMask, int anViewChannel)
{
    return apHandle ? apHandle->startData(anChannelMask, anViewChannel) : ceBadHandle;
}

int CLGetDllVersion(char *apBuffer, int anSize)
{
    // Length without the NUL, 33. With anSize 10, nine characters and a NUL are stored and 33 is
    // still returned; a null buffer or a size of 0 only asks for the length.
    const int nLength = int(sizeof(cpVersion)) - 1;
    if (apBuffer && anSize > 0) {
        const int nCopy = std::min(nLength, anSize - 1);
        std::memcpy(apBuffer, cpVersion, size_t(nCopy));
        apBuffer[nCopy] = '\0';
    }
    return nLength;
}

tcBristolInstance::tcBristolInstance() = default;
tcBristolInstance::~tcBristolInstance() = default;

// Copies the block, so the caller's own need not outlive the call; apContext is kept as a bare
// pointer and must stay valid for as long as callbacks can come.
void tcBristolInstance::registerCallbacks(void *apContext, const tsCallbacks &arCallbacks)
{
    mpContext = apContext;
    msCallbacks = arCallbacks;
}

void tcBristolInstance::callDebugText(const char *apText)
{
    // Entries left null are skipped, here and in the helpers below.
    if (msCallbacks.debugText)
        msCallbacks.debugText(mpContext, 0, apText);
}

void tcBristolInstance::callErrorText(const char *apText)
{
    if (msCallbacks.errorText)
        msCallbacks.errorText(mpContext, apText);
}

void tcBristolInstance::callConnected()
{
    if (msCallbacks.tcpConnected)
        msCallbacks.tcpConnected(mpContext);
}

void tcBristolInstance::callDisconnected()
{
    if (msCallbacks.tcpDisconnected)
        msCallbacks.tcpDisconnected(mpContext);
}

void tcBristolInstance::callUnitInfo(const tsUnitInfo &arInfo)
{
    if (msCallbacks.unitInfo)
        msCallbacks.unitInfo(mpContext, &arInfo);
}

void tcBristolInstance::callCommsCfg(const tsCommsCfg &arCfg)
{
    if (msCallbacks.commsCfg)
        msCallbacks.commsCfg(mpContext, &arCfg);
}

void tcBristolInstance::callGainCfg(const tsGainCfg &arCfg)
{
    if (msCallbacks.gainCfg)
        msCallbacks.gainCfg(mpContext, &arCfg);
}

// The record is only lent to the handler: the TCP worker frees it right after the call, so data
// needed later must be copied.
void tcBristolInstance::callScanData(const tsScanData &arScan)
{
    if (msCallbacks.scanData)
        msCallbacks.scanData(mpContext, &arScan);
}
} // namespace tnBristol

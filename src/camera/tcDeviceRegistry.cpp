#include "camera/tcDeviceRegistry.h"

#include "camera/tcCamInterface.h"

#include "devices/tcTempCtrlInterface.h"
#include "devices/tcTempMonitor.h"

#include <QCoreApplication>

#include <memory>

#include "core/tcPlatformData.h"
#include "devices/tcZARInterface.h"
#include "stage/tcXYCtrlInterface.h"

namespace
{
// GUI thread only; destroyed at process exit.
std::unique_ptr<tcDeviceRegistry> gpRegistry;
} // namespace

tcDeviceRegistry::tcDeviceRegistry()
    : mpTempMonitor(new tcTempMonitor()), mpXYCtrl(new tcXYCtrlInterface()), mpCamera(tcCamInterface::instance()),
      mpZar(tcZARInterface::instance()), mpTempCtrl1(new tcTempCtrlInterface(tnSystem::eTempCtrlLensHolder))
{
    // The camera and the gauge are the process's own interfaces; they go when the application object does.
    // The platform data names temperature channels from the monitor while the registry lives.
    tcTempMonitor *pMonitor = mpTempMonitor.get();
    tcPlatformData::setChannelNameSource([pMonitor]() {
        QStringList cNames;
        for (int n = 0; n < pMonitor->channelCount(); ++n)
            cNames << pMonitor->channelName(n);
        return cNames;
    });
}

tcDeviceRegistry::~tcDeviceRegistry()
{
    tcPlatformData::setChannelNameSource(nullptr);
}

tcDeviceRegistry *tcDeviceRegistry::instance()
{
    if (!gpRegistry) {
        gpRegistry.reset(new tcDeviceRegistry());
        // The devices go with the application object, while the statics they log through still exist;
        // left to the exit handlers, they would outlive the debug-source registry.
        if (QCoreApplication::instance())
            qAddPostRoutine([] { gpRegistry.reset(); });
    }
    return gpRegistry.get();
}

tcDeviceRegistry *tcDeviceRegistry::existingInstance()
{
    return gpRegistry.get();
}

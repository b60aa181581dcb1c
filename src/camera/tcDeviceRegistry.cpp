#include "camera/tcDeviceRegistry.h"

#include "camera/tcCamInterface.h"

#include "devices/tcTempCtrlInterface.h"
#include "devices/tcTempMonitor.h"

#include <QCoreApplication>

#include <memory>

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
}

tcDeviceRegistry::~tcDeviceRegistry() = default;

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

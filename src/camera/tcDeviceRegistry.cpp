#include "camera/tcDeviceRegistry.h"

#include "devices/tcTempCtrlInterface.h"
#include "devices/tcTempMonitor.h"

#include <QCoreApplication>

#include <memory>

#include "stage/tcXYCtrlInterface.h"

namespace
{
// GUI thread only; destroyed at process exit.
std::unique_ptr<tcDeviceRegistry> gpRegistry;
} // namespace

tcDeviceRegistry::tcDeviceRegistry()
    : mpTempMonitor(new tcTempMonitor()), mpTempCtrl1(new tcTempCtrlInterface(tnSystem::eTempCtrlLensHolder)),
      mpXYCtrl(new tcXYCtrlInterface())
{
    // The gauge and camera are created here as their device classes join the program; until then their
    // slots stay null.
}

tcDeviceRegistry::~tcDeviceRegistry() = default;

tcDeviceRegistry *tcDeviceRegistry::instance()
{
    if (!gpRegistry) {
        gpRegistry.reset(new tcDeviceRegistry());
        // The devices go while the application object still exists: their threads are joined and they leave
        // the debug-source registry before static destruction takes it away.
        qAddPostRoutine([] { gpRegistry.reset(); });
    }
    return gpRegistry.get();
}

tcDeviceRegistry *tcDeviceRegistry::existingInstance()
{
    return gpRegistry.get();
}

#include "camera/tcDeviceRegistry.h"

#include <memory>

#include "stage/tcXYCtrlInterface.h"

namespace
{
// GUI thread only; destroyed at process exit.
std::unique_ptr<tcDeviceRegistry> gpRegistry;
} // namespace

tcDeviceRegistry::tcDeviceRegistry() : mpXYCtrl(new tcXYCtrlInterface())
{
    // The gauge, camera, temperature monitor and lens-holder controller are created here as their device
    // classes join the program; until then their slots stay null.
}

tcDeviceRegistry::~tcDeviceRegistry() = default;

tcDeviceRegistry *tcDeviceRegistry::instance()
{
    if (!gpRegistry)
        gpRegistry.reset(new tcDeviceRegistry());
    return gpRegistry.get();
}

tcDeviceRegistry *tcDeviceRegistry::existingInstance()
{
    return gpRegistry.get();
}

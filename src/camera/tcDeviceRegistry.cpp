#include "camera/tcDeviceRegistry.h"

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
    : mpZar(tcZARInterface::instance()), mpTempMonitor(new tcTempMonitor()),
      mpTempCtrl1(new tcTempCtrlInterface(tnSystem::eTempCtrlLensHolder)), mpXYCtrl(new tcXYCtrlInterface())
{
    // The gauge is the process's one interface (it goes when the application object does). The camera is
    // created here as its device class joins the program; until then its slot stays null.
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

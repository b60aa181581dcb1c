#pragma once

#include <memory>

class tcZARInterface;
class tcTempMonitor;
class tcTempCtrlInterface;
class tcXYCtrlInterface;
class tcLightingIface;

// The process's one device registry: creates the instrument's device objects and owns them for the rest of
// the process. Devices whose classes this program does not contain yet are held as null pointers.
// GUI thread only, so no lock.
class tcDeviceRegistry
{
public:
    // Created on first use.
    static tcDeviceRegistry *instance();
    // The registry when it was created already, else null; creates nothing.
    static tcDeviceRegistry *existingInstance();

    tcDeviceRegistry(const tcDeviceRegistry &) = delete;
    tcDeviceRegistry &operator=(const tcDeviceRegistry &) = delete;

    tcZARInterface *zar() const { return mpZar; }
    tcXYCtrlInterface *xyCtrl() const { return mpXYCtrl.get(); }
    // Null when the registry holds no temperature monitor.
    tcTempMonitor *tempMonitor() const { return mpTempMonitor.get(); }
    // The lens-holder temperature controller.
    tcTempCtrlInterface *tempCtrl1() const { return mpTempCtrl1.get(); }
    // The second temperature-controller slot stays empty.
    tcTempCtrlInterface *tempCtrl2() const { return nullptr; }

    // The lighting controller that the main window created and owns (its Qt parent); null before the first.
    void setLighting(tcLightingIface *apLighting) { mpLighting = apLighting; }
    tcLightingIface *lighting() const { return mpLighting; }

    ~tcDeviceRegistry();

private:
    tcDeviceRegistry();

    tcZARInterface *mpZar = nullptr;
    std::unique_ptr<tcTempMonitor> mpTempMonitor;
    std::unique_ptr<tcTempCtrlInterface> mpTempCtrl1;
    tcLightingIface *mpLighting = nullptr;  // not owned
    std::unique_ptr<tcXYCtrlInterface> mpXYCtrl;
};

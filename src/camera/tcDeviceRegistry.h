#pragma once

#include <memory>

class tcCamInterface;
class tcZARInterface;
class tcTempMonitor;
class tcTempCtrlInterface;
class tcXYCtrlInterface;
class tcLightingIface;

// The process's one device registry: creates the temperature monitor, the XY stage and the lens-holder
// temperature controller and owns them for the rest of the process; points to the camera and the gauge,
// which are singletons of their own; holds the lighting controller the main window gives it.
// GUI thread only, so no lock; the main window's constructor is the first caller.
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
    tcCamInterface *camera() const { return mpCamera; }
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

    // Created in declaration order.
    std::unique_ptr<tcTempMonitor> mpTempMonitor;
    std::unique_ptr<tcXYCtrlInterface> mpXYCtrl;
    tcCamInterface *mpCamera = nullptr; // the camera's singleton
    tcZARInterface *mpZar = nullptr;    // the gauge's singleton
    std::unique_ptr<tcTempCtrlInterface> mpTempCtrl1;
    tcLightingIface *mpLighting = nullptr; // not owned
};

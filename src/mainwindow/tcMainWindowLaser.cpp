// Laser mode: the light dark and the camera on the long laser exposure, so that only the laser spot shows.
#include "mainwindow/tcMainWindow.h"

#include "camera/tcCamInterface.h"
#include "camera/tcDeviceRegistry.h"
#include "core/tcSettings.h"
#include "devices/tcLightingIface.h"

namespace
{
// The settings table bounds the exposures to what a camera can take.
qint64 exposureSetting(const char *apKey)
{
    return tcSettings::getSettings()->groupValue(QStringLiteral("camera"), QLatin1String(apKey)).toLongLong();
}
} // namespace

void tcMainWindow::initLaserMode()
{
    mcLaserMode.mbOn = false;
    mcLaserMode.mnLaserExposure = exposureSetting("exposureHigh");
    captureNormalImaging();
}

void tcMainWindow::captureNormalImaging()
{
    mcLaserMode.mnNormalBrightness = mpLighting ? mpLighting->brightness() : -1;
    if (!mcLaserMode.mbOn && mcLaserMode.mnNormalBrightness == 0) {
        const double dPercent =
            tcSettings::getSettings()->groupValue(QStringLiteral("Lighting"), QStringLiteral("value")).toDouble();
        mcLaserMode.mnNormalBrightness = dPercent >= 0.0 && dPercent <= 100.0 ? int(dPercent * 10.0 + 1e-6) : 400;
    }
    tcDeviceRegistry *pRegistry = tcDeviceRegistry::existingInstance();
    tcCamInterface *pCamera = pRegistry ? pRegistry->camera() : nullptr;
    mcLaserMode.mnNormalExposure = pCamera ? pCamera->getExposure() : -1;
    // A failed read (0) is no exposure to return to: the configured one is.
    if (pCamera && !mcLaserMode.mbOn
        && (mcLaserMode.mnNormalExposure <= 0 || mcLaserMode.mnNormalExposure == mcLaserMode.mnLaserExposure))
        mcLaserMode.mnNormalExposure = exposureSetting("exposureValue");
}

void tcMainWindow::enableLaserMode(bool abOn)
{
    const bool bWasOn = mcLaserMode.mbOn;
    if (abOn && !bWasOn)
        captureNormalImaging();
    mcLaserMode.mbOn = abOn;
    // Leaving a mode that was never entered restores nothing: the operator's own settings stay.
    if (abOn || bWasOn) {
        if (mpLighting) {
            if (abOn)
                mpLighting->slot_lightingCtrlBrightness_set(0);
            else if (mcLaserMode.mnNormalBrightness != -1)
                mpLighting->slot_lightingCtrlBrightness_set(mcLaserMode.mnNormalBrightness);
        }
        tcDeviceRegistry *pRegistry = tcDeviceRegistry::existingInstance();
        if (tcCamInterface *pCamera = pRegistry ? pRegistry->camera() : nullptr) {
            if (abOn)
                pCamera->setExposure(mcLaserMode.mnLaserExposure);
            else if (mcLaserMode.mnNormalExposure != -1)
                pCamera->setExposure(mcLaserMode.mnNormalExposure);
        }
    }
    emit laserMode(mcLaserMode.mbOn);
}

// The main window's lighting: the one lighting controller (created, replaced and owned here), its status
// indicator and menu, and the imaging controls that follow it.
#include "mainwindow/tcMainWindow.h"

#include "camera/tcDeviceRegistry.h"
#include "core/tcLogWidget.h"
#include "core/tcSettings.h"
#include "core/tnMessageBoxes.h"
#include "devices/tcIndicator.h"
#include "devices/tcLightingIfaceAdvIllum.h"
#include "devices/tcLightingIfaceGardasoft.h"
#include "devices/tcLightingIfaceMcc.h"
#include "engine/tcCalcEngine.h"
#include "vision/tcCameraDialog.h"

#include <QAction>
#include <QStatusBar>

namespace
{
const QString ccLightingGroup = QStringLiteral("Lighting");
} // namespace

void tcMainWindow::createLightingParts()
{
    mpCameraDialog = new tcCameraDialog(this);
    // Before the settings are applied: a test image switched on in them goes straight onto the frame.
    mpCameraDialog->setImageFrame(mpImageFrame);
    mpCameraDialog->setExpertMode(mbInternal);
    mpLightingIndicator = createStatusIndicator("lightingIndicator");
    // No controller until the lighting settings are applied.
    mpLightingIndicator->setDeviceEnabled(false);
    mpLightingReconnect = new QAction(tr("[Re]Connect"), this);
    connect(mpLightingReconnect, &QAction::triggered, this, [this] {
        if (mpLighting)
            mpLighting->open();
    });
    initLaserMode();
}

void tcMainWindow::releaseLighting()
{
    if (!mpLighting)
        return;
    tcLightingIface *pOld = mpLighting;
    // Closed while still connected here, so that its last state reaches the indicator and the imaging
    // controls: otherwise a link that was up would still show as up with no controller behind it.
    pOld->close();
    mpLighting = nullptr;
    // Nobody may reach the old controller any more: not the registry, not the imaging controls.
    if (tcDeviceRegistry *pRegistry = tcDeviceRegistry::existingInstance(); pRegistry && pRegistry->lighting() == pOld)
        pRegistry->setLighting(nullptr);
    mpCameraDialog->setLightingIface(nullptr);
    pOld->disconnect(this);
    pOld->disconnect(mpCameraDialog);
    pOld->disconnect(mpLightingIndicator);
    pOld->disconnect(mpLogWindow.get());
    delete pOld;
}

void tcMainWindow::shutdownLighting()
{
    releaseLighting();
}

void tcMainWindow::slot_updateLightingSettings()
{
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->beginGroup(ccLightingGroup);
    const bool bEnabled = pSettings->value(QStringLiteral("enabled")).toBool();
    bool bNumber = false;
    double ldPercent = pSettings->value(QStringLiteral("value")).toDouble(&bNumber);
    const QString cController = pSettings->value(QStringLiteral("Controller")).toString();
    pSettings->endGroup();
    pSettings.clear();
    // A stored level outside 0..100 % is no level the controllers take.
    if (!bNumber || !(ldPercent >= 0.0 && ldPercent <= 100.0))
        ldPercent = 40.0;

    releaseLighting();
    if (cController == QLatin1String("AdvIllum"))
        mpLighting = new tcLightingIfaceAdvIllum(this);
    else if (cController == QLatin1String("Gardasoft"))
        mpLighting = new tcLightingIfaceGardasoft(this);
    else if (cController == QLatin1String("MCCGpio"))
        mpLighting = new tcLightingIfaceMcc(this);
    if (!mpLighting) {
        // No controller of some other kind: it would talk its protocol to whatever answers on the port.
        const QString cText = tr("Unknown lighting controller \"%1\": no lighting controller is used").arg(cController);
        flashError(cText);
        mpLightingIndicator->setActions({mpCameraDialog->getShowAction()});
        mpLightingIndicator->setError(false);
        mpLightingIndicator->setStatus(tcIndicator::Disabled, cText);
        mpLightingIndicator->setDeviceEnabled(false);
        mpLightingIndicator->setEnabled(false);
        mpLightingIndicator->setToolTip(cText);
        return;
    }
    mpLightingIndicator->setEnabled(bEnabled);

    mpLighting->attachIndicator(mpLightingIndicator);
    mpLighting->setBrightness(int(ldPercent * 10.0 + 1e-6)); // cut to tenths, not below by rounding error
    mpCameraDialog->setLightingIface(mpLighting);
    connect(mpLighting, &tcLightingIface::outputEnableChanged, mpCameraDialog, &tcCameraDialog::onOutputEnableChanged,
            Qt::UniqueConnection);
    connect(mpLighting, &tcLightingIface::sig_lightingConnectChanged, this, &tcMainWindow::slot_lightingConnected,
            Qt::UniqueConnection);
    connect(mpLighting, &tcLightingIface::sig_lightingCtrlBrightness_changed, this,
            &tcMainWindow::slot_lightingCtrlBrightness_changed, Qt::UniqueConnection);
    connect(mpLighting, &tcLightingIface::sig_log_debug, mpLogWindow.get(),
            qOverload<const QString &>(&tcLogWidget::LogMessage), Qt::UniqueConnection);
    routeDeviceLog(mpLighting);
    connect(mpLighting, &tcKelmDevice::error, this, [this](const QString &arText) { flashError(arText); });
    connect(mpLighting, &tcKelmDevice::notice, this, [](const QString &arText) { tnSystem::warningDialog(arText); },
            Qt::UniqueConnection);
    tcDeviceRegistry::instance()->setLighting(mpLighting);
    mpLightingIndicator->setDeviceEnabled(bEnabled);
    mpLightingIndicator->setActions({mpCameraDialog->getShowAction(), mpLightingReconnect, mpLighting->deviceAction()});

    if (bEnabled) {
        const QString cText = QStringLiteral("Connecting to %1 Lighting Controller").arg(cController);
        flashMessage(cText);
        // Marked until the connection is reported.
        mpLightingIndicator->setError(true);
        mpLightingIndicator->setToolTip(cText);
        mpLighting->open();
    } else {
        const QString cText = tr("Lighting controller disabled");
        flashMessage(cText);
        mpLightingIndicator->setError(false);
        mpLightingIndicator->setToolTip(cText);
        mpLighting->close();
    }
}

void tcMainWindow::slot_lightingConnected()
{
    if (!mpLighting)
        return;
    const bool bConnected = mpLighting->isConnected();
    // The mark follows the link both ways: a controller that comes back after a fault is shown as sound, one
    // whose fault goes on keeps it and its reason.
    const QString cFault = mpLighting->faultText();
    if (mpLighting->isEnabled() && bConnected && !cFault.isEmpty()) {
        mpLightingIndicator->setError(true);
        mpLightingIndicator->setToolTip(cFault);
    } else if (mpLighting->isEnabled() && bConnected) {
        const QString cText = QStringLiteral("Connect to %1 Lighting Controller Success").arg(mpLighting->typeName());
        mpLightingIndicator->setError(false);
        mpLightingIndicator->setToolTip(cText);
        flashMessage(cText);
    } else {
        mpLightingIndicator->setError(true);
        mpLightingIndicator->setToolTip(QStringLiteral("Connect to %1 Lighting Controller Failed: %2")
                                            .arg(mpLighting->typeName(), mpLighting->errorString()));
    }
    mpCameraDialog->setLightingControllerConnected(bConnected);
}

void tcMainWindow::slot_lightingCtrlBrightness_changed(int anBrightness)
{
    // Lens detection runs only on frames taken in the light: a dark frame (laser mode) shows no lens outline.
    if (mpCalcEngine)
        mpCalcEngine->setLightingOn(anBrightness);
    if (mpLighting)
        mpLightingIndicator->setToolTip(mpLighting->statusText());
    mpCameraDialog->showBrightness(anBrightness);
}

QString tcMainWindow::lightingInfoText() const
{
    if (!mpLighting)
        return QString();
    return QStringLiteral("<b>Lighting Controller</b><br>") + mpLighting->controllerInfo();
}

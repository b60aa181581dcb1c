// The main window's lighting: the one lighting controller (created, replaced and owned here), its status
// indicator and menu, and the imaging controls that follow it.
#include "mainwindow/tcMainWindow.h"

#include "camera/tcDeviceRegistry.h"
#include "core/tcLogWidget.h"
#include "core/tcSettings.h"
#include "devices/tcIndicator.h"
#include "devices/tcLightingIfaceAdvIllum.h"
#include "devices/tcLightingIfaceGardasoft.h"
#include "devices/tcLightingIfaceMcc.h"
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
    mpCameraDialog->setExpertMode(mbInternal);
    mpLightingIndicator = new tcIndicator(QStringLiteral(":/Resources/lighting.png"), QStringLiteral("Lighting"),
                                          QSize(), statusBar());
    mpLightingIndicator->setContextMenuEnabled(mbInternal);
    statusBar()->addPermanentWidget(mpLightingIndicator);
    mpLightingReconnect = new QAction(tr("[Re]Connect"), this);
    connect(mpLightingReconnect, &QAction::triggered, this, [this] {
        if (mpLighting)
            mpLighting->open();
    });
}

void tcMainWindow::releaseLighting()
{
    if (!mpLighting)
        return;
    tcLightingIface *lpOld = mpLighting;
    // Closed while still connected here, so that its last state reaches the indicator and the imaging
    // controls: otherwise a link that was up would still show as up with no controller behind it.
    lpOld->close();
    mpLighting = nullptr;
    // Nobody may reach the old controller any more: not the registry, not the imaging controls.
    if (tcDeviceRegistry *lpRegistry = tcDeviceRegistry::existingInstance(); lpRegistry && lpRegistry->lighting() == lpOld)
        lpRegistry->setLighting(nullptr);
    mpCameraDialog->setLightingIface(nullptr);
    lpOld->disconnect(this);
    lpOld->disconnect(mpCameraDialog);
    lpOld->disconnect(mpLightingIndicator);
    lpOld->disconnect(mpLogWindow.get());
    delete lpOld;
}

void tcMainWindow::shutdownLighting()
{
    releaseLighting();
}

void tcMainWindow::slot_updateLightingSettings()
{
    tpSettings lpSettings = tcSettings::getSettings();
    lpSettings->beginGroup(ccLightingGroup);
    const bool lbEnabled = lpSettings->value(QStringLiteral("enabled"), true).toBool();
    bool lbNumber = false;
    double ldPercent = lpSettings->value(QStringLiteral("value"), 40.0).toDouble(&lbNumber);
    const QString lcController = lpSettings->value(QStringLiteral("Controller"), QStringLiteral("Gardasoft")).toString();
    lpSettings->endGroup();
    lpSettings.clear();
    // A stored level outside 0..100 % is no level the controllers take.
    if (!lbNumber || !(ldPercent >= 0.0 && ldPercent <= 100.0))
        ldPercent = 40.0;

    releaseLighting();
    if (lcController == QLatin1String("AdvIllum"))
        mpLighting = new tcLightingIfaceAdvIllum(this);
    else if (lcController == QLatin1String("Gardasoft"))
        mpLighting = new tcLightingIfaceGardasoft(this);
    else if (lcController == QLatin1String("MCCGpio"))
        mpLighting = new tcLightingIfaceMcc(this);
    if (!mpLighting) {
        qWarning().noquote() << QStringLiteral("Unknown lighting controller \"%1\"").arg(lcController);
        mpLightingIndicator->setActions({});
        return;
    }

    mpLighting->attachIndicator(mpLightingIndicator);
    mpLighting->setBrightness(int(ldPercent * 10.0 + 1e-6)); // cut to tenths, not below by rounding error
    mpCameraDialog->setLightingIface(mpLighting);
    connect(mpLighting, &tcLightingIface::outputEnableChanged, mpCameraDialog, &tcCameraDialog::slot_outputEnableChanged,
            Qt::UniqueConnection);
    connect(mpLighting, &tcLightingIface::sig_lightingConnectChanged, this, &tcMainWindow::slot_lightingConnected,
            Qt::UniqueConnection);
    connect(mpLighting, &tcLightingIface::sig_lightingCtrlBrightness_changed, this,
            &tcMainWindow::slot_lightingCtrlBrightness_changed, Qt::UniqueConnection);
    connect(mpLighting, &tcLightingIface::sig_log_debug, mpLogWindow.get(),
            qOverload<const QString &>(&tcLogWidget::LogMessage), Qt::UniqueConnection);
    routeDeviceLog(mpLighting);
    connect(mpLighting, &tcKelmDevice::error, this, [this](const QString &arText) { flashMessage(arText, true); });
    tcDeviceRegistry::instance()->setLighting(mpLighting);
    mpLightingIndicator->setDeviceEnabled(lbEnabled);
    mpLightingIndicator->setActions({mpCameraDialog->action(), mpLightingReconnect, mpLighting->deviceAction()});

    if (lbEnabled) {
        const QString lcText = QStringLiteral("Connecting to %1 Lighting Controller").arg(lcController);
        flashMessage(lcText);
        mpLightingIndicator->setToolTip(lcText);
        mpLighting->open();
    } else {
        const QString lcText = tr("Lighting controller disabled");
        flashMessage(lcText);
        mpLightingIndicator->setToolTip(lcText);
        mpLighting->close();
    }
}

void tcMainWindow::slot_lightingConnected()
{
    if (!mpLighting)
        return;
    const bool lbConnected = mpLighting->isConnected();
    if (mpLighting->isEnabled() && lbConnected) {
        const QString lcText = QStringLiteral("Connect to %1 Lighting Controller Success").arg(mpLighting->typeName());
        mpLightingIndicator->setToolTip(lcText);
        flashMessage(lcText);
    } else {
        mpLightingIndicator->setToolTip(QStringLiteral("Connect to %1 Lighting Controller Failed: %2")
                                            .arg(mpLighting->typeName(), mpLighting->errorString()));
    }
    mpCameraDialog->setLightingControllerConnected(lbConnected);
}

void tcMainWindow::slot_lightingCtrlBrightness_changed(int anBrightness)
{
    // The measurement controllers' lighting input joins with the calculation engine.
    if (mpLighting)
        mpLightingIndicator->setToolTip(mpLighting->statusText());
    mpCameraDialog->showBrightness(anBrightness);
}

void tcMainWindow::enableLaserMode(bool abOn)
{
    if (!mpLighting)
        return;
    if (abOn) {
        // Remember the level of this switch-on, so that the level the operator set since the last
        // laser mode is the one restored; a dark controller restores the configured level.
        if (!mbLaserMode) {
            mnLaserBrightness = mpLighting->brightness();
            if (mnLaserBrightness == 0) {
                const double ldPercent =
                    tcSettings::getSettings()->groupValue(ccLightingGroup, QStringLiteral("value"), 40.0).toDouble();
                mnLaserBrightness = ldPercent >= 0.0 && ldPercent <= 100.0 ? int(ldPercent * 10.0 + 1e-6) : 400;
            }
        }
        mbLaserMode = true;
        mpLighting->slot_lightingCtrlBrightness_set(0);
        return;
    }
    mbLaserMode = false;
    if (mnLaserBrightness != -1)
        mpLighting->slot_lightingCtrlBrightness_set(mnLaserBrightness);
}

QString tcMainWindow::lightingInfoText() const
{
    if (!mpLighting)
        return QString();
    return QStringLiteral("<b>Lighting Controller</b><br>") + mpLighting->controllerInfo();
}

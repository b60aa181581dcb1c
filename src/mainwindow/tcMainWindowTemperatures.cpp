// The main window's temperature wiring: the lens-holder temperature controller and the temperature monitor,
// their status indicators, the one-second retry of the controller and the platform data's temperature cache.
#include "mainwindow/tcMainWindow.h"

#include <QAction>
#include <QStatusBar>

#include "camera/tcDeviceRegistry.h"
#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "engine/tcLiveInfo.h"
#include "devices/tcIndicator.h"
#include "devices/tcTempCtrlInterface.h"
#include "devices/tcTempMonitor.h"

namespace
{
// Opens the controller on arPort: empty on success, else the failure text for the operator.
QString openFailure(tcTempCtrlInterface *apCtrl, const QString &arPort)
{
    // The error text is read only after a failed Connect; callers take an empty result as success.
    if (apCtrl->Connect(arPort))
        return QString();
    return tcMainWindow::tr("Connect to %1 Failed: %2")
        .arg(tcTempCtrlInterface::displayName(apCtrl->kind()), apCtrl->openErrorText());
}
} // namespace

// Creates an indicator only for a device the registry has, so the other methods test the indicator
// pointers before use. The controller indicator stands for tempCtrl1 alone; a second controller
// gets none here.
void tcMainWindow::createTemperatureIndicators()
{
    tcDeviceRegistry *pRegistry = tcDeviceRegistry::instance();
    if (tcTempCtrlInterface *pCtrl = pRegistry->tempCtrl1()) {
        const tnSystem::teTempCtrlType eKind = pCtrl->kind();
        mpTempCtrlIndicator = createStatusIndicator("tempCtrlIndicator");
        // "Reset" applies the controller's settings again, which reconnects it.
        auto *pReset = new QAction(tr("Reset"), mpTempCtrlIndicator);
        pReset->setObjectName(QStringLiteral("actionResetTempCtrl"));
        // The kind is captured by value, and the slot looks the controller up again by it, so no
        // controller pointer is held in the handler.
        connect(pReset, &QAction::triggered, this, [this, eKind] { slot_updateTempCtrlSettings(eKind); });
        mpTempCtrlIndicator->setActions({pReset, pCtrl->deviceAction()});
        pCtrl->attachIndicator(mpTempCtrlIndicator);
        // UniqueConnection keeps a repeated connect of this same signal and slot from delivering
        // each status twice.
        connect(pCtrl, &tcTempCtrlInterface::sig_updateTempCtrl_status, this, &tcMainWindow::slot_updateTempCtrl_status,
                Qt::UniqueConnection);
        connect(pCtrl, &tcKelmDevice::error, this, [this](const QString &arText) { flashError(arText); });
        routeDeviceLog(pCtrl);
    }
    if (tcTempMonitor *pMonitor = pRegistry->tempMonitor()) {
        mpTempMonitorIndicator = createStatusIndicator("tempMonitorIndicator");
        auto *pReconnect = new QAction(tr("[Re]Connect"), mpTempMonitorIndicator);
        // Reconnecting is the same path as a settings change: the settings are read again, and the
        // monitor is stopped and, if enabled, started.
        connect(pReconnect, &QAction::triggered, this, &tcMainWindow::updateTempRecSettings);
        mpTempMonitorIndicator->setActions({pReconnect});
        connect(pMonitor, &tcTempMonitor::tempData, this, &tcMainWindow::slot_tempMonitorData);
        connect(pMonitor, &tcTempMonitor::connected, this, &tcMainWindow::slot_tempMonitorConnected);
        connect(pMonitor, &tcTempMonitor::error, this, &tcMainWindow::slot_tempMonitorError);
    }
}

// Every kind is tried, whatever the instrument has: slot_updateTempCtrlSettings returns at once
// for a kind with no controller.
void tcMainWindow::initTemperatures()
{
    for (tnSystem::teTempCtrlType eKind :
         {tnSystem::eTempCtrlCuvette, tnSystem::eTempCtrlVial, tnSystem::eTempCtrlLensHolder})
        slot_updateTempCtrlSettings(eKind);
    updateTempRecSettings();
}

// Either registry place may be empty and either may hold any kind, so the search goes by kind and
// not by place. The first match wins; null means there is no such controller.
tcTempCtrlInterface *tcMainWindow::tempCtrlOfKind(tnSystem::teTempCtrlType aeKind) const
{
    tcDeviceRegistry *pRegistry = tcDeviceRegistry::instance();
    for (tcTempCtrlInterface *pCtrl : {pRegistry->tempCtrl1(), pRegistry->tempCtrl2()})
        if (pCtrl && pCtrl->kind() == aeKind)
            return pCtrl;
    return nullptr;
}

// Applies the stored settings of one controller: reads them, hands over model and enabled state,
// then opens or disconnects the device. The closing message also becomes the indicator's tooltip.
void tcMainWindow::slot_updateTempCtrlSettings(tnSystem::teTempCtrlType aeKind)
{
    tcTempCtrlInterface *pCtrl = tempCtrlOfKind(aeKind);
    if (!pCtrl)
        return;
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->beginGroup(tcTempCtrlInterface::groupName(aeKind));
    const bool bEnabled = pSettings->value(QStringLiteral("enabled")).toBool();
    const QString cPort = pSettings->value(QStringLiteral("port")).toString();
    const QString cModel = pSettings->value(QStringLiteral("Model")).toString();
    // The group is closed and the settings are let go before the controller is opened.
    pSettings->endGroup();
    pSettings.clear();

    const QString cName = tcTempCtrlInterface::displayName(aeKind);
    pCtrl->setModel(cModel);
    // A controller without a port counts as disabled even when its setting says enabled: enabled
    // true with an empty port takes the disabled branch below and disconnects.
    pCtrl->setEnabled(!cPort.isEmpty() && bEnabled);
    QString cMessage;
    if (pCtrl->isEnabled()) {
        flashMessage(tr("Connecting to %1 on port: %2").arg(cName, cPort));
        cMessage = openFailure(pCtrl, cPort);
        if (cMessage.isEmpty()) {
            // A successful open is still announced as connecting; slot_updateTempCtrl_status
            // replaces this tooltip with the device's own status text at its first report.
            cMessage = tr("Connecting to %1...").arg(cName);
            flashMessage(cMessage);
        } else {
            flashError(cMessage);
        }
    } else {
        cMessage = tr("%1 disabled").arg(cName);
        flashMessage(cMessage);
        pCtrl->disconnectDevice(true);
    }
    // The indicator belongs to the first controller, so settings applied to the second must not
    // change it.
    if (mpTempCtrlIndicator && pCtrl == tcDeviceRegistry::instance()->tempCtrl1()) {
        mpTempCtrlIndicator->setDeviceEnabled(pCtrl->isEnabled());
        mpTempCtrlIndicator->setToolTip(cMessage);
    }
}

// Takes over a controller's report. A fresh reading goes into the platform data's cache, at index
// 9 for the vial controller and at 8 for the cuvette and lens-holder kinds; the indicator is
// brought up to date whether or not the reading was fresh.
void tcMainWindow::slot_updateTempCtrl_status(tnSystem::teTempCtrlType aeKind)
{
    tcTempCtrlInterface *pCtrl = tempCtrlOfKind(aeKind);
    if (!pCtrl)
        return;
    // A reading that failed is kept out of the cache: the engine keeps the last good temperature.
    if (pCtrl->isTemperatureFresh())
        tcPlatformData::instance()->setTemperature(aeKind == tnSystem::eTempCtrlVial ? 9 : 8, pCtrl->temperature());
    const int nAlarms = pCtrl->alarmBits();
    if (mpTempCtrlIndicator && pCtrl == tcDeviceRegistry::instance()->tempCtrl1()) {
        // Marked while an alarm or a fault lasts; the tooltip then says which.
        mpTempCtrlIndicator->setError(nAlarms != 0 || !pCtrl->faultText().isEmpty());
        mpTempCtrlIndicator->setToolTip(pCtrl->statusText());
    }
    // Used for the log line only; a kind that is neither cuvette nor vial is written as the lens
    // holder.
    const char *pWhere = aeKind == tnSystem::eTempCtrlCuvette ? "Cuvette"
                         : aeKind == tnSystem::eTempCtrlVial  ? "Vial"
                                                              : "Lens Holder";
    DBGLINE(1) << QStringLiteral("%1 Temp Ctrl Alarm Status = %2").arg(QLatin1String(pWhere)).arg(nAlarms);
}

// Tries to open the lens-holder controller again while it is enabled but down. It leaves the
// enabled state and the model alone; those are set in slot_updateTempCtrlSettings.
void tcMainWindow::retryLensHolderTempCtrl()
{
    tcTempCtrlInterface *pCtrl = tempCtrlOfKind(tnSystem::eTempCtrlLensHolder);
    // A link dropped by a fault is brought back by the device itself, sooner than this retry would.
    if (!pCtrl || !pCtrl->isEnabled() || pCtrl->isConnected() || pCtrl->isResuming())
        return;
    // Read anew at each try, so a port changed in the settings is used by the next one.
    const QString cPort = tcSettings::getSettings()
                              ->groupValue(tcTempCtrlInterface::groupName(pCtrl->kind()), QStringLiteral("port"))
                              .toString();
    const QString cName = tcTempCtrlInterface::displayName(pCtrl->kind());
    // Only the indicator is set to disabled here, not the controller. Later retries therefore
    // still come this far and pick up a port once one is stored.
    if (cPort.isEmpty()) {
        if (mpTempCtrlIndicator) {
            mpTempCtrlIndicator->setDeviceEnabled(false);
            mpTempCtrlIndicator->setToolTip(tr("No Port Specified"));
        }
        return;
    }
    const QString cFailure = openFailure(pCtrl, cPort);
    if (cFailure.isEmpty())
        flashMessage(tr("Connecting to %1 on port %2...").arg(cName, cPort));
    else
        flashError(cFailure);
}

// Applies the temperature monitor's settings, both at start-up and on the operator's reconnect.
// The monitor is stopped first, given its enabled state and channels, and only then started, so a
// running one never has its channels changed under it.
void tcMainWindow::updateTempRecSettings()
{
    tcTempMonitor *pMonitor = tcDeviceRegistry::instance()->tempMonitor();
    if (!pMonitor)
        return;
    pMonitor->loadSettings();
    pMonitor->stop();
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->beginGroup(QStringLiteral("csTempRec"));
    const bool bEnabled = pSettings->value(QStringLiteral("enabled")).toBool();
    // Closed before temperatureSensors opens the same group; on a shared settings object the two
    // group names would otherwise nest.
    pSettings->endGroup();
    pSettings.clear();
    QList<int> cActive;
    for (const QPair<int, QString> &rSensor : temperatureSensors())
        cActive << rSensor.first;

    pMonitor->setEnabled(bEnabled);
    pMonitor->setActiveChannels(cActive);
    rebuildTemperatureCurves();
    QString cMessage;
    if (bEnabled) {
        pMonitor->start(QString(), 1);
        cMessage = tr("Connecting to temperature sensors [Unit Number %1]").arg(pMonitor->unitNum());
    } else {
        pMonitor->stop();
        cMessage = tr("Temperature sensors disabled");
    }
    flashMessage(cMessage);
    if (mpTempMonitorIndicator) {
        mpTempMonitorIndicator->setDeviceEnabled(bEnabled);
        // Clears the mark of an earlier fault; slot_tempMonitorConnected or slot_tempMonitorError
        // sets the state again when the monitor reports.
        mpTempMonitorIndicator->setError(false);
        mpTempMonitorIndicator->setToolTip(cMessage);
    }
    // Done whether the sensors are enabled or not, so the live display also follows a switch to
    // disabled.
    if (mpLiveInfo)
        mpLiveInfo->loadSettings(tcSettings::getSettings());
}

// Lists the enabled sensors as pairs of array index and label, in stored order and at most
// cnMaxTemperatureSensors of them.
QList<QPair<int, QString>> tcMainWindow::temperatureSensors()
{
    QList<QPair<int, QString>> cSensors;
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->beginGroup(QStringLiteral("csTempRec"));
    // Bounds the stored size: 200 becomes 64 and a negative size becomes 0, so a damaged setting
    // cannot make the loop run long.
    const int nSensors = qBound(0, pSettings->beginReadArray(QStringLiteral("sensor")), 64);
    for (int n = 0; n < nSensors && cSensors.size() < cnMaxTemperatureSensors; ++n) {
        pSettings->setArrayIndex(n);
        // The index in the settings array is kept, not the position in the result: with sensors 0
        // and 2 enabled the list holds 0 and 2, and updateTempRecSettings passes these on as the
        // active channels.
        if (pSettings->value(QStringLiteral("enabled")).toBool())
            cSensors.append({n, pSettings->value(QStringLiteral("label")).toString()});
    }
    // The array was opened inside the group, so it is closed first.
    pSettings->endArray();
    pSettings->endGroup();
    return cSensors;
}

// Every reading goes into the cache, even when there is no indicator or it does not show a
// connection; only the tooltip depends on that.
void tcMainWindow::slot_tempMonitorData(tpTemperatureUpdate apUpdate)
{
    if (!apUpdate)
        return;
    QStringList cTexts;
    for (const tsTempValue &rValue : apUpdate->mcValues) {
        tcPlatformData::instance()->setTemperature(rValue.mnChannel, rValue.mrValue);
        // Two decimals for the operator, so a reading of 37.456 shows as 37.46; the cache above
        // keeps the full value.
        cTexts << QStringLiteral("%1: %2%3C").arg(rValue.mcName).arg(double(rValue.mrValue), 0, 'f', 2).arg(QChar(176));
    }
    // The readings show on a connected board's indicator; a fault that came back soon after its last end stays
    // shown until the monitor says connected again.
    if (mpTempMonitorIndicator && mpTempMonitorIndicator->status() == tcIndicator::Connected)
        mpTempMonitorIndicator->setStatus(tcIndicator::Connected, cTexts.join(QLatin1String(", ")));
}

void tcMainWindow::slot_tempMonitorConnected(bool abConnected, const QString &arReason)
{
    if (!mpTempMonitorIndicator)
        return;
    tcTempMonitor *pMonitor = tcDeviceRegistry::instance()->tempMonitor();
    if (abConnected) {
        mpTempMonitorIndicator->setError(false);
        // This status is what lets slot_tempMonitorData show readings again after a fault or a
        // lost connection.
        mpTempMonitorIndicator->setStatus(tcIndicator::Connected, tr("Temperature sensors connected"));
    } else if (pMonitor && pMonitor->isEnabled()) {
        // Reached only while the monitor is enabled. When it has been switched off, its
        // disconnection report must not replace the disabled tooltip with an error.
        mpTempMonitorIndicator->setError(true);
        mpTempMonitorIndicator->setStatus(tcIndicator::Offline,
                                          arReason.isEmpty() ? tr("Temperature sensors not connected")
                                                             : tr("Temperature sensors not connected: %1").arg(arReason));
    }
}

void tcMainWindow::slot_tempMonitorError(const QString &arText)
{
    // Told by the monitor when a fault begins or changes, not at every failed reading.
    flashError(arText);
    // The Error status also keeps slot_tempMonitorData from covering the fault text with readings,
    // as that writes only over Connected. A disabled device's indicator is left alone, though the
    // message is still flashed.
    if (mpTempMonitorIndicator && mpTempMonitorIndicator->isDeviceEnabled())
        mpTempMonitorIndicator->setStatus(tcIndicator::Error, arText);
}

// Builds rich text for the controllers present, in the order of the table below. Kinds without a
// controller add nothing, so the text is empty when there is none; with two registry places, at
// most two of the three headings appear.
QString tcMainWindow::temperatureAboutText() const
{
    QString cText;
    const struct
    {
        tnSystem::teTempCtrlType meKind;
        const char *mpHeading;
    } caControllers[] = {{tnSystem::eTempCtrlLensHolder, "Lens Holder Temperature Controller"},
                         {tnSystem::eTempCtrlCuvette, "Cuvette Temperature Controller"},
                         {tnSystem::eTempCtrlVial, "Vial Temperature Controller"}};
    for (const auto &rController : caControllers) {
        if (const tcTempCtrlInterface *pCtrl = tempCtrlOfKind(rController.meKind))
            cText += QStringLiteral("<b>%1</b><br>").arg(QLatin1String(rController.mpHeading)) + pCtrl->infoText();
    }
    return cText;
}

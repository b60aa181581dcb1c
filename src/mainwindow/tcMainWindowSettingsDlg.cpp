// The main window's Settings action: runs the settings dialog, reloads each device or view whose section
// the dialog announces, and reapplies the general settings afterwards.
#include "mainwindow/tcMainWindow.h"

#include <QAction>

#include <cmath>

#include "camera/tcDeviceRegistry.h"
#include "core/tcPlatformData.h"
#include "devices/tcTempMonitor.h"
#include "devices/tcZARInterface.h"
#include "engine/tcCalcEngine.h"
#include "mainwindow/tcMeasurementRun.h"
#include "mainwindow/tcSettingsDlg.h"
#include "plots/tcWidgetData.h"
#include "plots/tcWidgetGraph.h"
#include "screens/tcWidgetWrQel.h"
#include "stage/tcXYCtrlInterface.h"
#include "vision/tcImageFrame.h"

// Runs the settings dialog and carries its changes to the devices, the views and the measurement
// run. Section signals cause their reloads while the dialog is still open; applySettings() follows
// after it closes if anything changed. A gauge change also passes through followZarChannel(),
// which calls for a new start when the channel differs. updateMeasurementSettings() serves both
// routes, so it can run twice for one visit to the dialog and has to stay repeatable.
void tcMainWindow::ShowSettings()
{
    showSettingsSection(QString());
}

void tcMainWindow::showSettingsSection(const QString &arSection)
{
    // Without such an action the pointer is null and the dialog opens in its non-expert form.
    const QAction *pExpert = findChild<QAction *>(QStringLiteral("actionExpert_Mode"));
    tcSettingsDlg cDialog(pExpert && pExpert->isChecked(), this);
    cDialog.setModal(true);
    // An unknown section is only logged; the dialog opens all the same.
    if (!arSection.isEmpty() && !cDialog.selectSection(arSection))
        qWarning().noquote() << QStringLiteral("No settings section \"%1\"").arg(arSection);
    tpSettings pSettings = tcSettings::getSettings();

    // These connections end with the dialog, so a second dialog never doubles a reaction.
    connect(&cDialog, &tcSettingsDlg::sig_loadLensTypes, this, []() { tcPlatformData::instance()->loadLensTypes(); });
    connect(&cDialog, &tcSettingsDlg::sig_connectCamera, this, &tcMainWindow::connectToCamera);
    connect(&cDialog, &tcSettingsDlg::sig_TempRecSettingsChanged, this, &tcMainWindow::updateTempRecSettings);
    connect(&cDialog, &tcSettingsDlg::sig_zarSettingsChanged, this, [this]() {
        if (mpWidgetGraph)
            mpWidgetGraph->slot_updateSettings();
        updateZARSettings();
        // Reads the channel from the stored settings, so the dialog must have stored the new value
        // before it sends this signal.
        followZarChannel();
    });
    connect(&cDialog, &tcSettingsDlg::sig_xySettingsChanged, this, &tcMainWindow::updateXYSettings);
    connect(&cDialog, &tcSettingsDlg::sig_lightSettingsChanged, this, &tcMainWindow::slot_updateLightingSettings);
    connect(&cDialog, &tcSettingsDlg::sig_camSettingsChanged, this, &tcMainWindow::updateCameraSettings);
    connect(&cDialog, &tcSettingsDlg::sig_tempCtrlSettingsChanged, this, &tcMainWindow::slot_updateTempCtrlSettings);
    connect(&cDialog, &tcSettingsDlg::sig_measurementSettingsChanged, this, &tcMainWindow::updateMeasurementSettings);
    if (tcTempMonitor *pMonitor = tcDeviceRegistry::instance()->tempMonitor())
        connect(pMonitor, &tcTempMonitor::tempData, &cDialog, &tcSettingsDlg::OnTempMonitorData, Qt::QueuedConnection);

    // exec() runs its own event loop, so queued temperature data still reaches the dialog while
    // this function waits.
    cDialog.exec();

    if (cDialog.hasChanges()) {
        applySettings(pSettings);
    } else {
        // Checked even when nothing was changed, since a folder may have appeared or vanished
        // since the last check.
        mpWorkRequest->enableInput(checkConfiguration());
    }
}

void tcMainWindow::followZarChannel()
{
    // A running stream keeps the channel it was started with; a new channel takes effect at once.
    if (!mpZar || !mpZar->isConnected() || !mpZar->isChannelEnabled() || mpZar->isPlaybackOpen())
        return;
    const int nChannel = tcSettings::getSettings()->groupValue(QStringLiteral("zar"), QStringLiteral("channel")).toInt();
    // The setting counts from 1 and channelView() from 0: setting 2 matches view 1 and nothing
    // happens, while view 0 leads to a start on the new channel.
    if (mpZar->channelView() == nChannel - 1)
        return;
    startZAR(true);
}

void tcMainWindow::updateMeasurementSettings()
{
    tpSettings pSettings = tcSettings::getSettings();
    tcPlatformData *pPlatform = tcPlatformData::instance();
    const QPointF cHeldHome = pPlatform->homePosition();
    bool bXOk = false;
    bool bYOk = false;
    const double rX = pSettings->value(QStringLiteral("offCenterX")).toDouble(&bXOk);
    const double rY = pSettings->value(QStringLiteral("offCenterY")).toDouble(&bYOk);
    // Both coordinates must be good, or neither is used. Text such as "nan" converts without an
    // error, hence the separate finite test. With X stored as 1.5 and Y missing, the message shows
    // 1.5[1] 0[0].
    if (bXOk && bYOk && std::isfinite(rX) && std::isfinite(rY)) {
        mpMeasurementRun->setSecondPoint(QPointF(rX, rY));
    } else {
        flashMessage(tr("Error loading Position 2 settings %1[%2] %3[%4]")
                         .arg(rX, 0, 'g')
                         .arg(int(bXOk))
                         .arg(rY, 0, 'g')
                         .arg(int(bYOk)));
        // Replaces the earlier second point too, so the run does not go on with a position the
        // settings no longer hold.
        mpMeasurementRun->setSecondPoint(cHeldHome);
    }
    mpXYCtrl->loadAxisConfig(QString());
    if (mpWidgetData)
        mpWidgetData->setLensCenter(pPlatform->homePosition());
    mpImageFrame->setPixelPerMm(pPlatform->pixelsPerMm());
    mpCalcEngine->loadSettings(pSettings);
}

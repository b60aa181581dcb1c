// The main window's XY stage: its settings and connection, and what its indicator shows of them. The first
// connection of the run takes the stage to the home position; later reconnections leave it where it is.
#include "mainwindow/tcMainWindow.h"

#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "devices/tcIndicator.h"
#include "stage/tcXYCtrlInterface.h"

void tcMainWindow::updateXYSettings()
{
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->beginGroup(QStringLiteral("xyCtlr"));
    mpXYCtrl->loadSettings(pSettings);
    pSettings->endGroup();
    pSettings.clear();
    mpXYCtrl->loadAxisConfig(QString());
    const QStringList cPorts = mpXYCtrl->ports();
    const bool bEnabled = mpXYCtrl->isEnabled();
    mpXYIndicator->setDeviceEnabled(bEnabled);
    mpXYIndicator->setError(false);
    QString cMessage;
    if (!bEnabled) {
        mpXYCtrl->disconnectDevice();
        cMessage = tr("XY axis controller disabled");
    } else if (cPorts.isEmpty() || cPorts.join(QString()).trimmed().isEmpty()) {
        cMessage = tr("XY axis controller not configured");
        mpXYIndicator->setError(true);
    } else if (!mpXYCtrl->isConnected()) {
        mpXYIndicator->setError(true);
        cMessage = tr("Connecting to XY axis controller on %1").arg(cPorts.join(QLatin1Char(',')));
        mpXYCtrl->Connect();
    }
    if (!cMessage.isEmpty())
        flashMessage(cMessage);
    mpXYIndicator->setToolTip(cMessage);
}

void tcMainWindow::OnXYConnect(bool abConnected)
{
    DBGLINE(1) << "tcMainWindow::OnXYConnect" << abConnected;
    // Each axis reports on its own, and a replaced worker's last word can arrive after the new one's:
    // the stage as a whole is connected only when every axis is.
    const bool bConnected = mpXYCtrl->isConnected();
    mpXYIndicator->setEnabled(bConnected);
    if (bConnected) {
        mpXYIndicator->clearOverlayPixmap();
        mpXYIndicator->setError(false);
        mpXYIndicator->setToolTip(tr("XY axis controller connected"));
        if (!mbXYConnectedOnce) {
            mbXYConnectedOnce = true;
            mpXYCtrl->moveTo(tcPlatformData::instance()->homePosition());
        }
    } else if (mpXYIndicator->isDeviceEnabled()) {
        mpXYIndicator->setError(true);
        mpXYIndicator->setToolTip(tr("XY axis controller not connected"));
    }
}

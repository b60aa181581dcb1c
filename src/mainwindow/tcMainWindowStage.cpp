// The stage: its indicator, its settings, its connection and the move home after the first connection.
#include "mainwindow/tcMainWindow.h"

#include "camera/tcDeviceRegistry.h"
#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "devices/tcIndicator.h"
#include "screens/tcAlignControls.h"
#include "stage/tcXYCtrlInterface.h"

#include <QAction>
#include <QLineF>

void tcMainWindow::createStageParts(QAction *apConsole)
{
    mpXYCtrl = tcDeviceRegistry::instance()->xyCtrl();
    mpXYIndicator = createStatusIndicator("xyIndicator");
    auto *pReset = new QAction(tr("Reset Controllers"), mpXYIndicator);
    pReset->setObjectName(QStringLiteral("actionResetControllers"));
    connect(pReset, &QAction::triggered, this, &tcMainWindow::resetXYControllers);
    mpXYIndicator->setActions({pReset, mpXYCtrl->deviceAction(), apConsole});
    mpXYCtrl->attachIndicator(mpXYIndicator);
    // Queued: the handler may start a move, which must not run inside the stage's own connect call.
    connect(mpXYCtrl, &tcXYCtrlInterface::connected, this, &tcMainWindow::OnXYConnect, Qt::QueuedConnection);
    // Controllers fresh from power-up report themselves unreferenced until their home search is under way.
    // Once the stage has reached home after that, those reports were no fault: the mark they left goes.
    // The arrival shows in the end of the move or, when that carried a position read just before the stop, in the
    // first position read after it.
    auto homeReached = [this](QPointF acPos) {
        if (!mbXYHomePending || QLineF(acPos, tcPlatformData::instance()->homePosition()).length() >= 0.005)
            return;
        mbXYHomePending = false;
        mpXYIndicator->setError(false);
        mpXYIndicator->setToolTip(tr("XY axis controller connected"));
    };
    connect(mpXYCtrl, &tcXYCtrlInterface::moveComplete, this, homeReached);
    connect(mpXYCtrl, &tcXYCtrlInterface::positionUpdate, this, [homeReached](QPointF acPos, bool abMoving) {
        if (!abMoving)
            homeReached(acPos);
    });
}

void tcMainWindow::updateXYSettings()
{
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->beginGroup(QStringLiteral("xyCtlr"));
    mpXYCtrl->loadSettings(pSettings);
    pSettings->endGroup();
    pSettings.clear();
    mpXYCtrl->loadAxisConfig(QString());
    const QStringList cPortList = mpXYCtrl->ports();
    const QString cPorts = cPortList.join(QLatin1Char(','));
    bool bConfigured = false;
    for (const QString &rPort : cPortList)
        bConfigured = bConfigured || !rPort.trimmed().isEmpty();

    const bool bEnabled = mpXYCtrl->isEnabled();
    mpXYIndicator->setDeviceEnabled(bEnabled);
    mpXYIndicator->setError(false);
    QString cMessage;
    if (!bEnabled) {
        mpXYCtrl->disconnectDevice();
        cMessage = tr("XY axis controller disabled");
    } else if (!bConfigured) {
        cMessage = tr("XY axis controller not configured");
        mpXYIndicator->setError(true);
    } else if (!mpXYCtrl->isConnected()) {
        mpXYIndicator->setError(true);
        cMessage = tr("Connecting to XY axis controller on %1").arg(cPorts);
        mpXYCtrl->Connect();
    }
    // After the disconnection, whose own report would mark the device enabled again.
    mpXYIndicator->setDeviceEnabled(bEnabled);
    flashMessage(cMessage);
    mpXYIndicator->setToolTip(cMessage);
    if (mpAlignControls)
        mpAlignControls->setXYCtrlInterface(mpXYCtrl);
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
        // Only on a connection report: a late disconnection report of a replaced worker may find the ports
        // open before the new workers have sent their start-up lists, which the move home must follow.
        if (abConnected && !mbXYConnectedOnce) {
            mbXYConnectedOnce = true;
            mbXYHomePending = true;
            // Controllers that search home on connection take the move once the search is over.
            mpXYCtrl->moveTo(tcPlatformData::instance()->homePosition());
        }
    } else if (mpXYIndicator->isDeviceEnabled()) {
        mpXYIndicator->setError(true);
        // The stage's own reason (the port that is gone and why) when it has one.
        const QString cReason = mpXYCtrl->faultText();
        mpXYIndicator->setToolTip(cReason.isEmpty() ? tr("XY axis controller not connected") : cReason);
    }
}

void tcMainWindow::resetXYControllers()
{
    mpXYIndicator->clearOverlayPixmap();
    flashMessage(tr("Homing the XY stage...")); // a stage already at home shows no move
    mpXYCtrl->homeAll();
}

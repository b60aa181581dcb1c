// The lens result panel beside the image frame: the lens controller drives it, the work-request screen
// receives its lens IDs and saved results and answers with its verdicts. The screen sits above the engine's
// panel in the layers, so the window, which knows both, makes the connections.
#include "mainwindow/tcMainWindow.h"

#include <QVBoxLayout>

#include "camera/tcCamInterface.h"
#include "camera/tcDeviceRegistry.h"
#include "devices/tcZARInterface.h"
#include "engine/tcCalcEngine.h"
#include "engine/tcQelController.h"
#include "engine/tcQelResultsWidget.h"
#include "screens/tcWidgetWrQel.h"
#include "stage/tcXYCtrlInterface.h"

void tcMainWindow::createResultsPanel()
{
    tcQelResultsWidget *pPanel = mpCalcEngine->lensController()->resultsPanel();
    if (!pPanel)
        return;
    // The form's column right of the image and left of the tabs holds the panel alone.
    delete mpResultArea->layout();
    auto *pColumnLayout = new QVBoxLayout(mpResultArea);
    pColumnLayout->setContentsMargins(0, 0, 0, 0);
    pColumnLayout->addWidget(pPanel);
    pColumnLayout->addStretch(1);
    mpResultsPanel = pPanel;
}

tcQelResultsWidget *tcMainWindow::resultsPanel() const
{
    return mpResultsPanel;
}

void tcMainWindow::connectResultsPanel()
{
    tcQelResultsWidget *pPanel = mpResultsPanel;
    if (!pPanel)
        return;
    tcWidgetWrQel *pScreen = mpWorkRequest;
    pScreen->setResultsWidget(pPanel);
    connect(pScreen, &tcWidgetWR::sig_workRequestOpened, pPanel, &tcQelResultsWidget::newReport);
    connect(pScreen, &tcWidgetWR::sig_workRequestClosed, pPanel, &tcQelResultsWidget::closeReport);
    connect(pScreen, &tcWidgetWrQel::groupSelected, pPanel, &tcQelResultsWidget::setGroupName);
    // A new group closes its form: the main window takes the typing back in the lens ID.
    connect(pScreen, &tcWidgetWrQel::sig_readyToMeasure, pPanel, &tcQelResultsWidget::focusLensId);
    connect(pScreen, &tcWidgetWR::sig_lensType_changed, pPanel, &tcQelResultsWidget::setLensType);
    connect(pPanel, &tcQelResultsWidget::newLensId, pScreen, &tcWidgetWrQel::onNewLensId);
    connect(pPanel, &tcQelResultsWidget::lensIdChanged, pScreen, &tcWidgetWrQel::onLensIdChanged);
    connect(pPanel, &tcQelResultsWidget::saveMeasurement, pScreen, &tcWidgetWrQel::addMeasurement);
    connect(pScreen, &tcWidgetWrQel::sig_lensIdOk, pPanel, &tcQelResultsWidget::setLensIdOk);
    connect(pScreen, &tcWidgetWrQel::sig_enableSave, pPanel, &tcQelResultsWidget::enableSaveButton);
    connect(pScreen, &tcWidgetWrQel::sig_clearResults, pPanel, [pPanel] { pPanel->clearValues(true); });
    // Only a result that reached the report counts as saved; one that did not stays on the panel.
    connect(pScreen, &tcWidgetWR::sig_measurementSaved, pPanel, &tcQelResultsWidget::measurementSaved);
    connectDeviceLoss();
}

void tcMainWindow::connectDeviceLoss()
{
    tcQelController *pLens = mpCalcEngine->lensController();
    if (!pLens)
        return;
    // The camera's images count as lost from a status that says no frames come (an error while frames still come
    // is no loss, one that closed the session is) until the next frame reaches the engine.
    if (tcCamInterface *pCamera = tcDeviceRegistry::instance()->camera()) {
        connect(pCamera, &tcKelmDevice::status, pLens, [pLens, pCamera](tcIndicator::teStatus aeStatus, QString) {
            const bool bNoFrames = aeStatus == tcIndicator::Offline || aeStatus == tcIndicator::Initializing ||
                                   aeStatus == tcIndicator::Warning || !pCamera->isSessionOpen();
            if (bNoFrames && pCamera->isEnabled())
                pLens->setDeviceLost(tcQelController::eCameraDevice, true);
        });
        // A device switched off in the settings is the operator's choice, not a loss.
        connect(pCamera, &tcCamInterface::connected, pLens, [pLens, pCamera](bool abConnected) {
            if (!abConnected)
                pLens->setDeviceLost(tcQelController::eCameraDevice, pCamera->isEnabled());
        });
    }
    if (tcZARInterface *pZar = mpZar) {
        connect(pZar, &tcZARInterface::connected, pLens,
                [pLens, pZar](bool abConnected) {
                    pLens->setDeviceLost(tcQelController::eGaugeDevice, !abConnected && pZar->isEnabled());
                },
                Qt::QueuedConnection);
        connect(pZar, &tcZARInterface::connectFailed, pLens,
                [pLens, pZar] { pLens->setDeviceLost(tcQelController::eGaugeDevice, pZar->isEnabled()); },
                Qt::QueuedConnection);
    }
    // The stage counts as a whole: connected only when every axis is.
    if (tcXYCtrlInterface *pStage = mpXYCtrl) {
        connect(pStage, &tcXYCtrlInterface::connected, pLens,
                [pLens, pStage] {
                    pLens->setDeviceLost(tcQelController::eStageDevice, pStage->isEnabled() && !pStage->isConnected());
                },
                Qt::QueuedConnection);
    }
}

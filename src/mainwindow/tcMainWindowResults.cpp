// The lens result panel beside the image frame: the lens controller drives it, the work-request screen
// receives its lens IDs and saved results and answers with its verdicts. The screen sits above the engine's
// panel in the layers, so the window, which knows both, makes the connections.
#include "mainwindow/tcMainWindow.h"

#include <QVBoxLayout>

#include "engine/tcCalcEngine.h"
#include "engine/tcQelController.h"
#include "engine/tcQelResultsWidget.h"
#include "screens/tcWidgetWrQel.h"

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
}

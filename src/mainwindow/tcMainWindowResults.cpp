// The lens result panel beside the image frame: the lens controller drives it, the work-request screen
// receives its lens IDs and saved results and answers with its verdicts. The screen sits above the engine's
// panel in the layers, so the window, which knows both, makes the connections.
#include "mainwindow/tcMainWindow.h"

#include <QHBoxLayout>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

#include "engine/tcCalcEngine.h"
#include "engine/tcQelController.h"
#include "engine/tcQelResultsWidget.h"
#include "screens/tcWidgetWrQel.h"

void tcMainWindow::createResultsPanel()
{
    auto *pSplitter = qobject_cast<QSplitter *>(centralWidget());
    tcQelResultsWidget *pPanel = mpCalcEngine->lensController()->resultsPanel();
    if (!pSplitter || !pPanel)
        return;
    // Right of the image: the panel's column, then the tabs taking the rest.
    auto *pRight = new QWidget;
    pRight->setObjectName(QStringLiteral("layoutWidget1"));
    auto *pRow = new QHBoxLayout(pRight);
    pRow->setSpacing(0);
    pRow->setContentsMargins(0, 0, 0, 0);
    auto *pColumn = new QWidget(pRight);
    pColumn->setObjectName(QStringLiteral("widgetResults"));
    auto *pColumnLayout = new QVBoxLayout(pColumn);
    pColumnLayout->setContentsMargins(0, 0, 0, 0);
    pColumnLayout->addWidget(pPanel);
    pColumnLayout->addStretch(1);
    pRow->addWidget(pColumn);
    pSplitter->insertWidget(pSplitter->indexOf(mpTabs), pRight);
    pRow->addWidget(mpTabs, 1);
    pSplitter->setStretchFactor(1, 1);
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

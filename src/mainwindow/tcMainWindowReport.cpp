// The operator's side of the main window: the work-request screen on the Report tab, the alignment panel on the
// gauge graph page, and the hand-over of the screen's lens-type, group, start and cancel to the lens run.
#include "mainwindow/tcMainWindow.h"

#include <QTabWidget>

#include "camera/tcDeviceRegistry.h"
#include "engine/tcCalcEngine.h"
#include "mainwindow/tcMeasurementRun.h"
#include "mainwindow/tcStageMoves.h"
#include "vision/tcImageFrame.h"
#include "plots/tcWidgetGraph.h"
#include "screens/tcAlignControls.h"
#include "screens/tcWidgetWrQel.h"

void tcMainWindow::createReportScreen()
{
    mpWorkRequest = new tcWidgetWrQel(nullptr, mpCalcEngine);
    mpWorkRequest->setObjectName(QStringLiteral("widgetWR"));
    connect(mpWorkRequest, &tcWidgetWR::sig_flashMessage, this, &tcMainWindow::flashMessage);
    connect(mpWorkRequest, &tcWidgetWR::sig_flashError, this, &tcMainWindow::flashError);
    // Opening a report switches the measurement laser on.
    connect(mpWorkRequest, &tcWidgetWR::sig_workRequestOpened, this, [this] { EnableSLED(true); });
    connect(mpWorkRequest, &tcWidgetWR::sig_workRequestClosed, mpCalcEngine, &tcCalcEngine::cancel);
    mpWorkRequest->setMeasurementsDisplay(nullptr);
    mpWorkRequest->initializeUI();

    // The alignment panel sits on the gauge graph page.
    mpAlignControls = new tcAlignControls;
    mpAlignControls->setObjectName(QStringLiteral("alignControls"));
    mpAlignControls->setXYCtrlInterface(tcDeviceRegistry::instance()->xyCtrl());
    mpAlignControls->setExpertMode(mbInternal);
    mpWidgetGraph->addWidget(mpAlignControls);
    connect(mpAlignControls, &tcAlignControls::EnableAlignmentBeam, this, &tcMainWindow::EnableAlignment);
    connect(mpAlignControls, &tcAlignControls::EnableSLED, this, &tcMainWindow::EnableSLED);
    connect(mpAlignControls, &tcAlignControls::userXYAction, mpWorkRequest, &tcWidgetWR::onUserXYAction);
}

void tcMainWindow::connectReportScreen()
{
    tcMeasurementRun *pRun = mpMeasurementRun;
    pRun->setViews(mpWorkRequest, mpProgressBar, mpStateLabel, mpImageFrame, mpWidgetGraph, mpWidgetData);
    mpStageMoves->setViews(mpAlignControls, mpWidgetData, mpImageFrame, nullptr, mpXYIndicator);
    connect(mpWorkRequest, &tcWidgetWR::sig_lensType_changed, pRun, &tcMeasurementRun::slot_lensType_changed);
    connect(mpWorkRequest, &tcWidgetWR::sig_cancelMeasurement, pRun, &tcMeasurementRun::cancelMeasurement);
    connect(mpWorkRequest, &tcWidgetWrQel::groupSelected, pRun, &tcMeasurementRun::slot_groupSelected);
    // The report opens before any group exists: the lens measurement starts once the active group has a lens
    // type, which the screen announces each time it becomes true.
    connect(mpWorkRequest, &tcWidgetWrQel::sig_readyToMeasure, pRun, &tcMeasurementRun::slot_startMeasurement);
}

// The operator's side of the main window: the work-request screen on the Report tab, the alignment panel on the
// gauge graph page, and the hand-over of the screen's lens-type, group, start and cancel to the lens run.
#include "mainwindow/tcMainWindow.h"

#include <QKeyEvent>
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
    // The move progress dialog stands beside the live image, level with the bottom of the report screen.
    mpStageMoves->setViews(mpAlignControls, mpWidgetData, mpImageFrame, mpWorkRequest, mpXYIndicator);
    mpImageFrame->installEventFilter(this);
    connect(mpWorkRequest, &tcWidgetWR::sig_lensType_changed, pRun, &tcMeasurementRun::slot_lensType_changed);
    connect(mpWorkRequest, &tcWidgetWR::sig_cancelMeasurement, pRun, &tcMeasurementRun::cancelMeasurement);
    connect(mpWorkRequest, &tcWidgetWrQel::groupSelected, pRun, &tcMeasurementRun::slot_groupSelected);
    // The report opens before any group exists: the lens measurement starts once the active group has a lens
    // type, which the screen announces each time it becomes true.
    connect(mpWorkRequest, &tcWidgetWrQel::sig_readyToMeasure, pRun, &tcMeasurementRun::slot_startMeasurement);
}

void tcMainWindow::keyPressEvent(QKeyEvent *apEvent)
{
    // The panel's own key handling: arrows jog (five steps with Ctrl), every key sets the step multiplier.
    if (mpAlignControls)
        mpAlignControls->eventFilter(this, apEvent);
}

bool tcMainWindow::eventFilter(QObject *apWatched, QEvent *apEvent)
{
    if (apWatched == mpImageFrame && apEvent->type() == QEvent::KeyPress) {
        auto *pKey = static_cast<QKeyEvent *>(apEvent);
        const bool bAccepted = pKey->isAccepted();
        keyPressEvent(pKey);
        // Arrows are the stage's; every other key still reaches the image (Alt for moves, Shift, zoom keys)
        // as if nobody had seen it.
        switch (pKey->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
            return true;
        default:
            pKey->setAccepted(bAccepted);
            break;
        }
    }
    return QMainWindow::eventFilter(apWatched, apEvent);
}

// The operator's side of the main window: the work-request screen on the Report tab, the alignment panel on the
// gauge graph page, and the start and cancel of a lens measurement that the screen asks for.
#include "mainwindow/tcMainWindow.h"

#include <QTabWidget>

#include "camera/tcDeviceRegistry.h"
#include "core/tcLensType.h"
#include "core/tcLogWidget.h"
#include "core/tcPlatformData.h"
#include "engine/tcCalcEngine.h"
#include "engine/tcDataLogger.h"
#include "plots/tcWidgetGraph.h"
#include "screens/tcAlignControls.h"
#include "screens/tcWidgetWrQel.h"
#include "stage/tcXYCtrlInterface.h"

void tcMainWindow::createReportScreen()
{
    mpWorkRequest = new tcWidgetWrQel(nullptr, mpCalcEngine);
    mpWorkRequest->setObjectName(QStringLiteral("widgetWR"));
    connect(mpWorkRequest, &tcWidgetWR::sig_flashMessage, this, &tcMainWindow::flashMessage);
    connect(mpWorkRequest, &tcWidgetWR::sig_flashError, this, &tcMainWindow::flashError);
    connect(mpWorkRequest, &tcWidgetWR::sig_lensType_changed, this, &tcMainWindow::slot_lensType_changed);
    connect(mpWorkRequest, &tcWidgetWR::sig_cancelMeasurement, this, &tcMainWindow::slot_cancelMeasurement);
    connect(mpWorkRequest, &tcWidgetWrQel::groupSelected, this, &tcMainWindow::slot_groupSelected);
    // Opening a report switches the measurement laser on; the measurement itself starts once the report has a
    // group with a lens type (the report opens before any group exists, so starting right away would fail).
    connect(mpWorkRequest, &tcWidgetWR::sig_workRequestOpened, this, [this] { EnableSLED(true); });
    connect(mpWorkRequest, &tcWidgetWrQel::sig_readyToMeasure, this, &tcMainWindow::slot_startMeasurement);
    connect(mpWorkRequest, &tcWidgetWR::sig_workRequestClosed, mpCalcEngine, &tcCalcEngine::cancel);
    mpWorkRequest->setMeasurementsDisplay(nullptr);
    mpWorkRequest->initializeUI();
    mpTabs->insertTab(0, mpWorkRequest, mpWorkRequest->windowTitle());
    mpTabs->setCurrentIndex(0);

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

void tcMainWindow::slot_lensType_changed(tpLensType apLensType)
{
    mpCalcEngine->setLensType(apLensType);
    if (mpWidgetGraph)
        mpWidgetGraph->setThresholdPoints(mpCalcEngine->activeThresholds());
}

void tcMainWindow::slot_groupSelected(const QString &arGroupName)
{
    mpCalcEngine->setGroupName(arGroupName);
}

void tcMainWindow::slot_startMeasurement()
{
    const tpLensType pLensType = mpWorkRequest->lensType();
    if (!pLensType) {
        flashError(tr("Cannot start measurement without lens selected..."));
        return;
    }
    if (tcDataLogger *pLogger = tcPlatformData::instance()->dataLogger())
        pLogger->setLayerNames({QStringLiteral("XL"), QStringLiteral("XT"), QStringLiteral("X2"), QStringLiteral("XS")});
    const QPointF cPosition = mpXYCtrl ? mpXYCtrl->position() : QPointF();
    mpCalcEngine->setPosition(cPosition);
    mpCalcEngine->setPlaybackXS(0.0);
    DBGLINE(1) << "tcMainWindow::slot_startMeasurement";
    mpCalcEngine->setStartPosition(cPosition);
    mpCalcEngine->setLensType(pLensType);
    mpCalcEngine->setGroupName(mpWorkRequest->groupName());
    mpCalcEngine->setLensId(mpWorkRequest->lensTypeName());
    mpCalcEngine->setLensNumber(mpWorkRequest->measurementText());
    mpCalcEngine->setOperatorName(mpWorkRequest->operatorName());
    mpCalcEngine->setWorkRequestName(mpWorkRequest->workRequestName());
    mpWorkRequest->updateWorkRequest(mpCalcEngine);
    mpWorkRequest->setInputsDisabled(true);
    const QList<QPair<QString, QString>> cLines = {{tr("Lens type = %1"), pLensType->name()},
                                                   {tr("Lens lot  = %1"), mpWorkRequest->groupName()},
                                                   {tr("Lens name = %1"), mpWorkRequest->lensTypeName()},
                                                   {tr("Lens #:   = %1"), mpWorkRequest->measurementText()},
                                                   {tr("Operator  = %1"), mpWorkRequest->operatorName()},
                                                   {tr("WR        = %1"), mpWorkRequest->workRequestName()}};
    for (const auto &cLine : cLines)
        mpLogWindow->LogMessage(cLine.first.arg(cLine.second));
    mpCalcEngine->setPlaybackMode(meZarMode == tnSystem::eZARPlayback);
    mpCalcEngine->start(tcCalcEngine::eLensMode);
    startZAR(true);
}

void tcMainWindow::slot_cancelMeasurement()
{
    mpCalcEngine->cancel();
    mpWorkRequest->setInputsDisabled(false);
}

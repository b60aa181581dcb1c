// Lens runs and stage moves: the engine's requests and results, the stage's reports.
#include "mainwindow/tcMainWindow.h"

#include "core/tcLogWidget.h"
#include "core/tcSettings.h"
#include "engine/tcCalcEngine.h"
#include "mainwindow/tcMeasurementRun.h"
#include "mainwindow/tcStageMoves.h"
#include "plots/tcWidgetData.h"
#include "stage/tcXYCtrlInterface.h"
#include "vision/tcImageFrame.h"

// Joins the calculation engine, the stage mover and the measurement run by signals, so that a run
// advances without any of them waiting on another. The engine's moveToPosition goes to the mover,
// and the mover's arrived signal goes back to the engine as atPosition, which closes the loop for
// one point. The engine's states and results go to the run, which shows them. The stage, the
// engine and the image frame must exist first, and the mover is built before the run because the
// run is connected to it.
void tcMainWindow::createMeasurementParts()
{
    mpStageMoves = new tcStageMoves(mpXYCtrl, this);
    mpStageMoves->setViews(nullptr, mpWidgetData, mpImageFrame, nullptr, mpXYIndicator);
    connect(mpXYCtrl, &tcXYCtrlInterface::positionUpdate, mpStageMoves, &tcStageMoves::onXYPosition);
    connect(mpXYCtrl, &tcXYCtrlInterface::motorOn, mpStageMoves, &tcStageMoves::onMotorOn);
    connect(mpXYCtrl, &tcKelmDevice::error, mpStageMoves, &tcStageMoves::onXYError);
    connect(mpCalcEngine, &tcCalcEngine::moveToPosition, mpStageMoves, &tcStageMoves::OnMoveRequested);
    // An Alt-click on the live image moves the stage there.
    connect(mpImageFrame, &tcImageFrame::moveRequested, mpStageMoves, &tcStageMoves::OnMoveRequested);
    connect(mpStageMoves, &tcStageMoves::positionChanged, mpCalcEngine, &tcCalcEngine::setPosition);
    connect(mpStageMoves, &tcStageMoves::arrived, mpCalcEngine, &tcCalcEngine::atPosition);

    mpMeasurementRun = new tcMeasurementRun(mpCalcEngine, this);
    // Asked through a callback, so the run gets the mover's position at the moment of the call,
    // not one copied here.
    mpMeasurementRun->setStagePosition([this] { return mpStageMoves->stagePosition(); });
    const tpSettings pSettings = tcSettings::getSettings();
    // A coordinate that does not convert to a number becomes 0.0. The point is read once, here.
    mpMeasurementRun->setSecondPoint(QPointF(pSettings->value(QStringLiteral("offCenterX")).toDouble(),
                                             pSettings->value(QStringLiteral("offCenterY")).toDouble()));
    mpMeasurementRun->setViews(nullptr, mpProgressBar, mpStateLabel, mpImageFrame, mpWidgetGraph, mpWidgetData);
    // A canceled move ends the run by cancelMeasurement, while the engine's own abort goes to
    // abortMeasure.
    connect(mpStageMoves, &tcStageMoves::moveCanceled, mpMeasurementRun, &tcMeasurementRun::cancelMeasurement);

    tcMeasurementRun *pRun = mpMeasurementRun;
    connect(mpCalcEngine, &tcCalcEngine::newState, pRun, &tcMeasurementRun::onNewState);
    connect(mpCalcEngine, &tcCalcEngine::calcComplete, pRun, &tcMeasurementRun::slot_calcComplete);
    connect(mpCalcEngine, &tcCalcEngine::measurementComplete, pRun, &tcMeasurementRun::slot_measurementComplete);
    connect(mpCalcEngine, &tcCalcEngine::measurementInfo, pRun, &tcMeasurementRun::OnMeasurementInfo);
    connect(mpCalcEngine, &tcCalcEngine::peakError, pRun, &tcMeasurementRun::onPeakError);
    connect(mpCalcEngine, &tcCalcEngine::abort, pRun, &tcMeasurementRun::abortMeasure);
    connect(mpCalcEngine, &tcCalcEngine::QELMeasurementComplete, pRun, &tcMeasurementRun::onMeasureComplete);
    connect(pRun, &tcMeasurementRun::startGauge, this, &tcMainWindow::startZAR);

    connect(mpStageMoves, &tcStageMoves::stateText, pRun, &tcMeasurementRun::showState);

    auto toMessage = [this](const QString &arText) { flashMessage(arText); };
    auto toError = [this](const QString &arText) { flashError(arText); };
    // The log window is tested at each line, so a line that arrives without one is dropped.
    auto toLog = [this](const QString &arText) {
        if (mpLogWindow)
            mpLogWindow->LogMessage(arText);
    };
    connect(mpStageMoves, &tcStageMoves::message, this, toMessage);
    connect(mpStageMoves, &tcStageMoves::errorMessage, this, toError);
    connect(mpStageMoves, &tcStageMoves::logLine, this, toLog);
    connect(pRun, &tcMeasurementRun::message, this, toMessage);
    connect(pRun, &tcMeasurementRun::errorMessage, this, toError);
    connect(pRun, &tcMeasurementRun::logLine, this, toLog);
}

// Without a mover the answer is (0, 0), the same value as a stage standing at its origin.
QPointF tcMainWindow::stagePosition() const
{
    return mpStageMoves ? mpStageMoves->stagePosition() : QPointF();
}

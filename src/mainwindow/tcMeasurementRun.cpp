/*
 * Drives one engine run from start to end and mirrors it in the views. A start slot copies the
 * stage position and the screen's entries into the engine, starts it and then asks for gauge data;
 * progress and results come back through the slots. mbMeasuring is the shared run state: it is set
 * before the engine starts and cleared by completion, cancelling or aborting. The views are
 * guarded pointers that may be null, so they are tested before use, while the engine pointer is
 * used unchecked and must outlive this object.
 */
#include "mainwindow/tcMeasurementRun.h"

#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>

#include "core/tcPlatformData.h"
#include "core/tnMessageBoxes.h"
#include "engine/tcCalcEngine.h"
#include "engine/tcDataLogger.h"
#include "plots/tcWidgetData.h"
#include "plots/tcWidgetGraph.h"
#include "screens/tcWidgetWR.h"
#include "vision/tcImageFrame.h"

tcMeasurementRun::tcMeasurementRun(tcCalcEngine *apEngine, QWidget *apParent)
    : QObject(apParent), tcDebugSource("tcMeasurementRun"), mpEngine(apEngine)
{
}

void tcMeasurementRun::setViews(tcWidgetWR *apScreen, QProgressBar *apProgress, QLabel *apState,
                                tcImageFrame *apFrame, tcWidgetGraph *apGraph, tcWidgetData *apData)
{
    mpScreen = apScreen;
    mpProgress = apProgress;
    mpState = apState;
    mpFrame = apFrame;
    mpGraph = apGraph;
    mpData = apData;
}

void tcMeasurementRun::setState(const QString &arText)
{
    if (mpState)
        mpState->setText(arText);
}

void tcMeasurementRun::setProgress(int anPercent, const QString &arFormat)
{
    if (!mpProgress)
        return;
    // The default format shows the plain percentage, so a call without a format also removes the
    // remaining time that OnMeasurementInfo() put there.
    mpProgress->setValue(anPercent);
    mpProgress->setFormat(arFormat);
}

void tcMeasurementRun::slot_startMeasurement()
{
    endPeakErrorBurst();
    const tpLensType pLensType = mpScreen ? mpScreen->lensType() : tpLensType();
    // Without a screen the lens type is null as well, so passing this check also proves mpScreen
    // valid for the unguarded calls below. A refused start leaves the engine, the screen and
    // mbMeasuring as they were.
    if (!pLensType) {
        const QString cText = tr("Cannot start measurement without lens selected...");
        qWarning().noquote() << cText;
        emit errorMessage(cText);
        return;
    }
    if (tcDataLogger *pLogger = tcPlatformData::instance()->dataLogger())
        pLogger->setLayerNames({QStringLiteral("XL"), QStringLiteral("XT"), QStringLiteral("X2"), QStringLiteral("XS")});
    // Read once, so that the engine's current position and its start position are the same point
    // even if the stage moves. Without a position function it is (0, 0).
    const QPointF cPosition = stagePosition();
    mpEngine->setPosition(cPosition);
    mpEngine->setPlaybackXS(0.0);
    setState(QString());
    // Set before the engine starts, because a slot called during the start may already end the run
    // and clear it.
    mbMeasuring = true;
    DBGLINE(0) << "tcMainWindow::slot_startMeasurement";
    mpEngine->setStartPosition(cPosition);
    mpEngine->setSecondPoint(mcSecondPoint);
    describeRun(pLensType);
    mpScreen->setInputsDisabled(true);
    mpScreen->setRunCanceled(false);
    emit logLine(tr("Lens type = %1").arg(pLensType->name()));
    emit logLine(tr("Lens lot  = %1").arg(mpScreen->groupName()));
    emit logLine(tr("Lens name = %1").arg(mpScreen->lensTypeName()));
    emit logLine(tr("Lens #:   = %1").arg(mpScreen->measurementText()));
    emit logLine(tr("Operator  = %1").arg(mpScreen->operatorName()));
    emit logLine(tr("WR        = %1").arg(mpScreen->workRequestName()));
    // The mode is handed over before start(), like the run description above, so the engine has
    // the complete setup when it begins.
    mpEngine->setPlaybackMode(mbPlayback);
    mpEngine->start(tcCalcEngine::eLensMode);
    emit startGauge(true);
    // If the run already ended inside start() or startGauge(), the bar keeps what the ending
    // showed instead of falling back to 0.
    if (mbMeasuring)
        setProgress(0);
}

void tcMeasurementRun::describeRun(const tpLensType &apLensType)
{
    // The lens type is passed on even when it is null, which a trend run allows. The texts need
    // the screen and otherwise keep their previous values in the engine.
    mpEngine->setLensType(apLensType);
    if (!mpScreen)
        return;
    mpEngine->setGroupName(mpScreen->groupName());
    mpEngine->setLensId(mpScreen->lensTypeName());
    mpEngine->setLensNumber(mpScreen->measurementText());
    mpEngine->setOperatorName(mpScreen->operatorName());
    mpEngine->setWorkRequestName(mpScreen->workRequestName());
    // Comes last so that the engine handed to the screen already carries the new description.
    mpScreen->updateWorkRequest(mpEngine);
}

void tcMeasurementRun::slot_startSpotMeasure()
{
    endPeakErrorBurst();
    // Trend rows number their path differences instead of naming lens layers.
    if (tcDataLogger *pLogger = tcPlatformData::instance()->dataLogger())
        pLogger->setLayerNames({});
    setState(QString());
    const QPointF cPosition = stagePosition();
    mpEngine->setPosition(cPosition);
    mbMeasuring = true;
    mpEngine->setStartPosition(cPosition);
    if (mpScreen)
        mpEngine->setOperatorName(mpScreen->operatorName());
    // A trend run needs no lens type: it runs with whatever the screen has, none included.
    describeRun(mpScreen ? mpScreen->lensType() : tpLensType());
    if (mpScreen)
        mpScreen->setInputsDisabled(true);
    emit message(tr("Starting Trend measurement..."));
    mpEngine->setPlaybackMode(mbPlayback);
    // Same order as in a lens run: description and playback flag first, then the engine, then the
    // gauge.
    mpEngine->start(tcCalcEngine::eTrendMode);
    emit startGauge(true);
    if (mbMeasuring)
        setProgress(0);
}

void tcMeasurementRun::cancelMeasurement()
{
    setProgress(0);
    mpEngine->cancel();
    const QString cText = tr("Measurement Canceled!");
    emit message(cText);
    setState(cText);
    if (mpScreen) {
        mpScreen->setInputsDisabled(false);
        mpScreen->setRunCanceled(true);
    }
    // Cleared here, so an onMeasureComplete() that follows still updates the bar, label and inputs
    // but sends no second message.
    mbMeasuring = false;
}

void tcMeasurementRun::abortMeasure(const QString &acMsg)
{
    // The run is cancelled before the dialog appears, so the engine is not left measuring while
    // the operator reads the message.
    cancelMeasurement();
    tnSystem::criticalDialog(acMsg);
    emit logLine(tr("Measurement aborted! %1").arg(acMsg));
    const QString cText = tr("Measurement aborted!");
    emit message(cText);
    setState(cText);
    // Used for its reset of the screen's inputs. mbMeasuring is already false, so the abort text
    // stays the last message sent.
    onMeasureComplete(false);
}

void tcMeasurementRun::onMeasureComplete(bool abSuccess)
{
    setProgress(100);
    if (mpScreen)
        mpScreen->setInputsDisabled(false);
    const QString cText = QStringLiteral("Measurement %1").arg(abSuccess ? QStringLiteral("Complete") : QStringLiteral("Canceled"));
    setState(cText);
    // Must be tested before the flag is cleared below: a run that was cancelled or already
    // reported complete has had its message.
    if (mbMeasuring)
        emit message(cText);
    if (mpScreen)
        mpScreen->resetInputs(false);
    mbMeasuring = false;
}

void tcMeasurementRun::OnMeasurementInfo(const QString &arMsg)
{
    DBGLINE(1) << "tcMainWindow::OnMeasurementInfo" << arMsg;
    setState(arMsg);
    // arg() applies only to the second literal, so the bar's own %p placeholder survives. At 40
    // percent the bar shows "40%" followed by the remaining time in brackets.
    setProgress(mpEngine->progressPercent(), QStringLiteral("%p%") + QStringLiteral(" (%1)").arg(mpEngine->remainingText()));
}

void tcMeasurementRun::onPeakError(int anPeaksRequired, int anPeaksFound)
{
    // The gauge repeats the condition with every scan: one line per burst, whose end tells how long it was.
    if (mnPeakErrors++ == 0) {
        DBGLINE(1) << "anPeaksRequired=" << anPeaksRequired << "anPeaksFound=" << anPeaksFound;
    }
}

void tcMeasurementRun::endPeakErrorBurst()
{
    // A single error has been logged in full already, so a summary is written only from two on.
    if (mnPeakErrors > 1) {
        DBGLINE(1) << "wrong peak count in" << mnPeakErrors << "scans in a row";
    }
    mnPeakErrors = 0;
}

void tcMeasurementRun::slot_newMeasurement(tpMeasurement apMeasurement)
{
    if (!apMeasurement)
        return;
    // Stored before the signal goes out, so a receiver that calls peaks() gets the peaks of the
    // measurement it was just sent.
    mvPeaks = apMeasurement->getPeaks(2);
    if (mpData)
        mpData->onZarData(apMeasurement);
    emit measurementShown(apMeasurement);
}

void tcMeasurementRun::slot_calcComplete(tpMeasurement)
{
    endPeakErrorBurst();
    // The number is read from the screen again after each calculation, so the engine follows an
    // entry that changed since the start.
    if (mpScreen)
        mpEngine->setLensNumber(mpScreen->measurementText());
}

void tcMeasurementRun::slot_measurementComplete(tpMeasurement)
{
    mbMeasuring = false;
}

void tcMeasurementRun::slot_groupSelected(const QString &arGroupName)
{
    // The group name comes from the signal and not from the screen; only the lens and operator
    // texts are read there.
    mpEngine->setGroupName(arGroupName);
    if (mpScreen) {
        mpEngine->setLensId(mpScreen->lensTypeName());
        mpEngine->setOperatorName(mpScreen->operatorName());
    }
}

void tcMeasurementRun::slot_lensType_changed(tpLensType apLensType)
{
    if (apLensType && mpFrame)
        mpFrame->setLensInfo(apLensType);
    // The engine gets the type first, since the thresholds for the graph are then asked from it. A
    // null type also reaches the engine, but the image frame keeps its last lens.
    mpEngine->setLensType(apLensType);
    if (mpGraph)
        mpGraph->setThresholdPoints(mpEngine->activeThresholds());
}

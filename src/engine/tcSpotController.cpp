/*
 * Runs the trend measurement as a state machine that moves on by at most one state per
 * computeState() call. startMeasurementSubClass() puts a spot step and a result step into mcSteps,
 * a map keyed by state. computeState() replaces the spot step with a fresh one until the duration
 * is used up; then finish() averages the last one and computeTrendResult() builds the result from
 * that average. At least two further calls are needed after that: one to reach eComplete, one to
 * emit measurementDone and return to eIdle.
 */
#include "engine/tcSpotController.h"

#include "core/tnSystem.h"
#include "engine/tcCalcEngine.h"

tcSpotController::tcSpotController(tcCalcEngine *apEngine) : tcMeasurementController(apEngine, "tcSpotController")
{
}

QString tcSpotController::stateName(int anState)
{
    switch (anState) {
    case eIdle:
        return tr("Idle");
    case eMeasuringSpot:
        return tr("Measuring Spot position");
    case eComputingResult:
        return tr("Computing result");
    case eComplete:
        return tr("Complete");
    case eResetting:
        return tr("Resetting to start...");
    default:
        return tr("Unknown state %1").arg(anState);
    }
}

tpMeasurementStep tcSpotController::currentStep() const
{
    // The result step is in mcSteps too, but it is hidden while the result is computed: callers
    // get a null step, just as in eIdle, which has no entry in the map.
    if (meState == eComputingResult)
        return tpMeasurementStep();
    return mcSteps.value(meState);
}

tpMeasurement tcSpotController::lastStepResult() const
{
    // mcSteps is cleared only by the next start, so the last spot step can still be read after the
    // run has ended.
    const tpMeasurementStep pSpot = mcSteps.value(eMeasuringSpot);
    return pSpot ? pSpot->getLastMeasurement() : tpMeasurement();
}

int tcSpotController::progressPercent() const
{
    return progressOver(mnDuration);
}

QString tcSpotController::remainingText() const
{
    return remainingOver(mnDuration);
}

QString tcSpotController::logFileName() const
{
    // Without an engine the middle part is empty, which gives "WR__Spot_measurements.txt"; a work
    // request "A12" gives "WR_A12_Spot_measurements.txt".
    return QStringLiteral("WR_%1_Spot_measurements.txt").arg(mpEngine ? mpEngine->workRequestName() : QString());
}

void tcSpotController::cancel()
{
    tcMeasurementController::cancel();
    // A duration of 0 makes the time test in computeState() fail at once, so a run started before
    // the next setDuration() ends after a single spot step.
    mnDuration = 0;
}

void tcSpotController::startMeasurementSubClass()
{
    mcSteps.clear();
    mcStartTime = QDateTime::currentDateTime();
    mnStepCount = 0;
    addStep();
    mcSteps.insert(eComputingResult, tpMeasurementStep(new tcMeasurementStep(stateName(eComputingResult), 1, 1, 0,
                                                                             tcMeasurement::eNone, -1)));
    meState = eMeasuringSpot;
}

void tcSpotController::addStep()
{
    // Inserting under the same key replaces the previous spot step, so the map holds just the
    // newest one and the final average covers that step alone.
    mcSteps.insert(eMeasuringSpot, tpMeasurementStep(new tcMeasurementStep(stateName(eMeasuringSpot), 1, 1,
                                                                           mnRequiredPeaks, tcMeasurement::eNormal, -1)));
    ++mnStepCount;
    DBGLINE(1) << "Adding step " << mnStepCount << "... done in" << secondsSinceStart() << "sec";
}

void tcSpotController::computeState()
{
    switch (meState) {
    case eMeasuringSpot: {
        const tpMeasurementStep pSpot = mcSteps.value(eMeasuringSpot);
        if (!pSpot)
            break;
        // A spot step holds one block: once it is filled, its average completes the step.
        if (pSpot->getBlockCount() >= pSpot->blockCount() && pSpot->getBlockResults().size() < pSpot->blockCount())
            runStepBlock(pSpot);
        if (!pSpot->isComplete())
            break;
        emit logStep(pSpot);
        // Time is tested between steps, not within one. With a duration of 60, a step that ends at
        // 58 s is followed by another; if that one ends at 63 s, the run stops there.
        if (secondsSinceStart() < mnDuration) {
            addStep();
        } else {
            // The state changes before the signal goes out, so a directly connected slot that
            // calls currentStep() gets null and not the finished spot step.
            meState = eComputingResult;
            emit newState(stateName(eComputingResult));
            finish();
        }
        break;
    }
    case eComputingResult: {
        const tpMeasurementStep pResult = mcSteps.value(eComputingResult);
        if (pResult && pResult->isComplete()) {
            // eResetting is only announced as a text; meState itself goes to eComplete, and the
            // next call reports the end.
            emit newState(stateName(eResetting));
            meState = eComplete;
        }
        break;
    }
    case eComplete:
        emit measurementDone(true);
        meState = eIdle;
        break;
    default:
        break;
    }
}

void tcSpotController::finish()
{
    QIODevice *pLog = mpEngine ? mpEngine->logDevice() : nullptr;
    const tpMeasurementStep pSpot = mcSteps.value(eMeasuringSpot);
    // The average has to be stored before computeTrendResult() runs, because that method reads it
    // back from the step and accepts exactly one entry.
    if (pSpot)
        pSpot->addStepResult(pSpot->computeStepAverage(pLog));
    const tpMeasurementStep pResultStep = mcSteps.value(eComputingResult);
    const tpMeasurement pResult = computeTrendResult(pResultStep, tcMeasurement::eFinal);
    if (pResultStep)
        pResultStep->addBlockResult(pResult);
    // This comes after computeTrendResult(), which still appends the final record to the engine's
    // log.
    if (mpEngine)
        mpEngine->setLogFile(QString());
    // A result with another status is not announced, so listeners must take the end of the run
    // from measurementDone and not from computeDone.
    if (pResult && pResult->meStatus == 1)
        emit computeDone(pResult);
}

tpMeasurement tcSpotController::computeTrendResult(const tpMeasurementStep &apStep, int anType)
{
    // Both failure paths return this eNone object and not null, so a caller cannot detect a
    // failure by testing the pointer.
    tpMeasurement pEmpty(new tcMeasurement(tcMeasurement::eNone));
    const tpMeasurementStep pSpot = mcSteps.value(eMeasuringSpot);
    if (!pSpot) {
        emit abort(tr("Measurement error!") + tr(" Trend Measure invalid."));
        return pEmpty;
    }
    const QList<tpMeasurement> lAverages = pSpot->getStepResults();
    if (lAverages.size() != 1 || !lAverages.first()) {
        emit errString(tr("Trend measurement... no averages!"));
        return pEmpty;
    }
    const tpMeasurement &pAverage = lAverages.first();
    tpMeasurement pResult(new tcMeasurement(tcMeasurement::eNone));
    pResult->mnBlockId = 0;
    pResult->mnIndex = 0;
    pResult->mvActivePeaks = pAverage->getPeaks(tcMeasurement::eMillimetres);
    const int nStepId = apStep ? apStep->getStepId() : -1;
    pResult->setType(anType, nStepId);
    pResult->setOpdMap(pAverage->mvOpdMap);
    if (mpEngine)
        mpEngine->appendToLog(apStep ? apStep->name() : QString(), pResult);
    return pResult;
}

/*
 * Keeps what a measurement run needs whatever is measured: the start time, the cancel and trend
 * flags, the peak count check and the averaging of a filled block. A record enters through
 * addMeasurement, which asks peaksOk and then hands it to the step named by currentStep. Later
 * runStepBlock averages the block, files the average on that step and signals it. With the base's
 * empty currentStep no record is taken.
 */
#include "engine/tcMeasurementController.h"

#include "core/tnSystem.h"
#include "engine/tcCalcEngine.h"

tcMeasurementController::tcMeasurementController(tcCalcEngine *apEngine, const char *apSourceName)
    : QObject(apEngine), tcDebugSource(apSourceName), mpEngine(apEngine)
{
}

tcMeasurementController::~tcMeasurementController() = default;

QString tcMeasurementController::logFileName() const
{
    return QStringLiteral("WR_%1_measurements.txt").arg(mpEngine ? mpEngine->workRequestName() : QString());
}

void tcMeasurementController::start(const QDateTime &arTime)
{
    mbCancelled = false;
    mnPositionState = 1;
    // An invalid time keeps the earlier start time, so a run can be restarted in the middle
    // without losing the time already passed.
    if (arTime.isValid())
        mcStartTime = arTime;
    startMeasurementSubClass();
}

void tcMeasurementController::setProcessingEnabled(bool abEnabled)
{
    mbDisableProcessing = !abEnabled;
    DBGLINE(1) << "tcMeasurementController::setProcessingEnabled"
               << "mbDisableProcessing=" << mbDisableProcessing;
}

bool tcMeasurementController::addMeasurement(const tpMeasurement &apRecord, bool *apBlockChanged)
{
    const tpMeasurementStep pStep = currentStep();
    if (!pStep)
        return false;
    bool bTaken = false;
    if (peaksOk(apRecord))
        bTaken = pStep->addMeasurement(apRecord, apBlockChanged);
    emit measurementInfo(pStep->progressText());
    return bTaken;
}

bool tcMeasurementController::peaksOk(const tpMeasurement &apRecord)
{
    const tpMeasurementStep pStep = currentStep();
    // A null record counts as 0 peaks, so it fails when the step requires some and passes when it
    // requires none.
    const int nFound = apRecord ? apRecord->mvActivePeaks.size() : 0;
    const int nRequired = pStep ? pStep->requiredPeaks() : 0;
    if ((mpEngine && mpEngine->isPlaybackMode()) || nRequired == 0 || nFound == nRequired)
        return true;
    emit peakError(nRequired, nFound);
    emit errString(tr("Wrong # peaks... wanted %1 got %2").arg(nRequired).arg(nFound));
    return false;
}

tpMeasurement tcMeasurementController::runStepBlock(tpMeasurementStep apStep)
{
    if (!apStep)
        apStep = currentStep();
    if (!apStep)
        return tpMeasurement();
    DBGLINE(2) << "Running measurement step block" << apStep->getBlockCount() << apStep->getBlockResults().size();
    QIODevice *pLog = mpEngine ? mpEngine->logDevice() : nullptr;
    tpMeasurement pResult = apStep->computeBlockAverage(pLog);
    // A recording carries no layer peaks the engine can trust: in playback a layered step takes the operator's
    // XS instead of the measured one.
    if (pResult && mpEngine && mpEngine->isPlaybackMode() && apStep->hasLayerPeaks()) {
        pResult->mvOpdMap.insert(QStringLiteral("XS"), mpEngine->playbackXS());
        pResult->writeTo(apStep->name(), pLog);
    }
    // The step averages the block whose number equals its count of filed results, so filing this
    // one is what moves the next call on to the next block.
    apStep->addBlockResult(pResult);
    if (pResult && pResult->meStatus == 1)
        emit computeDone(pResult);
    return pResult;
}

void tcMeasurementController::cancel()
{
    // Clears the trend bit alone; the other flags of a subclass stay set.
    mnFlags &= ~int(eTrendMode);
    mbCancelled = true;
}

void tcMeasurementController::setTrendMode(bool abOn)
{
    if (abOn)
        mnFlags |= eTrendMode;
    else
        mnFlags &= ~int(eTrendMode);
}

qint64 tcMeasurementController::secondsSinceStart() const
{
    return mcStartTime.isValid() ? mcStartTime.secsTo(QDateTime::currentDateTime()) : 0;
}

int tcMeasurementController::progressOver(int anDuration) const
{
    if (anDuration == 0)
        return 0;
    // The product is 64-bit and the result is not capped: 90 seconds of a 60 second duration give
    // 150.
    return int(secondsSinceStart() * 100 / anDuration);
}

QString tcMeasurementController::remainingOver(int anDuration) const
{
    const qint64 nLeft = QDateTime::currentDateTime().secsTo(mcStartTime.addSecs(anDuration));
    return tr("%1 remaining").arg(tnSystem::durationToString(nLeft));
}

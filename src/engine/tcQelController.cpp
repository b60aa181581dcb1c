/*
 * Measures a lens from two streams, camera frames searched for the outline on a pool thread and
 * gauge records turned into PSag, CT and BCE. A search fills mcCurrentData from beginDetection to
 * finishDetection, and updateResult then moves it to mcLastData, which the panel, the overlay and
 * the stage moves read. Gauge records come through addMeasurement and computeResult and meet the
 * outline in updateResult. meControllerState holds the stage of the run and meLensState how
 * settled the lens is; searches drive both through updateStability, records through computeState.
 * mcLensDataMutex guards the lens data where it is replaced or handed out.
 */
#include "engine/tcQelController.h"

#include <QApplication>
#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <functional>

#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "core/tnSystem.h"
#include "engine/tcCalcEngine.h"
#include "engine/tcIdleMeasurementStep.h"
#include "engine/tcQelMeasurementStep.h"
#include "engine/tcQelImageDecorator.h"
#include "engine/tcQelPlotSource.h"
#include "vision/tcCameraCalibration.h"
#include "vision/tcCircleFinder.h"
#include "engine/tcQelResultsWidget.h"
#include "vision/tcImageFrame.h"

namespace
{
// Tells a found outline from an empty one throughout this code. A radius that is not a number
// fails the comparison as well.
bool isValid(const tcEllipse &arEllipse)
{
    return arEllipse.getMajorRadius() > 0.0;
}
} // namespace

// Leaves the record, the timestamp and the detection number alone. Callers that want the record
// gone reset mpMeasurement themselves, and updateResult relies on the number surviving.
void tcQelController::tsLensData::clear()
{
    mcEllipse.clear();
    mnFitScore = 0.0;
    mvDiameterFits.clear();
    mvWedgeDataList.clear();
    mvLensDiameters.clear();
}

// Members are built in the order the class declares them, so the plot pointers must be declared
// before mlPlotSources, which copies them.
tcQelController::tcQelController(tcCalcEngine *apEngine)
    : tcMeasurementController(apEngine, "tcQelController"),
      mpDiameterPlot(new tcQelPlotSource(this, tcQelPlotSource::eDiameter)),
      mpPSagRawPlot(new tcQelPlotSource(this, tcQelPlotSource::ePSagRaw)),
      mpPSagPlot(new tcQelPlotSource(this, tcQelPlotSource::ePSagAveraged)),
      mpASagPlot(new tcQelPlotSource(this, tcQelPlotSource::eASag)),
      mpCTPlot(new tcQelPlotSource(this, tcQelPlotSource::eCT)),
      mlPlotSources{mpDiameterPlot, mpPSagPlot, mpPSagRawPlot, mpASagPlot, mpCTPlot},
      mpFinder(new tcCircleFinder(this))
{
    // Qt can carry these types through a queued connection only once they are registered, and the
    // detector runs on a pool thread.
    qRegisterMetaType<teLensDetectState>("teLensDetectState");
    qRegisterMetaType<tpWedgeDataList>("tpWedgeDataList");
    qRegisterMetaType<MIL_ID>("MIL_ID");
    connect(mpFinder, &tcCircleFinder::ellipseFound, this, &tcQelController::slot_ellipseFound);
    connect(mpFinder, &tcCircleFinder::processingStarted, this, &tcQelController::onLensDetectStart);
    connect(mpFinder, &tcCircleFinder::diameterFitData, this, &tcQelController::updateDiameterFitData);
    connect(mpFinder, &tcCircleFinder::processingComplete, this, &tcQelController::onLensDetectFinished);
    if (apEngine)
        connect(mpFinder, &tcCircleFinder::markupImageAvailable, apEngine, &tcCalcEngine::markupImageAvailable);
    connect(mpFinder, &tcCircleFinder::statsString, this, &tcQelController::statsText);
    // Tools and tests without widgets run the controller alone.
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        mpResultsWidget = new tcQelResultsWidget(this);
        connect(tcPlatformData::instance(), &tcPlatformData::expertModeSet, mpResultsWidget.data(),
                &tcQelResultsWidget::setExpertMode);
        connect(this, &tcQelController::cuvetteTempStatus, mpResultsWidget.data(),
                &tcQelResultsWidget::cuvetteTempStatus);
        connect(mpResultsWidget.data(), &tcQelResultsWidget::centerBeam, this, &tcQelController::requestMoveToCenter);
        // Shown by the panel once the settings are read, never from inside the read.
        connect(this, &tcQelController::settingsWarning, mpResultsWidget.data(), &tcQelResultsWidget::showWarning,
                Qt::QueuedConnection);
    }
    // Runs after the panel is connected, so that a warning about the settings reaches it. A forced
    // reset does not announce the lens state, hence the call that follows.
    reset(true);
    computeLensState();
}

tcQelController::~tcQelController()
{
    // From here on setImage refuses frames, so no new search can start while the last one is
    // waited for.
    mbDisableProcessing = true;
    // A search still on the pool uses the detector until its run returns (its busy flag is cleared before
    // that): wait for the run itself before the detector goes with this object. One not started yet is
    // cancelled and never runs.
    mcSearch.cancel();
    mcSearch.waitForFinished();
    delete mpResultsWidget.data();
}

void tcQelController::createImageDecorator(QWidget *apParent)
{
    mpImageDecorator.reset(new tcQelImageDecorator(this, qobject_cast<tcImageFrame *>(apParent)));
}

tcImageDecorator *tcQelController::imageDecorator() const
{
    return mpImageDecorator.get();
}

QWidget *tcQelController::resultsWidget() const
{
    return mpResultsWidget;
}

tcQelResultsWidget *tcQelController::resultsPanel() const
{
    return mpResultsWidget;
}

QString tcQelController::stateName(int anState)
{
    switch (anState) {
    case eIdle:
        return tr("Idle");
    case eWaitForDiamStability:
        return tr("Wait for diam stability");
    case eLensSettled:
        return tr("Lens Settled");
    case eLocatingCenter:
        return tr("Locating lens center");
    case eMeasuringOpd:
        return tr("Measuring OPD");
    case eComplete:
        return tr("Complete");
    case eResetting:
        return tr("Resetting to start...");
    default:
        return tr("Unknown state %1").arg(anState);
    }
}

QString tcQelController::lensStateName(int anState)
{
    switch (anState) {
    case eNoLens:
        return tr("NO LENS");
    case eLensFound:
        return tr("LENS FOUND");
    case eLensStable:
        return tr("LENS STABLE");
    case eOkToSave:
        return tr("OK TO SAVE");
    default:
        return QString();
    }
}

// A state without an entry, such as eResetting, gives a null step, so callers test the result
// before using it.
tpMeasurementStep tcQelController::currentStep() const
{
    return mcSteps.value(meControllerState);
}

// Gives a copy of the last finished search's outline, taken under the lock.
tcEllipse tcQelController::getLensEllipse() const
{
    QMutexLocker cLock(&mcLensDataMutex);
    return mcLastData.mcEllipse;
}

// The difference of the two diameters and not of the radii: radii of 7.1 and 7.0 give 0.2.
double tcQelController::getOOR() const
{
    QMutexLocker cLock(&mcLensDataMutex);
    return 2.0 * (mcLastData.mcEllipse.getMajorRadius() - mcLastData.mcEllipse.getMinorRadius());
}

// True for a trend that samples each result and does not ask for a lens. Records then count
// without an outline, and computeState goes straight to measuring.
bool tcQelController::passesWithoutLens() const
{
    return isTrendMode() && (mnFlags & eSampleEveryResult) && !(mnFlags & eSampleNeedsLens);
}

// The lens states are compared by order: LENS STABLE and the states above it count as a lens ready
// for sampling.
bool tcQelController::isSampleInTrend() const
{
    return (mnFlags & eSampleEveryResult) && (meLensState >= eLensStable || !(mnFlags & eSampleNeedsLens));
}

void tcQelController::setState(int anState)
{
    meControllerState = anState;
}

// Builds the steps anew from the current settings and ends in Idle. Without abForce it does
// nothing when already Idle, and otherwise also drops the lens state and announces that.
void tcQelController::reset(bool abForce)
{
    if (!abForce && meControllerState == eIdle)
        return;
    DBGLINE(1) << "Resetting state as" << (abForce ? "abForce == true" : "no lens is found");
    mlEllipseWindow.clear();
    mbSavedLensInPlace = false;
    if (!abForce) {
        meLensState = eNoLens;
        computeLensState();
    }
    // Whoever still holds a pointer to an old step would keep its records, so the steps are
    // emptied before the map lets go of them.
    for (const tpMeasurementStep &pStep : qAsConst(mcSteps))
        pStep->clearMeasurements();
    mcSteps.clear();

    tpSettings pSettings = tcSettings::getSettings();
    // At least 1, because updateStability reads the first outline of a window of this size and
    // must not find it empty.
    mnNumEllipsesToAverage = std::max(1, pSettings->value(QStringLiteral("numDiamSettle")).toInt());
    mnMaxDiamSpan = pSettings->value(QStringLiteral("maxDiamSpan")).toDouble();
    mnMaxCenterSpan = pSettings->value(QStringLiteral("maxCenterSpan")).toDouble();
    // A stored index the settings refuse (no number) is a bad index the operator is told about, like 0.
    const double nSaline =
        pSettings->accepted(QStringLiteral("refractiveIndex")) ? pSettings->value(QStringLiteral("refractiveIndex")).toDouble() : 0.0;
    // At least 1, so the averaging window keeps the newest record and the lens step's block has
    // room for one.
    mnNumAve = std::max(1, pSettings->value(QStringLiteral("numAve")).toInt());
    // The raw PSag is divided by this index, so zero and values that are not finite are replaced
    // by the default.
    if (!std::isfinite(nSaline) || std::fabs(nSaline) <= 1e-12) {
        emit settingsWarning(tr("Bad saline RI value (%1)<br>Correct in settings before continuing!<br>"
                                "Using default value of %2")
                                 .arg(nSaline)
                                 .arg(cnDefaultSalineRI));
        mnSalineRI = cnDefaultSalineRI;
    } else {
        mnSalineRI = nSaline;
    }

    mpLensStep.reset(new tcQelMeasurementStep(stateName(eMeasuringOpd), mnNumAve, 1, mnPeaksRequired,
                                              tcMeasurement::eNormal, -1));
    mpLensStep->setMaxPSagSpan(pSettings->value(QStringLiteral("maxPSagSpan")).toDouble());
    mpLensStep->setNumPSagsSettle(pSettings->value(QStringLiteral("NumPSagsSettle")).toInt());
    mpLensStep->setSalineRI(mnSalineRI);
    // Four states share one step, so records gathered while the lens settles are still there when
    // measuring begins, unless the move to the centre clears them.
    for (int nState : {eWaitForDiamStability, eLensSettled, eMeasuringOpd, eComplete})
        mcSteps.insert(nState, mpLensStep);
    mcSteps.insert(eIdle, tpMeasurementStep(new tcIdleMeasurementStep(stateName(eIdle), -1, -1, mnPeaksRequired,
                                                                      tcMeasurement::eNone, -1)));
    mcSteps.insert(eLocatingCenter, tpMeasurementStep(new tcIdleMeasurementStep(
                                        stateName(eLocatingCenter), -1, -1, mnPeaksRequired, tcMeasurement::eNone, -1)));

    mcCurrentData.clear();
    mcCurrentData.mpMeasurement.reset();
    setState(eIdle);
}

void tcQelController::setLensType(const tpLensType &apLensType)
{
    const bool bChanged = mpLensType != apLensType;
    mpLensType = apLensType;
    if (bChanged)
        mbSavedLensInPlace = false;
    if (mpResultsWidget) {
        // The panel names the lens type now in use (none included); values of the one before are gone.
        mpResultsWidget->setLensTypeName(apLensType ? apLensType->name() : QString());
        if (bChanged)
            mpResultsWidget->clearValues(true);
    }
    // The first two path differences lie before the lens and each layer adds one, so a type with n
    // layers needs n + 2 differences and n + 3 peaks: 5 peaks for two layers. A type without
    // layers is treated as a single one and needs 4. Without a type the former count stays.
    if (apLensType)
        setPeaksRequired(apLensType->layerCount() > 0 ? apLensType->layerCount() + 3 : 4);
    mcCurrentData.clear();
    mcCurrentData.mpMeasurement.reset();
    // updateDisplay reads mcLastData, so it must be emptied first for the panel to lose the old
    // lens's values.
    mcLastData.clear();
    mcLastData.mpMeasurement.reset();
    mpDiameterPlot->reset();
    updateDisplay();
    // The outlines of the type before are gone: the lens is looked for anew, and the panel says so.
    if (bChanged) {
        meLensState = eNoLens;
        computeLensState();
    }
}

// Changes the steps in use as well as the count that reset gives to the steps it builds later.
void tcQelController::setPeaksRequired(int anPeaks)
{
    mnPeaksRequired = anPeaks;
    for (const tpMeasurementStep &pStep : qAsConst(mcSteps))
        pStep->setRequiredPeaks(anPeaks);
}

// The new count takes effect at once for the window of computeAveragedResult, which starts empty.
// The lens step is not touched here: it gets the count when reset builds it.
void tcQelController::setNumAve(int anCount)
{
    DBGLINE(1) << "n=" << anCount;
    mnNumAve = std::max(1, anCount);
    mlRecordWindow.clear();
    tcSettings::getSettings()->setValue(QStringLiteral("numAve"), mnNumAve);
}

// The saved lens still lies in place, so the run goes back to waiting and the lens to merely
// found, while mbSavedLensInPlace remembers that this lens is done. updateStability drops the flag
// once the outlines no longer agree.
void tcQelController::markSaved()
{
    setState(eWaitForDiamStability);
    meLensState = eLensFound;
    mbSavedLensInPlace = true;
    computeLensState();
}

void tcQelController::setDeviceLost(teDevice aeDevice, bool abLost)
{
    // One bit per device, so several can be lost together and each comes back on its own. A
    // repeated report changes nothing and returns below without a redraw.
    const int nLost = abLost ? (mnLostDevices | aeDevice) : (mnLostDevices & ~aeDevice);
    if (nLost == mnLostDevices)
        return;
    DBGLINE(1) << "tcQelController::setDeviceLost" << aeDevice << abLost;
    mnLostDevices = nLost;
    computeLensState();
    // The outline goes from the image with the camera, and comes back with it.
    if (tcImageFrame *pFrame = mpImageDecorator ? mpImageDecorator->frame() : nullptr)
        pFrame->refresh();
}

QString tcQelController::lostDevicesText() const
{
    QStringList lLost;
    if (isDeviceLost(eCameraDevice))
        lLost << tr("NO CAMERA IMAGE");
    if (isDeviceLost(eGaugeDevice))
        lLost << tr("NO GAUGE");
    if (isDeviceLost(eStageDevice))
        lLost << tr("NO STAGE");
    return lLost.join(QStringLiteral(", "));
}

// Called by start. An ordinary run begins afresh and takes the present as its start time. A trend
// is restarted through here after each sample that is not its last, so it keeps its records and
// start time.
void tcQelController::startMeasurementSubClass()
{
    DBGLINE(1) << "tcQelController::startMeasurementSubClass";
    if (!isTrendMode()) {
        reset(true);
        mcStartTime = QDateTime::currentDateTime();
        if (mpResultsWidget)
            mpResultsWidget->clearValues(false);
        mbMoveRequested = false;
    } else if ((mnFlags & eMoveToCenterAtStart) && isValid(mcCurrentData.mcEllipse) &&
               tcPlatformData::instance()->isCameraCalibrated()) {
        // Set before the signal so that computeState does not ask for the same move again; it then
        // waits in eLocatingCenter until atPosition reports the arrival.
        mbMoveRequested = true;
        emit moveToPosition(mcCurrentData.mcEllipse.getCenter());
        setState(eLocatingCenter);
    }
}

void tcQelController::cancel()
{
    tcMeasurementController::cancel();
    // Without a duration progressPercent gives 0, and a later sample would end the trend at once.
    mnTrendDuration = 0;
    mbSavedLensInPlace = false;
    // Only the working data goes; mcLastData still holds the outline of the last finished search.
    mcCurrentData.clear();
    mcCurrentData.mpMeasurement.reset();
    emit lensState(eNoLens);
}

void tcQelController::setTrendMode(bool abOn)
{
    // The lens step is built anew on each switch, so records taken in one mode do not fill the
    // other mode's block.
    reset(true);
    tcMeasurementController::setTrendMode(abOn);
}

void tcQelController::atPosition(const QPointF &arPosition)
{
    qInfo().noquote() << QStringLiteral("tcQelController At Position: (%1,%2)").arg(arPosition.x()).arg(arPosition.y());
    // An arrival counts only while the centre is being located; other stage moves leave the
    // position state alone. computeState is called at once so that measuring starts without
    // waiting for the next gauge record.
    if (meControllerState == eLocatingCenter)
        mnPositionState = 2;
    computeState();
}

int tcQelController::progressPercent() const
{
    return progressOver(mnTrendDuration);
}

QString tcQelController::remainingText() const
{
    return remainingOver(mnTrendDuration);
}

// Returns true only when a search was started. Frames that arrive during a search are dropped and
// not queued, so at most one search runs at a time.
bool tcQelController::setImage(const QImage &arFrame)
{
    if (mbDisableProcessing || !mbLightingOn) {
        DBGLINE(2) << "tcQelController::setImage"
                   << "mbDisableProcessing=" << mbDisableProcessing << "mbLightingOn=" << mbLightingOn;
        return false;
    }
    // Tested before the lens type is written to the detector, so that a running search does not
    // have its type changed under it.
    if (mpFinder->mbBusy)
        return false;
    const tpLensType pLens = mpEngine ? mpEngine->lensType() : tpLensType();
    mpFinder->mpLensType = pLens;
    if (!pLens || !mpFinder->setImage(arFrame))
        return false;
    tcCircleFinder *pFinder = mpFinder;
    // The future is kept because the destructor waits on it for the run to end.
    mcSearch = QtConcurrent::run(QThreadPool::globalInstance(), [pFinder] { pFinder->run(); });
    return true;
}

// Differs from the base in allowing more peaks than required when the setting says so: with 4
// required, 5 pass with allowGTPeaks on and fail with it off. The outcome stays in mbPeakError,
// which computeFinalResult and computeLensState read later to explain the fault to the operator.
bool tcQelController::peaksOk(const tpMeasurement &apRecord)
{
    const int nFound = apRecord ? apRecord->mvActivePeaks.size() : 0;
    const tpMeasurementStep pStep = currentStep();
    const int nRequired = pStep ? pStep->requiredPeaks() : 0;
    const bool bAllowMore = tcSettings::getSettings()->value(QStringLiteral("allowGTPeaks")).toBool();
    const bool bGood = bAllowMore ? nFound >= nRequired : nFound == nRequired;
    bool bOk = true;
    if (!(mpEngine && mpEngine->isPlaybackMode()) && nRequired != 0 && !bGood) {
        emit peakError(nRequired, nFound);
        mnPeaksFound = nFound;
        bOk = false;
    }
    mbPeakError = !bOk;
    DBGLINE(3) << "tcQelController::peaksOk"
               << "peaks_required=" << nRequired << "peaks_found=" << nFound << "peaks_ok=" << bGood << "rv=" << bOk;
    return bOk;
}

// Does not fill a block as the base does and returns false on every path. The record joins a
// sliding window, computeResult makes an averaged copy of it, and updateResult hands that copy to
// the lens step.
bool tcQelController::addMeasurement(const tpMeasurement &apRecord, bool *apBlockChanged)
{
    if (apBlockChanged)
        *apBlockChanged = false;
    if (!apRecord || !((mpEngine && mpEngine->lensType()) || passesWithoutLens()))
        return false;
    apRecord->setSalineRI(mnSalineRI);
    if (peaksOk(apRecord)) {
        mlRecordWindow.append(apRecord);
        // The change is reported when the window slides: with mnNumAve at 5 the sixth record sets
        // it and pushes out the first.
        const bool bOver = mlRecordWindow.size() > mnNumAve;
        if (apBlockChanged)
            *apBlockChanged = bOver;
        while (mlRecordWindow.size() > mnNumAve)
            mlRecordWindow.removeFirst();
    }
    apRecord->setEllipse(mcCurrentData.mcEllipse, 0);
    DBGLINE(3) << "tcQelController::addMeasurement" << apRecord->mnSequence << mcCurrentData.mcEllipse;
    // Runs for a record with a wrong peak count too. That record is not in the window, and
    // computeAveragedResult uses only window entries with the same number of differences as it
    // has.
    mcCurrentData.mpMeasurement = computeResult(apRecord);
    updateResult();
    return false;
}

// Asks the last finished search, since the working outline is empty between searches and has no
// axes until one finishes.
bool tcQelController::isLensInPlace() const
{
    return isValid(mcLastData.mcEllipse) && meLensState >= eLensStable;
}

void tcQelController::handToLensStep(const tpMeasurement &apRecord)
{
    mpLensStep->addMeasurement(apRecord, nullptr);
    apRecord->writeTo(currentStateName(), mpEngine ? mpEngine->logDevice() : nullptr);
    // The result takes the diameters of the last finished detection, as the result panel shows it.
    apRecord->setLensDiameters(mcLastData.mvLensDiameters);
    if (mpResultsWidget) {
        mpResultsWidget->setMeasurement(apRecord);
        bool bWithin = false;
        const double nSpan = mpLensStep->currentPSagSpan(&bWithin);
        // Spans outside 0 to 10, the ends included, are not shown; the panel then keeps what it
        // had.
        if (nSpan > 0.0 && nSpan < 10.0)
            mpResultsWidget->setPSagSpan(nSpan, bWithin);
    }
}

// The meeting point of both streams, called after each accepted gauge record and after each
// finished search. It first gives a new record to the lens step, with the working outline or else
// the last finished one, and then moves newer search data to mcLastData.
void tcQelController::updateResult()
{
    const tpMeasurement pRecord = mcCurrentData.mpMeasurement;
    // mpPairedRecord marks a record that was already counted on its arrival, so the search that
    // finishes later does not count it a second time.
    if (pRecord && pRecord != mpPairedRecord) {
        if (isValid(mcCurrentData.mcEllipse) || passesWithoutLens()) {
            handToLensStep(pRecord);
        } else if (isLensInPlace()) {
            // A scan between two searches, or before the running one ends, belongs to the lens in place: it takes
            // the outline of the last finished search (whose out-of-roundness its PSag already has) and counts now.
            int k = 0;
            for (const tsDiameterFit &rFit : qAsConst(mcLastData.mvDiameterFits)) {
                pRecord->setEllipse(rFit.mcEllipse, k++);
                if (rFit.mnDiameterIndex == 0) {
                    pRecord->setFitScore(rFit.mnFitScore);
                    pRecord->mnOOR = 2.0 * (rFit.mcEllipse.getMajorRadius() - rFit.mcEllipse.getMinorRadius());
                }
            }
            mpPairedRecord = pRecord;
            handToLensStep(pRecord);
            QMutexLocker cLock(&mcLensDataMutex);
            mcLastData.mpMeasurement = pRecord;
        }
    }
    // Compares numbers and not times; after the move both are equal, so the same search is not
    // moved twice. A search that found nothing has a new number too, and its empty outline
    // replaces the last one: this is how computeState learns that the lens is gone.
    if (mcLastData.mnDetection < mcCurrentData.mnDetection) {
        DBGLINE(2) << "mcLastData=" << mcLastData.mcTimestamp << mcLastData.mcEllipse << mcLastData.mvLensDiameters.size()
                   << "mcCurrentData=" << mcCurrentData.mcTimestamp << mcCurrentData.mcEllipse
                   << mcCurrentData.mvLensDiameters.size() << "diameters";
        QMutexLocker cLock(&mcLensDataMutex);
        mcLastData = mcCurrentData;
        // The record pointer survives the clear, so computeFinalResult can still read the CT of
        // the newest record.
        mcCurrentData.clear();
    }
    updateDisplay();
}

// Shows the record of the last finished search and not the newest working data. A value that is
// not positive is greyed out instead of shown, apart from the diameter, which shows 0 when there
// is none.
void tcQelController::updateDisplay()
{
    const tpMeasurement m = mcLastData.mpMeasurement;
    // The BCE from computeAveragedResult was made before the record had its diameters, so it is
    // worked out again here.
    if (m)
        m->mnBCE = computeBce(m);
    if (tcQelResultsWidget *pPanel = mpResultsWidget) {
        if (!m) {
            pPanel->enableDiameter(false);
            pPanel->enableCt(false);
            pPanel->enablePSag(false);
            pPanel->enableBce(false);
        } else {
            pPanel->setDiameter(m->mvLensDiameters.isEmpty() ? 0.0 : m->getLensDiameter(0), true);
            const double nCT = m->getLensCT();
            if (nCT > 0.0)
                pPanel->setCt(nCT, true);
            else
                pPanel->enableCt(false);
            const double nPSag = m->getCorrectedPSag();
            if (nPSag > 0.0) {
                pPanel->setPSag(nPSag, true);
                if (mpLensStep) {
                    bool bWithin = false;
                    const double nSpan = mpLensStep->currentPSagSpan(&bWithin);
                    if (nSpan > 0.0 && nSpan < 10.0)
                        pPanel->setPSagSpan(nSpan, bWithin);
                } else {
                    pPanel->enablePSagSpan(false);
                }
            } else {
                pPanel->enablePSag(false);
            }
            // The BCE rests on a diameter, so it also needs a valid outline.
            if (nCT > 0.0 && isValid(mcLastData.mcEllipse))
                pPanel->setBce(m->mnBCE, true);
            else
                pPanel->enableBce(false);
        }
    }
    emit ellipseFound(mcLastData.mcEllipse, mcLastData.mnFitScore);
    emit resultsUpdated();
}

// Moves the run on by one step; the engine calls it after each record and atPosition after a stage
// move. The conditions that override everything, a trend without a lens and a missing outline or
// lens type, are applied before the switch.
void tcQelController::computeState()
{
    const double nMaxCT = mpLensType ? mpLensType->getMaxCTMM() : 0.6;
    // Taken before any override so that both the Idle case and the signal at the end compare with
    // the state on entry.
    const int nOld = meControllerState;
    if (passesWithoutLens())
        setState(eMeasuringOpd);
    else if (!isValid(mcLastData.mcEllipse) || !mpLensType)
        setState(eIdle);

    switch (meControllerState) {
    case eIdle:
        if (nOld != eIdle) {
            // The lens is lost: the panel follows, so it offers no Center Beam for a lens that is no longer
            // settled (a click there would only move the stage and never start the measurement).
            meLensState = eNoLens;
            mbSavedLensInPlace = false;
            computeLensState();
        }
        // With a lens type chosen, Idle lasts no longer than this call. While no lens is found, a
        // call that starts in eWaitForDiamStability passes through Idle, clears the lens state and
        // ends where it began, so newState is not sent.
        if (mpEngine && mpEngine->lensType())
            setState(eWaitForDiamStability);
        break;
    case eLensSettled:
        // A trend goes on by itself. An ordinary run stays settled until requestMoveToCenter takes
        // it to eLocatingCenter.
        if (isTrendMode())
            setState(eMeasuringOpd);
        break;
    case eLocatingCenter:
        // The move is asked for once; without the flag each gauge record on the way would send the
        // stage a new target.
        if (!mbMoveRequested && isValid(mcCurrentData.mcEllipse)) {
            mbMoveRequested = true;
            emit moveToPosition(mcCurrentData.mcEllipse.getCenter());
        }
        if (mnPositionState == 2) {
            // Readings from before the beam reached the centre must not settle the result: the PSag watch
            // and the averaging start again on the centre.
            mlRecordWindow.clear();
            if (mpLensStep)
                mpLensStep->clearMeasurements();
            setState(eMeasuringOpd);
        }
        break;
    case eMeasuringOpd:
        computeFinalResult(nMaxCT);
        break;
    default:
        break;
    }

    if (meControllerState != nOld) {
        DBGLINE(1) << "tcQelController::computeState"
                   << "Changing state from" << stateName(nOld) << "to" << currentStateName();
        emit newState(currentStateName());
    }
}

// Decides whether the finished average is a result to save. nCT stays 0 until the lens step is
// complete, so a CT above the limit is judged only on a complete step, while a wrong peak count is
// reported at once.
void tcQelController::computeFinalResult(double anMaxCT)
{
    double nCT = 0.0;
    const double nCurrentCT = mcCurrentData.mpMeasurement ? mcCurrentData.mpMeasurement->getLensCT() : 0.0;
    if (mpLensStep && mpLensStep->isComplete()) {
        mnPositionState = 0;
        nCT = nCurrentCT;
        // Both ends count as good: with a limit of 0.6 a CT of 0.6 is accepted.
        if (nCT >= 0.0 && nCT <= anMaxCT) {
            meLensState = eOkToSave;
            if (mcLastData.mpMeasurement) {
                mcLastData.mpMeasurement->setType(tcMeasurement::eFinal, 0, 0);
                if (mpEngine) {
                    // The result comes from a scan before the last search: it takes the temperatures known now.
                    mcLastData.mpMeasurement->mvTempValues = mpEngine->tempValues();
                    mpEngine->setLogFile(QString());
                }
                // A trend delivers its values through trendSample instead.
                if (!isTrendMode())
                    emitComputeDone(mcLastData.mpMeasurement, "tcQelController::computeFinalResult");
            }
        }
        computeLensState();
    } else {
        updateDisplay();
    }
    if (mbPeakError || nCT > anMaxCT) {
        // A wrong number of surfaces (a lens of other layers than its type's) has no CT to judge: it says so.
        if (mpResultsWidget)
            mpResultsWidget->setLensState(meLensState, isTrendMode(),
                                          mbPeakError ? surfaceCountText() : tr("No ZAR Signal"));
        const qint64 nNow = QDateTime::currentMSecsSinceEpoch();
        // The fault can recur with each gauge record, so the message is sent at most once in 5
        // seconds. The panel text above is refreshed each time.
        if (nNow - mnLastCtMessageMs > 5000) {
            mnLastCtMessageMs = nNow;
            if (mbPeakError)
                emit errString(tr("%1 surfaces found where lens type \"%2\" expects %3: "
                                  "is it the lens type of this lens?")
                                   .arg(mnPeaksFound)
                                   .arg(mpLensType ? mpLensType->name() : QString())
                                   .arg(mnPeaksRequired));
            else
                emit errString(tr("Lens CT out of spec [ %1 <= %2 <= %3 ]").arg(0).arg(nCurrentCT).arg(anMaxCT));
        }
        // The readings behind a refused result must not count towards the next one, so the lens
        // step starts again from nothing.
        if (mpLensStep)
            mpLensStep->clearMeasurements();
    }
}

// Derives the state to show from meLensState and the step, and sends it to the panel and the
// signal without storing it. Without a lens type it is NO LENS whatever was found.
void tcQelController::computeLensState()
{
    int nDerived = mpLensType ? meLensState : eNoLens;
    const tpMeasurementStep pStep = currentStep();
    if (pStep && pStep->isComplete()) {
        // A stable lens becomes ready to save once its step is complete, even before
        // computeFinalResult has stored that state.
        if (meControllerState == eMeasuringOpd && nDerived == eLensStable)
            nDerived = eOkToSave;
    } else if (nDerived == eOkToSave) {
        // Ready to save no longer holds when the step has lost its results, for instance after
        // clearMeasurements, so the lens has to settle again.
        setState(eWaitForDiamStability);
        nDerived = eLensFound;
    }
    DBGLINE(2) << "meLensState=" << meLensState << "meControllerState=" << meControllerState
               << "zar_ok=" << !mbPeakError << "derived_lens_state=" << nDerived;
    // While measuring, a wrong number of surfaces stays on the panel until the scans are right again.
    const QString cText = meControllerState == eMeasuringOpd && mbPeakError ? surfaceCountText() : QString();
    if (mpResultsWidget)
        mpResultsWidget->setLensState(nDerived, isTrendMode(), cText);
    emit lensState(teLensDetectState(nDerived));
}

QString tcQelController::surfaceCountText() const
{
    return tr("%1 SURFACES, EXPECTED %2").arg(mnPeaksFound).arg(mnPeaksRequired);
}

void tcQelController::requestMoveToCenter()
{
    // An outline centre is a stage position only on a calibrated camera.
    if (!tcPlatformData::instance()->isCameraCalibrated()) {
        emit errString(tcPlatformData::uncalibratedMoveText());
        return;
    }
    // Without images the lens may be gone; without the stage no centre is reached, without the gauge nothing
    // is measured there.
    if (mnLostDevices != 0) {
        emit errString(tr("Center Beam: %1").arg(lostDevicesText()));
        return;
    }
    // Only a settled lens starts a measurement from here; in the other states the stage moves and
    // the run stays where it is.
    if (meControllerState == eLensSettled)
        setState(eLocatingCenter);
    mbSavedLensInPlace = false;
    if (isValid(mcLastData.mcEllipse))
        emit moveToPosition(mcLastData.mcEllipse.getCenter());
    else
        emit errString(tr("Move to center requested, but ellipse is invalid."));
}

void tcQelController::emitComputeDone(const tpMeasurement &apRecord, const char *apTag)
{
    DBGLINE(3) << "tcQelController::emitComputeDone" << apTag << apRecord->mnIndex << apRecord->mnSequence;
    emit computeDone(apRecord);
}

// Sends one sample and decides whether the trend goes on. With a duration of 60 seconds a sample
// at 59 starts another round, and one at 60 ends the trend.
void tcQelController::trendSample(const tpMeasurement &apRecord)
{
    emit trendMeasurement(apRecord);
    if (secondsSinceStart() < mnTrendDuration) {
        // Restarted from the event loop, so that the handling of the present record finishes
        // first. The invalid time keeps the trend's start time, and with this as context the timer
        // dies with the controller.
        QTimer::singleShot(10, this, [this]() { start(QDateTime()); });
    } else {
        // Signalled before cancel, which clears the trend flag and the duration, so listeners
        // still find the trend's settings.
        emit measurementDone(true);
        cancel();
    }
}

// Works on a copy, because the record itself stays in the averaging window with its own
// differences. Outside a trend each record's result is signalled, whether or not enough peaks were
// there to fill it in.
tpMeasurement tcQelController::computeResult(const tpMeasurement &apRecord)
{
    if (!apRecord)
        return tpMeasurement();
    tpMeasurement pResult(new tcMeasurement(*apRecord));
    pResult->setEllipse(mcCurrentData.mcEllipse, 0);
    pResult->setType(tcMeasurement::eFinal, 0, 0);
    pResult = computeAveragedResult(pResult, apRecord);

    if (pResult->meStatus == 1) {
        // The scan's own time (local, taken once when its record was made).
        QString cText = pResult->getTimestamp().toString(Qt::TextDate) + QLatin1Char('\n');
        const QVector<double> &vOpds = pResult->mvOpdList;
        for (int i = 0; i < vOpds.size(); ++i)
            cText += tr("OPD %1   = %2\n").arg(i + 1, 2).arg(vOpds.at(i));
        cText += tr("OSM      = %1\n").arg(mcCurrentData.mnFitScore);
        cText += tr("PSAG     = %1\n").arg(pResult->getCorrectedPSag());
        cText += tr("CT       = %1\n").arg(pResult->getLensCT());
        cText += tr("ASAG     = %1\n").arg(pResult->getASag());
        cText += tr("BCE      = %1\n").arg(bceText(pResult));
        emit infoText(cText);
    }

    if (!isTrendMode()) {
        emitComputeDone(pResult, "tcQelController::computeResult");
    } else if (isSampleInTrend()) {
        trendSample(pResult);
    }
    return pResult;
}

// Averages the path differences over the window position by position and derives PSag, CT and BCE
// from the means. With no peaks, or fewer than three differences, it returns early and leaves the
// status and the plots alone.
tpMeasurement tcQelController::computeAveragedResult(const tpMeasurement &apResult, const tpMeasurement &apRecord)
{
    const int nPeaks = apRecord->mvActivePeaks.size();
    if (nPeaks == 0)
        return apResult;
    const int nOpds = nPeaks - 1;
    QVector<double> vAverage(nOpds, 0.0);
    int nCount = 0;
    for (const tpMeasurement &pWindow : qAsConst(mlRecordWindow)) {
        const QList<double> lOpds = pWindow->getOpdList();
        // With another number of surfaces the same position would mean another gap, so such a
        // record is left out of the mean.
        if (lOpds.size() != nOpds)
            continue;
        for (int i = 0; i < nOpds; ++i)
            vAverage[i] += lOpds.at(i);
        ++nCount;
    }
    if (nCount != 0)
        for (double &rValue : vAverage)
            rValue /= double(nCount);
    apResult->mvOpdList = vAverage;
    if (vAverage.size() < 3)
        return apResult;

    // The second path difference runs through the saline, and dividing by the index turns it into
    // a length: 5.36 at an index of 1.34 gives 4.0.
    const double nRawPSag = vAverage.at(1) / mnSalineRI;
    apResult->setRawPSag(nRawPSag);
    apRecord->setRawPSag(nRawPSag);

    const double nCT = computeCT(apResult);
    double nPSag = nRawPSag;
    if (mpLensType) {
        // The lens type reads a pair without gain as the identity.
        const QPointF cCT = mpLensType->getCTCoeffs();
        // The coefficient pair holds the offset in x and the gain in y: a CT of 0.10 with gain
        // 1.02 and offset 0.005 becomes 0.107.
        apResult->setLensCT(nCT * cCT.y() + cCT.x());
        const QPointF cSag = mpLensType->getSagCoeffs();
        // A gain of 0 means no correction, offset included; applied as it stands it would wipe out
        // the measured value.
        if (std::fabs(cSag.y()) > 1e-12)
            nPSag = nPSag * cSag.y() + cSag.x();
        // The working outline gets its axes only when a search finishes and moves on at once: the lens being
        // measured is the last finished search's.
        const QPointF cOOR = mpLensType->getPSagOORCoeffs();
        // Adds an offset and a share of the out-of-roundness. A PSag of 4.0 with offset 0.01,
        // factor 0.5 and radii of 7.1 and 7.0 becomes 4.0 + 0.01 + 0.2 * 0.5 = 4.11.
        if (std::fabs(cOOR.y()) > 1e-12)
            nPSag = nPSag + cOOR.x() +
                    2.0 * (mcLastData.mcEllipse.getMajorRadius() - mcLastData.mcEllipse.getMinorRadius()) * cOOR.y();
    } else {
        apResult->setLensCT(nCT);
    }
    apResult->setCorrectedPSag(nPSag);
    apRecord->setCorrectedPSag(nPSag);
    apResult->mnBCE = computeBce(apResult);
    const tpLensType pEngineLens = mpEngine ? mpEngine->lensType() : tpLensType();
    apResult->mnEdgeFlat = pEngineLens ? pEngineLens->getEdgeFlatMM() : 0.0;
    apResult->meStatus = 1;
    // One time for all four plots, so the points of one record line up.
    const qint64 nNow = QDateTime::currentMSecsSinceEpoch();
    mpPSagPlot->addMeasurement(apResult, nNow);
    mpASagPlot->addMeasurement(apResult, nNow);
    mpCTPlot->addMeasurement(apResult, nNow);
    mpPSagRawPlot->addMeasurement(apRecord, nNow);
    return apResult;
}

// Sums the layer thicknesses, each the layer's path difference divided by its index, starting at
// the third difference. Two layers with 0.14 and 0.07 at an index of 1.4 give 0.10 + 0.05 = 0.15.
// Without a lens type the third difference itself is returned, undivided.
double tcQelController::computeCT(const tpMeasurement &apResult) const
{
    const tpLensType pLens = mpEngine ? mpEngine->lensType() : tpLensType();
    const QVector<double> &vOpds = apResult->mvOpdList;
    if (!pLens) {
        const double nCT = vOpds.size() >= 3 ? vOpds.at(2) : 0.0;
        apResult->setLayerThicknesses({nCT});
        return nCT;
    }
    const int nLayers = pLens->layerCount();
    const int nCount = nLayers > 0 ? nLayers : 1;
    // Two differences come before the lens, so n layers need n + 2. With fewer the CT is 0, which
    // updateDisplay treats as no CT.
    if (vOpds.size() < nCount + 2) {
        qWarning() << "tcQelController::computeCT"
                   << "Not enough OPDs available"
                   << "opd_list.count()=" << vOpds.size() << "num_layers=" << nCount;
        return 0.0;
    }
    QVector<double> vThicknesses;
    double nCT = 0.0;
    for (int i = 0; i < nCount; ++i) {
        const double nIndex = pLens->getGroupIndex(i);
        double nThickness = 0.0;
        if (std::fabs(nIndex) <= 1e-12)
            qWarning().noquote() << "tcQelController::computeCT"
                                 << "Lens " << pLens->name() << "layer " << i + 1 << "RI == 0!";
        else
            nThickness = vOpds.at(i + 2) / nIndex;
        // A layer with index 0 is entered as 0, so that the list keeps one entry per layer.
        vThicknesses.append(nThickness);
        nCT += nThickness;
    }
    apResult->setLayerThicknesses(vThicknesses);
    return nCT;
}

// The radius of the sphere whose cap has height s over a half chord h, with the edge flat taken
// off the half diameter. A PSag of 4 with a diameter of 14.2 and a flat of 0.1 gives h = 7.0 and
// (16 + 49) / 8 = 8.125.
double tcQelController::computeBce(const tpMeasurement &apResult) const
{
    const tpLensType pLens = mpEngine ? mpEngine->lensType() : tpLensType();
    const double s = apResult ? apResult->getCorrectedPSag() : 0.0;
    // Written as a negation so that a PSag that is not a number is refused along with 0 and
    // negative ones; the formula divides by it.
    if (!pLens || !(s > 0.0))
        return 0.0;
    const double h = apResult->getLensDiameter(0) / 2.0 - pLens->getEdgeFlatMM();
    return (s * s + h * h) / (2.0 * s);
}

QString tcQelController::bceText(const tpMeasurement &apResult) const
{
    // A result is made before the outline's diameters reach it: the BCE shown uses the current outline's. Without
    // a diameter in millimetres there is no BCE to show.
    QVector<double> vDiameters;
    {
        QMutexLocker cLock(&mcLensDataMutex);
        vDiameters = mcCurrentData.mvLensDiameters.isEmpty() ? mcLastData.mvLensDiameters : mcCurrentData.mvLensDiameters;
    }
    if (!apResult || vDiameters.isEmpty() || !(vDiameters.first() > 0.0) ||
        !tcPlatformData::instance()->isCameraCalibrated())
        return QString();
    // The diameters go on a copy, so showing the BCE leaves the result as it was.
    const tpMeasurement pWith(new tcMeasurement(*apResult));
    pWith->setLensDiameters(vDiameters);
    const double nBce = computeBce(pWith);
    return std::isfinite(nBce) && std::fabs(nBce) > 1e-12 ? QString::number(nBce) : QString();
}

// The sum of the two radii is the mean diameter: 7.1 and 7.0 give 14.1. The lens type's pair then
// corrects it, offset in x and gain in y, so gain 1 and offset 0.05 give 14.15.
double tcQelController::outlineDiameter(const tcEllipse &arOutline) const
{
    const double nDiameter = arOutline.getMajorRadius() + arOutline.getMinorRadius();
    if (!mpLensType)
        return nDiameter;
    const QPointF cCoeffs = mpLensType->getDiameterCoeffs();
    return cCoeffs.x() + cCoeffs.y() * nDiameter;
}

// Starts a search with empty working data. The record goes too, so that one from before the search
// is not given the outline found now.
void tcQelController::beginDetection()
{
    QMutexLocker cLock(&mcLensDataMutex);
    DBGLINE(1) << "tcQelController::onLensDetectStart"
               << "apLens=" << (mpLensType ? mpLensType->name() : QString());
    mcCurrentData.clear();
    mcCurrentData.mpMeasurement.reset();
    mbSearchFailed = false;
}

void tcQelController::addDiameterFit(int anDiameterIndex, const tcEllipse &arOutline, double anFitScore,
                                     double anDiameter, const QVector<tsEdgePoint> &arEdges)
{
    QMutexLocker cLock(&mcLensDataMutex);
    tsDiameterFit sFit;
    sFit.mnDiameterIndex = anDiameterIndex;
    sFit.mcEllipse = arOutline;
    sFit.mnFitScore = anFitScore;
    sFit.mnDiameter = anDiameter;
    sFit.mvEdges = arEdges;
    mcCurrentData.mvDiameterFits.append(sFit);
    // The main diameter's outline lends only its edge points for now. The axes follow in
    // finishDetection, so isValid stays false for the working outline until the search is over.
    if (anDiameterIndex == 0) {
        mcCurrentData.mcEllipse.mvVertexX = arOutline.mvVertexX;
        mcCurrentData.mcEllipse.mvVertexY = arOutline.mvVertexY;
    }
    if (mpLensType) {
        mcCurrentData.mvLensDiameters.append(anDiameter);
        // Sorted by size, since the detector's order need not be ascending.
        std::sort(mcCurrentData.mvLensDiameters.begin(), mcCurrentData.mvLensDiameters.end());
    }
    DBGLINE(2) << "mcCurrentData.mvLensDiameters=" << mcCurrentData.mvLensDiameters
               << "mcCurrentData.mvWedgeDataList.count()=" << mcCurrentData.mvDiameterFits.size();
}

// Completes the working data: outline centres become stage positions, the record still waiting for
// an outline gets outlines and diameters, and stability is judged. updateResult then makes this
// search the last finished one. It also runs for a search that found nothing, which then passes on
// an empty outline.
void tcQelController::finishDetection()
{
    // Must be read first: updateStability changes the lens state that it looks at.
    const bool bWasInPlace = isLensInPlace();
    {
        QMutexLocker cLock(&mcLensDataMutex);
        mcCurrentData.mcTimestamp = QDateTime::currentDateTimeUtc();
        mcCurrentData.mnDetection = ++mnDetections;
        // A record paired on its arrival keeps the outline it was measured with.
        const tpMeasurement m =
            mcCurrentData.mpMeasurement == mpPairedRecord ? tpMeasurement() : mcCurrentData.mpMeasurement;
        int k = 0;
        for (tsDiameterFit &rFit : mcCurrentData.mvDiameterFits) {
            // Mapped before anything uses the centre, since the stability check and the later
            // stage move both work in stage coordinates.
            rFit.mcEllipse.setCenter(tcPlatformData::instance()->mapMilToXy(rFit.mcEllipse.getCenter()));
            if (m)
                m->setEllipse(rFit.mcEllipse, k);
            if (rFit.mnDiameterIndex == 0) {
                // From here on the working outline is valid, which lets updateResult hand a
                // waiting record to the lens step.
                mcCurrentData.mcEllipse = rFit.mcEllipse;
                mcCurrentData.mnFitScore = rFit.mnFitScore;
                updateStability(mcCurrentData.mcEllipse);
                if (m) {
                    m->setFitScore(rFit.mnFitScore);
                    m->mnOOR = 2.0 * (rFit.mcEllipse.getMajorRadius() - rFit.mcEllipse.getMinorRadius());
                }
                emit ellipseFound(rFit.mcEllipse, rFit.mnFitScore);
            }
            mpDiameterPlot->setValue(rFit.mnDiameter, k, mcCurrentData.mcTimestamp.toMSecsSinceEpoch());
            if (mpLensType && m) {
                m->addLensDiameter(rFit.mnDiameter);
                DBGLINE(1) << "tcQelController::onLensDetectFinished"
                           << "Center:" << rFit.mcEllipse.getCenter() << "lens_diameter=" << rFit.mnDiameter
                           << "mpLens->getDiameterMM(wedge->getDiameterIndex())="
                           << mpLensType->getDiameterMM(rFit.mnDiameterIndex);
            }
            ++k;
        }
    }
    // This search no longer finds the lens the scans since the last one were paired with (gone, or moved or
    // changed): they leave the PSag watch, and the record paired meanwhile leaves the lens data.
    if (bWasInPlace && !passesWithoutLens() && !(isValid(mcCurrentData.mcEllipse) && meLensState >= eLensStable)) {
        mpLensStep->clearMeasurements();
        if (mcCurrentData.mpMeasurement && mcCurrentData.mpMeasurement == mpPairedRecord) {
            QMutexLocker cLock(&mcLensDataMutex);
            mcCurrentData.mpMeasurement.reset();
        }
    }
    // Called once the lock above is released, because updateResult takes the same mutex itself.
    updateResult();
    emit imageProcessingComplete();
}

// Judges whether the lens lies still, from the new outline against the working one and from the
// spread of the last outlines, and moves both states accordingly. A lens that stops being stable
// takes the run back to waiting even in the middle of a measurement.
void tcQelController::updateStability(const tcEllipse &arOutline)
{
    mlEllipseWindow.append(arOutline);
    while (mlEllipseWindow.size() > mnNumEllipsesToAverage)
        mlEllipseWindow.removeFirst();

    const tcEllipse &rWorking = mcCurrentData.mcEllipse;
    // In finishDetection both sides are the same outline, so this holds there for any limit above
    // 0. The comparisons are strict, so a limit of 0 is not met.
    const bool bOneImage =
        std::fabs(arOutline.getAveDiameter() - rWorking.getAveDiameter()) < mnMaxDiamSpan &&
        std::fabs(arOutline.getCenter().x() - rWorking.getCenter().x()) < mnMaxCenterSpan &&
        std::fabs(arOutline.getCenter().y() - rWorking.getCenter().y()) < mnMaxCenterSpan;
    // Until the window is full the comparison above stands in for it.
    bool bWindow = bOneImage;
    if (mlEllipseWindow.size() == mnNumEllipsesToAverage) {
        // Spans of the window's diameters and centres; mean and deviation only for the diagnostics.
        const auto span = [this](const std::function<double(const tcEllipse &)> &afValue, double &arMin,
                                 double &arMax, double &arMean, double &arDev) {
            arMin = arMax = afValue(mlEllipseWindow.first());
            double nSum = 0.0, nSquares = 0.0;
            for (const tcEllipse &rEllipse : qAsConst(mlEllipseWindow)) {
                const double v = afValue(rEllipse);
                arMin = std::min(arMin, v);
                arMax = std::max(arMax, v);
                nSum += v;
                nSquares += v * v;
            }
            const double n = double(mlEllipseWindow.size());
            arMean = nSum / n;
            // Rounding can make this slightly negative for nearly equal values, hence the test
            // before the root.
            const double nVariance = nSquares / n - arMean * arMean;
            arDev = nVariance > 0.0 ? std::sqrt(nVariance) : 0.0;
            return arMax - arMin;
        };
        double dMin, dMax, dMean, dDev, xMin, xMax, xMean, xDev, yMin, yMax, yMean, yDev;
        // The spread is largest minus smallest: diameters of 14.10, 14.12 and 14.11 span 0.02 and
        // pass a limit of 0.05.
        const bool bDiam = span([](const tcEllipse &e) { return e.getAveDiameter(); }, dMin, dMax, dMean, dDev) <
                           mnMaxDiamSpan;
        const bool bX = span([](const tcEllipse &e) { return e.getCenter().x(); }, xMin, xMax, xMean, xDev) <
                        mnMaxCenterSpan;
        const bool bY = span([](const tcEllipse &e) { return e.getCenter().y(); }, yMin, yMax, yMean, yDev) <
                        mnMaxCenterSpan;
        bWindow = bDiam && bX && bY;
        DBGLINE(2) << "mnNumEllipsesToAverage=" << mnNumEllipsesToAverage << bDiam << bX << bY << "min_d=" << dMin
                   << "max_d=" << dMax << "mean_d=" << dMean << "stdev_d=" << dDev << "min_x=" << xMin
                   << "max_x=" << xMax << "mean_x=" << xMean << "stdev_x=" << xDev << "min_y=" << yMin
                   << "max_y=" << yMax << "mean_y=" << yMean << "stdev_y=" << yDev;
    }

    // With a lens type chosen, a found lens leaves Idle here as the next gauge record would have it leave.
    // Otherwise a lens that settles before the gauge's first record shows LENS STABLE while the controller
    // stays Idle, and the operator's Center Beam then only moves the stage and never starts the measurement.
    if (meControllerState == eIdle && mpEngine && mpEngine->lensType() && !passesWithoutLens()) {
        setState(eWaitForDiamStability);
        emit newState(currentStateName());
    }
    const int nOld = meControllerState;
    const bool bStable = bOneImage && bWindow;
    if (bStable && meControllerState == eWaitForDiamStability)
        setState(eLensSettled);
    else if (!bStable && meControllerState != eWaitForDiamStability)
        setState(eWaitForDiamStability);
    if (meControllerState != nOld) {
        DBGLINE(1) << "Changing state from" << stateName(nOld) << "to" << currentStateName();
    }

    // Outlines that differ from the last ones: another lens (or this one moved) is in place.
    if (!bWindow)
        mbSavedLensInPlace = false;
    // A lens not yet stable follows the window alone. One that is stable or ready to save falls
    // back only when either check fails, so a steady search does not take OK TO SAVE away.
    if (meLensState == eNoLens || meLensState == eLensFound)
        meLensState = bWindow ? eLensStable : eLensFound;
    else if (!bStable)
        meLensState = eLensFound;
    DBGLINE(2) << "meControllerState=" << meControllerState << "one_img_stable=" << bOneImage
               << "ave_stable=" << bWindow << "meLensState=" << meLensState;
    computeLensState();

    // Samples a trend once per stable search; sampling once per gauge result is decided in
    // computeResult.
    if (isTrendMode() && meLensState >= eLensStable && (mnFlags & eSampleEveryDetection))
        trendSample(mcCurrentData.mpMeasurement);
}

QVector<tcQelController::tsDiameterFit> tcQelController::getDiameterFits() const
{
    QMutexLocker cLock(&mcLensDataMutex);
    DBGLINE(2) << "tcQelController::getDiameterFitData"
               << "mcLastData.mvLensDiameters=" << mcLastData.mvLensDiameters
               << "mcLastData.mvWedgeDataList.count()=" << mcLastData.mvDiameterFits.size();
    return mcLastData.mvDiameterFits;
}

// Takes an outline the detector reports during its search. It feeds the score and the stability
// window but not the working outline, which addDiameterFit and finishDetection fill in.
void tcQelController::slot_ellipseFound(const tcEllipse &arOutline, double anScore)
{
    DBGLINE(1) << arOutline << currentStateName() << sender();
    if (!isValid(arOutline))
        return;
    if (!isValid(mcCurrentData.mcEllipse)) {
        DBGLINE(1) << "Found newly valid ellipse" << arOutline;
    }
    mcCurrentData.mnFitScore = anScore;
    updateStability(arOutline);
    mcCurrentData.mcTimestamp = QDateTime::currentDateTimeUtc();
    mcCurrentData.mnDetection = ++mnDetections;
}

void tcQelController::onLensDetectStart(MIL_ID, tpLensType apLens)
{
    DBGLINE(1) << "tcQelController::onLensDetectStart"
               << "apLens=" << (apLens ? apLens->name() : QString());
    beginDetection();
}

// Receives one diameter of the running search; a null pointer says that one was not found.
void tcQelController::updateDiameterFitData(tpWedgeDataList apWedge)
{
    if (!apWedge) {
        // A diameter that was not found fails the whole search: outlines of the other diameters alone would
        // give the record a partial set of diameters.
        QMutexLocker cLock(&mcLensDataMutex);
        // Stays set until the next beginDetection, so diameters that arrive later in this search
        // are ignored and finishDetection finds no outline at all.
        mbSearchFailed = true;
        mcCurrentData.clear();
    } else if (!mbSearchFailed) {
        // A copy: the stage centre written into it later must not reach the detector's other listeners.
        tcEllipse cOutline = apWedge->mcEllipse;
        if (apWedge->mnDiameterIndex == 0) {
            const auto *pCalibration =
                qobject_cast<const tcCameraCalibration *>(tcPlatformData::instance()->cameraCalibration());
            cOutline.mvVertexX.clear();
            cOutline.mvVertexY.clear();
            for (const CWedgeData &rWedge : apWedge->mvWedges) {
                const QPointF cPoint = rWedge.edgePt;
                // Edge points are in millimetres with a calibrated camera object and stay in
                // pixels without one.
                cOutline.mvVertexX.append(pCalibration ? pCalibration->pixelsToMM(cPoint.x()) : cPoint.x());
                cOutline.mvVertexY.append(pCalibration ? pCalibration->pixelsToMM(cPoint.y()) : cPoint.y());
            }
        }
        {
            // Held for the append alone: addDiameterFit takes the same mutex itself.
            QMutexLocker cLock(&mcLensDataMutex);
            mcCurrentData.mvWedgeDataList.append(apWedge);
        }
        // Every wedge's edge point for the overlay's vertices; a wedge without a chosen edge took no part.
        QVector<tsEdgePoint> vEdges;
        vEdges.reserve(int(apWedge->mvWedges.size()));
        for (const CWedgeData &rWedge : apWedge->mvWedges)
            vEdges.append({rWedge.edgePt, rWedge.mnEdgeIndex < 0 ? -1 : rWedge.mnIndex});
        addDiameterFit(apWedge->mnDiameterIndex, cOutline, apWedge->mnFitScore, outlineDiameter(apWedge->mcEllipse),
                       vEdges);
    }
    // Sent for a missing diameter too, so listeners learn of the failure from the null pointer.
    emit diameterFitData(apWedge);
}

void tcQelController::onLensDetectFinished()
{
    finishDetection();
}

// The list is a copy taken under the lock, but its entries point to the same data the detector
// sent, so callers should only read them.
QVector<tpWedgeDataList> tcQelController::getDiameterFitData() const
{
    QMutexLocker cLock(&mcLensDataMutex);
    return mcLastData.mvWedgeDataList;
}

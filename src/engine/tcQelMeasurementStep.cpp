/*
 * Collects lens records for one step and decides when the PSag has settled. Each record passed to
 * addMeasurement enters the block window, and its PSag is compared with the running mean. A jump
 * beyond the permitted span, or a record with too few peaks, empties everything and the settling
 * starts again. computeBlockAverage later averages the lens values of whatever records the window
 * still holds.
 */
#include "engine/tcQelMeasurementStep.h"

#include <QIODevice>

#include <algorithm>
#include <cmath>
#include <numeric>

// A block holds at least one record, because addMeasurement takes the record index modulo the
// block size.
tcQelMeasurementStep::tcQelMeasurementStep(const QString &arName, int anPerBlock, int anBlockCount,
                                           int anRequiredPeaks, int anEntryType, int anStepId)
    : tcMeasurementStep(arName, std::max(1, anPerBlock), anBlockCount, anRequiredPeaks, anEntryType, anStepId)
{
}

void tcQelMeasurementStep::setSalineRI(double anValue)
{
    DBGLINE(2) << "mnSalineRI=" << mnSalineRI << "value=" << anValue;
    mnSalineRI = anValue;
}

// At least one value is needed: with zero, addMeasurement would empty its PSag list and then
// divide by its size.
void tcQelMeasurementStep::setNumPSagsSettle(int anCount)
{
    mnNumPSagsSettle = std::max(1, anCount);
}

double tcQelMeasurementStep::currentPSagSpan(bool *apWithinSpan) const
{
    // The caller may pass null when only the span matters. A span exactly at the limit counts as
    // within it.
    if (apWithinSpan)
        *apWithinSpan = mnMaxPSagSpan >= mnCurrPSagSpan;
    return mnCurrPSagSpan;
}

void tcQelMeasurementStep::clearMeasurements()
{
    DBGLINE(2) << "tcQelMeasurementStep::clearMeasurements";
    mvPSags.clear();
    // A mean of zero tells addMeasurement that there is no reference yet, so the next PSag is
    // accepted whatever its value.
    mbOkToProceed = false;
    mnCurrPSagSpan = 9999.0;
    mnPSagMean = 0.0;
    mlMeasurements.clear();
}

bool tcQelMeasurementStep::addMeasurement(const tpMeasurement &apRecord, bool *)
{
    if (!apRecord)
        return false;
    const int nBefore = mlMeasurements.size();
    apRecord->meType = meEntryType;
    apRecord->mnIndex = nBefore % mnPerBlock;
    apRecord->mnBlockId = mnCompletedBlocks;
    mlMeasurements.append(apRecord);
    // The window slides: with three records per block, the fourth pushes out the first.
    if (mlMeasurements.size() > mnPerBlock)
        mlMeasurements.removeFirst();

    const QVector<QPointF> vPeaks = apRecord->getPeaks(tcMeasurement::eMillimetres);
    const QList<double> lOpds = apRecord->getOpdList();
    // Three peaks give the two path differences the sag needs; a record with fewer cannot be watched.
    if (vPeaks.size() < 3 || lOpds.size() < 2) {
        // The record just appended goes too, yet the call still returns true; false is returned
        // only for a null record.
        clearMeasurements();
        return true;
    }
    // A path difference is an optical length; dividing by the saline's refractive index gives the
    // geometric sag.
    const double nPSag = lOpds.at(1) / mnSalineRI;
    DBGLINE(2) << "peaks=" << vPeaks << "lens_psag=" << lOpds.at(1) << "opd_list=" << lOpds;

    const double nJump = std::fabs(nPSag - mnPSagMean);
    // With a limit of 0.01 and PSags 1.000 and 1.004, the mean is 1.002; a next value of 1.008 is
    // 0.006 away and joins, while 1.020 is 0.018 away and restarts the series.
    if (std::fabs(mnPSagMean) <= 1e-12 || nJump <= mnMaxPSagSpan) {
        mvPSags.append(nPSag);
        while (mvPSags.size() > mnNumPSagsSettle)
            mvPSags.removeFirst();
        mnPSagMean = std::accumulate(mvPSags.cbegin(), mvPSags.cend(), 0.0) / double(mvPSags.size());
        // The span is judged only on a full list. Once set, mbOkToProceed stays set here until
        // clearMeasurements, even if a later span is wider.
        if (mvPSags.size() == mnNumPSagsSettle) {
            const auto cMinMax = std::minmax_element(mvPSags.cbegin(), mvPSags.cend());
            mnCurrPSagSpan = *cMinMax.second - *cMinMax.first;
            if (mnMaxPSagSpan >= mnCurrPSagSpan)
                mbOkToProceed = true;
            DBGLINE(2) << "tcQelMeasurementStep::addMeasurement"
                       << "lens_psag=" << nPSag << "max=" << *cMinMax.second << "min=" << *cMinMax.first
                       << "mnCurrPSagSpan=" << mnCurrPSagSpan << "mnMaxPSagSpan=" << mnMaxPSagSpan
                       << "mbOkToProceed=" << mbOkToProceed;
        } else {
            DBGLINE(2) << "lens_psag=" << nPSag << "mvPSags.count()=" << mvPSags.size();
        }
    } else {
        clearMeasurements();
    }
    return true;
}

tpMeasurement tcQelMeasurementStep::computeBlockAverage(QIODevice *apLog)
{
    tpMeasurement pResult(new tcMeasurement(tcMeasurement::eNone));
    const int nBlock = mlBlockResults.size();
    tsSums sSums = startSums();
    tpMeasurement pLast;
    int nAveraged = 0;
    double nCT = 0.0, nPSag = 0.0, nDiameter = 0.0, nOOR = 0.0, nBCE = 0.0;
    for (const tpMeasurement &pRecord : qAsConst(mlMeasurements)) {
        // Records that the base's summing turns down are left out of the lens sums and the count
        // alike, so both averages rest on the same records.
        if (!sumBlockRecord(pRecord, nBlock, sSums, apLog))
            continue;
        nCT += pRecord->getLensCT();
        nPSag += pRecord->getCorrectedPSag();
        nDiameter += pRecord->getLensDiameter(0);
        nOOR += pRecord->mnOOR;
        nBCE += pRecord->mnBCE;
        ++nAveraged;
        pLast = pRecord;
    }
    // With no accepted record the division is skipped and the lens values stay zero; pLast is then
    // null when finishBlockAverage gets it.
    if (nAveraged > 0) {
        const double nN = double(nAveraged);
        nCT /= nN;
        nPSag /= nN;
        nDiameter /= nN;
        nOOR /= nN;
        nBCE /= nN;
    }
    pResult->setLensCT(nCT);
    pResult->setCorrectedPSag(nPSag);
    pResult->mnOOR = nOOR;
    pResult->mnBCE = nBCE;
    pResult->addLensDiameter(nDiameter);
    finishBlockAverage(*pResult, sSums, nAveraged, nBlock, pLast, apLog);
    return pResult;
}

tpMeasurement tcQelMeasurementStep::computeStepAverage(QIODevice *apLog)
{
    tpMeasurement pResult = stepAverage(apLog, "tcQelMeasurementStep::computeStepAverage");
    DBGLINE(2) << "meas.count()=" << mlBlockResults.size();
    return pResult;
}

/*
 * Collects records into blocks and averages them in two stages, records into a block average and
 * block averages into a step average. addMeasurement stamps a record with its block number, and
 * computeBlockAverage picks the records whose number equals the count of block results filed so
 * far. The caller must therefore file each average with addBlockResult before it asks for the next
 * one. Peaks are summed by position and named values by key, and the named values are also written
 * back to the shared records.
 */
#include "engine/tcMeasurementStep.h"

#include <QCoreApplication>
#include <QIODevice>

#include <algorithm>

#include "core/tnSystem.h"

namespace
{
// A scan record carries at most this many peaks; averages never grow past it.
constexpr int cnMaxPeaks = tsDataZar::cnMaxPeaks;

// The block id compared here is the one addMeasurement wrote; records of other types in the same
// block stay out of the average.
bool isAveraged(const tcMeasurement &arRecord, int anBlock)
{
    return arRecord.mnBlockId == anBlock &&
           (arRecord.meType == tcMeasurement::eWait || arRecord.meType == tcMeasurement::eNormal);
}
} // namespace

tcMeasurementStep::tcMeasurementStep(const QString &arName, int anPerBlock, int anBlockCount, int anRequiredPeaks,
                                     int anEntryType, int anStepId)
    : tcDebugSource("tcMeasurementStep"), mnPerBlock(anPerBlock), mnBlockCount(anBlockCount), mnStepId(anStepId),
      mcName(arName), mnRequiredPeaks(anRequiredPeaks), meEntryType(anEntryType)
{
}

tcMeasurementStep::~tcMeasurementStep() = default;

// The lists and both counters go back together: new records take their block id from
// mnCompletedBlocks, and averaging looks for the id equal to the size of mlBlockResults, so the
// two must start from 0 at the same time.
void tcMeasurementStep::clearMeasurements()
{
    mlMeasurements.clear();
    mlBlockResults.clear();
    mlStepResults.clear();
    mnCompletedBlocks = 0;
    mnBlocksBegun = 0;
}

// With 3 records per block and 2 blocks there is room for 6. The third record gets index 2 and
// block 0 and completes that block; the fourth gets index 0 and block 1; a seventh is refused.
bool tcMeasurementStep::addMeasurement(const tpMeasurement &apRecord, bool *apBlockChanged)
{
    const int nBlocksBefore = mnCompletedBlocks;
    bool bTaken = false;
    // 64-bit product: the counts come from settings and must not overflow into "room left".
    const qint64 nCapacity = qint64(mnPerBlock) * qint64(mnBlockCount);
    // The tests for 0 also protect the remainder by mnPerBlock below.
    if (apRecord && mnPerBlock != 0 && mnBlockCount != 0 && mlMeasurements.size() < nCapacity) {
        const int nBefore = mlMeasurements.size();
        apRecord->meType = meEntryType;
        apRecord->mnIndex = nBefore % mnPerBlock;
        // Read before the counter rises, so the record that fills a block still belongs to it.
        apRecord->mnBlockId = mnCompletedBlocks;
        mlMeasurements.append(apRecord);
        DBGLINE(1) << "Adding measurement to block" << mnCompletedBlocks << "-" << mlMeasurements.size() << "-"
                   << mnPerBlock << apRecord->mvActivePeaks;
        if (mlMeasurements.size() % mnPerBlock == 0) {
            ++mnCompletedBlocks;
            DBGLINE(1) << "Adding new block" << mnCompletedBlocks << "of" << mnBlockCount;
        }
        mnBlocksBegun = std::max(mnBlocksBegun, mnCompletedBlocks + 1);
        bTaken = true;
    }
    // Written for a refused record too, which then reports no change.
    if (apBlockChanged)
        *apBlockChanged = mnCompletedBlocks != nBlocksBefore;
    return bTaken;
}

bool tcMeasurementStep::isComplete() const
{
    // Counts filed averages and not records: a step full of records is not complete until its
    // block averages have come back through addBlockResult.
    return mlBlockResults.size() >= mnBlockCount;
}

void tcMeasurementStep::addBlockResult(const tpMeasurement &apRecord)
{
    DBGLINE(2) << "Adding block result" << (apRecord ? apRecord->meType : -1) << "to" << mcName;
    mlBlockResults.append(apRecord);
}

tpMeasurement tcMeasurementStep::getLastMeasurement() const
{
    return mlMeasurements.isEmpty() ? tpMeasurement() : mlMeasurements.last();
}

QString tcMeasurementStep::progressText() const
{
    const qint64 nTotal = qint64(mnBlockCount) * qint64(mnPerBlock);
    const qint64 nRemaining = nTotal - mlMeasurements.size();
    return mcName + QCoreApplication::translate("tcMeasurementStep", " block %1 of %2")
                        .arg(mlBlockResults.size() + 1)
                        .arg(mnBlockCount) +
           QCoreApplication::translate("tcMeasurementStep", " [measurement %1 of %2]")
               .arg(mlMeasurements.size())
               .arg(nTotal) +
           QCoreApplication::translate("tcMeasurementStep", " : %1 remaining")
               .arg(tnSystem::durationToString(tnSystem::readingsToSeconds(nRemaining)));
}

// A difference whose peaks are missing is left out and not set to 0, so averages can tell missing
// from zero. For 4 or more required peaks at least five must be present: peaks at 0, 1, 3, 6 and
// 10 give XL = 6 - 3 = 3, XT = 10 - 1 = 9 and X2 = 10 - 6 = 4.
QMap<QString, double> tcMeasurementStep::namedValues(const QVector<QPointF> &arPeaks, int anRequiredPeaks)
{
    QMap<QString, double> cValues;
    const int n = std::min(arPeaks.size(), cnMaxPeaks);
    const auto x = [&arPeaks](int i) { return arPeaks.at(i).x(); };
    if (anRequiredPeaks <= 0) {
        for (int i = 1; i < n; ++i)
            cValues.insert(QStringLiteral("OPD%1").arg(i), x(i) - x(i - 1));
    } else if (anRequiredPeaks <= 3) {
        if (n > 2)
            cValues.insert(QStringLiteral("XS"), x(2) - x(1));
    } else if (n > 4) {
        cValues.insert(QStringLiteral("XL"), x(3) - x(2));
        cValues.insert(QStringLiteral("XT"), x(4) - x(1));
        cValues.insert(QStringLiteral("X2"), x(4) - x(3));
    }
    return cValues;
}

// The peaks start at full length so that they can be added by index. The four keys are set to 0 up
// front, so a step that requires peaks has them in its result even if no record supplied them.
tcMeasurementStep::tsSums tcMeasurementStep::startSums() const
{
    tsSums sSums;
    sSums.mvPeaks = QVector<QPointF>(cnMaxPeaks, QPointF(0.0, 0.0));
    if (mnRequiredPeaks > 0)
        for (const char *pKey : {"XL", "XS", "XT", "X2"})
            sSums.mcValues.insert(QLatin1String(pKey), 0.0);
    return sSums;
}

void tcMeasurementStep::addPeaks(tsSums &arSums, const QVector<QPointF> &arPeaks)
{
    const int n = std::min(arPeaks.size(), cnMaxPeaks);
    for (int j = 0; j < n; ++j)
        arSums.mvPeaks[j] += arPeaks.at(j);
    arSums.mnLargestPeakCount = std::max(arSums.mnLargestPeakCount, n);
}

tpMeasurement tcMeasurementStep::computeBlockAverage(QIODevice *apLog)
{
    tpMeasurement pResult(new tcMeasurement(tcMeasurement::eNone));
    // The number of averages already filed is the number of the block to average now.
    const int nBlock = mlBlockResults.size();
    tsSums sSums = startSums();
    tpMeasurement pLast;
    int nAveraged = 0;
    for (const tpMeasurement &pRecord : qAsConst(mlMeasurements)) {
        if (!sumBlockRecord(pRecord, nBlock, sSums, apLog))
            continue;
        ++nAveraged;
        // The last record averaged lends the result its temperatures, position and outline.
        pLast = pRecord;
    }
    finishBlockAverage(*pResult, sSums, nAveraged, nBlock, pLast, apLog);
    return pResult;
}

bool tcMeasurementStep::sumBlockRecord(const tpMeasurement &apRecord, int anBlock, tsSums &arSums,
                                       QIODevice *apLog) const
{
    if (!apRecord || !isAveraged(*apRecord, anBlock))
        return false;
    const QVector<QPointF> vPeaks = apRecord->getPeaks(tcMeasurement::eMillimetres);
    const QMap<QString, double> cNamed = namedValues(vPeaks, mnRequiredPeaks);
    apRecord->setOpdMap(cNamed);
    for (auto it = cNamed.constBegin(); it != cNamed.constEnd(); ++it) {
        arSums.mcValues[it.key()] += it.value();
        // Counted per key, because a record with too few peaks lacks some of them.
        ++arSums.mcCounts[it.key()];
    }
    addPeaks(arSums, vPeaks);
    apRecord->writeTo(mcName, apLog);
    DBGLINE(2) << vPeaks;
    return true;
}

void tcMeasurementStep::finishBlockAverage(tcMeasurement &arResult, tsSums &arSums, int anAveraged, int anBlock,
                                           const tpMeasurement &apLast, QIODevice *apLog) const
{
    // Cuts the sums to the longest record, so the result has no trailing zero peaks.
    arSums.mvPeaks.resize(arSums.mnLargestPeakCount);
    if (anAveraged > 0) {
        for (QPointF &rPeak : arSums.mvPeaks)
            rPeak /= double(anAveraged);
        for (auto it = arSums.mcValues.begin(); it != arSums.mcValues.end(); ++it) {
            // Each named value is divided by the number of records that had it: XS of 2.0 and 4.0
            // from two of three records averages to 3.0.
            const int nCount = arSums.mcCounts.value(it.key(), 0);
            if (nCount > 0)
                it.value() /= double(nCount);
        }
    }
    arResult.mvActivePeaks = arSums.mvPeaks;
    arResult.setOpdMap(arSums.mcValues);
    arResult.meStatus = 1;
    arResult.mnBlockId = anBlock;
    arResult.meType = tcMeasurement::eMBlock;
    // A step id of -1 means the step has none; the record then gets index 0.
    arResult.mnIndex = mnStepId == -1 ? 0 : mnStepId;
    if (apLast) {
        arResult.mvTempValues = apLast->mvTempValues;
        arResult.mcPosition = apLast->mcPosition;
        arResult.setEllipse(apLast->getEllipse(), 0);
    }
    DBGLINE(2) << "block" << anBlock << "of" << mnBlocksBegun << "index" << mnStepId;
    DBGLINE(2) << "Averaged" << anAveraged << "of" << mlMeasurements.size() << arResult.mvActivePeaks
               << arResult.mvOpdMap;
    arResult.writeTo(mcName, apLog);
}

tpMeasurement tcMeasurementStep::computeStepAverage(QIODevice *apLog)
{
    return stepAverage(apLog, "tcMeasurementStep::computeStepAverage");
}

// Each block average weighs the same, however many records it came from. Null entries are skipped
// and do not count in the divisor.
tpMeasurement tcMeasurementStep::stepAverage(QIODevice *apLog, const char *apWhere)
{
    tpMeasurement pResult(new tcMeasurement(tcMeasurement::eNone));
    const QList<tpMeasurement> lBlocks = mlBlockResults;
    // Too few blocks give a warning and no refusal: the average is made from those present. The
    // name is passed last but lands in front, since arg fills the lowest numbered place first.
    if (lBlocks.size() < mnBlockCount)
        qWarning().noquote() << QStringLiteral("%3... not enough block averages [%1 != %2]")
                                    .arg(lBlocks.size())
                                    .arg(mnBlockCount)
                                    .arg(mcName);
    tsSums sSums = startSums();
    int nCount = 0;
    tpMeasurement pLast;
    for (const tpMeasurement &pBlock : lBlocks) {
        if (!pBlock)
            continue;
        const int n = std::min(pBlock->mvActivePeaks.size(), cnMaxPeaks);
        for (int j = 0; j < n; ++j)
            sSums.mvPeaks[j] += pBlock->mvActivePeaks.at(j);
        for (auto it = pBlock->mvOpdMap.constBegin(); it != pBlock->mvOpdMap.constEnd(); ++it)
            sSums.mcValues[it.key()] += it.value();
        ++nCount;
        pLast = pBlock;
    }
    if (nCount == 0) {
        qWarning().noquote() << QStringLiteral("%1:Step %2 NO MEASUREMENTS!").arg(QLatin1String(apWhere), mcName);
        // Avoids dividing by 0 below; the result is then a record of zeros.
        nCount = 1;
    }
    for (QPointF &rPeak : sSums.mvPeaks)
        rPeak /= double(nCount);
    for (double &rValue : sSums.mcValues)
        rValue /= double(nCount);
    pResult->setOpdMap(sSums.mcValues);
    pResult->mvActivePeaks = sSums.mvPeaks;
    if (pLast)
        pResult->mvTempValues = pLast->mvTempValues;
    pResult->mnBlockId = 0;
    pResult->meStatus = 1;
    pResult->meType = tcMeasurement::eAverage;
    pResult->mnIndex = mnStepId == -1 ? 0 : mnStepId;
    pResult->writeTo(mcName, apLog);
    return pResult;
}

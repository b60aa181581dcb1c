// Measurement steps: block filling, block and step averages, progress text, and the lens step's PSag watch.

#include <QBuffer>
#include <QtTest>

#include "engine/tcIdleMeasurementStep.h"
#include "engine/tcMeasurementStep.h"
#include "engine/tcQelMeasurementStep.h"
#include "engineFixtures.h"

// QFETCH and QCOMPARE are macros, and the comma in the bare template type would split their
// arguments; the alias avoids that.
typedef QMap<QString, double> tmValues;

// The steps are tested on their own, without a controller or an engine. Records enter through
// addMeasurement, computeBlockAverage condenses a block, addBlockResult files that average, and
// computeStepAverage works on the filed averages. Computing and filing are separate calls, so
// whoever drives a step must make both. The lens step differs: it is complete when its PSag values
// have settled, with no block result filed.
class tst_MeasurementSteps : public QObject
{
    Q_OBJECT

private slots:
    void fillsBlocksThenRefuses();
    void refusesWithoutBlocks_data();
    void refusesWithoutBlocks();
    void completesOnlyWithBlockResults();
    void blockAverageOfSelectedRecords();
    void namedValues_data();
    void namedValues();
    void emptyBlockAverage();
    void stepAverageKeepsSixteenPeaks();
    void progressText_data();
    void progressText();
    void idleStepDropsRecords();
    void averagesWrittenToLog();

    void lensStepSettles_data();
    void lensStepSettles();
    void lensStepSpanEqualSettles();
    void lensStepJumpClears();
    void lensStepFewPeaksClears();
    void lensStepWindowLength();
    void lensStepBlockAverage();
};

void tst_MeasurementSteps::fillsBlocksThenRefuses()
{
    tcMeasurementStep cStep(QStringLiteral("Step"), 3, 2, 0, tcMeasurement::eNormal, -1);
    // The index counts within a block and starts again with each one: the fifth record (i = 4) has
    // index 1 in block 1.
    const QVector<int> vIndex{0, 1, 2, 0, 1, 2};
    const QVector<int> vBlock{0, 0, 0, 1, 1, 1};
    for (int i = 0; i < 6; ++i) {
        tpMeasurement pRecord = makeRecord({1.0, 2.0});
        // The sequence number belongs to the caller. It is set to values unlike the index so that
        // an overwrite would show.
        pRecord->mnSequence = 100 + i;
        // Starting from true shows that the step also writes false, for every record that does not
        // close a block.
        bool bChanged = true;
        QVERIFY(cStep.addMeasurement(pRecord, &bChanged));
        QCOMPARE(pRecord->meType, int(tcMeasurement::eNormal));
        QCOMPARE(pRecord->mnIndex, vIndex.at(i));
        QCOMPARE(pRecord->mnBlockId, vBlock.at(i));
        QCOMPARE(pRecord->mnSequence, 100 + i);
        QCOMPARE(bChanged, i == 2 || i == 5);
    }
    QCOMPARE(cStep.getBlockCount(), 2);
    // Once a block is full the next one counts as begun, even past the last: two full blocks give
    // 3.
    QCOMPARE(cStep.getBlocksBegun(), 3);
    tpMeasurement pSeventh = makeRecord({1.0, 2.0});
    bool bChanged = true;
    // A full step refuses the record, sets the flag to false and leaves the record's type as it
    // was. The type is stamped only on records that are accepted.
    QVERIFY(!cStep.addMeasurement(pSeventh, &bChanged));
    QVERIFY(!bChanged);
    QCOMPARE(pSeventh->meType, int(tcMeasurement::eNone));
    QCOMPARE(cStep.getMeasurements().size(), 6);

    // Clearing resets the records and both block counters, after which the step takes records
    // again.
    cStep.clearMeasurements();
    QCOMPARE(cStep.getBlockCount(), 0);
    QCOMPARE(cStep.getBlocksBegun(), 0);
    QVERIFY(cStep.getLastMeasurement().isNull());
    QVERIFY(cStep.addMeasurement(makeRecord({1.0}), nullptr));
}

void tst_MeasurementSteps::refusesWithoutBlocks_data()
{
    QTest::addColumn<int>("perBlock");
    QTest::addColumn<int>("blocks");
    // A zero in either number leaves no room for any record, so even the first is refused and
    // keeps its type.
    QTest::newRow("per-block 0") << 0 << 2;
    QTest::newRow("block count 0") << 3 << 0;
}

void tst_MeasurementSteps::refusesWithoutBlocks()
{
    QFETCH(int, perBlock);
    QFETCH(int, blocks);
    tcMeasurementStep cStep(QStringLiteral("Step"), perBlock, blocks, 0, tcMeasurement::eNormal, -1);
    tpMeasurement pRecord = makeRecord({1.0, 2.0});
    QVERIFY(!cStep.addMeasurement(pRecord, nullptr));
    QCOMPARE(pRecord->meType, int(tcMeasurement::eNone));
}

void tst_MeasurementSteps::completesOnlyWithBlockResults()
{
    tcMeasurementStep cStep(QStringLiteral("Step"), 1, 2, 0, tcMeasurement::eNormal, -1);
    QVERIFY(cStep.addMeasurement(makeRecord({1.0, 2.0}), nullptr));
    QVERIFY(cStep.addMeasurement(makeRecord({1.0, 2.0}), nullptr));
    // Both blocks are full of records here, yet the step is not complete, because only filed block
    // results count.
    QVERIFY(!cStep.isComplete());
    cStep.addBlockResult(cStep.computeBlockAverage(nullptr));
    QVERIFY(!cStep.isComplete());
    cStep.addBlockResult(cStep.computeBlockAverage(nullptr));
    QVERIFY(cStep.isComplete());
}

void tst_MeasurementSteps::blockAverageOfSelectedRecords()
{
    // Three records of block 0 (required peaks 2: "XS" = x2 - x1), by hand:
    //   peaks (1, 2, 4), (1, 2.5, 5), (1, 3, 6) -> XS 2, 2.5, 3 -> mean 2.5; peak 1 mean 2.5, peak 2 mean 5.
    tcMeasurementStep cStep(QStringLiteral("Step"), 3, 2, 2, tcMeasurement::eNormal, 7);
    // Each row holds the peak positions of one record. The peak heights are 100, 200 and 300, so a
    // mean height also shows which records took part.
    const QVector<QVector<double>> vPositions{{1, 2, 4}, {1, 2.5, 5}, {1, 3, 6}};
    for (int i = 0; i < 3; ++i) {
        tpMeasurement pRecord(new tcMeasurement);
        for (double x : vPositions.at(i))
            pRecord->mvActivePeaks.append(QPointF(x, 100.0 * (i + 1)));
        pRecord->mvTempValues.insert(1, 20.0 + i);
        pRecord->mcPosition = QPointF(i, -i);
        pRecord->setEllipse(tcEllipse(QPointF(i, i), 0.0, 3.0 + i, 2.9), 0);
        QVERIFY(cStep.addMeasurement(pRecord, nullptr));
    }
    // Records that are left out: another block, and types other than WAIT or NORMAL.
    tpMeasurement pOther = makeRecord({1, 10, 100});
    // Block 0 is full after three records, so this one opens block 1. Its far-off peaks would
    // shift the means visibly if it were included.
    QVERIFY(cStep.addMeasurement(pOther, nullptr));
    QCOMPARE(pOther->mnBlockId, 1);
    // The list holds shared pointers, so this changes the type of the step's own record and takes
    // the third one out of the average.
    cStep.getMeasurements().at(2)->meType = tcMeasurement::eMBlock;

    tpMeasurement pAverage = cStep.computeBlockAverage(nullptr);
    QCOMPARE(pAverage->meType, int(tcMeasurement::eMBlock));
    QCOMPARE(pAverage->meStatus, 1);
    QCOMPARE(pAverage->mnBlockId, 0);
    // The last constructor argument becomes the index of the average. A step built with -1 gives 0
    // instead, as the empty average further down shows.
    QCOMPARE(pAverage->mnIndex, 7);
    // Only the first two records are averaged now.
    QCOMPARE(pAverage->mvActivePeaks.size(), 3);
    // With the third record gone the means are (2 + 2.5) / 2 = 2.25 for the position and (100 +
    // 200) / 2 = 150 for the height.
    QCOMPARE(pAverage->mvActivePeaks.at(1), QPointF(2.25, 150.0));
    QCOMPARE(pAverage->mvActivePeaks.at(2), QPointF(4.5, 150.0));
    // A step that wants peaks presets all four layer keys to 0, so XL, XT and X2 are present
    // although two wanted peaks yield only XS.
    QCOMPARE(pAverage->mvOpdMap, (tmValues{{"XS", 2.25}, {"XL", 0.0}, {"XT", 0.0}, {"X2", 0.0}}));
    // The last averaged record gives temperatures, position and ellipse.
    QCOMPARE(pAverage->mvTempValues.value(1), 21.0);
    // The last record averaged is the one with i = 1, which gives (1, -1) here and a major radius
    // of 3.0 + 1 = 4.0. These values are taken over, not averaged.
    QCOMPARE(pAverage->mcPosition, QPointF(1, -1));
    QCOMPARE(pAverage->getEllipse().getMajorRadius(), 4.0);
    // Averaged records carry their named values now.
    QCOMPARE(cStep.getMeasurements().at(0)->mvOpdMap, (tmValues{{"XS", 2.0}}));
    // The average is returned but not filed; that takes a call to addBlockResult.
    QVERIFY(cStep.getBlockResults().isEmpty());
}

void tst_MeasurementSteps::namedValues_data()
{
    QTest::addColumn<int>("required");
    QTest::addColumn<QVector<double>>("positions");
    QTest::addColumn<tmValues>("values");
    // With no wanted number, each gap between neighbouring peaks becomes a numbered path
    // difference: 2 - 1 = 1, 4 - 2 = 2 and 7 - 4 = 3.
    QTest::newRow("none: OPDs") << 0 << QVector<double>{1, 2, 4, 7} << tmValues{{"OPD1", 1}, {"OPD2", 2}, {"OPD3", 3}};
    QTest::newRow("none: one peak") << 0 << QVector<double>{1} << tmValues{};
    QTest::newRow("2 of 3: XS") << 2 << QVector<double>{1, 2, 4} << tmValues{{"XS", 2}};
    // XS is the gap between the first two peaks, yet it is given only when a third peak exists.
    QTest::newRow("2 of 2: nothing") << 2 << QVector<double>{1, 2} << tmValues{};
    // XT is 11 - 2 = 9, from the second peak to the last, and X2 is 11 - 7 = 4, the last gap.
    QTest::newRow("5 of 5: layers") << 5 << QVector<double>{1, 2, 4, 7, 11}
                                    << tmValues{{"XL", 3}, {"XT", 9}, {"X2", 4}};
    // One peak short of the wanted five gives no values at all, not a partial set.
    QTest::newRow("5 of 4: nothing") << 5 << QVector<double>{1, 2, 4, 7} << tmValues{};
}

void tst_MeasurementSteps::namedValues()
{
    QFETCH(int, required);
    QFETCH(QVector<double>, positions);
    QFETCH(tmValues, values);
    QVector<QPointF> vPeaks;
    for (double x : positions)
        vPeaks.append(QPointF(x, 1.0));
    QCOMPARE(tcMeasurementStep::namedValues(vPeaks, required), values);

    // In a block average the layer keys are preset to 0, and a key only some records supply is averaged
    // over those records alone.
    tcMeasurementStep cStep(QStringLiteral("Step"), 2, 1, required, tcMeasurement::eNormal, -1);
    tpMeasurement pFirst(new tcMeasurement), pSecond(new tcMeasurement);
    pFirst->mvActivePeaks = vPeaks;
    // A single peak yields no named value, so this record must not pull the means down: XS stays 2
    // and does not become (2 + 0) / 2 = 1.
    pSecond->mvActivePeaks = vPeaks.mid(0, 1);
    cStep.addMeasurement(pFirst, nullptr);
    cStep.addMeasurement(pSecond, nullptr);
    tmValues cExpected = values;
    if (required > 0)
        for (const char *pKey : {"XL", "XS", "XT", "X2"})
            if (!cExpected.contains(QLatin1String(pKey)))
                cExpected.insert(QLatin1String(pKey), 0.0);
    QCOMPARE(cStep.computeBlockAverage(nullptr)->mvOpdMap, cExpected);
}

void tst_MeasurementSteps::emptyBlockAverage()
{
    tcMeasurementStep cStep(QStringLiteral("Step"), 2, 1, 4, tcMeasurement::eNormal, -1);
    // With no records the average is still a usable record with status 1, so the status does not
    // tell whether anything was averaged.
    tpMeasurement pAverage = cStep.computeBlockAverage(nullptr);
    QVERIFY(pAverage->mvActivePeaks.isEmpty());
    QCOMPARE(pAverage->mvOpdMap, (tmValues{{"XS", 0}, {"XL", 0}, {"XT", 0}, {"X2", 0}}));
    QVERIFY(pAverage->mvTempValues.isEmpty());
    QVERIFY(pAverage->mvEllipses.isEmpty());
    QCOMPARE(pAverage->meStatus, 1);
    QCOMPARE(pAverage->meType, int(tcMeasurement::eMBlock));
    QCOMPARE(pAverage->mnIndex, 0);

    // The zeros are preset only when peaks are wanted; without a wanted number the map stays
    // empty.
    tcMeasurementStep cPlain(QStringLiteral("Step"), 2, 1, 0, tcMeasurement::eNormal, -1);
    QVERIFY(cPlain.computeBlockAverage(nullptr)->mvOpdMap.isEmpty());
}

void tst_MeasurementSteps::stepAverageKeepsSixteenPeaks()
{
    // Two blocks of two records; OPD1 averages per block 1.5 and 2.5, the step average 2.0.
    tcMeasurementStep cStep(QStringLiteral("Step"), 2, 2, 0, tcMeasurement::eNormal, -1);
    for (double nGap : {1.0, 2.0}) {
        cStep.addMeasurement(makeRecord({1.0, 1.0 + nGap}), nullptr);
    }
    // Each block is averaged and filed as soon as it is full, before records of the next one
    // arrive.
    cStep.addBlockResult(cStep.computeBlockAverage(nullptr));
    for (double nGap : {2.0, 3.0}) {
        tpMeasurement pRecord = makeRecord({1.0, 1.0 + nGap});
        // Only the second block carries this temperature. The step average gives 30.0 unchanged,
        // so the first block, which has none, does not dilute it.
        pRecord->mvTempValues.insert(2, 30.0);
        cStep.addMeasurement(pRecord, nullptr);
    }
    cStep.addBlockResult(cStep.computeBlockAverage(nullptr));
    QCOMPARE(cStep.getBlockResults().at(0)->mvOpdMap.value("OPD1"), 1.5);
    QCOMPARE(cStep.getBlockResults().at(1)->mvOpdMap.value("OPD1"), 2.5);

    tpMeasurement pStep = cStep.computeStepAverage(nullptr);
    QCOMPARE(pStep->meType, int(tcMeasurement::eAverage));
    QCOMPARE(pStep->meStatus, 1);
    QCOMPARE(pStep->mnBlockId, 0);
    QCOMPARE(pStep->mvOpdMap, (tmValues{{"OPD1", 2.0}}));
    // The step average has a fixed list of 16 peaks. Those without data stay at (0, 0), so the
    // size of the list says nothing about how many peaks were found.
    QCOMPARE(pStep->mvActivePeaks.size(), 16);
    // The second peak averages 2.5 in the first block and 3.5 in the second, hence 3.0.
    QCOMPARE(pStep->mvActivePeaks.at(1), QPointF(3.0, 1000.0));
    QCOMPARE(pStep->mvActivePeaks.at(2), QPointF(0.0, 0.0));
    QCOMPARE(pStep->mvTempValues.value(2), 30.0);

    // An empty step warns and still gives a record.
    tcMeasurementStep cEmpty(QStringLiteral("Empty"), 1, 1, 0, tcMeasurement::eNormal, -1);
    // Expected warnings must be announced before the call that raises them, and QtTest fails the
    // test if one does not come. The numbers in brackets are the filed and the wanted block
    // averages.
    QTest::ignoreMessage(QtWarningMsg, "Empty... not enough block averages [0 != 1]");
    QTest::ignoreMessage(QtWarningMsg, "tcMeasurementStep::computeStepAverage:Step Empty NO MEASUREMENTS!");
    tpMeasurement pEmpty = cEmpty.computeStepAverage(nullptr);
    QCOMPARE(pEmpty->mvActivePeaks.size(), 16);
    QCOMPARE(pEmpty->meType, int(tcMeasurement::eAverage));
}

void tst_MeasurementSteps::progressText_data()
{
    QTest::addColumn<int>("perBlock");
    QTest::addColumn<int>("blocks");
    QTest::addColumn<int>("records");
    QTest::addColumn<QString>("text");
    // 3 readings left: 3 x 0.050505053 = 0.15 s, truncated to 0.
    QTest::newRow("<1s") << 5 << 1 << 2 << "Spot block 1 of 1 [measurement 2 of 5] : <1s remaining";
    // 40 readings left: 2.02 s.
    QTest::newRow("2s") << 20 << 2 << 0 << "Spot block 1 of 2 [measurement 0 of 40] : 2s remaining";
    // 1200 readings: 60.6 s.
    QTest::newRow("1m") << 600 << 2 << 0 << "Spot block 1 of 2 [measurement 0 of 1200] : 1m 0s remaining";
}

// The readings are counted over the whole step and not per block: 20 per block in 2 blocks reads
// "of 40". The block number starts at 1, even before the first record.
void tst_MeasurementSteps::progressText()
{
    QFETCH(int, perBlock);
    QFETCH(int, blocks);
    QFETCH(int, records);
    QFETCH(QString, text);
    tcMeasurementStep cStep(QStringLiteral("Spot"), perBlock, blocks, 0, tcMeasurement::eNormal, -1);
    for (int i = 0; i < records; ++i)
        QVERIFY(cStep.addMeasurement(makeRecord({1.0}), nullptr));
    QCOMPARE(cStep.progressText(), text);
}

void tst_MeasurementSteps::idleStepDropsRecords()
{
    tcIdleMeasurementStep cStep(QStringLiteral("Idle"), -1, -1, 4, tcMeasurement::eNone, -1);
    bool bChanged = true;
    // The idle step reports success without storing anything, so the caller cannot tell from the
    // return value that the record was dropped.
    QVERIFY(cStep.addMeasurement(makeRecord({1.0, 2.0}), &bChanged));
    QVERIFY(bChanged); // untouched
    QVERIFY(cStep.getMeasurements().isEmpty());
    cStep.addBlockResult(tpMeasurement(new tcMeasurement));
    // Unlike a plain step, this one does not become complete when a block result is added.
    QVERIFY(!cStep.isComplete());
    QVERIFY(cStep.hasLayerPeaks());
}

void tst_MeasurementSteps::averagesWrittenToLog()
{
    // The averages write to any QIODevice, so a buffer in memory can stand in for the log. It has
    // to be open before it is passed on.
    QBuffer cLog;
    cLog.open(QIODevice::ReadWrite);
    tcMeasurementStep cStep(QStringLiteral("Measuring Spot position"), 2, 1, 0, tcMeasurement::eNormal, -1);
    cStep.addMeasurement(makeRecord({1.0, 2.0}), nullptr);
    cStep.addMeasurement(makeRecord({1.0, 3.0}), nullptr);
    cStep.addBlockResult(cStep.computeBlockAverage(&cLog));
    cStep.computeStepAverage(&cLog);
    const QString cText = QString::fromUtf8(cLog.data());
    // The number after the type is the block and the index follows it. The pattern stops before
    // the index so that it matches both records.
    QCOMPARE(cText.count(QStringLiteral("[Measuring Spot position NORMAL 0 ")), 2);
    // One match after both calls shows that the step average does not write the block average a
    // second time.
    QCOMPARE(cText.count(QStringLiteral("[Measuring Spot position MBLOCK 0 0]")), 1);
    QCOMPARE(cText.count(QStringLiteral("[Measuring Spot position AVE 0 0]")), 1);
    // The value is (1.0 + 2.0) / 2, written with six decimals. The doubled backslash in the source
    // is a single one in the log.
    QVERIFY(cText.contains(QStringLiteral("opd\\OPD1=1.500000")));
}

void tst_MeasurementSteps::lensStepSettles_data()
{
    QTest::addColumn<QVector<double>>("psags");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<double>("span");
    // The span is the largest minus the smallest of the latest three values, 0.5008 - 0.5000. The
    // default limit lies between this and the 0.0011 of the next row.
    QTest::newRow("span 0.0008") << QVector<double>{0.5000, 0.5004, 0.5008} << true << 0.0008;
    QTest::newRow("span 0.0011") << QVector<double>{0.5000, 0.5004, 0.5011} << false << 0.0011;
    // The window slides: the fourth value pushes out 0.5000, and 0.5011 - 0.5004 = 0.0007 settles.
    QTest::newRow("then 0.5006") << QVector<double>{0.5000, 0.5004, 0.5011, 0.5006} << true << 0.0007;
    // With fewer than three values there is no span yet, and 9999.0 is returned in its place.
    QTest::newRow("two values") << QVector<double>{0.5000, 0.5004} << false << 9999.0;
}

namespace
{
// A lens record whose second path difference gives the PSag with the default saline index.
tpMeasurement lensRecord(double anPSag, int anPeaks = 5, double anSaline = tcQelMeasurementStep::cnDefaultSalineRI)
{
    // The step divides the second path difference by the saline index. Multiplying by it here
    // makes the step arrive at anPSag again.
    QVector<double> vOpds{0.5, anPSag * anSaline, 0.15, 0.07};
    // A record with n peaks has n - 1 gaps. With two peaks only the first is left, so no PSag can
    // be formed.
    vOpds.resize(anPeaks - 1);
    tpMeasurement pRecord(new tcMeasurement);
    for (double x : positionsFromOpds(vOpds))
        pRecord->mvActivePeaks.append(QPointF(x, 500.0));
    pRecord->mvOpdList = vOpds;
    return pRecord;
}
} // namespace

void tst_MeasurementSteps::lensStepSettles()
{
    QFETCH(QVector<double>, psags);
    QFETCH(bool, complete);
    QFETCH(double, span);
    tcQelMeasurementStep cStep(QStringLiteral("Measuring OPD"), 3, 1, 5, tcMeasurement::eNormal, -1);
    for (double nPSag : psags)
        QVERIFY(cStep.addMeasurement(lensRecord(nPSag), nullptr));
    // No block average has been computed or filed at this point: for the lens step the settled
    // window alone decides.
    QCOMPARE(cStep.isComplete(), complete);
    // The flag starts as the opposite of the expected value, so the check fails if the call does
    // not write it.
    bool bWithin = !complete;
    // Multiplying and dividing by the index and then subtracting near-equal values leaves rounding
    // errors, hence a fixed tolerance instead of an exact comparison.
    QVERIFY(qAbs(cStep.currentPSagSpan(&bWithin) - span) < 1e-9);
    QCOMPARE(bWithin, complete);
}

void tst_MeasurementSteps::lensStepSpanEqualSettles()
{
    // Binary-exact values: a span equal to the limit settles, a jump equal to it is taken.
    tcQelMeasurementStep cStep(QStringLiteral("Measuring OPD"), 3, 1, 5, tcMeasurement::eNormal, -1);
    cStep.setSalineRI(1.0);
    // One limit serves both checks. The second value lies 0.625 - 0.5 = 0.125 from the first, and
    // the finished window spans 0.125 as well.
    cStep.setMaxPSagSpan(0.125);
    for (double nValue : {0.5, 0.625, 0.5625}) // mean after two: 0.5625
        cStep.addMeasurement(lensRecord(nValue, 5, 1.0), nullptr);
    // Three values in the window show that the jump of exactly 0.125 did not clear it.
    QCOMPARE(cStep.psags().size(), 3);
    QVERIFY(cStep.isComplete());
    QCOMPARE(cStep.currentPSagSpan(), 0.125);
}

void tst_MeasurementSteps::lensStepJumpClears()
{
    tcQelMeasurementStep cStep(QStringLiteral("Measuring OPD"), 3, 1, 5, tcMeasurement::eNormal, -1);
    for (double nPSag : {0.5000, 0.5004, 0.5008})
        cStep.addMeasurement(lensRecord(nPSag), nullptr);
    QVERIFY(cStep.isComplete());
    // The mean so far is 0.5004, so this value is 0.0026 away and beyond the limit. The call still
    // returns true; only the emptied lists show that the step has begun again.
    QVERIFY(cStep.addMeasurement(lensRecord(0.5030), nullptr));
    QVERIFY(!cStep.isComplete());
    // The value that caused the clearing is not kept either.
    QVERIFY(cStep.psags().isEmpty());
    QVERIFY(cStep.getMeasurements().isEmpty());
    // The first value after a clear is always taken.
    cStep.addMeasurement(lensRecord(0.7), nullptr);
    QCOMPARE(cStep.psags().size(), 1);
}

void tst_MeasurementSteps::lensStepFewPeaksClears()
{
    tcQelMeasurementStep cStep(QStringLiteral("Measuring OPD"), 3, 1, 5, tcMeasurement::eNormal, -1);
    for (double nPSag : {0.5000, 0.5004, 0.5008})
        cStep.addMeasurement(lensRecord(nPSag), nullptr);
    QVERIFY(cStep.isComplete());
    // Two peaks give no PSag. The record is answered with true all the same, but everything
    // gathered so far is dropped, and a settled step is unsettled again.
    QVERIFY(cStep.addMeasurement(lensRecord(0.5, 2), nullptr));
    QVERIFY(!cStep.isComplete());
    QVERIFY(cStep.getMeasurements().isEmpty());
    // A null record is the case that does return false.
    QVERIFY(!cStep.addMeasurement(tpMeasurement(), nullptr));
}

void tst_MeasurementSteps::lensStepWindowLength()
{
    tcQelMeasurementStep cStep(QStringLiteral("Measuring OPD"), 3, 1, 5, tcMeasurement::eNormal, -1);
    // The settling window and the block size are independent: five PSag values are watched while
    // three records are kept.
    cStep.setNumPSagsSettle(5);
    for (int i = 0; i < 7; ++i)
        cStep.addMeasurement(lensRecord(0.5 + 0.0001 * i), nullptr);
    QCOMPARE(cStep.getMeasurements().size(), 3);
    // A full window gives every new record the index of its position before the oldest drops out.
    QCOMPARE(cStep.getMeasurements().last()->mnIndex, 0);
    QCOMPARE(cStep.psags().size(), 5);
    // The last five values run from 0.5002 to 0.5006, a span of 0.0004 and within the limit.
    QVERIFY(cStep.isComplete());
    // The saline index divides the second path difference.
    cStep.clearMeasurements();
    cStep.setSalineRI(1.0);
    // The record is built for the default index but divided by 1.0 here, so the PSag comes out
    // larger by that factor.
    cStep.addMeasurement(lensRecord(0.2), nullptr);
    QVERIFY(qAbs(cStep.psags().first() - 0.2 * tcQelMeasurementStep::cnDefaultSalineRI) < 1e-12);
}

void tst_MeasurementSteps::lensStepBlockAverage()
{
    tcQelMeasurementStep cStep(QStringLiteral("Measuring OPD"), 2, 1, 5, tcMeasurement::eNormal, -1);
    // Each row holds lens CT, corrected PSag, first diameter, OOR and BCE for one record.
    const QVector<QVector<double>> vValues{{0.14, 0.20, 13.9, 0.1, 100.0}, {0.16, 0.22, 14.1, 0.3, 110.0}};
    for (const QVector<double> &v : vValues) {
        tpMeasurement pRecord = lensRecord(0.2);
        pRecord->setLensCT(v.at(0));
        pRecord->setCorrectedPSag(v.at(1));
        pRecord->addLensDiameter(v.at(2));
        // The second diameter does not reach the average, which keeps a single entry: (13.9 +
        // 14.1) / 2 = 14.0.
        pRecord->addLensDiameter(20.0);
        pRecord->mnOOR = v.at(3);
        pRecord->mnBCE = v.at(4);
        cStep.addMeasurement(pRecord, nullptr);
    }
    tpMeasurement pAverage = cStep.computeBlockAverage(nullptr);
    QCOMPARE(pAverage->getLensCT(), 0.15);
    QCOMPARE(pAverage->getCorrectedPSag(), 0.21);
    QCOMPARE(pAverage->mvLensDiameters, QVector<double>{14.0});
    QCOMPARE(pAverage->mnOOR, 0.2);
    QCOMPARE(pAverage->mnBCE, 105.0);
    QCOMPARE(pAverage->meType, int(tcMeasurement::eMBlock));

    tcQelMeasurementStep cEmpty(QStringLiteral("Measuring OPD"), 2, 1, 5, tcMeasurement::eNormal, -1);
    // Even with no records the diameter list has one entry, 0.0, so reading the first element
    // works on an empty average too.
    QCOMPARE(cEmpty.computeBlockAverage(nullptr)->mvLensDiameters, QVector<double>{0.0});
}

// The steps need neither widgets nor a display, so a core application is enough.
QTEST_GUILESS_MAIN(tst_MeasurementSteps)
#include "tst_measurementSteps.moc"

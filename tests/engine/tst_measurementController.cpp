// The controller base (record hand-over, peak check, block runs, start and cancel) and the trend
// controller's run through its states.

#include <QSignalSpy>
#include <QtTest>

#include "core/tcSettings.h"
#include "engine/tcCalcEngine.h"
#include "engine/tcMeasurementController.h"
#include "engine/tcSpotController.h"
#include "engineFixtures.h"
#include "tnTestFiles.h"

namespace
{
// The smallest controller with a step: one block of two records requiring anPeaks peaks.
class tcOneStepController : public tcMeasurementController
{
public:
    tcOneStepController(tcCalcEngine *apEngine, int anPeaks)
        : tcMeasurementController(apEngine, "Idle controller"),
          mpStep(new tcMeasurementStep(QStringLiteral("Step"), 2, 1, anPeaks, tcMeasurement::eNormal, -1))
    {
    }
    // Hands out the same step on each call, so the records the base class adds and the block
    // average it computes land in an object that the tests can inspect afterwards.
    tpMeasurementStep currentStep() const override { return mpStep; }
    tpMeasurementStep mpStep;
};
} // namespace

// The tests call the controllers directly, with no camera and no lens search. A record goes in
// through addMeasurement, which checks its peaks and passes it to the current step; runStepBlock
// then averages the block. The trend controller moves on only when computeState is called, so the
// tests can look at each state between two calls.
class tst_MeasurementController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void peakCheck_data();
    void peakCheck();
    void noStepRefusesSilently();
    void runStepBlockEmitsResult();
    void startAndCancel();
    void playbackXSInLayerSteps();

    void spotRunThroughStates();
    void spotRunOverInjectedDuration();
    void spotAnswers();
};

// QtTest runs this before the other slots, so the settings path is set before any engine is built.
void tst_MeasurementController::initTestCase()
{
    tcSettings::setApplicationSettingsPath(tnTestFiles::tmpDir() + QStringLiteral("/qel.ini"));
}

void tst_MeasurementController::peakCheck_data()
{
    QTest::addColumn<int>("required");
    QTest::addColumn<int>("found");
    QTest::addColumn<bool>("playback");
    QTest::addColumn<bool>("accepted");
    // One peak too many is refused as well: the wanted number is an exact count and not a minimum.
    QTest::newRow("4 wanted, 5 found") << 4 << 5 << false << false;
    // The same mismatch as above passes in playback mode.
    QTest::newRow("4 wanted, 5 found, playback") << 4 << 5 << true << true;
    QTest::newRow("4 wanted, 4 found") << 4 << 4 << false << true;
    // A wanted number of 0 turns the check off, so 7 peaks are accepted.
    QTest::newRow("none wanted") << 0 << 7 << false << true;
}

void tst_MeasurementController::peakCheck()
{
    QFETCH(int, required);
    QFETCH(int, found);
    QFETCH(bool, playback);
    QFETCH(bool, accepted);
    tcCalcEngine cEngine;
    cEngine.setPlaybackMode(playback);
    tcOneStepController cController(&cEngine, required);
    QSignalSpy cPeakError(&cController, &tcMeasurementController::peakError);
    QSignalSpy cErr(&cController, &tcMeasurementController::errString);
    QSignalSpy cInfo(&cController, &tcMeasurementController::measurementInfo);

    tpMeasurement pRecord(new tcMeasurement);
    for (int i = 0; i < found; ++i)
        pRecord->mvActivePeaks.append(QPointF(i, 100));
    // The block-changed flag is optional, so a null pointer may be passed for it.
    QCOMPARE(cController.addMeasurement(pRecord, nullptr), accepted);
    QCOMPARE(cController.currentStep()->getMeasurements().size(), accepted ? 1 : 0);
    QCOMPARE(cPeakError.size(), accepted ? 0 : 1);
    if (!accepted) {
        // The signal carries the wanted count first and the found count second, here 4 and 5.
        QCOMPARE(cPeakError.first(), (QList<QVariant>{required, found}));
        QCOMPARE(cErr.first().first().toString(), QStringLiteral("Wrong # peaks... wanted %1 got %2").arg(required).arg(found));
    }
    // Progress follows every record, refused or not.
    QCOMPARE(cInfo.size(), 1);
    // A refused record leaves the count at 0 of 2. At roughly 0.05 s per reading, even two open
    // readings stay below one second.
    QCOMPARE(cInfo.first().first().toString(),
             QStringLiteral("Step block 1 of 1 [measurement %1 of 2] : <1s remaining").arg(accepted ? 1 : 0));
}

void tst_MeasurementController::noStepRefusesSilently()
{
    tcCalcEngine cEngine;
    tcMeasurementController cController(&cEngine, "Idle controller");
    QSignalSpy cInfo(&cController, &tcMeasurementController::measurementInfo);
    bool bChanged = true;
    // With no current step the record is refused without a progress signal, unlike a record
    // refused for its peaks, which still sends one.
    QVERIFY(!cController.addMeasurement(makeRecord({1, 2}), &bChanged));
    QVERIFY(cInfo.isEmpty());
    // A null step stands for the current step. There is none here, so the result is null too.
    QVERIFY(cController.runStepBlock(tpMeasurementStep()).isNull());
    // An empty work request name leaves its place empty, which gives the two underscores in a row.
    QCOMPARE(cController.logFileName(), QStringLiteral("WR__measurements.txt"));
    cEngine.setWorkRequestName(QStringLiteral("Lot 7"));
    QCOMPARE(cController.logFileName(), QStringLiteral("WR_Lot 7_measurements.txt"));
}

void tst_MeasurementController::runStepBlockEmitsResult()
{
    tcCalcEngine cEngine;
    tcOneStepController cController(&cEngine, 0);
    QSignalSpy cDone(&cController, &tcMeasurementController::computeDone);
    bool bChanged = false;
    cController.addMeasurement(makeRecord({1.0, 2.0}), &bChanged);
    // The block takes two records, so the first leaves it open and only the second reports a
    // change.
    QVERIFY(!bChanged);
    cController.addMeasurement(makeRecord({1.0, 4.0}), &bChanged);
    QVERIFY(bChanged);
    const tpMeasurement pResult = cController.runStepBlock(tpMeasurementStep());
    // The path differences are 2.0 - 1.0 = 1.0 and 4.0 - 1.0 = 3.0, and their mean is 2.0.
    QCOMPARE(pResult->mvOpdMap.value(QStringLiteral("OPD1")), 2.0);
    QCOMPARE(cDone.size(), 1);
    QCOMPARE(cDone.first().first().value<tpMeasurement>(), pResult);
    // A step is complete only once its block results are filed, so runStepBlock must have added
    // the average to the step itself.
    QVERIFY(cController.currentStep()->isComplete());
}

void tst_MeasurementController::startAndCancel()
{
    tcCalcEngine cEngine;
    tcMeasurementController cController(&cEngine, "Idle controller");
    const QDateTime cFirst = QDateTime::fromString(QStringLiteral("2026-01-02T03:04:05"), Qt::ISODate);
    cController.setTrendMode(true);
    cController.start(cFirst);
    QCOMPARE(cController.startTime(), cFirst);
    QCOMPARE(cController.positionState(), 1);
    QVERIFY(cController.isTrendMode());
    // An invalid time keeps the start time set earlier.
    cController.start(QDateTime());
    QCOMPARE(cController.startTime(), cFirst);
    // Cancelling clears the lowest bit and keeps the others: 0x17 becomes 0x16.
    cController.setFlags(0x16 | 1);
    cController.cancel();
    QVERIFY(cController.isCancelled());
    QVERIFY(!cController.isTrendMode());
    QCOMPARE(cController.flags(), 0x16);
    // A new start lifts the cancellation, so the controller can be used again.
    cController.start(QDateTime());
    QVERIFY(!cController.isCancelled());
}

void tst_MeasurementController::playbackXSInLayerSteps()
{
    tcCalcEngine cEngine;
    cEngine.setPlaybackMode(true);
    cEngine.setPlaybackXS(0.75);
    tcOneStepController cController(&cEngine, 5);
    // One record of the two is enough for runStepBlock to give an average. Its five peaks supply
    // XL, while XS comes from the engine's playback value instead of the 0 that a five-peak step
    // would otherwise give.
    cController.addMeasurement(makeRecord({1, 2, 4, 7, 11}), nullptr);
    const tpMeasurement pResult = cController.runStepBlock(tpMeasurementStep());
    QCOMPARE(pResult->mvOpdMap.value(QStringLiteral("XS")), 0.75);
    QCOMPARE(pResult->mvOpdMap.value(QStringLiteral("XL")), 3.0);
}

void tst_MeasurementController::spotRunThroughStates()
{
    tcCalcEngine cEngine;
    tcSpotController *pSpot = cEngine.trendController();
    QSignalSpy cStates(pSpot, &tcMeasurementController::newState);
    QSignalSpy cSteps(pSpot, &tcMeasurementController::logStep);
    QSignalSpy cDone(pSpot, &tcMeasurementController::measurementDone);
    QSignalSpy cResults(pSpot, &tcMeasurementController::computeDone);
    QSignalSpy cErr(pSpot, &tcMeasurementController::errString);

    // With a duration of 0 the first completed spot step already ends the measuring state.
    pSpot->setDuration(0);
    QVERIFY(pSpot->lastStepResult().isNull());
    QCOMPARE(pSpot->progressPercent(), 0);
    pSpot->start(QDateTime::currentDateTime());
    QCOMPARE(pSpot->state(), int(tcSpotController::eMeasuringSpot));
    QCOMPARE(pSpot->currentStep()->name(), QStringLiteral("Measuring Spot position"));
    // Starting enters the measuring state without a newState signal; the first one comes with the
    // next change.
    QVERIFY(cStates.isEmpty());

    tpMeasurement pRecord = makeRecord({1.0, 1.5, 2.25});
    QVERIFY(pSpot->addMeasurement(pRecord, nullptr));
    QCOMPARE(pSpot->lastStepResult(), pRecord);
    // One call does three things: it logs the finished step, sends out the block average and moves
    // on to computing the result. From then on there is no current step.
    pSpot->computeState();
    QCOMPARE(cSteps.size(), 1);
    QCOMPARE(pSpot->state(), int(tcSpotController::eComputingResult));
    QVERIFY(pSpot->currentStep().isNull());
    QCOMPARE(cStates.size(), 1);
    QCOMPARE(cStates.at(0).first().toString(), QStringLiteral("Computing result"));
    // The block average goes out; the trend result keeps status 0, so nothing follows it.
    QCOMPARE(cResults.size(), 1);
    QCOMPARE(cResults.first().first().value<tpMeasurement>()->meType, int(tcMeasurement::eMBlock));
    QVERIFY(cErr.isEmpty());

    pSpot->computeState();
    QCOMPARE(cStates.size(), 2);
    QCOMPARE(cStates.at(1).first().toString(), QStringLiteral("Resetting to start..."));
    QCOMPARE(pSpot->state(), int(tcSpotController::eComplete));
    // Reaching eComplete does not report the end yet. The next call sends measurementDone and
    // returns to idle, without a further state text.
    QVERIFY(cDone.isEmpty());
    pSpot->computeState();
    QCOMPARE(cDone.size(), 1);
    QCOMPARE(cDone.first().first().toBool(), true);
    QCOMPARE(pSpot->state(), int(tcSpotController::eIdle));
    QCOMPARE(cStates.size(), 2);
    // The step count survives the return to idle.
    QCOMPARE(pSpot->stepCount(), 1);
}

void tst_MeasurementController::spotRunOverInjectedDuration()
{
    tcCalcEngine cEngine;
    tcSpotController *pSpot = cEngine.trendController();
    cEngine.setTrendParameters(1, 1, 1, 4, 0);
    QCOMPARE(pSpot->duration(), 1);
    QSignalSpy cSteps(pSpot, &tcMeasurementController::logStep);
    pSpot->start(QDateTime::currentDateTime());
    // Records keep coming until the second has passed; each makes a new spot step.
    QElapsedTimer cTimer;
    cTimer.start();
    int nRecords = 0;
    // The limit of 30 seconds ends the loop if the state never changes, so that the check below
    // fails instead of the test hanging.
    while (pSpot->state() == tcSpotController::eMeasuringSpot && cTimer.elapsed() < 30000) {
        // The counter gives each record its own path difference, 0.001 for the first and 0.002 for
        // the second, so the value checked at the end tells which record it came from.
        pSpot->addMeasurement(makeRecord({1.0, 1.0 + 0.001 * ++nRecords}), nullptr);
        pSpot->computeState();
        QTest::qWait(20);
    }
    QCOMPARE(pSpot->state(), int(tcSpotController::eComputingResult));
    QVERIFY(pSpot->stepCount() >= 2);
    QCOMPARE(cSteps.size(), pSpot->stepCount());
    // Only the last spot step reaches the average: its one record's path difference.
    const tpMeasurementStep pLast = cSteps.last().first().value<tpMeasurementStep>();
    QCOMPARE(pLast->getStepResults().size(), 1);
    QCOMPARE(pLast->getStepResults().first()->mvOpdMap.value(QStringLiteral("OPD1")), 0.001 * nRecords);

    // Cancelling a running measurement ends it at the next completed spot step.
    pSpot->setDuration(3600);
    // A new run may start straight from eComputingResult; the earlier one need not be driven to
    // idle first.
    pSpot->start(QDateTime::currentDateTime());
    pSpot->addMeasurement(makeRecord({1.0, 2.0}), nullptr);
    pSpot->computeState();
    QCOMPARE(pSpot->state(), int(tcSpotController::eMeasuringSpot));
    QVERIFY(pSpot->progressPercent() < 100);
    QVERIFY(pSpot->remainingText().endsWith(QStringLiteral(" remaining")));
    pSpot->cancel();
    // Cancelling sets the duration to 0 but leaves the state alone. The change follows only when
    // the next record has completed a spot step and computeState is called.
    QCOMPARE(pSpot->duration(), 0);
    pSpot->addMeasurement(makeRecord({1.0, 2.0}), nullptr);
    pSpot->computeState();
    QCOMPARE(pSpot->state(), int(tcSpotController::eComputingResult));
}

void tst_MeasurementController::spotAnswers()
{
    tcCalcEngine cEngine;
    cEngine.setWorkRequestName(QStringLiteral("A1"));
    tcSpotController *pSpot = cEngine.trendController();
    QCOMPARE(pSpot->logFileName(), QStringLiteral("WR_A1_Spot_measurements.txt"));
    // The trend controller has no use for images and answers false.
    QVERIFY(!pSpot->setImage(QImage(4, 4, QImage::Format_Grayscale8)));
    // A number outside the known states gives a text with that number in it, not an empty string.
    QCOMPARE(tcSpotController::stateName(9), QStringLiteral("Unknown state 9"));
    QVERIFY(pSpot->resultsWidget() == nullptr);
}

// Only a core application is created here, so no test in this class may build a widget.
QTEST_GUILESS_MAIN(tst_MeasurementController)
#include "tst_measurementController.moc"

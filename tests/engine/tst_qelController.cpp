// The lens controller: record window and peak rules, the lens quantities by hand, the stability of detected
// outlines, and one lens measured through its states with a scripted detection and synthetic scans.

#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>

#include "core/tcSettings.h"
#include "engine/tcCalcEngine.h"
#include "engine/tcQelController.h"
#include "engine/tcQelMeasurementStep.h"
#include "engineFixtures.h"
#include "vision/tcCircleFinder.h"

namespace
{
const QVector<double> cvLensOpds{0.5, 0.26693, 0.145, 0.070};

tcEllipse outline(double anMeanDiameter, double anX = 0.0, double anY = 0.0, double anOOR = 0.0)
{
    return tcEllipse(QPointF(anX, anY), 0.0, (anMeanDiameter + anOOR / 2.0) / 2.0, (anMeanDiameter - anOOR / 2.0) / 2.0);
}

// One lens search that finds the outline at diameter index 0.
void detect(tcQelController &arController, const tcEllipse &arOutline, double anDiameter = -1.0)
{
    arController.beginDetection();
    arController.addDiameterFit(0, arOutline, 95.0,
                                anDiameter < 0 ? arController.outlineDiameter(arOutline) : anDiameter);
    arController.finishDetection();
}

// The detector's edge data of one nominal diameter: an outline centred at (3, 4) and four wedges.
tpWedgeDataList edgeData(int anIndex, double anMajor, double anMinor)
{
    tpWedgeDataList pList(new CWedgeDataList(anIndex));
    pList->mcEllipse = tcEllipse(QPointF(3.0, 4.0), 0.0, anMajor, anMinor);
    pList->mnFitScore = 88.0;
    pList->mvWedges.resize(4);
    for (int i = 0; i < 4; ++i)
        pList->mvWedges[size_t(i)].edgePt = QPointF(10.0 * i, 5.0);
    return pList;
}

// The engine's lens controller with a lens type of two nominal diameters.
tcQelController *twoDiameterLens(tcCalcEngine &arEngine)
{
    tsLensOptions sOptions;
    sOptions.mnDiameters = 2;
    arEngine.setLensType(twoLayerLens(sOptions));
    return arEngine.lensController();
}

tpDataZar lensScan(quint16 anIndex, double anCTScale = 1.0)
{
    QVector<double> vOpds = cvLensOpds;
    vOpds[2] *= anCTScale;
    vOpds[3] *= anCTScale;
    return makeScan(anIndex, 0, positionsFromOpds(vOpds));
}

// Holds a detector's run at its last line ("exit", after its busy flag is cleared) until the test lets it go or
// a second has passed, and notes whether its controller was destroyed meanwhile.
namespace tnLastLine
{
QSemaphore gcRelease;
std::atomic<bool> gbHeld{false};
std::atomic<bool> gbControllerGone{false};
std::atomic<bool> gbOutlived{false};
QThread *gpGuiThread = nullptr;

void handler(QtMsgType, const QMessageLogContext &, const QString &arText)
{
    if (QThread::currentThread() == gpGuiThread || !arText.contains(QLatin1String("tcCircleFinder::run")) ||
        !arText.endsWith(QLatin1String("exit")))
        return;
    gbHeld = true;
    gcRelease.tryAcquire(1, 1000);
    if (gbControllerGone)
        gbOutlived = true;
}
} // namespace tnLastLine
} // namespace

class tst_QelController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void peaksRequired_data();
    void peaksRequired();
    void noLensTypeDropsRecords();
    void recordWindow();
    void quantitiesByHand();
    void coefficientPairs_data();
    void coefficientPairs();
    void bceByHand_data();
    void bceByHand();
    void stability();
    void stableBeforeTheFirstRecord_data();
    void stableBeforeTheFirstRecord();
    void diameterAndOOR();
    void unstableOutlineDuringMeasurement();
    void detectorHandOff_data();
    void detectorHandOff();
    void noSearchWithoutLight();
    void measuresOneLens();
    void scansOfTheLensInPlaceCount_data();
    void scansOfTheLensInPlaceCount();
    void lensGoneOrChangedDiscardsItsScans_data();
    void lensGoneOrChangedDiscardsItsScans();
    void detectionsWithinOneMillisecond();
    void readingsOffTheCentreDoNotSettle();
    void ctOutOfSpec();
    void centerBeamWithoutOutline();
    void destroyedControllerOutlivesItsSearch();
};

void tst_QelController::initTestCase()
{
    tcSettings::setApplicationSettingsPath(settingsPath());
    // Outlines in millimetres: the stage moves to their centres.
    installFakeCalibration();
}

void tst_QelController::init()
{
    writeSettings({});
}

void tst_QelController::peaksRequired_data()
{
    QTest::addColumn<bool>("allowMore");
    QTest::addColumn<int>("peaks");
    QTest::addColumn<bool>("ok");
    QTest::newRow("5 of 5") << false << 5 << true;
    QTest::newRow("6 of 5") << false << 6 << false;
    QTest::newRow("6 of 5, more allowed") << true << 6 << true;
    QTest::newRow("4 of 5, more allowed") << true << 4 << false;
}

void tst_QelController::peaksRequired()
{
    QFETCH(bool, allowMore);
    QFETCH(int, peaks);
    QFETCH(bool, ok);
    writeSettings({{"allowGTPeaks", allowMore}});
    tcCalcEngine cEngine;
    cEngine.setLensType(twoLayerLens());
    tcQelController *pLens = cEngine.lensController();
    QCOMPARE(pLens->peaksRequired(), 5);
    QSignalSpy cPeakError(pLens, &tcMeasurementController::peakError);
    tpMeasurement pRecord(new tcMeasurement);
    for (int i = 0; i < peaks; ++i)
        pRecord->mvActivePeaks.append(QPointF(1.0 + i, 500));
    QCOMPARE(pLens->peaksOk(pRecord), ok);
    QCOMPARE(pLens->hasPeakError(), !ok);
    QCOMPARE(cPeakError.size(), ok ? 0 : 1);
}

void tst_QelController::noLensTypeDropsRecords()
{
    tcCalcEngine cEngine;
    QSignalSpy cDone(cEngine.lensController(), &tcMeasurementController::computeDone);
    for (quint16 i = 0; i < 4; ++i)
        cEngine.onNewZarData(lensScan(i));
    QCOMPARE(cEngine.lensController()->state(), int(tcQelController::eIdle));
    QVERIFY(cEngine.lensController()->recordWindow().isEmpty());
    QVERIFY(cDone.isEmpty());
}

void tst_QelController::recordWindow()
{
    tcCalcEngine cEngine;
    cEngine.setLensType(twoLayerLens());
    tcQelController *pLens = cEngine.lensController();
    QCOMPARE(pLens->numAve(), 3);
    for (int i = 0; i < 5; ++i) {
        tpMeasurement pRecord(new tcMeasurement(lensScan(quint16(i)), tcMeasurement::eNone));
        pRecord->applyThresholds({});
        bool bChanged = !(i >= 3);
        QVERIFY(!pLens->addMeasurement(pRecord, &bChanged));
        QCOMPARE(bChanged, i >= 3);
        QCOMPARE(pRecord->getSalineRI(), tcQelController::cnDefaultSalineRI);
    }
    QCOMPARE(pLens->recordWindow().size(), 3);
    QCOMPARE(pLens->recordWindow().first()->mpDataZar->scan_index, quint16(2));
}

void tst_QelController::quantitiesByHand()
{
    tcCalcEngine cEngine;
    cEngine.setLensType(twoLayerLens());
    tcQelController *pLens = cEngine.lensController();
    tpMeasurement pRecord(new tcMeasurement(lensScan(1), tcMeasurement::eNone));
    pRecord->applyThresholds({});
    pLens->addMeasurement(pRecord, nullptr);
    const tpMeasurement pResult = pLens->currentData().mpMeasurement;
    QVERIFY(pResult);
    QCOMPARE(pResult->meType, int(tcMeasurement::eFinal));
    QCOMPARE(pResult->meStatus, 1);
    // PSag = 0.26693 / 1.33465 = 0.2; CT = 0.145 / 1.45 + 0.070 / 1.40 = 0.15, "CT Coeffs" (0.01, 1.0): 0.16.
    QVERIFY(qAbs(pResult->getRawPSag() - 0.2) < 1e-9);
    QVERIFY(qAbs(pRecord->getRawPSag() - 0.2) < 1e-9);
    QVERIFY(qAbs(pResult->getCorrectedPSag() - 0.2) < 1e-9); // the sag pairs (0, 1) and (0, 0) leave it alone
    QVERIFY(qAbs(pResult->getLensCT() - 0.16) < 1e-9);
    QVERIFY(qAbs(pResult->mvLayerThicknesses.at(1) - 0.05) < 1e-9);
    QCOMPARE(pResult->mnEdgeFlat, 0.5);
}

// A lens measured with a lens type's coefficient pairs, final values against the formulas: CT = y x summed layer
// thickness + x, PSag = (y x raw + x) of "Sag Coeffs", then + x + 2 (a - b) y of "PSag OOR Coeffs" with the
// semi-axes of the lens's outline, diameter = x + y (a + b), BCE through that diameter less the edge flat. A gain
// pair that is missing leaves its values as measured; one without gain refuses the lens type (the lens-types file
// does not offer it), and a type read all the same leaves those values as measured.
void tst_QelController::coefficientPairs_data()
{
    QTest::addColumn<QStringList>("ct");
    QTest::addColumn<QStringList>("sag");
    QTest::addColumn<QStringList>("oor");
    QTest::addColumn<QStringList>("diameter");
    QTest::addColumn<QPointF>("ctApplied");
    QTest::addColumn<QPointF>("diameterApplied");
    QTest::addColumn<QString>("warning");
    const QStringList cCT{"0.004", "1.02"}, cSag{"0.003", "0.995"}, cOOR{"0.001", "0.5"}, cDiameter{"0.02", "1.003"};
    QTest::newRow("every pair") << cCT << cSag << cOOR << cDiameter << QPointF(0.004, 1.02) << QPointF(0.02, 1.003)
                                << QString();
    QTest::newRow("no diameter pair") << cCT << cSag << cOOR << QStringList() << QPointF(0.004, 1.02) << QPointF(0, 1)
                                      << "Lens type Two Layer: \"Diameter Coeffs\" missing or no pair; values taken as measured";
    QTest::newRow("diameter pair without gain")
        << cCT << cSag << cOOR << QStringList{"0.1", "0"} << QPointF(0.004, 1.02) << QPointF(0, 1)
        << "Lens type Two Layer: \"Diameter Coeffs\" = \"0.1, 0\" has no positive gain; the lens type is refused";
    QTest::newRow("CT pair without gain") << QStringList{"0.01", "0"} << cSag << cOOR << cDiameter << QPointF(0, 1)
                                          << QPointF(0.02, 1.003)
                                          << "Lens type Two Layer: \"CT Coeffs\" = \"0.01, 0\" has no positive gain; the lens type is refused";
}

void tst_QelController::coefficientPairs()
{
    QFETCH(QStringList, ct);
    QFETCH(QStringList, sag);
    QFETCH(QStringList, oor);
    QFETCH(QStringList, diameter);
    QFETCH(QPointF, ctApplied);
    QFETCH(QPointF, diameterApplied);
    QFETCH(QString, warning);
    writeSettings({{"maxPSagSpan", 0.001}});
    tsLensOptions sOptions;
    sOptions.mlCTCoeffs = ct;
    sOptions.mlSagCoeffs = sag;
    sOptions.mlPSagOORCoeffs = oor;
    sOptions.mlDiameterCoeffs = diameter;
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, warning.toUtf8().constData());
    tcCalcEngine cEngine;
    cEngine.setLensType(twoLayerLens(sOptions));
    tcQelController *pLens = cEngine.lensController();
    cEngine.start(tcCalcEngine::eLensMode);
    // An outline of 6.0125 x 5.9875 mm semi-axes: out of round by 0.05 mm.
    const tcEllipse cOutline = outline(12.0, 1.0, 2.0, 0.05);
    QCOMPARE(cOutline.getMajorRadius(), 6.0125);
    cEngine.onNewZarData(lensScan(1));
    for (int i = 0; i < 3; ++i)
        detect(*pLens, cOutline);
    pLens->requestMoveToCenter();
    cEngine.atPosition(QPointF(1.0, 2.0));
    QCOMPARE(pLens->currentStateName(), QStringLiteral("Measuring OPD"));
    for (quint16 i = 2; i < 10 && pLens->lensState() != eOkToSave; ++i) {
        pLens->beginDetection();
        cEngine.onNewZarData(lensScan(i));
        pLens->addDiameterFit(0, cOutline, 95.0, pLens->outlineDiameter(cOutline));
        pLens->finishDetection();
    }
    QCOMPARE(pLens->lensState(), int(eOkToSave));
    const tpMeasurement pFinal = pLens->lastData().mpMeasurement;
    QVERIFY(pFinal);

    const double nRawPSag = 0.26693 / 1.33465, nRawCT = 0.145 / 1.45 + 0.070 / 1.40;
    const double nCT = ctApplied.y() * nRawCT + ctApplied.x();
    const double nPSag = (sag.at(1).toDouble() * nRawPSag + sag.at(0).toDouble()) + oor.at(0).toDouble() +
                         2.0 * (6.0125 - 5.9875) * oor.at(1).toDouble();
    const double nDiameter = diameterApplied.x() + diameterApplied.y() * 12.0;
    const double h = nDiameter / 2.0 - 0.5;
    QVERIFY2(qAbs(pFinal->getRawPSag() - nRawPSag) < 1e-9, qPrintable(QString::number(pFinal->getRawPSag(), 'f', 9)));
    QVERIFY2(qAbs(pFinal->getCorrectedPSag() - nPSag) < 1e-9,
             qPrintable(QString::number(pFinal->getCorrectedPSag(), 'f', 9) + " for " + QString::number(nPSag, 'f', 9)));
    QVERIFY2(qAbs(pFinal->getLensCT() - nCT) < 1e-9, qPrintable(QString::number(pFinal->getLensCT(), 'f', 9)));
    QCOMPARE(pFinal->mvLensDiameters.size(), 1);
    QVERIFY2(qAbs(pFinal->getLensDiameter(0) - nDiameter) < 1e-9,
             qPrintable(QString::number(pFinal->getLensDiameter(0), 'f', 9)));
    QVERIFY2(qAbs(pFinal->mnBCE - (nPSag * nPSag + h * h) / (2.0 * nPSag)) < 1e-9, qPrintable(QString::number(pFinal->mnBCE)));
    QCOMPARE(pFinal->mnEdgeFlat, 0.5);
}

void tst_QelController::bceByHand_data()
{
    QTest::addColumn<double>("diameter");
    QTest::addColumn<double>("bce");
    // s = 0.2, h = 14 / 2 - 0.5 = 6.5: (0.04 + 42.25) / 0.4.
    QTest::newRow("diameter 14") << 14.0 << 105.725;
    // No diameter: h = -0.5, (0.04 + 0.25) / 0.4.
    QTest::newRow("no diameter") << -1.0 << 0.725;
}

void tst_QelController::bceByHand()
{
    QFETCH(double, diameter);
    QFETCH(double, bce);
    tcCalcEngine cEngine;
    cEngine.setLensType(twoLayerLens());
    tpMeasurement pResult(new tcMeasurement);
    pResult->setCorrectedPSag(0.2);
    if (diameter > 0)
        pResult->addLensDiameter(diameter);
    QVERIFY(qAbs(cEngine.lensController()->computeBce(pResult) - bce) < 1e-9);
    pResult->setCorrectedPSag(0.0);
    QCOMPARE(cEngine.lensController()->computeBce(pResult), 0.0);
}

void tst_QelController::stability()
{
    tcCalcEngine cEngine;
    cEngine.setLensType(twoLayerLens());
    tcQelController *pLens = cEngine.lensController();
    cEngine.start(tcCalcEngine::eLensMode);
    cEngine.onNewZarData(lensScan(1)); // a lens type is chosen: waiting for the outline to settle
    QCOMPARE(pLens->currentStateName(), QStringLiteral("Wait for diam stability"));
    // The first searches are judged one image at a time.
    detect(*pLens, outline(6.000, 0.001, 0.002));
    QCOMPARE(pLens->state(), int(tcQelController::eLensSettled));
    QCOMPARE(pLens->lensState(), int(eLensStable));
    detect(*pLens, outline(6.004, 0.003, 0.000));
    detect(*pLens, outline(6.008, 0.005, 0.004));
    QCOMPARE(pLens->ellipseWindow().size(), 3);
    QCOMPARE(pLens->state(), int(tcQelController::eLensSettled));
    // 6.004, 6.008, 6.015: span 0.011.
    detect(*pLens, outline(6.015, 0.005, 0.004));
    QCOMPARE(pLens->currentStateName(), QStringLiteral("Wait for diam stability"));
    QCOMPARE(pLens->lensState(), int(eLensFound));
}

void tst_QelController::stableBeforeTheFirstRecord_data()
{
    QTest::addColumn<bool>("lensType");
    QTest::addColumn<QString>("settledState");
    QTest::addColumn<QString>("centredState");
    QTest::newRow("no lens type") << false << "Idle" << "Idle";
    QTest::newRow("lens type chosen") << true << "Lens Settled" << "Locating lens center";
}

// The camera is faster than the gauge: the lens is found stable before the first gauge record after the start.
// With a lens type chosen, the Center Beam the panel offers on LENS STABLE must start the measurement, not only
// move the stage (the run would wait for OK TO SAVE forever); without one the controller stays Idle.
void tst_QelController::stableBeforeTheFirstRecord()
{
    QFETCH(bool, lensType);
    QFETCH(QString, settledState);
    QFETCH(QString, centredState);
    writeSettings({{"maxPSagSpan", 0.001}});
    tcCalcEngine cEngine;
    if (lensType)
        cEngine.setLensType(twoLayerLens());
    tcQelController *pLens = cEngine.lensController();
    QSignalSpy cMoves(&cEngine, &tcCalcEngine::moveToPosition);
    cEngine.start(tcCalcEngine::eLensMode);
    detect(*pLens, outline(6.0, 1.0, 2.0), 6.0);
    QCOMPARE(pLens->lensState(), int(eLensStable));
    QCOMPARE(pLens->currentStateName(), settledState);
    pLens->requestMoveToCenter();
    QCOMPARE(cMoves.size(), 1);
    QCOMPARE(cMoves.first().first().toPointF(), QPointF(1.0, 2.0));
    QCOMPARE(pLens->currentStateName(), centredState);
    cEngine.atPosition(QPointF(1.0, 2.0));
    if (!lensType) {
        QCOMPARE(pLens->currentStateName(), QStringLiteral("Idle"));
        return;
    }
    QCOMPARE(pLens->currentStateName(), QStringLiteral("Measuring OPD"));
    for (quint16 i = 1; i < 8 && pLens->lensState() != eOkToSave; ++i) {
        pLens->beginDetection();
        cEngine.onNewZarData(lensScan(i));
        pLens->addDiameterFit(0, outline(6.0, 1.0, 2.0), 95.0, 6.0);
        pLens->finishDetection();
    }
    QCOMPARE(pLens->lensState(), int(eOkToSave));
}

void tst_QelController::diameterAndOOR()
{
    tcCalcEngine cEngine;
    tsLensOptions sOptions;
    sOptions.mlDiameterCoeffs = QStringList{QStringLiteral("0.1"), QStringLiteral("1.02")};
    sOptions.mnDiameters = 2;
    cEngine.setLensType(twoLayerLens(sOptions));
    tcQelController *pLens = cEngine.lensController();
    const tcEllipse cOutline(QPointF(1, 2), 0.0, 3.0, 2.9);
    QVERIFY(qAbs(pLens->outlineDiameter(cOutline) - 6.118) < 1e-12);

    // A record taken during the search gets the outline, the out-of-roundness and both diameters, ascending.
    pLens->beginDetection();
    cEngine.onNewZarData(lensScan(1));
    pLens->addDiameterFit(1, tcEllipse(QPointF(1, 2), 0.0, 3.5, 3.4), 80.0, 7.0);
    pLens->addDiameterFit(0, cOutline, 90.0, pLens->outlineDiameter(cOutline));
    QSignalSpy cEllipse(pLens, &tcQelController::ellipseFound);
    pLens->finishDetection();
    const tpMeasurement pRecord = pLens->lastData().mpMeasurement;
    QVERIFY(pRecord);
    QVERIFY(qAbs(pRecord->mnOOR - 0.2) < 1e-12);
    QCOMPARE(pRecord->getFitScore(), 90.0);
    QCOMPARE(pLens->lastData().mvLensDiameters.size(), 2);
    QVERIFY(qAbs(pLens->lastData().mvLensDiameters.at(0) - 6.118) < 1e-12);
    QCOMPARE(pLens->lastData().mvLensDiameters.at(1), 7.0);
    QVERIFY(qAbs(pLens->getOOR() - 0.2) < 1e-12);
    QVERIFY(cEllipse.size() >= 1);
    QCOMPARE(cEllipse.first().at(1).toDouble(), 90.0);
}

void tst_QelController::unstableOutlineDuringMeasurement()
{
    tcCalcEngine cEngine;
    cEngine.setLensType(twoLayerLens());
    tcQelController *pLens = cEngine.lensController();
    cEngine.start(tcCalcEngine::eLensMode);
    cEngine.onNewZarData(lensScan(1));
    for (int i = 0; i < 3; ++i)
        detect(*pLens, outline(6.0, 1.0, 2.0), 6.0);
    pLens->requestMoveToCenter();
    cEngine.atPosition(QPointF(1.0, 2.0));
    QCOMPARE(pLens->state(), int(tcQelController::eMeasuringOpd));
    // An outline reported outside a finished search does not match the working outline (emptied when the last
    // search finished): the one-image test fails and the measurement goes back to waiting for a settled lens.
    pLens->slot_ellipseFound(outline(6.0, 1.05, 2.0), 90.0);
    QCOMPARE(pLens->currentStateName(), QStringLiteral("Wait for diam stability"));
    QCOMPARE(pLens->lensState(), int(eLensFound));
    // An invalid outline changes nothing.
    const int nWindow = pLens->ellipseWindow().size();
    pLens->slot_ellipseFound(tcEllipse(), 90.0);
    QCOMPARE(pLens->ellipseWindow().size(), nWindow);
    QCOMPARE(pLens->getDiameterFits().size(), 1);
    QCOMPARE(pLens->getDiameterFits().first().mcEllipse.getCenter(), QPointF(1.0, 2.0));
}

// A search hands every diameter's outline on; one nominal diameter not found fails the whole search, whichever
// diameter is reported first: nothing of it reaches the lens data, the lens counts as lost, and the next search
// starts afresh.
void tst_QelController::detectorHandOff_data()
{
    QTest::addColumn<bool>("missingFirst");
    QTest::newRow("missing diameter reported last") << false;
    QTest::newRow("missing diameter reported first") << true;
}

void tst_QelController::detectorHandOff()
{
    QFETCH(bool, missingFirst);
    tcCalcEngine cEngine;
    tcQelController *pLens = twoDiameterLens(cEngine);
    const tpWedgeDataList pFirst = edgeData(0, 3.0, 2.9), pSecond = edgeData(1, 3.5, 3.4);
    QSignalSpy cRelayed(pLens, &tcQelController::diameterFitData);

    pLens->onLensDetectStart(0, cEngine.lensType());
    pLens->updateDiameterFitData(pFirst);
    pLens->updateDiameterFitData(pSecond);
    pLens->onLensDetectFinished();

    QCOMPARE(cRelayed.size(), 2);
    {
        const tcQelController::tsLensData sLast = pLens->lastData();
        QCOMPARE(sLast.mvDiameterFits.size(), 2);
        QCOMPARE(sLast.mvLensDiameters.size(), 2);
        QVERIFY(qAbs(sLast.mvLensDiameters.at(0) - 5.9) < 1e-12 && qAbs(sLast.mvLensDiameters.at(1) - 6.9) < 1e-12);
        QVERIFY(qAbs(sLast.mcEllipse.getAveDiameter() - 5.9) < 1e-12);
        QCOMPARE(sLast.mcEllipse.mvVertexX.size(), 4);
        QCOMPARE(sLast.mcEllipse.mvVertexX.at(2), 20.0); // no camera calibration: pixels as they are
        QCOMPARE(sLast.mnFitScore, 88.0);
        QCOMPARE(pLens->getDiameterFitData(), (QVector<tpWedgeDataList>{pFirst, pSecond}));
        // The detector's list keeps its own centre; the controller works on a copy.
        QCOMPARE(pFirst->mcEllipse.getCenter(), QPointF(3.0, 4.0));
    }

    pLens->onLensDetectStart(0, cEngine.lensType());
    cEngine.onNewZarData(lensScan(1));
    if (missingFirst)
        pLens->updateDiameterFitData(tpWedgeDataList());
    pLens->updateDiameterFitData(pFirst);
    if (!missingFirst)
        pLens->updateDiameterFitData(tpWedgeDataList());
    pLens->onLensDetectFinished();

    QCOMPARE(cRelayed.size(), 4); // every list is relayed, the null one too
    const tcQelController::tsLensData sLast = pLens->lastData();
    QVERIFY(sLast.mvDiameterFits.isEmpty());
    QVERIFY(sLast.mvLensDiameters.isEmpty());
    QVERIFY(sLast.mvWedgeDataList.isEmpty());
    QCOMPARE(sLast.mcEllipse.getMajorRadius(), 0.0);
    QVERIFY(pLens->getDiameterFitData().isEmpty());
    // The scan of the search was paired with the lens then in place, and leaves with that lens.
    QVERIFY(!sLast.mpMeasurement);

    // The next search is taken whole again.
    pLens->onLensDetectStart(0, cEngine.lensType());
    pLens->updateDiameterFitData(pFirst);
    pLens->updateDiameterFitData(pSecond);
    pLens->onLensDetectFinished();
    QCOMPARE(pLens->lastData().mvLensDiameters.size(), 2);
    QVERIFY(qAbs(pLens->lastData().mvLensDiameters.at(1) - 6.9) < 1e-12);
}

// Frames taken without light are not searched.
void tst_QelController::noSearchWithoutLight()
{
    tcCalcEngine cEngine;
    cEngine.setLensType(twoLayerLens());
    tcQelController *pLens = cEngine.lensController();
    QVERIFY(pLens->isLightingOn());
    cEngine.setLightingOn(0);
    QVERIFY(!pLens->isLightingOn());
    QVERIFY(!cEngine.setImage(QImage(64, 64, QImage::Format_Grayscale8)));
    cEngine.setLightingOn(400);
    QVERIFY(pLens->isLightingOn());
}

void tst_QelController::measuresOneLens()
{
    writeSettings({{"maxPSagSpan", 0.001}});
    tcCalcEngine cEngine;
    cEngine.setLensType(twoLayerLens());
    tcQelController *pLens = cEngine.lensController();
    QSignalSpy cMoves(&cEngine, &tcCalcEngine::moveToPosition);
    QSignalSpy cComplete(&cEngine, &tcCalcEngine::measurementComplete);
    QStringList lStates;
    connect(&cEngine, &tcCalcEngine::newState, this, [&lStates](const QString &arState) { lStates << arState; });
    cEngine.start(tcCalcEngine::eLensMode);

    // Wait for diam stability -> Lens Settled: the outline holds still.
    cEngine.onNewZarData(lensScan(1));
    for (int i = 0; i < 3; ++i)
        detect(*pLens, outline(6.0, 1.0, 2.0), 6.0);
    QCOMPARE(pLens->currentStateName(), QStringLiteral("Lens Settled"));
    // The operator asks for the beam on the lens centre.
    pLens->requestMoveToCenter();
    QCOMPARE(pLens->currentStateName(), QStringLiteral("Locating lens center"));
    QCOMPARE(cMoves.size(), 1);
    QCOMPARE(cMoves.first().first().toPointF(), QPointF(1.0, 2.0));
    cEngine.atPosition(QPointF(1.0, 2.0));
    QCOMPARE(pLens->currentStateName(), QStringLiteral("Measuring OPD"));
    QCOMPARE(lStates.mid(0, 2), QStringList({"Wait for diam stability", "Measuring OPD"}));

    // Scans and searches alternate until the PSag has settled over three records.
    // A temperature reading comes between each search and the next scan.
    QCoreApplication::processEvents();
    cComplete.clear();
    quint16 nLast = 0;
    for (quint16 i = 2; i < 8 && pLens->lensState() != eOkToSave; ++i) {
        pLens->beginDetection();
        cEngine.onNewZarData(lensScan(i));
        pLens->addDiameterFit(0, outline(6.0, 1.0, 2.0), 95.0, 6.0);
        pLens->finishDetection();
        cEngine.setTempValues({{8, 20.0 + i}});
        cEngine.onNewZarData(lensScan(quint16(100 + i)));
        nLast = i;
    }
    QCOMPARE(pLens->lensState(), int(eOkToSave));
    QVERIFY(pLens->lensStep()->isComplete());
    const tpMeasurement pFinal = pLens->lastData().mpMeasurement;
    QCOMPARE(pFinal->meType, int(tcMeasurement::eFinal));
    QCOMPARE(pFinal->mnSequence, 0);
    QVERIFY(qAbs(pFinal->getLensCT() - 0.16) < 1e-9);
    QVERIFY(qAbs(pFinal->getCorrectedPSag() - 0.2) < 1e-9);
    // BCE from the detected diameter: s = 0.2, h = 3 - 0.5.
    QVERIFY(qAbs(pFinal->mnBCE - (0.04 + 6.25) / 0.4) < 1e-9);
    // The temperatures of the moment the result completed, not of the search it comes from.
    QCOMPARE(pFinal->mvTempValues, (QMap<int, double>{{8, 20.0 + nLast}}));
    QCoreApplication::processEvents();
    bool bFinalRelayed = false;
    for (const QList<QVariant> &rArgs : qAsConst(cComplete))
        bFinalRelayed = bFinalRelayed || rArgs.first().value<tpMeasurement>() == pFinal;
    QVERIFY(bFinalRelayed);

    // Saved: back to waiting for the next lens.
    pLens->markSaved();
    QCOMPARE(pLens->currentStateName(), QStringLiteral("Wait for diam stability"));
    QCOMPARE(pLens->lensState(), int(eLensFound));
}

namespace
{
// The engine's lens controller measuring on the centre of a settled lens: the outline (1, 2), 6 mm, 0.02 mm out
// of round.
tcQelController *measuringOnTheCentre(tcCalcEngine &arEngine)
{
    writeSettings({{"maxPSagSpan", 0.001}});
    arEngine.setLensType(twoLayerLens());
    tcQelController *pLens = arEngine.lensController();
    arEngine.start(tcCalcEngine::eLensMode);
    for (int i = 0; i < 3; ++i)
        detect(*pLens, outline(6.0, 1.0, 2.0, 0.02), 6.0);
    pLens->requestMoveToCenter();
    arEngine.atPosition(QPointF(1.0, 2.0));
    return pLens;
}
} // namespace

// Every scan of a settled lens counts, whether it arrives between two searches or during one: it takes the outline
// of the last finished search, and three scans settle the PSag without a search finishing in between.
void tst_QelController::scansOfTheLensInPlaceCount_data()
{
    QTest::addColumn<bool>("duringSearch");
    QTest::newRow("between searches") << false;
    QTest::newRow("during one search") << true;
}

void tst_QelController::scansOfTheLensInPlaceCount()
{
    QFETCH(bool, duringSearch);
    tcCalcEngine cEngine;
    tcQelController *pLens = measuringOnTheCentre(cEngine);
    QCOMPARE(pLens->currentStateName(), QStringLiteral("Measuring OPD"));
    if (duringSearch)
        pLens->beginDetection();
    for (quint16 i = 10; i < 13; ++i) {
        QVERIFY(pLens->lensState() != eOkToSave);
        cEngine.onNewZarData(lensScan(i));
    }
    QCOMPARE(pLens->lensStep()->psags().size(), 3);
    QCOMPARE(pLens->lensState(), int(eOkToSave));
    const tpMeasurement pFinal = pLens->lastData().mpMeasurement;
    QVERIFY(pFinal);
    QCOMPARE(pFinal->mpDataZar->scan_index, quint16(12));
    QCOMPARE(pFinal->meType, int(tcMeasurement::eFinal));
    QCOMPARE(pFinal->getEllipse().getCenter(), QPointF(1.0, 2.0));
    QCOMPARE(pFinal->mvLensDiameters, QVector<double>{6.0});
    QVERIFY(qAbs(pFinal->mnOOR - 0.02) < 1e-12);
    QCOMPARE(pFinal->getFitScore(), 95.0);
    QVERIFY(qAbs(pFinal->getLensCT() - 0.16) < 1e-9);
    QVERIFY(qAbs(pFinal->getCorrectedPSag() - 0.2) < 1e-9);

    // The search under way ends on the same lens: the records keep the outline they were measured with.
    if (duringSearch) {
        pLens->addDiameterFit(0, outline(6.004, 1.0, 2.0, 0.02), 97.0, 6.004);
        pLens->finishDetection();
        QCOMPARE(pLens->lastData().mpMeasurement, pFinal);
        QCOMPARE(pFinal->mvLensDiameters, QVector<double>{6.0});
        QCOMPARE(pFinal->getFitScore(), 95.0);
        QCOMPARE(pLens->lensStep()->psags().size(), 3);
    }
}

// Scans paired with the outline of a lens that the next search no longer finds, or finds moved, are not the lens
// in place: they leave the PSag watch and the lens data, and scans count again only once a lens has settled.
void tst_QelController::lensGoneOrChangedDiscardsItsScans_data()
{
    QTest::addColumn<double>("diameter"); // of the outline the search finds; 0: none
    QTest::newRow("lens gone") << 0.0;
    QTest::newRow("lens changed") << 6.5;
}

void tst_QelController::lensGoneOrChangedDiscardsItsScans()
{
    QFETCH(double, diameter);
    tcCalcEngine cEngine;
    tcQelController *pLens = measuringOnTheCentre(cEngine);
    pLens->beginDetection();
    cEngine.onNewZarData(lensScan(10));
    cEngine.onNewZarData(lensScan(11));
    QCOMPARE(pLens->lensStep()->psags().size(), 2);
    if (diameter > 0)
        pLens->addDiameterFit(0, outline(diameter, 1.0, 2.0), 95.0, diameter);
    pLens->finishDetection();
    QVERIFY(pLens->lensStep()->psags().isEmpty());
    QVERIFY(!pLens->lastData().mpMeasurement);
    cEngine.onNewZarData(lensScan(12));
    QVERIFY(pLens->lensStep()->psags().isEmpty());
    QVERIFY(pLens->lensState() < eLensStable);
}

// Detections follow each other faster than the clock's milliseconds: each one still hands its record and
// outline on to the last data, which the final result and the overlay read.
void tst_QelController::detectionsWithinOneMillisecond()
{
    tcCalcEngine cEngine;
    cEngine.setLensType(twoLayerLens());
    tcQelController *pLens = cEngine.lensController();
    cEngine.start(tcCalcEngine::eLensMode);
    for (quint16 i = 0; i < 50; ++i) {
        pLens->beginDetection();
        cEngine.onNewZarData(lensScan(i));
        const tpMeasurement pRecord = pLens->currentData().mpMeasurement;
        QVERIFY(pRecord);
        pLens->addDiameterFit(0, outline(6.0 + i * 1e-3, 1.0, 2.0), 95.0, 6.0 + i * 1e-3);
        pLens->finishDetection();
        const tcQelController::tsLensData sLast = pLens->lastData();
        QCOMPARE(sLast.mpMeasurement, pRecord);
        QCOMPARE(sLast.mvLensDiameters, QVector<double>{6.0 + i * 1e-3});
    }
}

// The readings settle while the beam is still off the centre; the move to the centre starts the watch again,
// and the final result is one read on the centre.
void tst_QelController::readingsOffTheCentreDoNotSettle()
{
    writeSettings({{"maxPSagSpan", 0.001}});
    tcCalcEngine cEngine;
    cEngine.setLensType(twoLayerLens());
    tcQelController *pLens = cEngine.lensController();
    cEngine.start(tcCalcEngine::eLensMode);
    // Off the centre the lens reads thinner; readings and searches alternate and settle there.
    for (quint16 i = 0; i < 6; ++i) {
        pLens->beginDetection();
        cEngine.onNewZarData(lensScan(i, 0.9));
        pLens->addDiameterFit(0, outline(6.0, 1.0, 2.0), 95.0, 6.0);
        pLens->finishDetection();
    }
    QCOMPARE(pLens->currentStateName(), QStringLiteral("Lens Settled"));
    QVERIFY(pLens->lensStep()->isComplete());
    QCoreApplication::processEvents();
    QSignalSpy cComplete(&cEngine, &tcCalcEngine::measurementComplete);
    pLens->requestMoveToCenter();
    cEngine.atPosition(QPointF(1.0, 2.0));
    QCOMPARE(pLens->currentStateName(), QStringLiteral("Measuring OPD"));
    QVERIFY(pLens->lensState() != eOkToSave);
    for (quint16 i = 10; i < 20 && pLens->lensState() != eOkToSave; ++i) {
        pLens->beginDetection();
        cEngine.onNewZarData(lensScan(i));
        pLens->addDiameterFit(0, outline(6.0, 1.0, 2.0), 95.0, 6.0);
        pLens->finishDetection();
    }
    QCOMPARE(pLens->lensState(), int(eOkToSave));
    // Every final result handed on since the move was read on the centre.
    QCoreApplication::processEvents();
    int nFinals = 0;
    for (const QList<QVariant> &rArgs : qAsConst(cComplete)) {
        const tpMeasurement pFinal = rArgs.first().value<tpMeasurement>();
        if (pFinal->meType != int(tcMeasurement::eFinal))
            continue;
        ++nFinals;
        QVERIFY2(qAbs(pFinal->getLensCT() - 0.16) < 1e-9, qPrintable(QString::number(pFinal->getLensCT())));
    }
    QVERIFY(nFinals > 0);
}

void tst_QelController::ctOutOfSpec()
{
    tcCalcEngine cEngine;
    tsLensOptions sOptions;
    sOptions.mnMaxCT = 0.1;
    cEngine.setLensType(twoLayerLens(sOptions));
    tcQelController *pLens = cEngine.lensController();
    QSignalSpy cErr(&cEngine, &tcCalcEngine::errString);
    cEngine.start(tcCalcEngine::eLensMode);
    cEngine.onNewZarData(lensScan(1));
    for (int i = 0; i < 3; ++i)
        detect(*pLens, outline(6.0), 6.0);
    pLens->requestMoveToCenter();
    cEngine.atPosition(QPointF());
    for (quint16 i = 2; i < 8; ++i) {
        pLens->beginDetection();
        cEngine.onNewZarData(lensScan(i));
        pLens->addDiameterFit(0, outline(6.0), 95.0, 6.0);
        pLens->finishDetection();
        cEngine.onNewZarData(lensScan(quint16(100 + i)));
    }
    // CT 0.16 above 0.1: never OK TO SAVE, the PSag watch restarts, the message comes at most every 5 s.
    QVERIFY(pLens->lensState() != eOkToSave);
    QVERIFY(pLens->lensStep()->psags().size() < 3);
    int nMessages = 0;
    for (const QList<QVariant> &rArgs : qAsConst(cErr))
        if (rArgs.first().toString().startsWith(QStringLiteral("Lens CT out of spec [ 0 <= 0.16")))
            ++nMessages;
    QCOMPARE(nMessages, 1);
}

void tst_QelController::centerBeamWithoutOutline()
{
    tcCalcEngine cEngine;
    QSignalSpy cErr(&cEngine, &tcCalcEngine::errString);
    QSignalSpy cMoves(&cEngine, &tcCalcEngine::moveToPosition);
    cEngine.lensController()->requestMoveToCenter();
    QCOMPARE(cErr.size(), 1);
    QCOMPARE(cErr.first().first().toString(), QStringLiteral("Move to center requested, but ellipse is invalid."));
    QVERIFY(cMoves.isEmpty());
}

// A search still inside the detector's run when the controller goes: the controller waits for the run to return
// before the detector (its child) is destroyed.
void tst_QelController::destroyedControllerOutlivesItsSearch()
{
    auto pEngine = std::make_unique<tcCalcEngine>();
    pEngine->setLensType(twoLayerLens());
    pEngine->lensController()->circleFinder()->setDebugLevel(2);
    tnLastLine::gpGuiThread = QThread::currentThread();
    const QtMessageHandler fPrevious = qInstallMessageHandler(tnLastLine::handler);
    QVERIFY(pEngine->setImage(QImage(64, 64, QImage::Format_Grayscale8)));
    QTRY_VERIFY_WITH_TIMEOUT(tnLastLine::gbHeld, 20000);
    pEngine.reset();
    tnLastLine::gbControllerGone = true;
    tnLastLine::gcRelease.release();
    QThreadPool::globalInstance()->waitForDone();
    qInstallMessageHandler(fPrevious);
    QVERIFY2(!tnLastLine::gbOutlived, "the controller was destroyed while its search was still running");
}

QTEST_GUILESS_MAIN(tst_QelController)
#include "tst_qelController.moc"

// The calculation engine: scans become gated, numbered records for the lens controller; results come back
// queued; the threshold curves, the trend switch and the per-work-request text log.

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include "core/tcLensType.h"
#include "core/tcSettings.h"
#include "engine/tcCalcEngine.h"
#include "engine/tcQelController.h"
#include "engineFixtures.h"
#include "tnTestFiles.h"

Q_DECLARE_METATYPE(tcCalcEngine::teCalcMode)

namespace
{
tsLensOptions lensWithCurve(const QVector<QPointF> &arCurve)
{
    tsLensOptions sOptions;
    sOptions.mvThresholds = arCurve;
    return sOptions;
}

// The lens of the hand computation: OPDs 0.5, 0.26693, 0.145, 0.070 (PSag 0.2, CT 0.15 + 0.01).
const QVector<double> cvLensOpds{0.5, 0.26693, 0.145, 0.070};

// Receives on the test thread what the engine sends, in order.
struct tsEvents
{
    QStringList mlOrder;
    QList<tpMeasurement> mlNew;
    QList<tpMeasurement> mlComplete;
};

void record(tcCalcEngine &arEngine, tsEvents &arEvents)
{
    QObject::connect(&arEngine, &tcCalcEngine::newMeasurement, &arEngine, [&arEvents](tpMeasurement p) {
        arEvents.mlOrder << QStringLiteral("new %1").arg(tcMeasurement::typeName(p->meType));
        arEvents.mlNew << p;
    });
    QObject::connect(&arEngine, &tcCalcEngine::measurementComplete, &arEngine, [&arEvents](tpMeasurement p) {
        arEvents.mlOrder << QStringLiteral("complete");
        arEvents.mlComplete << p;
    });
}
} // namespace

class tst_CalcEngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void scansBecomeRecords();
    void thresholdCurves();
    void startModes_data();
    void startModes();
    void recordedLensSequence();
    void trendPassThroughLogsRecords();
    void logFileHeaderAndReopen();
    void logFileRefusesUnsafeNames_data();
    void logFileRefusesUnsafeNames();
    void logWriteFailureReportedOnce();
    void namedPathDifferences();
};

void tst_CalcEngine::initTestCase()
{
    tcSettings::setApplicationSettingsPath(settingsPath());
}

void tst_CalcEngine::init()
{
    writeSettings({});
}

void tst_CalcEngine::scansBecomeRecords()
{
    // Curve: amplitude >= 100 from 0 to 2 mm, >= 500 from 2 mm to 4096 (positions here are mm).
    writeSettings({}, {QPointF(2.0, 100.0), QPointF(4096, 500.0)});
    tcCalcEngine cEngine;
    cEngine.setGaugeChannel(1);
    cEngine.setTempValues({{0, 35.5}, {8, 21.0}});
    cEngine.setPosition(QPointF(11.0, 12.5));
    tsEvents sEvents;
    record(cEngine, sEvents);
    QSignalSpy cErr(&cEngine, &tcCalcEngine::errString);
    QSignalSpy cCalc(&cEngine, &tcCalcEngine::calcComplete);

    cEngine.onNewZarData(makeScan(1, 1, {1.0, 1.5, 3.0}, 300.0f)); // 3.0 mm needs 500: dropped
    cEngine.onNewZarData(makeScan(2, 0, {1.0, 1.5}));               // other channel
    cEngine.onNewZarData(makeScan(3, 1, {}));                       // no peaks
    cEngine.onNewZarData(makeScan(4, 1, {3.0, 3.5}, 50.0f));        // every peak below the curve
    cEngine.onNewZarData(tpDataZar());

    QCOMPARE(sEvents.mlNew.size(), 2);
    const tpMeasurement pFirst = sEvents.mlNew.at(0);
    QCOMPARE(pFirst->mnSequence, 0);
    QCOMPARE(pFirst->mvActivePeaks.size(), 2);
    QCOMPARE(pFirst->mvOpdList.size(), 1);
    QVERIFY(qAbs(pFirst->mvOpdMap.value(QStringLiteral("OPD1")) - 0.5) < 1e-9);
    QCOMPARE(pFirst->mvTempValues.value(8), 21.0);
    QCOMPARE(pFirst->mcPosition, QPointF(11.0, 12.5));
    QCOMPARE(pFirst->mpDataZar->scan_index, quint16(1));
    const tpMeasurement pSecond = sEvents.mlNew.at(1);
    QCOMPARE(pSecond->mnSequence, 1);
    QVERIFY(pSecond->mvActivePeaks.isEmpty());
    QCOMPARE(cErr.size(), 1);
    QCOMPARE(cErr.first().first().toString(), QStringLiteral("Scan 3 - data has no peaks"));
    // The lens controller takes records only with a lens type, and never answers true.
    QVERIFY(cCalc.isEmpty());
    QCOMPARE(cEngine.sequenceCounter(), 2);
}

void tst_CalcEngine::thresholdCurves()
{
    writeSettings({}, {QPointF(5.0, 200.0)});
    tcCalcEngine cEngine;
    const QVector<QPointF> vGauge{QPointF(0, 200), QPointF(5, 200), QPointF(4096, 200)};
    QCOMPARE(cEngine.activeThresholds(), vGauge);
    const tpLensType pLens = twoLayerLens(lensWithCurve({QPointF(3.0, 50.0)}));
    const QVector<QPointF> vOwn{QPointF(0, 50), QPointF(3, 50), QPointF(4096, 50)};
    cEngine.setLensType(pLens);
    QCOMPARE(cEngine.activeThresholds(), vOwn);
    // A start reloads the gauge curve; the lens type's applies again after the next setLensType.
    cEngine.start(tcCalcEngine::eLensMode);
    QCOMPARE(cEngine.activeThresholds(), vGauge);
    cEngine.setLensType(pLens);
    QCOMPARE(cEngine.activeThresholds(), vOwn);
    cEngine.setLensType(twoLayerLens());
    QCOMPARE(cEngine.activeThresholds(), vGauge);
    // Without any curve in the settings: 150 from 0 to 4096.
    writeSettings({});
    cEngine.loadSettings(tcSettings::getSettings());
    QCOMPARE(cEngine.activeThresholds(), (QVector<QPointF>{QPointF(0, 150), QPointF(4096, 150)}));
}

void tst_CalcEngine::startModes_data()
{
    QTest::addColumn<tcCalcEngine::teCalcMode>("mode");
    QTest::addColumn<bool>("trend");
    QTest::newRow("trend") << tcCalcEngine::eTrendMode << true;
    QTest::newRow("lens") << tcCalcEngine::eLensMode << false;
}

void tst_CalcEngine::startModes()
{
    QFETCH(tcCalcEngine::teCalcMode, mode);
    QFETCH(bool, trend);
    tcCalcEngine cEngine;
    QSignalSpy cStarted(&cEngine, &tcCalcEngine::sig_measure_started);
    cEngine.onNewZarData(makeScan(1, 0, {1.0, 2.0}));
    QCOMPARE(cEngine.sequenceCounter(), 1);
    cEngine.start(mode);
    QCOMPARE(cEngine.isTrendMode(), trend);
    QCOMPARE(cEngine.sequenceCounter(), 0);
    QCOMPARE(cStarted.size(), 1);
    QVERIFY(cEngine.logPath().isEmpty()); // "logAll" is off
    QVERIFY(cEngine.logDevice() == nullptr);
    cEngine.cancel();
    QVERIFY(!cEngine.isTrendMode());
}

void tst_CalcEngine::recordedLensSequence()
{
    tcCalcEngine cEngine;
    tsEvents sEvents;
    record(cEngine, sEvents);
    QSignalSpy cPeakError(&cEngine, &tcCalcEngine::peakError);
    QSignalSpy cInfo(&cEngine, &tcCalcEngine::infoText);
    cEngine.setLensType(twoLayerLens(lensWithCurve({QPointF(4096, 1.0)})));
    cEngine.start(tcCalcEngine::eLensMode);
    QCOMPARE(cEngine.lensController()->peaksRequired(), 5);

    // A recorded run: three good scans whose middle path difference varies around the lens's,
    // a scan with a peak missing, then a good one.
    const QVector<double> vSag{0.26693 - 0.0003, 0.26693, 0.26693 + 0.0003};
    for (int i = 0; i < 3; ++i) {
        QVector<double> vOpds = cvLensOpds;
        vOpds[1] = vSag.at(i);
        cEngine.onNewZarData(makeScan(quint16(10 + i), 0, positionsFromOpds(vOpds)));
    }
    QTest::ignoreMessage(QtWarningMsg, "tcQelController::computeCT Not enough OPDs available opd_list.count()= 3 num_layers= 2");
    cEngine.onNewZarData(makeScan(13, 0, positionsFromOpds(cvLensOpds.mid(0, 3))));
    cEngine.onNewZarData(makeScan(14, 0, positionsFromOpds(cvLensOpds)));
    // Results are relayed after the scan that produced them.
    QCOMPARE(sEvents.mlComplete.size(), 0);
    QCOMPARE(sEvents.mlOrder, QStringList({"new None", "new None", "new None", "new None", "new None"}));
    QCoreApplication::processEvents();

    QCOMPARE(cPeakError.size(), 1);
    QCOMPARE(cPeakError.first(), (QList<QVariant>{5, 4}));
    // Every taken record gives a FINAL result; the 4-peak one is averaged over no window record of its length.
    QCOMPARE(sEvents.mlComplete.size(), 5);
    QCOMPARE(sEvents.mlOrder.mid(5),
             QStringList({"new FINAL", "complete", "new FINAL", "complete", "new FINAL", "complete", "new FINAL",
                          "complete", "new FINAL", "complete"}));
    for (const tpMeasurement &p : qAsConst(sEvents.mlComplete)) {
        QCOMPARE(p->meType, int(tcMeasurement::eFinal));
        QCOMPARE(p->meStatus, 1);
    }
    // The 4-peak scan has three path differences but no window record of its length: zeros, and
    // too few for two layers, so CT is the "CT Coeffs" offset alone.
    QCOMPARE(sEvents.mlComplete.at(3)->getRawPSag(), 0.0);
    QCOMPARE(sEvents.mlComplete.at(3)->getLensCT(), 0.01);
    // The third result averages the three good scans: PSag 0.26693 / 1.33465 = 0.2,
    // CT = 0.145 / 1.45 + 0.070 / 1.40 = 0.15, with "CT Coeffs" (0.01, 1.0) 0.16.
    const tpMeasurement pThird = sEvents.mlComplete.at(2);
    QVERIFY(qAbs(pThird->getRawPSag() - 0.2) < 1e-9);
    QVERIFY(qAbs(pThird->getCorrectedPSag() - 0.2) < 1e-9);
    QVERIFY(qAbs(pThird->getLensCT() - 0.16) < 1e-9);
    QCOMPARE(pThird->mvLayerThicknesses.size(), 2);
    QVERIFY(qAbs(pThird->mvLayerThicknesses.at(0) - 0.1) < 1e-9);
    QCOMPARE(pThird->mnEdgeFlat, 0.5);
    // BCE without a diameter: h = -0.5, (0.04 + 0.25) / 0.4 = 0.725.
    QVERIFY(qAbs(pThird->mnBCE - 0.725) < 1e-9);
    // The first result averages the one record in its window.
    QVERIFY(qAbs(sEvents.mlComplete.at(0)->getRawPSag() - vSag.at(0) / 1.33465) < 1e-9);
    // The last: the window holds the last three good records (the 4-peak scan stayed out).
    QCOMPARE(cEngine.lensController()->recordWindow().size(), 3);
    QVERIFY(qAbs(sEvents.mlComplete.at(4)->getRawPSag() - (0.26693 * 3 + 0.0003) / 3 / 1.33465) < 1e-9);
    QCOMPARE(cInfo.size(), 5);
    QVERIFY(cInfo.first().first().toString().contains(QStringLiteral("OPD  2   = ")));
    // The record's BCE used no diameter (0.725 above): the text for the operator leaves it blank.
    QVERIFY(cInfo.at(2).first().toString().contains(QStringLiteral("BCE      = \n")));
}

void tst_CalcEngine::trendPassThroughLogsRecords()
{
    const QString cLogDir = tnTestFiles::tmpDir() + QStringLiteral("/data");
    writeSettings({{"logAll", true}, {"LogDir", cLogDir}});
    tcCalcEngine cEngine;
    cEngine.setWorkRequestName(QStringLiteral("WR 12"));
    QSignalSpy cTrend(&cEngine, &tcCalcEngine::trendMeasurement);
    QSignalSpy cStates(&cEngine, &tcCalcEngine::newState);
    // Trend mode with every result a sample and no lens needed; a long run.
    cEngine.setTrendParameters(3600, 1, 1, 4, tcQelController::eSampleEveryResult);
    cEngine.start(tcCalcEngine::eTrendMode);
    const QString cPath = cLogDir + QStringLiteral("/logs/WR_WR 12/WR_WR 12_measurements.txt");
    QCOMPARE(cEngine.logPath(), cPath);
    QVERIFY(cEngine.isTrendMode());
    cEngine.onNewZarData(makeScan(1, 0, positionsFromOpds(cvLensOpds)));
    cEngine.onNewZarData(makeScan(2, 0, positionsFromOpds(cvLensOpds)));
    QCOMPARE(cTrend.size(), 2);
    QCOMPARE(cStates.first().first().toString(), QStringLiteral("Measuring OPD"));
    // Without a lens type CT is the third path difference.
    QVERIFY(qAbs(cTrend.last().first().value<tpMeasurement>()->getLensCT() - 0.145) < 1e-9);
    const QString cLog = QString::fromUtf8(tnTestFiles::readAll(cPath));
    // The first record arrives while the controller is still idle; the state follows it.
    QCOMPARE(cLog.count(QStringLiteral("[Idle NORMAL ")), 1);
    QCOMPARE(cLog.count(QStringLiteral("[Measuring OPD NORMAL ")), 1);
    QVERIFY(cLog.contains(QStringLiteral("zar\\scan_index=2\n")));
    cEngine.cancel();
    QVERIFY(cEngine.logPath().isEmpty());
}

void tst_CalcEngine::logFileHeaderAndReopen()
{
    const QString cLogDir = tnTestFiles::tmpDir() + QStringLiteral("/data2");
    writeSettings({{"logAll", true}, {"LogDir", cLogDir}});
    tcCalcEngine cEngine;
    cEngine.setLogFile(QString()); // nothing open: nothing happens
    cEngine.setWorkRequestName(QStringLiteral("R1"));
    cEngine.start(tcCalcEngine::eLensMode);
    const QString cPath = cLogDir + QStringLiteral("/logs/WR_R1/WR_R1_measurements.txt");
    QVERIFY(cEngine.logDevice() != nullptr);
    cEngine.appendToLog(QStringLiteral("Caption"), makeRecord({1.0, 2.0}, tcMeasurement::eAverage));
    // A second start reuses the path and appends a further header.
    cEngine.start(tcCalcEngine::eLensMode);
    cEngine.setLogFile(QString());
    QVERIFY(cEngine.logDevice() == nullptr);
    cEngine.appendToLog(QStringLiteral("Lost"), makeRecord({1.0}));

    const QStringList lLines = QString::fromUtf8(tnTestFiles::readAll(cPath)).split(QLatin1Char('\n'));
    const QString cRule(54, QLatin1Char('#'));
    QCOMPARE(lLines.at(0), cRule);
    QCOMPARE(lLines.at(1), QStringLiteral("#"));
    QVERIFY(lLines.at(2).startsWith(QStringLiteral("# ")));
    QVERIFY(QDateTime::fromString(lLines.at(2).mid(2), Qt::TextDate).isValid());
    QCOMPARE(lLines.at(3), QStringLiteral("#"));
    QCOMPARE(lLines.at(4), cRule);
    QCOMPARE(lLines.at(5), QStringLiteral("[Caption AVE -1 -1]"));
    QCOMPARE(lLines.count(cRule), 4);
    QVERIFY(!lLines.join(QLatin1Char('\n')).contains(QStringLiteral("Lost")));
}

void tst_CalcEngine::logFileRefusesUnsafeNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("separator") << "a/../../b";
    QTest::newRow("dots") << "..";
    QTest::newRow("backslash") << "a\\b";
    QTest::newRow("line break") << "a\nb";
}

void tst_CalcEngine::logFileRefusesUnsafeNames()
{
    QFETCH(QString, name);
    const QString cLogDir = tnTestFiles::tmpDir() + QStringLiteral("/data3");
    writeSettings({{"logAll", true}, {"LogDir", cLogDir}});
    tcCalcEngine cEngine;
    cEngine.setWorkRequestName(name);
    QSignalSpy cErr(&cEngine, &tcCalcEngine::errString);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Engine log not opened")));
    cEngine.start(tcCalcEngine::eLensMode);
    QVERIFY(cEngine.logDevice() == nullptr);
    QCOMPARE(cErr.size(), 1);
    QVERIFY(!QDir(cLogDir + QStringLiteral("/logs")).exists() ||
            QDir(cLogDir + QStringLiteral("/logs")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    // Measuring goes on.
    QSignalSpy cNew(&cEngine, &tcCalcEngine::newMeasurement);
    cEngine.onNewZarData(makeScan(1, 0, {1.0, 2.0}));
    QCOMPARE(cNew.size(), 1);
}

void tst_CalcEngine::logWriteFailureReportedOnce()
{
    if (!QFile::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full");
    tcCalcEngine cEngine;
    QSignalSpy cErr(&cEngine, &tcCalcEngine::errString);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^QIODevice::seek .*/dev/full")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Engine log /dev/full: ")));
    cEngine.setLogFile(QStringLiteral("/dev/full"));
    QVERIFY(cEngine.logDevice() != nullptr);
    cEngine.setTrendParameters(3600, 1, 1, 4, tcQelController::eSampleEveryResult);
    cEngine.start(tcCalcEngine::eTrendMode);
    QSignalSpy cTrend(&cEngine, &tcCalcEngine::trendMeasurement);
    for (int i = 0; i < 3; ++i)
        cEngine.onNewZarData(makeScan(quint16(i), 0, positionsFromOpds(cvLensOpds)));
    QCOMPARE(cTrend.size(), 3);
    QCOMPARE(cErr.size(), 1);

    // A file that cannot be opened: reported once per attempt, nothing open.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^tcCalcEngine::setLogFile ")));
    cEngine.setLogFile(tnTestFiles::tmpDir() + QStringLiteral("/no/such/folder/log.txt"));
    QVERIFY(cEngine.logDevice() == nullptr);
    QCOMPARE(cErr.size(), 2);
}

void tst_CalcEngine::namedPathDifferences()
{
    const QVector<QPointF> vFour{QPointF(1, 0), QPointF(2, 0), QPointF(4, 0), QPointF(7, 0)};
    QVERIFY(tcCalcEngine::layerOpdMap(vFour).isEmpty());
    QCOMPARE(tcCalcEngine::layerOpdMap(vFour + QVector<QPointF>{QPointF(11, 0)}),
             (QMap<QString, double>{{"XL", 3}, {"XT", 9}, {"X2", 4}}));
    QVERIFY(tcCalcEngine::xsOpdMap(vFour.mid(0, 2)).isEmpty());
    QCOMPARE(tcCalcEngine::xsOpdMap(vFour.mid(0, 3)), (QMap<QString, double>{{"XS", 2}}));
}

QTEST_GUILESS_MAIN(tst_CalcEngine)
#include "tst_calcEngine.moc"

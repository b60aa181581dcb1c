// The lens series: fixed keys, chart limits from the latest value, what the lens controller publishes.

#include <QSignalSpy>
#include <QtTest>

#include <cmath>

#include "engine/tcCalcEngine.h"
#include "engine/tcQelController.h"
#include "engine/tcQelPlotSource.h"
#include "engineFixtures.h"

// Checks the plot series built on the lens controller, from the value put in to the limits,
// channels and signals that come out. Most tests build a tcCalcEngine and hang a separate
// tcQelPlotSource on its lens controller, feeding it by setValue or addMeasurement. The last test
// instead reads the controller's own sources after driving the engine with a scan and a detection
// run. A channel without a value holds NaN, and the checks rely on that.
class tst_QelPlotSource : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void limits_data();
    void limits();
    void channels();
    void centerDrift();
    void controllerPublishes();
};

// Qt Test runs this once before the first test, so the settings path is set before an engine is
// built.
void tst_QelPlotSource::initTestCase()
{
    tcSettings::setApplicationSettingsPath(settingsPath());
    writeSettings({});
}

// With a value, the limits lie 10 % either side of it: 12 gives 10.8 to 13.2. The factors apply to
// the signed value, so -2 gives -1.8 as min and -2.2 as max. Without a value, the range depends on
// the kind, and kind 1 has none.
void tst_QelPlotSource::limits_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    const double nan = std::nan("");
    QTest::newRow("12") << 0 << 12.0 << 10.8 << 13.2;
    QTest::newRow("0.05") << 4 << 0.05 << 0.045 << 0.055;
    QTest::newRow("0") << 4 << 0.0 << 0.0 << 0.0;
    QTest::newRow("negative: min above max") << 2 << -2.0 << -1.8 << -2.2;
    QTest::newRow("no value: Diameter") << 0 << nan << 8.0 << 16.0;
    QTest::newRow("no value: PSag (averaged)") << 2 << nan << 1.0 << 4.0;
    QTest::newRow("no value: ASag") << 3 << nan << 1.0 << 4.0;
    QTest::newRow("no value: CT") << 4 << nan << 0.01 << 0.5;
    QTest::newRow("no value: Center Drift") << 5 << nan << -6.0 << 6.0;
    QTest::newRow("no value: PSag (raw)") << 1 << nan << nan << nan;
}

void tst_QelPlotSource::limits()
{
    QFETCH(int, kind);
    QFETCH(double, value);
    QFETCH(double, min);
    QFETCH(double, max);
    tcCalcEngine cEngine;
    tcQelPlotSource cSource(cEngine.lensController(), kind);
    // A NaN row leaves the source untouched, so yLimits has to fall back on the kind's range.
    if (!std::isnan(value))
        cSource.setValue(value, 0);
    double nMin = 0, nMax = 0;
    cSource.yLimits(nMin, nMax);
    // NaN compares unequal even to itself, hence the separate test.
    if (std::isnan(min)) {
        QVERIFY(std::isnan(nMin) && std::isnan(nMax));
    } else {
        QCOMPARE(nMin, min);
        QCOMPARE(nMax, max);
    }
}

void tst_QelPlotSource::channels()
{
    tcCalcEngine cEngine;
    tcQelPlotSource cSource(cEngine.lensController(), tcQelPlotSource::eDiameter);
    QCOMPARE(cSource.name(), QStringLiteral("Diameter"));
    QCOMPARE(cSource.key(), QUuid(QStringLiteral("dbc49730-b3d5-4c7b-93f5-d9ba4f8deca5")));
    QCOMPARE(cSource.channelCount(), 1);
    QSignalSpy cUpdates(&cSource, tnPlotSource::scalarUpdate);
    cSource.setValue(6.5, 3); // no such channel: announced, not kept
    QCOMPARE(cUpdates.size(), 1);
    QCOMPARE(cUpdates.first().at(1).toInt(), 3);
    QVERIFY(std::isnan(cSource.values().first()));

    tsLensOptions sOptions;
    sOptions.mnDiameters = 3;
    cEngine.setLensType(twoLayerLens(sOptions));
    // Created after setLensType, so the single signal counted below comes from reset.
    QSignalSpy cChanged(&cSource, &tcPlotSource::plotSourceChanged);
    cSource.reset();
    QCOMPARE(cSource.channelCount(), 3);
    for (double v : cSource.values())
        QVERIFY(std::isnan(v));
    QCOMPARE(cChanged.size(), 1);
    // Every channel gets the first diameter of a record.
    tpMeasurement pRecord(new tcMeasurement);
    pRecord->addLensDiameter(6.1);
    pRecord->addLensDiameter(7.2);
    cSource.addMeasurement(pRecord);
    QCOMPARE(cSource.values(), (QVector<double>{6.1, 6.1, 6.1}));

    // Kind 6 is one past eCenterDrift; kind 7 has an empty name but still gets a usable key.
    QCOMPARE(tcQelPlotSource::kindName(6), QStringLiteral("Error eeNumPlot"));
    tcQelPlotSource cOther(cEngine.lensController(), 7);
    QVERIFY(cOther.name().isEmpty());
    QVERIFY(!cOther.key().isNull());
}

void tst_QelPlotSource::centerDrift()
{
    tcCalcEngine cEngine;
    tcQelPlotSource cSource(cEngine.lensController(), tcQelPlotSource::eCenterDrift);
    for (const QPointF &rCenter : {QPointF(1, 1), QPointF(4, 5)}) {
        tpMeasurement pRecord(new tcMeasurement);
        pRecord->setEllipse(tcEllipse(rCenter, 0, 3, 3), 0);
        cSource.addMeasurement(pRecord);
    }
    // From (1, 1) to (4, 5) is 3 across and 4 up, so the drift is 5.
    QCOMPARE(cSource.values().first(), 5.0);
}

void tst_QelPlotSource::controllerPublishes()
{
    tcCalcEngine cEngine;
    cEngine.setLensType(twoLayerLens());
    tcQelController *pLens = cEngine.lensController();
    const QList<tcQelPlotSource *> lSources = pLens->plotSources();
    QStringList lNames;
    for (tcQelPlotSource *pSource : lSources)
        lNames << pSource->name();
    // List positions differ from kind numbers: the averaged PSag is kind 2 but stands at position
    // 1.
    QCOMPARE(lNames, QStringList({"Diameter", "PSag (averaged)", "PSag (raw)", "ASag", "CT"}));

    cEngine.onNewZarData(makeScan(1, 0, positionsFromOpds({0.5, 0.26693, 0.145, 0.070})));
    // After a single scan the averaged and raw PSag agree.
    QVERIFY(qAbs(lSources.at(1)->values().first() - 0.2) < 1e-9);
    QVERIFY(qAbs(lSources.at(2)->values().first() - 0.2) < 1e-9);
    QVERIFY(qAbs(lSources.at(3)->values().first() - 0.36) < 1e-9);
    QVERIFY(qAbs(lSources.at(4)->values().first() - 0.16) < 1e-9);

    pLens->beginDetection();
    // Semi-axes 3.0 and 2.9 mean diameters of 6.0 and 5.8, whose average is the 5.9 passed along
    // and published.
    pLens->addDiameterFit(0, tcEllipse(QPointF(), 0, 3.0, 2.9), 90.0, 5.9);
    pLens->finishDetection();
    QCOMPARE(lSources.at(0)->values().first(), 5.9);
}

QTEST_GUILESS_MAIN(tst_QelPlotSource)
#include "tst_qelPlotSource.moc"

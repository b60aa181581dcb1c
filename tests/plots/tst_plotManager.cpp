// The plot manager: the registry in key order, one window per source, the fixed trend windows, and
// sources that go away.

#include <QtTest>

#include "core/tcSettings.h"
#include "plots/tcChartTempMon.h"
#include "plots/tcChartZar.h"
#include "plots/tcPlotManager.h"
#include "plots/tcPlotSource.h"
#include "plots/tcStripChart.h"
#include "plots/tcStripCurve.h"
#include "tcMessageCapture.h"
#include "tnTestFiles.h"

// The manager is a single shared object that each test reaches through instance(). cleanup()
// destroys it after every test, so each one starts with nothing but the built-in sources and no
// kept windows.
class tst_PlotManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void builtInSourcesFirst();
    void registryInKeyOrder();
    void oneWindowPerSource();
    void notKeptWithoutShow();
    void fixedWindows();
    void temperatureCurvesAndMeasurements();
};

void tst_PlotManager::initTestCase()
{
    tcSettings::setApplicationSettingsPath(tnTestFiles::tmpDir() + "/qel.ini");
}

// The next instance() call has to build a new manager. Sources on a test's stack are already
// destroyed when this runs, so the manager must have let go of them by then.
void tst_PlotManager::cleanup()
{
    delete tcPlotManager::instance();
}

void tst_PlotManager::builtInSourcesFirst()
{
    const QVector<tcPlotSource *> cSources = tcPlotManager::instance()->sources();
    QCOMPARE(cSources.size(), 2);
    QCOMPARE(cSources[0]->name(), QString("ZAR Data"));
    QCOMPARE(cSources[1]->name(), QString("Temperature Data"));
    QCOMPARE(cSources[0]->key(), QUuid("11d12c3f-3a78-4aec-a758-0e7cf07a04d1"));
}

void tst_PlotManager::registryInKeyOrder()
{
    tcPlotManager *pManager = tcPlotManager::instance();
    tcPlotSource cLow("Low", QUuid("00000000-0000-4000-8000-000000000001"));
    // Has the same key as cLow and is added after it: the first source stays registered and this
    // one does not appear in the list.
    tcPlotSource cTwin("Twin", QUuid("00000000-0000-4000-8000-000000000001"));
    // On the heap, so that it can be destroyed in the middle of the test.
    auto *pHigh = new tcPlotSource("High", QUuid("ffffffff-0000-4000-8000-000000000001"));
    pManager->addSource(&cLow);
    pManager->addSource(&cTwin);
    pManager->addSource(pHigh);
    // Captures from here on, so the message checked below comes from the null source, which is
    // reported and not registered.
    tcMessageCapture cLog;
    pManager->addSource(nullptr);
    QVERIFY(cLog.take().join('\n').contains("NULL source passed to tcPlotmanager::addSource!"));
    QStringList cNames;
    for (tcPlotSource *pSource : pManager->sources())
        cNames << pSource->name();
    // The order follows the keys, not the calls: the built-in sources were there first, yet Low
    // sorts before them and High after them.
    QCOMPARE(cNames, (QStringList{"Low", "ZAR Data", "Temperature Data", "High"}));
    delete pHigh;
    // Destroying a source takes it out of the registry without a call to the manager, and its key
    // then finds no plot.
    QCOMPARE(pManager->sources().size(), 3);
    QVERIFY(!pManager->showPlot(QUuid("ffffffff-0000-4000-8000-000000000001"), true));
}

void tst_PlotManager::oneWindowPerSource()
{
    tcPlotManager *pManager = tcPlotManager::instance();
    // Without a key argument the source makes its own random one, so it cannot clash with the
    // built-in sources.
    tcPlotSource cDiameter("Diameter");
    pManager->addSource(&cDiameter);
    QSharedPointer<tcStripChart> pFirst = pManager->showPlot(cDiameter.key(), true);
    QVERIFY(pFirst);
    QVERIFY(pFirst->isVisible());
    QCOMPARE(pFirst->windowTitle(), QString("Trend Chart: Diameter"));
    emit cDiameter.dataUpdate(cDiameter.key(), 0, qlonglong(1608112800000), 11.5);
    // Closing just hides a kept chart. The second request must return the same object with the
    // sample it received before, not an empty new window.
    pFirst->close();
    QVERIFY(!pFirst->isVisible());
    QSharedPointer<tcStripChart> pSecond = pManager->showPlot(cDiameter.key(), true);
    QCOMPARE(pSecond.data(), pFirst.data());
    QVERIFY(pSecond->isVisible());
    QCOMPARE(pSecond->curveStore().value(cDiameter.key()).at(0)->sampleCount(), 1);
    QCOMPARE(pManager->keptChartCount(), 1);
}

void tst_PlotManager::notKeptWithoutShow()
{
    tcPlotManager *pManager = tcPlotManager::instance();
    tcPlotSource cSag("PSag");
    pManager->addSource(&cSag);
    // Without show, the manager keeps no reference, so the chart lives as long as the caller's
    // pointer.
    QSharedPointer<tcStripChart> pQuiet = pManager->showPlot(cSag.key(), false);
    QVERIFY(pQuiet && !pQuiet->isVisible());
    QCOMPARE(pManager->keptChartCount(), 0);
    QSharedPointer<tcStripChart> pShown = pManager->showPlot(cSag.key(), true);
    // pQuiet is still held here, so its address cannot have been reused and different pointers do
    // mean different charts.
    QVERIFY(pShown.data() != pQuiet.data());
    QCOMPARE(pManager->keptChartCount(), 1);
}

void tst_PlotManager::fixedWindows()
{
    tcPlotManager *pManager = tcPlotManager::instance();
    // The fixed windows are not strip charts, so showPlot opens them and returns null. The unknown
    // key at the end gives null too: the return value alone does not tell success from failure.
    QVERIFY(!pManager->showPlot(tcPlotManager::ccGaugeKey, true));
    QVERIFY(pManager->gaugeChart()->isVisible());
    QVERIFY(!pManager->temperatureChart()->isVisible());
    QVERIFY(!pManager->showPlot(tcPlotManager::ccTemperatureKey, true));
    QVERIFY(pManager->temperatureChart()->isVisible());
    QCOMPARE(pManager->keptChartCount(), 0);
    QVERIFY(!pManager->showPlot(QUuid::createUuid(), true));
}

void tst_PlotManager::temperatureCurvesAndMeasurements()
{
    tcPlotManager *pManager = tcPlotManager::instance();
    pManager->addTemperatureCurve(8, "Lens Holder TEC");
    pManager->addTemperatureCurve(9, "Vial TEC");
    QCOMPARE(pManager->temperatureChart()->curve(9)->title().text(), QString("Vial TEC"));
    pManager->clearTemperatureCurves();
    // Clearing removes the curves themselves, not just their samples, so looking up channel 8
    // gives null.
    QVERIFY(!pManager->temperatureChart()->curve(8));
    tpMeasurement pRecord(new tcMeasurement(tcMeasurement::eNormal));
    pRecord->mvActivePeaks = {QPointF(1, 10), QPointF(2, 10)};
    pManager->newMeasurement(pRecord);
    // One measurement with two peaks adds one sample to curve 1.
    QCOMPARE(pManager->gaugeChart()->curve(1)->sampleCount(), 1);
}

QTEST_MAIN(tst_PlotManager)
#include "tst_plotManager.moc"

// The gauge trend chart fed with measurement records, and the temperature trend chart fed by the
// simulator's thermocouples through the temperature monitor, with its CSV log read back by Python's csv.

#include <QAction>
#include <QComboBox>
#include <QMessageBox>
#include <QDir>
#include <QtTest>

#include <memory>

#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "devices/tcTempMonitor.h"
#include "platform/daq/tnDaq.h"
#include "plots/tcChartTempMon.h"
#include "plots/tcChartZar.h"
#include "plots/tcPlotManager.h"
#include "plots/tcPlotSource.h"
#include "plots/tcStripChart.h"
#include "plots/tcStripCurve.h"
#include "tcFakeGroupDatabase.h"
#include "tcSimThread.h"
#include "tnBoxAnswerer.h"
#include "tnPageTest.h"
#include "tnPythonCsv.h"
#include "tnTestFiles.h"

namespace
{
// The charts get a clock that returns a test variable starting here, so sample times, log rows and
// log end times follow from the milliseconds a test adds and not from how long it runs.
constexpr qint64 kStart = 1608112800000; // 16-Dec-2020 10:00:00 UTC

// Each position becomes the x of one active peak, all of the same height, so the curves under test
// can differ by position alone. An empty list gives a record without peaks, which is a different
// case from a null record.
tpMeasurement record(int anType, const QVector<double> &arPositions)
{
    tpMeasurement pRecord(new tcMeasurement(anType));
    for (double dPosition : arPositions)
        pRecord->mvActivePeaks.append(QPointF(dPosition, 500));
    return pRecord;
}

// Samples per curve in curve order. Comparing the whole vector also catches a sample that went to
// the wrong curve.
QVector<int> counts(const tcChartZar &arChart)
{
    QVector<int> cCounts;
    for (int n = 0; n < tcChartZar::cnCurves; ++n)
        cCounts.append(arChart.curve(n)->sampleCount());
    return cCounts;
}
} // namespace

// Qt Test runs initTestCase() once and then the slots in the order declared here. They share the
// process-wide settings and platform data, while each test makes its own charts.
class tst_TrendCharts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void gaugeCurvesPerMode();
    void gaugePeaks_data();
    void gaugePeaks();
    void gaugeTypeFilter();
    void temperaturesFromTheSimulator();
    void temperatureLogEndsOnTimeAndRestarts();
    void temperatureLogFailures();
    void defaultSizeShowsEveryControl();
};

void tst_TrendCharts::initTestCase()
{
    // Set before the first getSettings(), so that the values written below go to the tests' own
    // settings file.
    tcSettings::setApplicationSettingsPath(tnTestFiles::tmpDir() + "/qel.ini");
    // The platform data holds the temperature cache; it checks the user's groups when first made.
    tcSettings::getSettings()->setValue("Application/applicationGroup", "lensops");
    tcSettings::getSettings()->setValue("Application/expertGroup", "lensops");
    // The user is a member of the group that both settings name. The fake must be installed before
    // the first tcPlatformData::instance(), because the groups are checked at that moment.
    tsFakeGroups cGroups;
    cGroups.mcMemberGroups = QStringList{"lensops"};
    cGroups.mcAllGroups = QStringList{"users", "lensops"};
    tcFakeGroupDatabase::install(cGroups);
}

void tst_TrendCharts::gaugeCurvesPerMode()
{
    tcChartZar cChart;
    QCOMPARE(cChart.windowTitle(), QString("Trend Chart: ZAR Data"));
    QCOMPARE(cChart.chart()->yMin(), 0.0);
    QCOMPARE(cChart.chart()->yMax(), 15.0);
    QCOMPARE(cChart.curve(0)->title().text(), QString("Peak 1"));
    QCOMPARE(cChart.curve(4)->title().text(), QString("Peak 5"));
    QCOMPARE(cChart.curve(2)->pen().color(), QColor::fromHsv(224, 200, 200));
    auto *pTypes = cChart.findChild<QComboBox *>("comboBoxZARMeasureType");
    QStringList cTexts;
    for (int i = 0; i < pTypes->count(); ++i)
        cTexts << pTypes->itemText(i);
    // The order matters as well as the texts: gaugeTypeFilter() selects AVE by its index, 4.
    QCOMPARE(cTexts, (QStringList{"All", "WAIT", "WBLOCK", "NORMAL", "AVE", "MBLOCK", "FINAL"}));
    // Gives three curves a sample first; without it the zero counts after the switch would prove
    // nothing.
    cChart.newMeasurement(record(3, {1, 2, 3}));
    cChart.findChild<QComboBox *>("comboBoxZARDataType")->setCurrentIndex(1);
    QVERIFY(cChart.opdMode());
    QCOMPARE(cChart.curve(0)->title().text(), QString("OPD 1"));
    QCOMPARE(cChart.curve(4)->title().text(), QString("OPDT"));
    QCOMPARE(counts(cChart), QVector<int>(5, 0)); // switching discards the samples
    // Still five: the switch must not leave the peak curves in the chart beside the OPD ones.
    QCOMPARE(cChart.chart()->curveStore().size(), 5);
}

// A lastCurveValue of -1 marks a row in which the last curve stays empty, so its value is not
// looked at.
void tst_TrendCharts::gaugePeaks_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QVector<double>>("positions");
    QTest::addColumn<QVector<int>>("counts");
    QTest::addColumn<double>("lastCurveValue");
    // Only the first five peaks have a curve: the last one shows 5, and peaks 6 and 7 are dropped.
    QTest::newRow("seven peaks") << 0 << QVector<double>{1, 2, 3, 4, 5, 6, 7} << QVector<int>{1, 1, 1, 1, 1} << 5.0;
    QTest::newRow("no peaks") << 0 << QVector<double>{} << QVector<int>{0, 0, 0, 0, 0} << -1.0;
    // An OPD is the distance between two peaks, so a single peak gives neither a distance nor a
    // total.
    QTest::newRow("OPD one peak") << 1 << QVector<double>{1} << QVector<int>{0, 0, 0, 0, 0} << -1.0;
    // The gaps are 0.5, 1, 1.5 and 2 on the first four curves; the last curve gets the total, 6 -
    // 1 = 5.
    QTest::newRow("OPD five peaks") << 1 << QVector<double>{1, 1.5, 2.5, 4, 6} << QVector<int>{1, 1, 1, 1, 1} << 5.0;
    // The total spans all the peaks, 9 - 1 = 8, even though the fifth gap has no curve of its own.
    // Stopping at the fifth peak would give 4.
    QTest::newRow("OPD six peaks") << 1 << QVector<double>{1, 2, 3, 4, 5, 9} << QVector<int>{1, 1, 1, 1, 1} << 8.0;
}

void tst_TrendCharts::gaugePeaks()
{
    QFETCH(int, mode);
    QFETCH(QVector<double>, positions);
    QFETCH(QVector<int>, counts);
    QFETCH(double, lastCurveValue);
    tcChartZar cChart;
    qint64 nNow = kStart;
    cChart.chart()->setClock([&nNow] { return nNow; });
    // The mode is set before the record is fed, since a switch discards the samples.
    cChart.slot_zarStripChartType(mode);
    cChart.newMeasurement(record(3, positions));
    // A null record must be ignored. If it added samples, the counts below would be 2.
    cChart.newMeasurement(tpMeasurement());
    // The leading :: is needed because QFETCH declares a local variable that hides the function
    // counts().
    QCOMPARE(::counts(cChart), counts);
    if (lastCurveValue >= 0) {
        QCOMPARE(cChart.curve(4)->valueAt(0), lastCurveValue);
        // The sample carries the time of the chart's clock.
        QCOMPARE(cChart.curve(4)->timeAt(0), double(kStart));
    }
    // The second curve is the gap between the second and third peaks: 2.5 - 1.5 = 1.
    if (mode == 1 && positions.size() == 5)
        QCOMPARE(cChart.curve(1)->valueAt(0), 1.0);
}

// In OPD mode the type filter applies to the single gaps but not to the total. Three peaks give
// two gaps, so an accepted record reaches curves 0, 1 and 4, and a rejected one reaches curve 4
// alone.
void tst_TrendCharts::gaugeTypeFilter()
{
    tcChartZar cChart;
    cChart.slot_zarStripChartType(1);
    cChart.findChild<QComboBox *>("comboBoxZARMeasureType")->setCurrentIndex(4); // AVE
    cChart.newMeasurement(record(tcMeasurement::eMBlock, {1, 2, 4}));
    QCOMPARE(counts(cChart), (QVector<int>{0, 0, 0, 0, 1})); // the total whatever the filter
    cChart.newMeasurement(record(tcMeasurement::eAverage, {1, 2, 4}));
    QCOMPARE(counts(cChart), (QVector<int>{1, 1, 0, 0, 2}));
}

// Follows a reading along its whole path: simulator, monitor, queued signal, platform data cache,
// chart tick, curve and CSV row. The two channels get clearly different temperatures, so that a
// mix-up of channels shows.
void tst_TrendCharts::temperaturesFromTheSimulator()
{
    tcSimThread cSim;
    QString cError;
    QVERIFY2(cSim.startInstrument({"daq"}, cError), qPrintable(cError));
    tnDaq::setReplyTimeout(3000);
    tnDaq::setGuiReplyTimeout(3000);
    QVERIFY(cSim.control(R"({"cmd":"set","name":"temp.lensHolder","value":20.0})"));
    QVERIFY(cSim.control(R"({"cmd":"set","name":"daq.ch3","value":"temp.saline"})"));
    QVERIFY(cSim.control(R"({"cmd":"set","name":"temp.saline","value":30.0})"));
    {
        tpSettings pSettings = tcSettings::getSettings();
        pSettings->beginGroup("csTempRec");
        pSettings->setValue("enabled", true);
        pSettings->setValue("unitNum", 0);
        pSettings->setValue("boardAddress", cSim.address("daq"));
        pSettings->endGroup();
    }
    // As the main window does: the monitor's readings go to the platform data's cache.
    tcTempMonitor cMonitor;
    cMonitor.setPollingInterval(50);
    QObject cContext;
    int nUpdates = 0;
    // The queued connection with a context object runs the lambda in the test's own thread, from
    // the event loop that the QTRY macro below spins. The counter therefore needs no lock.
    connect(
        &cMonitor, &tcTempMonitor::tempData, &cContext,
        [&nUpdates](tpTemperatureUpdate apUpdate) {
            for (const tsTempValue &rValue : apUpdate->mcValues)
                tcPlatformData::instance()->setTemperature(rValue.mnChannel, rValue.mrValue);
            ++nUpdates;
        },
        Qt::QueuedConnection);
    cMonitor.setActiveChannels({0, 3});
    cMonitor.loadSettings();
    QTRY_VERIFY_WITH_TIMEOUT(nUpdates >= 2, 20000);
    // Polling ends before the chart is used, because the CSV fields are later compared digit by
    // digit with the values in the cache.
    cMonitor.stop();

    tcChartTempMon cChart;
    QCOMPARE(cChart.windowTitle(), QString("Trend Chart: Temperature Data"));
    qint64 nNow = kStart;
    cChart.chart()->setClock([&nNow] { return nNow; });
    // The curves are added before the log starts, since their names go into its header. Channel 5
    // is not among the monitor's active channels and stands for a curve without readings.
    cChart.addTemperatureCurve(0, "Holder");
    cChart.addTemperatureCurve(3, "Saline");
    cChart.addTemperatureCurve(5, "Missing");
    QCOMPARE(cChart.curve(3)->pen().color(), QColor::fromHsv(148, 200, 200));
    const QString cPath = tnTestFiles::tmpDir() + "/temps.csv";
    QVERIFY(cChart.startLog(cPath, 0));
    QVERIFY(cChart.windowTitle().startsWith("Trend Chart: Temperature Data - logging to "));
    // The clock moves before each tick, so the rows are stamped 10:00:01, 10:00:02 and 10:00:03.
    // tick() is called directly, with no wait for a timer.
    for (int i = 0; i < 3; ++i) {
        nNow += 1000;
        cChart.tick();
    }
    // Unchecking the action is how a log is stopped by hand. It takes effect at once, so the file
    // can be read back below.
    cChart.logAction()->setChecked(false);
    QCOMPARE(cChart.windowTitle(), QString("Trend Chart: Temperature Data"));
    QCOMPARE(cChart.curve(0)->sampleCount(), 3);
    // Index 2 is the newest of the three samples. The tolerance allows for a measured value that
    // is not exactly the one set.
    QVERIFY(std::fabs(cChart.curve(0)->valueAt(2) - 20.0) < 0.5);
    QVERIFY(std::fabs(cChart.curve(3)->valueAt(2) - 30.0) < 0.5);
    QCOMPARE(cChart.curve(5)->sampleCount(), 0); // a curve whose channel is not in the cache

    bool bOk = false;
    const QList<QStringList> cRows = tnPythonCsv::read(cPath, &bOk);
    QVERIFY(bOk);
    // One header and three rows.
    QCOMPARE(cRows.size(), 4);
    // Channel n is in column n + 1, under its curve's name or, without a curve, under T and its
    // number. Each line ends with a comma, which the reader returns as a last empty field.
    QCOMPARE(cRows[0], (QStringList{"TimeStamp", "Holder", "T1", "T2", "Saline", "T4", "Missing", "T6", "T7", "T8",
                                    "T9", "T10", ""}));
    QCOMPARE(cRows[1].size(), 13); // 12 commas
    QCOMPARE(cRows[1][0], QString("16-Dec-2020 10:00:01 am"));
    QCOMPARE(cRows[1][1], QString::number(tcPlatformData::instance()->temperatures().value(0), 'f', 3));
    QCOMPARE(cRows[1][4], QString::number(tcPlatformData::instance()->temperatures().value(3), 'f', 3));
    // Channel 1 has no curve and was not polled. Its field stays empty but keeps its comma, so the
    // later channels do not shift.
    QCOMPARE(cRows[1][2], QString());
    QCOMPARE(cRows[3][0], QString("16-Dec-2020 10:00:03 am"));

    // An existing file gets rows, not a second header.
    QVERIFY(cChart.startLog(cPath, 0));
    nNow += 1000;
    cChart.tick();
    cChart.logAction()->setChecked(false);
    QCOMPARE(tnPythonCsv::read(cPath).size(), 5);
    cChart.clearTemperatureCurves();
    QVERIFY(!cChart.curve(0));
    QCOMPARE(cChart.chart()->curveStore().size(), 0);
}

void tst_TrendCharts::temperatureLogEndsOnTimeAndRestarts()
{
    tcChartTempMon cChart;
    qint64 nNow = kStart;
    cChart.chart()->setClock([&nNow] { return nNow; });
    const QString cPath = tnTestFiles::tmpDir() + "/timed.csv";
    // Beyond 2^31 ms.
    QVERIFY(cChart.startLog(cPath, 60000));
    // 1000 hours are 41 days and 16 hours, and 16 hours after 10:00 is 02:00.
    QVERIFY(cChart.windowTitle().endsWith(" - End: 02:00:00 am")); // 1000 hours on
    // The LL suffix makes the product 64 bits wide. The clock now stands one millisecond before
    // the end, where the log must still run; the next millisecond reaches the end, and a tick at
    // exactly that time closes it.
    nNow += 60000LL * 60000 - 1;
    cChart.tick();
    QVERIFY(cChart.isLogging());
    nNow += 1;
    cChart.tick();
    QVERIFY(!cChart.isLogging());
    QVERIFY(!cChart.logAction()->isChecked());
    QCOMPARE(cChart.windowTitle(), QString("Trend Chart: Temperature Data"));

    // A one-minute log stopped by hand and restarted for five minutes runs its own five minutes.
    QVERIFY(cChart.startLog(cPath, 1));
    nNow += 30000;
    cChart.tick();
    cChart.logAction()->setChecked(false);
    QVERIFY(cChart.startLog(cPath, 5));
    // This is 90 seconds after the first start, so an end time left over from the one-minute log
    // would stop the new one here.
    nNow += 60000;
    cChart.tick();
    QVERIFY(cChart.isLogging());
    // Brings the second log to exactly five minutes, its own end.
    nNow += 4 * 60000;
    cChart.tick();
    QVERIFY(!cChart.isLogging());
}

void tst_TrendCharts::temperatureLogFailures()
{
    QStringList cTexts;
    // Closes each box as it appears, since nobody is there to answer it, and keeps its text for
    // the checks at the end.
    tnTest::setMessageBoxAnswerer([&cTexts](QMessageBox &arBox) {
        cTexts << arBox.text();
        arBox.close();
    });
    tcChartTempMon cChart;
    const QString cMissing = tnTestFiles::tmpDir() + "/missing/temps.csv";
    QVERIFY(!cChart.startLog(cMissing, 0));
    QCOMPARE(cChart.windowTitle(), "Trend Chart: Temperature Data - Unable to open " + cMissing);
    QVERIFY(!cChart.logAction()->isChecked());
    // On Linux this device opens normally and refuses every write for lack of space. The start
    // therefore succeeds, and the failure must be noticed later, while logging.
    QVERIFY(cChart.startLog("/dev/full", 0));
    cChart.tick();
    QVERIFY(!cChart.isLogging());
    QVERIFY(!cChart.logAction()->isChecked());
    // Removed before the list that the lambda refers to goes out of scope.
    tnTest::setMessageBoxAnswerer(nullptr);
    QCOMPARE(cTexts.size(), 2);
    QVERIFY(cTexts[0].startsWith("Unable to open file"));
    QVERIFY(cTexts[1].startsWith("Unable to write to file \"/dev/full\""));
}

// At the size a chart window opens with, every control gets at least the room it asks for.
void tst_TrendCharts::defaultSizeShowsEveryControl()
{
    tcChartZar cGauge;
    tcChartTempMon cTemperatures;
    // A measurement's trend, in the window the Plots menu opens for it.
    tcPlotSource cSag(QStringLiteral("PSag (raw)"));
    tcPlotManager::instance()->addSource(&cSag);
    const QSharedPointer<tcStripChart> pSagChart = tcPlotManager::instance()->showPlot(cSag.key(), true);
    QVERIFY(pSagChart);
    pSagChart->setObjectName(QStringLiteral("trendPSag"));
    const QString cFolder = QStringLiteral(RIZE4_BIN_DIR "/Testing/screenshots");
    QDir().mkpath(cFolder);
    // The casts give the list one element type, which the loop needs to deduce it from three
    // different pointer types.
    for (QWidget *pWindow :
         {static_cast<QWidget *>(&cGauge), static_cast<QWidget *>(&cTemperatures), static_cast<QWidget *>(pSagChart.data())}) {
        pWindow->show();
        // The layouts must have been applied before the sizes mean anything, hence the wait until
        // the window is on screen.
        QVERIFY(QTest::qWaitForWindowExposed(pWindow));
        QVERIFY(pWindow->grab().save(QStringLiteral("%1/%2.png").arg(cFolder, pWindow->objectName())));
        QCOMPARE(tnPageTest::cutTexts(*pWindow), QStringList());
        for (QWidget *pChild : pWindow->findChildren<QWidget *>()) {
            // Qt's own parts of a control (a spin box's editor) are sized by the control.
            if (!pChild->isVisibleTo(pWindow) || pChild->isWindow() || pChild->objectName().startsWith("qt_"))
                continue;
            // A widget without a hint returns an invalid size of -1 by -1, which any real size
            // meets.
            const QSize cMinimum = pChild->minimumSizeHint();
            QVERIFY2(pChild->height() >= cMinimum.height() && pChild->width() >= cMinimum.width(),
                     qPrintable(QStringLiteral("%1 %2: %3x%4 < %5x%6")
                                    .arg(pWindow->objectName(), pChild->objectName())
                                    .arg(pChild->width())
                                    .arg(pChild->height())
                                    .arg(cMinimum.width())
                                    .arg(cMinimum.height())));
        }
    }
    // Deleted while the source it was given by address still exists, as locals go only on return.
    delete tcPlotManager::instance();
}

QTEST_MAIN(tst_TrendCharts)
#include "tst_trendCharts.moc"

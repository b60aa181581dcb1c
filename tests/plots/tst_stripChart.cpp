// The strip chart: curve capacity, sources and their curves, the scrolling window over an hour of samples
// at 100 Hz (clock injected), Y axes and autoscale, markers, settings, and the chart's log and saved files
// read back by Python's csv module.

#include <QAction>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>
#include <qwt_plot.h>
#include <qwt_plot_marker.h>
#include <qwt_scale_div.h>

#include <cmath>
#include <limits>

#include "core/tcSettings.h"
#include "tnBoxAnswerer.h"
#include "plots/tcPlotSource.h"
#include "plots/tcStripChart.h"
#include "plots/tcStripCurve.h"
#include "plots/tcStripScaleDraws.h"
#include "tnPythonCsv.h"
#include "tnTestFiles.h"

namespace
{
// 16-Dec-2020 10:00:00 UTC.
constexpr qint64 kStart = 1608112800000;

// Stand-alone source for driving a chart by hand: publish plays the part of the measurement,
// mnResets counts the resets received, and mbChangeOnReset makes a reset announce a change.
// Without explicit limits yLimits hands out NaN for both ends.
class tcChannelSource : public tcPlotSource
{
public:
    tcChannelSource(const QString &arName, int anChannels, double adMin = qQNaN(), double adMax = qQNaN())
        : tcPlotSource(arName), mnChannels(anChannels), mdMin(adMin), mdMax(adMax)
    {
    }
    int channelCount() const override { return mnChannels; }
    void yLimits(double &arMin, double &arMax) const override
    {
        arMin = mdMin;
        arMax = mdMax;
    }
    // Like the lens controller's series, a reset may end by announcing a new shape.
    void reset() override
    {
        ++mnResets;
        if (mbChangeOnReset)
            emit plotSourceChanged(this);
    }
    // Off by default, so a reset is merely counted unless a test asks for the signal as well.
    bool mbChangeOnReset = false;
    // The channel is not checked against mnChannels, which lets a test send a sample for a channel
    // that does not exist.
    void publish(int anChannel, qint64 anMs, double adValue) { emit dataUpdate(key(), anChannel, anMs, adValue); }
    int mnResets = 0;

private:
    int mnChannels;
    double mdMin, mdMax;
};

// Answers every message box by closing it and keeps its text.
struct tsBoxes
{
    // One entry per box, in the order shown, so the size tells how often the user was bothered.
    QStringList mcTexts;
    tsBoxes()
    {
        // The handler captures this, so the object must stay alive and in place while it is
        // installed.
        tnTest::setMessageBoxAnswerer([this](QMessageBox &arBox) {
            mcTexts.append(arBox.text());
            arBox.close();
        });
    }
    // Being in the destructor, this also runs when a failed check returns early from the test, so
    // no later box reaches a dead object.
    ~tsBoxes() { tnTest::setMessageBoxAnswerer(nullptr); }
};
} // namespace

// Each test builds its own chart. Samples enter either through a source's publish, which takes the
// chart's signal path, or by appendSample directly on a curve. Time-dependent tests replace the
// clock with a local variable and call tick themselves, so results do not depend on real time.
class tst_StripChart : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once ahead of all tests, although its body stands last in the file.
    void initTestCase();
    // Runs before every test function and again before every data row.
    void init();
    void curveCapacity();
    void shrinkingKeepsOldest();
    void sourceChannelsMakeCurves_data();
    void sourceChannelsMakeCurves();
    void sameSourceTwiceDoesNotDoubleSamples();
    void hourAtHundredHertz();
    void windowFromSampleSpacing_data();
    void windowFromSampleSpacing();
    void yAxisPrecision_data();
    void yAxisPrecision();
    void limitsBeyondNinetyNine();
    void autoScale_data();
    void autoScale();
    void markersTrackAndReset();
    void clearSamplesResetsSources();
    void settingsKeptPerSource();
    void sizeRules();
    void logRowsAndHeader();
    void logAppendsWithoutSecondHeader();
    void logDurationBeyond32BitMs();
    void logOpenFailureSaysSo();
    void logWriteFailureStopsTheLog();
    void saveBlocksPerKey();
    void saveFailureSaysSo();

private:
    // Folder for the files a test writes; tests that need a failing path name a folder below it
    // that is not there.
    QString mcDir;
};

void tst_StripChart::init()
{
    mcDir = tnTestFiles::tmpDir();
}

void tst_StripChart::curveCapacity()
{
    tcStripCurve cCurve(0);
    QCOMPARE(cCurve.rtti(), 1000);
    // With no samples there is no spacing to compute, and the result is 0 and not a division by
    // zero.
    QCOMPARE(cCurve.sampleInterval(), qint64(0));
    for (int i = 0; i < 150; ++i)
        cCurve.appendSample(kStart + i * 500, i);
    // The default capacity is 100 and one sample more is kept. Of 150 samples the first 49 are
    // dropped, which leaves the values 49 to 149.
    QCOMPARE(cCurve.sampleCount(), 101);
    QCOMPARE(cCurve.valueAt(0), 49.0);
    QCOMPARE(cCurve.valueAt(100), 149.0);
    QCOMPARE(int(cCurve.dataSize()), 101);
    // The Qwt data object must show the same samples as the curve's own accessors, since the plot
    // draws from it.
    QCOMPARE(cCurve.data()->sample(100), QPointF(kStart + 149 * 500, 149));
    // (100 x 500 ms) / 101 samples, whole ms.
    QCOMPARE(cCurve.sampleInterval(), qint64(495));
    // QRectF grows downwards, so bottom() holds the largest y value.
    QCOMPARE(cCurve.boundingRect().bottom(), 149.0);
}

void tst_StripChart::shrinkingKeepsOldest()
{
    tcStripCurve cCurve(0);
    for (int i = 0; i < 101; ++i)
        cCurve.appendSample(kStart + i, i * 2.0);
    // Shrinking cuts from the newest end: samples 0 to 49 stay and 50 to 100 go. The last one left
    // has the value 49 x 2 = 98.
    cCurve.setMaxSamples(50);
    QCOMPARE(cCurve.sampleCount(), 50);
    QCOMPARE(cCurve.timeAt(49), double(kStart + 49));
    QCOMPARE(cCurve.valueAt(49), 98.0);
    // Capacity 50 allows 51 samples, so this one still fits without dropping any.
    cCurve.appendSample(kStart + 500, -1);
    QCOMPARE(cCurve.sampleCount(), 51);
    // Now the curve is full and the oldest sample goes. The value 0 leaves and 2 becomes the
    // first, so appending drops from the other end than shrinking does.
    cCurve.appendSample(kStart + 501, -2);
    QCOMPARE(cCurve.sampleCount(), 51);
    QCOMPARE(cCurve.valueAt(0), 2.0);
    cCurve.clearSamples();
    QCOMPARE(cCurve.sampleCount(), 0);
}

void tst_StripChart::sourceChannelsMakeCurves_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<QStringList>("titles");
    // A single channel takes the bare source name; several are numbered from 1.
    QTest::newRow("one") << 1 << QStringList{"CT"};
    QTest::newRow("three") << 3 << QStringList{"CT 1", "CT 2", "CT 3"};
}

void tst_StripChart::sourceChannelsMakeCurves()
{
    QFETCH(int, channels);
    QFETCH(QStringList, titles);
    tcChannelSource cSource("CT", channels, 1.5, 7.5);
    tcStripChart cChart;
    cChart.addSource(&cSource);
    // The store maps a source's key to its curves, with the channel number as index.
    const QVector<tcStripCurve *> cCurves = cChart.curveStore().value(cSource.key());
    QCOMPARE(cCurves.size(), channels);
    // Expected colours by channel number; three entries are enough for the largest data row.
    const QColor cPalette[] = {QColor(0, 113, 188), QColor(216, 82, 24), QColor(236, 176, 31)};
    for (int i = 0; i < channels; ++i) {
        QCOMPARE(cCurves[i]->title().text(), titles[i]);
        QCOMPARE(cCurves[i]->pen().color(), cPalette[i]);
        QCOMPARE(cCurves[i]->source(), &cSource);
        QCOMPARE(cCurves[i]->plot(), cChart.plot());
    }
    QCOMPARE(cChart.windowTitle(), QString("Trend Chart: CT"));
    QCOMPARE(cChart.debugId(), QString("CT"));
    // The source's own limits become the chart's Y limits as soon as it is added.
    QCOMPARE(cChart.yMin(), 1.5);
    QCOMPARE(cChart.yMax(), 7.5);
    // The chart was never shown, so isVisible() would be false in any case. isHidden() tells
    // whether the button itself was hidden.
    QVERIFY(!cChart.form().pushButton_getYLimits->isHidden());
    // A sample for a channel or key without a curve is dropped.
    cSource.publish(channels, kStart, 1.0);
    cChart.updateData(QUuid::createUuid(), 0, kStart, 1.0);
    // A valid sample follows the two dropped ones, so a count of 1 proves both that the signal
    // path works and that the others left no trace on channel 0.
    cSource.publish(0, kStart, 2.0);
    QCOMPARE(cCurves[0]->sampleCount(), 1);
}

void tst_StripChart::sameSourceTwiceDoesNotDoubleSamples()
{
    tcChannelSource cSource("Diameter", 1);
    tcStripChart cChart;
    cChart.addSource(&cSource);
    // A second connection to the same source would deliver every sample twice, and the count below
    // would be 2.
    cChart.addSource(&cSource);
    cSource.publish(0, kStart, 3.0);
    QCOMPARE(cChart.curveStore().value(cSource.key()).at(0)->sampleCount(), 1);
}

void tst_StripChart::hourAtHundredHertz()
{
    // Four channels at 100 samples/s for one simulated hour: every curve keeps at most capacity + 1
    // samples, the newest ones, and the window after the last tick ends one second past now.
    tcChannelSource cSource("Temps", 4);
    tcStripChart cChart;
    qint64 nNow = kStart;
    // The clock reads nNow by reference, so assigning to nNow is all it takes to move the chart's
    // time.
    cChart.setClock([&nNow] { return nNow; });
    cChart.addSource(&cSource);
    // Set after the source was added, so the new capacity has to reach curves that already exist.
    cChart.setMaxSamples(1000);
    const int nSamples = 3600 * 100;
    for (int i = 0; i < nSamples; ++i) {
        nNow = kStart + qint64(i) * 10;
        for (int c = 0; c < 4; ++c)
            cSource.publish(c, nNow, c * 10.0 + (i % 100) * 0.01);
        // One tick per simulated second. The last index, 359999, also ends in 99, so the final
        // tick comes after the final sample and at the same nNow.
        if (i % 100 == 99)
            cChart.tick();
    }
    for (tcStripCurve *pCurve : cChart.curveStore().value(cSource.key())) {
        QCOMPARE(pCurve->sampleCount(), 1001);
        QCOMPARE(pCurve->timeAt(1000), double(nNow));
        // 1001 samples have 1000 gaps of 10 ms, which puts the oldest one 10000 ms before the
        // newest.
        QCOMPARE(pCurve->timeAt(0), double(nNow - 10000));
    }
    const QwtScaleDiv &rX = cChart.plot()->axisScaleDiv(QwtPlot::xBottom);
    // Interval 10000 ms / 1001 samples = 9 ms, times 1000 samples.
    QCOMPARE(rX.upperBound(), double(nNow + 1000));
    // The interval is cut to whole milliseconds, so the window is 9000 ms wide and a little
    // narrower than the 10000 ms of data kept.
    QCOMPARE(rX.lowerBound(), double(nNow + 1000 - 9000));
}

void tst_StripChart::windowFromSampleSpacing_data()
{
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("spacing");
    QTest::addColumn<int>("pause");
    QTest::addColumn<qint64>("width");
    // Without samples there is no spacing to go by; the expected width equals the default 100
    // samples at 1000 ms.
    QTest::newRow("none yet") << 0 << 500 << 0 << qint64(100000);
    // Of the 150 samples 101 remain, spanning 50000 ms. Divided by 101 that gives 495 whole ms,
    // times the capacity of 100.
    QTest::newRow("every 500 ms") << 150 << 500 << 0 << qint64(495 * 100);
    // A width of -1 marks the row in which the axis must not move at all.
    QTest::newRow("paused") << 150 << 500 << 1 << qint64(-1);
}

void tst_StripChart::windowFromSampleSpacing()
{
    QFETCH(int, samples);
    QFETCH(int, spacing);
    QFETCH(int, pause);
    QFETCH(qint64, width);
    tcStripChart cChart;
    qint64 nNow = kStart;
    cChart.setClock([&nNow] { return nNow; });
    auto *pCurve = new tcStripCurve(0); // the plot owns it once attached
    // Passed in null and filled in by addCurve, which therefore needs a variable and not a
    // temporary.
    QUuid cKey;
    cChart.addCurve(pCurve, cKey);
    QVERIFY(!cKey.isNull());
    cChart.form().actionPause_Updates->setChecked(pause != 0);
    for (int i = 0; i < samples; ++i)
        pCurve->appendSample(kStart + i * spacing, i);
    // The last sample lies at 74500 ms, well before this time, so the check shows that the right
    // edge follows the clock and not the data.
    nNow = kStart + 100000;
    // A copy on purpose: a reference would show the axis after the tick, and the comparison would
    // then always hold.
    const QwtScaleDiv cBefore = cChart.plot()->axisScaleDiv(QwtPlot::xBottom);
    cChart.tick();
    const QwtScaleDiv &rX = cChart.plot()->axisScaleDiv(QwtPlot::xBottom);
    if (width < 0) {
        QCOMPARE(rX.lowerBound(), cBefore.lowerBound());
        QCOMPARE(rX.upperBound(), cBefore.upperBound());
        return;
    }
    QCOMPARE(rX.upperBound(), double(nNow + 1000));
    QCOMPARE(rX.upperBound() - rX.lowerBound(), double(width));
}

void tst_StripChart::yAxisPrecision_data()
{
    // The decimals depend on the width of the range and do not simply fall as it grows: a width of
    // 0.0005 gives 5, 0.5 gives 2, 10 gives 3 and 198.99 gives 4.
    QTest::addColumn<double>("lo");
    QTest::addColumn<double>("hi");
    QTest::addColumn<int>("decimals");
    QTest::newRow("0..10") << 0.0 << 10.0 << 3;
    QTest::newRow("0..0.5") << 0.0 << 0.5 << 2;
    QTest::newRow("0..0.0005") << 0.0 << 0.0005 << 5;
    QTest::newRow("-99..99.99") << -99.0 << 99.99 << 4;
}

void tst_StripChart::yAxisPrecision()
{
    QFETCH(double, lo);
    QFETCH(double, hi);
    QFETCH(int, decimals);
    tcStripChart cChart;
    cChart.setYLimits(lo, hi);
    const QwtScaleDiv &rY = cChart.plot()->axisScaleDiv(QwtPlot::yLeft);
    QCOMPARE(rY.lowerBound(), lo);
    QCOMPARE(rY.upperBound(), hi);
    const QList<double> cTicks = rY.ticks(QwtScaleDiv::MajorTick);
    // Ten equal steps with both ends included make 11 major ticks.
    QCOMPARE(cTicks.size(), 11);
    // Index 5 is the middle of the range, for example 5 for 0..10 and 0.25 for 0..0.5.
    QCOMPARE(cTicks.at(5), lo + 5 * (hi - lo) / 10);
    // The cast is valid as long as the chart installs a PrecisionScaleDraw on its left axis; a
    // different scale draw there has to be matched here.
    auto *pDraw = static_cast<const PrecisionScaleDraw *>(cChart.plot()->axisScaleDraw(QwtPlot::yLeft));
    QCOMPARE(pDraw->precision(), decimals);
    QCOMPARE(pDraw->label(1.0).text(), QString::number(1.0, 'f', decimals));
}

void tst_StripChart::limitsBeyondNinetyNine()
{
    // Gauge counts and negative quantities are shown as they are, not clipped to -99 .. 99.99.
    tcStripChart cChart;
    cChart.setYLimits(-2500.0, 32768.0);
    QCOMPARE(cChart.yMin(), -2500.0);
    QCOMPARE(cChart.yMax(), 32768.0);
    QCOMPARE(cChart.plot()->axisScaleDiv(QwtPlot::yLeft).upperBound(), 32768.0);
    // Both limits lie below zero, so the upper one must not be pulled up to 0 either.
    cChart.setYLimits(-40.0, -10.0);
    QCOMPARE(cChart.yMax(), -10.0);
}

void tst_StripChart::autoScale_data()
{
    QTest::addColumn<QVector<double>>("values");
    QTest::addColumn<double>("lo");
    QTest::addColumn<double>("hi");
    // Both ends move outwards to rounder numbers: 0.5 down to 0.4 and 3.7 up to 4.0.
    QTest::newRow("0.5..3.7") << QVector<double>{0.5, 2.0, 3.7} << 0.4 << 4.0;
    // The mirror image of the row above: the lower end still moves down and the upper end up.
    QTest::newRow("all negative") << QVector<double>{-3.7, -2.0, -0.5} << -4.0 << -0.4;
    // 120 is round enough to stay, while 250 moves up to 260.
    QTest::newRow("above 99.99") << QVector<double>{120.0, 250.0} << 120.0 << 260.0;
    // One value has no range of its own, so the limits lie 0.1 percent of it to either side: 5 x
    // 0.001 = 0.005.
    QTest::newRow("one value") << QVector<double>{5.0} << 4.995 << 5.005;
    // The margin must come from the magnitude; taken with its sign it would put the lower limit
    // above the upper one.
    QTest::newRow("one negative value") << QVector<double>{-5.0} << -5.005 << -4.995;
    // 0.1 percent of zero is zero, which would give an axis without height, so the limits set
    // beforehand stay.
    QTest::newRow("single zero: unchanged") << QVector<double>{0.0} << 1.0 << 2.0;
}

void tst_StripChart::autoScale()
{
    QFETCH(QVector<double>, values);
    QFETCH(double, lo);
    QFETCH(double, hi);
    tcStripChart cChart;
    // Starting limits that differ from the results of the other rows, so that an autoscale that
    // does nothing is noticed there.
    cChart.setYLimits(1.0, 2.0);
    auto *pCurve = new tcStripCurve(0);
    QUuid cKey;
    cChart.addCurve(pCurve, cKey);
    for (int i = 0; i < values.size(); ++i)
        pCurve->appendSample(kStart + i, values[i]);
    cChart.autoScaleY();
    // The message prints the actual limit, which a bare QVERIFY would not show.
    QVERIFY2(std::fabs(cChart.yMin() - lo) < 1e-9, qPrintable(QString::number(cChart.yMin())));
    QVERIFY2(std::fabs(cChart.yMax() - hi) < 1e-9, qPrintable(QString::number(cChart.yMax())));
}

void tst_StripChart::markersTrackAndReset()
{
    tcChannelSource cSource("PSag", 1);
    tcStripChart cChart;
    cChart.addSource(&cSource);
    // Switched on before the first sample arrives, so the markers see both values.
    cChart.form().actionShow_Min_Max_Markers->setChecked(true);
    cSource.publish(0, kStart, -7.0);
    cSource.publish(0, kStart + 1, -3.0);
    const QList<QwtPlotItem *> cMarkers = cChart.plot()->itemList(QwtPlotItem::Rtti_PlotMarker);
    QCOMPARE(cMarkers.size(), 2);
    // The minimum is taken to come first in the plot's item list and the maximum second; a change
    // in that order breaks this test.
    auto *pMin = static_cast<QwtPlotMarker *>(cMarkers[0]);
    auto *pMax = static_cast<QwtPlotMarker *>(cMarkers[1]);
    QCOMPARE(pMin->yValue(), -7.0);
    // All-negative data: the maximum marker follows the data, not a start value above it.
    QCOMPARE(pMax->yValue(), -3.0);
    QVERIFY(pMin->isVisible() && pMax->isVisible());
    cChart.clearSamples();
    // The start values are the far ends of the range, so the first sample replaces both. lowest()
    // is needed for the maximum, because min() of a double is the smallest positive number.
    QCOMPARE(pMin->yValue(), std::numeric_limits<double>::max());
    QCOMPARE(pMax->yValue(), std::numeric_limits<double>::lowest());
    QVERIFY(!pMax->isVisible());
    // -5 is below the earlier maximum of -3. It can become the new maximum only if clearing has
    // forgotten the old one.
    cSource.publish(0, kStart + 2, -5.0);
    QCOMPARE(pMax->yValue(), -5.0);
}

void tst_StripChart::clearSamplesResetsSources()
{
    // Each reset rebuilds the chart's curves while the clearing still walks the old ones.
    tcChannelSource cSource("CT", 2);
    // Every reset now also emits plotSourceChanged, which reaches the chart in the middle of
    // clearSamples.
    cSource.mbChangeOnReset = true;
    tcStripChart cChart;
    cChart.addSource(&cSource);
    cSource.publish(0, kStart, 1.0);
    cSource.publish(1, kStart, 2.0);
    cChart.clearSamples();
    // One source with two curves is reset twice by a single clearSamples call.
    QCOMPARE(cSource.mnResets, 2);
    QCOMPARE(cChart.curveStore().value(cSource.key()).size(), 2);
    // The store and the plot are checked separately: a replaced curve left attached would still be
    // drawn although the store no longer knows it.
    QCOMPARE(cChart.plot()->itemList(tcStripCurve::cnRtti).size(), 2);
    for (tcStripCurve *pCurve : cChart.curveStore().value(cSource.key()))
        QCOMPARE(pCurve->sampleCount(), 0);
    QCoreApplication::sendPostedEvents(); // the detached curves are freed once the event is done
    // Sent after the old curves are gone, this sample has to arrive at the rebuilt curve of
    // channel 1.
    cSource.publish(1, kStart + 1, 5.0);
    QCOMPARE(cChart.curveStore().value(cSource.key()).at(1)->sampleCount(), 1);
}

void tst_StripChart::settingsKeptPerSource()
{
    tcChannelSource cSource("PSag (raw)", 1);
    {
        tcStripChart cChart;
        cChart.addSource(&cSource);
        cChart.form().actionPause_Updates->setChecked(true);
        cChart.form().actionShow_ms->setChecked(true);
        cChart.form().spinBoxNumSamples->setValue(500);
        cChart.setYLimits(-120.0, 150.0);
        // The chart is closed and then destroyed at the end of the block, so its settings must
        // have been written by the time they are read below.
        cChart.close();
    }
    tpSettings pSettings = tcSettings::getSettings();
    // The group name is built from the source name with the space turned into an underscore and
    // the brackets kept. Renaming a source therefore makes it lose its stored settings.
    pSettings->beginGroup("tcStripChart_PSag_(raw)");
    QCOMPARE(pSettings->value("actionPause_Updates").toBool(), true);
    QCOMPARE(pSettings->value("spinBoxNumSamples").toInt(), 500);
    // Balances beginGroup, so that later keys used through this object are not looked up inside
    // the group.
    pSettings->endGroup();
    tcStripChart cAgain;
    // The values come back with addSource, since the source's name is what selects the group.
    cAgain.addSource(&cSource);
    QVERIFY(cAgain.form().actionPause_Updates->isChecked());
    QVERIFY(cAgain.form().actionShow_ms->isChecked());
    QCOMPARE(cAgain.curveStore().value(cSource.key()).at(0)->maxSamples(), 500);
    QCOMPARE(cAgain.yMin(), -120.0);
    QCOMPARE(cAgain.yMax(), 150.0);
}

void tst_StripChart::sizeRules()
{
    tcStripChart cChart;
    // The size rules are tested on a shown window, where resizing delivers real resize events.
    cChart.show();
    cChart.resize(800, 380);
    QVERIFY(QTest::qWaitForWindowExposed(&cChart));
    // Polled, because the resize is handled in the event loop. A height of 380 closes the axes box
    // but still leaves the X axis on, as the next line checks.
    QTRY_VERIFY(!cChart.form().groupBoxAxes->isChecked());
    QVERIFY(cChart.form().actionShow_X_Axis->isChecked());
    cChart.resize(800, 200);
    // At a height of 200 the X axis is switched off as well.
    QTRY_VERIFY(!cChart.form().actionShow_X_Axis->isChecked());
    cChart.resize(800, 600);
    // A fixed wait and not QTRY_VERIFY: the state is expected to stay the same, so polling would
    // succeed at once, before the resize had been handled. Growing the window does not bring the
    // axis back.
    QTest::qWait(20);
    QVERIFY(!cChart.form().actionShow_X_Axis->isChecked());
}

void tst_StripChart::logRowsAndHeader()
{
    tcStripChart cChart;
    qint64 nNow = kStart;
    cChart.setClock([&nNow] { return nNow; });
    // The test owns these curves. They are destroyed before the chart, which was declared first,
    // so resetData is called at the end while they still exist.
    tcStripCurve cA(0), cB(0), cC(0);
    cA.setTitle("A");
    cB.setTitle("B");
    cC.setTitle("C");
    // Fixed keys in rising order give the columns the order A, B, C; generated keys could come in
    // any order.
    QUuid cKeyA("00000000-0000-0000-0000-00000000000a"), cKeyB("00000000-0000-0000-0000-00000000000b"),
        cKeyC("00000000-0000-0000-0000-00000000000c");
    cChart.addCurve(&cA, cKeyA);
    cChart.addCurve(&cB, cKeyB);
    cChart.addCurve(&cC, cKeyC);
    // Samples from before the start of the log are written too, with the first tick.
    cA.appendSample(kStart - 1000, 1.0);
    cB.appendSample(kStart - 1000, 2.0);
    cA.appendSample(kStart - 999, 1.5); // one ms later: a row of its own with the same printed time

    const QString cPath = mcDir + "/chart_log.csv";
    // A duration of 0 means that the log has no end time.
    QVERIFY(cChart.startLog(cPath, 0));
    QVERIFY(cChart.logAction()->isChecked());
    QVERIFY(cChart.windowTitle().endsWith("- logging to " + cPath));
    nNow = kStart + 1000;
    cChart.tick();
    // Added after the tick for this same time, so it is written by the next tick. Samples already
    // logged are not repeated there.
    cA.appendSample(kStart + 1000, 1.25);
    nNow = kStart + 2000;
    cChart.tick();
    nNow = kStart + 3000;
    // No new samples since the last tick, which leaves just an empty line in the file.
    cChart.tick();
    // Unchecking the action ends the log, and only then is the file read back.
    cChart.logAction()->setChecked(false);
    QVERIFY(cChart.logFileName().isEmpty());
    QVERIFY(!cChart.windowTitle().contains("logging"));

    bool bOk = false;
    const QList<QStringList> cRows = tnPythonCsv::read(cPath, &bOk);
    QVERIFY(bOk);
    // Each of the three ticks ends with an empty line, read as an empty row. B gets an empty cell
    // where it has no new sample. C never had a sample and gets no cell, so data rows are one cell
    // shorter than the header.
    const QList<QStringList> cExpected = {
        {"TimeStamp", "A", "B", "C", ""},
        {"16-Dec-2020 09:59:59 am", "1.000", "2.000", ""},
        {"16-Dec-2020 09:59:59 am", "1.500", "", ""},
        {},
        {"16-Dec-2020 10:00:01 am", "1.250", "", ""},
        {},
        {},
    };
    QCOMPARE(cRows, cExpected);
    cChart.resetData();
}

void tst_StripChart::logAppendsWithoutSecondHeader()
{
    // The file already has content, so the log must append to it and leave out its own header.
    const QString cPath = tnTestFiles::writeFile(mcDir + "/existing.csv", "TimeStamp,A,\n");
    QVERIFY(!cPath.isEmpty());
    tcStripChart cChart;
    qint64 nNow = kStart;
    cChart.setClock([&nNow] { return nNow; });
    tcStripCurve cA(0);
    cA.setTitle("A");
    QUuid cKey;
    cChart.addCurve(&cA, cKey);
    cA.appendSample(kStart, 4.0);
    QVERIFY(cChart.startLog(cPath, 0));
    // The refused second start must not disturb the running log, whose output is compared below.
    QVERIFY(!cChart.startLog(cPath, 0)); // one log at a time
    nNow += 1000;
    cChart.tick();
    cChart.logAction()->setChecked(false);
    // Compared byte by byte, to pin down the comma after the last value and the empty line after
    // the tick.
    QCOMPARE(tnTestFiles::readAll(cPath), QByteArray("TimeStamp,A,\n16-Dec-2020 10:00:00 am,4.000\n\n"));
    cChart.resetData();
}

void tst_StripChart::logDurationBeyond32BitMs()
{
    // 86400 minutes are 5,184,000,000 ms: beyond a 32-bit millisecond timer.
    tcStripChart cChart;
    qint64 nNow = kStart;
    cChart.setClock([&nNow] { return nNow; });
    QVERIFY(cChart.startLog(mcDir + "/long.csv", 86400));
    // 86400 minutes are exactly 60 days, so the end shows the same time of day as the start.
    QVERIFY(cChart.windowTitle().contains(" - End: 10:00:00 am"));
    // One second before the end the log still runs. The LL suffix keeps the product from
    // overflowing a 32-bit int.
    nNow = kStart + 86400LL * 60000 - 1000;
    cChart.tick();
    QVERIFY(cChart.logAction()->isChecked());
    // Reaching the end time exactly is enough; the tick that sees it stops the log.
    nNow = kStart + 86400LL * 60000;
    cChart.tick();
    QVERIFY(!cChart.logAction()->isChecked());
    QVERIFY(cChart.logFileName().isEmpty());
}

void tst_StripChart::logOpenFailureSaysSo()
{
    // Created ahead of the chart, so it is ready when the failure brings up a box.
    tsBoxes cBoxes;
    tcStripChart cChart;
    cChart.logAction()->setChecked(false);
    const QString cPath = mcDir + "/no such folder/log.csv";
    QVERIFY(!cChart.startLog(cPath, 0));
    QCOMPARE(cBoxes.mcTexts.size(), 1);
    // The path is followed by a line break, behind which the rest of the message is left open to
    // the test.
    QVERIFY(cBoxes.mcTexts.first().startsWith("Unable to open file \"" + cPath + "\"<br>"));
    // A failed start must not leave the action checked, or the chart would appear to be logging.
    QVERIFY(!cChart.logAction()->isChecked());
    QCOMPARE(cChart.statusText(), "- Unable to open " + cPath);
    cChart.tick(); // nothing to write, nothing breaks
}

void tst_StripChart::logWriteFailureStopsTheLog()
{
    // /dev/full opens for appending but refuses every byte.
    tsBoxes cBoxes;
    tcStripChart cChart;
    tcStripCurve cA(0);
    QUuid cKey;
    cChart.addCurve(&cA, cKey);
    cA.appendSample(kStart, 1.0);
    // Opening succeeds here, so the failure shows up when the tick writes.
    QVERIFY(cChart.startLog("/dev/full", 0));
    cChart.tick();
    // The failed log is ended and not retried, so the user is told once and not at every tick.
    QVERIFY(cChart.logFileName().isEmpty());
    QVERIFY(!cChart.logAction()->isChecked());
    QCOMPARE(cBoxes.mcTexts.size(), 1);
    QVERIFY(cBoxes.mcTexts.first().startsWith("Unable to write to file \"/dev/full\""));
    QCOMPARE(cChart.statusText(), QString("- Unable to write /dev/full"));
}

void tst_StripChart::saveBlocksPerKey()
{
    tcStripChart cChart;
    tcChannelSource cSource("CT", 2);
    cChart.addSource(&cSource);
    // A curve without a source next to the two of the source, so that the file gets two groups
    // with different times.
    tcStripCurve cOwn(0);
    QUuid cOwnKey;
    cChart.addCurve(&cOwn, cOwnKey);
    cSource.publish(0, kStart, 1.0);
    cSource.publish(1, kStart, 2.123456789);
    cSource.publish(0, kStart + 1000, 3.0); // channel 1 has no second sample
    cOwn.appendSample(kStart + 5, -4.5);
    const QString cPath = mcDir + "/saved.csv";
    QVERIFY(cChart.saveTo(cPath));
    bool bOk = false;
    QList<QStringList> cRows = tnPythonCsv::read(cPath, &bOk);
    QVERIFY(bOk);
    // Time is written in milliseconds with three decimals and values with five, so 2.123456789
    // becomes 2.12346. Unlike the log, these rows have no comma at the end.
    const QStringList cSourceBlock0 = {"1608112800000.000", "1.00000", "2.12346"};
    // Channel 1 has no second sample; its cell stays empty and the row keeps its width.
    const QStringList cSourceBlock1 = {"1608112801000.000", "3.00000", ""};
    const QStringList cOwnBlock = {"1608112800005.000", "-4.50000"};
    // Blocks are written in the order of their keys. The own curve's key is generated at run time,
    // so either order can occur and the expectation has to follow it.
    const QList<QStringList> cExpected = cSource.key() < cOwnKey
                                             ? QList<QStringList>{cSourceBlock0, cSourceBlock1, cOwnBlock}
                                             : QList<QStringList>{cOwnBlock, cSourceBlock0, cSourceBlock1};
    QCOMPARE(cRows, cExpected);
    cChart.resetData();
}

void tst_StripChart::saveFailureSaysSo()
{
    tsBoxes cBoxes;
    tcStripChart cChart;
    tcStripCurve cOwn(0);
    QUuid cKey;
    cChart.addCurve(&cOwn, cKey);
    cOwn.appendSample(kStart, 1.0);
    // The folder does not exist, so the file cannot be created; saveTo must return false and also
    // tell the user once.
    QVERIFY(!cChart.saveTo(mcDir + "/missing/saved.csv"));
    QCOMPARE(cBoxes.mcTexts.size(), 1);
    QVERIFY(cBoxes.mcTexts.first().startsWith("Unable to save file"));
    cChart.resetData();
}

void tst_StripChart::initTestCase()
{
    // Never the system-wide settings file.
    tcSettings::setApplicationSettingsPath(tnTestFiles::tmpDir() + "/qel.ini");
}

// Supplies main() with a QApplication, which the chart needs as a widget.
QTEST_MAIN(tst_StripChart)
#include "tst_stripChart.moc"

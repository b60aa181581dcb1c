// Plot load: four strip curves at 100 samples/s each and the gauge scan plot at 19.8 scans/s, drawn
// offscreen in a real event loop. Counters: CPU of the process as a share of one core, repaints per
// second of each plot, and the memory of a strip chart over an hour of samples (clock injected).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <qwt_plot.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "core/tcSettings.h"
#include "plots/tcPlotSource.h"
#include "plots/tcPlotWidget.h"
#include "plots/tcStripChart.h"
#include "plots/tcStripCurve.h"
#include "plots/tcZarPlot.h"

namespace
{
// Measures what the strip chart and the scan plot cost in CPU time, repaints and memory. The load
// benchmark feeds both widgets from timers inside a running event loop and counts paint events on
// their canvases. The memory benchmark needs no event loop: it moves an injected clock forward by
// hand and pushes an hour of samples through as fast as it can.
double processCpuSeconds()
{
    timespec sTime;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &sTime);
    return double(sTime.tv_sec) + double(sTime.tv_nsec) * 1e-9;
}

double residentMiB()
{
    QFile cStatm(QStringLiteral("/proc/self/statm"));
    if (!cStatm.open(QIODevice::ReadOnly))
        return 0.0;
    // The second field is the resident size in pages: 1280 pages of 4096 bytes make 5 MiB. An
    // unreadable file gives 0.
    const QList<QByteArray> cFields = cStatm.readAll().split(' ');
    return cFields.size() > 1 ? cFields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0.0;
}

// Counts the paint events that reach a widget. Returning false passes the event on, so the widget
// still paints.
class tcPaintCounter : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *apEvent) override
    {
        if (apEvent->type() == QEvent::Paint)
            ++mnPaints;
        return false;
    }
    qint64 mnPaints = 0;
};

class tcFourChannels : public tcPlotSource
{
public:
    tcFourChannels() : tcPlotSource(QStringLiteral("Bench")) {}
    int channelCount() const override { return 4; }
    // All four channels get the same time, with values one apart: 0.5 goes out as 0.5, 1.5, 2.5
    // and 3.5, which keeps the curves from covering each other.
    void publish(qint64 anMs, double adValue)
    {
        for (int c = 0; c < 4; ++c)
            emit dataUpdate(key(), c, anMs, adValue + c);
    }
};

tpDataZar benchScan(quint16 anIndex)
{
    tpDataZar pScan(new tsDataZar);
    // Fields that are not set below stay 0.
    std::memset(pScan.data(), 0, sizeof(tsDataZar));
    pScan->scan_index = anIndex;
    pScan->scaling = 0.001;
    pScan->num_samples = tsDataZar::cnMaxSamples;
    for (int i = 0; i < tsDataZar::cnMaxSamples; ++i) {
        // One peak per 1024 samples, moved by 0 to 6 samples with the scan index so that
        // successive scans differ. The largest sum is 100 + 20000 + 49 = 20149, which fits a
        // qint16.
        const double dPeak = 20000.0 * std::exp(-std::pow((i % 1024) - 512.0 - (anIndex % 7), 2) / 60.0);
        pScan->samples[i] = qint16(100 + int(dPeak) + (i * 7 + anIndex) % 50);
    }
    return pScan;
}

// range(0): the charts' "Samples" setting.
void BM_StripAndScanLoad(benchmark::State &arState)
{
    QTemporaryDir cDir;
    tcSettings::setApplicationSettingsPath(cDir.filePath("qel.ini"));
    tcFourChannels cSource;
    tcStripChart cChart;
    cChart.addSource(&cSource);
    cChart.setMaxSamples(int(arState.range(0)));
    // The curves start full, so every sample drops the oldest and every repaint draws the whole capacity.
    const qint64 nStart = QDateTime::currentMSecsSinceEpoch();
    // Oldest first, in steps of 10 ms: a capacity of 100 is filled from nStart - 1000 to nStart -
    // 10. The source and the capacity must be set before this.
    for (qint64 i = arState.range(0); i > 0; --i)
        cSource.publish(nStart - i * 10, std::sin(double(nStart - i * 10) / 3000.0));
    cChart.resize(1007, 449);
    cChart.show();
    tcPlotWidget cScanPlot;
    cScanPlot.resize(726, 500);
    cScanPlot.show();
    tcPaintCounter cStripPaints, cScanPaints;
    // Installed on the canvases, so what is counted is real repaints and not new data.
    cChart.plot()->canvas()->installEventFilter(&cStripPaints);
    cScanPlot.plot()->canvas()->installEventFilter(&cScanPaints);

    QTimer cSamples;
    cSamples.setTimerType(Qt::PreciseTimer);
    QObject::connect(&cSamples, &QTimer::timeout, &cSource, [&cSource] {
        const qint64 nNow = QDateTime::currentMSecsSinceEpoch();
        cSource.publish(nNow, std::sin(double(nNow) / 3000.0));
    });
    // 19.8 scans/s: a scan is due every 50.5 ms, checked every 5 ms.
    quint16 nScan = 0;
    QElapsedTimer cScanClock;
    cScanClock.start();
    QTimer cScans;
    cScans.setTimerType(Qt::PreciseTimer);
    QObject::connect(&cScans, &QTimer::timeout, &cScanPlot, [&cScanPlot, &nScan, &cScanClock] {
        // A loop, so that scans missed by a late timer are made up. Scan n is due at n * 50.5 ms;
        // a first check after 200 ms would deliver four, due at 0, 50.5, 101 and 151.5.
        while (double(cScanClock.elapsed()) >= double(nScan) * 1000.0 / 19.8)
            cScanPlot.onChannelUpdate(benchScan(++nScan));
    });
    cSamples.start(10); // 100 samples/s per curve
    cScans.start(5);
    // Settle: first layout and paint.
    QEventLoop cSettle;
    QTimer::singleShot(500, &cSettle, &QEventLoop::quit);
    cSettle.exec();

    double dWall = 0, dCpu = 0;
    qint64 nStrip = 0, nScanPaints = 0;
    for (auto _ : arState) {
        // Only differences are used, so paints from the settling phase do not count.
        const qint64 nStripBefore = cStripPaints.mnPaints, nScanBefore = cScanPaints.mnPaints;
        const double dCpuBefore = processCpuSeconds();
        QElapsedTimer cClock;
        cClock.start();
        // The sample and scan timers fire only while an event loop runs, so this wait is the load
        // itself.
        QEventLoop cLoop;
        QTimer::singleShot(3000, &cLoop, &QEventLoop::quit);
        cLoop.exec();
        // The measured time is added, not the nominal 3 s, because the loop may end late.
        dWall += double(cClock.nsecsElapsed()) * 1e-9;
        dCpu += processCpuSeconds() - dCpuBefore;
        nStrip += cStripPaints.mnPaints - nStripBefore;
        nScanPaints += cScanPaints.mnPaints - nScanBefore;
    }
    // 0.6 s of CPU over 6 s of wall time gives 10; several busy threads can push it above 100.
    arState.counters["cpu_percent_of_core"] = 100.0 * dCpu / dWall;
    arState.counters["strip_repaints_per_s"] = double(nStrip) / dWall;
    arState.counters["scan_repaints_per_s"] = double(nScanPaints) / dWall;
}
BENCHMARK(BM_StripAndScanLoad)->Arg(100)->Arg(10000)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// An hour of four channels at 100 samples/s into a chart at its largest capacity; memory is read after
// the first and after the sixtieth minute.
void BM_StripChartHourMemory(benchmark::State &arState)
{
    QTemporaryDir cDir;
    tcSettings::setApplicationSettingsPath(cDir.filePath("qel.ini"));
    for (auto _ : arState) {
        tcFourChannels cSource;
        tcStripChart cChart;
        qint64 nNow = 1608112800000;
        // The chart sees simulated time, so the hour passes as fast as the loop runs.
        cChart.setClock([&nNow] { return nNow; });
        cChart.addSource(&cSource);
        cChart.setMaxSamples(10000);
        double dAfterFirstMinute = 0;
        // 360000 steps of 10 ms make one hour.
        for (int i = 0; i < 3600 * 100; ++i) {
            nNow += 10;
            cSource.publish(nNow, double(i % 1000));
            // One tick per simulated second, after every 100 samples. It is called by hand because
            // no event loop runs here to fire timers.
            if (i % 100 == 99)
                cChart.tick();
            // The 6000th sample ends the first minute. The capacity of 10000 is reached only after
            // 100 s, so some growth after this reading is just the curves filling up.
            if (i == 6000 - 1)
                dAfterFirstMinute = residentMiB();
        }
        const double dAfterHour = residentMiB();
        int nHeld = 0;
        // Four curves limited to 10000 samples each should add up to no more than 40000.
        for (tcStripCurve *pCurve : cChart.curveStore().value(cSource.key()))
            nHeld += pCurve->sampleCount();
        arState.counters["rss_mib_after_1_min"] = dAfterFirstMinute;
        arState.counters["rss_mib_after_60_min"] = dAfterHour;
        arState.counters["samples_held"] = nHeld;
    }
}
BENCHMARK(BM_StripChartHourMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    // Set whatever the environment says, and before QApplication reads it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication cApp(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

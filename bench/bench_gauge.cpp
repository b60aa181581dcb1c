// Gauge scan throughput: from the library's scan callback (the in-process gauge's stream thread) to the
// tpDataZar on the GUI thread, with and without recording. Counters: scans per second received on the
// GUI thread, and the GUI thread's CPU time per scan.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QTemporaryDir>

#include <cstring>
#include <ctime>
#include <memory>

#include "core/tcSettings.h"
#include "devices/tcZARInterface.h"
#include "platform/gauge/tcBristolInProcess.h"

namespace
{
double threadCpuSeconds()
{
    timespec sTime;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &sTime);
    return double(sTime.tv_sec) + double(sTime.tv_nsec) * 1e-9;
}

tnBristol::tsScanData scanTemplate()
{
    tnBristol::tsScanData sScan;
    std::memset(&sScan, 0, sizeof sScan);
    sScan.scaling = 0.002;
    sScan.num_peaks = 4;
    for (int n = 0; n < 4; ++n) {
        sScan.peaks[n] = 300.0 + 700.0 * n;
        sScan.amplitudes[n] = 500.0f;
    }
    sScan.num_samples = 4098;
    return sScan;
}

// range(0): scans per second asked of the gauge; range(1): 1 to record.
void BM_ScanToGuiThread(benchmark::State &arState)
{
    QTemporaryDir cDir;
    tcSettings::setApplicationSettingsPath(cDir.filePath("qel.ini"));
    auto pGauge = std::make_shared<tnBristol::tcInProcessGauge>();
    pGauge->setStream(scanTemplate(), int(arState.range(0)));
    tnBristol::setInstanceFactory(pGauge->factory());
    auto pIface = std::make_unique<tcZARInterface>();
    pIface->setEnabled(true);
    pIface->ConnectTCP(QStringLiteral("10.0.0.2"), 50000);
    while (!pIface->isUnitInfoValid() || pIface->isConnectorInFlight())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (arState.range(1))
        pIface->setRecordFile(cDir.filePath("bench.zar"));
    qint64 nReceived = 0;
    QObject::connect(pIface.get(), &tcZARInterface::zar_data_available, pIface.get(),
                     [&nReceived](tpDataZar apData) { benchmark::DoNotOptimize(apData->num_peaks); ++nReceived; });
    pIface->setSLED(true);
    pIface->start(true);

    double dCpu = 0.0;
    double dWall = 0.0;
    qint64 nCounted = 0;
    for (auto _ : arState) {
        const qint64 nBefore = nReceived;
        const double dCpuBefore = threadCpuSeconds();
        QElapsedTimer cClock;
        cClock.start();
        // A real event loop, so that the thread sleeps between scans as the GUI thread does.
        QEventLoop cLoop;
        QTimer::singleShot(1000, &cLoop, &QEventLoop::quit);
        cLoop.exec();
        dWall += double(cClock.nsecsElapsed()) * 1e-9;
        dCpu += threadCpuSeconds() - dCpuBefore;
        nCounted += nReceived - nBefore;
    }
    pIface.reset();
    tnBristol::setInstanceFactory(nullptr);
    arState.counters["scans_per_s"] = double(nCounted) / dWall;
    arState.counters["gui_cpu_us_per_scan"] = nCounted ? dCpu * 1e6 / double(nCounted) : 0.0;
}
BENCHMARK(BM_ScanToGuiThread)->Args({1000, 0})->Args({1000, 1})->Args({5000, 0})->Args({5000, 1})
    ->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication cApp(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

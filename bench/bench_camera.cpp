// Camera frames from the simulated camera (rize4-sim in a process of its own, 2048 x 2048 Mono8) through our
// camera library (control connection, shared-memory ring), the live worker and the frame queue to the GUI
// thread, which pops one frame per announcement as the main window does.
// Arguments: the simulator's frame-rate cap. Counters: frames/s popped on the GUI thread, this process's CPU
// per second of wall time in cores (library, worker, queue and GUI thread together) and per frame popped, the
// most frames ever queued, and frames dropped. BM_FramesToIdleEngine hands every popped frame on to a calculation
// engine without a lens type, as the main window does while no lens is looked for.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <ctime>
#include <memory>

#include "camera/tcCamInterface.h"
#include "core/tcSettings.h"
#include "engine/tcCalcEngine.h"

namespace
{
double processCpuSeconds()
{
    timespec sTime;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &sTime);
    return double(sTime.tv_sec) + double(sTime.tv_nsec) * 1e-9;
}

void spin(int anMs)
{
    QEventLoop cLoop;
    QTimer::singleShot(anMs, &cLoop, &QEventLoop::quit);
    cLoop.exec();
}

void framesToGuiThread(benchmark::State &arState, bool abEngine)
{
    QTemporaryDir cDir;
    QProcess cSim;
    cSim.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/../sim/rize4-sim"));
    cSim.setArguments({"--devices", "camera", "--ini-dir", cDir.path(), "--set",
                       QStringLiteral("camera.maxFps=%1").arg(arState.range(0))});
    cSim.start();
    QElapsedTimer cWait;
    cWait.start();
    while (!QFile::exists(cDir.filePath("sim.json")) && cWait.elapsed() < 10000)
        spin(20);
    if (!QFile::exists(cDir.filePath("sim.json"))) {
        arState.SkipWithError("the simulator did not start");
        return;
    }
    tcSettings::setApplicationSettingsPath(cDir.filePath("qel.ini"));
    tcCamInterface cCamera;
    cCamera.loadSettings(tpSettings());
    std::unique_ptr<tcCalcEngine> pEngine(abEngine ? new tcCalcEngine : nullptr);
    qint64 nPopped = 0;
    int nMostQueued = 0;
    QObject cContext;
    QObject::connect(&cCamera, &tcCamInterface::connected, &cContext, [&](bool abConnected, tcCamInterface::teCameraMode) {
        if (abConnected)
            cCamera.startAcquire();
    }, Qt::QueuedConnection);
    QObject::connect(&cCamera, &tcCamInterface::sig_imageReady, &cContext, [&](int) {
        nMostQueued = std::max(nMostQueued, cCamera.queuedFrames());
        const QImage cFrame = cCamera.popImage();
        if (cFrame.isNull())
            return;
        ++nPopped;
        if (pEngine)
            pEngine->setImage(cFrame);
    }, Qt::QueuedConnection);
    // The session opens on the camera's own thread.
    QElapsedTimer cOpen;
    cOpen.start();
    if (cCamera.connectCamera(tcSettings::getSettings()->value("camera/SerialNo").toString()) == 0)
        while (!cCamera.isSessionOpen() && cOpen.elapsed() < 10000)
            spin(20);
    if (!cCamera.isSessionOpen()) {
        arState.SkipWithError("no camera");
        return;
    }
    spin(1500); // acquisition starts, the simulator renders its scene once

    for (auto _ : arState) {
        const qint64 nStart = nPopped;
        const double dCpu = processCpuSeconds();
        QElapsedTimer cClock;
        cClock.start();
        spin(5000);
        const double dSeconds = double(cClock.nsecsElapsed()) * 1e-9;
        arState.counters["frames_per_s"] = double(nPopped - nStart) / dSeconds;
        const double dCpuSeconds = processCpuSeconds() - dCpu;
        arState.counters["cpu_cores"] = dCpuSeconds / dSeconds;
        arState.counters["cpu_ms_per_frame"] = nPopped > nStart ? dCpuSeconds * 1e3 / double(nPopped - nStart) : 0.0;
    }
    arState.counters["most_queued"] = nMostQueued;
    arState.counters["dropped"] = cCamera.droppedFrames();
    cCamera.stopAcquire();
    cCamera.disconnectCamera();
    cSim.terminate();
    cSim.waitForFinished(5000);
}
void BM_FramesToGuiThread(benchmark::State &arState)
{
    framesToGuiThread(arState, false);
}

void BM_FramesToIdleEngine(benchmark::State &arState)
{
    framesToGuiThread(arState, true);
}
BENCHMARK(BM_FramesToGuiThread)->Arg(25)->Arg(400)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FramesToIdleEngine)->Arg(25)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication cApp(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

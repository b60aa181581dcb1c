// Latency from queueing a stage command to its reply reaching the GUI thread, against the simulated
// ESP301 on a pseudo-terminal served by its own thread.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "core/tcSettings.h"
#include "sim/lib/stage/tcSimEsp301.h"
#include "stage/tcXYCtrlInterface.h"

namespace
{
// Tests the condition before the time, so a condition that already holds succeeds even with a
// limit of 0. The 1 ms sleep saves CPU but would blur a latency, so the timed part below uses an
// event loop instead.
bool waitFor(const std::function<bool()> &afDone, int anMs)
{
    QElapsedTimer cTimer;
    cTimer.start();
    while (!afDone()) {
        if (cTimer.elapsed() > anMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}
} // namespace

static void BM_QueueToIoStatus(benchmark::State &arState)
{
    QTemporaryDir cDir;
    tcSettings::setApplicationSettingsPath(cDir.filePath(QStringLiteral("qel.ini")));
    QThread cSimThread;
    // Has no parent, since moveToThread() refuses an object with one. The finished signal deletes
    // it when its thread ends.
    auto *pSim = new tcSimEsp301;
    pSim->moveToThread(&cSimThread);
    QObject::connect(&cSimThread, &QThread::finished, pSim, &QObject::deleteLater);
    cSimThread.start();
    bool bOpen = false;
    // Runs open() in the simulator's thread and blocks until it is done, which is what makes
    // capturing locals by reference valid. The thread must already be running, or this call would
    // wait forever.
    QMetaObject::invokeMethod(pSim, [&]() { bOpen = pSim->open(); }, Qt::BlockingQueuedConnection);
    QString cPort;
    QMetaObject::invokeMethod(pSim, [&]() { cPort = pSim->portName(); }, Qt::BlockingQueuedConnection);
    {
        // The inner scope destroys cSet and so writes the port to the file before the stage loads
        // its settings.
        QSettings cSet(cDir.filePath(QStringLiteral("qel.ini")), QSettings::IniFormat);
        cSet.setValue(QStringLiteral("xyCtlr/type"), 0);
        cSet.setValue(QStringLiteral("xyCtlr/port"), cPort);
    }
    std::vector<double> cLatencies;
    {
        tcXYCtrlInterface cStage;
        cStage.setWorkerTimings(60000, 100, 20);
        tpSettings cSet = tcSettings::getSettings();
        cSet->beginGroup(QStringLiteral("xyCtlr"));
        cStage.loadSettings(cSet);
        cSet->endGroup();
        cStage.Connect();
        // bOpen is tested first, so a simulator that did not open fails at once instead of after
        // 20 seconds.
        if (!bOpen || !waitFor([&]() { return cStage.isConnected() && !cStage.firmware().isEmpty(); }, 20000)) {
            arState.SkipWithError("stage did not connect to the simulator");
        } else {
            cStage.setPeriodicPolling(false);
            // The condition never holds, so this is a plain 300 ms wait that still delivers
            // events.
            waitFor([]() { return false; }, 300); // let the init list drain
            QEventLoop cLoop;
            QTimer cGuard;
            cGuard.setSingleShot(true);
            QObject::connect(&cGuard, &QTimer::timeout, &cLoop, [&cLoop]() { cLoop.exit(1); });
            // Other commands' replies are ignored; only the one to 1TP? ends the loop with 0,
            // while the guard ends it with 1.
            QObject::connect(&cStage, &tcXYCtrlInterface::result, &cLoop, [&cLoop](QString arCmd, QString) {
                if (arCmd == QLatin1String("1TP?"))
                    cLoop.exit(0);
            });
            for (auto _ : arState) {
                QElapsedTimer cTimer;
                cTimer.start();
                cStage.sendCommand(QStringLiteral("1TP?"), -1);
                // Restarting the running timer gives each command its own 5 seconds.
                cGuard.start(5000);
                if (cLoop.exec() != 0) {
                    arState.SkipWithError("no reply");
                    break;
                }
                cLatencies.push_back(double(cTimer.nsecsElapsed()) / 1000.0);
            }
        }
        cStage.disconnectDevice();
    }
    QThreadPool::globalInstance()->waitForDone(5000);
    // quit() only asks the event loop to end; wait() is needed because a QThread must not be
    // destroyed while it still runs.
    cSimThread.quit();
    cSimThread.wait();
    if (!cLatencies.empty()) {
        std::sort(cLatencies.begin(), cLatencies.end());
        // With 500 sorted latencies the median is entry 250 and the 99th percentile entry 495; a
        // single latency serves as both.
        arState.counters["median_us"] = cLatencies[cLatencies.size() / 2];
        arState.counters["p99_us"] = cLatencies[std::min(cLatencies.size() - 1, cLatencies.size() * 99 / 100)];
    }
}
// The fixed count keeps the library from calling the function again with growing counts, which
// would repeat the whole connection each time.
BENCHMARK(BM_QueueToIoStatus)->Iterations(500)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QCoreApplication cApp(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

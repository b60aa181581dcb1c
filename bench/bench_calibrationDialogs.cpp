// The calibration dialogs as the operator runs them: how long the GUI thread stalls at most (its event loop
// is watched by a timer that fires on every pass) and how long the automatic stage-to-camera calibration takes
// against the simulated stage. Frames come from other threads, as the camera's do.

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>
#include <benchmark/benchmark.h>
#include <thread>

#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "core/tnMessageBoxes.h"
#include "sim/lib/camera/tcSimCameraScene.h"
#include "sim/lib/stage/tcSimStageEndpoint.h"
#include "sim/lib/tcSimInstrument.h"
#include "sim/lib/tcSimWorld.h"
#include "stage/tcXYCtrlInterface.h"
#include "vision/tcCameraCalDialog.h"
#include "vision/tcCameraCalibration.h"
#include "vision/tcImageFrame.h"
#include "vision/tcMilApplication.h"
#include "vision/tcXYCalDialog.h"

namespace
{
// Copies row by row because the two row strides can differ: QImage pads each line to a multiple of
// four bytes, so a 2050-pixel row takes 2052. The source must hold one byte per pixel, since
// arMat.cols bytes are taken from each row. The result owns its pixels and outlives arMat.
QImage toImage(const cv::Mat &arMat)
{
    QImage cImage(arMat.cols, arMat.rows, QImage::Format_Grayscale8);
    for (int y = 0; y < arMat.rows; ++y)
        memcpy(cImage.scanLine(y), arMat.ptr(y), size_t(arMat.cols));
    return cImage;
}

class tcSilentBoxes : public tnSystem::tcMessageBoxPresenter
{
public:
    void present(QMessageBox &arBox) override { arBox.done(QMessageBox::Ok); }
};

// The longest gap between two passes of the GUI thread's event loop while it runs.
class tcStallWatch : public QObject
{
public:
    tcStallWatch()
    {
        mcTimer.setInterval(0);
        connect(&mcTimer, &QTimer::timeout, this, [this]() {
            // restart() returns the milliseconds since the last timeout and starts the next gap in
            // one step, so no time falls between gaps. Timeouts 2, 310 and 4 ms apart leave 310.
            mnMax = std::max(mnMax, mcClock.restart());
        });
        mcClock.start();
        mcTimer.start();
    }
    // A gap counts only once the timeout after it has fired, so the event loop must run again
    // after the work before this is read.
    qint64 maxMs() const { return mnMax; }

private:
    QTimer mcTimer;
    QElapsedTimer mcClock;
    qint64 mnMax = 0;
};

// Runs until the condition holds or the time is up.
template <class F>
bool runUntil(F afDone, int anMs)
{
    QElapsedTimer cClock;
    cClock.start();
    while (!afDone() && cClock.elapsed() < anMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Asked again, so that a condition met during the last pass counts even when the time has run
    // out.
    return afDone();
}

// The simulated camera's full frame: the dot-grid target (turned by 1.5 degrees), or the stage without it.
QImage cameraFrame(bool abTarget)
{
    tcSimWorld cWorld;
    tcSimCameraScene cScene(&cWorld);
    if (abTarget) {
        cWorld.set("camera.target", true);
        cWorld.set("camera.targetAngle", 1.5);
    }
    return toImage(cScene.sensor(1.0));
}

tcCameraCalibration *installedCalibration()
{
    // Null if the installed calibration is of another class. main installs the imaging before it
    // first asks for the platform data.
    return qobject_cast<tcCameraCalibration *>(tcPlatformData::instance()->cameraCalibration());
}

// Times afDo on the calling thread in whole milliseconds, so anything shorter than one gives 0.
// Work that afDo leaves to other threads counts only as far as afDo waits for it.
template <class F>
qint64 elapsedMs(F afDo)
{
    QElapsedTimer cClock;
    cClock.start();
    afDo();
    return cClock.elapsed();
}

// Camera calibration dialog: 20 target frames a second arrive for two seconds, then a calibration runs.
void BM_cameraCalDialogStall(benchmark::State &arState)
{
    const QImage cImage = cameraFrame(true);
    tcCameraCalibration *pCal = installedCalibration();
    qint64 nWorst = 0, nSaveMs = 0;
    for (auto _ : arState) {
        tcImageFrame cFrame;
        tcCameraCalDialog cDialog(pCal, true);
        cDialog.setImageFrame(&cFrame);
        QObject::connect(&cFrame, &tcImageFrame::newImage, &cDialog, &tcCameraCalDialog::setImage);
        cDialog.show();
        std::atomic<bool> bStop{false};
        std::thread cCamera([&]() {
            while (!bStop) {
                // The signal must be emitted on the GUI thread, where cFrame lives, so the call is
                // queued there. The lambda holds its own QImage, which shares the pixels instead
                // of copying them.
                QMetaObject::invokeMethod(&cFrame, [&cFrame, cImage]() { emit cFrame.newImage(cImage); }, Qt::QueuedConnection);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        tcStallWatch cWatch;
        runUntil([] { return false; }, 2000);
        cDialog.runCalibration();
        const bool bOk = runUntil([&] { return !cDialog.isRunning(); }, 60000);
        // Frames keep coming until the calibration has ended, so the stall is measured with both
        // going on. The thread uses cFrame and bStop by reference and has to be joined before they
        // go out of scope.
        bStop = true;
        cCamera.join();
        runUntil([&] { return !cDialog.isSearching(); }, 60000);
        if (!bOk || !cDialog.newCalibration()) {
            static QByteArray cWhy;
            cWhy = "the calibration failed: " + cDialog.findChild<QLabel *>(QStringLiteral("labelInfo"))->text().toUtf8();
            arState.SkipWithError(cWhy.constData());
        }
        // Read before the save, which runs on the GUI thread and has a counter of its own.
        nWorst = std::max(nWorst, cWatch.maxMs());
        cDialog.waitForWork();
        // OK: the calibration written and installed, on the GUI thread.
        nSaveMs = std::max(nSaveMs, elapsedMs([&] { cDialog.saveCalibration(); }));
    }
    arState.counters["max_gui_stall_ms"] = double(nWorst);
    arState.counters["ok_ms"] = double(nSaveMs);
}
// The count is fixed because each pass already holds a two-second wait; the reported time includes
// it, so the counters are the figures to read.
BENCHMARK(BM_cameraCalDialogStall)->Unit(benchmark::kMillisecond)->Iterations(2);

// Camera calibration dialog closed while it searches a frame without the target (the longest search: every
// size is tried): how long the close holds the GUI thread, against the time the search takes when let finish.
void BM_cameraCalDialogCloseMidSearch(benchmark::State &arState)
{
    const QImage cImage = cameraFrame(false);
    qint64 nWorstClose = 0, nSearch = 0;
    for (auto _ : arState) {
        tcImageFrame cFrame;
        // A dialog searching the frame.
        auto search = [&]() {
            auto pDialog = std::make_unique<tcCameraCalDialog>(installedCalibration(), true);
            pDialog->setImageFrame(&cFrame);
            pDialog->show();
            pDialog->setImage(cImage);
            return pDialog;
        };
        std::unique_ptr<tcCameraCalDialog> pDialog;
        nSearch = elapsedMs([&] {
            pDialog = search();
            runUntil([&] { return !pDialog->isSearching(); }, 120000);
        });
        pDialog = search();
        runUntil([] { return false; }, 50);
        // Without a search in progress the close would have nothing to wait for and close_ms would
        // say nothing.
        if (!pDialog->isSearching())
            arState.SkipWithError("the search ended before the close");
        // reset() runs the destructor here, so the time measured is what the GUI thread loses to
        // the close.
        nWorstClose = std::max(nWorstClose, elapsedMs([&] { pDialog.reset(); }));
    }
    arState.counters["close_ms"] = double(nWorstClose);
    arState.counters["search_ms"] = double(nSearch);
}
BENCHMARK(BM_cameraCalDialogCloseMidSearch)->Unit(benchmark::kMillisecond)->Iterations(2);

// The automatic stage-to-camera calibration against the simulated stage (moving at its own speed) with
// frames rendered from the simulator's stage position 20 times a second; 15 settle frames, no view delay.
void BM_xyAutoCalibration(benchmark::State &arState)
{
    QTemporaryDir cDir;
    QThread cSimThread;
    cSimThread.start();
    QObject cContext;
    // Calls invoked through cContext run on the simulator's thread, so the simulator is created,
    // read and deleted on that one thread. The blocking connection lets the lambdas use this
    // function's locals by reference; called from the simulator's own thread it would deadlock.
    cContext.moveToThread(&cSimThread);
    tcSimInstrument *pSim = nullptr;
    QString cError;
    QMetaObject::invokeMethod(&cContext, [&]() {
        pSim = new tcSimInstrument;
        tsSimOptions sOptions;
        sOptions.mcDevices = QStringList{QStringLiteral("stage")};
        sOptions.mcIniDir = cDir.path();
        if (!pSim->start(sOptions, &cError)) {
            delete pSim;
            // Null selects the error branch below and makes the final delete harmless.
            pSim = nullptr;
        }
    }, Qt::BlockingQueuedConnection);
    const QString cOldIni = tcSettings::applicationSettingsPath();
    if (pSim) {
        tcSettings::setApplicationSettingsPath(cDir.filePath(QStringLiteral("qel.ini")));
        tcSettings::getSettings()->setValue(QStringLiteral("CameraCalibration/settleFrames"), 15);
        tcSettings::getSettings()->setValue(QStringLiteral("CameraCalibration/viewFrames"), 0);
        tcXYCtrlInterface cStage;
        tpSettings cSet = tcSettings::getSettings();
        cSet->beginGroup(QStringLiteral("xyCtlr"));
        cStage.loadSettings(cSet);
        cSet->endGroup();
        cStage.Connect();
        runUntil([&] { return cStage.isConnected() && cStage.isAxisStateOk(false) && cStage.isAxisStateOk(true); }, 60000);
        qint64 nWorst = 0;
        double rRunMs = 0;
        for (auto _ : arState) {
            tcImageFrame cFrame;
            tcXYCalDialog cDialog(&cFrame, nullptr, &cStage);
            std::atomic<bool> bStop{false};
            std::thread cCamera([&]() {
                tcSimWorld cView;
                tcSimCameraScene cScene(&cView);
                cView.set(QStringLiteral("lighting.on"), false);
                cView.set(QStringLiteral("laser.on"), true);
                while (!bStop) {
                    QPointF cPos;
                    // Both coordinates are read in one call on the simulator's thread, so they
                    // belong to the same moment. That thread's event loop must keep running until
                    // the camera thread is joined, or this call would never return.
                    QMetaObject::invokeMethod(&cContext, [&]() { cPos = QPointF(pSim->world()->stageX(), pSim->world()->stageY()); },
                                              Qt::BlockingQueuedConnection);
                    cView.setStagePosition(cPos.x(), cPos.y());
                    cScene.invalidate();
                    const QImage cImage = toImage(cScene.sensor(1.0));
                    QMetaObject::invokeMethod(&cFrame, [&cFrame, cImage]() { emit cFrame.newImage(cImage); }, Qt::QueuedConnection);
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
            });
            tcStallWatch cWatch;
            QElapsedTimer cClock;
            cClock.start();
            cDialog.doAutoCalibration();
            // runUntil tests the state before the first pass, so this relies on
            // doAutoCalibration() having left eeIdle by the time it returns.
            const bool bOk = runUntil([&] { return cDialog.calState() == tcXYCalDialog::eeIdle; }, 120000);
            rRunMs = double(cClock.elapsed());
            bStop = true;
            cCamera.join();
            // Idle alone does not show success, so the apply button has to be enabled as well.
            if (!bOk || !cDialog.findChild<QPushButton *>(QStringLiteral("pushButton_apply"))->isEnabled())
                arState.SkipWithError("the stage calibration did not complete");
            nWorst = std::max(nWorst, cWatch.maxMs());
            cDialog.close();
        }
        arState.counters["max_gui_stall_ms"] = double(nWorst);
        arState.counters["run_ms"] = rRunMs;
        cStage.disconnectDevice();
        runUntil([] { return false; }, 200);
    } else {
        arState.SkipWithError(qPrintable(cError));
    }
    // Must come before quit(): once the thread's loop has ended, a blocking call into it would
    // wait for ever.
    QMetaObject::invokeMethod(&cContext, [&]() { delete pSim; }, Qt::BlockingQueuedConnection);
    cSimThread.quit();
    cSimThread.wait();
    // cDir is deleted on return, so the settings must not go on pointing into it.
    tcSettings::setApplicationSettingsPath(cOldIni);
}
BENCHMARK(BM_xyAutoCalibration)->Unit(benchmark::kMillisecond)->Iterations(1);
} // namespace

int main(int argc, char **argv)
{
    // Qt reads the platform when QApplication is constructed, so this has to be set first;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication cApp(argc, argv);
    QTemporaryDir cDir;
    tcSettings::setApplicationSettingsPath(cDir.filePath("qel.ini"));
    tcCameraCalibration::setImageFolder(cDir.path());
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    tnSystem::setMessageBoxPresenter(std::make_shared<tcSilentBoxes>());
    tcMilApplication::installImaging();
    tcPlatformData::instance();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

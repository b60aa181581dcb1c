// Camera calibration of a full simulated dot-grid frame, and the laser spot search, against the simulator's
// camera scenes.

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "sim/lib/camera/tcSimCameraScene.h"
#include "sim/lib/tcSimWorld.h"
#include "platform/vision/tnMil.h"
#include "vision/tcCameraCalibration.h"

namespace
{
// Each row is copied on its own because the matrix and the image may pad their rows differently;
// the matrix must be 8-bit with one channel.
QImage toImage(const cv::Mat &arMat)
{
    QImage cImage(arMat.cols, arMat.rows, QImage::Format_Grayscale8);
    for (int y = 0; y < arMat.rows; ++y)
        memcpy(cImage.scanLine(y), arMat.ptr(y), size_t(arMat.cols));
    return cImage;
}

// doCalibration on a 2048 x 2048 frame of the dot grid (turned by 1.5 degrees), working images included.
void BM_fullCalibration(benchmark::State &arState)
{
    tcSimWorld cWorld;
    tcSimCameraScene cScene(&cWorld);
    cWorld.set("camera.target", true);
    cWorld.set("camera.targetAngle", 1.5);
    // The crop keeps columns 200 to 2247 of the 2448-pixel sensor width, all within the frame, so
    // no padding enters the picture.
    const QImage cImage = toImage(cScene.sensor(1.0)).copy(200, 0, 2048, 2048);
    tcCameraCalibration cCal;
    for (auto _ : arState) {
        QString cMessage;
        // Zero means failure, with the reason in cMessage. Any other id belongs to the caller, so
        // each pass frees its own before the next.
        const MIL_ID nCal = cCal.doCalibration(cImage, cMessage);
        if (!nCal)
            arState.SkipWithError(qPrintable(cMessage));
        tnMil::objFree(nCal);
    }
}
BENCHMARK(BM_fullCalibration)->Unit(benchmark::kMillisecond);

// findLaser on a laser-scene frame (2448 x 2048).
void BM_laserSpot(benchmark::State &arState)
{
    tcSimWorld cWorld;
    tcSimCameraScene cScene(&cWorld);
    cWorld.set("lighting.on", false);
    cWorld.set("laser.on", true);
    const QImage cImage = toImage(cScene.sensor(1.0));
    tcCameraCalibration cCal;
    // DoNotOptimize keeps the compiler from dropping a search whose result is not used.
    for (auto _ : arState)
        benchmark::DoNotOptimize(cCal.findLaser(cImage, 0.08, -1));
}
BENCHMARK(BM_laserSpot)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    // Has to precede QApplication, which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication cApp(argc, argv);
    QTemporaryDir cDir;
    tcSettings::setApplicationSettingsPath(cDir.filePath("qel.ini"));
    tcCameraCalibration::setImageFolder(cDir.path());
    qSetMessagePattern(QString()); // quiet
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    // Created here so that its set-up does not fall into the first timed pass.
    tcPlatformData::instance();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

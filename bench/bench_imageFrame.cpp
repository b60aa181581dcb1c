// Image frame: paint cost of a camera frame scaled into the widget (plain and through a colour map), how
// many paints a burst of frames and repaint requests costs, and the processor share of live display.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSettings>
#include <QMessageBox>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <ctime>
#include <random>

#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "core/tnMessageBoxes.h"
#include "vision/tcImageFrame.h"
#include "vision/tcImageFrameRender.h"
#include "vision/tcMilApplication.h"

namespace
{
constexpr int cnImage = 2048;
constexpr int cnWidget = 1000;

// A lens-like camera frame: a bright disc with noise.
QImage cameraFrame(int anSeed)
{
    QImage cImage(cnImage, cnImage, QImage::Format_Grayscale8);
    std::mt19937 cRandom(static_cast<unsigned>(anSeed));
    std::uniform_int_distribution<int> cNoise(0, 20);
    for (int y = 0; y < cnImage; ++y) {
        uchar *pLine = cImage.scanLine(y);
        for (int x = 0; x < cnImage; ++x) {
            const int dx = x - cnImage / 2, dy = y - cnImage / 2;
            const int nBase = dx * dx + dy * dy < 700 * 700 ? 180 : 60;
            pLine[x] = static_cast<uchar>(nBase + cNoise(cRandom));
        }
    }
    return cImage;
}

double processSeconds()
{
    timespec cTime{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cTime);
    return double(cTime.tv_sec) + double(cTime.tv_nsec) * 1e-9;
}

// Counts the paints a widget receives.
class tcPaintCounter : public QObject
{
public:
    int mnPaints = 0;
    bool eventFilter(QObject *, QEvent *apEvent) override
    {
        if (apEvent->type() == QEvent::Paint)
            ++mnPaints;
        return false;
    }
};

class tcAnswerAll : public tnSystem::tcMessageBoxPresenter
{
public:
    void present(QMessageBox &) override {}
};

std::unique_ptr<tcImageFrame> makeFrame(bool abColorMap)
{
    std::unique_ptr<tcImageFrame> pFrame(new tcImageFrame);
    pFrame->resize(cnWidget, cnWidget);
    pFrame->LoadColorMap(QStringLiteral(":/Resources/colormap_jet.txt"));
    pFrame->setUseColorMap(abColorMap);
    return pFrame;
}

void BM_RenderScaled(benchmark::State &arState)
{
    const QImage cImage = cameraFrame(1);
    tcImageFrame cProbe;
    cProbe.LoadColorMap(QStringLiteral(":/Resources/colormap_jet.txt"));
    const QVector<QRgb> cLookup = arState.range(0) ? cProbe.colorLookupTable() : QVector<QRgb>();
    // Drawn over at each frame, as the frame's paint does.
    QImage cOut;
    for (auto _ : arState) {
        tnImageFrameRender::render(cImage, QSize(cnWidget, cnWidget), QPointF(cnImage / 2.0, cnImage / 2.0),
                                   double(cnWidget) / cnImage, cLookup, cOut);
        benchmark::DoNotOptimize(cOut.constBits());
    }
}
BENCHMARK(BM_RenderScaled)->Arg(0)->Arg(1)->ArgName("colorMap")->Unit(benchmark::kMillisecond);

// The whole paint of the frame (image, information band) into a 1000 x 1000 target.
void BM_PaintFrame(benchmark::State &arState)
{
    auto pFrame = makeFrame(arState.range(0) != 0);
    pFrame->onShowInfoAction(true);
    pFrame->setImage(cameraFrame(2));
    QImage cTarget(cnWidget, cnWidget, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : arState)
        pFrame->render(&cTarget);
    arState.counters["zoom"] = pFrame->zoom();
}
BENCHMARK(BM_PaintFrame)->Arg(0)->Arg(1)->ArgName("colorMap")->Unit(benchmark::kMillisecond);

// A shown frame fed frames at 25/s for two seconds, each followed by repaint requests (mouse moves, refresh):
// paints per accepted frame, frames dropped, and the processor share of one core.
void BM_LiveDisplay25fps(benchmark::State &arState)
{
    auto pFrame = makeFrame(true);
    pFrame->onShowInfoAction(true);
    pFrame->show();
    tcPaintCounter cCounter;
    pFrame->installEventFilter(&cCounter);
    const QImage cFrames[3] = {cameraFrame(3), cameraFrame(4), cameraFrame(5)};
    QCoreApplication::processEvents();

    for (auto _ : arState) {
        cCounter.mnPaints = 0;
        int nOffered = 0, nAccepted = 0;
        QTimer cTimer;
        cTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&cTimer, &QTimer::timeout, [&] {
            // A copy with its own data, as the camera queue delivers each frame.
            QImage cFrame = cFrames[nOffered % 3].copy();
            ++nOffered;
            if (pFrame->setImage(cFrame))
                ++nAccepted;
            for (int n = 0; n < 5; ++n)
                pFrame->refresh();
        });
        QEventLoop cLoop;
        const double rCpu0 = processSeconds();
        QElapsedTimer cWall;
        cWall.start();
        cTimer.start(40);
        QTimer::singleShot(2000, &cLoop, &QEventLoop::quit);
        cLoop.exec();
        cTimer.stop();
        const double rCpu = processSeconds() - rCpu0;
        arState.counters["cpu_pct_of_core"] = 100.0 * rCpu / (double(cWall.elapsed()) / 1000.0);
        arState.counters["offered"] = nOffered;
        arState.counters["accepted"] = nAccepted;
        arState.counters["paints"] = cCounter.mnPaints;
        arState.counters["paints_per_accepted"] = nAccepted ? double(cCounter.mnPaints) / nAccepted : 0.0;
    }
}
BENCHMARK(BM_LiveDisplay25fps)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication cApp(argc, argv);
    QTemporaryDir cDir;
    const QString cIni = cDir.filePath(QStringLiteral("qel.ini"));
    tcSettings::setApplicationSettingsPath(cIni);
    // Events of the start-up checks go to the temporary folder, not the user's audit log.
    QSettings(cIni, QSettings::IniFormat).setValue(QStringLiteral("auditLogFilename"), cDir.filePath(QStringLiteral("audit.log")));
    // The user-group check of the platform data may put up a box; nobody is there to answer it.
    tnSystem::setMessageBoxPresenter(std::make_shared<tcAnswerAll>());
    tcMilApplication::installImaging();
    tcPlatformData::instance();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

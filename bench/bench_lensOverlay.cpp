// Lens overlay: what it adds to a frame's paint with two outlines of 120 edge points each (edge points,
// their numbers, axes and the top texts all on), measured alone and as whole frame paints with and without it.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMessageBox>
#include <QMutexLocker>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "core/tnMessageBoxes.h"
#include "engine/tcQelController.h"
#include "engine/tcQelImageDecorator.h"
#include "vision/tcImageFrame.h"
#include "vision/tcMilApplication.h"

namespace
{
// Times the painting of lens outlines over a camera image, first by calling the decorator directly
// and then through whole paints of the frame widget. Each benchmark builds a tsRig, which joins a
// controller filled with made-up detection results to a square frame of cnWidget pixels. The rig
// reads the process-wide settings and platform data, so main prepares those before the benchmarks
// run.
constexpr int cnWidget = 1000;
constexpr int cnWedges = 120;

// Returns at once without showing the box, so no dialog can hold up an unattended run.
class tcAnswerAll : public tnSystem::tcMessageBoxPresenter
{
public:
    void present(QMessageBox &) override {}
};

// The last search as the lens detection leaves it: two outlines around the image centre.
class tcSearchedController : public tcQelController
{
public:
    // Ellipses are stored in mm around (0, 0), edge points in pixels around the image centre. The
    // two agree because placeStage puts stage (0, 0) at that centre.
    explicit tcSearchedController(int anImage) : tcQelController(nullptr)
    {
        const double nPpm = tcPlatformData::instance()->pixelsPerMm();
        const QPointF cCentre(anImage / 2.0, anImage / 2.0);
        QVector<tsDiameterFit> vFits;
        for (int d = 0; d < 2; ++d) {
            tsDiameterFit sFit;
            sFit.mnDiameterIndex = d;
            // The fraction of the image is divided by the scale here and multiplied back for the
            // edge points. For an image of 1024 the first outline has a major radius of 307.2
            // pixels and the second 256, whatever the scale.
            const double nMajor = anImage * (0.30 - 0.05 * d) / nPpm, nMinor = nMajor * 0.99;
            sFit.mcEllipse = tcEllipse(QPointF(0, 0), 12.0, nMajor, nMinor);
            for (int i = 0; i < cnWedges; ++i) {
                const double a = 2.0 * M_PI * i / cnWedges;
                // Indices 0, 10, 20 up to 110 get -1, so 12 of the 120 points do not carry their
                // own number.
                sFit.mvEdges.append({cCentre + QPointF(std::cos(a) * nMajor * nPpm, std::sin(a) * nMinor * nPpm),
                                     i % 10 == 0 ? -1 : i});
            }
            vFits.append(sFit);
        }
        // The fits are built before the lock is taken, so the mutex is held only for the
        // hand-over.
        QMutexLocker cLock(&mcLensDataMutex);
        mcLastData.mvDiameterFits = vFits;
        mcLastData.mcEllipse = vFits.first().mcEllipse;
    }
};

void placeStage(int anImage)
{
    // Stage (0, 0) at the image centre.
    tcPlatformData *pPlatform = tcPlatformData::instance();
    const double nPpm = pPlatform->pixelsPerMm();
    const QPointF cOrigin(anImage / 2.0, anImage / 2.0);
    // Three points that are not on one line fix the transform. At 100 px/mm and an image of 1024
    // they fall on (512, 512), (512, 612) and (612, 512), so the scale stays as it was.
    const QPointF cMM[3] = {{0, 0}, {0, 1}, {1, 0}};
    pPlatform->loadOrthogonalPoints();
    for (int n = 0; n < 3; ++n)
        pPlatform->setCalPoint(n, cOrigin + cMM[n] * nPpm, cMM[n]);
    // Comes last because the transform is worked out from the points set above.
    pPlatform->computeTransform();
}

QImage cameraFrame(int anImage)
{
    QImage cImage(anImage, anImage, QImage::Format_Grayscale8);
    cImage.fill(90);
    return cImage;
}

// Members are destroyed in reverse order, so the frame goes first, while the controller whose
// decorator it may hold still exists. Keep the controller declared before the frame.
struct tsRig
{
    explicit tsRig(int anImage) : mcController(anImage)
    {
        placeStage(anImage);
        mpFrame.reset(new tcImageFrame);
        mpFrame->resize(cnWidget, cnWidget);
        mpFrame->setImage(cameraFrame(anImage));
        mcController.createImageDecorator(mpFrame.get());
        // Takes the switches for edges and top texts that main wrote to the settings file.
        mcController.imageDecorator()->loadSettings(tcSettings::getSettings());
    }
    tcSearchedController mcController;
    std::unique_ptr<tcImageFrame> mpFrame;
};

// The overlay alone, painted with the frame's own transform. Image 1024: numbers drawn; 2048: below 50 %.
void BM_OverlayDecorate(benchmark::State &arState)
{
    const int nImage = int(arState.range(0));
    tsRig cRig(nImage);
    QImage cTarget(cnWidget, cnWidget, QImage::Format_ARGB32_Premultiplied);
    cRig.mpFrame->render(&cTarget); // settles the zoom
    // Fetched only after the render above, since the zoom it contains is fixed by a paint.
    QTransform cTransform = cRig.mpFrame->drawingTransform();
    QImage cImage = cameraFrame(nImage);
    for (auto _ : arState) {
        // A new painter per iteration, so its start and end are part of the time. The target is
        // not cleared, and each pass paints over the last.
        QPainter cPainter(&cTarget);
        cRig.mcController.imageDecorator()->decorate(&cPainter, &cImage, QRect(0, 0, cnWidget, cnWidget), &cTransform);
    }
    // Fitting 1024 pixels into 1000 gives about 0.98, and 2048 about 0.49.
    arState.counters["zoom"] = cTransform.m11();
}
BENCHMARK(BM_OverlayDecorate)->Arg(1024)->Arg(2048)->ArgName("image")->Unit(benchmark::kMillisecond);

// A whole frame paint, without (0) and with (1) the overlay.
void BM_FramePaint(benchmark::State &arState)
{
    const int nImage = int(arState.range(0));
    tsRig cRig(nImage);
    // The rigs are otherwise equal, so the overlay costs the difference between the rows with 0
    // and 1 for the same image size.
    if (arState.range(1))
        cRig.mpFrame->addDecorator(cRig.mcController.imageDecorator());
    QImage cTarget(cnWidget, cnWidget, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : arState)
        cRig.mpFrame->render(&cTarget);
    arState.counters["zoom"] = cRig.mpFrame->zoom();
}
BENCHMARK(BM_FramePaint)
    ->Args({1024, 0})
    ->Args({1024, 1})
    ->Args({2048, 0})
    ->Args({2048, 1})
    ->ArgNames({"image", "overlay"})
    ->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    // Must come before QApplication, which loads the platform plugin. A platform chosen by the
    // caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication cApp(argc, argv);
    QTemporaryDir cDir;
    const QString cIni = cDir.filePath(QStringLiteral("qel.ini"));
    tcSettings::setApplicationSettingsPath(cIni);
    {
        // The scope ends before the platform data is created, so the values are on disk by then.
        QSettings cSettings(cIni, QSettings::IniFormat);
        cSettings.setValue(QStringLiteral("auditLogFilename"), cDir.filePath(QStringLiteral("audit.log")));
        cSettings.setValue(QStringLiteral("showEdges"), true);
        cSettings.setValue(QStringLiteral("showTopInfo"), true);
        cSettings.setValue(QStringLiteral("Application/alwaysFitImage"), true);
    }
    tnSystem::setMessageBoxPresenter(std::make_shared<tcAnswerAll>());
    tcMilApplication::installImaging();
    // Creates the instance now, with the settings in place and outside any measurement.
    tcPlatformData::instance();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

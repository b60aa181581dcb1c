// The lens overlay on the image frame: outlines of the last lens search where they belong, colours by size,
// skipped empty outlines, edge points, settings, and the lens-data lock held only for the copy.

#include <QAction>
#include <QMenu>
#include <QMutex>
#include <QPaintEngine>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

#include "tests/vision/imageFrameTestRig.h"
#include "engine/tcQelController.h"
#include "engine/tcQelImageDecorator.h"
#include "vision/CWedgeDataList.h"
#include "vision/tcImageFrame.h"

namespace
{
// Stands in for the lens detection: writes the last search's outlines directly.
class tcFitController : public tcQelController
{
public:
    tcFitController() : tcQelController(nullptr) {}
    void setFits(const QVector<tsDiameterFit> &arFits, const tcEllipse &arLens = tcEllipse())
    {
        QMutexLocker cLock(&mcLensDataMutex);
        mcLastData.mvDiameterFits = arFits;
        mcLastData.mcEllipse = arLens;
    }
    QMutex &lensDataMutex() { return mcLensDataMutex; }
};

// A circle of radius anRadiusMm around stage (0, 0), whose image pixel is (100, 100) at 10 px/mm.
tcQelController::tsDiameterFit circle(double anRadiusMm, int anIndex = 0)
{
    tcQelController::tsDiameterFit sFit;
    sFit.mnDiameterIndex = anIndex;
    sFit.mcEllipse = tcEllipse(QPointF(0, 0), 0.0, anRadiusMm, anRadiusMm);
    return sFit;
}

typedef std::function<bool(QRgb)> tfColour;
const tfColour cfRed = [](QRgb p) { return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60; };
const tfColour cfGreen = [](QRgb p) { return qGreen(p) > 100 && qRed(p) < 60 && qBlue(p) < 60; };
const tfColour cfBlue = [](QRgb p) { return qBlue(p) > 200 && qRed(p) < 60 && qGreen(p) < 60; };
const tfColour cfMagenta = [](QRgb p) { return qRed(p) > 120 && qBlue(p) > 120 && qGreen(p) < 60; };
const tfColour cfAny = [](QRgb p) { return (p & 0xffffff) != 0; };

// The colour within one pixel of (x, y): anti-aliased lines may fall between two pixels.
bool near(const QImage &arShot, int anX, int anY, const tfColour &afIs)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (afIs(arShot.pixel(anX + dx, anY + dy)))
                return true;
    return false;
}

// A paint device whose every drawing call reports to a probe; the overlay draws on it directly.
class tcProbeEngine : public QPaintEngine
{
public:
    explicit tcProbeEngine(std::function<void()> afProbe) : QPaintEngine(AllFeatures), mfProbe(std::move(afProbe)) {}
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &) override {}
    Type type() const override { return User; }
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override { mfProbe(); }
    void drawPath(const QPainterPath &) override { mfProbe(); }
    void drawLines(const QLineF *, int) override { mfProbe(); }
    void drawEllipse(const QRectF &) override { mfProbe(); }
    void drawRects(const QRectF *, int) override { mfProbe(); }
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override { mfProbe(); }
    void drawTextItem(const QPointF &, const QTextItem &) override { mfProbe(); }

private:
    std::function<void()> mfProbe;
};

class tcProbeDevice : public QPaintDevice
{
public:
    explicit tcProbeDevice(std::function<void()> afProbe) : mcEngine(std::move(afProbe)) {}
    QPaintEngine *paintEngine() const override { return &mcEngine; }

protected:
    int metric(PaintDeviceMetric aeMetric) const override
    {
        switch (aeMetric) {
        case PdmWidth:
        case PdmHeight:
            return 200;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return QPaintDevice::metric(aeMetric);
        }
    }

private:
    mutable tcProbeEngine mcEngine;
};
// A 200 x 200 frame showing a black image with the controller's overlay, as the settings say.
bool showOverlay(tcQelController &arController, tcImageFrame &arFrame, int anImageSize)
{
    arFrame.resize(200, 200);
    if (!arFrame.setImage(tnImageFrameTest::black(anImageSize, anImageSize)))
        return false;
    arController.createImageDecorator(&arFrame);
    arFrame.addDecorator(arController.imageDecorator());
    arController.imageDecorator()->loadSettings(tcSettings::getSettings());
    return true;
}
} // namespace

class tst_QelOverlay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void outlinesWhereTheyBelong();
    void emptyOutlinesAreSkipped();
    void noOutlineWithoutImages();
    void edgePoints_data();
    void edgePoints();
    void settingsAndActions();
    void detectorEdgesShownAsVertices();
    void lockHeldOnlyForTheCopy();

private:
    QTemporaryDir mcDir;
    QString mcIni;
};

void tst_QelOverlay::initTestCase()
{
    QVERIFY(mcDir.isValid());
    {
        QSettings cSettings(mcDir.filePath("qel.ini"), QSettings::IniFormat);
        cSettings.setValue("pixelsPerMm", 10.0);
    }
    mcIni = tnImageFrameTest::setUp(mcDir);
    tcPlatformData::instance()->loadSettings();
    QCOMPARE(tcPlatformData::instance()->pixelsPerMm(), 10.0);
}

void tst_QelOverlay::init()
{
    tnImageFrameTest::setStageGeometry(QPointF(100, 100), 10.0);
    QCOMPARE(tcPlatformData::instance()->mapXyToPixel(QPointF(0, 0)), QPointF(100, 100));
    QSettings cSettings(mcIni, QSettings::IniFormat);
    for (const char *pKey : {"showAxis", "showEllipse", "showEdges", "showTopInfo", "vertCircles", "auxColor"})
        cSettings.remove(QLatin1String(pKey));
}

void tst_QelOverlay::outlinesWhereTheyBelong()
{
    tcFitController cController;
    tcImageFrame cFrame;
    cFrame.resize(200, 200);
    QVERIFY(cFrame.setImage(tnImageFrameTest::black(200, 200)));
    cController.createImageDecorator(&cFrame);
    QVERIFY(cController.imageDecorator());
    cFrame.addDecorator(cController.imageDecorator());

    // Nothing found yet: nothing drawn.
    QImage cShot = cFrame.grab().toImage();
    QCOMPARE(cFrame.drawingTransform(), QTransform());
    for (int y = 0; y < 200; y += 5)
        for (int x = 0; x < 200; x += 5)
            QVERIFY2(!cfAny(cShot.pixel(x, y)), qPrintable(QString("%1,%2").arg(x).arg(y)));

    // The smaller outline arrives first; the larger one still takes the main colour.
    cController.setFits({circle(3.0, 1), circle(5.0, 0)});
    cShot = cFrame.grab().toImage();
    // Large circle: radius 50 px around (100, 100), red, with its axes.
    QVERIFY(near(cShot, 150, 100, cfRed));
    QVERIFY(near(cShot, 135, 65, cfRed));
    QVERIFY(near(cShot, 65, 135, cfRed));
    QVERIFY(near(cShot, 70, 100, cfRed));   // major axis
    QVERIFY(near(cShot, 100, 130, cfBlue)); // minor axis
    QVERIFY(near(cShot, 100, 70, cfBlue));
    // Small circle: radius 30 px, aux green, with the small marker on the centre.
    QVERIFY(near(cShot, 121, 79, cfGreen));
    QVERIFY(near(cShot, 79, 121, cfGreen));
    QVERIFY(near(cShot, 100, 110, cfGreen));
    // Between the outlines and outside them: the black image.
    for (const QPoint &rOff : {QPoint(115, 85), QPoint(160, 160), QPoint(40, 40), QPoint(175, 100), QPoint(140, 80)})
        QVERIFY2(!near(cShot, rOff.x(), rOff.y(), cfAny), qPrintable(QString("%1,%2").arg(rOff.x()).arg(rOff.y())));

    auto *pOverlay = qobject_cast<tcQelImageDecorator *>(cController.imageDecorator());
    QVERIFY(pOverlay);
    QCOMPARE(pOverlay->fitList().size(), 2);
    QCOMPARE(pOverlay->fitList().first().mcEllipse.getMajorRadius(), 5.0);

    // Ellipse off: the circles go, the axes stay.
    pOverlay->showEllipseAction()->setChecked(false);
    cShot = cFrame.grab().toImage();
    QVERIFY(!near(cShot, 135, 65, cfRed));
    QVERIFY(near(cShot, 70, 100, cfRed));
}

void tst_QelOverlay::emptyOutlinesAreSkipped()
{
    tcFitController cController;
    tcImageFrame cFrame;
    cFrame.resize(200, 200);
    QVERIFY(cFrame.setImage(tnImageFrameTest::black(200, 200)));
    cController.createImageDecorator(&cFrame);
    cFrame.addDecorator(cController.imageDecorator());
    // A record without a major semi-axis sorts first by nothing and must not take the red: the real one does.
    tcQelController::tsDiameterFit sEmpty = circle(0.0, 0);
    sEmpty.mcEllipse = tcEllipse(QPointF(0, 0), 0.0, 0.0, 9.0);
    cController.setFits({sEmpty, circle(3.0, 1)});
    const QImage cShot = cFrame.grab().toImage();
    QVERIFY(near(cShot, 121, 79, cfRed));
    QVERIFY(!near(cShot, 121, 79, cfGreen));
    QVERIFY(!near(cShot, 164, 36, cfAny)); // where a 9 mm circle would pass
}

// While the camera's images are lost the lens last found may be gone: its outline is not drawn.
void tst_QelOverlay::noOutlineWithoutImages()
{
    tcFitController cController;
    tcImageFrame cFrame;
    QVERIFY(showOverlay(cController, cFrame, 200));
    cController.setFits({circle(5.0, 0)}, circle(5.0, 0).mcEllipse);
    QVERIFY(near(cFrame.grab().toImage(), 150, 100, cfRed));
    cController.setDeviceLost(tcQelController::eCameraDevice, true);
    const QImage cShot = cFrame.grab().toImage();
    for (int y = 0; y < 200; y += 5)
        for (int x = 0; x < 200; x += 5)
            QVERIFY2(!cfAny(cShot.pixel(x, y)), qPrintable(QString("%1,%2").arg(x).arg(y)));
    // The gauge alone lost: the camera still shows the lens.
    cController.setDeviceLost(tcQelController::eCameraDevice, false);
    cController.setDeviceLost(tcQelController::eGaugeDevice, true);
    QVERIFY(near(cFrame.grab().toImage(), 150, 100, cfRed));
}

void tst_QelOverlay::edgePoints_data()
{
    QTest::addColumn<bool>("circles");
    QTest::addColumn<int>("imageSize");
    QTest::addColumn<bool>("numbers");
    QTest::newRow("circles at full size") << true << 200 << true;
    QTest::newRow("squares at full size") << false << 200 << true;
    QTest::newRow("circles below half size") << true << 600 << false;
}

void tst_QelOverlay::edgePoints()
{
    QFETCH(bool, circles);
    QFETCH(int, imageSize);
    QFETCH(bool, numbers);
    {
        QSettings cSettings(mcIni, QSettings::IniFormat);
        cSettings.setValue("vertCircles", circles);
        cSettings.setValue("showEdges", true);
        cSettings.setValue("showEllipse", false);
        cSettings.setValue("showAxis", false);
    }
    tcFitController cController;
    tcImageFrame cFrame;
    QVERIFY(showOverlay(cController, cFrame, imageSize));

    tcQelController::tsDiameterFit sFit = circle(5.0, 0);
    // In the fit at (150, 100) image pixels; left out of the fit at (50, 100).
    sFit.mvEdges = {{QPointF(150, 100), 0}, {QPointF(50, 100), -1}};
    cController.setFits({sFit});
    const QImage cShot = cFrame.grab().toImage();
    const double nZoom = cFrame.drawingTransform().m11();
    QCOMPARE(nZoom < 0.5, !numbers);
    // Marks are 2 screen pixels of line width; the outer mark reaches 3 line widths from the point.
    const QPoint cPoint = cFrame.drawingTransform().map(QPointF(150, 100)).toPoint();
    const QPoint cLeftOut = cFrame.drawingTransform().map(QPointF(50, 100)).toPoint();
    QVERIFY(near(cShot, cPoint.x() + 6, cPoint.y(), cfMagenta));
    QCOMPARE(near(cShot, cPoint.x() + 6, cPoint.y() + 6, cfMagenta), !circles); // a square's corner
    QVERIFY(!near(cShot, cLeftOut.x() + 6, cLeftOut.y(), cfAny));
    // The point's number sits beyond it, away from the centre.
    bool bText = false;
    for (int y = cPoint.y() - 14; y <= cPoint.y() + 2; ++y)
        for (int x = cPoint.x() + 9; x <= cPoint.x() + 20; ++x)
            bText = bText || cfAny(cShot.pixel(x, y));
    QCOMPARE(bText, numbers);
}

void tst_QelOverlay::settingsAndActions()
{
    {
        QSettings cSettings(mcIni, QSettings::IniFormat);
        cSettings.setValue("showTopInfo", true);
        cSettings.setValue("vertCircles", false);
        cSettings.setValue("auxColor", "not a colour");
        cSettings.setValue("showAxis", false);
    }
    tcFitController cController;
    tcImageFrame cFrame;
    cController.createImageDecorator(&cFrame);
    auto *pOverlay = qobject_cast<tcQelImageDecorator *>(cController.imageDecorator());
    QVERIFY(pOverlay);
    const QList<QAction *> lActions = pOverlay->actions();
    QCOMPARE(lActions.size(), 4);
    QCOMPARE(lActions.at(0)->text(), QString("Show Ellipse"));
    QCOMPARE(lActions.at(1)->text(), QString("Show Axis"));
    QCOMPARE(lActions.at(2)->text(), QString("Show Vertices"));
    QCOMPARE(lActions.at(3)->text(), QString("Aux Color..."));
    pOverlay->loadSettings(tcSettings::getSettings());
    QVERIFY(!pOverlay->showAxisAction()->isChecked());
    QCOMPARE(pOverlay->auxColor(), QColor(Qt::green));

    // A toggle saves at once; the hand-written keys survive because saving never writes them.
    pOverlay->showVerticesAction()->setChecked(true);
    pOverlay->setAuxColor(QColor(10, 20, 30));
    QSettings cSettings(mcIni, QSettings::IniFormat);
    QCOMPARE(cSettings.value("showEdges").toBool(), true);
    QCOMPARE(cSettings.value("showAxis").toBool(), false);
    QCOMPARE(cSettings.value("auxColor").toString(), QString("#0a141e"));
    QCOMPARE(cSettings.value("showTopInfo").toBool(), true);
    QCOMPARE(cSettings.value("vertCircles").toBool(), false);
}

void tst_QelOverlay::detectorEdgesShownAsVertices()
{
    {
        QSettings cSettings(mcIni, QSettings::IniFormat);
        cSettings.setValue("showEllipse", false);
        cSettings.setValue("showAxis", false);
    }
    tcFitController cController;
    tcImageFrame cFrame;
    QVERIFY(showOverlay(cController, cFrame, 200));

    // One search as the lens detector reports it: a 5 mm outline around image pixel (100, 100), an edge at
    // (150, 100) that took part in the fit and one at (50, 100) that the fit left out.
    tpWedgeDataList pList(new CWedgeDataList(0));
    pList->mcEllipse = tcEllipse(QPointF(100, 100), 0.0, 5.0, 5.0);
    pList->mnFitScore = 90.0;
    pList->mvWedges.resize(2);
    pList->mvWedges[0].mnIndex = 0;
    pList->mvWedges[0].mnEdgeIndex = 0;
    pList->mvWedges[0].edgePt = QPointF(150, 100);
    pList->mvWedges[1].mnIndex = 1;
    pList->mvWedges[1].mnEdgeIndex = -1;
    pList->mvWedges[1].edgePt = QPointF(50, 100);
    cController.onLensDetectStart(0, tpLensType());
    cController.updateDiameterFitData(pList);
    cController.onLensDetectFinished();

    QImage cShot = cFrame.grab().toImage();
    QVERIFY(!near(cShot, 156, 100, cfMagenta));
    // The operator switches the vertices on in the image's context menu.
    QScopedPointer<QMenu> pMenu(cFrame.createContextMenu(&cFrame));
    QAction *pVertices = nullptr;
    for (QAction *pAction : pMenu->actions())
        if (pAction->text() == QLatin1String("Show Vertices"))
            pVertices = pAction;
    QVERIFY(pVertices);
    pVertices->trigger();
    cShot = cFrame.grab().toImage();
    QVERIFY(near(cShot, 156, 100, cfMagenta));
    QVERIFY(!near(cShot, 56, 100, cfAny));
}

void tst_QelOverlay::lockHeldOnlyForTheCopy()
{
    {
        QSettings cSettings(mcIni, QSettings::IniFormat);
        cSettings.setValue("showTopInfo", true);
        cSettings.setValue("showEdges", true);
    }
    tcFitController cController;
    tcImageFrame cFrame;
    cFrame.resize(200, 200);
    cController.createImageDecorator(&cFrame);
    tcImageDecorator *pOverlay = cController.imageDecorator();
    pOverlay->loadSettings(tcSettings::getSettings());
    tcQelController::tsDiameterFit sFit = circle(5.0, 0);
    for (int i = 0; i < 12; ++i)
        sFit.mvEdges.append({QPointF(100 + 50 * std::cos(i * 0.5), 100 + 50 * std::sin(i * 0.5)), i});
    cController.setFits({sFit, circle(3.0, 1)}, sFit.mcEllipse);

    // Every drawing call of the overlay checks that the lens-data lock is free at that moment.
    int nCalls = 0;
    int nLocked = 0;
    tcProbeDevice cDevice([&]() {
        ++nCalls;
        if (cController.lensDataMutex().tryLock())
            cController.lensDataMutex().unlock();
        else
            ++nLocked;
    });
    QPainter cPainter(&cDevice);
    QImage cImage = tnImageFrameTest::black(200, 200);
    QTransform cTransform;
    pOverlay->decorate(&cPainter, &cImage, QRect(0, 0, 200, 200), &cTransform);
    cPainter.end();
    QVERIFY(nCalls > 20); // text boxes, both outlines with axes, the edge points and their numbers
    QCOMPARE(nLocked, 0);
    // And the lock is free again afterwards.
    QVERIFY(cController.lensDataMutex().tryLock());
    cController.lensDataMutex().unlock();
}

QTEST_MAIN(tst_QelOverlay)
#include "tst_qelOverlay.moc"

// Decorators on the image frame: when they are drawn, where, their text boxes and settings.
#include "vision/tcCalImageDecorator.h"
#include "vision/tcImageFrame.h"
#include "vision/tcXyImageDecorator.h"

#include "imageFrameTestRig.h"
#include "stage/tcXYCtrlInterface.h"

#include <QAction>
#include <QPainter>
#include <QPointer>
#include <QtTest>

// Paints decorators on an image frame that is not shown and reads the result back from the pixels.
// Most tests follow one path: set the stage geometry, give the frame a black image, attach a
// decorator, call grab() to force a paint, then probe single pixels for the drawing colour. The
// stage geometry and the settings are shared by the whole process. init() resets the geometry
// before each test but not the settings, so a test that depends on a key sets or removes it
// itself. Decorators are declared after their frame and so are destroyed before it.
class tst_imageDecorators : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void calibrationPointPlusSign();
    void priorityAndOverlays();
    void beamIndicatorAtTheCalibratedPosition();
    void ticksFollowTheEdgeDistance();
    void calibrationMarksOfTheFrame();
    void textBox_data();
    void textBox();
    void settingsAndMenuAction();
    void destroyedDecoratorLeavesTheFrame();

private:
    // Lives as long as the test object, so the directory handed to the rig exists for every test
    // and is deleted at the end.
    QTemporaryDir mcDir;
};

namespace
{
// Thresholds instead of an exact colour leave room for blending: (255, 0, 0) passes, while black
// fails on red and yellow fails on green.
bool isRed(const QImage &arShot, int anX, int anY)
{
    const QRgb nPixel = arShot.pixel(anX, anY);
    return qRed(nPixel) > 200 && qGreen(nPixel) < 50 && qBlue(nPixel) < 50;
}

// Opens drawTextBox() to a test with a painter of its own. No frame is involved, hence the null
// arguments and the empty decorate().
class tcBoxDecorator : public tcImageDecorator
{
public:
    tcBoxDecorator() : tcImageDecorator(nullptr, "tcBoxDecorator", nullptr) {}
    void decorate(QPainter *, QImage *, const QRect &, QTransform *) override {}
    int box(QPainter *apPainter, int anX, int anY, int anMin, const QString &arText)
    {
        return drawTextBox(apPainter, anX, anY, anMin, arText);
    }
};
} // namespace

void tst_imageDecorators::initTestCase()
{
    QVERIFY(mcDir.isValid());
    tnImageFrameTest::setUp(mcDir);
}

void tst_imageDecorators::init()
{
    // Puts stage (0, 0) back on pixel (0, 0) at scale 1, so that the geometry chosen by one test
    // does not shift the drawings of the next.
    tnImageFrameTest::setStageGeometry(QPointF(0, 0), 1.0);
}

void tst_imageDecorators::calibrationPointPlusSign()
{
    tcImageFrame cFrame;
    cFrame.resize(200, 200);
    QVERIFY(cFrame.setImage(tnImageFrameTest::black(200, 200)));
    // The constructor registers the decorator with the frame: the list holds one entry without a
    // call to addDecorator().
    tcCalImageDecorator cCal(nullptr, &cFrame);
    QCOMPARE(cFrame.decorators().size(), 1);
    // The fractions are cut off, not rounded: 10.7 is drawn at x 10, where rounding would give 11.
    cCal.setPoints({QPointF(10.7, 5.2)});
    const QImage cShot = cFrame.grab().toImage();
    // Image and widget are both 200 x 200, so the transform is the identity and the probes below
    // can use image coordinates as widget pixels.
    QCOMPARE(cFrame.drawingTransform(), QTransform());
    for (const QPoint &rOn : {QPoint(7, 5), QPoint(13, 5), QPoint(10, 2), QPoint(10, 8), QPoint(10, 5)})
        QVERIFY2(isRed(cShot, rOn.x(), rOn.y()), qPrintable(QString("%1,%2").arg(rOn.x()).arg(rOn.y())));
    // One pixel past each arm end, since the arms reach 3 px from (10, 5), and one diagonal
    // neighbour, which a filled block would colour.
    for (const QPoint &rOff : {QPoint(6, 5), QPoint(14, 5), QPoint(10, 1), QPoint(10, 9), QPoint(11, 4)})
        QVERIFY2(!isRed(cShot, rOff.x(), rOff.y()), qPrintable(QString("%1,%2").arg(rOff.x()).arg(rOff.y())));
}

void tst_imageDecorators::priorityAndOverlays()
{
    // With the stage at its origin the beam cross is centred on (100, 100), so its arms stay clear
    // of the calibration point at (20, 20).
    tnImageFrameTest::setStageGeometry(QPointF(100, 100), 10.0);
    tcXYCtrlInterface cStage;
    tcImageFrame cFrame;
    cFrame.resize(200, 200);
    QVERIFY(cFrame.setImage(tnImageFrameTest::black(200, 200)));
    tcXyImageDecorator cBeam(&cStage, &cFrame);
    cFrame.addDecorator(&cBeam);
    tcCalImageDecorator cCal(nullptr, &cFrame);
    cCal.setPoints({QPointF(20, 20)});
    const QPoint cArm(100 - 20, 100); // on the beam cross's left arm

    // Unchecked action: the beam indicator is not drawn; the priority decorator is.
    QImage cShot = cFrame.grab().toImage();
    QVERIFY(!isRed(cShot, cArm.x(), cArm.y()));
    QVERIFY(isRed(cShot, 20, 20));

    cBeam.menuAction()->setChecked(true);
    cShot = cFrame.grab().toImage();
    QVERIFY(isRed(cShot, cArm.x(), cArm.y()));

    // Switching overlays off hides the beam although its action is still checked; the calibration
    // point stays visible.
    cFrame.setAllowOverlays(false);
    cShot = cFrame.grab().toImage();
    QVERIFY(!isRed(cShot, cArm.x(), cArm.y()));
    QVERIFY(isRed(cShot, 20, 20));
}

void tst_imageDecorators::beamIndicatorAtTheCalibratedPosition()
{
    // Stage (0,0) sits at image pixel (120, 80); the image is shown at half size.
    tnImageFrameTest::setStageGeometry(QPointF(120, 80), 10.0);
    // Checks the geometry before anything is drawn, so that a wrong mapping is not mistaken for a
    // drawing error.
    QCOMPARE(tcPlatformData::instance()->mapXyToPixel(QPointF(0, 0)), QPointF(120, 80));
    tcXYCtrlInterface cStage;
    QCOMPARE(cStage.position(), QPointF(0, 0));
    tcImageFrame cFrame;
    cFrame.resize(200, 200);
    QVERIFY(cFrame.setImage(tnImageFrameTest::black(400, 400)));
    tcXyImageDecorator cBeam(&cStage, &cFrame);
    cFrame.addDecorator(&cBeam);
    cBeam.menuAction()->setChecked(true);
    const QImage cShot = cFrame.grab().toImage();
    QCOMPARE(cFrame.zoom(), 0.5);
    // Image pixel (120, 80) at zoom 0.5. The offsets from here on are widget pixels and are not
    // halved with the image.
    const QPoint cW(60, 40);
    // Arms end at w - 2 and start again at w + 3, leaving the centre free.
    QVERIFY(isRed(cShot, cW.x() - 2, cW.y()));
    QVERIFY(!isRed(cShot, cW.x() - 1, cW.y()));
    QVERIFY(!isRed(cShot, cW.x(), cW.y()));
    QVERIFY(!isRed(cShot, cW.x() + 2, cW.y()));
    QVERIFY(isRed(cShot, cW.x() + 3, cW.y()));
    // The right arm covers w + 3 to w + 50: x 110 is still red, x 111 is not.
    QVERIFY(isRed(cShot, cW.x() + 50, cW.y()));
    QVERIFY(!isRed(cShot, cW.x() + 51, cW.y()));
    QVERIFY(isRed(cShot, cW.x(), cW.y() - 2));
    QVERIFY(!isRed(cShot, cW.x(), cW.y() - 1));
    QVERIFY(isRed(cShot, cW.x(), cW.y() + 3));
}

void tst_imageDecorators::ticksFollowTheEdgeDistance()
{
    // The beam 250 px from the right edge: vertical ticks at 0, 100 and 200 px on both sides.
    tnImageFrameTest::setStageGeometry(QPointF(350, 150), 10.0);
    tcSettings::getSettings()->setValue("showTicks", true);
    tcSettings::getSettings()->setValue("tickLength", 4.0);
    tcXYCtrlInterface cStage;
    tcImageFrame cFrame;
    cFrame.resize(600, 600);
    QVERIFY(cFrame.setImage(tnImageFrameTest::black(600, 600)));
    tcXyImageDecorator cBeam(&cStage, &cFrame);
    cFrame.addDecorator(&cBeam);
    // The decorator takes over the stored values here, so both keys have to be written before this
    // call.
    cBeam.loadSettings(tcSettings::getSettings());
    QVERIFY(cBeam.showTicks());
    QCOMPARE(cBeam.tickLength(), 4.0);
    cBeam.menuAction()->setChecked(true);
    const QImage cShot = cFrame.grab().toImage();
    const int nY = 150 + 4; // a tick's lower end, below the horizontal arm
    for (int nX : {350, 450, 550, 250, 150})
        QVERIFY2(isRed(cShot, nX, nY), qPrintable(QString::number(nX)));
    // x 50 lies 300 px left of the beam and inside the image, but ticks go no further left than
    // the 250 px to the right edge allow.
    QVERIFY(!isRed(cShot, 50, nY));
    // Horizontal ticks reach as far as the bottom edge is away (450 px): 0..400 both ways.
    for (int nDy : {100, 400, -100})
        QVERIFY2(isRed(cShot, 350 + 4, 150 + nDy), qPrintable(QString::number(nDy)));
    // settingsAndMenuAction() runs later and expects saving to create this key; a leftover value
    // would make that check pass by itself.
    tcSettings::getSettings()->remove("showTicks");
}

void tst_imageDecorators::calibrationMarksOfTheFrame()
{
    // The frame's own calibration marks: yellow circles at the reference points' image positions.
    tnImageFrameTest::setStageGeometry(QPointF(40, 60), 50.0);
    tcImageFrame cFrame;
    cFrame.resize(200, 200);
    QVERIFY(cFrame.setImage(tnImageFrameTest::black(200, 200)));
    cFrame.onShowCalMarksAction(true);
    const QImage cShot = cFrame.grab().toImage();
    auto fYellow = [&cShot](int anX, int anY) {
        const QRgb n = cShot.pixel(anX, anY);
        return qRed(n) > 200 && qGreen(n) > 200 && qBlue(n) < 50;
    };
    // A circle of radius 3 around (40, 60) and around (40, 110); the joining line runs between them.
    QVERIFY(fYellow(43, 60));
    QVERIFY(fYellow(37, 60));
    // About 5.4 px from the centre and therefore outside the circle, which shows that the mark is
    // not a large blob.
    QVERIFY(!fYellow(45, 62));
    QVERIFY(fYellow(40, 85));
    QVERIFY(fYellow(43, 110));
}

void tst_imageDecorators::textBox_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<bool>("rightAnchored");
    QTest::newRow("left half, short text") << 10 << 12 << false;
    // The device is 200 px wide, so x 100 is exactly half and already counts as the right side:
    // the box then extends to the left of x.
    QTest::newRow("half the width anchors top-right") << 100 << 12 << true;
    QTest::newRow("text taller than the minimum") << 150 << 30 << true;
}

void tst_imageDecorators::textBox()
{
    QFETCH(int, x);
    QFETCH(int, pixelSize);
    QFETCH(bool, rightAnchored);
    // A transparent device lets the alpha value alone tell whether the box covers a pixel.
    QImage cDevice(200, 100, QImage::Format_ARGB32_Premultiplied);
    cDevice.fill(Qt::transparent);
    QPainter cPainter(&cDevice);
    QFont cFont = cPainter.font();
    cFont.setPixelSize(pixelSize);
    cPainter.setFont(cFont);
    const int nTextHeight = cPainter.fontMetrics().boundingRect("Hg").height();
    tcBoxDecorator cDecorator;
    // The result is y plus the minimum height, 10 + 20 = 30, even in the row where the text makes
    // the box taller than that.
    QCOMPARE(cDecorator.box(&cPainter, x, 10, 20, "Hg"), 30);
    cPainter.end();
    const int nBoxHeight = qMax(20, nTextHeight);
    // Probes keep a small distance from the anchored edge: for x 10 they are 11 and 8, for x 100
    // they are 99 and 102.
    const int nInside = rightAnchored ? x - 1 : x + 1;
    const int nOutside = rightAnchored ? x + 2 : x - 2;
    QVERIFY(qAlpha(cDevice.pixel(nInside, 10 + nBoxHeight - 1)) >= 140);
    QCOMPARE(qAlpha(cDevice.pixel(nInside, 10 + nBoxHeight + 1)), 0);
    QCOMPARE(qAlpha(cDevice.pixel(nOutside, 12)), 0);
}

void tst_imageDecorators::settingsAndMenuAction()
{
    tcSettings::getSettings()->setValue("showTarget", true);
    // Text that is not a number makes the tick length fall back to 3.0, as checked below.
    tcSettings::getSettings()->setValue("tickLength", "long");
    tcImageFrame cFrame;
    tcXyImageDecorator cBeam(nullptr, &cFrame);
    cFrame.addDecorator(&cBeam);
    cFrame.loadSettings();
    QVERIFY(cBeam.menuAction()->isChecked());
    QVERIFY(cBeam.showTarget());
    QCOMPARE(cBeam.tickLength(), 3.0);
    QCOMPARE(cBeam.menuAction()->text(), QStringLiteral("Show Beam Indicator"));
    // Triggering unchecks the action and stores the new state at once, before saveSettings() is
    // called.
    cBeam.menuAction()->trigger();
    QVERIFY(!cBeam.showTarget());
    QCOMPARE(tcSettings::getSettings()->value("showTarget").toBool(), false);
    cFrame.saveSettings();
    // Saving replaces the unusable "long" with the value in effect.
    QCOMPARE(tcSettings::getSettings()->value("tickLength").toDouble(), 3.0);
    QVERIFY(tcSettings::getSettings()->contains("showTicks"));
}

void tst_imageDecorators::destroyedDecoratorLeavesTheFrame()
{
    tcImageFrame cFrame;
    QPointer<QAction> pAction;
    {
        tcCalImageDecorator cCal(nullptr, &cFrame);
        // The constructor has already added it once, so the list now holds the same pointer twice.
        // If one of them outlived the decorator, the grab() below would call into a destroyed
        // object.
        cFrame.addDecorator(&cCal); // twice: removal takes every occurrence
        QCOMPARE(cFrame.decorators().size(), 2);
    }
    QVERIFY(cFrame.decorators().isEmpty());
    cFrame.resize(50, 50);
    QVERIFY(cFrame.setImage(tnImageFrameTest::black(50, 50)));
    cFrame.grab(); // paints without the destroyed decorator
}

QTEST_MAIN(tst_imageDecorators)
#include "tst_imageDecorators.moc"

// The image frame, headless: what a paint puts where, frame pacing, the view and its settings.
#include "vision/tcImageFrame.h"

#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "platform/widgets/tcRangeSlider.h"
#include "core/tcCameraCalibrationIface.h"
#include "imageFrameTestRig.h"
#include "tnTestFiles.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Feeds synthetic images to a frame that is painted only through grab() or render(), then compares
// pixels, counters, signals and stored settings with the expected ones. Painting is part of the
// protocol: an image offered while the current one is unpainted is held back, so tests call grab()
// between two setImage() calls unless the holding back is what they check. Reading the zoom or the
// drawing transform likewise follows a paint. The settings are shared by all tests, and init()
// removes the keys that frames read and write before each of them.
class tst_imageFrame : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void pixelsWhereTheMapSays_data();
    void pixelsWhereTheMapSays();
    void paintedInPlaceAsAside_data();
    void paintedInPlaceAsAside();
    void colourStillImage();
    void marginsAndTranslucencyShowOverBlack();
    void windowAndEqualHandles();
    void frameOfferedWhileUnpaintedWaitsForThePaint();
    void readyForImageOncePerPaintedFrame();
    void nullImage();
    void firstFrameSetsTheView();
    void titleLabel();
    void zoomKeepsTheCentrePixel();
    void zoomFactorEdges();
    void settingsRoundTrip();
    void uncalibratedForcesInfo();
    void saveFrame();

private:
    static QImage gradient(int anWidth, int anHeight);
    QTemporaryDir mcDir;
};

// The grey value is (2x + y) modulo 256, so neighbours differ in both directions and a shifted or
// swapped pixel shows up. Pixel (17, 3) is 37; pixel (99, 99) is 297 - 256 = 41.
QImage tst_imageFrame::gradient(int anWidth, int anHeight)
{
    QImage cImage(anWidth, anHeight, QImage::Format_Grayscale8);
    for (int y = 0; y < anHeight; ++y) {
        // Rows are addressed through scanLine() because QImage pads each one to a multiple of four
        // bytes: a row 30 pixels wide occupies 32.
        uchar *pLine = cImage.scanLine(y);
        for (int x = 0; x < anWidth; ++x)
            pLine[x] = static_cast<uchar>((x * 2 + y) & 0xff);
    }
    return cImage;
}

void tst_imageFrame::initTestCase()
{
    QVERIFY(mcDir.isValid());
    tnImageFrameTest::setUp(mcDir);
    // Conditions the later tests build on: uncalibratedForcesInfo() in particular needs a camera
    // without calibration.
    QVERIFY(tcPlatformData::instance()->isAuthorized());
    QVERIFY(!tcPlatformData::instance()->cameraCalibration()->isCalibrated());
}

void tst_imageFrame::init()
{
    // Frames store their view and switches while a test runs, for instance the image rectangle
    // after a zoom. Without this clean-up a later loadSettings() would pick up what another test
    // left behind.
    tpSettings pSettings = tcSettings::getSettings();
    for (const char *pKey : {"showInfo", "showCalMarks", "showXYGrid", "showCamGrid", "imageRect", "colorMapFile"})
        pSettings->remove(pKey);
}

void tst_imageFrame::pixelsWhereTheMapSays_data()
{
    QTest::addColumn<bool>("colorMap");
    QTest::newRow("grey") << false;
    QTest::newRow("jet") << true;
}

void tst_imageFrame::pixelsWhereTheMapSays()
{
    QFETCH(bool, colorMap);
    tcImageFrame cFrame;
    cFrame.resize(200, 200);
    // Loaded in both rows, so the grey row also shows that a table that is merely loaded does not
    // change the picture.
    QVERIFY(cFrame.LoadColorMap(":/Resources/colormap_jet.txt"));
    cFrame.setUseColorMap(colorMap);
    QCOMPARE(cFrame.useColorMap(), colorMap);
    const QImage cImage = gradient(100, 100);
    QVERIFY(cFrame.setImage(cImage));
    const QImage cShot = cFrame.grab().toImage();
    // 200 widget pixels for 100 image pixels: each image pixel fills a block of 2 x 2.
    QCOMPARE(cFrame.zoom(), 2.0);
    const QVector<QRgb> cLookup = cFrame.colorLookupTable();
    for (const QPoint &rAt : {QPoint(0, 0), QPoint(17, 3), QPoint(99, 99), QPoint(50, 71), QPoint(127, 0)}) {
        // Keeps the probe inside the image: (127, 0) becomes (99, 0), whose value is 198.
        const QPoint cPx(qMin(rAt.x(), 99), rAt.y());
        const int nValue = qGray(cImage.pixel(cPx));
        const QRgb nExpected = colorMap ? cLookup[nValue] : qRgb(nValue, nValue, nValue);
        // Top-left and bottom-right pixel of the block. Image pixel (17, 3) must show at widget
        // (34, 6) and (35, 7).
        for (const QPoint &rOffset : {QPoint(0, 0), QPoint(1, 1)})
            QCOMPARE(cShot.pixel(cPx * 2 + rOffset), nExpected);
    }
}

void tst_imageFrame::paintedInPlaceAsAside_data()
{
    QTest::addColumn<bool>("colorMap");
    QTest::addColumn<double>("zoom");
    QTest::newRow("grey, zoomed in") << false << 2.0;
    QTest::newRow("jet, zoomed in") << true << 2.0;
    QTest::newRow("grey, reduced") << false << 0.5;
}

// A frame painted into an image of 32-bit pixels (as into its window) renders straight into it at the frame's
// offset, only within the region being painted; into an image of another format it renders aside and copies.
// Both show the same pixels.
void tst_imageFrame::paintedInPlaceAsAside()
{
    QFETCH(bool, colorMap);
    QFETCH(double, zoom);
    tcImageFrame cFrame;
    cFrame.resize(200, 160);
    QVERIFY(cFrame.LoadColorMap(":/Resources/colormap_jet.txt"));
    cFrame.setUseColorMap(colorMap);
    // Sized so that the fit gives exactly the wanted zoom: 100 x 65 for 2.0 and 400 x 260 for 0.5.
    // Either way 130 of the 160 rows are covered, and the remaining margin is compared as well.
    const QImage cImage = gradient(int(200 / zoom), int(130 / zoom));
    QVERIFY(cFrame.setImage(cImage));
    // The three-byte format forces the path that renders aside; its result is the reference for
    // the direct one.
    QImage cAside(cFrame.size(), QImage::Format_RGB888);
    cFrame.render(&cAside);
    cAside = cAside.convertToFormat(QImage::Format_RGB32);
    QCOMPARE(cFrame.zoom(), zoom);

    // The painted part of the frame lands at the offset, the rest of the image keeps its pixels.
    const QRgb nUntouched = qRgb(1, 2, 3);
    const QPoint cOffset(30, 20);
    // Its corner differs from the offset, so mixing up the two coordinate systems cannot go
    // unnoticed. The painted area ends at (180, 160) in the target and leaves a border on all four
    // sides.
    const QRect cPainted(10, 5, 150, 140);
    QImage cWindow(260, 200, QImage::Format_ARGB32_Premultiplied);
    cWindow.fill(nUntouched);
    cFrame.render(&cWindow, cOffset, QRegion(cPainted));
    for (int y = 0; y < cWindow.height(); ++y) {
        for (int x = 0; x < cWindow.width(); ++x) {
            // render() puts the top-left corner of the region at the offset: target pixel (30, 20)
            // shows widget pixel (10, 5).
            const QPoint cWidget = QPoint(x, y) - cOffset + cPainted.topLeft();
            const QRgb nExpected = cPainted.contains(cWidget) ? cAside.pixel(cWidget) : nUntouched;
            // Compared by hand so that the first of up to 52000 pixels to differ is reported with
            // its place and both colours in hex.
            if (cWindow.pixel(x, y) != nExpected)
                QFAIL(qPrintable(QStringLiteral("(%1, %2): %3, not %4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(cWindow.pixel(x, y), 8, 16)
                                     .arg(nExpected, 8, 16)));
        }
    }
}

void tst_imageFrame::colourStillImage()
{
    // A colour image is drawn in its colours, and through the map by its brightest component.
    tcImageFrame cFrame;
    cFrame.resize(100, 100);
    QVERIFY(cFrame.LoadColorMap(":/Resources/colormap_jet.txt"));
    QImage cImage(50, 50, QImage::Format_RGB888);
    // The components are far apart, so the index used for the map can be told: the brightest is
    // 200, whereas qGray() would give 108.
    cImage.fill(QColor(10, 200, 30));
    QVERIFY(cFrame.setImage(cImage, "/data/still.png"));
    // At zoom 2 widget pixel (40, 60) lies well inside the image, at (20, 30).
    QCOMPARE(cFrame.grab().toImage().pixel(40, 60), qRgb(10, 200, 30));
    cFrame.setUseColorMap(true);
    QCOMPARE(cFrame.grab().toImage().pixel(40, 60), cFrame.colorLookupTable()[200]);
}

void tst_imageFrame::marginsAndTranslucencyShowOverBlack()
{
    // The frame paints no background of its own: what the image leaves uncovered is black, and a translucent
    // pixel shows as it would over black, with or without the map.
    tcImageFrame cFrame;
    cFrame.resize(100, 100);
    QVERIFY(cFrame.LoadColorMap(":/Resources/colormap_jet.txt"));
    // Half as high as the frame, so rows 5 and 95 are margin and row 50 is image.
    QImage cImage(100, 50, QImage::Format_ARGB32);
    cImage.fill(qRgba(200, 100, 40, 128));
    QVERIFY(cFrame.setImage(cImage, "/data/wide.png"));
    QImage cShot = cFrame.grab().toImage();
    QCOMPARE(cShot.pixel(50, 5), qRgb(0, 0, 0));
    QCOMPARE(cShot.pixel(50, 95), qRgb(0, 0, 0));
    // Over black, blending leaves just the premultiplied colour, here (100, 50, 20). The alpha
    // bits are set because the grabbed pixel is opaque.
    QCOMPARE(cShot.pixel(50, 50), qPremultiply(qRgba(200, 100, 40, 128)) | 0xff000000u);
    cFrame.setUseColorMap(true);
    cShot = cFrame.grab().toImage();
    // With the map on, the margin counts as value 0 and takes the first colour of the table. The
    // translucent pixel is looked up by its stored component 200, not by the 100 that blending
    // would leave.
    QCOMPARE(cShot.pixel(50, 5), cFrame.colorLookupTable()[0]);
    QCOMPARE(cShot.pixel(50, 50), cFrame.colorLookupTable()[200]);
}

void tst_imageFrame::windowAndEqualHandles()
{
    tcImageFrame cFrame;
    cFrame.resize(100, 100);
    QVERIFY(cFrame.LoadColorMap(":/Resources/colormap_jet.txt"));
    cFrame.setUseColorMap(true);
    // isVisibleTo() asks whether the slider would show if the frame did; isVisible() would be
    // false here because the frame itself is not shown.
    QVERIFY(cFrame.rangeSlider()->isVisibleTo(&cFrame));
    QImage cImage(100, 100, QImage::Format_Grayscale8);
    cImage.fill(200);
    QVERIFY(cFrame.setImage(cImage));
    // Kept from before the handles move, to prove that moving them rebuilds the table.
    const QVector<QRgb> cFull = cFrame.colorLookupTable();
    cFrame.rangeSlider()->setValues(0, 100);
    QVERIFY(cFrame.colorLookupTable() != cFull);
    QCOMPARE(cFrame.grab().toImage().pixel(50, 50), cFrame.colorLookupTable()[200]);
    // Equal handles leave a window without width. The pixel of value 200 then comes out black, and
    // the frame has to cope with the zero range.
    cFrame.rangeSlider()->setValues(80, 80);
    QCOMPARE(cFrame.grab().toImage().pixel(50, 50), qRgb(0, 0, 0));
    // The handles still stand at 80 and 80, but without the map they have no effect and the plain
    // grey returns.
    cFrame.setUseColorMap(false);
    QVERIFY(!cFrame.rangeSlider()->isVisibleTo(&cFrame));
    QCOMPARE(cFrame.grab().toImage().pixel(50, 50), qRgb(200, 200, 200));
}

void tst_imageFrame::frameOfferedWhileUnpaintedWaitsForThePaint()
{
    tcImageFrame cFrame; // never shown: only grab() paints
    cFrame.resize(100, 100);
    // A uniform level per frame lets a single pixel tell which of the images is on display.
    const auto grey = [](int anLevel) {
        QImage cImage(50, 50, QImage::Format_Grayscale8);
        cImage.fill(anLevel);
        return cImage;
    };
    const QImage cFirst = grey(10), cBetween = grey(50), cLast = grey(90);
    QSignalSpy cNew(&cFrame, &tcImageFrame::newImage);
    QVERIFY(cFrame.setImage(cFirst));
    QVERIFY(!cFrame.isPainted());
    // Offered before the first was painted: the newest one waits, the one between is dropped.
    QVERIFY(!cFrame.setImage(cBetween));
    QVERIFY(!cFrame.setImage(cLast));
    // The refused images change neither the counter nor the number of signals; both move when a
    // frame is really taken.
    QCOMPARE(cFrame.frameCount(), quint64(1));
    QCOMPARE(cNew.count(), 1);
    QCOMPARE(cFrame.grab().toImage().pixel(50, 50), qRgb(10, 10, 10));
    QVERIFY(cFrame.isPainted());
    // The last frame of the burst follows the paint without another frame to push it.
    QTRY_COMPARE(cFrame.frameCount(), quint64(2));
    // The waiting image is announced through newImage like one accepted directly, so a receiver
    // sees two signals for three offers.
    QCOMPARE(cNew.count(), 2);
    QCOMPARE(cFrame.grab().toImage().pixel(50, 50), qRgb(90, 90, 90));
    // The same image data again is refused.
    QVERIFY(!cFrame.setImage(cLast));
    // The image was shown before, but it is not the current one. The refusal of equal data
    // compares with the current frame, not with the history.
    QVERIFY(cFrame.setImage(cFirst));
    QCOMPARE(cFrame.frameCount(), quint64(3));
    // A frame shown at once takes the place of one still waiting.
    QVERIFY(!cFrame.setImage(cBetween));
    QCOMPARE(cFrame.grab().toImage().pixel(50, 50), qRgb(10, 10, 10));
    // No events are processed between the grab and this call, so the grey 50 image is still
    // waiting when this one is taken directly.
    QVERIFY(cFrame.setImage(cLast));
    // Gives a waiting image its chance to come through. The count staying at 4 shows that it was
    // discarded.
    QCoreApplication::processEvents();
    QCOMPARE(cFrame.frameCount(), quint64(4));
    QCOMPARE(cFrame.grab().toImage().pixel(50, 50), qRgb(90, 90, 90));
}

void tst_imageFrame::readyForImageOncePerPaintedFrame()
{
    tcImageFrame cFrame; // never shown: only grab() paints
    cFrame.resize(100, 100);
    QSignalSpy cReady(&cFrame, &tcImageFrame::readyForImage);
    QImage cImage(40, 40, QImage::Format_Grayscale8);
    cImage.fill(1);
    QVERIFY(cFrame.setImage(cImage));
    QTest::qWait(350); // several checks pass while the frame is unpainted
    QCOMPARE(cReady.count(), 0);
    cFrame.grab();
    // The signal comes from a periodic check and not from the paint itself, so it has to be waited
    // for.
    QVERIFY(cReady.wait(2000));
    // Long enough for further checks, which must not announce the same painted frame again.
    QTest::qWait(250);
    QCOMPARE(cReady.count(), 1);

    // A receiver of newImage that paints at once lets the camera go on without waiting for a check.
    connect(&cFrame, &tcImageFrame::newImage, &cFrame, [&cFrame] { cFrame.grab(); });
    QImage cNext(40, 40, QImage::Format_Grayscale8);
    cNext.fill(2);
    QVERIFY(cFrame.setImage(cNext));
    // Read without waiting: newImage is delivered inside setImage(), the connected grab() paints
    // there, and the signal is already out when the call returns.
    QCOMPARE(cReady.count(), 2);
    QTest::qWait(250);
    QCOMPARE(cReady.count(), 2);
}

void tst_imageFrame::nullImage()
{
    tcImageFrame cFrame;
    cFrame.resize(100, 100);
    QImage cImage(40, 40, QImage::Format_Grayscale8);
    cImage.fill(1);
    QVERIFY(cFrame.setImage(cImage));
    cFrame.grab();
    // A null image is accepted and replaces the picture, but it does not count as a frame.
    QVERIFY(cFrame.setImage(QImage()));
    QCOMPARE(cFrame.frameCount(), quint64(1));
    // Painting with no image must work too. It also rules out an unpainted frame as the reason for
    // the refusal that follows.
    cFrame.grab();
    QVERIFY(!cFrame.setImage(QImage()));
}

void tst_imageFrame::firstFrameSetsTheView()
{
    tcImageFrame cFrame;
    cFrame.resize(100, 100);
    QVERIFY(cFrame.setImage(gradient(80, 60)));
    // The view covers the whole first image as soon as it is set, before the first paint.
    QCOMPARE(cFrame.imageRect(), QRectF(0, 0, 80, 60));
    cFrame.grab();
    // Not refitted on later frames of another size.
    QVERIFY(cFrame.setImage(gradient(200, 200)));
    QCOMPARE(cFrame.imageRect(), QRectF(0, 0, 80, 60));
}

void tst_imageFrame::titleLabel()
{
    tcImageFrame cFrame;
    QLabel cLabel;
    cFrame.setTitleLabel(&cLabel);
    QVERIFY(cFrame.setImage(gradient(20, 20), "/tmp/still.png"));
    QCOMPARE(cLabel.text(), QStringLiteral("/tmp/still.png"));
    // A new QLabel without a parent is hidden until it is shown, so this proves that the frame
    // showed it and did not just set its text.
    QVERIFY(!cLabel.isHidden());
    cFrame.grab();
    // An image without a file name hides the label again, so an old name does not stay above a new
    // picture.
    QVERIFY(cFrame.setImage(gradient(20, 20)));
    QVERIFY(cLabel.isHidden());
}

void tst_imageFrame::zoomKeepsTheCentrePixel()
{
    tcImageFrame cFrame;
    cFrame.resize(200, 200);
    QVERIFY(cFrame.setImage(gradient(400, 400)));
    cFrame.grab();
    QCOMPARE(cFrame.zoom(), 0.5);
    const QPointF cCentre(100, 100);
    // The image point under the middle of the widget, (200, 200) at zoom 0.5, which the zoom has
    // to hold in place.
    const QPointF cBefore = cFrame.drawingTransform().inverted().map(cCentre);
    cFrame.setZoomFactor(2.0);
    cFrame.grab();
    QCOMPARE(cFrame.zoom(), 2.0);
    QCOMPARE(cFrame.drawingTransform().inverted().map(cCentre), cBefore);
    // At zoom 2 the 200 px widget shows 100 image pixels, so the view starts at 200 - 50 = 150.
    QCOMPARE(cFrame.imageRect(), QRectF(150, 150, 100, 100));
    // And the zoom is stored.
    QCOMPARE(tcSettings::getSettings()->value("imageRect").toRectF(), QRectF(150, 150, 100, 100));
}

void tst_imageFrame::zoomFactorEdges()
{
    tcImageFrame cFrame;
    cFrame.resize(100, 100);
    QVERIFY(cFrame.setImage(gradient(100, 100)));
    cFrame.grab();
    // Zero cannot be used as a scale; the call is ignored and the zoom stays at 1.
    cFrame.setZoomFactor(0.0);
    QCOMPARE(cFrame.zoom(), 1.0);
    // The key serves as a probe: if the frame saved its settings in the next call, the key would
    // be back.
    tcSettings::getSettings()->remove("showInfo");
    cFrame.setZoomFactor(1.0); // unchanged: no settings write
    QVERIFY(!tcSettings::getSettings()->contains("showInfo"));
}

void tst_imageFrame::settingsRoundTrip()
{
    {
        tpSettings pSettings = tcSettings::getSettings();
        pSettings->setValue("showCalMarks", true);
        pSettings->setValue("showXYGrid", true);
        pSettings->setValue("showCamGrid", false);
        pSettings->setValue("imageRect", QRectF(10, 20, 30, 40));
        pSettings->setValue("colorMapFile", ":/Resources/colormap_cividis.txt");
    }
    tcImageFrame cFrame;
    cFrame.loadSettings();
    QVERIFY(cFrame.showCalMarks());
    QVERIFY(cFrame.showXYGrid());
    QVERIFY(!cFrame.showCamGrid());
    QCOMPARE(cFrame.imageRect(), QRectF(10, 20, 30, 40));
    // First colour of the stored map, which proves that loadSettings() read the file and not just
    // its name.
    QCOMPARE(cFrame.colorLookupTable().first(), qRgb(0, 34, 77));
    cFrame.onShowCamGridAction(true);
    QCOMPARE(tcSettings::getSettings()->value("showCamGrid").toBool(), true);
    // Changing one switch saves the view along with it. The loaded rectangle must survive that,
    // although no image has been set yet.
    QCOMPARE(tcSettings::getSettings()->value("imageRect").toRectF(), QRectF(10, 20, 30, 40));
}

void tst_imageFrame::uncalibratedForcesInfo()
{
    QVERIFY(!tcPlatformData::instance()->cameraCalibration()->isCalibrated());
    // The stored wish is overruled: an uncalibrated camera keeps the info band on, as its text
    // carries the warning.
    tcSettings::getSettings()->setValue("showInfo", false);
    tcImageFrame cFrame;
    cFrame.resize(300, 100);
    cFrame.loadSettings();
    QVERIFY(cFrame.showInfo());
    // On a black image red can come only from the text.
    QImage cImage(300, 100, QImage::Format_Grayscale8);
    cImage.fill(0);
    QVERIFY(cFrame.setImage(cImage));
    const QImage cShot = cFrame.grab().toImage();
    // The band's right-hand text is red while uncalibrated; in a narrow frame it takes a line of its own above.
    bool bRed = false;
    // Covers the lower 40 rows, room for the frame text and the line above it. Both loops stop at
    // the first hit, and the limits are loose because glyph edges are blended.
    for (int x = 0; x < 300 && !bRed; ++x)
        for (int y = 60; y < 100 && !bRed; ++y)
            bRed = qRed(cShot.pixel(x, y)) > 150 && qGreen(cShot.pixel(x, y)) < 60;
    QVERIFY(bRed);
}

void tst_imageFrame::saveFrame()
{
    tcImageFrame cFrame;
    const QImage cImage = gradient(30, 20);
    // Neither sized nor painted: saving works on the image itself and not on the view.
    QVERIFY(cFrame.setImage(cImage));
    const QString cPng = mcDir.filePath("frame_1.png");
    QVERIFY(cFrame.saveFrame(cPng));
    QImage cBack(cPng);
    QCOMPARE(cBack.size(), cImage.size());
    // PNG is lossless, so the value comes back exactly: 2 * 7 + 3 = 17.
    QCOMPARE(qGray(cBack.pixel(7, 3)), qGray(cImage.pixel(7, 3)));

    // A failed write leaves an earlier file of that name as it was.
    const QString cRaw = tnTestFiles::writeFile(mcDir.filePath("frame.img"), "earlier");
    QString cError;
    // The suffix names no image format that could be written, so the save fails and has to explain
    // itself in the error text.
    QVERIFY(!cFrame.saveFrame(cRaw, &cError));
    QVERIFY(!cError.isEmpty());
    QCOMPARE(tnTestFiles::readAll(cRaw), QByteArray("earlier"));
    // A missing directory is reported as a failure too.
    QVERIFY(!cFrame.saveFrame(mcDir.filePath("no/such/dir/frame.png"), &cError));
}

QTEST_MAIN(tst_imageFrame)
#include "tst_imageFrame.moc"

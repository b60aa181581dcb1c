// The image frame's mouse, wheel, keyboard and context menu, driven by synthetic events.
#include "vision/tcImageFrame.h"

#include "imageFrameTestRig.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QSettings>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QtTest>

#include <cmath>

#include "core/tcPlatformData.h"
#include "core/tnSystem.h"
#include "tnSimCamera.h"
#include "vision/tcCameraCalibration.h"

// Sends mouse, wheel and key events straight to a frame that is not shown and checks the view, the
// measuring line, the signals and the menu that result. Most tests start from setUpFrame(), where
// the view begins at image (100, 100) with zoom 1. Stage millimetres equal image pixels, so widget
// point p stands for image and stage point p + 100. Calls to grab() between the events paint the
// frame and bring its transform up to date. The calibration is shared by the whole process and is
// not undone, so the test that installs it has to run last.
class tst_imageFrameInteraction : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void panKeepsThePixelUnderTheCursor();
    void wheelStopsAtItsLimits_data();
    void wheelStopsAtItsLimits();
    void rubberBand_data();
    void rubberBand();
    void measuringLineEndsAreGrabbedWithinFivePixels_data();
    void measuringLineEndsAreGrabbedWithinFivePixels();
    void altClickRequestsAMoveInsideTheView();
    void infoLinesDoNotOverlap();
    void zoomMenuChecksTheNearestEntry_data();
    void zoomMenuChecksTheNearestEntry();
    void menuEntries();
    void gridsFromTheMenu();
    void findLaserMarksTheSpotForAWhile();
    void keys();
    // Calibrates the camera for good: last.
    void altClickOnACalibratedCamera();

private:
    // The default of 400 is twice the frame's width, which leaves room to pan and zoom in either
    // direction.
    void setUpFrame(bool abExpert, int anImage = 400);
    QTemporaryDir mcDir;
    // Owned by the fixture and replaced by each test; init() drops the last one.
    std::unique_ptr<tcImageFrame> mpFrame;
};

namespace
{
// sendEvent() delivers synchronously, so the frame has handled the event on return. aeButton is
// the button that changed and aeButtons those held afterwards: a drag move passes NoButton with
// the held button, a release passes its button with NoButton.
void mouse(QWidget *apWidget, QEvent::Type aeType, const QPoint &arPos, Qt::MouseButton aeButton,
           Qt::MouseButtons aeButtons, Qt::KeyboardModifiers aeMods = Qt::NoModifier)
{
    QMouseEvent cEvent(aeType, arPos, apWidget->mapToGlobal(arPos), aeButton, aeButtons, aeMods);
    QApplication::sendEvent(apWidget, &cEvent);
}

// A delta of 120 is one notch of a usual wheel in Qt's units of an eighth of a degree; negative
// values turn the wheel back.
void wheel(QWidget *apWidget, int anDelta)
{
    QWheelEvent cEvent(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, anDelta), Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
    QApplication::sendEvent(apWidget, &cEvent);
}

// Searches one menu level by exact text and returns null if nothing matches. Entries of a submenu
// need a call with that submenu.
QAction *findAction(QMenu *apMenu, const QString &arText)
{
    for (QAction *pAction : apMenu->actions())
        if (pAction->text() == arText)
            return pAction;
    return nullptr;
}
} // namespace

void tst_imageFrameInteraction::initTestCase()
{
    QVERIFY(mcDir.isValid());
    tnImageFrameTest::setUp(mcDir);
    tnImageFrameTest::setStageGeometry(QPointF(0, 0), 1.0); // stage mm = image pixels
}

void tst_imageFrameInteraction::init()
{
    // Destroys the old frame before the test builds its own. A reset() with a new frame alone
    // would construct the new one while the old one still exists.
    mpFrame.reset();
}

// A 200 x 200 frame showing the middle 200 x 200 of the image at zoom 1.
void tst_imageFrameInteraction::setUpFrame(bool abExpert, int anImage)
{
    mpFrame.reset(new tcImageFrame);
    mpFrame->resize(200, 200);
    mpFrame->setExpertMode(abExpert);
    QVERIFY(mpFrame->setImage(tnImageFrameTest::black(anImage, anImage)));
    // The first image is fitted at zoom 0.5. Zooming to 1 keeps the centre (200, 200), which gives
    // the view (100, 100) to (300, 300).
    mpFrame->setZoomFactor(1.0);
    // Besides updating the transform, this marks the image as painted, so a test can set another
    // one at once.
    mpFrame->grab();
}

void tst_imageFrameInteraction::panKeepsThePixelUnderTheCursor()
{
    setUpFrame(true);
    QCOMPARE(mpFrame->imageRect(), QRectF(100, 100, 200, 200));
    // Image point (150, 150), the one that has to follow the cursor.
    const QPointF cUnder = mpFrame->drawingTransform().inverted().map(QPointF(50, 50));
    mouse(mpFrame.get(), QEvent::MouseButtonPress, QPoint(50, 50), Qt::LeftButton, Qt::LeftButton);
    // Two moves in different directions show that the steps add up; an error in one step would
    // remain at the end of the drag.
    mouse(mpFrame.get(), QEvent::MouseMove, QPoint(70, 65), Qt::NoButton, Qt::LeftButton);
    mouse(mpFrame.get(), QEvent::MouseMove, QPoint(80, 90), Qt::NoButton, Qt::LeftButton);
    mouse(mpFrame.get(), QEvent::MouseButtonRelease, QPoint(80, 90), Qt::LeftButton, Qt::NoButton);
    mpFrame->grab();
    QCOMPARE(mpFrame->drawingTransform().inverted().map(QPointF(80, 90)), cUnder);
    // The pixel reported for the mouse is the one grabbed at the press, since the image moved
    // along with the cursor.
    QCOMPARE(mpFrame->mousePixel(), cUnder.toPoint());

    // Without expert mode the same drag does not pan.
    setUpFrame(false);
    mouse(mpFrame.get(), QEvent::MouseButtonPress, QPoint(50, 50), Qt::LeftButton, Qt::LeftButton);
    mouse(mpFrame.get(), QEvent::MouseMove, QPoint(80, 90), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(mpFrame->imageRect(), QRectF(100, 100, 200, 200));
}

void tst_imageFrameInteraction::wheelStopsAtItsLimits_data()
{
    QTest::addColumn<double>("from");
    QTest::addColumn<int>("delta");
    QTest::addColumn<double>("to");
    QTest::newRow("up") << 1.0 << 120 << 1.1;
    QTest::newRow("stops at 4") << 3.95 << 120 << 4.0;
    // The step is a fixed 0.1 and not a tenth of the zoom: 0.15 - 0.1 = 0.05 is raised to the
    // limit 0.1, whereas a factor would stop at about 0.135.
    QTest::newRow("from 0.15 down to 0.1") << 0.15 << -120 << 0.1;
    QTest::newRow("not below 0.1") << 0.1 << -120 << 0.1;
}

void tst_imageFrameInteraction::wheelStopsAtItsLimits()
{
    QFETCH(double, from);
    QFETCH(int, delta);
    QFETCH(double, to);
    setUpFrame(true);
    mpFrame->setZoomFactor(from);
    mpFrame->grab();
    wheel(mpFrame.get(), delta);
    mpFrame->grab();
    // The comparison allows for rounding, as a zoom reached in steps of 0.1 need not be exact in
    // binary.
    QVERIFY2(qAbs(mpFrame->zoom() - to) < 1e-9, qPrintable(QString::number(mpFrame->zoom())));

    setUpFrame(false); // the wheel is an expert's
    // The new frame stands at zoom 1, and without expert mode the same turn leaves it there.
    wheel(mpFrame.get(), delta);
    QCOMPARE(mpFrame->zoom(), 1.0);
}

void tst_imageFrameInteraction::rubberBand_data()
{
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<bool>("changes");
    // Offsets from the press point. The band includes both corner pixels, so an offset of 4 makes
    // 5 pixels and 5 makes 6. Each side has to be larger than 5.
    QTest::newRow("5 x 5 is too small") << QPoint(4, 4) << false;
    QTest::newRow("6 x 5 is too small") << QPoint(5, 4) << false;
    QTest::newRow("6 x 6 zooms") << QPoint(5, 5) << true;
    // Ends outside the widget, above and to the left of the press point, so the corners have to be
    // put in order first.
    QTest::newRow("dragged up and left") << QPoint(-50, -20) << true;
}

void tst_imageFrameInteraction::rubberBand()
{
    QFETCH(QPoint, to);
    QFETCH(bool, changes);
    setUpFrame(true);
    QSignalSpy cInfo(mpFrame.get(), &tcImageFrame::info);
    const QPoint cFrom(10, 10);
    const QPoint cTo = cFrom + to;
    mouse(mpFrame.get(), QEvent::MouseButtonPress, cFrom, Qt::MiddleButton, Qt::MiddleButton);
    mouse(mpFrame.get(), QEvent::MouseMove, cTo, Qt::NoButton, Qt::MiddleButton);
    mouse(mpFrame.get(), QEvent::MouseButtonRelease, cTo, Qt::MiddleButton, Qt::NoButton);
    // normalized() orders the corners, so width and height are positive whichever way the drag
    // went.
    const QRect cBand = QRect(cFrom, cTo).normalized();
    // The band is reported once even when it is too small to zoom. For the 6 x 6 row the text
    // begins with "6x6 10+10 [".
    QCOMPARE(cInfo.count(), 1);
    QVERIFY2(cInfo.first().first().toString().startsWith(
                 QStringLiteral("%1x%2 %3+%4 [").arg(cBand.width()).arg(cBand.height()).arg(cBand.x()).arg(cBand.y())),
             qPrintable(cInfo.first().first().toString()));
    // At zoom 1 the band maps to the image by adding the view's origin: the 6 x 6 band at (10, 10)
    // becomes the view (110, 110), 6 x 6.
    if (changes)
        QCOMPARE(mpFrame->imageRect(), QRectF(QPointF(100, 100) + cBand.topLeft(), QSizeF(cBand.size())));
    else
        QCOMPARE(mpFrame->imageRect(), QRectF(100, 100, 200, 200));
}

void tst_imageFrameInteraction::measuringLineEndsAreGrabbedWithinFivePixels_data()
{
    QTest::addColumn<bool>("expert");
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<bool>("grabsEnd");
    QTest::addColumn<bool>("pans");
    // The line ends at widget (100, 50), and the distance is the sum of both offsets: 3 + 2 = 5
    // still grabs.
    QTest::newRow("5 px from the end") << true << QPoint(103, 52) << true << false;
    // 3 + 3 = 6 misses, although the straight distance is only about 4.2. An expert's press that
    // misses starts a pan.
    QTest::newRow("6 px from the end pans") << true << QPoint(103, 53) << false << true;
    QTest::newRow("6 px, operator: nothing") << false << QPoint(106, 50) << false << false;
    QTest::newRow("5 px, operator grabs too") << false << QPoint(105, 50) << true << false;
}

void tst_imageFrameInteraction::measuringLineEndsAreGrabbedWithinFivePixels()
{
    QFETCH(bool, expert);
    QFETCH(QPoint, press);
    QFETCH(bool, grabsEnd);
    QFETCH(bool, pans);
    // The line is drawn in expert mode for every row; the mode under test is set afterwards.
    setUpFrame(true);
    // Shift and the left button draw a line from (50,50) to (100,50) widget px: stage (150,150)-(200,150).
    mouse(mpFrame.get(), QEvent::MouseButtonPress, QPoint(50, 50), Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
    mouse(mpFrame.get(), QEvent::MouseMove, QPoint(100, 50), Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
    mouse(mpFrame.get(), QEvent::MouseButtonRelease, QPoint(100, 50), Qt::LeftButton, Qt::NoButton, Qt::ShiftModifier);
    // The line is kept in stage coordinates, so it does not depend on the view in which it was
    // drawn.
    QCOMPARE(mpFrame->measuringLine(), QLineF(150, 150, 200, 150));
    mpFrame->setExpertMode(expert);

    mouse(mpFrame.get(), QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    // The grabbed end jumps to the cursor without keeping the offset of the press: widget (120,
    // 60) gives stage (220, 160) for each grabbing row.
    mouse(mpFrame.get(), QEvent::MouseMove, QPoint(120, 60), Qt::NoButton, Qt::LeftButton);
    mouse(mpFrame.get(), QEvent::MouseButtonRelease, QPoint(120, 60), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(mpFrame->measuringLine().p1(), QPointF(150, 150));
    QCOMPARE(mpFrame->measuringLine().p2(), grabsEnd ? QPointF(220, 160) : QPointF(200, 150));
    // The view moves only in the row where an expert misses the end; grabbing an end must not pan
    // as well.
    QCOMPARE(mpFrame->imageRect() != QRectF(100, 100, 200, 200), pans);
}

void tst_imageFrameInteraction::altClickRequestsAMoveInsideTheView()
{
    // A 100 x 50 image fitted into 200 x 200: the view area is the top 200 x 100.
    mpFrame.reset(new tcImageFrame);
    mpFrame->resize(200, 200);
    // The fit gives zoom 2, so the image covers 200 x 100 widget pixels and y 150 lies below it.
    QVERIFY(mpFrame->setImage(tnImageFrameTest::black(100, 50)));
    QSignalSpy cMove(mpFrame.get(), &tcImageFrame::moveRequested);
    QSignalSpy cPosition(mpFrame.get(), &tcImageFrame::mousePosition);
    QSignalSpy cInfo(mpFrame.get(), &tcImageFrame::info);

    // Moving there first and painting brings the frame's mouse position up to date before the
    // click.
    mouse(mpFrame.get(), QEvent::MouseMove, QPoint(50, 150), Qt::NoButton, Qt::NoButton);
    mpFrame->grab();
    mouse(mpFrame.get(), QEvent::MouseButtonPress, QPoint(50, 150), Qt::LeftButton, Qt::LeftButton, Qt::AltModifier);
    // Drops the signals of the move and the press, so the count below belongs to the release
    // alone.
    cPosition.clear();
    mouse(mpFrame.get(), QEvent::MouseButtonRelease, QPoint(50, 150), Qt::LeftButton, Qt::NoButton, Qt::AltModifier);
    QCOMPARE(cMove.count(), 0);
    QCOMPARE(cPosition.count(), 1);
    // Outside the image both the pixel and the stage position are reported as (0, 0).
    QCOMPARE(cPosition.first().at(0).toPoint(), QPoint(0, 0));
    QCOMPARE(cPosition.first().at(1).toPointF(), QPointF(0, 0));
    QCOMPARE(cPosition.first().at(2).toBool(), true);

    mouse(mpFrame.get(), QEvent::MouseMove, QPoint(50, 30), Qt::NoButton, Qt::NoButton);
    mpFrame->grab();
    mouse(mpFrame.get(), QEvent::MouseButtonPress, QPoint(50, 30), Qt::LeftButton, Qt::LeftButton, Qt::AltModifier);
    mouse(mpFrame.get(), QEvent::MouseButtonRelease, QPoint(50, 30), Qt::LeftButton, Qt::NoButton, Qt::AltModifier);
    // The camera is not calibrated: the position is a pixel, not a stage position. No move; the frame says why.
    QCOMPARE(cMove.count(), 0);
    // The spy has been running since before the click below the image, so a count of one also
    // shows that the earlier click gave no message.
    QCOMPARE(cInfo.count(), 1);
    QCOMPARE(cInfo.first().first().toString(), tcPlatformData::uncalibratedMoveText());
}

// The frame text and the mouse position share the bottom line only when both fit; otherwise the position goes on
// a line of its own above it, never over the frame text.
void tst_imageFrameInteraction::infoLinesDoNotOverlap()
{
    mpFrame.reset(new tcImageFrame);
    // Too narrow for both texts side by side, which forces the second line.
    mpFrame->resize(220, 220);
    // White has a blue value of 255 and fails both colour tests below, so only text pixels are
    // counted.
    QImage cWhite(400, 400, QImage::Format_Grayscale8);
    cWhite.fill(255);
    QVERIFY(mpFrame->setImage(cWhite));
    mpFrame->onShowInfoAction(true);
    mouse(mpFrame.get(), QEvent::MouseMove, QPoint(110, 110), Qt::NoButton, Qt::NoButton);
    const QImage cImage = mpFrame->grab().toImage();
    // Measured with the frame's own font, so the rows examined match the text lines whatever font
    // the platform supplies.
    const int nLine = QFontMetrics(mpFrame->font()).height();
    // Counts the pixels in rows anTop to anBottom - 1 that pass the test. The rows are clamped to
    // the image, so a large font cannot cause reads outside it.
    const auto countIn = [&cImage](int anTop, int anBottom, auto afTest) {
        int nCount = 0;
        for (int y = std::max(anTop, 0); y < std::min(anBottom, cImage.height()); ++y)
            for (int x = 0; x < cImage.width(); ++x)
                nCount += afTest(cImage.pixelColor(x, y)) ? 1 : 0;
        return nCount;
    };
    // The position is red on an uncalibrated camera, the frame text yellow.
    const auto isRed = [](const QColor &c) { return c.red() > 200 && c.green() < 80 && c.blue() < 80; };
    const auto isYellow = [](const QColor &c) { return c.red() > 200 && c.green() > 200 && c.blue() < 120; };
    const int nHeight = cImage.height();
    QVERIFY(countIn(nHeight - nLine, nHeight, isYellow) > 0);
    // The bottom line belongs to the frame text alone; a single red pixel there would mean that
    // the two texts overlap.
    QCOMPARE(countIn(nHeight - nLine, nHeight, isRed), 0);
    QVERIFY(countIn(nHeight - 2 * nLine, nHeight - nLine, isRed) > 0);
}

void tst_imageFrameInteraction::altClickOnACalibratedCamera()
{
    // The simulator's dot grid under the camera, calibrated and installed.
    auto *pCalibration = qobject_cast<tcCameraCalibration *>(tcPlatformData::instance()->cameraCalibration());
    // The platform hands out the interface; calibrating needs the concrete class, and the cast
    // gives null if another one is installed.
    QVERIFY(pCalibration);
    QString cMessage;
    // An id other than zero means success; otherwise the message says what went wrong. The result
    // takes effect once saveCalibration() has accepted it.
    const MIL_ID nCalibration = pCalibration->doCalibration(tnTest::simulatedGridImage(), cMessage);
    QVERIFY2(nCalibration, qPrintable(cMessage));
    QVERIFY(pCalibration->saveCalibration(nCalibration));
    QVERIFY(tcPlatformData::instance()->isCameraCalibrated());
    // Same size, image and click as in altClickRequestsAMoveInsideTheView(), so the calibration
    // alone makes the difference.
    mpFrame.reset(new tcImageFrame);
    mpFrame->resize(200, 200);
    QVERIFY(mpFrame->setImage(tnImageFrameTest::black(100, 50)));
    QSignalSpy cMove(mpFrame.get(), &tcImageFrame::moveRequested);
    QSignalSpy cInfo(mpFrame.get(), &tcImageFrame::info);
    mouse(mpFrame.get(), QEvent::MouseMove, QPoint(50, 30), Qt::NoButton, Qt::NoButton);
    mpFrame->grab();
    mouse(mpFrame.get(), QEvent::MouseButtonPress, QPoint(50, 30), Qt::LeftButton, Qt::LeftButton, Qt::AltModifier);
    mouse(mpFrame.get(), QEvent::MouseButtonRelease, QPoint(50, 30), Qt::LeftButton, Qt::NoButton, Qt::AltModifier);
    QCOMPARE(cInfo.count(), 0);
    QCOMPARE(cMove.count(), 1);
    // Widget (50, 30) at zoom 2 is image pixel (25, 15). The request carries the stage position of
    // that pixel, as mapped by the platform data.
    QCOMPARE(cMove.first().first().toPointF(), tcPlatformData::instance()->mapPixelToXy(QPointF(25, 15)));
}

void tst_imageFrameInteraction::zoomMenuChecksTheNearestEntry_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QString>("checked");
    // Close enough to 0.25 to check that entry, although not equal to it.
    QTest::newRow("0.254") << 0.254 << "0.25";
    // Too far from any entry: none may be checked.
    QTest::newRow("0.3") << 0.3 << "";
    QTest::newRow("1") << 1.0 << "1";
    QTest::newRow("4") << 4.0 << "4";
}

void tst_imageFrameInteraction::zoomMenuChecksTheNearestEntry()
{
    QFETCH(double, zoom);
    QFETCH(QString, checked);
    setUpFrame(true);
    mpFrame->setZoomFactor(zoom);
    // The caller owns the menu it gets, so the scoped pointer deletes it.
    QScopedPointer<QMenu> pMenu(mpFrame->createContextMenu(nullptr));
    QAction *pZoom = findAction(pMenu.get(), "Zoom");
    QVERIFY(pZoom && pZoom->menu());
    // Collects the texts of all checked entries, so a second one would lengthen the string and
    // fail the comparison.
    QString cChecked;
    for (QAction *pEntry : pZoom->menu()->actions())
        if (pEntry->isChecked())
            cChecked += pEntry->text();
    QCOMPARE(cChecked, checked);
    // Choosing an entry zooms to it.
    findAction(pZoom->menu(), "2")->trigger();
    // The zoom changes when the entry is triggered, without a paint in between.
    QCOMPARE(mpFrame->zoom(), 2.0);
}

void tst_imageFrameInteraction::menuEntries()
{
    setUpFrame(false);
    QMenu cSub("Calibration");
    // The submenu belongs to the test. The frame puts it first in each menu it builds until it is
    // given null.
    mpFrame->setContextSubMenu(&cSub);
    QScopedPointer<QMenu> pMenu(mpFrame->createContextMenu(nullptr));
    QStringList cTexts;
    for (QAction *pAction : pMenu->actions())
        cTexts << pAction->text();
    QCOMPARE(cTexts, QStringList({"Calibration", "Zoom to Fit", "Re-center", "Show Info", "Show Stage Grid", "Show Camera Grid",
                                  "Save Frame...", "Copy"}));

    // Entries are chosen while a menu is built, so the mode and the submenu are changed before the
    // next one is created.
    mpFrame->setExpertMode(true);
    mpFrame->setContextSubMenu(nullptr);
    pMenu.reset(mpFrame->createContextMenu(nullptr));
    cTexts.clear();
    for (QAction *pAction : pMenu->actions())
        cTexts << pAction->text();
    // Experts get "Zoom" in front and the entries from "Expert..." onwards; those in between are
    // the same in both modes.
    QCOMPARE(cTexts, QStringList({"Zoom", "Zoom to Fit", "Re-center", "Show Info", "Show Stage Grid", "Show Camera Grid",
                                  "Save Frame...", "Copy", "Expert...",
                                  "Show Calibration Points", "Find Laser", "Center on Probe", "Use ColorMap",
                                  "Save Colormap", "Load Colormap"}));

    // "Use ColorMap" needs a loaded table; the slider shows anyway.
    findAction(pMenu.get(), "Use ColorMap")->trigger();
    // Without a table there are no colours to look up, so the switch stays off even though the
    // entry was chosen.
    QVERIFY(!mpFrame->useColorMap());
    QVERIFY(mpFrame->LoadColorMap(":/Resources/colormap_jet.txt"));
    // Built anew after loading the table, so that the entry starts from the frame's current state.
    pMenu.reset(mpFrame->createContextMenu(nullptr));
    findAction(pMenu.get(), "Use ColorMap")->trigger();
    QVERIFY(mpFrame->useColorMap());

    QSignalSpy cInfo(mpFrame.get(), &tcImageFrame::info);
    findAction(pMenu.get(), "Copy")->trigger();
    QCOMPARE(cInfo.count(), 1);
    QCOMPARE(cInfo.first().first().toString(), QStringLiteral("View copied to clipboard"));
}

void tst_imageFrameInteraction::gridsFromTheMenu()
{
    setUpFrame(false);
    // Paints a fresh picture on each call, so it shows the state after the latest menu choice. The
    // neighbouring columns are included in case the line falls a pixel beside anX.
    const auto cyanAt = [this](int anX) {
        const QImage cShot = mpFrame->grab().toImage();
        // The line is dashed: any of its pixels down the column will do.
        for (int y = 0; y < cShot.height(); ++y)
            for (int dx = -1; dx <= 1; ++dx) {
                const QRgb p = cShot.pixel(anX + dx, y);
                if (qGreen(p) > 150 && qBlue(p) > 150 && qRed(p) < 60)
                    return true;
            }
        return false;
    };
    // The camera grid divides the 400-pixel image in twenty: a line at image x 120, widget x 20.
    QVERIFY(!cyanAt(20));
    for (const char *pEntry : {"Show Stage Grid", "Show Camera Grid"}) {
        // A new menu for each entry, as its check marks are set from the frame when it is created.
        QScopedPointer<QMenu> pMenu(mpFrame->createContextMenu(nullptr));
        QAction *pAction = findAction(pMenu.get(), QLatin1String(pEntry));
        QVERIFY(pAction);
        QVERIFY(pAction->isCheckable());
        QVERIFY(!pAction->isChecked());
        pAction->trigger();
    }
    QVERIFY(mpFrame->showXYGrid());
    QVERIFY(mpFrame->showCamGrid());
    QVERIFY(cyanAt(20));
    {
        // Reads the file through a settings object of its own, which shows that the switches were
        // stored and not just kept in the frame.
        QSettings cSettings(mcDir.filePath("qel.ini"), QSettings::IniFormat);
        QCOMPARE(cSettings.value("showXYGrid").toBool(), true);
        QCOMPARE(cSettings.value("showCamGrid").toBool(), true);
    }
    // The next menu shows them on and switches them off again.
    for (const char *pEntry : {"Show Stage Grid", "Show Camera Grid"}) {
        QScopedPointer<QMenu> pMenu(mpFrame->createContextMenu(nullptr));
        QAction *pAction = findAction(pMenu.get(), QLatin1String(pEntry));
        QVERIFY(pAction->isChecked());
        pAction->trigger();
    }
    QVERIFY(!mpFrame->showXYGrid());
    QVERIFY(!mpFrame->showCamGrid());
    QVERIFY(!cyanAt(20));
}

void tst_imageFrameInteraction::findLaserMarksTheSpotForAWhile()
{
    setUpFrame(true);
    // Shortens the time the marker stays, so that the wait at the end is brief.
    mpFrame->setLaserMarkerMs(50);
    QSignalSpy cInfo(mpFrame.get(), &tcImageFrame::info);
    // No spot in a black image: reported as none, nothing marked.
    QScopedPointer<QMenu> pMenu(mpFrame->createContextMenu(nullptr));
    findAction(pMenu.get(), "Find Laser")->trigger();
    QCOMPARE(cInfo.count(), 1);
    QCOMPARE(cInfo.takeFirst().first().toString(), QStringLiteral("Laser position = 0.000,0.000"));
    // The null point stands for "no marker" and is what the frame returns to when the time is up.
    QCOMPARE(mpFrame->laserPosition(), QPointF());

    // A bright spot at image pixel (150, 260); stage mm equal image pixels here.
    QImage cImage = tnImageFrameTest::black(400, 400);
    // Fills a disc of radius 4, since 4 * 4 = 16, inside an 11 x 11 square. Its centre is (150,
    // 260), the position expected from the search.
    for (int y = 255; y <= 265; ++y)
        for (int x = 145; x <= 155; ++x)
            if ((x - 150) * (x - 150) + (y - 260) * (y - 260) <= 16)
                cImage.setPixel(x, y, qRgb(255, 255, 255));
    QVERIFY(mpFrame->setImage(cImage));
    mpFrame->findLaser();
    QCOMPARE(cInfo.count(), 1);
    // Copied because the frame clears its position when the marker expires. No events are
    // processed between findLaser() and the grab, so the marker is still there when it is painted.
    const QPointF cFound = mpFrame->laserPosition();
    // Within one pixel is enough, as the found centre may lie between pixels.
    QVERIFY2(std::hypot(cFound.x() - 150.0, cFound.y() - 260.0) < 1.0, qPrintable(tnSystem::pointFToString(cFound, 3)));
    QCOMPARE(cInfo.first().first().toString(),
             QStringLiteral("Laser position = %1").arg(tnSystem::pointFToString(cFound, 3)));
    // The cyan square is drawn around it, 11 widget pixels wide.
    const QImage cShown = mpFrame->grab().toImage();
    // The position is a stage point, but the transform can take it directly because stage and
    // image coordinates coincide here: about (150, 260) becomes (50, 160).
    const QPoint cAt = mpFrame->drawingTransform().map(cFound).toPoint();
    int nCyan = 0;
    for (int y = -7; y <= 7; ++y)
        for (int x = -7; x <= 7; ++x)
            nCyan += QColor(cShown.pixel(cAt + QPoint(x, y))) == QColor(Qt::cyan) ? 1 : 0;
    // The outline of an 11 px square has 4 * 10 = 40 pixels, and the range allows for rounding at
    // the edges. A filled square would have 121, so this also tells an outline from an area.
    QVERIFY2(nCyan >= 36 && nCyan <= 48, qPrintable(QString::number(nCyan)));
    // It goes by itself.
    QTRY_COMPARE(mpFrame->laserPosition(), QPointF());
}

void tst_imageFrameInteraction::keys()
{
    setUpFrame(true);
    mpFrame->setZoomFactor(2.0);
    QTest::keyClick(mpFrame.get(), Qt::Key_1);
    // From zoom 2, the key 1 goes back to one widget pixel per image pixel.
    QCOMPARE(mpFrame->zoom(), 1.0);
    QTest::keyClick(mpFrame.get(), Qt::Key_F);
    // The key F shows the whole image again.
    QCOMPARE(mpFrame->imageRect(), QRectF(0, 0, 400, 400));
    mouse(mpFrame.get(), QEvent::MouseButtonPress, QPoint(50, 50), Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
    mouse(mpFrame.get(), QEvent::MouseMove, QPoint(60, 50), Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
    // The line exists as soon as the mouse moves, before the button is released.
    QVERIFY(!mpFrame->measuringLine().isNull());
    // Pressing Shift again removes the line, so a new measurement starts without the old one. A
    // press without a release is enough.
    QTest::keyPress(mpFrame.get(), Qt::Key_Shift);
    QVERIFY(mpFrame->measuringLine().isNull());
}

QTEST_MAIN(tst_imageFrameInteraction)
#include "tst_imageFrameInteraction.moc"

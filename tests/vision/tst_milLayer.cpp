/*
 * Checks buffers, drawing, edge finding, ellipse finding, grid calibration, image arithmetic, TIFF
 * export and resizing against answers computed by hand, by OpenCV or from the parameters of a
 * rendered scene. The tests share one application and one system, allocated before the first test
 * and released after the last. Pixels go in through fromMat() and come back through toMat(), so
 * the comparisons run on plain OpenCV matrices. Failures of the layer arrive as text in mcErrors
 * through the error hook, and tests that provoke them count the entries.
 */
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

#include "platform/vision/tnMil.h"
#include "platform/vision/tnMilCal.h"
#include "platform/vision/tnMilEdge.h"
#include "platform/vision/tnMilImage.h"
#include "platform/vision/tnMilModel.h"
#include "tnLensFrames.h"

using namespace tnMil;

// The image-processing layer on hand-made and rendered images with known answers.
class tst_milLayer : public QObject
{
    Q_OBJECT
    MIL_ID mnApp = 0;
    MIL_ID mnSys = 0;
    // Filled by the hook set in initTestCase() and emptied by init() before every test function
    // and data row, so a count checked in a test covers that test alone.
    QStringList mcErrors;

    // Makes a one-band buffer, so the matrix must be 8-bit with one channel. The matrix's own step
    // is passed as the pitch, which keeps padded rows right. The caller frees the buffer with
    // objFree().
    MIL_ID fromMat(const cv::Mat &arMat)
    {
        const MIL_ID n = bufAlloc(mnSys, arMat.cols, arMat.rows, 1);
        bufPut(n, arMat.data, qsizetype(arMat.step[0]));
        return n;
    }
    // Sizes a new matrix from what the buffer reports and copies the pixels out, so later changes
    // to the buffer do not show in a matrix already read.
    cv::Mat toMat(MIL_ID anBuffer)
    {
        tsBufInfo c;
        bufInquire(anBuffer, c);
        cv::Mat m(c.mnHeight, c.mnWidth, c.mnBands == 1 ? CV_8UC1 : CV_8UC3);
        bufGet(anBuffer, m.data, qsizetype(m.step[0]));
        return m;
    }

private slots:
    void initTestCase()
    {
        mnApp = appAlloc();
        // The hook goes in before sysAlloc() so that a failure there is recorded too. An entry
        // starts with the name of the failing function, which is what the startsWith() checks rely
        // on.
        appHookErrors(mnApp, [this](const QString &f, const QString &m, const QStringList &s) { mcErrors << f + ": " + m + " " + s.join(" "); });
        mnSys = sysAlloc(mnApp);
        QVERIFY(mnApp && mnSys);
    }
    void cleanupTestCase() { appFree(mnApp); }
    void init() { mcErrors.clear(); }

    void buffersShareAndFail()
    {
        const MIL_ID nBuf = bufAlloc(mnSys, 40, 30, 1);
        // The child covers columns 10 to 17 and rows 5 to 10 of the parent: (10, 17) is its last
        // pixel, row 11 lies just below, and 8 * 6 gives the 48 marked pixels. The count also
        // needs a new buffer to start at zero.
        const MIL_ID nChild = bufChild(nBuf, 10, 5, 8, 6);
        QVERIFY(nChild);
        bufClear(nChild, 77);
        const cv::Mat m = toMat(nBuf);
        QCOMPARE(int(m.at<uchar>(5, 10)), 77);
        QCOMPARE(int(m.at<uchar>(10, 17)), 77);
        QCOMPARE(int(m.at<uchar>(11, 17)), 0);
        QCOMPARE(cv::countNonZero(m), 48);
        // A child outside its parent and an impossible size answer 0 through the hook.
        QCOMPARE(bufChild(nBuf, 35, 0, 8, 6), MIL_ID(0));
        QCOMPARE(bufAlloc(mnSys, -1, 10, 1), MIL_ID(0));
        QCOMPARE(mcErrors.size(), 2);
        QVERIFY(mcErrors.at(0).startsWith("bufChild"));
        QVERIFY(!appErrorMessage().isEmpty());
        // Host memory with a pitch wider than the row.
        std::vector<uchar> vMem(16 * 4, 0);
        // The buffer writes straight into vMem, so the vector has to outlive it. With 10 pixels in
        // a pitch of 16, byte 16 + 9 is the last pixel of row 1 and byte 16 + 10 the first padding
        // byte, which must stay untouched.
        const MIL_ID nWrap = bufCreateOnMemory(mnSys, 10, 4, vMem.data(), 16);
        bufClear(nWrap, 9);
        QCOMPARE(int(vMem[16 + 9]), 9);
        QCOMPARE(int(vMem[16 + 10]), 0);
        objFree(nChild);
        objFree(nBuf);
        objFree(nWrap);
    }

    void sectorAndArcArePixelExact()
    {
        // Filled sector 0..90 degrees of radius 3 around (5, 5): pixel centres inside the quarter disc above and
        // right of the centre (y down), the centre row and column included.
        const MIL_ID nBuf = bufAlloc(mnSys, 11, 11, 1);
        drawArcFill(nBuf, 255, 5, 5, 3, 3, 0, 90);
        const cv::Mat m = toMat(nBuf);
        cv::Mat cExpected = cv::Mat::zeros(11, 11, CV_8U);
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 11; ++x) {
                // Rows grow downwards, so dy is flipped to make up positive. Offset (2, 2) gives 8
                // and is inside; (3, 1) gives 10 and is outside.
                const int dx = x - 5, dy = 5 - y;
                if (dx >= 0 && dy >= 0 && dx * dx + dy * dy <= 9)
                    cExpected.at<uchar>(y, x) = 255;
            }
        QCOMPARE(cv::countNonZero(m != cExpected), 0);
        // Arc of radius 4 from 180 to 270 degrees (lower left), half-pixel band around the circle.
        bufClear(nBuf, 0);
        drawArc(nBuf, 0x40000000 + 255 + 256 * 255 + 65536 * 255, 5, 5, 4, 4, 180, 270);
        const cv::Mat a = toMat(nBuf);
        QCOMPARE(int(a.at<uchar>(5, 1)), 255); // (-4, 0)
        QCOMPARE(int(a.at<uchar>(9, 5)), 255); // (0, -4) below the centre
        QCOMPARE(int(a.at<uchar>(1, 5)), 0);   // above: outside the range
        QCOMPARE(int(a.at<uchar>(5, 9)), 0);
        QCOMPARE(int(a.at<uchar>(5, 5)), 0);
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 11; ++x)
                if (a.at<uchar>(y, x))
                    QVERIFY(std::abs(std::hypot(x - 5, y - 5) - 4) <= 0.5 && x <= 5 && y >= 5);
        objFree(nBuf);
    }

    void edgeFinderFitsStraightEdge()
    {
        // A blurred step along the line 0.6 x - 0.8 y + 5 = 0 (dark on the side where the value is negative).
        cv::Mat cScene(80, 80, CV_32F);
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 80; ++x) {
                // (0.6, -0.8) has length 1, so d is the signed distance from the line in pixels;
                // at (40, 40) it is 24 - 32 + 5 = -3. The grey value runs from 60 through 120 on
                // the line to 180.
                const double d = 0.6 * x - 0.8 * y + 5;
                cScene.at<float>(y, x) = float(60 + 120 * 0.5 * (1 + std::erf(d / (1.5 * std::sqrt(2.0)))));
            }
        cv::Mat cImg;
        cScene.convertTo(cImg, CV_8U);
        const MIL_ID nBuf = fromMat(cImg);
        const MIL_ID nMask = bufAlloc(mnSys, 80, 80, 1);
        drawArcFill(nMask, 255, 40, 40, 30, 30, 0, 360);
        tsEdgeSpec cSpec;
        cSpec.mnSmoothness = 50;
        cSpec.mnMask = nMask;
        std::vector<tsEdgeChain> v = edgeFind(nBuf, cSpec);
        QCOMPARE(int(v.size()), 1);
        const tsEdgeChain &c = v[0];
        // (A, B, C) and (-A, -B, -C) describe the same line, so the fit may return either. For
        // (-0.6, 0.8) the sum is -1, and s turns all three coefficients back before they are
        // compared.
        const double s = (c.mnA * 0.6 - c.mnB * 0.8) > 0 ? 1 : -1; // same orientation as the truth
        QVERIFY(std::abs(s * c.mnA - 0.6) < 0.01);
        QVERIFY(std::abs(s * c.mnB + 0.8) < 0.01);
        QVERIFY(std::abs(s * c.mnC - 5) < 0.3);
        QVERIFY(c.mnLineFitError < 0.1);
        // The chord of the line through the disc of radius 30 (centre 40, 40) at distance |0.6*40 - 0.8*40 + 5| = 3.
        const double rChord = 2 * std::sqrt(29.0 * 29.0 - 9.0);
        QVERIFY2(std::abs(c.mnLength - rChord) < 3, qPrintable(QString::number(c.mnLength)));
        // Gradient towards the bright side.
        QVERIFY(c.mcGradient.x() > 0.5 && c.mcGradient.y() < -0.7);
        // Keeps lengths from 0 to about 28.8, and the chain of about 57.7 falls out. c refers into
        // v and must not be used after this call.
        edgeSelectByLength(v, 0, rChord / 2);
        QVERIFY(v.empty());
        objFree(nBuf);
        objFree(nMask);
    }

    void finderLocatesDarkEllipse()
    {
        // A lens at a quarter of the frame size, found with its nominal size and the search's scale range.
        tnLensFrames::tsLensSpec s;
        s.mnSize = 512;
        s.mnCx = 251.3;
        s.mnCy = 262.8;
        s.mnMajor = 460;
        s.mnMinor = 452;
        s.mnAngle = 30;
        s.mnRing = 5;
        s.mnBlur = 1.2;
        const MIL_ID nBuf = fromMat(tnLensFrames::renderLens(s));
        tsEllipseModel m;
        m.mnWidth = m.mnHeight = 450;
        // The nominal 450 with scales 0.975 to 1.1 spans 438.75 to 495, which takes in both axes,
        // 460 and 452. With 300 the span ends at 330, so the second search must come back empty.
        m.mnScaleMin = 0.975;
        m.mnScaleMax = 1.1;
        m.mnMaxOccurrences = 500;
        const std::vector<tsOccurrence> v = modFindEllipses(nBuf, m);
        QVERIFY(!v.empty());
        QVERIFY2(std::hypot(v[0].mnCx - s.mnCx, v[0].mnCy - s.mnCy) < 0.2,
                 qPrintable(QString("%1 %2").arg(v[0].mnCx).arg(v[0].mnCy)));
        QVERIFY(std::abs(v[0].mnMajor - 460) < 0.5 && std::abs(v[0].mnMinor - 452) < 0.5);
        QVERIFY(std::abs(v[0].mnAngle - 30) < 5);
        QVERIFY(v[0].mnScore > 90);
        // Out of the scale range: nothing.
        m.mnWidth = m.mnHeight = 300;
        QVERIFY(modFindEllipses(nBuf, m).empty());
        objFree(nBuf);
    }

    void brightSpotSubPixel()
    {
        const MIL_ID nBuf = fromMat(tnLensFrames::renderSpot(200, 97.37, 103.81, 4.0, 200));
        tsEllipseModel m;
        m.mnWidth = m.mnHeight = 12.2;
        // The lens test searches a dark ellipse with the default polarity; this spot is brighter
        // than its ground and needs the other one.
        m.mePolarity = eBrightInside;
        const std::vector<tsOccurrence> v = modFindEllipses(nBuf, m);
        QCOMPARE(int(v.size()), 1);
        QVERIFY2(std::hypot(v[0].mnCx - 97.37, v[0].mnCy - 103.81) < 0.05,
                 qPrintable(QString("%1 %2").arg(v[0].mnCx).arg(v[0].mnCy)));
        objFree(nBuf);
    }

    void gridCalibrationRecoversScale()
    {
        // 0.25 mm dots at 1 mm pitch, 40.5 px/mm, the target turned by 2 degrees.
        std::vector<cv::Point2d> vTruth;
        const double ppm = 40.5;
        const MIL_ID nBuf = fromMat(tnLensFrames::renderDots(1024, 21, 23, ppm, 0.25 * ppm, 2.0, vTruth));
        tsEllipseModel m;
        m.mnWidth = m.mnHeight = 0.25 * ppm;
        m.mnMaxOccurrences = 2500;
        const std::vector<tsOccurrence> v = modFindEllipses(nBuf, m);
        // The count must be exact, because every occurrence found is handed to calGrid() as a dot
        // of the grid.
        QCOMPARE(int(v.size()), 21 * 23);
        std::vector<QPointF> vDots;
        for (const tsOccurrence &o : v)
            vDots.emplace_back(o.mnCx, o.mnCy);
        // The dots carry no row or column and come in the finder's order, so calGrid() has to work
        // out the arrangement from the positions.
        const MIL_ID nCal = calAlloc(mnSys);
        tsGridSpec g;
        g.mnRows = 21;
        g.mnCols = 23;
        QVERIFY2(calGrid(nCal, vDots, g) == ceCalibrated, qPrintable(mcErrors.join(";")));
        tsCalModel cModel;
        QVERIFY(calModel(nCal, cModel));
        QVERIFY(cModel.mnAveErrPixels < 0.05);
        // Pixels per mm along the diagonal, as the calibration reports it.
        double x0 = 0, y0 = 0, x1 = 1000, y1 = 1000;
        calTransform(nCal, true, x0, y0);
        calTransform(nCal, true, x1, y1);
        // calTransform() replaces its arguments, here pixels by millimetres. The distance between
        // two points does not depend on the target's origin or turn: 1414.2 pixels over about
        // 34.92 mm gives 40.5.
        const double rPpm = 1000 * std::sqrt(2.0) / std::hypot(x1 - x0, y1 - y0);
        QVERIFY2(std::abs(rPpm / ppm - 1) < 5e-4, qPrintable(QString::number(rPpm)));
        // Every dot maps back to its pixel position within 0.05 px.
        for (size_t i = 0; i < vTruth.size(); ++i) {
            // vTruth is in row order with 23 dots a row, and the pitch is 1 mm, so column and row
            // are the position in mm: i = 24 is (1, 1). The call below goes from mm back to
            // pixels.
            double x = double(i % 23), y = double(i / 23);
            calTransform(nCal, false, x, y);
            QVERIFY2(std::hypot(x - vTruth[i].x, y - vTruth[i].y) < 0.05, qPrintable(QString::number(i)));
        }
        // More rows than the dots span fails and says so.
        g.mnRows = 22;
        mcErrors.clear();
        QCOMPARE(calGrid(nCal, vDots, g), ceNotCalibrated);
        QCOMPARE(mcErrors.size(), 1);
        objFree(nCal);
        objFree(nBuf);
    }

    void imageOperations()
    {
        cv::Mat c(4, 4, CV_8U, cv::Scalar(10));
        c.at<uchar>(1, 1) = 200;
        c.at<uchar>(2, 2) = 119;
        c.at<uchar>(3, 3) = 120;
        const MIL_ID a = fromMat(c), b = bufAlloc(mnSys, 4, 4, 1), d = bufAlloc(mnSys, 4, 4, 1);
        // The threshold itself counts as bright: 119 becomes 0 and 120 becomes 255.
        imBinarize(a, b, 120);
        QCOMPARE(toMat(b).at<uchar>(2, 2), uchar(0));
        QCOMPARE(toMat(b).at<uchar>(3, 3), uchar(255));
        // The window around (1, 1) holds 200, 119 and seven tens, so the median is 10 and the
        // difference below is 190.
        imMedian3x3(a, d);
        QCOMPARE(toMat(d).at<uchar>(1, 1), uchar(10));
        imSubtractAbs(a, d, b);
        QCOMPARE(toMat(b).at<uchar>(1, 1), uchar(190));
        // Masked mean: the region is the marked pixels only.
        bufClear(d, 0);
        const MIL_ID nPix = bufChild(d, 1, 1, 1, 1);
        bufClear(nPix, 255);
        bufSetRegion(a, d);
        QCOMPARE(imMean(a), 200.0);
        bufSetRegion(a, 0);
        // Without the region all 16 pixels count again: (13 * 10 + 200 + 119 + 120) / 16 is about
        // 35.6.
        QVERIFY(imMean(a) > 10);
        objFree(nPix);
        for (MIL_ID n : {a, b, d})
            objFree(n);
    }

    // Grey and colour buffers written as uncompressed TIFF files read back pixel for pixel; a file that cannot be
    // written fails through the error hook.
    void tiffExportReadsBack()
    {
        QTemporaryDir cDir;
        QVERIFY(cDir.isValid());
        // A width of 41 makes rows of 41 or 123 bytes, neither a multiple of four, so a mistake in
        // row padding would shift pixels and show up.
        cv::Mat cGrey(30, 41, CV_8UC1);
        cv::randu(cGrey, 0, 256);
        const MIL_ID nGrey = fromMat(cGrey);
        const MIL_ID nColour = bufAlloc(mnSys, 41, 30, 3);
        cv::Mat cColour(30, 41, CV_8UC3);
        cv::randu(cColour, 0, 256);
        QVERIFY(bufPut(nColour, cColour.data, qsizetype(cColour.step[0])));
        QVERIFY(bufExportTiff(nGrey, cDir.filePath("grey.tif")));
        QVERIFY(bufExportTiff(nColour, cDir.filePath("colour.tif")));
        const QImage cGreyBack(cDir.filePath("grey.tif"));
        QCOMPARE(cGreyBack.size(), QSize(41, 30));
        QVERIFY(cGreyBack.isGrayscale());
        const QImage cColourBack = QImage(cDir.filePath("colour.tif")).convertToFormat(QImage::Format_RGB888);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 41; ++x) {
                // qGray() weights the channels by 11, 16 and 5 out of 32, so three equal channels
                // give back exactly the stored grey.
                QCOMPARE(qGray(cGreyBack.pixel(x, y)), int(cGrey.at<uchar>(y, x)));
                const cv::Vec3b c = cColour.at<cv::Vec3b>(y, x); // the buffer's own order: red, green, blue
                QCOMPARE(cColourBack.pixel(x, y), qRgb(c[0], c[1], c[2]));
            }
        // The folder does not exist in the fresh temporary directory, so the file cannot be
        // opened. The single error counted next also shows that the two exports above raised none.
        QVERIFY(!bufExportTiff(nGrey, cDir.filePath("missing/grey.tif")));
        QCOMPARE(mcErrors.size(), 1);
        QVERIFY(mcErrors.first().startsWith("bufExportTiff"));
        objFree(nGrey);
        objFree(nColour);
    }

    // The factors are 4, 8 and 2 in both directions, then 4 across and 2 down, and last 2.25 by
    // about 2.13, where source pixels are shared between target pixels.
    void resizeAveragesBlocks_data()
    {
        QTest::addColumn<QSize>("from");
        QTest::addColumn<QSize>("to");
        QTest::newRow("quarter") << QSize(96, 64) << QSize(24, 16);
        QTest::newRow("eighth") << QSize(96, 64) << QSize(12, 8);
        QTest::newRow("half") << QSize(96, 64) << QSize(48, 32);
        QTest::newRow("unequal factors") << QSize(96, 64) << QSize(24, 32);
        QTest::newRow("not whole") << QSize(90, 64) << QSize(40, 30);
    }

    void resizeAveragesBlocks()
    {
        QFETCH(QSize, from);
        QFETCH(QSize, to);
        cv::Mat c(from.height(), from.width(), CV_8U);
        cv::randu(c, 0, 256);
        c.row(0).setTo(255); // the largest sums
        const MIL_ID a = fromMat(c), b = bufAlloc(mnSys, to.width(), to.height(), 1);
        // No factor is passed; it follows from the sizes of the two buffers.
        QVERIFY(imResize(a, b));
        cv::Mat cExpected;
        cv::resize(c, cExpected, cv::Size(to.width(), to.height()), 0, 0, cv::INTER_AREA);
        cv::Mat cDiff;
        cv::absdiff(toMat(b), cExpected, cDiff);
        double rMax = 0;
        cv::minMaxLoc(cDiff, nullptr, &rMax);
        // One grey level is allowed, for a different rounding of the averages than OpenCV's.
        QVERIFY2(rMax <= 1, qPrintable(QString::number(rMax)));
        objFree(a);
        objFree(b);
    }
};

// QImage works without a GUI application, so the test runs without a display.
QTEST_GUILESS_MAIN(tst_milLayer)
#include "tst_milLayer.moc"

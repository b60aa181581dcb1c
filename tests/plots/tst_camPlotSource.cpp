// The camera line-profile source on synthetic frames: every profile equals the pixel values along its line.

#include <QSignalSpy>
#include <QtTest>

#include "plots/tcCamPlotSource.h"

namespace
{
// Pixel (x, y) holds a value no other pixel of a small frame holds.
QImage codedFrame(int anWidth, int anHeight)
{
    QImage cImage(anWidth, anHeight, QImage::Format_Grayscale8);
    for (int y = 0; y < anHeight; ++y)
        for (int x = 0; x < anWidth; ++x)
            cImage.scanLine(y)[x] = uchar((y * anWidth + x) % 251);
    return cImage;
}

// Reads one byte per pixel, so it fits Grayscale8 frames but not the RGB32 frame of the colour
// test.
int value(const QImage &arImage, int anX, int anY)
{
    return arImage.constScanLine(anY)[anX];
}
} // namespace

// Each test makes its own sources without a parent, feeds frames through newImage and reads
// profile() right afterwards, so the profile must be complete when newImage returns. Kinds 0 to 3
// are row, column, falling diagonal and rising diagonal.
class tst_CamPlotSource : public QObject
{
    Q_OBJECT

private slots:
    void namesAndKeys();
    void profilesFollowTheLines();
    void positionAndOutsideTheFrame();
    void colourFramesUseTheLargestComponent();
    void oneUpdatePerFrame();
};

void tst_CamPlotSource::namesAndKeys()
{
    const QStringList cNames{"H. Center", "V. Center", "Diagonal TL->BR", "Diagonal TR->BL"};
    const QStringList cKeys{"57632876-aa27-4a86-b4dc-f5eca03568fe", "8167c15e-f6ca-46b5-850c-c6823ea148a5",
                            "7a4c79b5-fab0-42a6-bbab-ebbbfc4f02d4", "3b759c4a-f1d4-40a1-8872-f22ade94808e"};
    for (int nKind = 0; nKind < 4; ++nKind) {
        tcCamPlotSource cSource(nullptr, nKind);
        QCOMPARE(cSource.name(), cNames[nKind]);
        QCOMPARE(cSource.key(), QUuid(cKeys[nKind]));
        // Starting at -1 shows that yLimits really writes both values.
        double dMin = -1, dMax = -1;
        cSource.yLimits(dMin, dMax);
        QCOMPARE(dMin, 0.0);
        QCOMPARE(dMax, 255.0);
    }
    // A kind outside the four profiles still gives a usable object: it carries an error name and
    // emits nothing when a frame arrives.
    tcCamPlotSource cError(nullptr, tcCamPlotSource::eeNumPlot);
    QCOMPARE(cError.name(), QString("Error eeNumPlot"));
    QSignalSpy cSeries(&cError, tnPlotSource::seriesUpdate);
    cError.newImage(codedFrame(8, 8));
    QCOMPARE(cSeries.count(), 0);
}

void tst_CamPlotSource::profilesFollowTheLines()
{
    const int nW = 40, nH = 30;
    const QImage cFrame = codedFrame(nW, nH);
    tcCamPlotSource cRow(nullptr, 0), cColumn(nullptr, 1), cDown(nullptr, 2), cUp(nullptr, 3);
    for (tcCamPlotSource *pSource : {&cRow, &cColumn, &cDown, &cUp})
        pSource->newImage(cFrame);
    QCOMPARE(cRow.profileLength(), nW);
    QCOMPARE(cColumn.profileLength(), nH);
    for (int x = 0; x < nW; ++x) {
        // The default row is the middle one, 30 / 2 = 15; the column below uses 40 / 2 = 20.
        QCOMPARE(cRow.profile()[x], QPointF(x, value(cFrame, x, nH / 2)));
        // The diagonals have one point per column, with the row cut down to an integer. At x = 10
        // the falling one reads row 7 (from 7.5) and the rising one row 21 (from 21.75). The
        // falling one scales by the height, the rising one by the height less one; at x = 39 they
        // reach rows 29 and 0, both inside the frame.
        QCOMPARE(cDown.profile()[x], QPointF(x, value(cFrame, x, int(double(x) * nH / nW))));
        QCOMPARE(cUp.profile()[x], QPointF(x, value(cFrame, x, int((nH - 1) - double(x) * (nH - 1) / nW))));
    }
    for (int y = 0; y < nH; ++y)
        QCOMPARE(cColumn.profile()[y], QPointF(y, value(cFrame, nW / 2, y)));
    // The rising diagonal starts at the bottom-left corner.
    QCOMPARE(cUp.profile()[0].y(), double(value(cFrame, 0, nH - 1)));
}

void tst_CamPlotSource::positionAndOutsideTheFrame()
{
    const QImage cFrame = codedFrame(16, 12);
    tcCamPlotSource cRow(nullptr, 0);
    cRow.setPosition(3);
    cRow.newImage(cFrame);
    QCOMPARE(cRow.profile()[5].y(), double(value(cFrame, 5, 3)));
    // Row 50 lies below the 12 rows: the profile keeps its full width of 16 points, all zero, and
    // must not hold on to the previous frame's values.
    cRow.setPosition(50);
    cRow.newImage(cFrame);
    QCOMPARE(cRow.profile().size(), 16);
    for (const QPointF &rPoint : cRow.profile())
        QCOMPARE(rPoint.y(), 0.0);
    // -1 brings back the centre, row 12 / 2 = 6, where pixel 5 holds 101.
    cRow.setPosition(-1);
    cRow.newImage(cFrame);
    QCOMPARE(cRow.profile()[5].y(), double(value(cFrame, 5, 6)));
    // Diagonals ignore the position.
    tcCamPlotSource cDown(nullptr, 2);
    // If the position counted, x = 8 would read row 7 instead of 8 * 12 / 16 = 6.
    cDown.setPosition(7);
    cDown.newImage(cFrame);
    QCOMPARE(cDown.profile()[8].y(), double(value(cFrame, 8, 6)));
}

void tst_CamPlotSource::colourFramesUseTheLargestComponent()
{
    QImage cFrame(4, 3, QImage::Format_RGB32);
    cFrame.fill(qRgb(10, 200, 30));
    // The default row of a frame 3 high is 1, so this pixel lies on the profile. Its largest
    // component is 250, while a grey conversion would give a far smaller number.
    cFrame.setPixel(1, 1, qRgb(250, 5, 5));
    tcCamPlotSource cRow(nullptr, 0);
    cRow.newImage(cFrame);
    QCOMPARE(cRow.profile()[0].y(), 200.0);
    QCOMPARE(cRow.profile()[1].y(), 250.0);
}

void tst_CamPlotSource::oneUpdatePerFrame()
{
    tcCamPlotSource cColumn(nullptr, 1);
    QSignalSpy cSeries(&cColumn, tnPlotSource::seriesUpdate);
    const QImage cFrame = codedFrame(10, 10);
    cColumn.newImage(cFrame);
    // The same frame again must signal again: updates follow frames, not changes in content.
    cColumn.newImage(cFrame);
    QCOMPARE(cSeries.count(), 2);
    // The signal's arguments are key, channel and points, hence the indices 0 and 2.
    QCOMPARE(cSeries.at(1).at(0).toUuid(), cColumn.key());
    QCOMPARE(cSeries.at(1).at(2).value<QVector<QPointF>>(), cColumn.profile());
}

QTEST_MAIN(tst_CamPlotSource)
#include "tst_camPlotSource.moc"

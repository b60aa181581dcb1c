// The image analysis page on synthetic frames: profiles in the four plots, the row and column tilt and mean,
// the region of interest, mouse tracking, and frames while hidden.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QtTest>
#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_scale_div.h>

#include "core/tcSettings.h"
#include "plots/tcCamPlotSource.h"
#include "plots/tcSimplePlot.h"
#include "tcFakeGroupDatabase.h"
#include "tnTestFiles.h"
#include "vision/tcImageAnalysisDlg.h"

namespace
{
// Intensity 10 + 2x along every row, whatever the row.
QImage rampFrame(int anWidth, int anHeight)
{
    QImage cImage(anWidth, anHeight, QImage::Format_Grayscale8);
    // The cap at 255 would start at x = 123, where 10 + 2 x 123 = 256. The widest frame used here
    // has 64 columns and peaks at 136, so its ramp stays straight.
    for (int y = 0; y < anHeight; ++y)
        for (int x = 0; x < anWidth; ++x)
            cImage.scanLine(y)[x] = uchar(std::min(255, 10 + 2 * x));
    return cImage;
}
} // namespace

// Gives the page small frames whose profiles can be worked out by hand. A test shows the page,
// sets the region and then passes a frame, in that order, because a hidden page ignores frames and
// the region sets the size and the starting row and column. Source 0 holds the profile along the
// selected row and source 1 the one along the selected column. Results are read from the sources,
// from their curves and from widgets found by object name.
class tst_ImageAnalysisDlg : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startsOnTheFullSensor();
    void profilesAndStatistics();
    void onePixelHighFrame();
    void hiddenPageIgnoresFrames();
    void regionOfInterest();
    void tracking();
};

void tst_ImageAnalysisDlg::initTestCase()
{
    // Settings and groups are in place before the first page is built, so the tests depend neither
    // on the user's own settings nor on the groups of the machine.
    tcSettings::setApplicationSettingsPath(tnTestFiles::tmpDir() + "/qel.ini");
    tcSettings::getSettings()->setValue("Application/applicationGroup", "lensops");
    tcSettings::getSettings()->setValue("Application/expertGroup", "lensops");
    tsFakeGroups cGroups;
    // The faked user belongs to the group named above as both application and expert group.
    cGroups.mcMemberGroups = QStringList{"lensops"};
    cGroups.mcAllGroups = QStringList{"users", "lensops"};
    tcFakeGroupDatabase::install(cGroups);
}

void tst_ImageAnalysisDlg::startsOnTheFullSensor()
{
    tcImageAnalysisDlg cPage;
    QCOMPARE(cPage.windowTitle(), QString("Image Analysis"));
    auto *pRow = cPage.findChild<QSpinBox *>("spinBoxRow");
    // Rows count from 0, so 2048 rows end at 2047, and the page starts in the middle at 1024.
    QCOMPARE(pRow->maximum(), 2047);
    QCOMPARE(pRow->value(), 1024);
    QCOMPARE(cPage.findChild<QSpinBox *>("spinBoxColumn")->value(), 1024);
    for (int k = 0; k < 4; ++k) {
        QCOMPARE(cPage.profilePlot(k)->plot()->axisScaleDiv(QwtPlot::xBottom).upperBound(), 2048.0);
        QCOMPARE(cPage.profilePlot(k)->plot()->axisScaleDiv(QwtPlot::yLeft).upperBound(), 300.0);
        QCOMPARE(cPage.profilePlot(k)->curve(0)->title().text(), cPage.source(k)->name());
    }
}

void tst_ImageAnalysisDlg::profilesAndStatistics()
{
    tcImageAnalysisDlg cPage;
    // Needed before setImage(): hiddenPageIgnoresFrames() shows that the frame would otherwise be
    // dropped.
    cPage.show();
    // Selects the middle of the region, column 32 and row 24.
    cPage.setImageRect(QRect(0, 0, 64, 48));
    const QImage cFrame = rampFrame(64, 48);
    cPage.setImage(cFrame);
    for (int k = 0; k < 4; ++k) {
        const QwtPlotCurve *pCurve = cPage.profilePlot(k)->curve(0);
        QCOMPARE(int(pCurve->dataSize()), cPage.source(k)->profile().size());
    }
    // Point 5 of the row profile is the pixel position with its grey level, 10 + 2 x 5 = 20.
    QCOMPARE(cPage.profilePlot(0)->curve(0)->data()->sample(5), QPointF(5, 20));
    // The ramp climbs 2 grey levels per pixel, and the label shows the slope times 1000.
    QCOMPARE(cPage.findChild<QLabel *>("labelRowSlope")->text(), QString("Tilt Factor : 2000.000"));
    // The mean over columns 0 to 63 is 10 + 2 x 31.5 = 73.
    QCOMPARE(cPage.findChild<QLineEdit *>("lineEditAveRow")->text(), QString("73.0"));
    // Along a column the ramp is flat: tilt 0, the mean is the column's value (10 + 2 x 32).
    QCOMPARE(cPage.findChild<QLabel *>("labelColSlope")->text(), QString("Tilt Factor : 0.000"));
    QCOMPARE(cPage.findChild<QLineEdit *>("lineEditAveCol")->text(), QString("74.0"));
}

void tst_ImageAnalysisDlg::onePixelHighFrame()
{
    tcImageAnalysisDlg cPage;
    cPage.show();
    cPage.setImageRect(QRect(0, 0, 64, 48));
    // A full frame first fills the column's tilt and mean, so the empty texts below prove that
    // they were cleared and not merely never set.
    cPage.setImage(rampFrame(64, 48));
    cPage.setImageRect(QRect(0, 0, 64, 1));
    cPage.setImage(rampFrame(64, 1));
    // With one row the column profile is a single point, which has no slope; the row profile still
    // has 64 points and keeps its tilt.
    QCOMPARE(cPage.source(1)->profile().size(), 1);
    QVERIFY(cPage.findChild<QLabel *>("labelColSlope")->text().isEmpty());
    QVERIFY(cPage.findChild<QLineEdit *>("lineEditAveCol")->text().isEmpty());
    QVERIFY(!cPage.findChild<QLabel *>("labelRowSlope")->text().isEmpty());
}

void tst_ImageAnalysisDlg::hiddenPageIgnoresFrames()
{
    tcImageAnalysisDlg cPage;
    // show() is left out on purpose: neither the source nor the curve may take up this frame.
    cPage.setImage(rampFrame(32, 32));
    QVERIFY(cPage.source(0)->profile().isEmpty());
    QCOMPARE(int(cPage.profilePlot(0)->curve(0)->dataSize()), 0);
}

void tst_ImageAnalysisDlg::regionOfInterest()
{
    tcImageAnalysisDlg cPage;
    // A region without width is ignored, so the full sensor range stays.
    cPage.setImageRect(QRect(0, 0, 0, 10));
    QCOMPARE(cPage.findChild<QSpinBox *>("spinBoxColumn")->maximum(), 2047);
    // The offset of 100 does not enter the row and column numbers, which count inside the region:
    // the columns end at 639 and the middle is 320 and 240.
    cPage.setImageRect(QRect(100, 0, 640, 480));
    QCOMPARE(cPage.findChild<QSpinBox *>("spinBoxColumn")->maximum(), 639);
    QCOMPARE(cPage.findChild<QSpinBox *>("spinBoxColumn")->value(), 320);
    QCOMPARE(cPage.findChild<QSpinBox *>("spinBoxRow")->value(), 240);
    QCOMPARE(cPage.profilePlot(3)->plot()->axisScaleDiv(QwtPlot::xBottom).upperBound(), 640.0);
}

void tst_ImageAnalysisDlg::tracking()
{
    tcImageAnalysisDlg cPage;
    cPage.show();
    cPage.setImageRect(QRect(0, 0, 64, 48));
    // With both tracking boxes off the mouse has no effect, and the column stays at the middle,
    // 32.
    cPage.setMousePosition(QPoint(7, 9), QPointF(), false);
    QCOMPARE(cPage.findChild<QSpinBox *>("spinBoxColumn")->value(), 32);
    cPage.findChild<QCheckBox *>("checkBoxTrackX")->setChecked(true);
    cPage.findChild<QCheckBox *>("checkBoxTrackY")->setChecked(true);
    cPage.setMousePosition(QPoint(7, 9), QPointF(), false);
    QCOMPARE(cPage.findChild<QSpinBox *>("spinBoxColumn")->value(), 7);
    QCOMPARE(cPage.findChild<QSpinBox *>("spinBoxRow")->value(), 9);
    // The row source samples row 9 from the next frame on.
    QImage cFrame = rampFrame(64, 48);
    // The ramp has 10 + 2 x 3 = 16 here and the other rows keep it, so reading 255 proves that row
    // 9 was sampled.
    cFrame.scanLine(9)[3] = 255;
    cPage.setImage(cFrame);
    QCOMPARE(cPage.source(0)->profile()[3].y(), 255.0);
    // Column 7 has 10 + 14 = 24 in row 9 as well, since the changed pixel lies in column 3.
    QCOMPARE(cPage.source(1)->profile()[9].y(), double(10 + 2 * 7));
}

QTEST_MAIN(tst_ImageAnalysisDlg)
#include "tst_imageAnalysisDlg.moc"

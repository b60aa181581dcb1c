// The gauge scan plot: the curve and picture of a known scan, the idle countdown, saturation, recorded
// scans, bounded counts, zooming, the CSV file read back by Python's csv, and the 50 ms refresh.

#include <QMessageBox>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QtTest>
#include <qwt_plot_curve.h>
#include <qwt_plot_marker.h>
#include <qwt_scale_div.h>

#include "core/tcSettings.h"
#include "tnBoxAnswerer.h"
#include "plots/tcPlotWidget.h"
#include "plots/tcPlotZoomer.h"
#include "plots/tcZarPlot.h"
#include "scanFixtures.h"
#include "tnPythonCsv.h"
#include "tnTestFiles.h"

// Most tests give a bare tcZarPlot known scans through setData and read back curve, label and
// axes. The widget around it, which stores arriving scans and passes the latest one on at each
// refresh, is used where the picture, the timing or the settings matter.
class tst_ScanPlot : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void showsTheScanPeaks();
    void idleAfterElevenTicks();
    void saturation_data();
    void saturation();
    void recordedScanPrefix();
    void emptyScanKeepsLabelAndScales();
    void countsBoundedByTheRecord();
    void zoomKeepsScalesUntilZoomOut();
    void markerPressDisablesZoomer();
    void csvReadBack();
    void csvFailureSaysSo();
    void widgetRefreshesLatestOnly();
    void thresholdsFromSettings();
};

void tst_ScanPlot::showsTheScanPeaks()
{
    tcPlotWidget cWidget;
    cWidget.resize(726, 500);
    tcZarPlot *pPlot = cWidget.plot();
    QCOMPARE(pPlot->statusText(), QString());
    const tpDataZar pScan = makeScan(42, 4000, {1000.0, 2500.0});
    pPlot->setData(pScan);
    QwtPlotCurve *pPeaks = pPlot->peaksCurve();
    QCOMPARE(int(pPeaks->dataSize()), 4000);
    // x is the sample index times the scaling, 1000 * 0.001 = 1.0, and y is the height 20000 plus
    // the baseline 100.
    QCOMPARE(pPeaks->data()->sample(1000), QPointF(1.0, 20100.0));
    QCOMPARE(pPeaks->data()->sample(2500).y(), 20100.0);
    QCOMPARE(pPeaks->data()->sample(0).y(), 100.0);
    // The x axis ends at the last sample, 3999 * 0.001; the y axis stays at 32768 whatever the
    // peak height.
    QCOMPARE(pPlot->axisScaleDiv(QwtPlot::xBottom).upperBound(), 3.999);
    QCOMPARE(pPlot->axisScaleDiv(QwtPlot::yLeft).upperBound(), 32768.0);
    QCOMPARE(pPlot->statusText(), QString(" Scan: 42"));
    QCOMPARE(pPlot->statusColor(), QColor(Qt::white));

    // The picture: the curve colour is found high up (near the peak tops) at the two peak columns only.
    const QImage cImage = cWidget.grab().toImage();
    const QWidget *pCanvas = pPlot->canvas();
    // canvasMap() gives pixels relative to the canvas, while the grabbed image covers the whole
    // widget, so the canvas origin is added for reading and subtracted again for the scale.
    const QPoint cOrigin = pCanvas->mapTo(&cWidget, QPoint(0, 0));
    const QwtScaleMap cX = pPlot->canvasMap(QwtPlot::xBottom);
    const QwtScaleMap cY = pPlot->canvasMap(QwtPlot::yLeft);
    // 19000 lies just below the tops at 20100, where the curve is a few samples wide and far above
    // the baseline.
    const int nRow = cOrigin.y() + int(cY.transform(19000.0));
    // Accepts the normal curve colour (0, 179, 242); white and grey have equal components and
    // cannot match.
    auto isCurve = [](QRgb aRgb) { return qBlue(aRgb) > 150 && qRed(aRgb) < 80; };
    QList<double> cHits;
    for (int x = cOrigin.x(); x < cOrigin.x() + pCanvas->width(); ++x) {
        if (isCurve(cImage.pixel(x, nRow)))
            cHits.append(cX.invTransform(x - cOrigin.x()));
    }
    QVERIFY(!cHits.isEmpty());
    // This loop allows no hit away from the peaks, and the two checks after it require a hit at
    // both. The tolerance 0.05 is 50 samples.
    for (double dX : cHits)
        QVERIFY2(std::fabs(dX - 1.0) < 0.05 || std::fabs(dX - 2.5) < 0.05, qPrintable(QString::number(dX)));
    QVERIFY(std::any_of(cHits.cbegin(), cHits.cend(), [](double d) { return std::fabs(d - 1.0) < 0.05; }));
    QVERIFY(std::any_of(cHits.cbegin(), cHits.cend(), [](double d) { return std::fabs(d - 2.5) < 0.05; }));
}

void tst_ScanPlot::idleAfterElevenTicks()
{
    tcZarPlot cPlot;
    const tpDataZar pScan = makeScan(7, 100, {50.0});
    cPlot.setData(pScan);
    // The first setData brings the scan, and these ten repeats still count as live. The eleventh,
    // after the loop, turns the label to Idle, and a new scan ends that at once.
    for (int i = 0; i < 10; ++i) {
        cPlot.setData(pScan);
        QCOMPARE(cPlot.statusText(), QString(" Scan: 7"));
    }
    cPlot.setData(pScan);
    QCOMPARE(cPlot.statusText(), QString("Idle"));
    cPlot.setData(makeScan(8, 100, {50.0}));
    QCOMPARE(cPlot.statusText(), QString(" Scan: 8"));
}

void tst_ScanPlot::saturation_data()
{
    QTest::addColumn<double>("height");
    QTest::addColumn<bool>("saturated");
    // The limit itself is allowed: 29400 + 100 = 29500 stays normal, one more is saturated.
    QTest::newRow("29500 is not saturated") << 29400.0 << false;
    QTest::newRow("29501 is") << 29401.0 << true;
}

void tst_ScanPlot::saturation()
{
    QFETCH(double, height);
    QFETCH(bool, saturated);
    tcZarPlot cPlot;
    QSignalSpy cMessages(&cPlot, &tcZarPlot::newStatusMsg);
    cPlot.setData(makeScan(1, 200, {100.0}, height)); // the baseline adds 100
    QCOMPARE(cPlot.peaksCurve()->pen().color(), saturated ? QColor(Qt::red) : QColor(0, 179, 242));
    // A normal scan sends an empty message, which is what clears an earlier warning.
    QCOMPARE(cMessages.last().at(0).toString(), saturated ? QString("Detector is saturated, reduce GAIN") : QString());
    // Saturation is judged per scan, so a low scan brings back the normal colour.
    cPlot.setData(makeScan(2, 200, {100.0}, 1000.0));
    QCOMPARE(cPlot.peaksCurve()->pen().color(), QColor(0, 179, 242));
    QCOMPARE(cMessages.last().at(0).toString(), QString());
}

void tst_ScanPlot::recordedScanPrefix()
{
    tcZarPlot cPlot;
    tpDataZar pScan = makeScan(300, 100, {20.0});
    // The fixture zeroes the status, so this is the only bit set.
    pScan->status |= tsDataZar::cnStatusPlayback;
    cPlot.setData(pScan);
    QCOMPARE(cPlot.statusText(), QString("PB Scan: 300"));
    QCOMPARE(cPlot.statusColor(), QColor(Qt::yellow));
}

void tst_ScanPlot::emptyScanKeepsLabelAndScales()
{
    tcZarPlot cPlot;
    cPlot.setData(makeScan(5, 2000, {700.0}));
    cPlot.setData(makeScan(6, 0, {}));
    QCOMPARE(int(cPlot.peaksCurve()->dataSize()), 0);
    // The empty scan clears the curve but changes neither label nor axis: both still describe scan
    // 5 with its 2000 samples.
    QCOMPARE(cPlot.statusText(), QString(" Scan: 5"));
    QCOMPARE(cPlot.axisScaleDiv(QwtPlot::xBottom).upperBound(), 1.999);
}

void tst_ScanPlot::countsBoundedByTheRecord()
{
    tcZarPlot cPlot;
    tpDataZar pScan = makeScan(9, tsDataZar::cnMaxSamples, {100.0});
    // The largest unsigned count would turn into -1 as an int, so it has to be bounded before any
    // such conversion.
    pScan->num_samples = 0xFFFFFFFFu;
    pScan->num_peaks = 1000;
    cPlot.setData(pScan);
    QCOMPARE(int(cPlot.peaksCurve()->dataSize()), tsDataZar::cnMaxSamples);
    tpDataZar pBadScale = makeScan(10, 100, {10.0});
    // With NaN as scaling no sample has a usable x, so the curve must be empty.
    pBadScale->scaling = qQNaN();
    cPlot.setData(pBadScale);
    QCOMPARE(int(cPlot.peaksCurve()->dataSize()), 0);
}

void tst_ScanPlot::zoomKeepsScalesUntilZoomOut()
{
    tcZarPlot cPlot;
    cPlot.setData(makeScan(1, 3000, {1000.0}));
    cPlot.AutoScale();
    // Index 0 is the unzoomed base; AutoScale adds one step on top of it.
    QCOMPARE(int(cPlot.zoomer()->zoomRectIndex()), 1);
    const QwtScaleDiv cZoomedY = cPlot.axisScaleDiv(QwtPlot::yLeft);
    // The lowest sample is 100 and the highest 20100; the zoomed axis runs from 75 to 25125.
    QCOMPARE(cZoomedY.lowerBound(), 75.0);
    QCOMPARE(cZoomedY.upperBound(), 20100.0 * 1.25);
    cPlot.setData(makeScan(2, 4000, {1000.0}));
    // The longer scan would reach 3.999, but while zoomed the axis keeps the end of the first
    // scan.
    QVERIFY(std::fabs(cPlot.axisScaleDiv(QwtPlot::xBottom).upperBound() - 2.999) < 1e-6);
    QCOMPARE(cPlot.axisScaleDiv(QwtPlot::yLeft).upperBound(), 20100.0 * 1.25);
    // The markers sit at the new edges.
    QCOMPARE(cPlot.xMarker()->yValue(), 20100.0 * 1.25);
    cPlot.ZoomOutFull();
    QCOMPARE(int(cPlot.zoomer()->zoomRectIndex()), 0);
    // The full scale returns with this scan: at index 0 setData fits the axes again.
    cPlot.setData(makeScan(3, 4000, {1000.0}));
    QCOMPARE(cPlot.axisScaleDiv(QwtPlot::xBottom).upperBound(), 3.999);
}

void tst_ScanPlot::markerPressDisablesZoomer()
{
    tcZarPlot cPlot;
    cPlot.resize(600, 400);
    cPlot.show();
    // The canvas gets its final size when the window is laid out; the pixel positions below depend
    // on it.
    QVERIFY(QTest::qWaitForWindowExposed(&cPlot));
    cPlot.setData(makeScan(1, 3000, {1000.0}));
    QWidget *pCanvas = cPlot.canvas();
    // The Y marker lies at value 0, so the press two pixels above that row is close enough to pick
    // it.
    const int nY0 = int(cPlot.canvasMap(QwtPlot::yLeft).transform(0.0));
    QTest::mousePress(pCanvas, Qt::LeftButton, Qt::NoModifier, QPoint(pCanvas->width() / 2, nY0 - 2));
    QVERIFY(!cPlot.zoomer()->isEnabled()); // the hidden Y marker is picked all the same
    QTest::mouseRelease(pCanvas, Qt::LeftButton, Qt::NoModifier, QPoint(pCanvas->width() / 2, nY0 - 2));
    // The zoomer is off just while a marker is held, so that one drag cannot both move the marker
    // and draw a zoom rectangle.
    QVERIFY(cPlot.zoomer()->isEnabled());
    // Away from the markers a left drag is the zoomer's rubber band.
    const QPoint cFrom(pCanvas->width() / 3, pCanvas->height() / 4);
    const QPoint cTo(pCanvas->width() / 2, pCanvas->height() / 2);
    QMouseEvent cPress(QEvent::MouseButtonPress, cFrom, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pCanvas, &cPress);
    QVERIFY(cPlot.zoomer()->isEnabled());
    // Built by hand so that the left button counts as held during the move.
    QMouseEvent cMove(QEvent::MouseMove, cTo, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pCanvas, &cMove);
    QMouseEvent cRelease(QEvent::MouseButtonRelease, cTo, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(pCanvas, &cRelease);
    QCOMPARE(int(cPlot.zoomer()->zoomRectIndex()), 1);
}

void tst_ScanPlot::csvReadBack()
{
    tcZarPlot cPlot;
    // Two points at 2.5 make a vertical step from 150 to 300.
    cPlot.setThresholdPoints({{0, 150}, {2.5, 150}, {2.5, 300}, {4096, 300}});
    cPlot.setData(makeScan(1, 6, {2.0}, 1000.0, 0.5));
    const QString cPath = tnTestFiles::tmpDir() + "/scan.csv";
    QVERIFY(cPlot.saveTo(cPath));
    bool bOk = false;
    const QList<QStringList> cRows = tnPythonCsv::read(cPath, &bOk);
    QVERIFY(bOk);
    // One header and six samples. The four threshold points share the first rows, and the rows
    // after them leave those two columns blank.
    QCOMPARE(cRows.size(), 7);
    QCOMPARE(cRows[0], (QStringList{"Peaks(x)", "Peaks(y)", "Thresholds(x)", "Thresholds(y)", ""}));
    // Sample 0 is two steps from the peak: 100 + 1000 * exp(-0.08) rounds to 1023. The empty last
    // field comes from the comma at the end of the line.
    QCOMPARE(cRows[1], (QStringList{"0", "1023", "0", "150", ""}));
    QCOMPARE(cRows[2], (QStringList{"0.5", "1080", "2.5", "150", ""}));
    QCOMPARE(cRows[3], (QStringList{"1", "1100", "2.5", "300", ""}));
    QCOMPARE(cRows[4], (QStringList{"1.5", "1080", "4096", "300", ""}));
    QCOMPARE(cRows[6], (QStringList{"2.5", "935", "", "", ""}));
    // Every line, the header included, ends with a comma.
    for (const QByteArray &rLine : tnTestFiles::readAll(cPath).split('\n'))
        QVERIFY(rLine.isEmpty() || rLine.endsWith(','));
}

void tst_ScanPlot::csvFailureSaysSo()
{
    QStringList cTexts;
    // Closes the error box so that saveTo can return. The function refers to the local list, so it
    // has to be removed before the list goes away.
    tnTest::setMessageBoxAnswerer([&cTexts](QMessageBox &arBox) {
        cTexts.append(arBox.text());
        arBox.close();
    });
    tcZarPlot cPlot;
    cPlot.setData(makeScan(1, 6, {2.0}));
    QVERIFY(!cPlot.saveTo(tnTestFiles::tmpDir() + "/no/such/folder/scan.csv"));
    tnTest::setMessageBoxAnswerer(nullptr);
    QCOMPARE(cTexts.size(), 1);
    QVERIFY(cTexts.first().startsWith("Unable to save file"));
}

void tst_ScanPlot::widgetRefreshesLatestOnly()
{
    tcPlotWidget cWidget;
    cWidget.refresh(); // nothing yet
    QCOMPARE(cWidget.plot()->statusText(), QString());
    cWidget.onChannelUpdate(makeScan(1, 100, {10.0}));
    cWidget.onChannelUpdate(makeScan(2, 100, {10.0}));
    QCOMPARE(cWidget.plot()->statusText(), QString()); // nothing is drawn on arrival
    // Nor while the plot is not shown.
    cWidget.refresh();
    QCOMPARE(cWidget.plot()->statusText(), QString());
    cWidget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&cWidget));
    // From here the widget's own timer does the refresh. Scan 1 was replaced before any drawing,
    // so the label goes straight to 2.
    QTRY_COMPARE(cWidget.plot()->statusText(), QString(" Scan: 2"));
    // With no new scan the timer keeps passing the same one, and eleven repeats at 50 ms take a
    // little over half a second. The long timeout is slack for a slow machine.
    QTRY_COMPARE_WITH_TIMEOUT(cWidget.plot()->statusText(), QString("Idle"), 10000);
}

void tst_ScanPlot::thresholdsFromSettings()
{
    {
        // The block lets go of the settings before the widget reads them. endArray() also stores
        // the array size, without which a reader would find no entries.
        tpSettings pSettings = tcSettings::getSettings();
        pSettings->beginGroup("zar");
        pSettings->beginWriteArray("threshold");
        pSettings->setArrayIndex(0);
        pSettings->setValue("offset", 2.0);
        pSettings->setValue("value", 400);
        pSettings->endArray();
        pSettings->endGroup();
    }
    tcPlotWidget cWidget;
    cWidget.updateSettings();
    const QwtPlotCurve *pThresholds = cWidget.plot()->thresholdsCurve();
    // One stored threshold gives three points: it starts at offset 2.0 and is carried on with the
    // same value to 4096.
    QCOMPARE(int(pThresholds->dataSize()), 3);
    QCOMPARE(pThresholds->data()->sample(1), QPointF(2.0, 400));
    QCOMPARE(pThresholds->data()->sample(2), QPointF(4096, 400));
}

// Runs first, so the threshold array written above goes to the temporary file and the widgets read
// it from there.
void tst_ScanPlot::initTestCase()
{
    // Never the system-wide settings file.
    tcSettings::setApplicationSettingsPath(tnTestFiles::tmpDir() + "/qel.ini");
}

QTEST_MAIN(tst_ScanPlot)
#include "tst_scanPlot.moc"

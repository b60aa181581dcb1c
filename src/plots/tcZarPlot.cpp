/*
 * Draws one gauge scan as a curve with a threshold curve over it, and lets the operator zoom, drag
 * two marker lines, copy and save. setData takes the scans and may be handed the same record
 * again, which is how a source that has stopped is noticed. The zoomer and the plot share the
 * canvas's mouse events: a press near a marker line takes the mouse from the zoomer, and the
 * release gives it back. A drag leaves the class as a threshold signal, and the curves reach a
 * file through tnPlotCsv.
 */
#include "plots/tcZarPlot.h"

#include "plots/tnPlotCsv.h"
#include "plots/tcPlotZoomer.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_marker.h>
#include <qwt_plot_textlabel.h>
#include <qwt_scale_div.h>
#include <qwt_scale_map.h>
#include <qwt_symbol.h>
#include <qwt_text.h>

#include <algorithm>
#include <cmath>

namespace
{
const QColor kPeaksColor(0, 179, 242);
const QColor kMarkerGrey(240, 240, 240);
// A strict limit: a press 4 pixels from a marker line picks it, one 5 pixels away does not.
constexpr int kPickPixels = 5;

QwtText timesText(const QString &arText)
{
    QwtText cText(arText);
    cText.setFont(QFont(QStringLiteral("Times"), 8));
    return cText;
}
} // namespace

tcZarPlot::tcZarPlot(QWidget *apParent) : QwtPlot(apParent)
{
    mpPeaks = new QwtPlotCurve(tr("Peaks"));
    mpPeaks->setRenderHint(QwtPlotItem::RenderAntialiased, true);
    mpPeaks->setPen(QPen(kPeaksColor));
    mpPeaks->attach(this);
    setAxisScale(xBottom, 0, 4200);

    mpThresholds = new QwtPlotCurve(tr("Thresholds"));
    mpThresholds->setRenderHint(QwtPlotItem::RenderAntialiased, true);
    mpThresholds->setPen(QPen(Qt::yellow));
    mpThresholds->attach(this);

    // setAxisScale only records the range; the scale divisions that place the markers below are
    // computed here.
    updateAxes();
    mpYMarker = new QwtPlotMarker;
    mpYMarker->setLineStyle(QwtPlotMarker::HLine);
    // The line is drawn at the y value; the x value only places the symbol, here at the right
    // edge. The other marker mirrors this with its symbol at the top edge.
    mpYMarker->setValue(axisScaleDiv(xBottom).upperBound(), 0.0);
    mpYMarker->setLinePen(QPen(Qt::yellow, 0, Qt::DashDotLine));
    mpYMarker->setLabelAlignment(Qt::AlignRight | Qt::AlignBottom);
    mpYMarker->setSymbol(new QwtSymbol(QwtSymbol::Rect, QBrush(Qt::white), QPen(kMarkerGrey), QSize(15, 8)));
    mpYMarker->attach(this);
    mpXMarker = new QwtPlotMarker;
    mpXMarker->setLineStyle(QwtPlotMarker::VLine);
    mpXMarker->setValue(0.0, axisScaleDiv(yLeft).upperBound());
    mpXMarker->setLinePen(QPen(kMarkerGrey, 0, Qt::DashDotLine));
    mpXMarker->setLabelAlignment(Qt::AlignRight | Qt::AlignBottom);
    mpXMarker->setSymbol(new QwtSymbol(QwtSymbol::Rect, QBrush(Qt::white), QPen(kMarkerGrey), QSize(8, 15)));
    mpXMarker->attach(this);

    mpStatus = new QwtPlotTextLabel;
    mpStatus->attach(this);

    mpZoomer = new tcPlotZoomer(canvas());
    // The right button stays free for the context menu.
    mpZoomer->setMousePattern(QwtEventPattern::MouseSelect2, Qt::NoButton);
    mpZoomer->setRubberBandPen(QPen(Qt::white));
    mpZoomer->setTrackerPen(QPen(Qt::white));
    connect(mpZoomer, &QwtPlotZoomer::zoomed, this, &tcZarPlot::zoomed);
    // The plot filters its canvas's events since the canvas was made; the zoomer's filter, installed later,
    // sees every event first.

    mpAutoScale = new QAction(tr("Vertical Autoscale"), this);
    mpZoomOutFull = new QAction(tr("Zoom out Full"), this);
    mpZoomOutStep = new QAction(tr("Zoom out Step"), this);
    mpSave = new QAction(tr("Save..."), this);
    mpSave->setToolTip(tr("Save data to a CSV file..."));
    connect(mpAutoScale, &QAction::triggered, this, &tcZarPlot::AutoScale);
    connect(mpZoomOutFull, &QAction::triggered, this, &tcZarPlot::ZoomOutFull);
    connect(mpZoomOutStep, &QAction::triggered, this, &tcZarPlot::ZoomOutStep);
    connect(mpSave, &QAction::triggered, this, &tcZarPlot::slotSave);
}

tcZarPlot::~tcZarPlot() = default;

QString tcZarPlot::statusText() const
{
    return mpStatus->text().text();
}

QColor tcZarPlot::statusColor() const
{
    return mpStatus->text().color();
}

// Changes the label only; setData, the caller, replots afterwards.
void tcZarPlot::setStatus(const QString &arText, const QColor &arColor)
{
    QwtText cText(arText);
    cText.setColor(arColor);
    cText.setRenderFlags(Qt::AlignTop | Qt::AlignRight);
    mpStatus->setText(cText);
}

// Runs in three stages: a repeated record only counts towards idle, a record without drawable
// samples clears the curve, and the rest set curve, colour, axes and status together before a
// single replot.
void tcZarPlot::setData(const tpDataZar &apData)
{
    // Compares the record's identity, not its samples. A new record sets the countdown to 10, ten
    // repeats bring it to 0 and the eleventh shows "Idle"; until then the last scan's status
    // stays.
    if (apData == mpLastShown) {
        if (mnIdleCountdown > 0)
            --mnIdleCountdown;
        else
            setStatus(tr("Idle"), Qt::white);
        replot();
        return;
    }
    mnIdleCountdown = cnIdleTicks;
    mpLastShown = apData;

    QVector<QPointF> cPoints;
    const double dScale = apData ? apData->scaling : 0.0;
    // The counts come from the gauge or a recording: bounded by the record, and a scale that is not a
    // number draws nothing rather than a curve at infinity.
    if (apData && std::isfinite(dScale)) {
        const int nCount = apData->sampleCount();
        cPoints.reserve(nCount);
        for (int i = 0; i < nCount; ++i)
            cPoints.append(QPointF(i * dScale, double(apData->samples[i])));
    }
    // Leaves early because the maximum and the last point below need at least one sample. Axes,
    // pen and status text keep what the previous scan gave them.
    if (cPoints.isEmpty()) {
        mpPeaks->setSamples(QVector<QPointF>());
        replot();
        return;
    }
    mpPeaks->setSamples(cPoints);
    const double dMax = std::max_element(cPoints.cbegin(), cPoints.cend(), [](const QPointF &a, const QPointF &b) {
                            return a.y() < b.y();
                        })->y();
    QPen cPen = mpPeaks->pen();
    // A peak of exactly 29500 still counts as unsaturated. Both branches set the pen and send a
    // message, so the first scan below the limit restores the colour and clears the warning.
    if (dMax > cnSaturation) {
        cPen.setColor(Qt::red);
        mpPeaks->setPen(cPen);
        emit newStatusMsg(tr("Detector is saturated, reduce GAIN"));
    } else {
        cPen.setColor(kPeaksColor);
        mpPeaks->setPen(cPen);
        emit newStatusMsg(QString());
    }
    // The axes follow the scan only while the zoom stack is at its base; otherwise each new scan
    // would throw the operator out of the zoomed view. For 1000 samples at a scaling of 0.5 the x
    // axis ends at 499.5, the last sample's position.
    if (mpZoomer->zoomRectIndex() == 0) {
        setAxisScale(xBottom, 0, cPoints.last().x());
        setAxisScale(yLeft, 0, mnAmplitudeFullScale);
        mpZoomer->setZoomBase(false);
    }
    // apData cannot be null here, since a null record gives no points and has returned above.
    const bool bPlayback = (apData->status & tsDataZar::cnStatusPlayback) != 0;
    mcSourcePrefix = bPlayback ? QStringLiteral("PB") : QString();
    setStatus(tr("%1 Scan: %2").arg(mcSourcePrefix).arg(apData->scan_index), bPlayback ? Qt::yellow : Qt::white);
    replot();
}

void tcZarPlot::setThresholdPoints(const QVector<QPointF> &arPoints)
{
    mpThresholds->setSamples(arPoints);
}

// Any value other than 0 and 1 counts as millimetres, which matches the initial unit of 2.
QString tcZarPlot::unitName(int anUnit)
{
    switch (anUnit) {
    case 0:
        return tr("µm");
    case 1:
        return tr("mils");
    default:
        return tr("mm");
    }
}

// Only the axis title changes with the unit; the samples already in the curve are not converted.
void tcZarPlot::setThicknessUnits(int anUnit)
{
    mnThicknessUnit = anUnit;
    setAxisTitle(xBottom, timesText(tr("Optical Path Length (%1)").arg(unitName(anUnit))));
    ZoomOutFull();
}

void tcZarPlot::showXMarker(bool abOn)
{
    mpXMarker->setVisible(abOn);
}

void tcZarPlot::showYMarker(bool abOn)
{
    mpYMarker->setVisible(abOn);
}

// Moves the marker symbols to the right and top edges of the new view, as they would otherwise
// stay at the old bounds. The positions of the lines themselves do not change.
void tcZarPlot::zoomed(const QRectF &)
{
    mpYMarker->setXValue(axisScaleDiv(xBottom).upperBound());
    mpXMarker->setYValue(axisScaleDiv(yLeft).upperBound());
    replot();
}

// Fits the vertical range to the samples inside the visible horizontal range, which is kept. The
// result goes onto the zoom stack, so a step out undoes it and setData leaves these axes alone.
void tcZarPlot::AutoScale()
{
    const float fLower = float(axisScaleDiv(xBottom).lowerBound());
    const float fUpper = float(axisScaleDiv(xBottom).upperBound());
    float fMin = 0.0f;
    float fMax = 0.0f;
    const size_t nCount = mpPeaks->dataSize();
    for (size_t i = 0; i < nCount; ++i) {
        const QPointF cPoint = mpPeaks->data()->sample(i);
        const float fX = float(cPoint.x());
        if (fX < fLower || fX > fUpper)
            continue;
        const float fY = float(cPoint.y());
        // 0 counts as not yet set.
        if (fMin == 0.0f || fY < fMin)
            fMin = fY;
        if (fMax == 0.0f || fY > fMax)
            fMax = fY;
    }
    // The last argument is a height, not an upper bound. With a minimum of 1000 and a maximum of
    // 20000 the view starts at 750 and is 24250 high, so it ends at 25000.
    mpZoomer->zoom(QRectF(double(fLower), double(fMin) * 0.75, double(fUpper - fLower),
                          double(fMax) * 1.25 - double(fMin) * 0.75));
}

void tcZarPlot::ZoomOutFull()
{
    mpZoomer->zoom(0);
}

void tcZarPlot::ZoomOutStep()
{
    mpZoomer->zoom(-1);
}

// Compares in canvas pixels, so the catch distance is the same at every zoom. Where the two lines
// cross, the horizontal one wins. A press away from both clears the selection and leaves the
// zoomer on.
bool tcZarPlot::pickMarker(const QPoint &arPos)
{
    const double dY = canvasMap(yLeft).transform(mpYMarker->yValue());
    const double dX = canvasMap(xBottom).transform(mpXMarker->xValue());
    if (std::fabs(arPos.y() - dY) < kPickPixels)
        mpSelected = mpYMarker;
    else if (std::fabs(arPos.x() - dX) < kPickPixels)
        mpSelected = mpXMarker;
    else
        mpSelected = nullptr;
    // Keeps the zoomer from drawing its rubber band while a marker is dragged.
    if (mpSelected)
        mpZoomer->setEnabled(false);
    return mpSelected != nullptr;
}

// Handles a marker drag from press to release. Returning true ends the handling of these mouse
// events here, while all other canvas events go on to QwtPlot, whose own filter needs them.
bool tcZarPlot::eventFilter(QObject *apObject, QEvent *apEvent)
{
    if (apObject != canvas())
        return QwtPlot::eventFilter(apObject, apEvent);
    switch (apEvent->type()) {
    case QEvent::MouseButtonPress:
        pickMarker(static_cast<QMouseEvent *>(apEvent)->pos());
        return true;
    case QEvent::MouseMove:
        if (mpSelected) {
            const QPoint cPos = static_cast<QMouseEvent *>(apEvent)->pos();
            // The marker is not moved here: the new value only goes out as a signal, and only
            // while the mouse is within the axis range. The bounds are ordered first because a
            // scale may run downwards. The y value is cut to an integer, 1234.9 to 1234.
            if (mpSelected == mpYMarker) {
                const double dY = invTransform(yLeft, cPos.y());
                const QwtScaleDiv &rDiv = axisScaleDiv(yLeft);
                if (dY >= std::min(rDiv.lowerBound(), rDiv.upperBound()) &&
                    dY <= std::max(rDiv.lowerBound(), rDiv.upperBound()))
                    emit thresholdYChanged(int(dY));
            } else {
                const double dX = invTransform(xBottom, cPos.x());
                const QwtScaleDiv &rDiv = axisScaleDiv(xBottom);
                if (dX >= std::min(rDiv.lowerBound(), rDiv.upperBound()) &&
                    dX <= std::max(rDiv.lowerBound(), rDiv.upperBound()))
                    emit thresholdXChanged(dX);
            }
        }
        return true;
    case QEvent::MouseButtonRelease:
        // The zoomer saw the press before pickMarker disabled it and may have begun a selection.
        // The reset drops that, so enabling it again does not resume a half-made zoom.
        if (!mpZoomer->isEnabled()) {
            mpZoomer->reset();
            mpZoomer->setEnabled(true);
        }
        mpSelected = nullptr;
        return true;
    default:
        return QwtPlot::eventFilter(apObject, apEvent);
    }
}

void tcZarPlot::contextMenuEvent(QContextMenuEvent *apEvent)
{
    QMenu cMenu(this);
    cMenu.addAction(mpAutoScale);
    cMenu.addAction(mpZoomOutFull);
    cMenu.addAction(mpZoomOutStep);
    // Belongs to the menu and goes with it, unlike the other actions, which are the plot's
    // children and are reused.
    QAction *pCopy = cMenu.addAction(tr("Copy"), this, &tcZarPlot::copyToClipboard);
    pCopy->setShortcut(QKeySequence());
    cMenu.addAction(mpSave);
    cMenu.exec(apEvent->globalPos());
}

void tcZarPlot::copyToClipboard()
{
    QApplication::clipboard()->setPixmap(grab());
}

void tcZarPlot::slotSave()
{
    const QString cPath = tnPlotCsv::askFile(this);
    if (!cPath.isEmpty())
        saveTo(cPath);
}

bool tcZarPlot::saveTo(const QString &arPath)
{
    // No decimals for y, since the samples are plotted as counts; threshold values are rounded to
    // whole numbers in the file too.
    return tnPlotCsv::save(arPath, tnPlotCsv::curvesText(*this, 0));
}

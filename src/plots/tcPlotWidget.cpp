/*
 * Separates the arrival of scans from drawing. onChannelUpdate() only stores the scan, overwriting
 * the one before, and a 50 ms timer calls refresh(), which passes the stored scan to the plot
 * while the widget is visible. Of three scans arriving within one interval only the last is drawn.
 * Marker, unit and threshold settings go straight to the plot without waiting for the timer.
 */
#include "plots/tcPlotWidget.h"

#include "core/tcSettings.h"
#include "core/tnSystem.h"
#include "plots/tcZarPlot.h"

#include <QHBoxLayout>
#include <QTimerEvent>
#include <qwt_plot_grid.h>
#include <qwt_scale_widget.h>
#include <qwt_text.h>

namespace
{
constexpr int kRefreshMs = 50;
}

tcPlotWidget::tcPlotWidget(QWidget *apParent) : QWidget(apParent)
{
    setObjectName(QStringLiteral("PlotWidget"));
    mpPlot = new tcZarPlot(this);
    auto *pLayout = new QHBoxLayout(this);
    pLayout->addWidget(mpPlot);
    mpPlot->setCanvasBackground(QBrush(Qt::black));
    const QFont cFont(QStringLiteral("Times"), 8);
    QwtText cLeft(tr("Amplitude (counts)"));
    cLeft.setFont(cFont);
    QwtText cBottom(tr("Optical Path Length (mm)"));
    cBottom.setFont(cFont);
    mpPlot->setAxisTitle(QwtPlot::yLeft, cLeft);
    mpPlot->setAxisTitle(QwtPlot::xBottom, cBottom);
    mpPlot->axisWidget(QwtPlot::yLeft)->setFont(cFont);
    mpPlot->axisWidget(QwtPlot::xBottom)->setFont(cFont);
    mpPlot->showXMarker(true);
    mpPlot->showYMarker(false);
    auto *pGrid = new QwtPlotGrid;
    pGrid->enableX(true);
    pGrid->enableY(true);
    pGrid->setPen(QColor(mnGridGrey, mnGridGrey, mnGridGrey), 0, Qt::DashDotLine);
    // attach() hands the grid to the plot, which deletes it with its other items.
    pGrid->attach(mpPlot);
    mpPlot->replot();
    mnTimerId = startTimer(kRefreshMs, Qt::CoarseTimer);
}

tcPlotWidget::~tcPlotWidget() = default;

void tcPlotWidget::onChannelUpdate(tpDataZar apData)
{
    mpLatest = apData;
}

void tcPlotWidget::refresh()
{
    // A plot nobody sees (its tab in the background) is not redrawn; the next tick after it shows draws the
    // latest scan.
    if (mpLatest && isVisible())
        mpPlot->setData(mpLatest);
}

void tcPlotWidget::timerEvent(QTimerEvent *apEvent)
{
    if (apEvent->timerId() == mnTimerId)
        refresh();
    else
        QWidget::timerEvent(apEvent);
}

void tcPlotWidget::setThicknessUnits(teThicknessUnits units)
{
    meUnits = units;
    mpPlot->setThicknessUnits(int(units));
}

void tcPlotWidget::updateSettings()
{
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->beginGroup(QStringLiteral("zar"));
    // The curve is read while the group is open, so its keys are looked up under zar; the group is
    // closed again before the replot.
    mpPlot->setThresholdPoints(tnSystem::loadThresholdCurve(pSettings));
    pSettings->endGroup();
    mpPlot->replot();
}

void tcPlotWidget::showXMarker(bool abOn)
{
    mpPlot->showXMarker(abOn);
}

void tcPlotWidget::showYMarker(bool abOn)
{
    mpPlot->showYMarker(abOn);
}

void tcPlotWidget::setThresholdPoints(QVector<QPointF> alPoints)
{
    mpPlot->setThresholdPoints(alPoints);
    mpPlot->replot();
}

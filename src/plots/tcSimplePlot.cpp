/*
 * Draws numbered curves with zoom, a context menu, CSV export and copying as a picture. addCurve()
 * returns the number by which the other methods find the curve; an unknown number is ignored.
 * setData() replaces a curve's samples and redraws, while the style and symbol setters leave the
 * redraw to later. The range setters also reset the zoomer's base, so zooming out ends at the
 * range set last. The context menu is built anew for each request from the widget's actions and
 * the curves' present state.
 */
#include "plots/tcSimplePlot.h"

#include "plots/tnPlotCsv.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QMenu>
#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_symbol.h>
#include <qwt_text.h>

namespace
{
const QColor kCurveColours[] = {Qt::yellow, Qt::red, Qt::green, Qt::cyan, Qt::white, Qt::lightGray, Qt::magenta,
                                Qt::darkYellow};
constexpr int kColourCount = int(sizeof(kCurveColours) / sizeof(kCurveColours[0]));
const QColor kRubberBand(Qt::darkGreen);
} // namespace

tcSimplePlot::Zoomer::Zoomer(QWidget *apCanvas) : QwtPlotZoomer(apCanvas, true)
{
    setRubberBandPen(QPen(kRubberBand));
    setTrackerMode(QwtPicker::AlwaysOn);
    // Moves zooming out to Ctrl+Shift+right click for the base and Ctrl+right click for one step
    // back; by default a plain right click would zoom out, and that one opens the context menu.
    setMousePattern(QwtEventPattern::MouseSelect2, Qt::RightButton, Qt::ControlModifier | Qt::ShiftModifier);
    setMousePattern(QwtEventPattern::MouseSelect3, Qt::RightButton, Qt::ControlModifier);
}

QwtText tcSimplePlot::Zoomer::trackerTextF(const QPointF &arPos) const
{
    // With 1 digit for X and 3 for Y, the point 2, 0.5 reads "2.0,0.500".
    QwtText cText(QStringLiteral("%1,%2").arg(arPos.x(), 0, 'f', mnXDigits).arg(arPos.y(), 0, 'f', mnYDigits));
    cText.setColor(Qt::white);
    cText.setBorderPen(QPen(kRubberBand));
    cText.setBorderRadius(6);
    QColor cBackground = kRubberBand;
    // 170 of 255: the curves stay visible through the label.
    cBackground.setAlpha(170);
    cText.setBackgroundBrush(cBackground);
    return cText;
}

tcSimplePlot::tcSimplePlot(QWidget *apParent) : QWidget(apParent)
{
    mpPlot = new QwtPlot(this);
    mpPlot->setCanvasBackground(QBrush(Qt::black));
    mpGrid = new QwtPlotGrid;
    mpGrid->enableX(true);
    mpGrid->enableY(true);
    mpGrid->setMajorPen(QPen(Qt::gray, 0, Qt::DashDotLine));
    mpGrid->setMinorPen(QPen(Qt::lightGray, 0, Qt::DotLine));
    mpGrid->attach(mpPlot);
    auto *pLayout = new QHBoxLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->addWidget(mpPlot);

    auto *pGrid = new QAction(tr("Grid"), this);
    pGrid->setObjectName(QStringLiteral("actionGrid"));
    pGrid->setCheckable(true);
    pGrid->setChecked(true);
    pGrid->setToolTip(tr("Show/Hide the grid"));
    auto *pSave = new QAction(tr("Save"), this);
    pSave->setObjectName(QStringLiteral("actionSave"));
    pSave->setToolTip(tr("Save data to a CSV file..."));
    // Registered on the widget, because buildContextMenu() takes them from actions().
    addAction(pGrid);
    addAction(pSave);
    connect(pGrid, &QAction::toggled, this, [this](bool abOn) {
        mpGrid->setVisible(abOn);
        mpPlot->replot();
    });
    connect(pSave, &QAction::triggered, this, &tcSimplePlot::slotSave);

    mpZoomer = new Zoomer(mpPlot->canvas());
    mpPlot->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(mpPlot, &QWidget::customContextMenuRequested, this, &tcSimplePlot::slot_CustomContextMenu);
}

tcSimplePlot::~tcSimplePlot() = default;

int tcSimplePlot::addCurve(const QString &arTitle)
{
    const int nNumber = mvCurves.size();
    auto *pCurve = new QwtPlotCurve(arTitle);
    // Eight colours, then again from the start: curve 8 is yellow like curve 0.
    pCurve->setPen(QPen(kCurveColours[nNumber % kColourCount], 2));
    pCurve->attach(mpPlot);
    mvCurves.append(pCurve);
    return nNumber;
}

QwtPlotCurve *tcSimplePlot::curve(int anCurve) const
{
    return anCurve >= 0 && anCurve < mvCurves.size() ? mvCurves.at(anCurve) : nullptr;
}

void tcSimplePlot::setData(int plot, QVector<QPointF> arData)
{
    QwtPlotCurve *pCurve = curve(plot);
    if (!pCurve)
        return;
    pCurve->setSamples(arData);
    mpPlot->replot();
}

void tcSimplePlot::setData(int plot, std::vector<QPointF> arData)
{
    setData(plot, QVector<QPointF>(arData.cbegin(), arData.cend()));
}

void tcSimplePlot::setXRange(double arMin, double arMax)
{
    // setAxisScale() only stores the limits and updateAxes() applies them, before setZoomBase()
    // takes the current scale as the base and clears the zoom stack.
    mpPlot->setAxisScale(QwtPlot::xBottom, arMin, arMax);
    mpPlot->updateAxes();
    mpZoomer->setZoomBase(true);
}

void tcSimplePlot::setYRange(double arMin, double arMax)
{
    mpPlot->setAxisScale(QwtPlot::yLeft, arMin, arMax);
    mpPlot->updateAxes();
    mpZoomer->setZoomBase(true);
}

void tcSimplePlot::setPrecision(int anAxis, int anDigits)
{
    if (anAxis == QwtPlot::yLeft)
        mpZoomer->mnYDigits = anDigits;
    else if (anAxis == QwtPlot::xBottom)
        mpZoomer->mnXDigits = anDigits;
}

void tcSimplePlot::setCurveStyle(int anCurve, bool abLines)
{
    // Without the line only symbols remain, so a curve with neither is not seen.
    if (QwtPlotCurve *pCurve = curve(anCurve))
        pCurve->setStyle(abLines ? QwtPlotCurve::Lines : QwtPlotCurve::NoCurve);
}

void tcSimplePlot::setCurveSymbol(int anCurve, bool abOn)
{
    QwtPlotCurve *pCurve = curve(anCurve);
    if (!pCurve)
        return;
    const QColor cColour = pCurve->pen().color();
    // The curve takes ownership of the symbol and deletes the previous one; null removes it.
    pCurve->setSymbol(abOn ? new QwtSymbol(QwtSymbol::Rect, QBrush(cColour), QPen(cColour), QSize(3, 3)) : nullptr);
}

QMenu *tcSimplePlot::buildContextMenu()
{
    auto *pMenu = new QMenu(this);
    pMenu->addActions(actions());
    // -1 goes back one step in the zoom stack, 0 goes to its base.
    pMenu->addAction(tr("Zoom out One"), this, [this] { mpZoomer->zoom(-1); })->setShortcut(QKeySequence());
    pMenu->addAction(tr("Zoom out Full"), this, [this] { mpZoomer->zoom(0); })->setShortcut(QKeySequence());
    for (QwtPlotCurve *pCurve : qAsConst(mvCurves)) {
        QAction *pShow = pMenu->addAction(pCurve->title().text());
        pShow->setCheckable(true);
        pShow->setChecked(pCurve->isVisible());
        // Takes effect at the next redraw.
        connect(pShow, &QAction::toggled, this, [pCurve](bool abOn) { pCurve->setVisible(abOn); });
    }
    pMenu->addAction(tr("Copy"), this, &tcSimplePlot::copyToClipboard)->setShortcut(QKeySequence());
    if (mbYScaleMenu)
        buildYScaleMenu(pMenu);
    return pMenu;
}

void tcSimplePlot::buildYScaleMenu(QMenu *apMenu)
{
    QMenu *pScale = apMenu->addMenu(tr("Y scale"));
    // Factors to millimetres, the unit this menu assumes for the Y axis.
    const struct
    {
        const char *mpName;
        double mdScale;
    } kUnits[] = {{"nm", 0.000001}, {"um", 0.001}, {"mm", 1.0}, {"cm", 10.0}};
    for (const auto &rUnit : kUnits) {
        QMenu *pUnit = pScale->addMenu(QString::fromLatin1(rUnit.mpName));
        for (double dStep : {1.0, 2.0, 5.0, 10.0, 20.0, 50.0, 100.0, 200.0, 500.0}) {
            // 50 under um gives 50 * 0.001 = 0.05, an axis from -0.05 to 0.05.
            const double dHalf = dStep * rUnit.mdScale;
            pUnit->addAction(QString::number(dStep, 'g', 6), this, [this, dHalf] { setYScale(dHalf); });
        }
    }
}

void tcSimplePlot::setYScale(double adHalfRange)
{
    mpPlot->setAxisScale(QwtPlot::yLeft, -adHalfRange, adHalfRange);
    mpPlot->updateAxes();
    mpZoomer->setZoomBase(true);
}

void tcSimplePlot::slot_CustomContextMenu(const QPoint &pos)
{
    // The menu has this widget as parent and would otherwise live as long as it; the scoped
    // pointer deletes it once exec() returns.
    QScopedPointer<QMenu> pMenu(buildContextMenu());
    // The position is relative to mpPlot, which sent the signal, so mpPlot has to convert it.
    pMenu->exec(mpPlot->mapToGlobal(pos));
}

void tcSimplePlot::copyToClipboard()
{
    // A picture of the whole widget, not the sample values.
    QApplication::clipboard()->setPixmap(grab());
}

void tcSimplePlot::slotSave()
{
    const QString cPath = tnPlotCsv::askFile(this);
    if (!cPath.isEmpty())
        saveTo(cPath);
}

// Works without a dialog, so code that already has a path can call it directly; slotSave() is the
// interactive way in.
bool tcSimplePlot::saveTo(const QString &arPath)
{
    return tnPlotCsv::save(arPath, tnPlotCsv::curvesText(*mpPlot, mnCsvDecimals));
}

/*
 * Plots live samples as curves over wall-clock time and connects the plot to its legend, zoomer,
 * menu, side panel and stored settings. addSource() files one curve per channel under the source's
 * key, and updateData() uses that key and the channel index to find the curve for each new sample.
 * The two Y spin boxes hold the Y range: auto-scaling, zooming and source limits write to them,
 * and updateYAxes() turns their values into the axis. tick() moves the X window and steps the log,
 * both on the time from now(). After resetData() the store is empty, so the next source counts as
 * the first again and brings its own title and settings.
 */
#include "plots/tcStripChart.h"

#include "core/tcSettings.h"
#include "plots/tcPlotSource.h"
#include "plots/tcStripCurve.h"
#include "plots/tcStripMagnifier.h"
#include "plots/tcStripScaleDraws.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QSpinBox>
#include <QTimerEvent>
#include <qwt_legend.h>
#include <qwt_legend_label.h>
#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_marker.h>
#include <qwt_plot_zoomer.h>
#include <qwt_scale_widget.h>

#include <cmath>
#include <limits>

namespace
{
const QColor kPalette[] = {QColor(0, 113, 188),  QColor(216, 82, 24),  QColor(236, 176, 31), QColor(125, 46, 141),
                           QColor(118, 171, 47), QColor(76, 189, 237), QColor(161, 19, 46)};
constexpr int kPaletteSize = int(sizeof(kPalette) / sizeof(kPalette[0]));
constexpr int kReplotMs = 40;
// Both heights are widget pixels and are compared with "less than", so a chart exactly 250 high
// keeps its X labels and one exactly 400 high keeps both side boxes.
constexpr int kHideXAxisHeight = 250;
constexpr int kSidePanelHeight = 400;
} // namespace

tcStripChart::tcStripChart(QWidget *apParent)
    : QFrame(apParent), tcDebugSource("tcStripChart"), mcTitle(tr("Trend Chart:")),
      mfClock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    // Created before setupUi() because the form takes it as an argument.
    mpLogAction = new QAction(tr("Log Data..."), this);
    mpLogAction->setCheckable(true);
    mcForm.setupUi(this, mpLogAction);
    // Small enough that the size rules below can fold the side panel and the X labels away.
    setMinimumSize(300, 120);
    QwtPlot *pPlot = mcForm.qwtPlot;

    mpLegend = new QwtLegend(mcForm.groupBoxLegend);
    mpLegend->setMaxColumns(1);
    mpLegend->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Checkable entries emit checked() with the item's info, which is how a click in the legend
    // shows or hides a curve.
    mpLegend->setDefaultItemMode(QwtLegendData::Checkable);
    mcForm.legendLayout->addWidget(mpLegend, 0, 0);
    connect(pPlot, &QwtPlot::legendDataChanged, mpLegend, &QwtLegend::updateLegend);
    connect(mpLegend, &QwtLegend::checked, this, &tcStripChart::slot_LegendItemChecked);
    connect(mpLegend, &QwtLegend::clicked, this, &tcStripChart::slot_LegendItemClicked);

    mpZoomer = new QwtPlotZoomer(QwtPlot::xBottom, QwtPlot::yLeft, pPlot->canvas());
    mpZoomer->setTrackerPen(QPen(Qt::white));
    mpZoomer->setRubberBandPen(QPen(Qt::white));
    // Qwt puts this pattern on the plain right button by default. Moving it to Shift plus right
    // button leaves the plain right click to the context menu.
    mpZoomer->setMousePattern(QwtEventPattern::MouseSelect2, Qt::RightButton, Qt::ShiftModifier);
    connect(mpZoomer, &QwtPlotZoomer::zoomed, this, &tcStripChart::zoomed);

    mpGrid = new QwtPlotGrid;
    mpGrid->enableX(true);
    mpGrid->enableY(true);
    mpGrid->setMajorPen(QPen(Qt::gray, 0, Qt::DashDotLine));
    mpGrid->setMinorPen(QPen(Qt::lightGray, 0, Qt::DotLine));
    mpGrid->enableXMin(false);
    mpGrid->enableYMin(false);
    mpGrid->attach(pPlot);

    for (QwtPlotMarker **ppMarker : {&mpMinMarker, &mpMaxMarker}) {
        *ppMarker = new QwtPlotMarker;
        (*ppMarker)->setLineStyle(QwtPlotMarker::HLine);
        (*ppMarker)->setLabelAlignment(Qt::AlignRight | Qt::AlignBottom);
        (*ppMarker)->setLinePen(QPen(Qt::yellow, 0, Qt::DashDotLine));
        (*ppMarker)->setVisible(false);
        (*ppMarker)->attach(pPlot);
    }
    resetMarkers();

    // With the other three axes disabled below, the magnifier is left with the left Y axis; the X
    // range belongs to tick().
    mpMagnifier = new tcStripMagnifier(pPlot->canvas(), *this);
    mpMagnifier->setAxisEnabled(QwtPlot::yRight, false);
    mpMagnifier->setAxisEnabled(QwtPlot::xBottom, false);
    mpMagnifier->setAxisEnabled(QwtPlot::xTop, false);

    // A placeholder range until addCurve() widens it or tick() sets the first time window.
    pPlot->setAxisScale(QwtPlot::xBottom, 0, 100);
    mpTimeDraw = new TimeScaleDraw;
    mpTimeDraw->setLabelRotation(-50.0);
    mpTimeDraw->setLabelAlignment(Qt::AlignLeft | Qt::AlignBottom);
    // The plot takes ownership of a scale draw. The member pointers are kept only to change the
    // format later, so they must not be deleted here.
    pPlot->setAxisScaleDraw(QwtPlot::xBottom, mpTimeDraw);
    mpYDraw = new PrecisionScaleDraw;
    pPlot->setAxisScaleDraw(QwtPlot::yLeft, mpYDraw);
    for (int nAxis : {int(QwtPlot::xBottom), int(QwtPlot::yLeft)}) {
        QFont cFont = pPlot->axisWidget(nAxis)->font();
        cFont.setPixelSize(9);
        pPlot->setAxisFont(nAxis, cFont);
    }
    pPlot->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(pPlot, &QWidget::customContextMenuRequested, this, &tcStripChart::slot_CustomContextMenu);

    const tsStripChartForm &f = mcForm;
    // Connected to triggered, not toggled: a setChecked() call from code would change the check
    // mark without touching the grid.
    connect(f.actionGrid, &QAction::triggered, this, [this](bool abOn) {
        mpGrid->setVisible(abOn);
        replot();
    });
    connect(f.actionMinor_Grid, &QAction::toggled, this, [this](bool abOn) {
        mpGrid->enableXMin(abOn);
        mpGrid->enableYMin(abOn);
        replot();
    });
    // Switching the markers either way discards the old extremes. After switching on, they stay
    // hidden until updateData() has delivered a sample.
    connect(f.actionShow_Min_Max_Markers, &QAction::toggled, this, [this](bool abOn) {
        resetMarkers();
        setMarkersShown(abOn);
        replot();
    });
    connect(f.actionZoom_Out, &QAction::triggered, this, [this] {
        mpZoomer->zoom(0);
        replot();
    });
    connect(f.actionAutoScale_Y, &QAction::triggered, this, &tcStripChart::autoScaleY);
    connect(f.actionClear_Samples, &QAction::triggered, this, &tcStripChart::clearSamples);
    connect(f.actionShow_X_Axis, &QAction::toggled, this, &tcStripChart::slot_showXAxis);
    connect(f.actionPause_Updates, &QAction::toggled, this, &tcStripChart::slot_Pause);
    connect(f.actionShow_ms, &QAction::toggled, this, &tcStripChart::slot_showMs);
    connect(f.actionShow_Left, &QAction::toggled, f.widgetLeft, &QWidget::setVisible);
    connect(f.actionSave, &QAction::triggered, this, &tcStripChart::slotSave);
    connect(mpLogAction, &QAction::toggled, this, &tcStripChart::logData);
    connect(f.doubleSpinBoxYMin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &tcStripChart::updateYAxes);
    connect(f.doubleSpinBoxYMax, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &tcStripChart::updateYAxes);
    connect(f.spinBoxNumSamples, QOverload<int>::of(&QSpinBox::valueChanged), this, &tcStripChart::setMaxSamples);
    // The lambda drops the button's bool argument, so the slot runs with its default null source
    // and looks one up itself.
    connect(f.pushButton_getYLimits, &QPushButton::clicked, this, [this] { setYLimitsForSource(); });
    connect(f.groupBoxLegend, &QGroupBox::toggled, this, &tcStripChart::leftSidegroupBoxChecked);
    connect(f.groupBoxAxes, &QGroupBox::toggled, this, &tcStripChart::leftSidegroupBoxChecked);

    // Single shot, and started by requestReplot() only when idle: the first request fixes the
    // drawing time and later ones within the interval join it. Restarting it on each request would
    // postpone drawing for as long as samples keep arriving.
    mcReplotTimer.setSingleShot(true);
    mcReplotTimer.setInterval(kReplotMs);
    connect(&mcReplotTimer, &QTimer::timeout, this, &tcStripChart::replot);

    updateTitle(QString());
    pPlot->replot();
    mnTimerId = startTimer(1000, Qt::CoarseTimer);
}

tcStripChart::~tcStripChart()
{
    if (mnTimerId)
        killTimer(mnTimerId);
}

void tcStripChart::setClock(tfClock afClock)
{
    // An empty function falls back to the system clock, since now() calls mfClock unconditionally
    // and an empty std::function would throw.
    mfClock = afClock ? std::move(afClock) : tfClock([] { return QDateTime::currentMSecsSinceEpoch(); });
}

double tcStripChart::yMin() const
{
    return mcForm.doubleSpinBoxYMin->value();
}

double tcStripChart::yMax() const
{
    return mcForm.doubleSpinBoxYMax->value();
}

void tcStripChart::addSource(tcPlotSource *apSource)
{
    if (!apSource)
        return;
    const QString cName = apSource->name();
    // Only the first source of an empty chart names it. The debug id has to be set before
    // loadSettings(), because settingsGroup() is built from it.
    if (mcCurves.isEmpty()) {
        setDebugId(cName);
        updateTitle(cName);
        loadSettings();
        connect(
            apSource, &tcPlotSource::plotSourceChanged, this,
            [this](tcPlotSource *apChanged) {
                resetData();
                addSource(apChanged);
            },
            Qt::UniqueConnection);
    }
    const int nChannels = apSource->channelCount();
    for (int nChannel = 0; nChannel < nChannels; ++nChannel) {
        auto *pCurve = new tcStripCurve(nChannel);
        // Channels are numbered from 1 in titles: a source "T" with two channels gives "T 1" and
        // "T 2", one with a single channel just "T".
        pCurve->setTitle(nChannels < 2 ? cName : QStringLiteral("%1 %2").arg(cName).arg(nChannel + 1));
        updateTitle(cName);
        pCurve->setSource(apSource);
        // Counts the entries under all keys, so colours continue across sources. The eighth entry
        // has nEntries 7, and 7 % 7 = 0 takes the first colour again.
        int nEntries = 0;
        for (const auto &rList : qAsConst(mcCurves))
            nEntries += rList.size();
        pCurve->setColor(kPalette[nEntries % kPaletteSize]);
        // Marks the curve as the chart's own, which makes resetData() free it. Curves handed
        // straight to addCurve() are not in this set and are only detached.
        mcOwnCurves.insert(pCurve);
        // A named copy is needed because addCurve() takes the key by non-const reference.
        QUuid cKey = apSource->key();
        addCurve(pCurve, cKey);
    }
    mcForm.pushButton_getYLimits->show();
    double dMin = 0, dMax = 0;
    apSource->yLimits(dMin, dMax);
    // A NaN minimum means the source gives no limits, and the present Y range stays.
    if (!std::isnan(dMin))
        setYLimits(dMin, dMax);
    connect(apSource, tnPlotSource::scalarUpdate, this, &tcStripChart::updateData, Qt::UniqueConnection);
}

void tcStripChart::addCurve(tcStripCurve *apCurve, QUuid &arKey)
{
    if (!apCurve)
        return;
    apCurve->setMaxSamples(mnChartMaximum);
    apCurve->attach(mcForm.qwtPlot);
    if (arKey.isNull())
        arKey = QUuid::createUuid();
    QVector<tcStripCurve *> &rList = mcCurves[arKey];
    // A negative channel is filed in slot 0. Slots without a curve hold null, so code that walks
    // the store has to test each pointer.
    const int nChannel = std::max(apCurve->channel(), 0);
    rList.resize(nChannel + 1);
    rList[nChannel] = apCurve;
    const QRectF cBounds = apCurve->boundingRect();
    const QwtScaleDiv &rDiv = mcForm.qwtPlot->axisScaleDiv(QwtPlot::xBottom);
    // The X range is only ever widened here, so curves already shown stay in view. While not
    // paused, the next tick() that finds a visible curve replaces it with the scrolling window.
    mcForm.qwtPlot->setAxisScale(QwtPlot::xBottom, std::min(rDiv.lowerBound(), cBounds.left()),
                                 std::max(rDiv.upperBound(), cBounds.right()));
    // Must follow attach(), which creates the legend entry whose check mark showCurve() sets.
    showCurve(apCurve, true);
}

void tcStripChart::updateData(QUuid acKey, int anIndex, qlonglong anMsSinceEpoch, double anValue)
{
    // Uses constFind() because operator[] would insert an empty entry for an unknown key, and that
    // entry would count in the title and the context menu. Samples still arriving for a key that
    // resetData() removed end here.
    const auto cIt = mcCurves.constFind(acKey);
    if (cIt == mcCurves.cend() || anIndex < 0 || anIndex >= cIt->size())
        return;
    tcStripCurve *pCurve = cIt->at(anIndex);
    if (!pCurve)
        return;
    // Pausing does not stop this: samples are still stored and drawn while tick() leaves the X
    // range alone.
    pCurve->appendSample(anMsSinceEpoch, anValue);
    if (mbMarkersOn) {
        double dLo = 0, dHi = 0;
        if (pCurve->valueRange(dLo, dHi)) {
            // The markers only move outwards, so they keep extremes whose samples have since left
            // the curve, until resetMarkers() is called.
            mpMinMarker->setYValue(std::min(mpMinMarker->yValue(), dLo));
            mpMaxMarker->setYValue(std::max(mpMaxMarker->yValue(), dHi));
            setMarkersShown(true);
        }
    }
    requestReplot();
}

void tcStripChart::setYLimits(double arMin, double arMax)
{
    // Each changed value emits valueChanged and runs updateYAxes() at once, so the axis briefly
    // combines the new minimum with the old maximum.
    mcForm.doubleSpinBoxYMin->setValue(arMin);
    mcForm.doubleSpinBoxYMax->setValue(arMax);
}

void tcStripChart::setXRange(double arMin, double arMax)
{
    mcForm.qwtPlot->setAxisScale(QwtPlot::xBottom, arMin, arMax);
    // Applies the new scale immediately instead of at the next replot. tick() relies on this,
    // since setZoomBase() reads the current scales right after.
    mcForm.qwtPlot->updateAxes();
}

void tcStripChart::setMaxSamples(int anMax)
{
    mnChartMaximum = anMax;
    for (tcStripCurve *pCurve : attachedCurves())
        pCurve->setMaxSamples(anMax);
}

QList<tcStripCurve *> tcStripChart::attachedCurves() const
{
    // Returns a snapshot, so callers can go on looping while curves are detached. The cast relies
    // on cnRtti being reported by tcStripCurve items alone.
    QList<tcStripCurve *> cCurves;
    for (QwtPlotItem *pItem : mcForm.qwtPlot->itemList(tcStripCurve::cnRtti))
        cCurves.append(static_cast<tcStripCurve *>(pItem));
    return cCurves;
}

void tcStripChart::showCurve(QwtPlotItem *apItem, bool abOn)
{
    if (!apItem)
        return;
    apItem->setVisible(abOn);
    const QList<QWidget *> cWidgets = mpLegend->legendWidgets(mcForm.qwtPlot->itemToInfo(apItem));
    if (cWidgets.size() == 1) {
        if (auto *pLabel = qobject_cast<QwtLegendLabel *>(cWidgets.first()))
            pLabel->setChecked(abOn);
    }
    replot();
}

void tcStripChart::replot()
{
    mcReplotTimer.stop();
    mcForm.qwtPlot->replot();
}

void tcStripChart::requestReplot()
{
    if (!mcReplotTimer.isActive())
        mcReplotTimer.start();
}

// Fits the Y range to the visible curves and rounds it outwards to a tidy step. Every stored
// sample counts, including those outside the X range on screen.
void tcStripChart::autoScaleY()
{
    double dLo = std::numeric_limits<double>::max();
    double dHi = std::numeric_limits<double>::lowest();
    int nCounted = 0;
    for (QwtPlotItem *pItem : mcForm.qwtPlot->itemList()) {
        auto *pCurve = dynamic_cast<QwtPlotCurve *>(pItem);
        if (!pCurve || !pCurve->isVisible())
            continue;
        ++nCounted;
        const size_t nSize = pCurve->dataSize();
        for (size_t i = 0; i < nSize; ++i) {
            const double dY = pCurve->data()->sample(i).y();
            // The running value is the first argument on purpose: std::min and std::max return it
            // when compared with NaN, so NaN samples are skipped.
            dLo = std::min(dLo, dY);
            dHi = std::max(dHi, dY);
        }
    }
    // With visible but empty curves the start values are still in place, dLo is above dHi, and the
    // range is left alone.
    if (nCounted == 0 || dLo > dHi)
        return;
    // A flat line needs an artificial height: 5 becomes 4.995 to 5.005. A line at exactly 0 stays
    // 0 to 0 and is dropped by the dLo < dHi test below.
    if (qFuzzyCompare(dLo, dHi)) {
        // Pad by a relative amount; a range straddling 0 then still opens up around negative values.
        dLo = dLo < 0 ? dLo * 1.001 : dLo * 0.999;
        dHi = dHi < 0 ? dHi * 0.999 : dHi * 1.001;
        DBGLINE(1) << "Y min == yMax... using"
                   << "ymin=" << dLo << "ymax=" << dHi;
    } else {
        // Rounds a tenth of the range up to one leading digit, then moves both ends out to
        // multiples of it. For 0.3 to 9.7 the step is 0.94, dMag is 0.1, the step becomes 1, and
        // the range 0 to 10.
        double dStep = (dHi - dLo) / 10.0;
        const double dMag = std::pow(10.0, std::ceil(std::log10(dStep) - 1.0));
        dStep = std::ceil(dStep / dMag) * dMag;
        if (dStep > 0) {
            dLo = std::floor(dLo / dStep) * dStep;
            dHi = std::ceil(dHi / dStep) * dStep;
        }
    }
    if (dLo < dHi) {
        setYLimits(dLo, dHi);
        // Called explicitly because spin boxes that already hold these values emit no signal, and
        // the axis may have been changed elsewhere.
        updateYAxes();
    }
}

void tcStripChart::updateYAxes()
{
    const double dMin = yMin();
    const double dMax = yMax();
    const double dRange = dMax - dMin;
    // Written as a negated comparison so that NaN is rejected along with zero. A minimum above the
    // maximum passes and gives an inverted axis.
    if (!(std::fabs(dRange) > 0) || !std::isfinite(dRange))
        return;
    QList<double> cTicks;
    // Eleven major ticks split the range into ten equal parts, ends included: -5 to 5 is labelled
    // at every whole number.
    for (int i = 0; i <= 10; ++i)
        cTicks.append(dMin + i * dRange / 10.0);
    QList<double> cMajor[QwtScaleDiv::NTickTypes];
    cMajor[QwtScaleDiv::MajorTick] = cTicks;
    mcForm.qwtPlot->setAxisScaleDiv(QwtPlot::yLeft, QwtScaleDiv(dMin, dMax, cMajor));
    // A range of 0.005 has log10 of about -2.3, truncated to -2, which gives 4 digits. The result
    // is held between 2 and 5.
    const int nDigits = std::abs(int(std::trunc(std::log10(std::fabs(dRange))))) + 2;
    mpYDraw->setPrecision(qBound(2, nDigits, 5));
    replot();
}

void tcStripChart::setYLimitsForSource(tcPlotSource *apSrc)
{
    if (!apSrc) {
        // The store is sorted by key, so the source asked is the one with the lowest key, not
        // necessarily the one added first.
        for (const auto &rList : qAsConst(mcCurves)) {
            if (!rList.isEmpty() && rList.first())
                apSrc = rList.first()->source();
            break;
        }
    }
    if (!apSrc) {
        qWarning() << "tcStripChart::setYLimitsForSource"
                   << "NULL plot source";
        return;
    }
    double dMin = 0, dMax = 0;
    apSrc->yLimits(dMin, dMax);
    if (!std::isnan(dMin))
        setYLimits(dMin, dMax);
}

void tcStripChart::clearSamples()
{
    // A source's reset may rebuild the curves meanwhile; detached ones live until this event is done.
    for (tcStripCurve *pCurve : attachedCurves())
        pCurve->clearSamples();
    resetMarkers();
    replot();
}

void tcStripChart::resetMarkers()
{
    // The sentinels let the first sample set both; markers are drawn only once they hold real extremes.
    mpMinMarker->setYValue(std::numeric_limits<double>::max());
    mpMaxMarker->setYValue(std::numeric_limits<double>::lowest());
    mpMinMarker->setVisible(false);
    mpMaxMarker->setVisible(false);
}

void tcStripChart::setMarkersShown(bool abOn)
{
    mbMarkersOn = abOn;
    // With the sentinels from resetMarkers() the minimum lies above the maximum, which reads as
    // "no sample yet" and keeps both lines hidden.
    const bool bHaveValues = mpMinMarker->yValue() <= mpMaxMarker->yValue();
    mpMinMarker->setVisible(abOn && bHaveValues);
    mpMaxMarker->setVisible(abOn && bHaveValues);
}

void tcStripChart::showLegend(bool abOn)
{
    mcForm.groupBoxLegend->setVisible(abOn);
    mcForm.groupBoxAxes->setVisible(abOn);
}

void tcStripChart::slot_LegendItemChecked(const QVariant &itemInfo, bool abOn, int)
{
    showCurve(mcForm.qwtPlot->infoToItem(itemInfo), abOn);
}

void tcStripChart::slot_LegendItemClicked(const QVariant &, int) {}

void tcStripChart::slot_CustomContextMenu(const QPoint &pos)
{
    const tsStripChartForm &f = mcForm;
    QMenu cMenu(mcForm.qwtPlot);
    cMenu.addAction(f.actionPause_Updates);
    cMenu.addAction(f.actionGrid);
    cMenu.addAction(f.actionMinor_Grid);
    // Counts keys, not curves, so a source with several channels still gets this entry. There is a
    // single marker pair for the whole chart.
    if (mcCurves.size() == 1)
        cMenu.addAction(f.actionShow_Min_Max_Markers);
    cMenu.addAction(f.actionZoom_Out);
    cMenu.addAction(f.actionClear_Samples);
    cMenu.addAction(f.actionAutoScale_Y);
    cMenu.addAction(f.actionShow_X_Axis);
    cMenu.addAction(f.actionShow_Left);
    cMenu.addAction(f.actionSave);
    cMenu.addAction(tr("Copy"), this, [this] { QApplication::clipboard()->setPixmap(grab()); });
    cMenu.addAction(mpLogAction);
    cMenu.addSeparator();
    cMenu.addAction(tr("Reset"), this, &tcStripChart::resetData);
    cMenu.addSeparator();
    cMenu.addActions(mcExtraActions);
    // Runs a nested event loop, so ticks and samples keep being handled while the menu is open.
    // The added actions belong to others and outlive this local menu.
    cMenu.exec(mcForm.qwtPlot->mapToGlobal(pos));
}

void tcStripChart::slot_Pause(bool abChecked)
{
    mbPaused = abChecked;
}

void tcStripChart::slot_showXAxis(bool abChecked)
{
    mcForm.qwtPlot->axisScaleDraw(QwtPlot::xBottom)->enableComponent(QwtAbstractScaleDraw::Labels, abChecked);
    mcForm.qwtPlot->axisWidget(QwtPlot::xBottom)->update();
    // The labels change the height the axis needs, so the layout is recomputed to hand the space
    // to or from the canvas.
    mcForm.qwtPlot->updateLayout();
    replot();
}

void tcStripChart::slot_showMs(bool abOn)
{
    mpTimeDraw->setShowMs(abOn);
    mcForm.qwtPlot->axisWidget(QwtPlot::xBottom)->update();
    mcForm.qwtPlot->updateLayout();
    replot();
}

// Detaches every curve and empties the store without disconnecting the sources; updateData()
// ignores their later samples because the keys are gone.
void tcStripChart::resetData()
{
    for (const auto &rList : qAsConst(mcCurves)) {
        for (tcStripCurve *pCurve : rList) {
            if (!pCurve)
                continue;
            pCurve->detach();
            if (mcOwnCurves.remove(pCurve))
                mvRetired.emplace_back(pCurve);
        }
    }
    mcCurves.clear();
    // Freeing waits for the next pass of the event loop, because this can run inside a loop over
    // the same curves, as in clearSamples(), where deleting them now would leave dangling
    // pointers.
    if (!mvRetired.empty())
        QTimer::singleShot(0, this, [this] { mvRetired.clear(); });
    replot();
}

void tcStripChart::zoomed(const QRectF &arRect)
{
    // The spin boxes pass the zoomed Y range on to updateYAxes(), so panel and axis agree. Taking
    // min and max makes the orientation of the rectangle irrelevant.
    mcForm.doubleSpinBoxYMin->setValue(std::min(arRect.top(), arRect.bottom()));
    mcForm.doubleSpinBoxYMax->setValue(std::max(arRect.top(), arRect.bottom()));
}

void tcStripChart::setLegendTitle(const QString &arTitle)
{
    mcForm.groupBoxLegend->setTitle(arTitle);
}

void tcStripChart::setExtraContextActions(const QList<QAction *> &arActions)
{
    mcExtraActions = arActions;
}

void tcStripChart::setLogActionVisible(bool abOn)
{
    mpLogAction->setVisible(abOn);
}

void tcStripChart::timerEvent(QTimerEvent *apEvent)
{
    if (apEvent->timerId() == mnTimerId)
        tick();
    else
        QFrame::timerEvent(apEvent);
}

void tcStripChart::tick()
{
    const qint64 nNow = now();
    if (!mbPaused) {
        qint64 nWindow = 0;
        for (tcStripCurve *pCurve : attachedCurves()) {
            if (!pCurve->isVisible())
                continue;
            const qint64 nInterval = pCurve->sampleInterval();
            // The window must hold a full buffer of the slowest visible curve; an interval of 0
            // counts as one second. With 500 ms and 100 samples it is 50000 ms, so the axis runs
            // from 49 s ago to 1 s ahead.
            nWindow = std::max(nWindow, (nInterval == 0 ? 1000 : nInterval) * qint64(mnChartMaximum));
        }
        if (nWindow > 0) {
            setXRange(double(nNow + 1000 - nWindow), double(nNow + 1000));
            // "Zoom Out" returns to the scrolling window, not to where the chart started.
            if (mpZoomer->zoomRectIndex() == 0)
                mpZoomer->setZoomBase(false);
            requestReplot();
        }
    }
    // Logging goes on while the display is paused. This step comes before the end test so that the
    // tick that ends the log still gets its logging step.
    logStep();
    if (mnLogEndMs > 0 && nNow >= mnLogEndMs)
        mpLogAction->setChecked(false);
}

void tcStripChart::resizeEvent(QResizeEvent *apEvent)
{
    QFrame::resizeEvent(apEvent);
    const int nHeight = apEvent->size().height();
    // Too low for both boxes, so the axes box gives way. Unchecking it runs
    // leftSidegroupBoxChecked(), which does the actual hiding.
    if (mcForm.groupBoxLegend->isChecked() && mcForm.groupBoxAxes->isChecked() && nHeight < kSidePanelHeight)
        mcForm.groupBoxAxes->setChecked(false);
    // Works in one direction only: the action stays unchecked when the chart grows again, until it
    // is checked from the menu.
    if (nHeight < kHideXAxisHeight) {
        DBGLINE(1) << windowTitle() << "Height below minimum, hiding X axis";
        mcForm.actionShow_X_Axis->setChecked(false);
    }
    const QwtScaleDiv &rDiv = mcForm.qwtPlot->axisScaleDiv(QwtPlot::yLeft);
    const double dLo = rDiv.lowerBound();
    const double dHi = rDiv.upperBound();
    // A low chart gets a step of half the range, so 0 to 10 is labelled about 0, 5 and 10. A step
    // of 0 lets Qwt choose.
    mcForm.qwtPlot->setAxisScale(QwtPlot::yLeft, dLo, dHi, nHeight < kHideXAxisHeight ? (dHi - dLo) / 2.0 : 0.0);
    replot();
}

void tcStripChart::leftSidegroupBoxChecked(bool abOn)
{
    // Depends on sender(), so this must run as a slot of one of the two group boxes; a direct call
    // would be treated as coming from the axes box.
    const bool bLegendBox = sender() == mcForm.groupBoxLegend;
    if (height() < kSidePanelHeight) {
        // On a low chart exactly one of the two panels shows: opening one closes the other, and
        // closing one opens the other.
        mpLegend->setVisible(bLegendBox ? abOn : !abOn);
        mcForm.widgetAxes->setVisible(bLegendBox ? !abOn : abOn);
    } else {
        mpLegend->setVisible(abOn);
        mcForm.widgetAxes->setVisible(abOn);
    }
}

void tcStripChart::closeEvent(QCloseEvent *apEvent)
{
    saveSettings();
    QFrame::closeEvent(apEvent);
}

// An empty text builds the title from the first stored curve plus a count of further keys: three
// keys give " + 2 more". The log file name is read only here, so the title has to be updated again
// after logging starts or stops.
void tcStripChart::updateTitle(const QString &arText)
{
    mcStatusText = arText;
    QString cTitle;
    if (arText.isEmpty()) {
        cTitle = mcTitle;
        if (!mcCurves.isEmpty()) {
            const QVector<tcStripCurve *> &rFirst = mcCurves.first();
            if (!rFirst.isEmpty() && rFirst.first())
                cTitle += rFirst.first()->title().text();
            if (mcCurves.size() > 1)
                cTitle += QStringLiteral(" + %1 more").arg(mcCurves.size() - 1);
        }
    } else {
        cTitle = QStringLiteral("%1 %2").arg(mcTitle, arText);
    }
    if (mpLogFile)
        cTitle += QLatin1Char(' ') + tr("- logging to %1").arg(QDir::toNativeSeparators(mpLogFile->fileName()));
    setWindowTitle(cTitle);
}

QString tcStripChart::settingsGroup() const
{
    // Charts whose debug id is the same share one group, and the last one to save wins.
    return QStringLiteral("tcStripChart_") + debugId();
}

void tcStripChart::loadSettings()
{
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->beginGroup(settingsGroup());
    if (pSettings->contains(QStringLiteral("geometry")))
        restoreGeometry(pSettings->value(QStringLiteral("geometry")).toByteArray());
    const tsStripChartForm &f = mcForm;
    for (QAction *pAction : {f.actionShow_X_Axis, f.actionPause_Updates, f.actionShow_ms, f.actionShow_Left})
        pSettings->restoreChecked(pAction);
    pSettings->restoreDoubleSpinBox(f.doubleSpinBoxYMin);
    pSettings->restoreDoubleSpinBox(f.doubleSpinBoxYMax);
    pSettings->restoreSpinBox(f.spinBoxNumSamples);
    mnSavePrecision = pSettings->value(QStringLiteral("reportPrecision")).toInt();
    pSettings->endGroup();
}

// The keys and widgets must match loadSettings(); one added to only one of the two is never
// restored. closeEvent() calls this, so a chart destroyed without being closed does not save from
// here.
void tcStripChart::saveSettings()
{
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->beginGroup(settingsGroup());
    pSettings->setValue(QStringLiteral("geometry"), saveGeometry());
    const tsStripChartForm &f = mcForm;
    for (QAction *pAction : {f.actionShow_X_Axis, f.actionPause_Updates, f.actionShow_ms, f.actionShow_Left})
        pSettings->saveChecked(pAction);
    pSettings->saveDoubleSpinBox(f.doubleSpinBoxYMin);
    pSettings->saveDoubleSpinBox(f.doubleSpinBoxYMax);
    pSettings->saveSpinBox(f.spinBoxNumSamples);
    pSettings->setValue(QStringLiteral("reportPrecision"), mnSavePrecision);
    pSettings->endGroup();
}

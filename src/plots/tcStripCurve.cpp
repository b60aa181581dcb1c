/*
 * Keeps a trend curve's samples in two parallel vectors with a moving start index, and lets Qwt
 * read them in place through a view object. Both vectors and the index change together under the
 * lock. Each change must end in seriesChanged(), or the view goes on reporting old bounds; no
 * replot is started here.
 */
#include "plots/tcStripCurve.h"

#include "plots/tcPlotSource.h"

#include <QBrush>
#include <QColor>
#include <QMutexLocker>
#include <QPen>
#include <qwt_series_data.h>
#include <qwt_symbol.h>

#include <algorithm>
#include <limits>

// Draws straight from the curve's series, so no copy is made per sample. The bounding rectangle is
// cached until the series change.
class tcStripCurve::tcSeriesView : public QwtSeriesData<QPointF>
{
public:
    explicit tcSeriesView(const tcStripCurve &arCurve) : mrCurve(arCurve) {}

    size_t size() const override { return size_t(mrCurve.sampleCount()); }
    QPointF sample(size_t anIndex) const override
    {
        return QPointF(mrCurve.timeAt(int(anIndex)), mrCurve.valueAt(int(anIndex)));
    }
    QRectF boundingRect() const override
    {
        // qwtBoundingRect visits each sample, so it runs once per change and not once per query.
        if (!mbValid) {
            d_boundingRect = qwtBoundingRect(*this);
            mbValid = true;
        }
        return d_boundingRect;
    }
    void invalidate() { mbValid = false; }

private:
    const tcStripCurve &mrCurve;
    mutable bool mbValid = false;
};

// The reserve covers the worst case before compaction: for a maximum of 100 that is 100 dropped
// plus 101 held samples, within the 202 reserved. setData takes ownership of the view.
tcStripCurve::tcStripCurve(int anChannel) : QwtPlotCurve(QString()), mnChannel(anChannel)
{
    setRenderHint(QwtPlotItem::RenderAntialiased, true);
    mvTimes.reserve(2 * (mnMaximum + 1));
    mvValues.reserve(2 * (mnMaximum + 1));
    mpView = new tcSeriesView(*this);
    setData(mpView);
}

tcStripCurve::~tcStripCurve() = default;

void tcStripCurve::seriesChanged()
{
    mpView->invalidate();
}

void tcStripCurve::appendSample(qint64 anMsSinceEpoch, double arValue)
{
    QMutexLocker cLock(&mcLock);
    // With a maximum of 100, the 102nd sample moves mnHead to 1 and the count stays at 101. Once
    // mnHead reaches 101, the dropped front is removed in one move.
    if (mvTimes.size() - mnHead > mnMaximum)
        ++mnHead;
    if (mnHead > mnMaximum) {
        mvTimes.remove(0, mnHead);
        mvValues.remove(0, mnHead);
        mnHead = 0;
    }
    mvTimes.append(double(anMsSinceEpoch));
    mvValues.append(arValue);
    seriesChanged();
}

void tcStripCurve::setMaxSamples(int anMax)
{
    if (anMax == mnMaximum)
        return;
    QMutexLocker cLock(&mcLock);
    // The dropped front goes first, otherwise the resize below would count it among the samples to
    // keep.
    mvTimes.remove(0, mnHead);
    mvValues.remove(0, mnHead);
    mnHead = 0;
    if (anMax > mnMaximum) {
        mvTimes.reserve(2 * (anMax + 1));
        mvValues.reserve(2 * (anMax + 1));
    } else {
        // Keeps the oldest samples; later appends drop from the front again.
        mvTimes.resize(std::min(mvTimes.size(), std::max(anMax, 0)));
        mvValues.resize(mvTimes.size());
        // reserve() alone does not give memory back, so the vectors are squeezed before the
        // smaller reserve.
        mvTimes.squeeze();
        mvValues.squeeze();
        mvTimes.reserve(2 * (anMax + 1));
        mvValues.reserve(2 * (anMax + 1));
    }
    mnMaximum = anMax;
    seriesChanged();
}

void tcStripCurve::clearSamples()
{
    {
        QMutexLocker cLock(&mcLock);
        mvTimes.resize(0);
        mvValues.resize(0);
        mnHead = 0;
        seriesChanged();
    }
    // Called after the lock is released: the mutex is not recursive, so a reset that led back into
    // this curve would otherwise block.
    if (mpSource)
        mpSource->reset();
}

qint64 tcStripCurve::sampleInterval() const
{
    const int nCount = sampleCount();
    if (nCount == 0)
        return 0;
    const qint64 nSpan = qint64(timeAt(nCount - 1) - timeAt(0));
    // Divides by the count, not by the gaps: samples at 0, 100 and 200 ms give 200 / 3 = 66.
    return nSpan / nCount;
}

bool tcStripCurve::valueRange(double &arMin, double &arMax) const
{
    const int nCount = sampleCount();
    if (nCount == 0)
        return false;
    const auto cBegin = mvValues.cbegin() + mnHead;
    const auto cRange = std::minmax_element(cBegin, mvValues.cend());
    arMin = *cRange.first;
    arMax = *cRange.second;
    return true;
}

void tcStripCurve::setColor(const QColor &arColor)
{
    QPen cPen = pen();
    cPen.setColor(arColor);
    setPen(cPen);
    // The symbol stores its own pen, so it is rebuilt after setPen; setSymbol deletes the previous
    // one.
    setSymbol(new QwtSymbol(QwtSymbol::Rect, brush(), pen(), QSize(3, 3)));
}

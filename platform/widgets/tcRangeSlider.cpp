/*
 * Draws a slider with two handles and turns mouse positions into a pair of values. Values and
 * pixels are converted by valueAt and positionOf, which share the geometry of grooveLength, so
 * painting and picking a handle agree. A left press picks a handle, moves drag it and a release
 * lets it go; these changes, like those made by callers, go through setValues, which orders,
 * clamps, repaints and emits.
 */
#include "platform/widgets/tcRangeSlider.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPalette>

namespace
{
// Half a handle is kept free at both ends of the groove, so a handle at the minimum or maximum
// still lies inside the widget.
constexpr int cnHandle = 10; // handle extent along the groove, pixels
constexpr int cnGroove = 4;  // groove thickness
} // namespace

tcRangeSlider::tcRangeSlider(Qt::Orientation aeOrientation, QWidget *apParent)
    : QWidget(apParent), meOrientation(aeOrientation)
{
    setFocusPolicy(Qt::ClickFocus);
    setSizePolicy(meOrientation == Qt::Horizontal ? QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed)
                                                  : QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding));
}

// An inverted range collapses to its minimum: setRange(10, 5) gives 10 to 10. The handles are then
// clamped again, which emits valuesChanged if either value has to change.
void tcRangeSlider::setRange(int anMinimum, int anMaximum)
{
    mnMinimum = anMinimum;
    mnMaximum = qMax(anMinimum, anMaximum);
    setValues(mnLow, mnHigh);
}

// Arguments in the wrong order are swapped, so setValues(80, 20) in a range of 0 to 99 gives 20
// and 80. Returning when nothing changes keeps slots that write the values back from looping.
void tcRangeSlider::setValues(int anLow, int anHigh)
{
    const int nLow = qBound(mnMinimum, qMin(anLow, anHigh), mnMaximum);
    const int nHigh = qBound(mnMinimum, qMax(anLow, anHigh), mnMaximum);
    if (nLow == mnLow && nHigh == mnHigh)
        return;
    mnLow = nLow;
    mnHigh = nHigh;
    update();
    emit valuesChanged(mnLow, mnHigh);
}

int tcRangeSlider::grooveLength() const
{
    const int nExtent = meOrientation == Qt::Horizontal ? width() : height();
    return qMax(1, nExtent - cnHandle);
}

// Distance from the minimum's end, pixels.
int tcRangeSlider::along(const QPoint &arPos) const
{
    if (meOrientation == Qt::Horizontal)
        return arPos.x() - cnHandle / 2;
    return height() - 1 - cnHandle / 2 - arPos.y();
}

// In a 110 pixel wide slider the groove is 100 pixels; x = 55 lies 50 along it, and with 0 to 99
// the fraction 0.5 gives 49.5, rounded to 50. Positions beyond the ends give the end values.
int tcRangeSlider::valueAt(const QPoint &arPos) const
{
    const int nSpan = mnMaximum - mnMinimum;
    const double rFraction = qBound(0.0, double(along(arPos)) / grooveLength(), 1.0);
    return mnMinimum + qRound(rFraction * nSpan);
}

QPoint tcRangeSlider::positionOf(int anValue) const
{
    // At least 1, so a range of a single value does not divide by zero.
    const int nSpan = qMax(1, mnMaximum - mnMinimum);
    const int nAlong = qRound(double(anValue - mnMinimum) * grooveLength() / nSpan) + cnHandle / 2;
    if (meOrientation == Qt::Horizontal)
        return QPoint(nAlong, height() / 2);
    return QPoint(width() / 2, height() - 1 - nAlong);
}

QRect tcRangeSlider::handleRect(int anValue) const
{
    const QPoint cCentre = positionOf(anValue);
    if (meOrientation == Qt::Horizontal)
        return QRect(cCentre.x() - cnHandle / 2, 0, cnHandle, height());
    return QRect(0, cCentre.y() - cnHandle / 2, width(), cnHandle);
}

QSize tcRangeSlider::sizeHint() const
{
    return meOrientation == Qt::Horizontal ? QSize(120, 20) : QSize(20, 120);
}

QSize tcRangeSlider::minimumSizeHint() const
{
    return meOrientation == Qt::Horizontal ? QSize(3 * cnHandle, 12) : QSize(12, 3 * cnHandle);
}

void tcRangeSlider::paintEvent(QPaintEvent *)
{
    QPainter cPainter(this);
    const QPalette &rPalette = palette();
    const QPoint cLow = positionOf(mnLow);
    const QPoint cHigh = positionOf(mnHigh);
    QRect cGroove, cSpan;
    if (meOrientation == Qt::Horizontal) {
        cGroove = QRect(cnHandle / 2, (height() - cnGroove) / 2, grooveLength(), cnGroove);
        cSpan = QRect(QPoint(cLow.x(), cGroove.top()), QPoint(cHigh.x(), cGroove.bottom()));
    } else {
        cGroove = QRect((width() - cnGroove) / 2, cnHandle / 2, cnGroove, grooveLength());
        cSpan = QRect(QPoint(cGroove.left(), cHigh.y()), QPoint(cGroove.right(), cLow.y()));
    }
    cPainter.fillRect(cGroove, rPalette.color(QPalette::Mid));
    cPainter.fillRect(cSpan, rPalette.color(QPalette::Highlight));
    cPainter.setPen(rPalette.color(QPalette::Shadow));
    for (int nValue : {mnLow, mnHigh}) {
        cPainter.setBrush(rPalette.color(QPalette::Button));
        cPainter.drawRect(handleRect(nValue).adjusted(0, 0, -1, -1));
    }
}

void tcRangeSlider::mousePressEvent(QMouseEvent *apEvent)
{
    if (apEvent->button() != Qt::LeftButton) {
        apEvent->ignore();
        return;
    }
    const int nAlong = along(apEvent->pos());
    const int nLowDist = qAbs(nAlong - along(positionOf(mnLow)));
    const int nHighDist = qAbs(nAlong - along(positionOf(mnHigh)));
    // Both handles on one spot: the drag direction decides, so take the one that can move that way.
    if (nLowDist == nHighDist && mnLow == mnHigh)
        meDragged = valueAt(apEvent->pos()) > mnHigh ? eHigh : eLow;
    else
        meDragged = nLowDist <= nHighDist ? eLow : eHigh;
    mouseMoveEvent(apEvent);
}

void tcRangeSlider::mouseMoveEvent(QMouseEvent *apEvent)
{
    if (meDragged == eNone)
        return;
    const int nValue = valueAt(apEvent->pos());
    // The dragged value stops at the other handle; without the limit setValues would sort the pair
    // and the drag would push the other handle along.
    if (meDragged == eLow)
        setValues(qMin(nValue, mnHigh), mnHigh);
    else
        setValues(mnLow, qMax(nValue, mnLow));
}

void tcRangeSlider::mouseReleaseEvent(QMouseEvent *)
{
    meDragged = eNone;
}

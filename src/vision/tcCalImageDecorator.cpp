/*
 * Keeps a copy of the calibration points and draws each as a plus sign when the frame calls
 * decorate; setPoints asks the frame, if there is one, to repaint.
 */
#include "vision/tcCalImageDecorator.h"

#include <QPainter>
#include <QTransform>

#include "vision/tcImageFrame.h"

tcCalImageDecorator::tcCalImageDecorator(QObject *apOwner, tcImageFrame *apFrame)
    : tcImageDecorator(nullptr, "tcCalImageDecorator", apFrame), mpOwner(apOwner)
{
    if (apFrame)
        apFrame->addDecorator(this);
}

tcCalImageDecorator::~tcCalImageDecorator() = default;

void tcCalImageDecorator::setPoints(const QVector<QPointF> &arPoints)
{
    mcPoints = arPoints;
    if (frame())
        frame()->refresh();
}

void tcCalImageDecorator::decorate(QPainter *apPainter, QImage *, const QRect &, QTransform *apTransform)
{
    apPainter->setPen(Qt::red);
    for (const QPointF &rPoint : qAsConst(mcPoints)) {
        // The arms are added after mapping, so the sign keeps its size at every zoom. A point
        // mapped to (10.7, 20.2) gets a horizontal stroke from 7 to 13 at y = 20.
        const QPointF cW = apTransform->map(rPoint);
        // Truncation towards zero, as integer drawing coordinates.
        apPainter->drawLine(int(cW.x() - 3), int(cW.y()), int(cW.x() + 3), int(cW.y()));
        apPainter->drawLine(int(cW.x()), int(cW.y() - 3), int(cW.x()), int(cW.y() + 3));
        DBGLINE(2) << "pt=" << rPoint << "w_pos=" << cW;
        if (debugLevel() == 3)
            setDebugLevel(0); // a single trace at that level
    }
}

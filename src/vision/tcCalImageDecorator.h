#pragma once

#include <QPointF>
#include <QVector>

#include "vision/tcImageDecorator.h"

// Marks the points the camera calibration found with small red plus signs. Drawn even while the frame
// suppresses ordinary overlays, as it does while the calibration dialogs are open. GUI thread only.
class tcCalImageDecorator : public tcImageDecorator
{
    Q_OBJECT
public:
    // apOwner is kept, not used; registers itself on apFrame when one is given.
    tcCalImageDecorator(QObject *apOwner, tcImageFrame *apFrame);
    ~tcCalImageDecorator() override;

    // Image pixels; the frame repaints.
    void setPoints(const QVector<QPointF> &arPoints);
    QVector<QPointF> points() const { return mcPoints; }

    void decorate(QPainter *apPainter, QImage *apImage, const QRect &arViewArea, QTransform *apTransform) override;
    bool hasPriority() const override { return true; }

private:
    QObject *mpOwner = nullptr; // not owned
    QVector<QPointF> mcPoints;
};

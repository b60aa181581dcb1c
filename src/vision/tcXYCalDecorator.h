#pragma once

#include <QPoint>
#include <QVector>

#include "vision/tcImageDecorator.h"

class tcXYCalDialog;

// Draws the stage-to-camera reference points and the last laser position found while the calibration
// dialog exists; drawn even while the frame suppresses ordinary overlays. GUI thread only.
class tcXYCalDecorator : public tcImageDecorator
{
    Q_OBJECT
public:
    tcXYCalDecorator(tcXYCalDialog *apDialog, tcImageFrame *apFrame);
    ~tcXYCalDecorator() override;

    void decorate(QPainter *apPainter, QImage *apImage, const QRect &arViewArea, QTransform *apTransform) override;
    bool hasPriority() const override { return true; }

private:
    tcXYCalDialog *mpDialog; // the parent
    QVector<QPoint> mcTargetMarker;
};

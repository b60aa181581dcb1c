#pragma once

#include <QPointF>

#include "vision/tcImageDecorator.h"

class tcXYCtrlInterface;

// Marks where the gauge beam meets the image at the stage's present position: a cross with a gap at its
// centre and the position in mm, optionally with ticks every 100 widget pixels. Drawn while its menu
// action "Show Beam Indicator" is checked. GUI thread only.
class tcXyImageDecorator : public tcImageDecorator
{
    Q_OBJECT
public:
    // Neither the stage nor the frame is owned; a null stage draws nothing.
    tcXyImageDecorator(tcXYCtrlInterface *apStage, tcImageFrame *apFrame);
    ~tcXyImageDecorator() override;

    void decorate(QPainter *apPainter, QImage *apImage, const QRect &arViewArea, QTransform *apTransform) override;
    void loadSettings(tpSettings apSettings) override;
    void saveSettings(tpSettings apSettings) override;

    bool showTarget() const { return mbShowTarget; }
    bool showTicks() const { return mbShowTicks; }
    double tickLength() const { return mrTickLength; }

protected:
    void drawTarget(QPainter *apPainter, QTransform *apTransform);
    void drawTicks(QPainter *apPainter, const QPointF &arCentre, double arTickLength);

private:
    tcXYCtrlInterface *mpStage = nullptr; // not owned
    bool mbShowTarget = false;
    bool mbShowTicks = false;
    double mrTickLength = 3.0; // widget pixels
};

#pragma once

#include <QColor>
#include <QStaticText>
#include <QVector>

#include "engine/tcQelController.h"
#include "vision/tcImageDecorator.h"

class QAction;

// The lens overlay on the live image: the controller's state and lens numbers as text boxes, and the outlines
// of the last lens search with their axes and edge points. The search results are copied out of the
// controller under its lock and painted from the copy, so a search finishing meanwhile never waits for a
// paint. GUI thread only.
class tcQelImageDecorator : public tcImageDecorator
{
    Q_OBJECT
public:
    tcQelImageDecorator(tcQelController *apController, tcImageFrame *apFrame);
    ~tcQelImageDecorator() override;

    void decorate(QPainter *apPainter, QImage *apImage, const QRect &arViewArea, QTransform *apTransform) override;
    void loadSettings(tpSettings apSettings) override;
    void saveSettings(tpSettings apSettings) override;

    QAction *showEllipseAction() const { return mpShowEllipse; }
    QAction *showAxisAction() const { return mpShowAxis; }
    QAction *showVerticesAction() const { return mpShowVertices; }
    QAction *auxColorAction() const { return mpAuxColor; }
    QColor auxColor() const { return mcAuxColor; }
    void setAuxColor(const QColor &arColor);
    // The outlines painted last, largest first.
    QVector<tcQelController::tsDiameterFit> fitList() const { return mvFitList; }

private:
    void drawTargets(QPainter *apPainter, const QTransform &arTransform);
    void chooseAuxColor();

    tcQelController *mpController; // not owned
    double mnLineWidth = 2.0;
    bool mbShowTopInfo = false;
    bool mbVertexCircles = true;
    QColor mcAuxColor = QColor(Qt::green);
    QVector<tcQelController::tsDiameterFit> mvFitList;
    QVector<QStaticText> mvNumbers; // laid out once: a search has the same point numbers every time
    QAction *mpShowEllipse;  // owned through the base's action list
    QAction *mpShowAxis;
    QAction *mpShowVertices;
    QAction *mpAuxColor;
};

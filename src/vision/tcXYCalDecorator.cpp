/*
 * Paints over the camera image in two passes: a cyan circle and label for each reference point in
 * tcPlatformData, then a green marker at the dialog's laser point. Positions are turned into image
 * pixels first and then sent through the view transform.
 */
#include "vision/tcXYCalDecorator.h"

#include <QPainter>
#include <QTransform>

#include "core/tcPlatformData.h"
#include "core/tnSystem.h"
#include "vision/tcImageFrame.h"
#include "vision/tcXYCalDialog.h"

tcXYCalDecorator::tcXYCalDecorator(tcXYCalDialog *apDialog, tcImageFrame *apFrame)
    : tcImageDecorator(apDialog, "tcXYCalDecorator", apFrame), mpDialog(apDialog),
      mcTargetMarker{QPoint(-5, 0), QPoint(0, -5), QPoint(5, 0), QPoint(5, 5)}
{
}

tcXYCalDecorator::~tcXYCalDecorator() = default;

void tcXYCalDecorator::decorate(QPainter *apPainter, QImage *, const QRect &, QTransform *apTransform)
{
    tcPlatformData *pData = tcPlatformData::instance();
    tcCameraCalibrationIface *pCal = pData->cameraCalibration();
    const QPointF cCentre = QRectF(apPainter->window()).center();
    apPainter->setPen(Qt::cyan);
    for (const tcPlatformData::tsCalPoint &rPoint : pData->referencePoints()) {
        const QPointF cPixel = pCal ? pCal->mapMilToPixel(rPoint.mcPointPX) : rPoint.mcPointPX;
        const QPointF w = apTransform->map(QPointF(cPixel.toPoint()));
        apPainter->drawEllipse(QRectF(w.x() - 5.5, w.y() - 5.5, 11, 11));
        // The label is pushed towards the middle so that it stays in view: a point right of centre
        // gets its text 40 to the left, one below centre 20 up.
        const QPointF cShift(w.x() > cCentre.x() ? -40 : 20, w.y() > cCentre.y() ? -20 : 20);
        apPainter->drawText(w + cShift, QStringLiteral("XY=%1 IMG=%2")
                                            .arg(tnSystem::pointFToString(rPoint.mcPointMM, 3),
                                                 tnSystem::pointFToString(rPoint.mcPointPX, 3)));
    }
    const QPointF cLaser = mpDialog->laserPoint();
    // A null point means that there is no laser position, so one at exactly (0, 0) is not drawn.
    if (cLaser.isNull())
        return;
    apPainter->setPen(Qt::green);
    const QPointF w = apTransform->map(pData->mapXyToPixel(cLaser));
    for (int i = 0; i + 1 < mcTargetMarker.size(); i += 2)
        apPainter->drawLine(w + mcTargetMarker.at(i), w + mcTargetMarker.at(i + 1));
}

// "Find Laser": the gauge's laser spot searched in the shown image, reported and marked for a few seconds.
#include "vision/tcImageFrame.h"

#include <QPainter>
#include <QTimer>

#include "core/tcPlatformData.h"
#include "core/tnSystem.h"
#include "vision/tcCameraCalibration.h"

namespace
{
constexpr double cdSpotMm = 0.08;
constexpr int cnMarkerSize = 11;
} // namespace

// A null point means that nothing was found. In that case the marker and its timer are left alone,
// so an earlier mark runs out its time.
void tcImageFrame::findLaser()
{
    tcPlatformData *pPlatform = tcPlatformData::instance();
    auto *pCalibration = qobject_cast<tcCameraCalibration *>(pPlatform->cameraCalibration());
    QPointF cFound;
    if (pCalibration && !mcImage.isNull())
        cFound = pCalibration->findLaser(mcImage.copy(), cdSpotMm, -1);
    QPointF cStage;
    if (!cFound.isNull()) {
        cStage = pPlatform->mapMilToXy(cFound);
        mcLaserPosition = cStage;
        // Created on the first find and then reused. Starting a running timer restarts it, so a
        // second find gets the full display time.
        if (!mpLaserTimer) {
            mpLaserTimer = new QTimer(this);
            mpLaserTimer->setSingleShot(true);
            connect(mpLaserTimer, &QTimer::timeout, this, [this] {
                mcLaserPosition = QPointF();
                update();
            });
        }
        mpLaserTimer->start(mnLaserMarkerMs);
        update();
    }
    emit info(tr("Laser position = %1").arg(tnSystem::pointFToString(cStage, 3)));
}

void tcImageFrame::drawLaserMarker(QPainter &arPainter)
{
    // The position is kept in stage coordinates and mapped at each paint, so the marker follows
    // panning and zooming. Only the centre is mapped, which keeps the square at 11 units of the
    // painter at any zoom.
    const QPointF cAt = mcTransform.map(tcPlatformData::instance()->mapXyToPixel(mcLaserPosition));
    arPainter.save();
    arPainter.setPen(QPen(Qt::cyan, 1));
    arPainter.setBrush(Qt::NoBrush);
    arPainter.drawRect(QRectF(cAt.x() - cnMarkerSize / 2.0, cAt.y() - cnMarkerSize / 2.0, cnMarkerSize, cnMarkerSize));
    arPainter.restore();
}

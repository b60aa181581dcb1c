// The image frame's fixed overlays and the decorators' turn in the paint.
#include "vision/tcImageFrame.h"

#include <algorithm>

#include <QAction>
#include <QPainter>
#include <QPainterPath>

#include "core/tcPlatformData.h"
#include "core/tnSystem.h"
#include "core/tcCameraCalibrationIface.h"
#include "vision/tcImageDecorator.h"

namespace
{
constexpr int cnGridMM = 24;

QPen dashDotPen(const QColor &arColor, double arWidth)
{
    QPen cPen(arColor, arWidth, Qt::DashDotLine, Qt::SquareCap, Qt::BevelJoin);
    return cPen;
}
} // namespace

// Draws the stage coordinate lines one unit apart, with solid lines through zero to mark the axes.
void tcImageFrame::drawXYGrid(QPainter &arPainter)
{
    arPainter.save();
    const tcPlatformData *pPlatform = tcPlatformData::instance();
    QPen cDashed = dashDotPen(QColor(153, 255, 153), 1);
    QPen cSolid = cDashed;
    cSolid.setStyle(Qt::SolidLine);
    // Both ends of a line go from stage to image pixel to widget, so the grid takes on whatever
    // rotation and scale the mapping has. The painter itself stays untransformed, and the pen
    // stays one pixel wide.
    auto fMap = [this, pPlatform](double arX, double arY) {
        return pointerToWidget(pPlatform->mapXyToPixel(QPointF(arX, arY)));
    };
    for (int k = -cnGridMM; k < cnGridMM; ++k) {
        arPainter.setPen(k == 0 ? cSolid : cDashed);
        arPainter.drawLine(fMap(k, -cnGridMM), fMap(k, cnGridMM));
        arPainter.drawLine(fMap(-cnGridMM, k), fMap(cnGridMM, k));
    }
    arPainter.restore();
}

// Divides the image into 20 parts each way, independent of any calibration. A width of 1000 gives
// lines at 0, 50 and so on up to 950; an empty image gives none, since 0 < 0 ends both loops at
// once.
void tcImageFrame::drawCamGrid(QPainter &arPainter)
{
    arPainter.save();
    arPainter.setTransform(mcTransform);
    // The painter works in image pixels here, so the width is divided by the scale to cancel the
    // zoom: 0.25 image pixels at scale 4 show as one pixel.
    arPainter.setPen(dashDotPen(Qt::cyan, 1.0 / mrScale));
    const double rWidth = mcImage.width();
    const double rHeight = mcImage.height();
    for (int n = 0; n * rWidth / 20.0 < rWidth; ++n) {
        const double rX = n * rWidth / 20.0;
        arPainter.drawLine(QPointF(rX, 0), QPointF(rX, rHeight));
    }
    for (int n = 0; n * rHeight / 20.0 < rHeight; ++n) {
        const double rY = n * rHeight / 20.0;
        arPainter.drawLine(QPointF(0, rY), QPointF(rWidth, rY));
    }
    arPainter.restore();
}

void tcImageFrame::drawCalPoints(QPainter &arPainter)
{
    const tcPlatformData *pPlatform = tcPlatformData::instance();
    const tcCameraCalibrationIface *pCalibration = pPlatform->cameraCalibration();
    // Leaves before the painter is saved, so save and restore stay paired.
    if (!pCalibration)
        return;
    arPainter.save();
    arPainter.setPen(Qt::yellow);
    const QVector<tcPlatformData::tsCalPoint> cPoints = pPlatform->referencePoints();
    QPointF cPrevious;
    for (int n = 0; n < cPoints.size(); ++n) {
        // The calibration, not the plain view transform, takes mcPointPX to image pixels, so these
        // points are not raw pixel positions.
        const QPointF cAt = mcTransform.map(pCalibration->mapMilToPixel(cPoints[n].mcPointPX));
        arPainter.drawEllipse(cAt, 3, 3);
        // Consecutive points are joined in list order, which shows the sequence along with the
        // label numbers counted from 1.
        if (n > 0)
            arPainter.drawLine(cPrevious, cAt);
        cPrevious = cAt;
        const QString cLabel = QStringLiteral("%1 [Im:%2 XY%3]")
                                   .arg(n + 1)
                                   .arg(tnSystem::pointFToString(cPoints[n].mcPointPX, 3),
                                        tnSystem::pointFToString(cPoints[n].mcPointMM, 3));
        // The label sits up and to the left of its point, and changes side where it would start
        // outside the widget: a point at x = 5 would give -7, so the text starts at 17 instead.
        QPointF cText = cAt - QPointF(12, 12);
        if (cText.x() < 0)
            cText.setX(cAt.x() + 12);
        if (cText.y() < 0)
            cText.setY(cAt.y() + 12);
        arPainter.drawText(cText, cLabel);
    }
    arPainter.restore();
}

// Draws the line with a tick across each end and a text band along the top of the widget.
void tcImageFrame::drawMeasureLine(QPainter &arPainter)
{
    arPainter.save();
    arPainter.setPen(Qt::cyan);
    const QPointF cA = stageToWidget(mcMeasureLine.p1());
    const QPointF cB = stageToWidget(mcMeasureLine.p2());
    const QLineF cScreen(cA, cB);
    arPainter.drawLine(cScreen);
    for (const QPointF &rEnd : {cA, cB}) {
        // The normal starts at the end point and is as long as the line, so it is cut to 5;
        // turning it by 180 degrees draws the other half of the tick.
        QLineF cTick = QLineF(rEnd, rEnd + (cB - cA)).normalVector();
        cTick.setLength(5);
        arPainter.drawLine(cTick);
        cTick.setAngle(cTick.angle() + 180.0);
        arPainter.drawLine(cTick);
    }
    // The length is taken from the stage coordinates, but the angle from the line on the screen:
    // counter-clockwise from the widget's horizontal, not from a stage axis.
    const QString cText = QStringLiteral("    %1 -> %2 =  %3mm @%4%5")
                              .arg(tnSystem::pointFToString(mcMeasureLine.p1(), 3),
                                   tnSystem::pointFToString(mcMeasureLine.p2(), 3))
                              .arg(mcMeasureLine.length(), 0, 'f', 3)
                              .arg(cScreen.angle(), 0, 'f', 2)
                              .arg(QChar(0x00B0));
    const QRect cBand(0, 0, width(), arPainter.fontMetrics().height());
    arPainter.fillRect(cBand, QColor(0, 0, 0, 100));
    arPainter.drawText(cBand, Qt::AlignLeft | Qt::AlignTop, cText);
    arPainter.restore();
}

void tcImageFrame::drawDecorators(QPainter &arPainter, const QRect &arViewArea)
{
    // A decorator may unregister another while drawing; walk a copy.
    const QVector<tcImageDecorator *> cDecorators = mcDecorators;
    for (tcImageDecorator *pDecorator : cDecorators) {
        // The copy may still hold the pointer of a decorator unregistered during this loop, so
        // membership is checked again before the pointer is used.
        if (!mcDecorators.contains(pDecorator))
            continue;
        const QAction *pAction = pDecorator->menuAction();
        // A decorator without a menu action cannot be switched off by the user and counts as
        // enabled.
        const bool bEnabled = !pAction || pAction->isChecked();
        DBGLINE(4) << pDecorator->debugName() << "priority=" << pDecorator->hasPriority() << "enabled=" << bEnabled
                   << "mbAllowOverlays=" << mbAllowOverlays;
        // With overlays disallowed, decorators with priority are still drawn, provided they are
        // enabled.
        if (!bEnabled || !(mbAllowOverlays || pDecorator->hasPriority()))
            continue;
        // Each decorator gets its own copy of the transform and a saved painter, so changes it
        // makes to either do not reach the next one.
        QTransform cTransform = mcTransform;
        arPainter.save();
        pDecorator->decorate(&arPainter, &mcImage, arViewArea, &cTransform);
        arPainter.restore();
    }
}

void tcImageFrame::drawInfo(QPainter &arPainter)
{
    arPainter.save();
    QString cValue;
    // Outside the image there is no pixel to read, and the value is left blank.
    if (mcImage.valid(mcMousePixel))
        cValue = QString::number(mcImage.pixelColor(mcMousePixel).value());
    // Each arg call fills the lowest-numbered marker left, so the frame count, given last, lands
    // in %5 at the front of the text.
    const QString cLeft = tr("Frame %5 (%1 FPS) [%3] [%2x Zoom] %4")
                              .arg(mnFps, 0, 'f', 2)
                              .arg(mrScale, 0, 'f', 2)
                              .arg(QStringLiteral("%1x%2").arg(mcImage.width()).arg(mcImage.height()))
                              .arg(cValue)
                              .arg(mnFrameCount);
    const QFontMetrics cMetrics = arPainter.fontMetrics();
    const int nHeight = cMetrics.height();
    const QColor cYellow(255, 255, 50);

    // The pixel (0, 0) stands for no image position, and the position in the widget is shown
    // instead.
    const QString cRest = mcMousePixel != QPoint(0, 0)
                              ? tr("Im:%1 [XY:%2]")
                                    .arg(tnSystem::pointToString(mcMousePixel), tnSystem::pointFToString(mcMouseMM, 3))
                              : tr("%1,%2").arg(mcMousePos.x()).arg(mcMousePos.y());
    const tcCameraCalibrationIface *pCalibration = tcPlatformData::instance()->cameraCalibration();
    const bool bCalibrated = pCalibration && pCalibration->isCalibrated();
    const QString cUncal = bCalibrated ? QString() : QStringLiteral("UNCALIBRATED: ");
    // Right-aligned with a margin of 2. In a widget 400 wide, a text of 250 starts at 148; a frame
    // text of 180 would run into it, so two lines are used.
    int nX = width() - cMetrics.horizontalAdvance(cUncal + cRest) - 2;
    // The right-hand text goes on a line of its own above the frame text when both do not fit side by side.
    const bool bTwoLines = nX < cMetrics.horizontalAdvance(cLeft) + cMetrics.horizontalAdvance(QLatin1Char(' '));
    const int nLines = bTwoLines ? 2 : 1;
    arPainter.fillRect(QRect(0, height() - nLines * nHeight, width(), nLines * nHeight), QColor(0, 0, 0, 100));
    arPainter.setPen(cYellow);
    arPainter.drawText(QPoint(0, height() - 2), cLeft);
    const int nRestY = height() - 2 - (bTwoLines ? nHeight : 0);
    // A text wider than the widget starts at the left edge, so its beginning stays readable.
    nX = std::max(nX, 0);
    // The prefix is drawn on its own and the position moved on by its width, so the coordinates
    // follow directly after it.
    if (!bCalibrated) {
        arPainter.setPen(Qt::red);
        arPainter.drawText(QPoint(nX, nRestY), cUncal);
        nX += cMetrics.horizontalAdvance(cUncal);
    }
    arPainter.setPen(bCalibrated ? cYellow : QColor(Qt::red));
    arPainter.drawText(QPoint(nX, nRestY), cRest);
    // The extra mapping serves the log alone and is skipped at lower debug levels.
    if (debugLevel() > 2) {
        QPointF cWorld = QPointF(mcMousePixel);
        if (pCalibration)
            cWorld = pCalibration->mapPixelToMil(cWorld);
        DBGLINE(3) << cLeft;
        DBGLINE(3) << cUncal + cRest << " Ms:" << mcMousePos << " mm:" << cWorld;
    }
    arPainter.restore();
}

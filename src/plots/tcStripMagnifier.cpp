/*
 * On a wheel event over the canvas, shifts the enabled axes so that the point under the pointer
 * lands in the canvas centre, then hands the same event to QwtPlotMagnifier, which zooms about
 * that centre. The shift must come first for the pointed value to stay in view.
 */
#include "plots/tcStripMagnifier.h"

#include "core/tcDebugSource.h"

#include <QWheelEvent>
#include <qwt_plot.h>
#include <qwt_scale_div.h>
#include <qwt_scale_map.h>

tcStripMagnifier::tcStripMagnifier(QWidget *apCanvas, const tcDebugSource &arDebug)
    : QwtPlotMagnifier(apCanvas), mrDebug(arDebug)
{
}

bool tcStripMagnifier::eventFilter(QObject *apObject, QEvent *apEvent)
{
    QwtPlot *pPlot = plot();
    // A wheel factor of 0 switches wheel zoom off in Qwt, so the shift is skipped as well.
    if (apObject == parent() && apEvent->type() == QEvent::Wheel && wheelFactor() != 0.0 && pPlot) {
        auto *pWheel = static_cast<QWheelEvent *>(apEvent);
        const QPoint cPos = pWheel->position().toPoint();
        const QPoint cCentre = canvas()->rect().center();
        const int nDx = cCentre.x() - cPos.x();
        const int nDy = cCentre.y() - cPos.y();
        if (nDx != 0 || nDy != 0) {
            const bool bAutoReplot = pPlot->autoReplot();
            // Holds back repainting while up to four axes change, so the shift is drawn once.
            pPlot->setAutoReplot(false);
            for (int nAxis : {int(QwtPlot::yLeft), int(QwtPlot::yRight), int(QwtPlot::xBottom), int(QwtPlot::xTop)}) {
                if (!isAxisEnabled(nAxis)) {
                    DBGLINE_OF(mrDebug, 2) << QStringLiteral("Axis %1").arg(nAxis) << "not enabled";
                    continue;
                }
                const QwtScaleMap cMap = pPlot->canvasMap(nAxis);
                const double dP1 = cMap.transform(pPlot->axisScaleDiv(nAxis).lowerBound());
                const double dP2 = cMap.transform(pPlot->axisScaleDiv(nAxis).upperBound());
                const int nD = (nAxis == QwtPlot::xBottom || nAxis == QwtPlot::xTop) ? nDx : nDy;
                // With the centre at pixel 200, the pointer at 300 and an axis of 0 to 40 over 400
                // pixels, nDx is -100 and the new limits are 10 and 50, whose middle is the
                // pointed value 30. Shifting in pixels also suits non-linear scales.
                const double dD1 = cMap.invTransform(dP1 - nD);
                const double dD2 = cMap.invTransform(dP2 - nD);
                DBGLINE_OF(mrDebug, 2) << QStringLiteral("Axis %1").arg(nAxis) << "dx=" << nDx << "dy=" << nDy
                                       << "p1=" << dP1 << "p2=" << dP2 << "d1=" << dD1 << "d2=" << dD2;
                pPlot->setAxisScale(nAxis, dD1, dD2);
            }
            pPlot->setAutoReplot(bAutoReplot);
            pPlot->replot();
        }
    }
    return QwtPlotMagnifier::eventFilter(apObject, apEvent);
}

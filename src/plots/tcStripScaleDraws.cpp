#include "plots/tcStripScaleDraws.h"

#include <QDateTime>
#include <QLocale>
#include <qwt_text.h>

QwtText TimeScaleDraw::label(double arValue) const
{
    const QDateTime cTime = QDateTime::fromMSecsSinceEpoch(qint64(arValue));
    return QLocale::c().toString(cTime.time(), mbShowMs ? QStringLiteral("hh:mm:ss.zzz") : QStringLiteral("hh:mm:ss"));
}

void TimeScaleDraw::setShowMs(bool abOn)
{
    if (abOn == mbShowMs)
        return;
    mbShowMs = abOn;
    invalidateCache();
}

QwtText PrecisionScaleDraw::label(double arValue) const
{
    return QString::number(arValue, 'f', mnPrecision);
}

void PrecisionScaleDraw::setPrecision(int anPrecision)
{
    if (anPrecision == mnPrecision)
        return;
    mnPrecision = anPrecision;
    invalidateCache();
}

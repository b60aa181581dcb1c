/*
 * Turns axis values into tick labels, as local time of day or as numbers with fixed decimals. Qwt
 * caches labels by value, so both setters clear that cache when the format changes; otherwise old
 * labels would stay.
 */
#include "plots/tcStripScaleDraws.h"

#include <QDateTime>
#include <QLocale>
#include <qwt_text.h>

#include <cmath>

// The negated comparison also catches NaN, which gets no label.
QwtText TimeScaleDraw::label(double arValue) const
{
    // Far outside any clock (a stray sample time): no label rather than an undefined conversion.
    if (!(std::fabs(arValue) < 9e15))
        return QwtText();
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

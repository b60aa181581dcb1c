#pragma once

#include <qwt_scale_draw.h>

// Time of day of a value in ms since the epoch, "hh:mm:ss" and optionally ".zzz".
class TimeScaleDraw : public QwtScaleDraw
{
public:
    QwtText label(double arValue) const override;
    void setShowMs(bool abOn);
    bool showMs() const { return mbShowMs; }

private:
    bool mbShowMs = false;
};

// Fixed notation with a settable number of decimals.
class PrecisionScaleDraw : public QwtScaleDraw
{
public:
    QwtText label(double arValue) const override;
    void setPrecision(int anPrecision);
    int precision() const { return mnPrecision; }

private:
    int mnPrecision = 3;
};

#pragma once

#include <qwt_plot_magnifier.h>

class tcDebugSource;

// Wheel zoom that first brings the value under the pointer to the middle of the enabled axes.
class tcStripMagnifier : public QwtPlotMagnifier
{
    Q_OBJECT
public:
    tcStripMagnifier(QWidget *apCanvas, const tcDebugSource &arDebug);

    bool eventFilter(QObject *apObject, QEvent *apEvent) override;

private:
    const tcDebugSource &mrDebug;
};

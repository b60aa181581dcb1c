#pragma once

#include <qwt_plot_zoomer.h>

// The scan plot's rubber-band zoomer; reset() aborts a selection in progress.
class tcPlotZoomer : public QwtPlotZoomer
{
    Q_OBJECT
public:
    explicit tcPlotZoomer(QWidget *apCanvas) : QwtPlotZoomer(apCanvas, true) {}
    void reset() override { QwtPlotZoomer::reset(); }
};

#pragma once

#include "core/tsDataZar.h"

#include <QPointF>
#include <QVector>
#include <qwt_plot.h>

class QAction;
class QwtPlotCurve;
class QwtPlotMarker;
class QwtPlotTextLabel;
class tcPlotZoomer;

// The amplitude samples of one gauge scan against optical path length, with the peak-threshold curve.
// GUI thread only; a scan record is only read.
class tcZarPlot : public QwtPlot
{
    Q_OBJECT
public:
    static constexpr int cnSaturation = 29500;
    static constexpr int cnIdleTicks = 10;

    explicit tcZarPlot(QWidget *apParent = nullptr);
    ~tcZarPlot() override;

    void setData(const tpDataZar &apData);
    // Replaces the threshold samples; no replot.
    void setThresholdPoints(const QVector<QPointF> &arPoints);
    void setThicknessUnits(int anUnit);
    static QString unitName(int anUnit);
    void showXMarker(bool abOn);
    void showYMarker(bool abOn);
    void copyToClipboard();
    // Writes the curves as CSV; false (with a message) when the file cannot be written.
    bool saveTo(const QString &arPath);

    QwtPlotCurve *peaksCurve() const { return mpPeaks; }
    QwtPlotCurve *thresholdsCurve() const { return mpThresholds; }
    QwtPlotMarker *xMarker() const { return mpXMarker; }
    QwtPlotMarker *yMarker() const { return mpYMarker; }
    tcPlotZoomer *zoomer() const { return mpZoomer; }
    QString statusText() const;
    QColor statusColor() const;

    QSize sizeHint() const override { return QSize(-1, -1); }
    QSize minimumSizeHint() const override { return QSize(-1, -1); }
    bool eventFilter(QObject *apObject, QEvent *apEvent) override;

signals:
    void thresholdYChanged(int value);
    void thresholdXChanged(double value);
    void newStatusMsg(QString mgs);

public slots:
    void zoomed(const QRectF &rect);
    void AutoScale();
    void ZoomOutFull();
    void ZoomOutStep();
    void slotSave();

protected:
    void contextMenuEvent(QContextMenuEvent *apEvent) override;

private:
    void setStatus(const QString &arText, const QColor &arColor);
    bool pickMarker(const QPoint &arPos);

    QwtPlotCurve *mpPeaks;      // plot items: owned by the plot
    QwtPlotCurve *mpThresholds;
    QwtPlotMarker *mpYMarker;
    QwtPlotMarker *mpXMarker;
    QwtPlotMarker *mpSelected = nullptr;
    QwtPlotTextLabel *mpStatus;
    tcPlotZoomer *mpZoomer;     // child of the canvas
    QAction *mpAutoScale;       // children
    QAction *mpZoomOutFull;
    QAction *mpZoomOutStep;
    QAction *mpSave;
    int mnThicknessUnit = 2;
    int mnAmplitudeFullScale = 32768;
    int mnIdleCountdown = cnIdleTicks;
    tpDataZar mpLastShown;
    QString mcSourcePrefix;
};

#pragma once

#include "core/tsDataZar.h"

#include <QPointF>
#include <QVector>
#include <QWidget>

class tcZarPlot;

// Holds the latest gauge scan and hands it to the plot every 50 ms, so the plot redraws at most
// twenty times a second whatever the gauge's scan rate. GUI thread only.
class tcPlotWidget : public QWidget
{
    Q_OBJECT
public:
    enum teThicknessUnits
    {
        eMicrometres = 0,
        eMils = 1,
        eMillimetres = 2
    };
    Q_ENUM(teThicknessUnits)

    explicit tcPlotWidget(QWidget *apParent = nullptr);
    ~tcPlotWidget() override;

    tcZarPlot *plot() const { return mpPlot; }
    tpDataZar latestScan() const { return mpLatest; }
    // One refresh: the latest scan, if any, goes to the plot.
    void refresh();

public slots:
    void onChannelUpdate(tpDataZar apData);
    void setThicknessUnits(teThicknessUnits units);
    void updateSettings();
    void showXMarker(bool abOn);
    void showYMarker(bool abOn);
    void setThresholdPoints(QVector<QPointF> alPoints);

protected:
    void timerEvent(QTimerEvent *apEvent) override;

private:
    tpDataZar mpLatest;
    int mnTimerId = 0;
    tcZarPlot *mpPlot; // child
    teThicknessUnits meUnits = eMillimetres;
    int mnGridGrey = 96;
};

#pragma once

#include "core/tcDebugSource.h"
#include "core/tcMeasurement.h"

#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QUuid>
#include <QVector>

#include <memory>

class tcChartTempMon;
class tcChartZar;
class tcPlotSource;
class tcStripChart;

// The registry of plot sources for the Plots menu and the owner of the trend-chart windows: the gauge and
// temperature charts, and one strip chart per other source once shown. GUI thread only, unlocked.
class tcPlotManager : public QObject, public tcDebugSource
{
    Q_OBJECT
public:
    static const QUuid ccGaugeKey;
    static const QUuid ccTemperatureKey;

    // Created on first use; deleted (deferred) when the main window closes, after which a call makes a new one.
    static tcPlotManager *instance();
    ~tcPlotManager() override;

    void addSource(tcPlotSource *apSource);
    // Ascending key order.
    QVector<tcPlotSource *> sources() const;
    // The strip chart of a source (null for the gauge and temperature sources, whose fixed windows are shown,
    // and for keys not registered). With abShow the window is shown and raised and kept for the next call.
    QSharedPointer<tcStripChart> showPlot(const QUuid &acKey, bool abShow);
    void addTemperatureCurve(int anChannel, const QString &arName);
    void clearTemperatureCurves();

    // Null in a process without widgets.
    tcChartZar *gaugeChart() const { return mpChartZar.get(); }
    tcChartTempMon *temperatureChart() const { return mpChartTemp.get(); }
    int keptChartCount() const { return mvCharts.size(); }

public slots:
    void newMeasurement(tpMeasurement apMeasurement);

private:
    tcPlotManager();

    QMap<QUuid, tcPlotSource *> mcSources; // not owned unless children
    QVector<QSharedPointer<tcStripChart>> mvCharts;
    tcPlotSource *mpGaugeSource;       // child
    tcPlotSource *mpTemperatureSource; // child
    std::unique_ptr<tcChartZar> mpChartZar;       // top-level window
    std::unique_ptr<tcChartTempMon> mpChartTemp; // top-level window
};

#pragma once

#include <QPointF>
#include <QUuid>
#include <QVector>

#include "core/tcMeasurement.h"
#include "plots/tcPlotSource.h"

class tcQelController;

// One lens quantity as a trend series. Every kind has a fixed key, so that charts and saved chart layouts find
// the same series in every run. GUI thread only.
class tcQelPlotSource : public tcPlotSource
{
    Q_OBJECT
public:
    enum teKind
    {
        eDiameter = 0,
        ePSagRaw = 1,
        ePSagAveraged = 2,
        eASag = 3,
        eCT = 4,
        eCenterDrift = 5
    };

    // The controller is not owned; it outlives the source (its parent).
    tcQelPlotSource(tcQelController *apController, int anKind);

    static QString kindName(int anKind);
    // The fixed key of a kind; a null key for kinds without one.
    static QUuid kindKey(int anKind);

    int kind() const { return mnKind; }
    void yLimits(double &arMin, double &arMax) const override;
    int channelCount() const override { return mvValues.size(); }
    QVector<double> values() const { return mvValues; }

    // Stores the value when the channel exists; announces it in any case, at anEpochMs (UTC milliseconds) or now.
    void setValue(double anValue, int anChannel, qint64 anEpochMs = -1);
    void addMeasurement(const tpMeasurement &apRecord, qint64 anEpochMs = -1);

public slots:
    void reset() override;

private:
    tcQelController *mpController;
    int mnKind;
    QVector<double> mvValues;
    QPointF mcFirstCenter;
};

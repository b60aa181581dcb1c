#pragma once

#include "core/tcMeasurement.h"

#include <QWidget>

#include <map>
#include <memory>

class QComboBox;
class QLabel;
class tcStripChart;
class tcStripCurve;

// "Trend Chart: ZAR Data": the first five peak positions, or the differences between neighbouring peaks
// and their total, of successive measurement records, optionally of one measurement type. GUI thread only.
class tcChartZar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int cnCurves = 5;

    explicit tcChartZar(QWidget *apParent = nullptr);
    ~tcChartZar() override;

    void newMeasurement(const tpMeasurement &apMeasurement);
    tcStripChart *chart() const { return mpChart; }
    // The curve of a number, null when the mode has none.
    tcStripCurve *curve(int anNumber) const;
    bool opdMode() const { return mbOpdMode; }

public slots:
    void slot_zarStripChartType(int anIndex);

private:
    tcStripChart *mpChart; // child
    QComboBox *mpDataType;
    QComboBox *mpMeasureType;
    QLabel *mpSpotInfo;
    // Owned here, attached to the chart; detached before they go.
    std::map<int, std::unique_ptr<tcStripCurve>> mcCurves;
    bool mbOpdMode = false;
    int mnTypeFilter = 0;
};

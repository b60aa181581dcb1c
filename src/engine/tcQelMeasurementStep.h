#pragma once

#include <QVector>

#include "engine/tcMeasurementStep.h"

// The lens step: keeps a rolling window of the latest records and watches their PSag. A jump beyond the
// allowed span from the window's mean starts the watch again; a full window within the span settles the step.
class tcQelMeasurementStep : public tcMeasurementStep
{
public:
    static constexpr double cnDefaultSalineRI = 1.33465;

    // The per-block count is the rolling window's length (at least 1); the block count is not used.
    tcQelMeasurementStep(const QString &arName, int anPerBlock, int anBlockCount, int anRequiredPeaks,
                         int anEntryType, int anStepId);

    void clearMeasurements() override;
    bool addMeasurement(const tpMeasurement &apRecord, bool *apBlockChanged) override;
    bool isComplete() const override { return mbOkToProceed; }
    tpMeasurement computeBlockAverage(QIODevice *apLog) override;
    tpMeasurement computeStepAverage(QIODevice *apLog) override;

    void setSalineRI(double anValue);
    void setMaxPSagSpan(double anValue) { mnMaxPSagSpan = anValue; }
    // At least 1.
    void setNumPSagsSettle(int anCount);
    double currentPSagSpan(bool *apWithinSpan = nullptr) const;
    QVector<double> psags() const { return mvPSags; }
    double psagMean() const { return mnPSagMean; }

private:
    double mnSalineRI = cnDefaultSalineRI;
    QVector<double> mvPSags;
    int mnNumPSagsSettle = 3;
    double mnMaxPSagSpan = 0.001;
    double mnCurrPSagSpan = 9999.0;
    double mnPSagMean = 0.0;
    bool mbOkToProceed = false;
};

#pragma once

#include <QMap>

#include "engine/tcMeasurementController.h"

// The timed trend measurement at one stage position: one-record spot steps, one after another, until the
// duration has passed; then the last spot step's average becomes the FINAL result and the run ends.
class tcSpotController : public tcMeasurementController
{
    Q_OBJECT
public:
    enum teState
    {
        eIdle = 0,
        eMeasuringSpot = 1,
        eComputingResult = 2,
        eComplete = 3,
        eResetting = 4
    };

    explicit tcSpotController(tcCalcEngine *apEngine);

    tpMeasurementStep currentStep() const override;
    void computeState() override;
    tpMeasurement lastStepResult() const override;
    int progressPercent() const override;
    QString remainingText() const override;
    void setDuration(int anSeconds) override { mnDuration = anSeconds; }
    QString logFileName() const override;
    void cancel() override;
    void startMeasurementSubClass() override;

    static QString stateName(int anState);
    int state() const { return meState; }
    int duration() const { return mnDuration; }
    int stepCount() const { return mnStepCount; }

private:
    void addStep();
    void finish();
    tpMeasurement computeTrendResult(const tpMeasurementStep &apStep, int anType);

    int meState = eIdle;
    QMap<int, tpMeasurementStep> mcSteps;
    int mnDuration = 0;
    int mnRequiredPeaks = 0;
    int mnStepCount = 0;
};

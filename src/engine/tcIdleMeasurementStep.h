#pragma once

#include "engine/tcMeasurementStep.h"

// The step of controller states that drop every record: it takes nothing and never completes.
class tcIdleMeasurementStep : public tcMeasurementStep
{
public:
    using tcMeasurementStep::tcMeasurementStep;

    bool addMeasurement(const tpMeasurement &apRecord, bool *apBlockChanged) override;
    bool isComplete() const override { return false; }
};

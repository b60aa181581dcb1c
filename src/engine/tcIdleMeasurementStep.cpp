/*
 * Answers true to each record, leaving record and block flag untouched.
 */
#include "engine/tcIdleMeasurementStep.h"

bool tcIdleMeasurementStep::addMeasurement(const tpMeasurement &, bool *)
{
    return true;
}

#pragma once

// The camera calibration's own state, shared by its two source files (calibration and laser spot finder).

#include "vision/tcCameraCalibration.h"

struct tcCameraCalibration::tcCameraCalibrationPrivate
{
    MIL_ID mnCalibration = 0; // installed; guarded by mcInstallLock
    double mnOffset[3] = {0, 0, 0};
    double mnDotDiameter = 0;
    double mnColSpacing = 0;
    double mnRowSpacing = 0;
    qint32 mnRows = 0;
    qint32 mnCols = 0;
    qint64 mnTargetType = 1;
    MIL_ID mnBackground = 0;
    qint32 mnThreshold = 120;
    bool mbSaveTempImages = false;
    qint32 mnElementSize = 0;
    qint32 mnIterations = 0;
};

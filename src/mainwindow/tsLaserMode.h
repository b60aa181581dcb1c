#pragma once

#include <QtGlobal>

// The imaging values laser mode switches between: the light goes dark and the camera takes the long laser
// exposure; leaving it restores what was in effect when it began.
struct tsLaserMode
{
    bool mbOn = false;
    qint64 mnNormalExposure = -1; // -1: no camera
    int mnNormalBrightness = -1;  // tenths of a percent; -1: no lighting controller
    qint64 mnLaserExposure = 350000;
};

/*
 * Works out an axis position from a stored start point, start time, target and speed instead of
 * stepping it along. A move, a home search or a stop first evaluates the position at the given
 * time and rebases the motion there, so the axis does not jump. Callers must therefore pass times
 * from one clock.
 */
#include "sim/lib/stage/tcSimStageAxis.h"

#include <algorithm>
#include <cmath>

double tcSimStageAxis::position(double anNow) const
{
    const double nDistance = mnTarget - mnStart;
    // From 0 towards 10 at 2.5 mm/s, 2 s give 5; from 4 s on the target itself is returned, which
    // isMoving's exact comparison relies on.
    const double nTravelled = std::max(0.0, anNow - mnStartTime) * mnMoveSpeed;
    if (nTravelled >= std::abs(nDistance))
        return mnTarget;
    return mnStart + std::copysign(nTravelled, nDistance);
}

bool tcSimStageAxis::isMoving(double anNow) const
{
    return position(anNow) != mnTarget;
}

void tcSimStageAxis::setVelocity(double anMmPerS)
{
    if (std::isfinite(anMmPerS) && anMmPerS > 0.0)
        mnVelocity = std::min(anMmPerS, 100.0);
}

bool tcSimStageAxis::moveTo(double anTarget, double anNow)
{
    if (!std::isfinite(anTarget) || anTarget < -1e-9 || anTarget > mnTravel + 1e-9)
        return false;
    mnStart = position(anNow);
    mnStartTime = anNow;
    mnTarget = std::clamp(anTarget, 0.0, mnTravel);
    // Fixed here, so a later setVelocity leaves this move unchanged.
    mnMoveSpeed = mnVelocity;
    mbHoming = false;
    return true;
}

void tcSimStageAxis::home(double anNow, double anHomeSpeed)
{
    mnStart = position(anNow);
    mnStartTime = anNow;
    mnTarget = 0.0;
    mnMoveSpeed = anHomeSpeed > 0.0 ? anHomeSpeed : mnVelocity;
    mbHoming = true;
}

void tcSimStageAxis::stop(double anNow)
{
    const double nHere = position(anNow);
    mnStart = nHere;
    mnTarget = nHere;
    mnStartTime = anNow;
    mbHoming = false;
}

void tcSimStageAxis::setPosition(double anPos)
{
    const double nPos = std::isfinite(anPos) ? std::clamp(anPos, 0.0, mnTravel) : 0.0;
    mnStart = nPos;
    mnTarget = nPos;
    // A search under way ends where the axis was put, as if it had found home there.
}

bool tcSimStageAxis::finishHoming(double anNow)
{
    if (!mbHoming || isMoving(anNow))
        return false;
    mbHoming = false;
    return true;
}

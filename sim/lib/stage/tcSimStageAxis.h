#pragma once

// One simulated linear stage axis: moves at a finite speed towards its target, with travel limits.
// Time is given by the caller in seconds of simulated time, so motion needs no timers.
class tcSimStageAxis
{
public:
    explicit tcSimStageAxis(double anTravel = 25.0) : mnTravel(anTravel) {}

    double travel() const { return mnTravel; }
    double position(double anNow) const;
    bool isMoving(double anNow) const;
    bool isHoming() const { return mbHoming; }
    double target() const { return mnTarget; }
    double velocity() const { return mnVelocity; }
    void setVelocity(double anMmPerS);

    // Starts a move from where the axis is now; false when the target lies outside the travel.
    bool moveTo(double anTarget, double anNow);
    // Home search: runs to 0 at the home speed; the caller checks isHoming/isMoving for its end.
    void home(double anNow, double anHomeSpeed);
    void stop(double anNow);
    // Teleport (world model set-up); a home search under way ends there.
    void setPosition(double anPos);
    // Marks the end of a home search once it has arrived; true when it just ended.
    bool finishHoming(double anNow);

private:
    double mnTravel;
    double mnStart = 0.0;
    double mnTarget = 0.0;
    double mnStartTime = 0.0;
    double mnVelocity = 2.5;
    double mnMoveSpeed = 2.5;
    bool mbHoming = false;
};

#pragma once

#include "sim/lib/stage/tcSimStageAxis.h"
#include "sim/lib/stage/tcSimStageController.h"

// A Newport CONEX single-axis controller at address 1: commands are the address, two letters and a
// value or "?", ending with CR LF; answers repeat the address and the letters before the value.
// It walks the controller's states: NOT REFERENCED after power-up or reset, HOMING, READY, MOVING,
// DISABLE; a command the state does not allow leaves an error letter for "TE".
class tcSimConex : public tcSimStageController
{
    Q_OBJECT
public:
    enum teState : unsigned char {
        eNotRefReset = 0x0A,
        eNotRefHoming = 0x0B,
        eHoming = 0x1E,
        eMoving = 0x28,
        eReadyHoming = 0x32,
        eReadyMoving = 0x33,
        eReadyDisable = 0x34,
        eDisableReady = 0x3C,
        eDisableMoving = 0x3D,
    };

    explicit tcSimConex(QObject *apParent = nullptr);

    tcSimStageAxis &axis() { return mcAxis; }
    double position() const { return mcAxis.position(now()); }
    unsigned char state();
    char lastError() const { return mcError; }
    // Fault injection: a state byte reported regardless of motion (0: none), error flags of "TS".
    void forceState(unsigned char anState) { mnForcedState = anState; }
    void setErrorFlags(unsigned anFlags) { mnFlags = anFlags & 0xFFFF; }
    void setError(char acLetter) { mcError = acLetter; }
    void setHomeSpeed(double anMmPerS) { mnHomeSpeed = anMmPerS; }
    // Seconds of simulated time a reset keeps the controller deaf.
    void setResetTime(double anSeconds) { mnResetTime = anSeconds; }
    // A power cut: the controller comes back as after power-on, NOT REFERENCED from RESET and deaf for
    // anDeafSeconds of simulated time while it starts up.
    void powerCycle(double anDeafSeconds);

protected:
    void handleLine(const QByteArray &arLine) override;
    QByteArray wrongEcho(const QByteArray &arReply) const override;

private:
    void execute(const QByteArray &arCmd);
    void update();
    bool isReady() const;
    bool isDisabled() const;
    bool isNotReferenced() const;
    void refuse();

    tcSimStageAxis mcAxis;
    unsigned char mnState = eNotRefReset;
    unsigned char mnForcedState = 0;
    unsigned mnFlags = 0;
    char mcError = '@';
    double mnHomeSpeed = 5.0;
    double mnResetTime = 0.05;
    double mnDeafUntil = -1.0;
};

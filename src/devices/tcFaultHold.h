#pragma once

#include <QElapsedTimer>
#include <QString>

// How a device's state follows a fault that keeps coming back. A fault is news (shown and logged) when it
// begins or changes its reason, not at every failed attempt; reconnections while it lasts wait a delay that
// doubles from the first to the last; the device counts as sound again once it has answered, but a fault
// that came back within cnSettleMs of the last recovery repeats: its end is shown only after the device has
// stayed sound that long, so that the indicator does not flap between Connected and the fault.
// One thread (the device's).
class tcFaultHold
{
public:
    static constexpr int cnSettleMs = 3000;

    tcFaultHold(int anFirstRetryMs, int anLastRetryMs);

    // The device failed for arReason (a text that stays the same while the same fault lasts): true when
    // that is news, a fault that begins or another reason.
    bool fault(const QString &arReason);
    // The device answered and works: true when it may be shown Connected, false while a repeating fault
    // has not yet been over for cnSettleMs (asked again later, the answer follows the time).
    bool sound();
    // The wait before the next reconnection; each call while the fault lasts doubles the next one.
    int nextRetryMs();
    bool isFaulted() const { return !mcReason.isEmpty(); }
    bool isRepeating() const { return mbRepeating; }
    QString reason() const { return mcReason; }
    // A device switched off or set up anew starts afresh.
    void reset();

private:
    int mnFirstRetryMs;
    int mnLastRetryMs;
    int mnRetryMs;
    QString mcReason;
    bool mbRepeating = false;
    QElapsedTimer mcRecovered; // since the last fault ended
    QElapsedTimer mcSound;     // a repeating fault's device has been sound since
};

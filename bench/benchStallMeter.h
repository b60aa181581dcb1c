#pragma once
// Shared by the fault benchmarks, so that every device's GUI stalls are measured the same way.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

// The GUI thread's longest gap between two ticks of a precise 5 ms timer, beyond the 5 ms.
class tcStallMeter : public QObject
{
public:
    tcStallMeter()
    {
        mcTimer.setTimerType(Qt::PreciseTimer);
        mcTimer.setInterval(5);
        connect(&mcTimer, &QTimer::timeout, this, [this] {
            const qint64 nNow = mcClock.nsecsElapsed();
            if (mnLast > 0)
                mnWorstNs = std::max(mnWorstNs, nNow - mnLast - 5000000);
            mnLast = nNow;
        });
        mcClock.start();
        mcTimer.start();
    }
    void reset()
    {
        mnWorstNs = 0;
        mnLast = 0;
    }
    // Runs the bench's own blocking call (into the simulator's thread) without counting the hold it gives the
    // GUI thread as the application's stall.
    template <typename tfCall> void excluding(tfCall afCall)
    {
        afCall();
        mnLast = 0;
    }
    double worstMs() const { return double(mnWorstNs) / 1e6; }

private:
    QTimer mcTimer;
    QElapsedTimer mcClock;
    qint64 mnLast = 0;
    qint64 mnWorstNs = 0;
};

/*
 * Reduces a device's raw failures and answers to the state changes worth showing: an empty
 * mcReason means no fault, fault() and sound() switch between the two states, and nextRetryMs()
 * paces the attempts in between.
 */
#include "devices/tcFaultHold.h"

#include <QtGlobal>

tcFaultHold::tcFaultHold(int anFirstRetryMs, int anLastRetryMs)
    : mnFirstRetryMs(qMax(1, anFirstRetryMs)), mnLastRetryMs(qMax(mnFirstRetryMs, anLastRetryMs)),
      mnRetryMs(mnFirstRetryMs)
{
}

bool tcFaultHold::fault(const QString &arReason)
{
    // Any failure voids the sound time gathered so far; the settle time must pass in one unbroken
    // stretch.
    mcSound.invalidate();
    if (mcReason.isEmpty()) {
        // Back within the settle time of its last end: the same trouble again, whose back-off goes on.
        mbRepeating = mcRecovered.isValid() && mcRecovered.elapsed() < cnSettleMs;
        if (!mbRepeating)
            mnRetryMs = mnFirstRetryMs;
        // An empty text would read as no fault.
        mcReason = arReason.isEmpty() ? QStringLiteral("fault") : arReason;
        return true;
    }
    if (arReason.isEmpty() || arReason == mcReason)
        return false;
    mcReason = arReason;
    return true;
}

bool tcFaultHold::sound()
{
    if (mcReason.isEmpty())
        return true;
    if (mbRepeating) {
        if (!mcSound.isValid())
            mcSound.start();
        if (mcSound.elapsed() < cnSettleMs)
            return false;
    }
    mcReason.clear();
    mbRepeating = false;
    mcSound.invalidate();
    mcRecovered.start();
    return true;
}

int tcFaultHold::nextRetryMs()
{
    const int nRetryMs = mnRetryMs;
    // With 500 and 4000 the waits run 500, 1000, 2000, 4000, 4000.
    mnRetryMs = qMin(2 * mnRetryMs, mnLastRetryMs);
    return nRetryMs;
}

void tcFaultHold::reset()
{
    mcReason.clear();
    mbRepeating = false;
    mcSound.invalidate();
    mcRecovered.invalidate();
    mnRetryMs = mnFirstRetryMs;
}

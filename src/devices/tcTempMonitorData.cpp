/*
 * Ends a polling loop promptly: clearing the run flag wakes its pause, and taking the loop mutex
 * waits out its return.
 */
#include "devices/tcTempMonitorData.h"

#include <QDeadlineTimer>
#include <QMutexLocker>

tcTempMonitorData::tcTempMonitorData(const char *apName, tcTempMonitor *apMonitor)
    : QObject(nullptr), tcDebugSource(apName), mpMonitor(apMonitor)
{
}

tcTempMonitorData::~tcTempMonitorData()
{
    waitForLoopEnd();
}

void tcTempMonitorData::setRunFlag(bool abRun)
{
    // Without this lock, a clear between pause()'s check and its wait would be missed.
    QMutexLocker cLock(&mcPauseMutex);
    mbRun = abRun;
    if (!abRun)
        mcPauseWake.wakeAll();
}

void tcTempMonitorData::waitForLoopEnd()
{
    const QMutexLocker cLoop(&mcLoopMutex);
}

void tcTempMonitorData::pause(int anMs)
{
    QDeadlineTimer cDeadline(anMs);
    QMutexLocker cLock(&mcPauseMutex);
    // Rechecked after early wake-ups; the fixed deadline keeps the total near anMs.
    while (mbRun.load() && !cDeadline.hasExpired())
        mcPauseWake.wait(&mcPauseMutex, cDeadline);
}

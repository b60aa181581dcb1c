/*
 * Holds the state that the acquisition workers share: atomic flags which one thread sets and the
 * worker's loop reads.
 */
#include "camera/tcCameraThread.h"

#include <QMutexLocker>

#include "camera/tcCameraData.h"

tcCameraThread::tcCameraThread(tcCameraData *apData, const char *apName) : tcDebugSource(apName), mpData(apData)
{
    setObjectName(QLatin1String(apName));
}

tcCameraThread::~tcCameraThread() = default;

bool tcCameraThread::holdImage()
{
    mbHeld = true;
    return mbActive.load() && cameraMode() == tcCamInterface::eLive;
}

void tcCameraThread::releaseImage()
{
    mbHeld = false;
}

void tcCameraThread::continueAcq() {}

void tcCameraThread::closeQueue()
{
    // Cleared before locking: a loop that takes the lock afterwards finds it false.
    mbRun = false;
    QMutexLocker cLock(&frameQueueMutex());
}

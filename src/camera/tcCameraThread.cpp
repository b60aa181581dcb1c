#include "camera/tcCameraThread.h"

#include <QMutexLocker>

#include "camera/tcCameraData.h"

tcCameraThread::tcCameraThread(tcCameraData *apData, const char *apName) : tcDebugSource(apName), mpData(apData)
{
    setObjectName(QLatin1String(apName));
}

tcCameraThread::~tcCameraThread() = default;

const tnImaqdx::tsImage *tcCameraThread::holdImage()
{
    mpHeld = mpImage;
    return mpHeld.load();
}

void tcCameraThread::releaseImage()
{
    mpHeld = nullptr;
}

void tcCameraThread::continueAcq() {}

void tcCameraThread::closeQueue()
{
    mbRun = false;
    QMutexLocker cLock(&frameQueueMutex());
}

/*
 * Runs one camera enumeration on a thread of the global pool and emits the result from there; a
 * null camera gives an empty list.
 */
#include "camera/tcCameraScanner.h"

#include <QThreadPool>

#include "camera/tcCamInterface.h"

tcCameraScanner::tcCameraScanner(tcCamInterface *apCamera, QObject *apParent) : QObject(apParent), mpCamera(apCamera) {}

void tcCameraScanner::start(bool abAutoDelete)
{
    setAutoDelete(abAutoDelete);
    QThreadPool::globalInstance()->start(this, 0);
}

void tcCameraScanner::run()
{
    emit cameraList(mpCamera ? mpCamera->getCameraList() : QVector<tcCameraInfo>());
}

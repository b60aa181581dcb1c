#pragma once

#include <QObject>
#include <QRunnable>
#include <QVector>

#include "camera/tcCameraInfo.h"

class tcCamInterface;

// Lists the usable cameras on the global thread pool (enumeration can take a while) and delivers the list
// by cameraList, which GUI receivers get queued. The camera is not owned and must outlive the scan.
class tcCameraScanner : public QObject, public QRunnable
{
    Q_OBJECT
public:
    explicit tcCameraScanner(tcCamInterface *apCamera, QObject *apParent = nullptr);

    // Starts the scan on the global pool; with abAutoDelete the pool deletes the scanner after its run.
    void start(bool abAutoDelete);
    void run() override;

signals:
    void cameraList(QVector<tcCameraInfo> acList);

private:
    tcCamInterface *mpCamera;
};

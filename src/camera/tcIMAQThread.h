#pragma once

#include <QImage>
#include <QMutex>
#include <QVector>
#include <QWaitCondition>

#include "camera/tcCameraThread.h"

// Live worker: grabs each new buffer of the camera session straight into an 8-bit grey QImage (mirrored
// vertically with flip Y), the one copy a frame gets: the queue, the GUI thread, the engine and the lens
// detector share that image. Queues it, and in record mode saves it as "img_%1.png" in the camera's image folder. Before each grab it pauses 4 ms; continueAcq restarts the pause. Missed buffers
// are counted against "missed_frame_warn_at" / "missed_frame_max" of the group "camera".
class tcIMAQThread : public tcCameraThread
{
    Q_OBJECT
public:
    explicit tcIMAQThread(tcCameraData *apData);
    ~tcIMAQThread() override;

    void startAcquire() override;
    quint32 cameraThreadKey() const override { return 1; }
    tcCamInterface::teCameraMode cameraMode() const override { return tcCamInterface::eLive; }

    // Frames this worker has queued.
    int imageCount() const { return mnImgCount.load(); }

public slots:
    void start() override;
    void stop() override;
    // GUI thread (a queued call from anywhere else).
    void continueAcq() override;

private:
    // Memory for the next frame of that size, which arFrame then shares: a frame of the ring that nobody else
    // holds any more (its pages are in place), else a new one, kept in the ring while the ring has room.
    uchar *frameMemory(int anWidth, int anHeight, QImage &arFrame);

    QVector<QImage> mvRing; // frames this worker grabbed into; loop thread only

    QMutex mcMutex;
    QWaitCondition mcWake;
    std::atomic<bool> mbWoken{false};
    std::atomic<int> mnImgCount{0};
    bool mbSaveFailReported = false;
};

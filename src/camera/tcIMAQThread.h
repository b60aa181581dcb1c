#pragma once

#include <QMutex>
#include <QWaitCondition>

#include "camera/tcCameraThread.h"

// Live worker: grabs each new buffer of the camera session, copies it into an 8-bit grey QImage
// (mirrored vertically with flip Y), queues it, and in record mode saves it as "img_%1.png" in the
// camera's image folder. Before each grab it pauses 4 ms; continueAcq restarts the pause. Missed buffers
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
    // The grabbed frame as an 8-bit grey image (mirrored with flip Y); null when the buffer holds none.
    QImage copyFrame() const;

    QMutex mcMutex;
    QWaitCondition mcWake;
    std::atomic<bool> mbWoken{false};
    std::atomic<int> mnImgCount{0};
    bool mbSaveFailReported = false;
};

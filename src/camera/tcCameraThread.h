#pragma once

#include <QObject>
#include <QString>

#include <atomic>

#include "camera/tcCamInterface.h"
#include "core/tcDebugSource.h"

class tcCameraData;

// Common base of the acquisition workers. The camera creates a worker, moves it to its acquisition
// thread and calls startAcquire (GUI thread), which posts start(): the worker's loop then occupies that
// thread until stop() (GUI thread) clears mbRun. The loop queues each frame under frameQueueMutex() and
// announces it through tcCamInterface::notifyFrame after unlocking; once stop() has returned it queues no more,
// even when its loop is still running out.
class tcCameraThread : public QObject, public tcDebugSource
{
    Q_OBJECT
public:
    tcCameraThread(tcCameraData *apData, const char *apName);
    ~tcCameraThread() override;

    virtual void startAcquire() = 0;
    bool isActive() const { return mbActive.load(); }
    // The loop ended on a failure it reported through error (set before the signal).
    bool hasFailed() const { return mbFailed.load(); }
    virtual quint32 cameraThreadKey() const = 0;
    virtual tcCamInterface::teCameraMode cameraMode() const = 0;

    // The live worker grabs no frame until released; false when this is no live worker grabbing.
    bool holdImage();
    void releaseImage();

signals:
    void error(QString arMsg);
    void info(QString arMsg);
    void frameRate(double adFps);
    void imageReadyInternal();

public slots:
    virtual void start() = 0;
    // Ends the run without waiting for the loop, which runs out on the acquisition thread; the thread's
    // owner joins it.
    virtual void stop() = 0;
    virtual void continueAcq();

protected:
    // Clears mbRun and passes once through the frame-queue lock: a frame being queued is in the queue
    // afterwards, and the loop, which tests mbRun under that lock, queues none later.
    void closeQueue();
    // startAcquire (GUI thread) arms the run before it posts start(); start() runs only while still armed.
    // A stop() that comes between the two cancels the run instead of being overtaken by it, so a worker
    // stopped before its loop began never starts one that nobody will stop.
    void armStart() { mbRun = true; }
    bool takeStart() const { return mbRun.load(); }

    tcCameraData *mpData; // not owned; outlives the worker
    std::atomic<bool> mbRun{false};
    std::atomic<bool> mbActive{false};
    std::atomic<bool> mbFailed{false};
    std::atomic<bool> mbHeld{false}; // the live loop pauses while set; its start clears it
};

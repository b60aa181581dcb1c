#pragma once

#include <QImage>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>

#include "camera/tcCamInterface.h"
#include "core/tcDebugSource.h"
#include "platform/camera/tnImaqdx.h"

class QThread;
class tcCameraThread;

// The process-wide mutex around every camera's frame queue. Non-recursive: never call notifyFrame or
// popImage while holding it.
QMutex &frameQueueMutex();

// The settings of the group "camera" that are written to the camera, as read on the GUI thread.
struct tsCameraSetup
{
    quint32 mnFlags = 0xFFFFFFFEu; // "featureflags"
    int mnPacketSize = 4000;
    bool mbAutoGain = true;
    double mdGain = 0.0;
    bool mbAutoExposure = true;
    qint64 mnExposure = 500; // "exposureValue" for the exposure feature of bit 3
    QRect mcRoi; // GUI thread: the last ROI read from the camera
};

// What an open on the control thread found, for the GUI thread.
struct tsCameraOpened
{
    int mnStatus = -1;
    quint32 mnSession = 0;
    bool mbKnown = false; // msInfo is the record of the opened camera
    tnImaqdx::tsCameraInformation msInfo{};
    QRect mcRoi;          // null when unreadable
    qint64 mnExposure = 0; // 0 when unreadable
};

// The camera's private data, owned by its tcCamInterface alone: the library session and the open
// camera's record, the settings in force, the frame queue, the acquisition worker with its thread, and
// the control thread that makes every exchange with the camera service.
//
// Threads: the GUI thread changes everything but the control thread's session (mnWireSession), which only
// the jobs on the control thread use: the GUI thread posts jobs in order and never waits on the service
// longer than the GUI budget. mnSessionId is the GUI's view of the session (set once an open is reported
// back, cleared at once on a close). The worker (acquisition thread) reads the session, mode, flip Y,
// image folder, frame interval and loop flag between frames, so those are atomic or (the folder) under
// mcDirMutex; the frame queue and the dropped total only under frameQueueMutex(); the last status and the
// exposure are atomic because the control thread writes them.
class tcCameraData : public tcDebugSource
{
public:
    explicit tcCameraData(tcCamInterface *apInterface);
    ~tcCameraData() override;

    // Starts the control thread; the interface's constructor.
    void startControl();
    // Runs the jobs posted so far, then ends and joins the control thread; the interface's destructor.
    void stopControl();
    bool onControlThread() const;
    // Queues afJob on the control thread (jobs run in the order posted).
    void post(std::function<void()> afJob);
    // Runs afJob on the control thread and returns its status with arValue; on the control thread at
    // once. The GUI thread waits at most gnGuiWaitMs, then gets eTimeout and the job's result is dropped;
    // any other thread waits for it.
    int call(const std::function<int(QVariant &)> &afJob, QVariant &arValue);
    static std::atomic<int> gnGuiWaitMs;

    // Library value type for a QVariant type, and the QVariant type that reads a library value type.
    static int attributeType(int anVariantType);
    static int variantType(int anAttributeType);
    // "%1%2": serial high and low words as 8 lower-case hexadecimal digits each.
    static QString cameraId(const tnImaqdx::tsCameraInformation &arInfo);

    void initCamera();

    // GUI thread.
    // Clears the session at once and closes it on the control thread; false without a session.
    bool disconnect();
    // Live: asks the control thread to configure and start the acquisition, the worker follows when it
    // has; false when refused at once (no session). Playback: starts the worker.
    bool startAcquire();
    // Stops the worker; the acquisition is unconfigured on the control thread.
    bool stopAcquire();

    // Control thread.
    // Opens arSerial (or an interface name "cam..."), applies arSetup and the exposure; the session is
    // the control thread's afterwards (the GUI's once reported back).
    tsCameraOpened open(const QString &arSerial, const tsCameraSetup &arSetup, const QString &arExposureCmd,
                        qint64 anExposure);
    // Library status of the close of anSession (0: the control thread's session); 0 without one.
    int closeSession(quint32 anSession = 0);
    // Feature writes of arSetup: packet size, gain and exposure modes, the ROI (when its bits allow).
    void applySetup(const tsCameraSetup &arSetup);
    // Frame rate ("frameRateFPS", 0: free running), configuration and start; the library status.
    int startAcquisition(qint64 anFps, QRect &arRoi);
    int unconfigureAcquisition();
    // The camera's present ROI; null when it cannot be read.
    QRect getROI();
    // Writes the ROI aligned to the camera's increments; the ROI in force afterwards, null when nothing
    // could be written (no session, or feature bit 1 not set in anFlags).
    QRect setROI(const QRect &arRoi, quint32 anFlags);
    // The library's cameras (all, not only connected ones); the last status follows the calls.
    QVector<tnImaqdx::tsCameraInformation> enumerateCameras();

    // Control thread: attributes of the control thread's session.
    int GetFeature(const QString &arName, QVariant &arValue);
    int GetFeatureIncrement(const QString &arName, QVariant &arValue);
    int GetFeatureMax(const QString &arName, QVariant &arValue);
    int GetFeatureMin(const QString &arName, QVariant &arValue);
    int SetFeature(const QString &arName, const QVariant &arValue);

    QString errorText(int anStatus) const;
    // Logs a warning with the text and the library's text when the status is not 0.
    bool checkStatus(int anStatus, const QString &arText);

    tcCamInterface *mpInterface;
    tnImaqdx::tsCameraInformation msCamera{};
    QString mcSerial;
    std::atomic<int> mnLastStatus{0};
    // Live frames in a row without missed buffers; the session's opening sets 0, the live worker counts.
    std::atomic<int> mnGoodFrames{0};
    std::atomic<quint32> mnSessionId{0};
    quint32 mnWireSession = 0; // control thread only
    int mnLastOpenFailure = 0; // control thread only
    std::atomic<qint64> mnExposure{0}; // the last exposure read from the camera; 0 unknown
    std::atomic<bool> mbExposureAsked{false}; // a read of the exposure is queued
    std::atomic<int> mnExposureWrites{0};     // exposure writes queued and not yet read back
    std::atomic<qint64> mnExposureWanted{0};  // the latest exposure written
    quint64 mnAcqRequest = 0; // GUI thread: counts start and stop requests, so a late start does nothing
    bool mbStartPending = false; // GUI thread: a live start is under way on the control thread
    int mnContinuous = 1;
    int mnBufferCount = 3;
    QList<QImage> mcFrameQueue; // under frameQueueMutex()
    int mnQueueDepth = 10;
    int mnDroppedTotal = 0;     // under frameQueueMutex()
    QThread *mpAcqThread = nullptr; // child of the interface
    QThread *mpControlThread = nullptr; // child of the interface
    std::unique_ptr<QObject> mpControlContext; // lives on the control thread while it runs
    QPointer<tcCameraThread> mpWorker;
    std::atomic<bool> mbFlipX{false};
    std::atomic<bool> mbFlipY{false};
    int mnPacketSize = 4000;
    std::atomic<bool> mbLoop{false};
    std::atomic<int> mnSleepMs{1000};
    std::atomic<int> meMode{tcCamInterface::eLive};
    quint32 mnFeatureFlags = 0xFFFFFFFEu;
    QString mcExposureCmd;
    QRect mcRoi;
    // "frameRateFPS" as loaded; while the live worker runs, its latest lock wait in ms.
    std::atomic<qint64> mnFrameRate{0};
    quint32 mnCameraThreadKey = 0;

    QString imageDir() const;
    void setImageDir(const QString &arDir);

private:
    struct tsCall;
    std::weak_ptr<tsCall> mpLateCall; // GUI thread: the last call it stopped waiting for
    // GUI thread: the control thread's answer to the start request anRequest.
    void acquisitionStarted(quint64 anRequest, quint32 anSession, int anStatus, const QRect &arRoi);
    // Moves the worker to the acquisition thread once and starts its loop.
    bool runWorker();
    int getFeatureOf(int anWhich, const QString &arName, QVariant &arValue);

    mutable QMutex mcDirMutex;
    QString mcImageDir; // under mcDirMutex
};

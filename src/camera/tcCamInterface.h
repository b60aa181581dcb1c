#pragma once

#include <QImage>
#include <QMetaType>
#include <QRect>
#include <QString>
#include <QVariant>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "camera/tcCameraInfo.h"
#include "devices/tcFaultHold.h"
#include "devices/tcKelmDevice.h"

class QTimer;
class tcCameraData;
struct tsCameraOpened;
struct tsCameraSetup;
namespace tnImaqdx
{
struct tsEnumItem;
}

// The instrument's camera: opens it by serial number or interface name through our camera library,
// applies the settings group "camera", reads and writes attributes by name, sets the region of interest,
// runs an acquisition worker on a thread of its own (live frames, playback of an image folder, or live
// with recording) and hands the queued frames to the main window, which pops one frame per
// sig_imageReady. Frames are 8-bit grey QImages (playback converts whatever it reads).
//
// Threads: every operation is for the GUI thread, except notifyFrame (the worker's thread),
// getCameraList (any thread) and popImage (GUI thread, under the frame-queue mutex). continueAcq is a
// slot: other threads reach it only through a queued call. sig_imageReady is emitted on the worker's
// thread, so receivers in the GUI thread get it queued.
// No call waits on the camera service: every exchange runs on the camera's control thread. Connecting,
// closing, starting and stopping the acquisition and writing the exposure are queued there; the exposure
// and the ROI are the last values read; the attribute calls that return a status (GetFeature, SetFeature,
// setROI, getCameraList) wait on the GUI thread at most setGuiWaitMs and fail with the library's time-out
// status after, so the window makes them through request() instead, which never waits.
class QMenu;

class tcCamInterface : public tcKelmDevice
{
    Q_OBJECT
public:
    enum teCameraMode { eLive = 0, ePlayback = 1, eRecord = 2 };
    Q_ENUM(teCameraMode)

    // The process's one camera, created on first use without a parent; GUI thread.
    static tcCamInterface *instance();

    // The application uses instance(); tests make their own.
    explicit tcCamInterface(QObject *apParent = nullptr);
    ~tcCamInterface() override;

    QWidget *createControlsWidget(QWidget *apParent) override;
    tcSettingsWidget *createSettingsWidget(bool abExpert, QWidget *apParent) override;
    // Null settings mean the application's store; both use the group "camera".
    void loadSettings(tpSettings apSettings) override;
    void saveSettings(tpSettings apSettings) override;
    QString deviceName() override;
    QString deviceInfo() override;
    // False in playback mode.
    bool isEnabled() override;
    void setEnabled(bool abEnabled) override;
    // Once a second from the main window: the indicator's state, with stall detection and reconnection;
    // statusText tells why.
    tcIndicator::teStatus getPeriodicStatus() override;
    QString statusText() const;

    // Asks for a session with the camera arSerial (empty: the stored one); connected(true) follows once it
    // is open, and failed opens are retried until one succeeds. 0 when asked (or already under way), -1
    // without a serial.
    int connectCamera(const QString &arSerial);
    // An open is under way, or a reconnection is scheduled.
    bool isConnecting() const;
    // Stops the acquisition and closes the session (on the control thread); 0.
    int disconnectCamera();
    bool isSessionOpen() const;
    quint32 sessionId() const;

    bool startAcquire();
    bool stopAcquire();
    bool isAcquiring() const;
    void setMode(int anMode);
    teCameraMode mode() const;

    // The oldest queued frame, removed from the queue; a null image when the queue is empty.
    QImage popImage();
    // Frames currently queued (tests and the benchmark).
    int queuedFrames() const;
    // Frames discarded because the queue was full.
    int droppedFrames() const;
    // Worker thread: a frame was queued (anFrameNumber counts the worker's frames from 1).
    void notifyFrame(int anFrameNumber);

    // The live worker grabs no frame until released; false without a live worker grabbing.
    bool holdImageBuffer();
    void releaseImageBuffer();

    // Attribute access; each returns the library status and keeps it as the last status. The value's
    // type chooses the library value type (bool, int/uint, qlonglong/qulonglong, double, QString).
    int GetFeature(const QString &arName, QVariant &arValue);
    int GetFeatureIncrement(const QString &arName, QVariant &arValue);
    int GetFeatureMax(const QString &arName, QVariant &arValue);
    int GetFeatureMin(const QString &arName, QVariant &arValue);
    int SetFeature(const QString &arName, const QVariant &arValue);
    // Runs afJob on the control thread, where the attribute calls above answer without a wait, then afDone on
    // the GUI thread unless apReceiver has gone meanwhile. Never waits: the GUI's way to talk to the camera.
    void request(QObject *apReceiver, std::function<void()> afJob, std::function<void()> afDone);
    // The values of an enumeration attribute (at most cnMaxEnumItems); the library status.
    int enumerateAttributeValues(const QString &arName, std::vector<tnImaqdx::tsEnumItem> &arItems);
    static constexpr quint32 cnMaxEnumItems = 1024;

    // Written on the control thread, then read back.
    void setExposure(qint64 anValue);
    // An exposure written is not yet read back.
    bool isExposurePending() const;
    // The exposure last read from the camera (a new read is queued), or while a write is under way the
    // value written; 0 without a session or when the read failed.
    qint64 getExposure();
    void setFlipX(bool abFlip);
    bool flipX() const;
    void setFlipY(bool abFlip);
    bool flipY() const;
    // The ROI last read from the camera (on the GUI thread; other threads read it afresh).
    QRect getROI();
    // Writes the ROI (aligned to the camera's increments); the ROI in force afterwards, null when nothing
    // could be written.
    QRect setROI(const QRect &arRoi);

    // Playback and recording.
    void setImageDir(const QString &arDir);
    QString imageDir() const;
    void setSleepMs(int anMs);
    int sleepMs() const;
    void setLoop(bool abLoop);
    bool loop() const;

    // Usable cameras (GigE Vision and USB3 Vision); any thread.
    QVector<tcCameraInfo> getCameraList();
    // Opens the attribute browser once the camera's attributes are read (on the control thread).
    void showControls(QWidget *apParent);
    // The camera's own menu: "Controls..." (the attribute browser) and "Settings..." (asks for the settings
    // dialog's "Camera Settings" through showSettings).
    void fillContextMenu(QMenu *apMenu);

    QString errorText(int anStatus) const;
    QString lastErrorText() const;
    int lastStatus() const;

    // Stall timeout of getPeriodicStatus in ms ("stalledFrameTimeMs").
    qint64 stallTimeoutMs() const { return mnStallTimeoutMs; }

    tcCameraData *data() const;

    // Longest wait of a GUI-thread call for the camera's answer, in ms (default 40).
    static void setGuiWaitMs(int anMs);

signals:
    void connected(bool abConnected, tcCamInterface::teCameraMode aeMode);
    void sig_imageReady(int anFrameNumber);

public slots:
    // Restarts the live worker's pause; GUI thread.
    void continueAcq();
    void connectInternal();
    void threadError(QString arMsg);
    void threadInfo(QString arMsg);
    // The camera's menu at arPos of the widget that asks for it (the active window for any other sender).
    void onCustomContextMenuRequested(const QPoint &arPos);

private:
    friend class tcCameraData;
    std::unique_ptr<tcCameraData> d; // the interface is its only holder
    // Schedules connectInternal; a new request replaces a pending one, so retries never pile up.
    void scheduleReconnect(int anMs);
    // Closes the session lost for arReason (on the control thread) and opens it again soon; arKind names the
    // fault when the reason's text changes from one time to the next.
    void reconnectAfter(const QString &arReason, const QString &arKind = QString());
    // The fault of that kind is the one that goes on (told already).
    bool isRepeatOf(const QString &arKind) const { return mcHold.isFaulted() && mcHold.reason() == arKind; }
    // Several times a second: a lost session shows on the indicator without waiting for the main window.
    void watch();
    // Reads the group "camera" into the data; the feature settings are returned for the camera.
    tsCameraSetup readSettings(tpSettings apSettings, bool &arEnabled);
    // GUI thread: the control thread's open for request anRequest ended.
    void opened(quint64 anRequest, const tsCameraOpened &arOpened);
    int featureCall(const std::function<int(tcCameraData *, const QString &, QVariant &)> &afCall, const QString &arName,
                    QVariant &arValue);
    // Control thread: the exposure into the cache.
    void readExposure(const QString &arCommand);
    // Empties the frame queue (GUI thread, under the frame-queue mutex).
    void discardQueuedFrames();

    std::atomic<qint64> mnLastFrameMs{0};
    QTimer *mpReconnectTimer; // child, single-shot
    qint64 mnStallTimeoutMs = 1000;
    qint64 mnFirstFrameWaitMs = 1000; // a session's wait for its first frame; grows while sessions give none
    static constexpr qint64 cnLongestFirstFrameWaitMs = 16000;
    bool mbConnecting = false;   // an open is under way on the control thread
    quint64 mnConnectRequest = 0; // the open whose answer counts
    QString mcFault;             // why the session was lost or could not be opened; empty while fine
    QString mcStatusText;        // the periodic status's reason
    QTimer *mpWatchTimer;        // child
    tcIndicator::teStatus meWatched = tcIndicator::Offline; // last status the watch emitted
    std::atomic<qint64> mnFirstFrameMs{0}; // of the session; 0 before its first frame
    static constexpr int cnFirstReconnectMs = 100;
    // While sessions are lost again and again, each reconnection waits twice as long as the one before, up to this.
    static constexpr int cnLastReconnectMs = 3200;
    // After a fault the camera counts as connected again once this many frames in a row came without a gap.
    static constexpr int cnGoodFramesShown = 3;
    tcFaultHold mcHold{cnFirstReconnectMs, cnLastReconnectMs};
};


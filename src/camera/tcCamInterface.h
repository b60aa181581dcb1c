#pragma once

#include <QImage>
#include <QMetaType>
#include <QRect>
#include <QString>
#include <QVariant>
#include <QVector>

#include <atomic>
#include <memory>

#include "camera/tcCameraInfo.h"
#include "devices/tcKelmDevice.h"

class QTimer;
class tcCameraData;
namespace tnImaqdx
{
struct tsImage;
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
    // Once a second from the main window: the indicator's state, with stall detection and reconnection.
    tcIndicator::teStatus getPeriodicStatus() override;

    // 0 when a session is open afterwards, else -1. An empty serial keeps the stored one.
    int connectCamera(const QString &arSerial);
    // The library status of the close (0 without a session); a running worker is not stopped.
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

    // The live worker stops grabbing until the buffer is released; null without a live worker.
    const tnImaqdx::tsImage *holdImageBuffer();
    void releaseImageBuffer();

    // Attribute access; each returns the library status and keeps it as the last status. The value's
    // type chooses the library value type (bool, int/uint, qlonglong/qulonglong, double, QString).
    int GetFeature(const QString &arName, QVariant &arValue);
    int GetFeatureIncrement(const QString &arName, QVariant &arValue);
    int GetFeatureMax(const QString &arName, QVariant &arValue);
    int GetFeatureMin(const QString &arName, QVariant &arValue);
    int SetFeature(const QString &arName, const QVariant &arValue);

    void setExposure(qint64 anValue);
    // 0 when the read fails.
    qint64 getExposure();
    void setFlipX(bool abFlip);
    bool flipX() const;
    void setFlipY(bool abFlip);
    bool flipY() const;
    // The camera's present ROI, or the stored one when it cannot be read.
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
    // Empties the frame queue (GUI thread, under the frame-queue mutex).
    void discardQueuedFrames();

    std::atomic<qint64> mnLastFrameMs{0};
    QTimer *mpReconnectTimer; // child, single-shot
    qint64 mnStallTimeoutMs = 1000;
};


#pragma once

#include <QImage>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QVariant>

#include <atomic>

#include "camera/tcCamInterface.h"
#include "core/tcDebugSource.h"
#include "platform/camera/tnImaqdx.h"

class QThread;
class tcCameraThread;

// The process-wide mutex around every camera's frame queue. Non-recursive: never call notifyFrame or
// popImage while holding it.
QMutex &frameQueueMutex();

// The camera's private data, owned by its tcCamInterface alone: the library session and the open
// camera's record, the settings in force, the frame queue and the acquisition worker with its thread.
//
// Threads: the GUI thread changes everything; the worker (acquisition thread) reads the session, mode,
// flip Y, image folder, frame interval and loop flag between frames, so those are atomic or (the folder)
// under mcDirMutex; the frame queue and the dropped total only under frameQueueMutex(); the last status is
// atomic because the scanner writes it from a pool thread.
class tcCameraData : public tcDebugSource
{
public:
    explicit tcCameraData(tcCamInterface *apInterface);
    ~tcCameraData() override;

    // Library value type for a QVariant type, and the QVariant type that reads a library value type.
    static int attributeType(int anVariantType);
    static int variantType(int anAttributeType);
    // "%1%2": serial high and low words as 8 lower-case hexadecimal digits each.
    static QString cameraId(const tnImaqdx::tsCameraInformation &arInfo);

    void initCamera();
    // Library status of the open, or -1 (playback mode, empty serial).
    int open();
    // Library status of the close; 0 without a session.
    int disconnect();
    bool startAcquire();
    bool stopAcquire();
    QRect getROI();
    QRect setROI(const QRect &arRoi);
    // The library's cameras (all, not only connected ones); the last status follows the calls.
    QVector<tnImaqdx::tsCameraInformation> enumerateCameras();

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
    std::atomic<quint32> mnSessionId{0};
    int mnContinuous = 1;
    int mnBufferCount = 3;
    QList<QImage> mcFrameQueue; // under frameQueueMutex()
    int mnQueueDepth = 10;
    int mnDroppedTotal = 0;     // under frameQueueMutex()
    QThread *mpAcqThread = nullptr; // child of the interface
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
    int getFeatureOf(int anWhich, const QString &arName, QVariant &arValue);

    mutable QMutex mcDirMutex;
    QString mcImageDir; // under mcDirMutex
};

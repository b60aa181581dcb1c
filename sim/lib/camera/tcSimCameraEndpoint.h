#pragma once

#include "sim/lib/camera/tcSimCameraAttributes.h"
#include "sim/lib/camera/tcSimCameraScene.h"
#include "sim/lib/tcSimEndpoint.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QRandomGenerator>
#include <QVector>

#include <map>
#include <memory>

class QTcpSocket;
class QTimer;

// The camera service the application's camera library talks to (framing in tnSimCameraWire.h): two
// cameras, "cam0" on GigE Vision and "cam1" on USB3 Vision, both looking at the instrument's world
// (tcSimCameraScene). Each session has a control connection and a frame connection; acquired frames are
// written into a shared-memory ring the session configures, and announced on its frame connection, at the
// camera's frame rate (AcquisitionFrameRateAbs when enabled, never above "camera.maxFps", 25 by default).
// Each frame is the ROI of the rendered sensor image, mirrored with ReverseX, with fresh sensor noise.
//
// Faults: the endpoint's "drop", "refuse", "silence" (no answers, no frames), "garble" and "short"
// (damaged answers); world values "camera.present" (false: the cameras are removed, every session is
// cut and none can be opened, until true again), "camera.stall" (no frames while true),
// "camera.frameGap" (buffer numbers skip that many per frame), "camera.grabErrors" (that many frames are
// reported as failed grabs), "camera.startDelayMs" (an acquisition's first frame comes that late, as from a
// camera slow to start).
class tcSimCameraEndpoint : public tcSimEndpoint
{
    Q_OBJECT
public:
    tcSimCameraEndpoint(const QString &arName, tcSimWorld *apWorld, QObject *apParent = nullptr);
    ~tcSimCameraEndpoint() override;

    // Starts serving the attached TCP link (called by the device factory after attaching).
    void serve();
    void writeSettings(QSettings &arSettings) const override;
    QJsonObject state() const override;

    static constexpr quint32 cnCam0SerialHi = 0x00305315u;
    static constexpr quint32 cnCam0SerialLo = 0x1B2C3D4Eu;
    // "003053151b2c3d4e", the identifier the application is given.
    static QString cam0Id();

    tcSimCameraAttributes &attributes(int anCamera) { return mcCameras[anCamera].mcAttributes; }
    quint64 framesSent() const { return mnFramesSent; }
    int sessionCount() const { return int(mcSessions.size()); }

protected:
    void handle(const QByteArray &arData) override;

private:
    struct tsCamera
    {
        QString mcInterface;
        QString mcModel;
        quint32 mnSerialHi;
        quint32 mnSerialLo;
        quint32 mnBus;
        tcSimCameraAttributes mcAttributes;
    };
    struct tsSession
    {
        QPointer<QTcpSocket> mpControl;
        QPointer<QTcpSocket> mpFrames;
        int mnCamera = 0;
        bool mbConfigured = false;
        bool mbAcquiring = false;
        QByteArray mcShmName;
        void *mpBase = nullptr;
        size_t mnSize = 0;
        quint32 mnSlots = 0;
        quint32 mnSlotSize = 0;
        quint32 mnNextSlot = 0;
        quint32 mnBuffer = 0;
        quint64 mnSequence = 0;
        QElapsedTimer mcClock;
        QElapsedTimer mcStarted; // since the acquisition began
        qint64 mnFrames = 0;
        double mdRate = 0.0;
    };

    void onPeer(QTcpSocket *apPeer);
    void onData(QTcpSocket *apPeer, const QByteArray &arData);
    void onRequest(QTcpSocket *apPeer, quint16 anType, quint32 anId, const QByteArray &arPayload);
    void answer(QTcpSocket *apPeer, quint16 anType, quint32 anId, qint32 anStatus, const QByteArray &arRest = QByteArray());
    void sendTo(QTcpSocket *apPeer, const QByteArray &arData);
    tsSession *sessionOf(QTcpSocket *apControl);
    int findCamera(const QString &arName) const;
    qint32 configure(tsSession &arSession, quint32 anBuffers);
    void unconfigure(tsSession &arSession);
    void endSession(quint32 anToken);
    void updateLocks();
    void tick();
    void produce(tsSession &arSession);
    void onWorldChanged(const QString &arName);
    const cv::Mat &noise(bool abPositive, int anWidth, int anHeight);

    QVector<tsCamera> mcCameras;
    tcSimCameraScene mcScene;
    std::map<quint32, std::unique_ptr<tsSession>> mcSessions;
    QHash<QTcpSocket *, QByteArray> mcPending;
    QTimer *mpTimer;
    QRandomGenerator mcRandom;
    quint32 mnShmCounter = 0;
    quint64 mnFramesSent = 0;
    cv::Mat mcNoisePlus;  // a table of sensor noise; frames take a random window of it
    cv::Mat mcNoiseMinus;
    double mdNoiseSigma = -1.0;
};

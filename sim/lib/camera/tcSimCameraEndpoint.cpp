/*
 * Serves simulated cameras over TCP and hands their frames over in shared memory. onData collects
 * a peer's bytes and cuts them into requests, which onRequest answers. A client opens a camera on
 * its control connection and gets a token, attaches a second connection for frames with that
 * token, then configures and starts. configure makes a ring of slots, and tick, run by a timer,
 * has produce write a due frame into the next slot and announce it on the frame connection.
 * Sessions end through endSession, whichever side gives up.
 */
#include "sim/lib/camera/tcSimCameraEndpoint.h"

#include "sim/lib/tcSimWorld.h"

#include <QSettings>
#include <QStringList>
#include <QTcpSocket>
#include <QTimer>

#include <opencv2/core.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace tnSimCameraWire;

namespace
{
// A frame connection that is not read is not written to without bound.
const qint64 cnMaxUnsent = 1 << 20;
const int cnNoiseRows = 256;
} // namespace

// The random generator has a fixed seed, so tokens and noise positions repeat from run to run for
// the same sequence of requests and frames. The timer is set up here but runs from the first Start
// on.
tcSimCameraEndpoint::tcSimCameraEndpoint(const QString &arName, tcSimWorld *apWorld, QObject *apParent)
    : tcSimEndpoint(arName, apWorld, apParent), mcScene(apWorld), mpTimer(new QTimer(this)), mcRandom(2448)
{
    apWorld->declare(QStringLiteral("camera.maxFps"), 25.0, 0.5, 1000.0);
    apWorld->declare(QStringLiteral("camera.present"), true);
    apWorld->declare(QStringLiteral("camera.stall"), false);
    apWorld->declare(QStringLiteral("camera.frameGap"), 0, 0, 1000);
    apWorld->declare(QStringLiteral("camera.grabErrors"), 0, 0, 1000000);
    apWorld->declare(QStringLiteral("camera.startDelayMs"), 0, 0, 600000);
    mcCameras.append(tsCamera{QStringLiteral("cam0"), QStringLiteral("KV-2448M-GE"), cnCam0SerialHi, cnCam0SerialLo,
                              0x69707634u, tcSimCameraAttributes()});
    mcCameras.append(tsCamera{QStringLiteral("cam1"), QStringLiteral("KV-2448M-U3"), 0x00305316u, 0x0000ABCDu, 0x55534233u,
                              tcSimCameraAttributes()});
    mpTimer->setTimerType(Qt::PreciseTimer);
    connect(mpTimer, &QTimer::timeout, this, &tcSimCameraEndpoint::tick);
    connect(apWorld, &tcSimWorld::valueChanged, this, &tcSimCameraEndpoint::onWorldChanged);
}

tcSimCameraEndpoint::~tcSimCameraEndpoint()
{
    // endSession takes the entry out of the map, so the loop ends; it also unlinks the shared
    // memory, which would otherwise outlive the process.
    while (!mcSessions.empty())
        endSession(mcSessions.begin()->first);
}

QString tcSimCameraEndpoint::cam0Id()
{
    return QStringLiteral("%1%2").arg(cnCam0SerialHi, 8, 16, QLatin1Char('0')).arg(cnCam0SerialLo, 8, 16, QLatin1Char('0'));
}

void tcSimCameraEndpoint::serve()
{
    auto *pTcp = qobject_cast<tcSimTcpLink *>(link());
    if (!pTcp)
        return;
    connect(pTcp, &tcSimTcpLink::peerAccepted, this, &tcSimCameraEndpoint::onPeer);
    connect(pTcp, &tcSimTcpLink::receivedFrom, this, &tcSimCameraEndpoint::onData);
}

void tcSimCameraEndpoint::handle(const QByteArray &)
{
    // Every peer has a conversation of its own: see onData.
}

void tcSimCameraEndpoint::writeSettings(QSettings &arSettings) const
{
    // The scale this camera sees at: the installation's pixels per millimetre while it holds no calibration.
    arSettings.setValue(QStringLiteral("pixelsPerMm"), mcScene.pixelsPerMm());
    const auto *pTcp = qobject_cast<const tcSimTcpLink *>(link());
    if (!pTcp)
        return;
    arSettings.beginGroup(QStringLiteral("camera"));
    arSettings.setValue(QStringLiteral("enabled"), true);
    arSettings.setValue(QStringLiteral("autoConnect"), true);
    arSettings.setValue(QStringLiteral("serviceAddress"), pTcp->address());
    arSettings.setValue(QStringLiteral("SerialNo"), cam0Id());
    arSettings.endGroup();
}

QJsonObject tcSimCameraEndpoint::state() const
{
    const tcSimCameraAttributes &rAttributes = mcCameras.first().mcAttributes;
    const QRect cRoi(rAttributes.offsetX(), rAttributes.offsetY(), rAttributes.width(), rAttributes.height());
    return QJsonObject{{QStringLiteral("camera"), cam0Id()},
                       {QStringLiteral("truth"), mcScene.truth(cRoi, rAttributes.reverseX())},
                       {QStringLiteral("sessions"), int(mcSessions.size())},
                       {QStringLiteral("framesSent"), double(mnFramesSent)}};
}

// A lost connection ends the session it belongs to, whether it was the control or the frame
// connection. The disconnected handler finds the session by the socket's address; the destroyed
// handler runs when the socket is already gone and also drops its unread bytes.
void tcSimCameraEndpoint::onPeer(QTcpSocket *apPeer)
{
    connect(apPeer, &QObject::destroyed, this, [this, apPeer] {
        mcPending.remove(apPeer);
        for (auto cIt = mcSessions.begin(); cIt != mcSessions.end(); ++cIt) {
            // QPointer has already let go of the peer: a session without its control or its frame
            // connection (once attached) is over.
            if (!cIt->second->mpControl || (cIt->second->mbConfigured && !cIt->second->mpFrames)) {
                endSession(cIt->first);
                break;
            }
        }
    });
    connect(apPeer, &QTcpSocket::disconnected, this, [this, apPeer] {
        for (auto cIt = mcSessions.begin(); cIt != mcSessions.end(); ++cIt) {
            if (cIt->second->mpControl == apPeer || cIt->second->mpFrames == apPeer) {
                endSession(cIt->first);
                break;
            }
        }
    });
}

void tcSimCameraEndpoint::onData(QTcpSocket *apPeer, const QByteArray &arData)
{
    if (fault() == teFault::Drop)
        return; // the base has hung up already
    QByteArray &rBuffer = mcPending[apPeer];
    rBuffer += arData;
    for (;;) {
        quint16 nType = 0;
        quint32 nId = 0;
        QByteArray cPayload;
        // A read may bring part of a request or several: 0 means wait for more, and the bytes so
        // far stay in mcPending for the next call.
        const int nTaken = takeFrame(rBuffer, nType, nId, cPayload);
        if (nTaken == 0)
            return;
        if (nTaken < 0) {
            // A peer out of step cannot be resynchronised: hang up.
            mcPending.remove(apPeer);
            apPeer->abort();
            return;
        }
        onRequest(apPeer, nType, nId, cPayload);
        // The request may have led to the peer being destroyed, which removes its buffer; rBuffer
        // would then no longer be valid.
        if (!mcPending.contains(apPeer))
            return;
    }
}

// Answers and frame notices both leave through here, so an injected fault affects them alike.
// Silence and Refuse send nothing, Garble keeps the length but flips bits in each byte (0x00
// becomes 0x55), and Short sends the first half, 6 bytes of 13; the connection stays open in these
// cases.
void tcSimCameraEndpoint::sendTo(QTcpSocket *apPeer, const QByteArray &arData)
{
    if (!apPeer || apPeer->state() != QAbstractSocket::ConnectedState)
        return;
    switch (fault()) {
    case teFault::Silence:
    case teFault::Refuse:
        return;
    case teFault::Drop:
        apPeer->abort();
        return;
    case teFault::Garble: {
        QByteArray cGarbled = arData;
        for (char &c : cGarbled)
            c = char(c ^ 0x55);
        apPeer->write(cGarbled);
        return;
    }
    case teFault::Short:
        apPeer->write(arData.left(arData.size() / 2));
        return;
    default:
        apPeer->write(arData);
        return;
    }
}

void tcSimCameraEndpoint::answer(QTcpSocket *apPeer, quint16 anType, quint32 anId, qint32 anStatus, const QByteArray &arRest)
{
    tcWriter cPayload;
    cPayload.put<qint32>(anStatus);
    sendTo(apPeer, frame(quint16(anType | cnReplyBit), anId, cPayload.data() + arRest));
}

// Matches the control connection alone: a socket attached just for frames finds no session here.
tcSimCameraEndpoint::tsSession *tcSimCameraEndpoint::sessionOf(QTcpSocket *apControl)
{
    for (auto &rEntry : mcSessions)
        if (rEntry.second->mpControl == apControl)
            return rEntry.second.get();
    return nullptr;
}

int tcSimCameraEndpoint::findCamera(const QString &arName) const
{
    for (int n = 0; n < mcCameras.size(); ++n) {
        const tsCamera &rCamera = mcCameras.at(n);
        const QString cId = QStringLiteral("%1%2").arg(rCamera.mnSerialHi, 8, 16, QLatin1Char('0')).arg(rCamera.mnSerialLo, 8, 16, QLatin1Char('0'));
        if (arName == rCamera.mcInterface || arName.compare(QStringLiteral("UUID:") + cId, Qt::CaseInsensitive) == 0)
            return n;
    }
    return -1;
}

void tcSimCameraEndpoint::onRequest(QTcpSocket *apPeer, quint16 anType, quint32 anId, const QByteArray &arPayload)
{
    tcReader cIn(arPayload);
    const bool bPresent = world()->flag(QStringLiteral("camera.present"));
    if (anType == Enumerate) {
        tcWriter cOut;
        const int nCount = bPresent ? mcCameras.size() : 0;
        cOut.put<quint32>(quint32(nCount));
        for (int n = 0; n < nCount; ++n) {
            const tsCamera &rCamera = mcCameras.at(n);
            cOut.put<quint32>(0).put<quint32>(1).put<quint32>(0).put<quint32>(rCamera.mnSerialHi).put<quint32>(rCamera.mnSerialLo)
                .put<quint32>(rCamera.mnBus);
            cOut.putString(rCamera.mcInterface.toLatin1())
                .putString(QByteArrayLiteral("Kavro Imaging (simulated)"))
                .putString(rCamera.mcModel.toLatin1())
                .putString(rCamera.mcModel.toLatin1() + ".icd")
                .putString("sim://camera/" + rCamera.mcInterface.toLatin1());
        }
        answer(apPeer, anType, anId, eOk, cOut.data());
        return;
    }
    if (anType == Open) {
        const QString cName = QString::fromLatin1(cIn.getString());
        // Not used further, but reading it lets cIn.ok() notice a request cut short.
        cIn.get<quint32>();
        const int nCamera = cIn.ok() && bPresent ? findCamera(cName) : -1;
        // One control connection holds at most one session, since sessionOf could not tell two
        // apart.
        if (nCamera < 0 || sessionOf(apPeer)) {
            answer(apPeer, anType, anId, cIn.ok() ? eCameraNotFound : eInvalidParameter);
            return;
        }
        quint32 nToken;
        // Zero stays free because Close starts from it as no token found, and a token already in
        // use would replace a live session.
        do {
            nToken = mcRandom.generate();
        } while (nToken == 0 || mcSessions.count(nToken));
        auto pSession = std::make_unique<tsSession>();
        pSession->mpControl = apPeer;
        pSession->mnCamera = nCamera;
        mcSessions[nToken] = std::move(pSession);
        tcWriter cOut;
        cOut.put<quint32>(nToken);
        answer(apPeer, anType, anId, eOk, cOut.data());
        return;
    }
    // Joins a second connection to an open session by its token. A session takes one frame
    // connection; a further Attach is refused rather than replacing it.
    if (anType == Attach) {
        const quint32 nToken = cIn.get<quint32>();
        const auto cIt = mcSessions.find(nToken);
        if (!cIn.ok() || cIt == mcSessions.end() || cIt->second->mpFrames) {
            answer(apPeer, anType, anId, eInvalidParameter);
            return;
        }
        cIt->second->mpFrames = apPeer;
        answer(apPeer, anType, anId, eOk);
        return;
    }

    tsSession *pSession = sessionOf(apPeer);
    if (!pSession) {
        answer(apPeer, anType, anId, eCameraNotFound);
        return;
    }
    tcSimCameraAttributes &rAttributes = mcCameras[pSession->mnCamera].mcAttributes;
    switch (anType) {
    case GetAttr: {
        const quint8 nWhich = cIn.get<quint8>();
        const auto eType = teValueType(cIn.get<qint32>());
        const QString cName = QString::fromLatin1(cIn.getString());
        QByteArray cValue;
        const qint32 nStatus = cIn.ok() && nWhich <= 3 ? rAttributes.get(cName, nWhich, eType, cValue) : eInvalidParameter;
        answer(apPeer, anType, anId, nStatus, nStatus == eOk ? cValue : QByteArray());
        break;
    }
    case SetAttr: {
        const auto eType = teValueType(cIn.get<qint32>());
        const QString cName = QString::fromLatin1(cIn.getString());
        // The value's bytes follow the 4 byte type, the 2 byte length and the name: for Width they
        // begin at 4 + 2 + 5 = 11. Latin-1 has one byte per character, so the name's size is its
        // size on the wire.
        const QByteArray cValue = arPayload.mid(4 + 2 + cName.toLatin1().size());
        const qint32 nStatus = cIn.ok() ? rAttributes.set(cName, eType, cValue) : eInvalidParameter;
        if (nStatus == eOk)
            mcScene.invalidate(); // exposure, gain or mirror may have changed
        answer(apPeer, anType, anId, nStatus);
        break;
    }
    case EnumAttrs: {
        const quint32 nVisibility = cIn.get<quint32>();
        const QString cRoot = QString::fromLatin1(cIn.getString());
        tcWriter cOut;
        // Collected first because the count goes ahead of the entries. A level of 8192 takes
        // attributes of 4096 and 8192, an empty root takes any name, and unsupported attributes
        // are listed too.
        QVector<const tcSimCameraAttributes::tsAttribute *> cList;
        for (const auto &rAttribute : rAttributes.all())
            if (quint32(rAttribute.mnVisibility) <= nVisibility && (cRoot.isEmpty() || rAttribute.mcName.startsWith(cRoot)))
                cList << &rAttribute;
        cOut.put<quint32>(quint32(cList.size()));
        for (const auto *pAttribute : cList)
            cOut.put<qint32>(pAttribute->meType)
                .put<quint32>(pAttribute->mbReadable ? 1 : 0)
                .put<quint32>(pAttribute->mbWritable ? 1 : 0)
                .putString(pAttribute->mcName.toLatin1());
        answer(apPeer, anType, anId, cIn.ok() ? eOk : eInvalidParameter, cIn.ok() ? cOut.data() : QByteArray());
        break;
    }
    case EnumValues: {
        const QString cName = QString::fromLatin1(cIn.getString());
        const tcSimCameraAttributes::tsAttribute *pAttribute = rAttributes.find(cName);
        if (!cIn.ok() || !pAttribute || !pAttribute->mbSupported || pAttribute->meType != eEnum) {
            answer(apPeer, anType, anId, pAttribute && pAttribute->mbSupported ? eInvalidAttributeType : eNotSupported);
            break;
        }
        tcWriter cOut;
        cOut.put<quint32>(quint32(pAttribute->mcItems.size()));
        for (int n = 0; n < pAttribute->mcItems.size(); ++n)
            cOut.put<quint32>(quint32(n)).putString(pAttribute->mcItems.at(n).toLatin1());
        answer(apPeer, anType, anId, eOk, cOut.data());
        break;
    }
    case Configure: {
        cIn.get<quint8>();
        const quint32 nBuffers = cIn.get<quint32>();
        const qint32 nStatus = cIn.ok() ? configure(*pSession, nBuffers) : eInvalidParameter;
        tcWriter cOut;
        cOut.putString(pSession->mcShmName).put<quint32>(pSession->mnSlots).put<quint32>(pSession->mnSlotSize);
        answer(apPeer, anType, anId, nStatus, nStatus == eOk ? cOut.data() : QByteArray());
        break;
    }
    case Start:
        if (!pSession->mbConfigured) {
            answer(apPeer, anType, anId, eNotConfigured);
            break;
        }
        pSession->mbAcquiring = true;
        pSession->mcClock.start();
        pSession->mcStarted.start();
        pSession->mnFrames = 0;
        // No real rate is 0, so tick takes the first rate after the start delay as new and
        // restarts the clock; the delay then does not count as frames due.
        pSession->mdRate = 0.0;
        if (!mpTimer->isActive())
            mpTimer->start(2);
        answer(apPeer, anType, anId, eOk);
        break;
    case Stop:
        // The ring stays, so Start can follow without another Configure; tick stops the timer once
        // no session acquires.
        pSession->mbAcquiring = false;
        answer(apPeer, anType, anId, pSession->mbConfigured ? eOk : eNotConfigured);
        break;
    case Unconfigure:
        unconfigure(*pSession);
        answer(apPeer, anType, anId, eOk);
        break;
    case Close: {
        // The peer hangs up after the answer; the session ends now, so the camera is free at once.
        quint32 nToken = 0;
        for (const auto &rEntry : mcSessions)
            if (rEntry.second.get() == pSession)
                nToken = rEntry.first;
        answer(apPeer, anType, anId, eOk);
        apPeer->flush();
        pSession->mpControl = nullptr; // kept open until the peer hangs up, so the answer is not lost
        endSession(nToken);
        break;
    }
    default:
        answer(apPeer, anType, anId, eInvalidParameter);
        break;
    }
}

// Makes the ring of slots for the current ROI; a second Configure releases the old ring first. A
// failure to create or map the memory leaves the session unconfigured with nothing left behind,
// while a bad buffer count is refused before the old ring is touched.
qint32 tcSimCameraEndpoint::configure(tsSession &arSession, quint32 anBuffers)
{
    if (anBuffers == 0 || anBuffers > cnMaxSlots)
        return eInvalidParameter;
    unconfigure(arSession);
    const tcSimCameraAttributes &rAttributes = mcCameras[arSession.mnCamera].mcAttributes;
    const quint64 nPixels = quint64(rAttributes.width()) * quint64(rAttributes.height());
    // The header and one byte per pixel, rounded up to a multiple of 64 so that slots start on 64
    // byte boundaries of the mapping: 130 bytes would become 193 / 64 * 64 = 192.
    arSession.mnSlotSize = quint32((quint64(cnSlotHeader) + nPixels + 63) / 64 * 64);
    arSession.mnSlots = anBuffers;
    arSession.mnSize = size_t(arSession.mnSlots) * arSession.mnSlotSize;
    // Process id and counter keep the name apart from those of other running processes, and O_EXCL
    // refuses an object left under that name instead of sharing it.
    arSession.mcShmName = QStringLiteral("/rize4-cam-%1-%2").arg(::getpid()).arg(++mnShmCounter).toLatin1();
    const int nFd = ::shm_open(arSession.mcShmName.constData(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    if (nFd < 0) {
        qWarning("camera: shm_open %s: %s", arSession.mcShmName.constData(), std::strerror(errno));
        arSession.mcShmName.clear();
        return eInvalidParameter;
    }
    void *pBase = MAP_FAILED;
    // A new object is empty, so it gets its size before it is mapped. The mapping stays valid
    // after the descriptor is closed.
    if (::ftruncate(nFd, off_t(arSession.mnSize)) == 0)
        pBase = ::mmap(nullptr, arSession.mnSize, PROT_READ | PROT_WRITE, MAP_SHARED, nFd, 0);
    ::close(nFd);
    if (pBase == MAP_FAILED) {
        ::shm_unlink(arSession.mcShmName.constData());
        arSession.mcShmName.clear();
        return eInvalidParameter;
    }
    arSession.mpBase = pBase;
    arSession.mbConfigured = true;
    arSession.mnNextSlot = 0;
    arSession.mnBuffer = 0;
    // Width and Height are locked from here, so the slots stay large enough.
    updateLocks();
    return eOk;
}

// Can be called in any state, as the base and the name are checked separately. Unlinking removes
// the name; a peer that has mapped the ring keeps its mapping until it lets go.
void tcSimCameraEndpoint::unconfigure(tsSession &arSession)
{
    arSession.mbAcquiring = false;
    if (arSession.mpBase) {
        ::munmap(arSession.mpBase, arSession.mnSize);
        arSession.mpBase = nullptr;
    }
    if (!arSession.mcShmName.isEmpty())
        ::shm_unlink(arSession.mcShmName.constData());
    arSession.mcShmName.clear();
    arSession.mnSlots = 0;
    arSession.mnSlotSize = 0;
    arSession.mbConfigured = false;
    updateLocks();
}

void tcSimCameraEndpoint::endSession(quint32 anToken)
{
    const auto cIt = mcSessions.find(anToken);
    if (cIt == mcSessions.end())
        return;
    // The entry leaves the map before the sockets are aborted: abort can emit disconnected at
    // once, and the handler in onPeer would otherwise find this session and end it again.
    std::unique_ptr<tsSession> pSession = std::move(cIt->second);
    mcSessions.erase(cIt);
    unconfigure(*pSession);
    if (pSession->mpControl)
        pSession->mpControl->abort();
    if (pSession->mpFrames)
        pSession->mpFrames->abort();
}

// Several sessions can use one camera, so its lock is worked out from all of them; clearing it
// when one is unconfigured could unlock a camera another still uses.
void tcSimCameraEndpoint::updateLocks()
{
    for (int n = 0; n < mcCameras.size(); ++n) {
        bool bConfigured = false;
        for (const auto &rEntry : mcSessions)
            bConfigured = bConfigured || (rEntry.second->mnCamera == n && rEntry.second->mbConfigured);
        mcCameras[n].mcAttributes.setConfigured(bConfigured);
    }
}

void tcSimCameraEndpoint::onWorldChanged(const QString &arName)
{
    if (arName == QLatin1String("camera.present") && !world()->flag(QStringLiteral("camera.present"))) {
        // Pulled out: every session is cut.
        while (!mcSessions.empty())
            endSession(mcSessions.begin()->first);
        return;
    }
    // The camera's values that leave the rendered scene as it is (frame timing, faults, per-frame noise).
    static const QStringList cDelivery{QStringLiteral("camera.stall"), QStringLiteral("camera.frameGap"),
                                       QStringLiteral("camera.grabErrors"), QStringLiteral("camera.startDelayMs"),
                                       QStringLiteral("camera.maxFps"), QStringLiteral("camera.noise")};
    if (arName.startsWith(QLatin1String("camera.")) && !cDelivery.contains(arName)) {
        mcScene.invalidate();
        return;
    }
    // The lit scene does not change with the stage (the lens is fixed in the image): only the spot does.
    if (arName.startsWith(QLatin1String("stage.")) && mcScene.kind() != tcSimCameraScene::teKind::Laser)
        return;
    if (!arName.startsWith(QLatin1String("temp.")) && !arName.startsWith(QLatin1String("gauge.")))
        mcScene.invalidate();
}

void tcSimCameraEndpoint::tick()
{
    bool bAny = false;
    const double dMaxFps = world()->number(QStringLiteral("camera.maxFps"));
    for (auto &rEntry : mcSessions) {
        tsSession &rSession = *rEntry.second;
        if (!rSession.mbAcquiring)
            continue;
        bAny = true;
        if (rSession.mcStarted.elapsed() < world()->value(QStringLiteral("camera.startDelayMs")).toLongLong())
            continue;
        const double dRate = mcCameras[rSession.mnCamera].mcAttributes.frameRate(dMaxFps);
        if (dRate != rSession.mdRate) {
            // A new rate counts from now.
            rSession.mdRate = dRate;
            rSession.mcClock.start();
            rSession.mnFrames = 0;
        }
        // The + 1 makes the first frame due at once. At 25 fps frame 1 is due at 0 ms and frame 2
        // at 40 ms; a tick that comes at 130 ms gives 4, and mnFrames jumps there.
        const qint64 nDue = qint64(double(rSession.mcClock.elapsed()) * dRate / 1000.0) + 1;
        if (nDue <= rSession.mnFrames)
            continue;
        // A late tick makes one frame, not a burst: the camera does not catch up.
        rSession.mnFrames = nDue;
        // mnFrames has moved on already, so frames missed in a stall are not made up later, while
        // buffer numbers, which produce counts, show no gap.
        if (world()->flag(QStringLiteral("camera.stall")) || fault() == teFault::Silence)
            continue;
        produce(rSession);
    }
    if (!bAny)
        mpTimer->stop();
}

// Gives one half of a fixed noise field. The image is unsigned, so positive samples are kept in
// one field to add and the size of negative ones in another to subtract: -3 is 0 in the first and
// 3 in the second. Both are rebuilt when camera.noise changes; the same sigma gives the same
// field.
const cv::Mat &tcSimCameraEndpoint::noise(bool abPositive, int anWidth, int anHeight)
{
    const double dSigma = world()->number(QStringLiteral("camera.noise"));
    if (dSigma != mdNoiseSigma || mcNoisePlus.cols < anWidth || mcNoisePlus.rows < anHeight + cnNoiseRows) {
        mdNoiseSigma = dSigma;
        cv::Mat cNoise(tcSimCameraAttributes::cnSensorHeight + cnNoiseRows, tcSimCameraAttributes::cnSensorWidth, CV_16S);
        cv::RNG cRng(0x2448);
        cRng.fill(cNoise, cv::RNG::NORMAL, 0.0, dSigma);
        cv::Mat cPlus, cMinus;
        cv::max(cNoise, 0, cPlus);
        cv::max(-cNoise, 0, cMinus);
        cPlus.convertTo(mcNoisePlus, CV_8U);
        cMinus.convertTo(mcNoiseMinus, CV_8U);
    }
    return abPositive ? mcNoisePlus : mcNoiseMinus;
}

// Writes one frame into the next slot and tells the peer where it is. Without a frame connection
// or ring, or with too much unsent data, the frame is skipped without using up a buffer number.
void tcSimCameraEndpoint::produce(tsSession &arSession)
{
    if (!arSession.mpFrames || !arSession.mpBase || arSession.mpFrames->bytesToWrite() > cnMaxUnsent)
        return;
    tcSimCameraAttributes &rAttributes = mcCameras[arSession.mnCamera].mcAttributes;
    // A gap of 2 raises the number by 3, as if two frames had been lost on the way.
    arSession.mnBuffer += 1 + quint32(world()->value(QStringLiteral("camera.frameGap")).toInt());
    const int nErrors = world()->value(QStringLiteral("camera.grabErrors")).toInt();
    if (nErrors > 0) {
        // Counts down one for each failed frame; the failure takes a buffer number but no slot.
        world()->set(QStringLiteral("camera.grabErrors"), nErrors - 1);
        tcWriter cOut;
        cOut.put<qint32>(eGrabFailed).put<quint32>(arSession.mnBuffer);
        sendTo(arSession.mpFrames, frame(FrameError, 0, cOut.data()));
        return;
    }
    const int nW = rAttributes.width(), nH = rAttributes.height();
    const cv::Rect cRoi(rAttributes.offsetX(), rAttributes.offsetY(), nW, nH);
    if (quint64(cnSlotHeader) + quint64(nW) * quint64(nH) > arSession.mnSlotSize)
        return; // the ROI grew after the ring was made; the camera refuses that while configured
    const cv::Mat &rSensor = mcScene.sensor(rAttributes.brightnessFactor());
    const quint32 nSlot = arSession.mnNextSlot;
    // Slots are reused in turn without waiting for the peer, so a slow reader can find its slot
    // overwritten; the sequence number shows it.
    arSession.mnNextSlot = (arSession.mnNextSlot + 1) % arSession.mnSlots;
    char *pSlot = static_cast<char *>(arSession.mpBase) + size_t(nSlot) * arSession.mnSlotSize;
    auto *pSequence = reinterpret_cast<quint64 *>(pSlot);
    // Odd while the slot is written: a reader that copies meanwhile sees the change and drops the copy.
    const quint64 nSequence = (arSession.mnSequence += 2);
    __atomic_store_n(pSequence, nSequence - 1, __ATOMIC_RELAXED);
    // Keeps the pixel writes below from becoming visible before the odd number.
    __atomic_thread_fence(__ATOMIC_RELEASE);
    // Wraps the slot's memory. Size and type match the ROI, so flip and copyTo write into the slot
    // instead of allocating a new image.
    cv::Mat cTarget(nH, nW, CV_8U, pSlot + cnSlotHeader, size_t(nW));
    if (rAttributes.reverseX())
        cv::flip(rSensor(cRoi), cTarget, 1);
    else
        rSensor(cRoi).copyTo(cTarget);
    if (world()->number(QStringLiteral("camera.noise")) > 0.0) {
        // Shifting the window over the fixed field varies the noise from frame to frame without
        // making a new field. For a width of 2048 the column runs from 0 to 400, so the window
        // stays inside the field; adding and subtracting must use the same window.
        const int nRow = int(mcRandom.bounded(cnNoiseRows));
        const int nCol = int(mcRandom.bounded(quint32(tcSimCameraAttributes::cnSensorWidth - nW + 1)));
        const cv::Rect cWindow(nCol, nRow, nW, nH);
        cv::add(cTarget, noise(true, nW, nH)(cWindow), cTarget);
        cv::subtract(cTarget, noise(false, nW, nH)(cWindow), cTarget);
    }
    const quint32 anHeader[4] = {arSession.mnBuffer, quint32(nW), quint32(nH), quint32(nW)};
    std::memcpy(pSlot + 8, anHeader, sizeof anHeader);
    // Stored last and with release order: a reader that sees the even number with acquire order
    // also sees the finished pixels and header.
    __atomic_store_n(pSequence, nSequence, __ATOMIC_RELEASE);
    tcWriter cOut;
    // The sequence number goes along so the peer can compare it with the slot's and notice that
    // the slot has been reused.
    cOut.put<quint32>(arSession.mnBuffer).put<quint32>(nSlot).put<quint32>(quint32(nW)).put<quint32>(quint32(nH))
        .put<quint32>(quint32(nW)).put<quint64>(nSequence);
    sendTo(arSession.mpFrames, frame(Frame, 0, cOut.data()));
    ++mnFramesSent;
}

/*
 * Carries out camera calls by exchanging messages with a separate service over two TCP connections
 * per session: requests and replies on one, frame announcements on the other, while the pixels
 * come through shared memory. openCamera makes both connections and enters the session in a map
 * under a number; the other session calls look it up there and hold a shared pointer while they
 * work. Attribute and acquisition calls go through sessionExchange. configureAcquisition must have
 * mapped the ring before getImage can copy from it. Separate mutexes let a grab wait without
 * holding up control requests.
 */
#include "platform/camera/tnImaqdx.h"

#include "platform/camera/tnCameraWire.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

using namespace tnCameraWire;

namespace
{
// All in milliseconds. They are atomic because a setter may run while other threads are in calls;
// a call loads the value when it starts a wait, so a change does not affect a wait already
// running.
std::atomic<int> gnReplyTimeoutMs{3000};
std::atomic<int> gnGrabTimeoutMs{5000};
std::atomic<int> gnSessionTimeoutMs{3000};

// The wait for each step of an open or a close.
int sessionTimeout()
{
    // The shorter limit wins: with a reply time-out of 500 and a session time-out of 3000, each
    // step of an open or close gets 500 ms.
    return qMin(gnReplyTimeoutMs.load(), gnSessionTimeoutMs.load());
}

// Host and port are written and copied as a pair under this lock, so that no connection mixes an
// old host with a new port. Port 0 means that no address is set.
QMutex gcAddressMutex;
QHostAddress gcHost;      // under gcAddressMutex
quint16 gnPort = 0;       // under gcAddressMutex

// A mapped shared-memory ring; unmapped when the last user lets go.
struct tsMapping
{
    // mmap reports failure with MAP_FAILED, not null, so the same value marks a mapping that holds
    // nothing and must not be unmapped.
    void *mpBase = MAP_FAILED;
    size_t mnSize = 0;
    quint32 mnSlots = 0;
    quint32 mnSlotSize = 0;
    ~tsMapping()
    {
        if (mpBase != MAP_FAILED)
            ::munmap(mpBase, mnSize);
    }
};

// Shared between the session map and the calls at work on it. The sockets are closed in the
// destructor, when the last of them lets go, so no call can be left using a descriptor number that
// has been given to something else.
struct tsSession
{
    // Both descriptors are set in openCamera before the session enters the map and do not change
    // afterwards, which is why breakOff can use them without a lock.
    int mnControl = -1;
    int mnFrames = -1;
    QMutex mcControlMutex; // one exchange at a time on the control connection
    QMutex mcGrabMutex;    // the frame connection and its buffer
    QMutex mcMapMutex;     // mpMapping
    // Empty until configureAcquisition succeeds, and again after unconfigureAcquisition. A grab
    // takes its own shared pointer, so replacing the ring does not unmap the memory it is copying
    // from.
    std::shared_ptr<tsMapping> mpMapping;
    std::atomic<bool> mbBroken{false};
    quint32 mnNextId = 1;  // under mcControlMutex
    // Bytes received but not yet taken as messages. Each connection needs its own buffer that
    // outlives the call, because one read may bring the start of the next message too.
    QByteArray mcFrameBuffer; // under mcGrabMutex
    QByteArray mcControlBuffer; // under mcControlMutex

    ~tsSession()
    {
        if (mnControl >= 0)
            ::close(mnControl);
        if (mnFrames >= 0)
            ::close(mnFrames);
    }
    // Wakes every call blocked on the session; later calls fail at once.
    void breakOff()
    {
        // Uses shutdown rather than close: it wakes threads blocked in poll or recv while the
        // descriptors stay valid for them. It takes no mutex, since the blocked call may be
        // holding it.
        mbBroken = true;
        if (mnControl >= 0)
            ::shutdown(mnControl, SHUT_RDWR);
        if (mnFrames >= 0)
            ::shutdown(mnFrames, SHUT_RDWR);
    }
};

QMutex gcSessionsMutex;
std::map<tnImaqdx::tSession, std::shared_ptr<tsSession>> gcSessions; // under gcSessionsMutex
tnImaqdx::tSession gnNextSession = 1;                                // under gcSessionsMutex

// Returns a counted pointer, so the session outlives a closeCamera that runs meanwhile; null for a
// number that is unknown or already closed.
std::shared_ptr<tsSession> findSession(tnImaqdx::tSession anSession)
{
    QMutexLocker cLock(&gcSessionsMutex);
    const auto cIt = gcSessions.find(anSession);
    return cIt == gcSessions.end() ? nullptr : cIt->second;
}

// Never below 0, because poll takes a negative time as "wait for ever". With a limit of 3000 and
// 3200 elapsed the result is 0, and poll only looks whether data is there.
qint64 msLeft(const QElapsedTimer &arClock, int anTimeout)
{
    return qMax<qint64>(0, anTimeout - arClock.elapsed());
}

// A connected blocking socket to the service, or -1.
int connectService(int anTimeoutMs)
{
    QHostAddress cHost;
    quint16 nPort;
    {
        // Only the copy is made under the lock; connecting may take the whole time-out and must
        // not block setServiceAddress.
        QMutexLocker cLock(&gcAddressMutex);
        cHost = gcHost;
        nPort = gnPort;
    }
    bool bIpv4 = false;
    // toIPv4Address gives the address in host byte order, hence the htonl below.
    const quint32 nAddress = cHost.toIPv4Address(&bIpv4);
    if (!bIpv4 || nPort == 0)
        return -1;
    // Non-blocking for the connect only, so that anTimeoutMs limits it instead of the system's
    // own, much longer limit.
    const int nFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (nFd < 0)
        return -1;
    sockaddr_in sAddress{};
    sAddress.sin_family = AF_INET;
    sAddress.sin_port = htons(nPort);
    sAddress.sin_addr.s_addr = htonl(nAddress);
    if (::connect(nFd, reinterpret_cast<sockaddr *>(&sAddress), sizeof sAddress) != 0) {
        if (errno != EINPROGRESS) {
            ::close(nFd);
            return -1;
        }
        pollfd sPoll{nFd, POLLOUT, 0};
        int nError = 0;
        socklen_t nLength = sizeof nError;
        // A socket also becomes writable when the connect has failed, so SO_ERROR has to be read
        // to tell success from refusal.
        if (::poll(&sPoll, 1, anTimeoutMs) != 1 || ::getsockopt(nFd, SOL_SOCKET, SO_ERROR, &nError, &nLength) != 0
            || nError != 0) {
            ::close(nFd);
            return -1;
        }
    }
    // Back to blocking: sendAll treats a full send buffer on a non-blocking socket as a lost
    // connection, and reads are timed by poll anyway.
    const int nFlags = ::fcntl(nFd, F_GETFL);
    ::fcntl(nFd, F_SETFL, nFlags & ~O_NONBLOCK);
    // Requests are small and each waits for its reply, so they should go out at once instead of
    // being held back to be joined with later data.
    const int nOne = 1;
    ::setsockopt(nFd, IPPROTO_TCP, TCP_NODELAY, &nOne, sizeof nOne);
    return nFd;
}

bool sendAll(int anFd, const QByteArray &arData)
{
    // send may take only part of the data, so the loop goes on from nSent. MSG_NOSIGNAL turns a
    // closed connection into an error return; otherwise SIGPIPE would end the process by default.
    qint64 nSent = 0;
    while (nSent < arData.size()) {
        const ssize_t n = ::send(anFd, arData.constData() + nSent, size_t(arData.size() - nSent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        nSent += n;
    }
    return true;
}

// Reads one message within the time left. 1 taken, 0 time-out, -1 connection lost or corrupt.
int readMessage(int anFd, QByteArray &arBuffer, const QElapsedTimer &arClock, int anTimeout, quint16 &arType,
                quint32 &arId, QByteArray &arPayload)
{
    for (;;) {
        // The buffer is tried before the socket: an earlier read may have brought this message
        // already, and poll would then wait for bytes that need not come. A buffered message is
        // also delivered when no time is left.
        const int nTaken = takeFrame(arBuffer, arType, arId, arPayload);
        if (nTaken != 0)
            return nTaken;
        pollfd sPoll{anFd, POLLIN, 0};
        // The time left is worked out anew on each pass, so neither a message in many pieces nor
        // an interrupted wait extends the limit.
        const int nReady = ::poll(&sPoll, 1, int(msLeft(arClock, anTimeout)));
        if (nReady < 0 && errno == EINTR)
            continue;
        if (nReady == 0)
            return 0;
        if (nReady < 0)
            return -1;
        char acChunk[65536];
        const ssize_t n = ::recv(anFd, acChunk, sizeof acChunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // 0 means that the other side has closed the connection, or that breakOff or closeCamera
        // has shut the socket down.
        if (n <= 0)
            return -1;
        arBuffer.append(acChunk, int(n));
    }
}

// One request and its reply on a control connection. Returns the reply's status (or the library's
// own for a lost or late service) and leaves the rest of the reply in arReply.
int exchange(int anFd, QByteArray &arBuffer, quint32 anId, quint16 anType, const QByteArray &arRequest, QByteArray &arReply,
             int anTimeout)
{
    if (!sendAll(anFd, frame(anType, anId, arRequest)))
        return tnImaqdx::eCameraRemoved;
    const int nTimeout = anTimeout;
    QElapsedTimer cClock;
    // Started once, before the loop, so skipped messages use up the same time-out as the wanted
    // reply.
    cClock.start();
    for (;;) {
        quint16 nType = 0;
        quint32 nId = 0;
        QByteArray cPayload;
        const int nRead = readMessage(anFd, arBuffer, cClock, nTimeout, nType, nId, cPayload);
        if (nRead == 0)
            return tnImaqdx::eTimeout;
        if (nRead < 0)
            return tnImaqdx::eCameraRemoved;
        // Both the id and the type must fit: a GetAttr request (0x04) with id 7 is answered by
        // type 0x84 with id 7.
        if (nId != anId || nType != (anType | cnReplyBit))
            continue; // a late answer to an abandoned request
        // Every reply starts with a 4-byte status; without it there is no result to hand back.
        if (cPayload.size() < 4)
            return tnImaqdx::eInternal;
        arReply = cPayload.mid(4);
        return qFromLittleEndian<qint32>(cPayload.constData());
    }
}

// An exchange on an open session; a lost, late or garbled service breaks the session off.
int sessionExchange(tnImaqdx::tSession anSession, quint16 anType, const QByteArray &arRequest, QByteArray &arReply)
{
    const std::shared_ptr<tsSession> pSession = findSession(anSession);
    if (!pSession)
        return tnImaqdx::eInvalidSession;
    // Held from sending to the reply, so two threads cannot take each other's answers out of the
    // shared buffer. The broken flag is read after the lock, because the call that held it before
    // may have broken the session off.
    QMutexLocker cLock(&pSession->mcControlMutex);
    if (pSession->mbBroken)
        return tnImaqdx::eCameraRemoved;
    const int nStatus = exchange(pSession->mnControl, pSession->mcControlBuffer, pSession->mnNextId++, anType, arRequest, arReply,
                                 gnReplyTimeoutMs.load());
    // After any of these the state of the connection is unknown, so it is not used again: later
    // calls return eCameraRemoved without waiting. Other statuses are ordinary answers, such as an
    // attribute that is not writable, and leave the session usable.
    if (nStatus == tnImaqdx::eTimeout || nStatus == tnImaqdx::eCameraRemoved || nStatus == tnImaqdx::eInternal) {
        pSession->breakOff();
        return tnImaqdx::eCameraRemoved;
    }
    return nStatus;
}

void copyString(char *apTarget, const QByteArray &arText)
{
    // Cut to leave room for the terminator; the target must have space for cnStringSize bytes.
    const int nLength = qMin(arText.size(), tnImaqdx::cnStringSize - 1);
    std::memcpy(apTarget, arText.constData(), size_t(nLength));
    apTarget[nLength] = '\0';
}

// Reads at most cnStringSize bytes, so text without a terminator does not lead past the caller's
// buffer. Null becomes an empty string.
QByteArray boundedString(const char *apText)
{
    return apText ? QByteArray(apText, int(qstrnlen(apText, tnImaqdx::cnStringSize))) : QByteArray();
}

// Shared by the four getters: anWhich is 0 for the value, 1 for the minimum, 2 for the maximum and
// 3 for the increment. What apValue must point to depends on aeType: 4 bytes for U32, Bool and
// Command, 8 for I64 and F64, cnStringSize characters for a string, a whole tsEnumItem for an
// enum.
int getAttributeOf(quint8 anWhich, tnImaqdx::tSession anSession, const char *apName, tnImaqdx::teValueType aeType, void *apValue)
{
    if (!apName || !apValue)
        return tnImaqdx::eInvalidPointer;
    // An unknown type is turned away before anything is sent, because its reply could not be read.
    switch (aeType) {
    case tnImaqdx::eU32:
    case tnImaqdx::eI64:
    case tnImaqdx::eF64:
    case tnImaqdx::eString:
    case tnImaqdx::eEnum:
    case tnImaqdx::eBool:
    case tnImaqdx::eCommand:
        break;
    default:
        return tnImaqdx::eInvalidAttributeType;
    }
    tcWriter cRequest;
    cRequest.put<quint8>(anWhich).put<qint32>(qint32(aeType)).putString(boundedString(apName));
    QByteArray cReply;
    const int nStatus = sessionExchange(anSession, GetAttr, cRequest.data(), cReply);
    if (nStatus != 0)
        return nStatus;
    tcReader cValue(cReply);
    switch (aeType) {
    case tnImaqdx::eU32:
    case tnImaqdx::eBool:
    case tnImaqdx::eCommand: {
        const quint32 n = cValue.get<quint32>();
        // The caller's memory is written only after a complete read, so it keeps its old content
        // when the reply is too short. memcpy makes no demand on the alignment of apValue.
        if (cValue.ok())
            std::memcpy(apValue, &n, sizeof n);
        break;
    }
    case tnImaqdx::eI64: {
        const qint64 n = cValue.get<qint64>();
        if (cValue.ok())
            std::memcpy(apValue, &n, sizeof n);
        break;
    }
    case tnImaqdx::eF64: {
        const double d = cValue.getDouble();
        if (cValue.ok())
            std::memcpy(apValue, &d, sizeof d);
        break;
    }
    case tnImaqdx::eString: {
        const QByteArray cText = cValue.getString();
        if (cValue.ok())
            copyString(static_cast<char *>(apValue), cText);
        break;
    }
    case tnImaqdx::eEnum: {
        // Reading an enum gives number and name together, whereas setAttribute takes only the
        // 32-bit number. Starting from zeros leaves no undefined bytes behind the name.
        tnImaqdx::tsEnumItem sItem{};
        sItem.Value = cValue.get<quint32>();
        const QByteArray cText = cValue.getString();
        if (cValue.ok()) {
            copyString(sItem.Name, cText);
            std::memcpy(apValue, &sItem, sizeof sItem);
        }
        break;
    }
    default:
        break;
    }
    return cValue.ok() ? tnImaqdx::eOk : tnImaqdx::eInternal;
}

struct tsErrorText
{
    int mnStatus;
    const char *mpText;
};
// Searched from top to bottom by getErrorString; a status without an entry here has no text.
const tsErrorText caErrorTexts[] = {
    {tnImaqdx::eOk, "Success."},
    {tnImaqdx::eInternal, "Internal error: the camera service broke the protocol."},
    {tnImaqdx::eInvalidParameter, "Invalid parameter."},
    {tnImaqdx::eInvalidPointer, "Invalid pointer."},
    {tnImaqdx::eInvalidSession, "Invalid interface or session."},
    {tnImaqdx::eNotConfigured, "Acquisition is not configured or not started."},
    {tnImaqdx::eCameraNotFound, "Camera not found."},
    {tnImaqdx::eCameraRemoved, "Camera has been removed."},
    {tnImaqdx::eNotSupported, "Attribute not supported by the camera."},
    {tnImaqdx::eTimeout, "Timeout."},
    {tnImaqdx::eNotReadable, "Attribute is not readable."},
    {tnImaqdx::eNotWritable, "Attribute is not writable."},
    {tnImaqdx::eBufferTooSmall, "The list is too small for all entries."},
    {tnImaqdx::eGrabFailed, "The camera reported a failed frame."},
    {tnImaqdx::eInvalidAttributeType, "Invalid attribute type."},
};
} // namespace

bool tnImaqdx::setServiceAddress(const QString &arAddress)
{
    const int nColon = arAddress.lastIndexOf(QLatin1Char(':'));
    QHostAddress cHost;
    bool bPort = false;
    const uint nPort = nColon > 0 ? arAddress.mid(nColon + 1).toUInt(&bPort) : 0;
    const bool bOk = nColon > 0 && cHost.setAddress(arAddress.left(nColon)) && bPort && nPort > 0 && nPort <= 65535
                     && cHost.protocol() == QAbstractSocket::IPv4Protocol;
    QMutexLocker cLock(&gcAddressMutex);
    // A text that is not accepted clears the address instead of keeping the former one, so
    // connectService then fails at once. Open sessions keep their connections.
    gcHost = bOk ? cHost : QHostAddress();
    gnPort = bOk ? quint16(nPort) : 0;
    return bOk;
}

QString tnImaqdx::serviceAddress()
{
    QMutexLocker cLock(&gcAddressMutex);
    return gnPort ? QStringLiteral("%1:%2").arg(gcHost.toString()).arg(gnPort) : QString();
}

void tnImaqdx::setReplyTimeout(int anMs)
{
    // At least 1 ms: 0 or a negative number becomes 1.
    gnReplyTimeoutMs = qMax(1, anMs);
}

void tnImaqdx::setSessionTimeout(int anMs)
{
    gnSessionTimeoutMs = qMax(1, anMs);
}

void tnImaqdx::setGrabTimeout(int anMs)
{
    gnGrabTimeoutMs = qMax(1, anMs);
}

int tnImaqdx::enumerateCameras(tsCameraInformation *apList, quint32 *apCount, bool abConnectedOnly)
{
    if (!apCount)
        return eInvalidPointer;
    // With a null list nothing is copied, whatever *apCount holds, and the call only reports the
    // number of cameras.
    const quint32 nCapacity = apList ? *apCount : 0;
    // Needs no open session: the connection serves this one request and is closed afterwards,
    // hence the fixed request id 1.
    const int nFd = connectService(gnReplyTimeoutMs.load());
    if (nFd < 0) {
        // No service: no cameras.
        *apCount = 0;
        return eOk;
    }
    QByteArray cBuffer, cReply;
    tcWriter cRequest;
    cRequest.put<quint8>(abConnectedOnly ? 1 : 0);
    const int nStatus = exchange(nFd, cBuffer, 1, Enumerate, cRequest.data(), cReply, gnReplyTimeoutMs.load());
    ::close(nFd);
    if (nStatus != 0)
        return nStatus;
    tcReader cRead(cReply);
    const quint32 nCount = cRead.get<quint32>();
    // Bounds the loop below, so a garbled count cannot make it run through billions of entries.
    if (!cRead.ok() || nCount > 256)
        return eInternal;
    for (quint32 n = 0; n < nCount; ++n) {
        tsCameraInformation sInfo{};
        sInfo.Type = cRead.get<quint32>();
        sInfo.Version = cRead.get<quint32>();
        sInfo.Flags = cRead.get<quint32>();
        sInfo.SerialNumberHi = cRead.get<quint32>();
        sInfo.SerialNumberLo = cRead.get<quint32>();
        sInfo.BusType = cRead.get<quint32>();
        copyString(sInfo.InterfaceName, cRead.getString());
        copyString(sInfo.VendorName, cRead.getString());
        copyString(sInfo.ModelName, cRead.getString());
        copyString(sInfo.CameraFileName, cRead.getString());
        copyString(sInfo.CameraAttributeURL, cRead.getString());
        // A short entry ends the call with *apCount as the caller set it, though apList may
        // already hold earlier entries.
        if (!cRead.ok())
            return eInternal;
        if (apList && n < nCapacity)
            apList[n] = sInfo;
    }
    *apCount = nCount;
    // With room for 2 and 3 cameras present, the first 2 are copied, *apCount becomes 3 and the
    // result is eBufferTooSmall, so the caller can come back with a larger list.
    return apList && nCount > nCapacity ? eBufferTooSmall : eOk;
}

int tnImaqdx::openCamera(const char *apName, teCameraControlMode aeMode, tSession *apSession)
{
    if (!apName || !apSession)
        return eInvalidPointer;
    *apSession = 0;
    // Not in the map yet, so no other thread can reach it and no lock is needed; every early
    // return below destroys it and closes whichever sockets are open.
    auto pSession = std::make_shared<tsSession>();
    const int nTimeout = sessionTimeout();
    pSession->mnControl = connectService(nTimeout);
    if (pSession->mnControl < 0)
        return eCameraNotFound;
    tcWriter cOpen;
    cOpen.putString(boundedString(apName)).put<quint32>(quint32(aeMode));
    QByteArray cReply;
    int nStatus = exchange(pSession->mnControl, pSession->mcControlBuffer, pSession->mnNextId++, Open, cOpen.data(), cReply,
                           nTimeout);
    // A service that is silent or gone during an open is reported as a camera that was not found,
    // since there is no session yet that could have lost one. Other statuses pass through.
    if (nStatus != 0)
        return nStatus == eTimeout || nStatus == eCameraRemoved ? eCameraNotFound : nStatus;
    tcReader cRead(cReply);
    // The token ties the second connection to the session just opened on the first.
    const quint32 nToken = cRead.get<quint32>();
    if (!cRead.ok())
        return eInternal;
    pSession->mnFrames = connectService(nTimeout);
    if (pSession->mnFrames < 0)
        return eCameraNotFound;
    tcWriter cAttach;
    cAttach.put<quint32>(nToken);
    // Uses the session's frame buffer, not a local one, so that bytes arriving together with the
    // reply are kept for getImage.
    nStatus = exchange(pSession->mnFrames, pSession->mcFrameBuffer, 1, Attach, cAttach.data(), cReply, nTimeout);
    if (nStatus != 0)
        return nStatus == eTimeout || nStatus == eCameraRemoved ? eCameraNotFound : nStatus;
    QMutexLocker cLock(&gcSessionsMutex);
    // 0 is what *apSession holds after a failed open, so it is skipped as a session number when
    // the counter reaches it.
    tSession nId = gnNextSession++;
    if (nId == 0)
        nId = gnNextSession++;
    gcSessions[nId] = pSession;
    *apSession = nId;
    return eOk;
}

int tnImaqdx::closeCamera(tSession anSession)
{
    std::shared_ptr<tsSession> pSession;
    {
        // Taking the session out of the map first makes new calls, and a second close, return
        // eInvalidSession. The lock ends with this block, so the exchange below does not hold up
        // other sessions.
        QMutexLocker cLock(&gcSessionsMutex);
        const auto cIt = gcSessions.find(anSession);
        if (cIt == gcSessions.end())
            return eInvalidSession;
        pSession = cIt->second;
        gcSessions.erase(cIt);
    }
    // A grab in progress wakes up now; then the service is told, so that the camera is free for the next
    // session as soon as this call returns (it would also end the session when the connection drops).
    if (pSession->mnFrames >= 0)
        ::shutdown(pSession->mnFrames, SHUT_RDWR);
    {
        // Waits until a control exchange in progress has ended, since the two share the connection
        // and its buffer.
        QMutexLocker cLock(&pSession->mcControlMutex);
        if (!pSession->mbBroken) {
            QByteArray cReply;
            exchange(pSession->mnControl, pSession->mcControlBuffer, pSession->mnNextId++, Close, QByteArray(), cReply,
                     sessionTimeout());
        }
    }
    // Ends calls that found the session before it left the map. The sockets themselves close when
    // the last such call drops its pointer.
    pSession->breakOff();
    return eOk;
}

int tnImaqdx::configureAcquisition(tSession anSession, bool abContinuous, quint32 anBufferCount)
{
    const std::shared_ptr<tsSession> pSession = findSession(anSession);
    if (!pSession)
        return eInvalidSession;
    // Refused here without a request, because the service's ring may not have more than cnMaxSlots
    // slots either.
    if (anBufferCount == 0 || anBufferCount > cnMaxSlots)
        return eInvalidParameter;
    tcWriter cRequest;
    cRequest.put<quint8>(abContinuous ? 1 : 0).put<quint32>(anBufferCount);
    QByteArray cReply;
    const int nStatus = sessionExchange(anSession, Configure, cRequest.data(), cReply);
    if (nStatus != 0)
        return nStatus;
    tcReader cRead(cReply);
    const QByteArray cName = cRead.getString();
    const quint32 nSlots = cRead.get<quint32>();
    const quint32 nSlotSize = cRead.get<quint32>();
    // Checks the reply before it is used for sizes: the name must be a single slash followed by
    // text without another one, and a slot must be larger than its header and at most 64 + 16384 x
    // 16384 = 268435520 bytes.
    if (!cRead.ok() || !cName.startsWith('/') || cName.indexOf('/', 1) >= 0 || nSlots == 0 || nSlots > cnMaxSlots
        || nSlotSize <= quint32(cnSlotHeader) || quint64(nSlotSize) > quint64(cnSlotHeader) + quint64(cnMaxSide) * cnMaxSide)
        return eInternal;
    const int nFd = ::shm_open(cName.constData(), O_RDONLY | O_CLOEXEC, 0);
    if (nFd < 0)
        return eInternal;
    struct stat sStat{};
    const size_t nSize = size_t(nSlots) * nSlotSize;
    auto pMapping = std::make_shared<tsMapping>();
    // The object must really be as large as the reply says: touching mapped pages beyond its end
    // would raise SIGBUS. The mapping stays valid after the descriptor is closed.
    if (::fstat(nFd, &sStat) == 0 && size_t(sStat.st_size) >= nSize)
        pMapping->mpBase = ::mmap(nullptr, nSize, PROT_READ, MAP_SHARED, nFd, 0);
    ::close(nFd);
    if (pMapping->mpBase == MAP_FAILED)
        return eInternal;
    pMapping->mnSize = nSize;
    pMapping->mnSlots = nSlots;
    pMapping->mnSlotSize = nSlotSize;
    // The new ring takes the old one's place only now, so after a failure above the former mapping
    // is still set.
    QMutexLocker cLock(&pSession->mcMapMutex);
    pSession->mpMapping = pMapping;
    return eOk;
}

int tnImaqdx::startAcquisition(tSession anSession)
{
    QByteArray cReply;
    return sessionExchange(anSession, Start, QByteArray(), cReply);
}

int tnImaqdx::stopAcquisition(tSession anSession)
{
    QByteArray cReply;
    return sessionExchange(anSession, Stop, QByteArray(), cReply);
}

int tnImaqdx::unconfigureAcquisition(tSession anSession)
{
    QByteArray cReply;
    const int nStatus = sessionExchange(anSession, Unconfigure, QByteArray(), cReply);
    // The ring is dropped whatever the status, so later grabs return eNotConfigured even if the
    // service did not answer.
    if (const std::shared_ptr<tsSession> pSession = findSession(anSession)) {
        QMutexLocker cLock(&pSession->mcMapMutex);
        pSession->mpMapping.reset();
    }
    return nStatus;
}

int tnImaqdx::getImage(tSession anSession, tsImage *apImage, teBufferMode aeMode, quint32 *apActual)
{
    if (!apImage)
        return eInvalidPointer;
    int nWidth = 0, nHeight = 0;
    // Lets the other getImage do the work and supplies memory without gaps between rows, so the
    // pitch equals the width.
    const int nStatus = getImage(
        anSession,
        [apImage, &nWidth, &nHeight](int anWidth, int anHeight, qptrdiff &arPitch) {
            apImage->mcPixels.resize(size_t(anWidth) * size_t(anHeight));
            nWidth = anWidth;
            nHeight = anHeight;
            arPitch = anWidth;
            return apImage->mcPixels.data();
        },
        aeMode, apActual);
    // Sizes are set only on success. After a failure the pixel vector may already have been
    // resized or overwritten, so its content must not be used with the old sizes.
    if (nStatus == eOk) {
        apImage->mnWidth = nWidth;
        apImage->mnHeight = nHeight;
        apImage->mnPixelsPerLine = nWidth;
    }
    return nStatus;
}

int tnImaqdx::getImage(tSession anSession, const tfFrameMemory &afMemory, teBufferMode aeMode, quint32 *apActual)
{
    if (!afMemory || !apActual)
        return eInvalidPointer;
    const std::shared_ptr<tsSession> pSession = findSession(anSession);
    if (!pSession)
        return eInvalidSession;
    {
        // Without a ring the call returns at once instead of waiting out the grab time-out. The
        // lock is released before the wait, so the acquisition can be configured or unconfigured
        // meanwhile.
        QMutexLocker cMapLock(&pSession->mcMapMutex);
        if (!pSession->mpMapping)
            return eNotConfigured;
    }
    // Held for the whole grab, so concurrent grabs on one session run one after another. The clock
    // starts after the lock: waiting for an earlier grab does not count.
    QMutexLocker cLock(&pSession->mcGrabMutex);
    const int nTimeout = gnGrabTimeoutMs.load();
    QElapsedTimer cClock;
    cClock.start();
    // Any other mode takes the next announcement in order, provided its slot still holds that
    // buffer.
    bool bLatest = aeMode == eLast;
    for (;;) {
        if (pSession->mbBroken)
            return eCameraRemoved;
        quint16 nType = 0;
        quint32 nId = 0;
        QByteArray cPayload;
        const int nRead = readMessage(pSession->mnFrames, pSession->mcFrameBuffer, cClock, nTimeout, nType, nId, cPayload);
        if (nRead == 0)
            return eTimeout;
        if (nRead < 0) {
            pSession->breakOff();
            return eCameraRemoved;
        }
        tcReader cRead(cPayload);
        if (nType == FrameError) {
            // A failed frame ends the grab and still reports its buffer number. An error message
            // with status 0 contradicts itself, so it becomes eInternal rather than success.
            const int nStatus = cRead.get<qint32>();
            *apActual = cRead.get<quint32>();
            return cRead.ok() && nStatus != 0 ? nStatus : eInternal;
        }
        if (nType != Frame)
            continue;
        // The latest announced buffer: skip those already followed by another in the socket.
        if (bLatest && pSession->mcFrameBuffer.size() >= cnHeaderSize)
            continue;
        const quint32 nBuffer = cRead.get<quint32>();
        const quint32 nSlot = cRead.get<quint32>();
        const quint32 nWidth = cRead.get<quint32>();
        const quint32 nHeight = cRead.get<quint32>();
        const quint32 nStride = cRead.get<quint32>();
        const quint64 nSequence = cRead.get<quint64>();
        std::shared_ptr<tsMapping> pMapping;
        {
            QMutexLocker cMapLock(&pSession->mcMapMutex);
            // Taken again after the wait, since the ring may have been replaced or removed
            // meanwhile. This copy of the pointer keeps the memory mapped until the rows are
            // copied.
            pMapping = pSession->mpMapping;
        }
        if (!cRead.ok() || !pMapping)
            return eNotConfigured;
        // Buffers announced before the acquisition was configured again (a new ROI) may still be on their way:
        // a slot outside the ring in force, or one that holds another buffer, tells of a buffer that is gone.
        // Only an announcement of the buffer a slot holds has to fit that slot.
        if (nSlot >= pMapping->mnSlots)
            continue;
        const char *pSlot = static_cast<const char *>(pMapping->mpBase) + size_t(nSlot) * pMapping->mnSlotSize;
        const quint64 *pSequence = reinterpret_cast<const quint64 *>(pSlot);
        // The acquire load keeps the row reads below from moving ahead of this check.
        if (__atomic_load_n(pSequence, __ATOMIC_ACQUIRE) != nSequence)
            continue; // the service has reused the slot, or the ring is another one: that buffer is gone
        // The last row must end inside the slot: 1280 x 1024 with stride 1280 needs 64 + 1310720 =
        // 1310784 bytes. The stride has no upper limit of its own, so the product is formed in 64
        // bits, where it cannot wrap to a small number.
        if (nWidth == 0 || nHeight == 0 || nWidth > cnMaxSide || nHeight > cnMaxSide || nStride < nWidth
            || quint64(cnSlotHeader) + quint64(nStride) * nHeight > pMapping->mnSlotSize)
            return eInternal;
        // afMemory returns the address of the first row and sets the distance to the next, which
        // may be negative for images stored bottom up. It can be called more than once in a grab,
        // because a slot reused during the copy starts the loop again.
        qptrdiff nPitch = 0;
        uchar *pTop = afMemory(int(nWidth), int(nHeight), nPitch);
        if (!pTop)
            return eInvalidPointer;
        const char *pRows = pSlot + cnSlotHeader;
        for (quint32 nRow = 0; nRow < nHeight; ++nRow)
            std::memcpy(pTop + qptrdiff(nRow) * nPitch, pRows + size_t(nRow) * nStride, nWidth);
        // The fence keeps the second sequence read after the copy. If the number has changed, the
        // rows may mix two frames, so they are dropped and the next announcement is awaited.
        __atomic_thread_fence(__ATOMIC_ACQUIRE);
        if (__atomic_load_n(pSequence, __ATOMIC_RELAXED) != nSequence)
            continue;
        *apActual = nBuffer;
        return eOk;
    }
}

int tnImaqdx::getAttribute(tSession anSession, const char *apName, teValueType aeType, void *apValue)
{
    return getAttributeOf(0, anSession, apName, aeType, apValue);
}

int tnImaqdx::getAttributeMinimum(tSession anSession, const char *apName, teValueType aeType, void *apValue)
{
    return getAttributeOf(1, anSession, apName, aeType, apValue);
}

int tnImaqdx::getAttributeMaximum(tSession anSession, const char *apName, teValueType aeType, void *apValue)
{
    return getAttributeOf(2, anSession, apName, aeType, apValue);
}

int tnImaqdx::getAttributeIncrement(tSession anSession, const char *apName, teValueType aeType, void *apValue)
{
    return getAttributeOf(3, anSession, apName, aeType, apValue);
}

int tnImaqdx::setAttribute(tSession anSession, const char *apName, teValueType aeType, const void *apValue)
{
    // Checked here because the value is read below before the session is looked up; a null pointer
    // is therefore reported even for an unknown session.
    if (!apName || !apValue)
        return eInvalidPointer;
    tcWriter cRequest;
    cRequest.put<qint32>(qint32(aeType)).putString(boundedString(apName));
    switch (aeType) {
    case eU32:
    case eEnum:
    case eBool:
    case eCommand: {
        // The four types travel as the same 32-bit number; for an enum that is the item's value,
        // not its name.
        quint32 n;
        std::memcpy(&n, apValue, sizeof n);
        cRequest.put<quint32>(n);
        break;
    }
    case eI64: {
        qint64 n;
        std::memcpy(&n, apValue, sizeof n);
        cRequest.put<qint64>(n);
        break;
    }
    case eF64: {
        double d;
        std::memcpy(&d, apValue, sizeof d);
        cRequest.putDouble(d);
        break;
    }
    case eString: {
        const QByteArray cText = boundedString(static_cast<const char *>(apValue));
        // putString would cut longer text without notice, so the value is refused instead of being
        // set in shortened form.
        if (cText.size() > cnMaxString)
            return eInvalidParameter;
        cRequest.putString(cText);
        break;
    }
    default:
        return eInvalidAttributeType;
    }
    QByteArray cReply;
    return sessionExchange(anSession, SetAttr, cRequest.data(), cReply);
}

int tnImaqdx::enumerateAttributes(tSession anSession, tsAttributeInformation *apList, quint32 *apCount, const char *apRoot,
                                  teVisibility aeVisibility)
{
    if (!apCount)
        return eInvalidPointer;
    const quint32 nCapacity = apList ? *apCount : 0;
    tcWriter cRequest;
    // A null apRoot is sent as an empty string.
    cRequest.put<quint32>(quint32(aeVisibility)).putString(boundedString(apRoot));
    QByteArray cReply;
    const int nStatus = sessionExchange(anSession, EnumAttrs, cRequest.data(), cReply);
    if (nStatus != 0)
        return nStatus;
    tcReader cRead(cReply);
    const quint32 nCount = cRead.get<quint32>();
    // Limits the loop in case of a garbled count.
    if (!cRead.ok() || nCount > 4096)
        return eInternal;
    for (quint32 n = 0; n < nCount; ++n) {
        tsAttributeInformation sInfo{};
        sInfo.Type = cRead.get<qint32>();
        sInfo.Readable = cRead.get<quint32>();
        sInfo.Writable = cRead.get<quint32>();
        copyString(sInfo.Name, cRead.getString());
        if (!cRead.ok())
            return eInternal;
        if (apList && n < nCapacity)
            apList[n] = sInfo;
    }
    *apCount = nCount;
    // With room for 10 and 12 attributes present, 10 are copied, *apCount becomes 12 and
    // eBufferTooSmall is returned. With a null list the same reply gives eOk, so a first call can
    // ask for the size.
    return apList && nCount > nCapacity ? eBufferTooSmall : eOk;
}

int tnImaqdx::enumerateAttributeValues(tSession anSession, const char *apName, tsEnumItem *apList, quint32 *apCount)
{
    if (!apName || !apCount)
        return eInvalidPointer;
    const quint32 nCapacity = apList ? *apCount : 0;
    tcWriter cRequest;
    cRequest.putString(boundedString(apName));
    QByteArray cReply;
    const int nStatus = sessionExchange(anSession, EnumValues, cRequest.data(), cReply);
    if (nStatus != 0)
        return nStatus;
    tcReader cRead(cReply);
    const quint32 nCount = cRead.get<quint32>();
    if (!cRead.ok() || nCount > 4096)
        return eInternal;
    for (quint32 n = 0; n < nCount; ++n) {
        tsEnumItem sItem{};
        sItem.Value = cRead.get<quint32>();
        copyString(sItem.Name, cRead.getString());
        if (!cRead.ok())
            return eInternal;
        // Entries beyond the caller's capacity are still read, so that a reply that ends early is
        // noticed, but they are not stored.
        if (apList && n < nCapacity)
            apList[n] = sItem;
    }
    *apCount = nCount;
    return apList && nCount > nCapacity ? eBufferTooSmall : eOk;
}

int tnImaqdx::getErrorString(int anStatus, char *apText, quint32 anSize)
{
    if (!apText || anSize == 0)
        return eInvalidPointer;
    // Set before the search, so an unknown status leaves an empty string along with
    // eInvalidParameter.
    apText[0] = '\0';
    for (const tsErrorText &rEntry : caErrorTexts) {
        if (rEntry.mnStatus == anStatus) {
            // Longer texts are cut to fit and still return eOk: with anSize 5, "Success." becomes
            // "Succ" and the terminator.
            const size_t nLength = qMin<size_t>(std::strlen(rEntry.mpText), anSize - 1);
            std::memcpy(apText, rEntry.mpText, nLength);
            apText[nLength] = '\0';
            return eOk;
        }
    }
    return eInvalidParameter;
}

/*
 * Speaks the framed gauge protocol over a TCP socket that is touched only from a dedicated thread.
 * Calls from the application cross to that thread as queued lambdas: opening waits for its answer,
 * the requests and settings do not. In the other direction, received bytes gather in a buffer, are
 * cut into frames and become callbacks on the socket's thread. Two atomic flags, connected and
 * shut down, are the state both sides share, and the worker tests the second before it makes a
 * callback.
 */
#include "platform/gauge/tcBristolTcpInstance.h"

#include "platform/gauge/tnGaugeWire.h"

#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <cstring>

namespace tnBristol
{
namespace
{
template <typename T> QByteArray bytesOf(const T &arRecord)
{
    return QByteArray(reinterpret_cast<const char *>(&arRecord), int(sizeof(T)));
}

// Copies at most sizeof(T) bytes of the payload into a zeroed record.
template <typename T> T recordOf(const QByteArray &arPayload)
{
    T sRecord;
    std::memset(&sRecord, 0, sizeof(T));
    // A short payload leaves the tail of the record zero and a long one is cut: 20 bytes for the
    // 24-byte tsCommsCfg give a tcp_port of 0.
    std::memcpy(&sRecord, arPayload.constData(), std::min<size_t>(size_t(arPayload.size()), sizeof(T)));
    return sRecord;
}
} // namespace

tcBristolTcpWorker::tcBristolTcpWorker(tcBristolTcpInstance *apOwner) : mpOwner(apOwner) {}

tcBristolTcpWorker::~tcBristolTcpWorker()
{
    // The signals are cut before abort(), which could otherwise emit disconnected and run hangUp()
    // on an object being destroyed.
    if (mpSocket) {
        mpSocket->disconnect(this);
        mpSocket->abort();
        delete mpSocket;
    }
}

int tcBristolTcpWorker::open(const QString &arAddress, quint16 anPort, int anTimeoutMs)
{
    // A reopen ends the old connection first, with its disconnected callback, and drops any
    // partial frame left from it, which would otherwise be read as the start of the new stream.
    hangUp();
    mcBuffer.clear();
    mpSocket = new QTcpSocket(this);
    mpSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(mpSocket, &QTcpSocket::readyRead, this, &tcBristolTcpWorker::onReadyRead);
    connect(mpSocket, &QTcpSocket::disconnected, this, &tcBristolTcpWorker::onDisconnected);
    mpSocket->connectToHost(arAddress, anPort);
    if (!mpSocket->waitForConnected(anTimeoutMs)) {
        // Cutting the signals first keeps abort() from reaching onDisconnected(), so a failed
        // attempt shows only as the return value.
        mpSocket->disconnect(this);
        mpSocket->abort();
        mpSocket->deleteLater();
        mpSocket = nullptr;
        return ceConnectFailed;
    }
    // Set before open() returns, so that the caller can queue requests at once.
    mpOwner->mbConnected = true;
    // The connected callback follows the open call's return.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The connection may be gone by the time this queued call runs, so both flags are
            // tested here.
            if (mpOwner->mbConnected && !mpOwner->mbShutDown)
                mpOwner->callConnected();
        },
        Qt::QueuedConnection);
    return ceOk;
}

void tcBristolTcpWorker::send(const QByteArray &arFrame)
{
    // Frames still queued when the connection drops end here without an error; their senders
    // already got ceOk.
    if (mpSocket && mpSocket->state() == QAbstractSocket::ConnectedState)
        mpSocket->write(arFrame);
}

void tcBristolTcpWorker::hangUp()
{
    if (!mpSocket)
        return;
    // mpSocket is cleared first, so a nested call returns at once and the loop in onReadyRead()
    // sees that the socket is gone. deleteLater() is needed because this can run inside one of the
    // socket's own signals. The exchange gives one disconnected callback per connection.
    QTcpSocket *pSocket = mpSocket;
    mpSocket = nullptr;
    pSocket->disconnect(this);
    pSocket->abort();
    pSocket->deleteLater();
    if (mpOwner->mbConnected.exchange(false) && !mpOwner->mbShutDown)
        mpOwner->callDisconnected();
}

void tcBristolTcpWorker::onDisconnected()
{
    hangUp();
}

void tcBristolTcpWorker::onReadyRead()
{
    if (!mpSocket)
        return;
    mcBuffer += mpSocket->readAll();
    quint16 nType = 0;
    QByteArray cPayload;
    // One read may hold several frames or part of one. With a 36-byte Comms frame and 5 bytes
    // more, the first pass dispatches the frame; the second finds fewer bytes than a header and
    // leaves them for the next read.
    for (;;) {
        const int nTaken = tnGaugeWire::takeFrame(mcBuffer, nType, cPayload);
        if (nTaken == 0)
            return;
        if (nTaken < 0) {
            if (!mpOwner->mbShutDown)
                mpOwner->callErrorText("gauge stream corrupt: connection dropped");
            // There is no search for the next good frame; the bytes left over stay in mcBuffer
            // until open() clears it.
            hangUp();
            return;
        }
        dispatch(nType, cPayload);
        if (!mpSocket) // a callback may have led to a hang-up
            return;
    }
}

void tcBristolTcpWorker::dispatch(quint16 anType, const QByteArray &arPayload)
{
    // Frames still buffered when shutdown begins are taken off the buffer but not delivered.
    if (mpOwner->mbShutDown)
        return;
    switch (anType) {
    case tnGaugeWire::Comms:
        mpOwner->callCommsCfg(recordOf<tsCommsCfg>(arPayload));
        break;
    case tnGaugeWire::UnitInfo:
        mpOwner->callUnitInfo(recordOf<tsUnitInfo>(arPayload));
        break;
    case tnGaugeWire::Gain:
        mpOwner->callGainCfg(recordOf<tsGainCfg>(arPayload));
        break;
    case tnGaugeWire::Scan: {
        if (arPayload.size() != int(sizeof(tsScanData))) {
            mpOwner->callErrorText("gauge scan of the wrong size dropped");
            break;
        }
        // 8 KiB: kept off the stack of a thread we do not size ourselves.
        auto pScan = std::make_unique<tsScanData>(recordOf<tsScanData>(arPayload));
        // The counts go on as the gauge sent them, as the vendor's library hands them on: the reader bounds
        // them by the arrays before use, and shows a scan that claims more than they hold as a fault.
        mpOwner->callScanData(*pScan);
        break;
    }
    case tnGaugeWire::DebugText:
    case tnGaugeWire::ErrorText: {
        // The callbacks take a C string, which an embedded NUL would cut short, so NULs become
        // spaces; text beyond 1024 bytes is lost.
        const QByteArray cText = arPayload.left(tnGaugeWire::cnMaxText).replace('\0', ' ');
        if (anType == tnGaugeWire::DebugText)
            mpOwner->callDebugText(cText.constData());
        else
            mpOwner->callErrorText(cText.constData());
        break;
    }
    default:
        break; // newer messages are ignored
    }
}

tcBristolTcpInstance::tcBristolTcpInstance() : mpThread(std::make_unique<QThread>())
{
    mpThread->setObjectName(QStringLiteral("gauge-client"));
    // The worker gets no parent, since Qt cannot move an object that has one to another thread.
    mpWorker = new tcBristolTcpWorker(this);
    mpWorker->moveToThread(mpThread.get());
    mpThread->start();
}

tcBristolTcpInstance::~tcBristolTcpInstance()
{
    // Does nothing after CLDestroyInstance(), which has already shut down; otherwise it ends the
    // thread before the QThread object is destroyed.
    shutdown();
}

void tcBristolTcpInstance::shutdown()
{
    // The flag goes up first: it turns away new calls and keeps the hangUp() below from making a
    // disconnected callback.
    if (mbShutDown.exchange(true))
        return;
    // The worker and its socket die in their own thread (deferred deletes run as the thread finishes);
    // calls still posted to the worker are dropped with it.
    tcBristolTcpWorker *pWorker = mpWorker;
    QMetaObject::invokeMethod(
        pWorker,
        [pWorker] {
            pWorker->hangUp();
            pWorker->deleteLater();
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    // Must not be reached on the instance's own thread, which would be waiting for itself. An open
    // attempt in progress holds the worker, so the wait lasts until that attempt ends.
    mpThread->wait();
    mpWorker = nullptr;
    mbConnected = false;
}

int tcBristolTcpInstance::openTcp(const char *apAddress, quint16 anPort)
{
    if (mbShutDown)
        return ceBadHandle;
    const QString cAddress = QString::fromLatin1(apAddress);
    const int nTimeout = mnConnectTimeoutMs;
    // Stays the answer if the call is dropped before it runs. The lambda can write to it by
    // reference because the caller waits; made from a callback, that wait would deadlock.
    int nResult = ceConnectFailed;
    tcBristolTcpWorker *pWorker = mpWorker;
    // Blocks the caller (a pool thread) until the attempt ends; a shutdown meanwhile drops the call.
    QMetaObject::invokeMethod(
        pWorker, [&nResult, pWorker, cAddress, anPort, nTimeout] { nResult = pWorker->open(cAddress, anPort, nTimeout); },
        Qt::BlockingQueuedConnection);
    return nResult;
}

// ceOk means that the frame was queued, not that the gauge received it. Frames posted by one
// thread go out in the order posted.
int tcBristolTcpInstance::post(quint16 anType, const QByteArray &arPayload)
{
    if (mbShutDown || !mbConnected)
        return ceNotConnected;
    const QByteArray cFrame = tnGaugeWire::frame(anType, arPayload);
    tcBristolTcpWorker *pWorker = mpWorker;
    QMetaObject::invokeMethod(pWorker, [pWorker, cFrame] { pWorker->send(cFrame); }, Qt::QueuedConnection);
    return ceOk;
}

int tcBristolTcpInstance::requestCommunications()
{
    return post(tnGaugeWire::ReqComms);
}

int tcBristolTcpInstance::requestUnitInfo()
{
    return post(tnGaugeWire::ReqUnitInfo);
}

int tcBristolTcpInstance::requestGain()
{
    return post(tnGaugeWire::ReqGain);
}

int tcBristolTcpInstance::setChannelGain(const tsChannelGain &arGain)
{
    return post(tnGaugeWire::SetChannelGain, bytesOf(arGain));
}

int tcBristolTcpInstance::setGain(const tsGainCfg &arGain)
{
    return post(tnGaugeWire::SetGain, bytesOf(arGain));
}

int tcBristolTcpInstance::setSled(bool abOn)
{
    return post(tnGaugeWire::SetSled, QByteArray(1, abOn ? '\1' : '\0'));
}

int tcBristolTcpInstance::setTracer(bool abOn)
{
    return post(tnGaugeWire::SetTracer, QByteArray(1, abOn ? '\1' : '\0'));
}

int tcBristolTcpInstance::startData(quint16 anMask, int anView)
{
    // Mask in bytes 0-1, view channel in bytes 2-5: mask 5 and view 2 give 05 00 02 00 00 00.
    QByteArray cPayload(6, '\0');
    qToLittleEndian<quint16>(anMask, cPayload.data());
    qToLittleEndian<qint32>(anView, cPayload.data() + 2);
    return post(tnGaugeWire::StartData, cPayload);
}
} // namespace tnBristol

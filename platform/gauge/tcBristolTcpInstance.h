#pragma once

#include "platform/gauge/tnBristol.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class QThread;
class QTcpSocket;

namespace tnBristol
{
class tcBristolTcpInstance;

// Lives in the instance's thread and owns the socket; every callback of the TCP client runs here.
class tcBristolTcpWorker : public QObject
{
    Q_OBJECT
public:
    explicit tcBristolTcpWorker(tcBristolTcpInstance *apOwner);
    ~tcBristolTcpWorker() override;

    int open(const QString &arAddress, quint16 anPort, int anTimeoutMs);
    void send(const QByteArray &arFrame);
    void hangUp();

private:
    void onReadyRead();
    void onDisconnected();
    void dispatch(quint16 anType, const QByteArray &arPayload);

    tcBristolTcpInstance *mpOwner;
    QTcpSocket *mpSocket = nullptr;
    QByteArray mcBuffer;
};

// Client of the simulator's gauge service (framing in tnGaugeWire.h). One thread per instance runs the
// socket and the callbacks; the setting calls only queue their message and answer ceNotConnected when
// there is no connection.
class tcBristolTcpInstance : public tcBristolInstance
{
public:
    tcBristolTcpInstance();
    ~tcBristolTcpInstance() override;

    // Longest wait of CLOpenTCPDevice for the connection (default 3000 ms).
    void setConnectTimeout(int anMs) { mnConnectTimeoutMs = anMs; }

    void shutdown() override;
    int openTcp(const char *apAddress, quint16 anPort) override;
    int requestCommunications() override;
    int requestUnitInfo() override;
    int requestGain() override;
    bool isConnected() const override { return mbConnected.load(); }
    int setChannelGain(const tsChannelGain &arGain) override;
    int setGain(const tsGainCfg &arGain) override;
    int setSled(bool abOn) override;
    int setTracer(bool abOn) override;
    int startData(quint16 anMask, int anView) override;

private:
    friend class tcBristolTcpWorker;
    int post(quint16 anType, const QByteArray &arPayload = QByteArray());

    std::unique_ptr<QThread> mpThread;
    tcBristolTcpWorker *mpWorker = nullptr; // deleted in its own thread by shutdown()
    std::atomic<bool> mbConnected{false};
    std::atomic<bool> mbShutDown{false};
    std::atomic<int> mnConnectTimeoutMs{3000};
};
} // namespace tnBristol

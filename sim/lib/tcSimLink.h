#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QSocketNotifier;
class QTcpServer;
class QTcpSocket;

// One transport under a simulated device: bytes in by received(), bytes out by write().
class tcSimLink : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // "pty" or "tcp".
    virtual QString kind() const = 0;
    // Where the application reaches it: "/dev/pts/5" or "127.0.0.1:40123".
    virtual QString address() const = 0;
    // The port name the application is given for a pseudo-terminal ("pts/N"); empty for TCP.
    virtual QString portName() const { return QString(); }
    // The listening port of a TCP link; 0 for a pseudo-terminal.
    virtual quint16 tcpPort() const { return 0; }
    virtual bool write(const QByteArray &arData) = 0;
    // Hang up on every peer that is connected now (TCP only; a pseudo-terminal has no connection).
    virtual void dropConnections() {}
    // Refuse new connections (TCP only); false when listening could not be resumed.
    virtual bool setRefusing(bool abRefuse)
    {
        Q_UNUSED(abRefuse);
        return true;
    }

signals:
    void received(const QByteArray &arData);
    // A peer connected (TCP only).
    void peerConnected();
};

// Master-side helpers shared by the simulator's pseudo-terminals.
namespace tnSimPty
{
// Grants and unlocks anMaster, opens a raw, non-blocking descriptor of our own on its slave and returns
// it; -1 with apError ("step: reason") filled when that fails. arSlavePath receives "/dev/pts/N".
int openSlave(int anMaster, QString &arSlavePath, QString *apError);
// Writes all of arData to the master; false when that fails (the slave's input is full: nobody reads the port).
bool writeAll(int anMaster, const QByteArray &arData);
// Everything the master has to read now.
QByteArray readAvailable(int anMaster);
// The port name the application is given, "pts/N" for "/dev/pts/N".
QString portName(const QString &arSlavePath);
} // namespace tnSimPty

// Master side of a pseudo-terminal whose slave (/dev/pts/N) the application opens as its serial port.
// The line is raw (no echo, no translation). The simulator keeps a slave descriptor of its own open so
// that the master never sees a hang-up when the application closes the port.
class tcSimPtyLink : public tcSimLink
{
    Q_OBJECT
public:
    explicit tcSimPtyLink(QObject *apParent = nullptr);
    ~tcSimPtyLink() override;

    // Opens a new pseudo-terminal; false with apError filled when that fails.
    bool open(QString *apError = nullptr);
    QString kind() const override { return QStringLiteral("pty"); }
    QString address() const override { return mcSlavePath; }
    QString portName() const override;
    bool write(const QByteArray &arData) override;

private:
    void readMaster();

    int mnMaster = -1;
    int mnSlaveHold = -1;
    QString mcSlavePath;
    QSocketNotifier *mpNotifier = nullptr;
};

// Loopback TCP listener; every connected peer receives what is written.
class tcSimTcpLink : public tcSimLink
{
    Q_OBJECT
public:
    explicit tcSimTcpLink(QObject *apParent = nullptr);

    // Listens on the address and port (0: an ephemeral port).
    bool listen(const QHostAddress &arAddress, quint16 anPort, QString *apError = nullptr);
    QString kind() const override { return QStringLiteral("tcp"); }
    QString address() const override;
    QHostAddress host() const { return mcHost; }
    quint16 port() const { return mnPort; }
    quint16 tcpPort() const override { return mnPort; }
    int peerCount() const;
    // Every peer receives it: for services that speak to all peers alike.
    bool write(const QByteArray &arData) override;
    void dropConnections() override;
    bool setRefusing(bool abRefuse) override;

signals:
    // For services that keep a conversation per peer: which peer connected, and what each one sent
    // (received() carries the same bytes without the peer).
    void peerAccepted(QTcpSocket *apPeer);
    void receivedFrom(QTcpSocket *apPeer, const QByteArray &arData);

private:
    void acceptPeers();

    QTcpServer *mpServer = nullptr;
    QList<QPointer<QTcpSocket>> mcPeers;
    QHostAddress mcHost;
    quint16 mnPort = 0;
};

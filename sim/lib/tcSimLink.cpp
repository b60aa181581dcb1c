#include "sim/lib/tcSimLink.h"

#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

tcSimPtyLink::tcSimPtyLink(QObject *apParent) : tcSimLink(apParent) {}

tcSimPtyLink::~tcSimPtyLink()
{
    delete mpNotifier;
    if (mnSlaveHold >= 0)
        ::close(mnSlaveHold);
    if (mnMaster >= 0)
        ::close(mnMaster);
}

bool tcSimPtyLink::open(QString *apError)
{
    auto fail = [&](const char *apWhat) {
        if (apError)
            *apError = QStringLiteral("%1: %2").arg(QLatin1String(apWhat), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    };
    if (mnMaster >= 0)
        return true;
    mnMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (mnMaster < 0)
        return fail("posix_openpt");
    if (::grantpt(mnMaster) != 0 || ::unlockpt(mnMaster) != 0)
        return fail("unlockpt");
    char aName[128];
    if (::ptsname_r(mnMaster, aName, sizeof aName) != 0)
        return fail("ptsname");
    mcSlavePath = QString::fromLocal8Bit(aName);
    mnSlaveHold = ::open(aName, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (mnSlaveHold < 0)
        return fail("open slave");
    termios sTerm{};
    if (::tcgetattr(mnSlaveHold, &sTerm) != 0)
        return fail("tcgetattr");
    ::cfmakeraw(&sTerm);
    if (::tcsetattr(mnSlaveHold, TCSANOW, &sTerm) != 0)
        return fail("tcsetattr");
    mpNotifier = new QSocketNotifier(mnMaster, QSocketNotifier::Read);
    connect(mpNotifier, &QSocketNotifier::activated, this, [this] { readMaster(); });
    return true;
}

QString tcSimPtyLink::portName() const
{
    return mcSlavePath.startsWith(QLatin1String("/dev/")) ? mcSlavePath.mid(5) : mcSlavePath;
}

bool tcSimPtyLink::write(const QByteArray &arData)
{
    if (mnMaster < 0)
        return false;
    qint64 nDone = 0;
    while (nDone < arData.size()) {
        const ssize_t nWritten = ::write(mnMaster, arData.constData() + nDone, size_t(arData.size() - nDone));
        if (nWritten > 0)
            nDone += nWritten;
        else if (nWritten < 0 && errno == EINTR)
            continue;
        else
            return false; // the slave's input is full: nobody reads the port
    }
    return true;
}

void tcSimPtyLink::readMaster()
{
    QByteArray cData;
    char aBuffer[4096];
    for (;;) {
        const ssize_t nRead = ::read(mnMaster, aBuffer, sizeof aBuffer);
        if (nRead > 0) {
            cData.append(aBuffer, int(nRead));
            continue;
        }
        if (nRead < 0 && errno == EINTR)
            continue;
        break;
    }
    if (!cData.isEmpty())
        emit received(cData);
}

tcSimTcpLink::tcSimTcpLink(QObject *apParent) : tcSimLink(apParent) {}

bool tcSimTcpLink::listen(const QHostAddress &arAddress, quint16 anPort, QString *apError)
{
    delete mpServer;
    mpServer = new QTcpServer(this);
    connect(mpServer, &QTcpServer::newConnection, this, &tcSimTcpLink::acceptPeers);
    if (!mpServer->listen(arAddress, anPort)) {
        if (apError)
            *apError = QStringLiteral("listen on %1:%2: %3").arg(arAddress.toString()).arg(anPort).arg(mpServer->errorString());
        delete mpServer;
        mpServer = nullptr;
        return false;
    }
    mcHost = arAddress;
    mnPort = mpServer->serverPort();
    return true;
}

QString tcSimTcpLink::address() const
{
    return QStringLiteral("%1:%2").arg(mcHost.toString()).arg(mnPort);
}

int tcSimTcpLink::peerCount() const
{
    int nCount = 0;
    for (const auto &rPeer : mcPeers)
        if (rPeer && rPeer->state() == QAbstractSocket::ConnectedState)
            ++nCount;
    return nCount;
}

bool tcSimTcpLink::write(const QByteArray &arData)
{
    bool bAny = false;
    for (const auto &rPeer : mcPeers) {
        if (rPeer && rPeer->state() == QAbstractSocket::ConnectedState) {
            rPeer->write(arData);
            bAny = true;
        }
    }
    return bAny;
}

void tcSimTcpLink::dropConnections()
{
    const auto cPeers = mcPeers;
    mcPeers.clear();
    for (const auto &rPeer : cPeers) {
        if (rPeer) {
            rPeer->abort();
            rPeer->deleteLater();
        }
    }
}

bool tcSimTcpLink::setRefusing(bool abRefuse)
{
    if (!mpServer)
        return false;
    if (abRefuse) {
        // Closing the listener makes the system refuse connections; the port is taken again on resume.
        mpServer->close();
        return true;
    }
    if (mpServer->isListening())
        return true;
    return mpServer->listen(mcHost, mnPort);
}

void tcSimTcpLink::acceptPeers()
{
    while (QTcpSocket *pPeer = mpServer->nextPendingConnection()) {
        pPeer->setParent(this);
        mcPeers.append(pPeer);
        connect(pPeer, &QTcpSocket::readyRead, this, [this, pPeer] { emit received(pPeer->readAll()); });
        connect(pPeer, &QTcpSocket::disconnected, pPeer, &QObject::deleteLater);
        connect(pPeer, &QObject::destroyed, this, [this] {
            mcPeers.removeAll(QPointer<QTcpSocket>());
        });
        emit peerConnected();
    }
}

/*
 * Carries bytes between a simulated device and the application, over a pseudo-terminal or over
 * TCP. Incoming data is picked up by the Qt event loop and passed on through received(); outgoing
 * data goes through write(), which works only after open() or listen() has succeeded. The
 * pseudo-terminal side rests on free helper functions that work on a bare descriptor and need it
 * to be non-blocking. The TCP side keeps a list of guarded socket pointers, which accepting,
 * writing and hanging up share.
 */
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
    // The notifier goes first because it watches mnMaster; the descriptor must not be closed under
    // it.
    delete mpNotifier;
    if (mnSlaveHold >= 0)
        ::close(mnSlaveHold);
    if (mnMaster >= 0)
        ::close(mnMaster);
}

bool tcSimPtyLink::open(QString *apError)
{
    if (mnMaster >= 0)
        return true;
    const int nMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (nMaster < 0) {
        if (apError)
            *apError = QStringLiteral("posix_openpt: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const int nHold = tnSimPty::openSlave(nMaster, mcSlavePath, apError);
    if (nHold < 0) {
        ::close(nMaster); // a half-opened terminal would pass for open on the next call
        return false;
    }
    // The members are set only once both descriptors are open, so mnMaster >= 0 means a usable
    // terminal and a second open() changes nothing.
    mnMaster = nMaster;
    mnSlaveHold = nHold;
    mpNotifier = new QSocketNotifier(mnMaster, QSocketNotifier::Read);
    connect(mpNotifier, &QSocketNotifier::activated, this, [this] { readMaster(); });
    return true;
}

QString tcSimPtyLink::portName() const
{
    return tnSimPty::portName(mcSlavePath);
}

bool tcSimPtyLink::write(const QByteArray &arData)
{
    return mnMaster >= 0 && tnSimPty::writeAll(mnMaster, arData);
}

void tcSimPtyLink::readMaster()
{
    const QByteArray cData = tnSimPty::readAvailable(mnMaster);
    if (!cData.isEmpty())
        emit received(cData);
}

// The slave can be opened only after the grant and unlock steps. The caller owns the returned
// descriptor, and still owns anMaster on failure.
int tnSimPty::openSlave(int anMaster, QString &arSlavePath, QString *apError)
{
    auto fail = [&](const char *apWhat) {
        if (apError)
            *apError = QStringLiteral("%1: %2").arg(QLatin1String(apWhat), QString::fromLocal8Bit(std::strerror(errno)));
        return -1;
    };
    if (::grantpt(anMaster) != 0 || ::unlockpt(anMaster) != 0)
        return fail("unlockpt");
    char aName[128];
    if (::ptsname_r(anMaster, aName, sizeof aName) != 0)
        return fail("ptsname");
    // A descriptor of our own on the slave keeps the master from seeing a hang-up whenever the
    // application closes its port.
    const int nHold = ::open(aName, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (nHold < 0)
        return fail("open slave");
    // Raw mode is set before the application opens the port. With echo left on, the device's own
    // replies would come back on the master and be read as commands.
    termios sTerm{};
    const char *pFailed = nullptr;
    if (::tcgetattr(nHold, &sTerm) != 0)
        pFailed = "tcgetattr";
    else {
        ::cfmakeraw(&sTerm);
        if (::tcsetattr(nHold, TCSANOW, &sTerm) != 0)
            pFailed = "tcsetattr";
    }
    if (pFailed) {
        // close() may overwrite errno, which fail() reads for its message.
        const int nError = errno;
        ::close(nHold);
        errno = nError;
        return fail(pFailed);
    }
    arSlavePath = QString::fromLocal8Bit(aName);
    return nHold;
}

// Continues after a partial write. If 6 of 10 bytes fit and the next write would block, the result
// is false, yet those 6 bytes are already on their way to the reader.
bool tnSimPty::writeAll(int anMaster, const QByteArray &arData)
{
    qint64 nDone = 0;
    while (nDone < arData.size()) {
        const ssize_t nWritten = ::write(anMaster, arData.constData() + nDone, size_t(arData.size() - nDone));
        if (nWritten > 0)
            nDone += nWritten;
        else if (nWritten < 0 && errno == EINTR)
            continue;
        else
            return false;
    }
    return true;
}

// Reads until nothing is left, which on a non-blocking descriptor shows as an error that ends the
// loop; a blocking one would stall the event loop here. Other errors also end it, and what was
// read so far is returned.
QByteArray tnSimPty::readAvailable(int anMaster)
{
    QByteArray cData;
    char aBuffer[4096];
    for (;;) {
        const ssize_t nRead = ::read(anMaster, aBuffer, sizeof aBuffer);
        if (nRead > 0) {
            cData.append(aBuffer, int(nRead));
            continue;
        }
        if (nRead < 0 && errno == EINTR)
            continue;
        break;
    }
    return cData;
}

QString tnSimPty::portName(const QString &arSlavePath)
{
    // Cuts the 5 characters of "/dev/"; a path without that prefix comes back unchanged.
    return arSlavePath.startsWith(QLatin1String("/dev/")) ? arSlavePath.mid(5) : arSlavePath;
}

tcSimTcpLink::tcSimTcpLink(QObject *apParent) : tcSimLink(apParent) {}

bool tcSimTcpLink::listen(const QHostAddress &arAddress, quint16 anPort, QString *apError)
{
    // Listening again replaces the server but keeps the peers already accepted, since they are
    // children of the link and not of the server.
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
    // With anPort 0 the system picks the port, so the real number is asked for here; address() and
    // setRefusing() depend on it.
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
    // An entry can be null or disconnected until its socket is deleted, hence both tests.
    for (const auto &rPeer : mcPeers)
        if (rPeer && rPeer->state() == QAbstractSocket::ConnectedState)
            ++nCount;
    return nCount;
}

// True means that at least one connected peer was given the data, not that it has arrived: the
// socket buffers it and sends it from the event loop.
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
    // abort() emits signals while the loop runs, so it walks a copy that their handlers cannot
    // change. Unsent data is discarded.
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
    // Uses the stored port, so a port first chosen by the system stays the same for the
    // application. This fails if another process has taken it meanwhile.
    return mpServer->listen(mcHost, mnPort);
}

void tcSimTcpLink::acceptPeers()
{
    // Takes all the connections that are waiting; a later signal for one already taken finds none
    // and does nothing.
    while (QTcpSocket *pPeer = mpServer->nextPendingConnection()) {
        pPeer->setParent(this);
        mcPeers.append(pPeer);
        connect(pPeer, &QTcpSocket::readyRead, this, [this, pPeer] {
            // readAll() empties the socket, so both signals must share this one copy.
            const QByteArray cData = pPeer->readAll();
            emit received(cData);
            emit receivedFrom(pPeer, cData);
        });
        connect(pPeer, &QTcpSocket::disconnected, pPeer, &QObject::deleteLater);
        // Guarded pointers are already null when destroyed() is emitted, so removing the null
        // entries drops this peer.
        connect(pPeer, &QObject::destroyed, this, [this] {
            mcPeers.removeAll(QPointer<QTcpSocket>());
        });
        // Announced only after the peer is listed and wired, so a handler can answer with write()
        // at once.
        emit peerAccepted(pPeer);
        emit peerConnected();
    }
}

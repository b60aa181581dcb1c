#include "sim/lib/stage/tcSimStagePty.h"

#include "sim/lib/tcSimLink.h"

#include <QDateTime>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

tcSimStagePty::tcSimStagePty(QObject *apParent) : QObject(apParent), mcRestoreTimer(this)
{
    mcRestoreTimer.setInterval(20);
    connect(&mcRestoreTimer, &QTimer::timeout, this, &tcSimStagePty::tryRestore);
}

tcSimStagePty::~tcSimStagePty()
{
    closeAll();
}

QString tcSimStagePty::portName() const
{
    return tnSimPty::portName(mcSlavePath);
}

bool tcSimStagePty::open(QString *apError)
{
    if (mnMaster >= 0)
        return true;
    return openAt(-1, apError);
}

// Opens pseudo-terminals until one gets index anWanted (any index when -1); the kernel hands out the
// lowest free index, so the ones below it are held until then and released afterwards.
bool tcSimStagePty::openAt(int anWanted, QString *apError)
{
    QVector<int> cSpare;
    auto releaseSpare = [&cSpare]() {
        for (int nFd : cSpare)
            ::close(nFd);
    };
    auto fail = [&](const char *apWhat) {
        if (apError)
            *apError = QStringLiteral("%1: %2").arg(QLatin1String(apWhat), QString::fromLocal8Bit(std::strerror(errno)));
        releaseSpare();
        return false;
    };
    int nMaster = -1;
    int nIndex = -1;
    for (int nTry = 0; nTry < 64; ++nTry) {
        nMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (nMaster < 0)
            return fail("posix_openpt");
        unsigned int nPty = 0;
        if (::ioctl(nMaster, TIOCGPTN, &nPty) != 0) {
            ::close(nMaster);
            return fail("TIOCGPTN");
        }
        nIndex = int(nPty);
        if (anWanted < 0 || nIndex == anWanted)
            break;
        cSpare.append(nMaster);
        nMaster = -1;
        if (nIndex > anWanted)
            break; // the wanted index is still taken
    }
    releaseSpare();
    cSpare.clear();
    if (nMaster < 0) {
        errno = EBUSY;
        return fail("pseudo-terminal index still in use");
    }
    QString cSlavePath;
    const int nHold = tnSimPty::openSlave(nMaster, cSlavePath, apError);
    if (nHold < 0) {
        ::close(nMaster);
        return false;
    }
    mnMaster = nMaster;
    mnSlaveHold = nHold;
    mnIndex = nIndex;
    mcSlavePath = cSlavePath;
    mpNotifier = new QSocketNotifier(mnMaster, QSocketNotifier::Read, this);
    connect(mpNotifier, &QSocketNotifier::activated, this, [this] { readMaster(); });
    return true;
}

void tcSimStagePty::closeAll()
{
    delete mpNotifier;
    mpNotifier = nullptr;
    if (mnSlaveHold >= 0)
        ::close(mnSlaveHold);
    if (mnMaster >= 0)
        ::close(mnMaster);
    mnSlaveHold = -1;
    mnMaster = -1;
}

bool tcSimStagePty::write(const QByteArray &arData)
{
    return mnMaster >= 0 && tnSimPty::writeAll(mnMaster, arData);
}

void tcSimStagePty::readMaster()
{
    const QByteArray cData = tnSimPty::readAvailable(mnMaster);
    if (!cData.isEmpty())
        emit received(cData);
}

void tcSimStagePty::vanish()
{
    // Closing the master hangs up the application's descriptor and removes /dev/pts/N. Our own slave
    // descriptor stays open: it keeps the index reserved, so that no other pseudo-terminal opened
    // meanwhile (by anyone on the machine) takes the name before the port comes back.
    mcRestoreTimer.stop();
    delete mpNotifier;
    mpNotifier = nullptr;
    if (mnMaster >= 0)
        ::close(mnMaster);
    mnMaster = -1;
}

void tcSimStagePty::restore(int anGiveUpMs)
{
    if (mnMaster >= 0 || mnIndex < 0) {
        emit restored(mnMaster >= 0);
        return;
    }
    mnRestoreDeadline = QDateTime::currentMSecsSinceEpoch() + anGiveUpMs;
    // The index is free once our reservation and the application's old descriptor are both closed.
    if (mnSlaveHold >= 0)
        ::close(mnSlaveHold);
    mnSlaveHold = -1;
    mcRestoreTimer.start();
    tryRestore();
}

void tcSimStagePty::tryRestore()
{
    // The old name is free only once the application has closed its descriptor of it.
    if (openAt(mnIndex, nullptr)) {
        mcRestoreTimer.stop();
        emit restored(true);
    } else if (QDateTime::currentMSecsSinceEpoch() > mnRestoreDeadline) {
        mcRestoreTimer.stop();
        emit restored(false);
    }
}

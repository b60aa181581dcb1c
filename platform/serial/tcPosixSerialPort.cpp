/*
 * Drives a serial device through a non-blocking descriptor and does its waiting in poll(), so that
 * one wait can end by data, time-out or cancellation. open() checks the name, locks the device and
 * sets raw mode; read() and write() then try the transfer first and wait only when the line has
 * nothing to give or take. Failures leave an errno value in mnLastError. A successful call does
 * not clear it, so look at the result before lastError().
 */
#include "platform/serial/tcPosixSerialPort.h"

#include <QElapsedTimer>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace
{
// Only exact rates match, since termios speeds are coded constants and not plain numbers: 9600
// gives B9600, while 9601 is refused and makes open() return eSetAttrFailed.
bool speedOf(qint32 anBaud, speed_t &arSpeed)
{
    static const struct
    {
        qint32 mnBaud;
        speed_t mnSpeed;
    } sRates[] = {
        {1200, B1200},     {2400, B2400},     {4800, B4800},       {9600, B9600},       {19200, B19200},
        {38400, B38400},   {57600, B57600},   {115200, B115200},   {230400, B230400},   {460800, B460800},
        {500000, B500000}, {921600, B921600}, {1000000, B1000000}, {2000000, B2000000},
    };
    for (const auto &rRate : sRates) {
        if (rRate.mnBaud == anBaud) {
            arSpeed = rRate.mnSpeed;
            return true;
        }
    }
    return false;
}

// Waits for anEvents on the line and for the cancel descriptor; 0 after anWaitMs, -1 on failure,
// -2 when cancelled, else 1 with arRevents the line's events.
int waitOn(int anFd, short anEvents, int anCancelFd, int anWaitMs, short &arRevents)
{
    pollfd aPoll[2] = {{anFd, anEvents, 0}, {anCancelFd, POLLIN, 0}};
    const int nReady = ::poll(aPoll, anCancelFd >= 0 ? 2 : 1, anWaitMs);
    arRevents = aPoll[0].revents;
    // An interrupted poll counts as an uneventful wait: the callers loop, try the transfer again
    // and work out the time left afresh.
    if (nReady < 0)
        return errno == EINTR ? 0 : -1;
    // Checked before the line's own events, so a cancellation wins when both are ready.
    if (anCancelFd >= 0 && (aPoll[1].revents & POLLIN))
        return -2;
    return nReady > 0 && arRevents != 0 ? 1 : 0;
}

// Milliseconds left of anTotalMs, or -1 for no limit; 0 when the limit has passed.
int remainingMs(const QElapsedTimer &arClock, qint64 anTotalMs)
{
    if (anTotalMs < 0)
        return -1;
    const qint64 nLeft = anTotalMs - arClock.elapsed();
    if (nLeft <= 0)
        return 0;
    // poll() takes an int, so one wait is capped at about 24.8 days; the callers' loops wait again
    // for the rest.
    return nLeft > 0x7fffffff ? 0x7fffffff : int(nLeft);
}
} // namespace

tcPosixSerialPort::~tcPosixSerialPort()
{
    close();
}

QString tcPosixSerialPort::devicePath(const QString &arName)
{
    QString cRelative = arName;
    if (cRelative.startsWith(QLatin1Char('/'))) {
        if (!cRelative.startsWith(QLatin1String("/dev/")))
            return QString();
        cRelative = cRelative.mid(5);
    }
    if (cRelative.isEmpty())
        return QString();
    for (const QChar cChar : cRelative) {
        if (cChar.unicode() < 0x20 || cChar.unicode() == 0x7f || cChar == QLatin1Char('\\'))
            return QString();
    }
    // Catches what stripping the prefix leaves behind: "/dev//ttyS0" becomes "/ttyS0", whose first
    // part is empty, and ".." would climb out of /dev. "/dev/pts/3" and "pts/3" both give
    // "/dev/pts/3".
    const QStringList cParts = cRelative.split(QLatin1Char('/'));
    for (const QString &rPart : cParts) {
        if (rPart.isEmpty() || rPart == QLatin1String(".") || rPart == QLatin1String(".."))
            return QString();
    }
    return QStringLiteral("/dev/") + cRelative;
}

tcPosixSerialPort::teOpenResult tcPosixSerialPort::open(const QString &arName, qint32 anBaud)
{
    close();
    const QString cPath = devicePath(arName);
    if (cPath.isEmpty()) {
        mnLastError = ENOENT;
        return eNotFound;
    }
    const QByteArray cLocal = cPath.toLocal8Bit();
    int nFd;
    do {
        // O_NOCTTY keeps the line from becoming the controlling terminal. O_NONBLOCK keeps open()
        // from waiting for a carrier and lets read() and write() return at once, so that only
        // poll() waits.
        nFd = ::open(cLocal.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (nFd < 0 && errno == EINTR);
    if (nFd < 0) {
        mnLastError = errno;
        return mnLastError == ENOENT ? eNotFound : eOpenFailed;
    }
    // The advisory lock keeps out our own other openers (also those running as root, whom TIOCEXCL
    // does not stop); TIOCEXCL keeps out other programs.
    if (::flock(nFd, LOCK_EX | LOCK_NB) != 0) {
        // Saved before ::close(), which may change errno. The member close() would do nothing
        // here, as mnFd is not set yet; that also spares the present holder's exclusive flag,
        // which it would otherwise clear.
        mnLastError = errno;
        ::close(nFd);
        return eOpenFailed;
    }
    mnFd = nFd;

    termios sTerm{};
    if (::tcgetattr(mnFd, &sTerm) != 0) {
        mnLastError = errno;
        return eGetAttrFailed;
    }
    ::ioctl(mnFd, TIOCEXCL);
    speed_t nSpeed;
    // Refused before tcsetattr, so the line keeps its former settings.
    if (!speedOf(anBaud, nSpeed)) {
        mnLastError = EINVAL;
        return eSetAttrFailed;
    }
    // Raw bytes both ways, as the Windows port delivers them; hardware flow control stays as it was.
    sTerm.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    sTerm.c_oflag &= ~tcflag_t(OPOST);
    sTerm.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    sTerm.c_cflag &= ~tcflag_t(CSIZE | PARENB | CSTOPB);
    sTerm.c_cflag |= CS8 | CREAD | CLOCAL;
    // With both at 0 a read of an idle line may return 0 instead of failing with EAGAIN, so read()
    // cannot take a lone 0 for the end of the line.
    sTerm.c_cc[VMIN] = 0;
    sTerm.c_cc[VTIME] = 0;
    if (::cfsetispeed(&sTerm, nSpeed) != 0 || ::cfsetospeed(&sTerm, nSpeed) != 0
        || ::tcsetattr(mnFd, TCSANOW, &sTerm) != 0) {
        mnLastError = errno;
        return eSetAttrFailed;
    }
    return eOpened;
}

void tcPosixSerialPort::close()
{
    if (mnFd < 0)
        return;
    // The exclusive flag outlives our descriptor while someone else holds the device open.
    ::ioctl(mnFd, TIOCNXCL);
    ::close(mnFd);
    mnFd = -1;
}

bool tcPosixSerialPort::flush()
{
    if (mnFd < 0) {
        mnLastError = EBADF;
        return false;
    }
    if (::tcflush(mnFd, TCIOFLUSH) != 0) {
        mnLastError = errno;
        return false;
    }
    return true;
}

qint64 tcPosixSerialPort::read(char *apBuffer, qint64 anCount, qint64 anTimeoutMs)
{
    if (mnFd < 0) {
        mnLastError = EBADF;
        return -1;
    }
    QElapsedTimer cClock;
    cClock.start();
    qint64 nGot = 0;
    // What the last poll said: a line that polls readable (or hung up) and then reads nothing is gone.
    bool bReadable = false;
    bool bHungUp = false;
    // Each round reads first and then waits, so a limit of 0 still collects what has already
    // arrived. If 4 of 10 bytes come before the limit, the result is 4; a failure or cancellation
    // gives -1 even after some bytes were stored.
    while (nGot < anCount) {
        const ssize_t nRead = ::read(mnFd, apBuffer + nGot, size_t(anCount - nGot));
        if (nRead > 0) {
            nGot += nRead;
            bReadable = bHungUp = false;
            continue;
        }
        if (nRead < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            mnLastError = errno;
            close();
            return -1;
        }
        // Judged only after another read, so bytes that arrived before the hang-up are still
        // delivered.
        if (bHungUp || (bReadable && nRead == 0)) {
            // Closed, so that the device can come back on its path and be opened again.
            mnLastError = EIO;
            close();
            return -1;
        }
        const int nWait = remainingMs(cClock, anTimeoutMs);
        if (nWait == 0)
            break;
        short nEvents = 0;
        const int nReady = waitOn(mnFd, POLLIN, mnCancelFd, nWait, nEvents);
        if (nReady == -1) {
            mnLastError = errno;
            return -1;
        }
        if (nReady == -2) {
            mnLastError = ECANCELED;
            return -1;
        }
        // Both flags fall back to false after a wait without events, so the 0 read next is taken
        // for an idle line, not a lost one.
        bReadable = nReady > 0 && (nEvents & POLLIN);
        bHungUp = nReady > 0 && (nEvents & (POLLHUP | POLLERR | POLLNVAL));
    }
    return nGot;
}

qint64 tcPosixSerialPort::write(const char *apData, qint64 anCount, qint64 anTimeoutMs)
{
    if (mnFd < 0) {
        mnLastError = EBADF;
        return 0;
    }
    QElapsedTimer cClock;
    cClock.start();
    qint64 nDone = 0;
    // The limit covers the whole call, not each chunk, because the clock is started once. On any
    // early exit the bytes already accepted are still counted, and the port stays open, unlike
    // after a hang-up in read().
    while (nDone < anCount) {
        const ssize_t nWritten = ::write(mnFd, apData + nDone, size_t(anCount - nDone));
        if (nWritten > 0) {
            nDone += nWritten;
            continue;
        }
        if (nWritten < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            mnLastError = errno;
            break;
        }
        const int nWait = remainingMs(cClock, anTimeoutMs);
        if (nWait == 0) {
            mnLastError = ETIMEDOUT;
            break;
        }
        short nEvents = 0;
        const int nReady = waitOn(mnFd, POLLOUT, mnCancelFd, nWait, nEvents);
        if (nReady == -1) {
            mnLastError = errno;
            break;
        }
        if (nReady == -2) {
            mnLastError = ECANCELED;
            break;
        }
        // poll() reports these even though only POLLOUT was asked for; without the check a dead
        // line could keep the loop spinning.
        if (nEvents & (POLLERR | POLLHUP | POLLNVAL)) {
            mnLastError = EIO;
            break;
        }
    }
    return nDone;
}

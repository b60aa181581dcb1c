/*
 * Adapts a POSIX serial port to blocking calls that report outcomes as small integer codes. The
 * port object exists from construction, but writes are refused until open() succeeds in opening
 * the line. An exchange then runs flush(), writeString() and readString(), as the temperature
 * controller code does, and a canceller set beforehand supplies the descriptor that interrupts
 * waits. Nothing here locks, so callers must serialise their use of one object.
 */
#include "devices/tcSerialDevice.h"

#include "platform/serial/tcPosixSerialPort.h"
#include "platform/serial/tcWaitCanceller.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>

#include <cstring>

tcSerialDevice::tcSerialDevice() : mpPort(new tcPosixSerialPort) {}

tcSerialDevice::~tcSerialDevice() = default;

QString tcSerialDevice::devicePath(const QString &arPortName)
{
    return tcPosixSerialPort::devicePath(arPortName);
}

qint8 tcSerialDevice::open(const char *apPath, qint32 anBaud)
{
    // A null path becomes an empty name, so the port layer decides the result.
    switch (mpPort->open(QString::fromLocal8Bit(apPath ? apPath : ""), anBaud)) {
    case tcPosixSerialPort::eOpened:
        return 1;
    case tcPosixSerialPort::eNotFound:
        return -1;
    case tcPosixSerialPort::eOpenFailed:
        return -2;
    case tcPosixSerialPort::eGetAttrFailed:
        return -3;
    case tcPosixSerialPort::eSetAttrFailed:
        return -5;
    }
    // Reached only by a result outside the cases above, which counts as a failed open.
    return -2;
}

void tcSerialDevice::setCanceller(const tcWaitCanceller *apCanceller)
{
    mpPort->setCancelFd(apCanceller ? apCanceller->fd() : -1);
}

void tcSerialDevice::close()
{
    mpPort->close();
}

bool tcSerialDevice::isOpen() const
{
    return mpPort->isOpen();
}

bool tcSerialDevice::flush()
{
    return mpPort->flush();
}

int tcSerialDevice::read(char *apBuffer, int anCount, quint32 anTimeoutMs)
{
    if (!apBuffer || anCount < 0)
        return -2;
    // Callers pass 0 for no limit, while the port layer is given -1 for that.
    const qint64 nRead = mpPort->read(apBuffer, anCount, anTimeoutMs == 0 ? -1 : qint64(anTimeoutMs));
    return nRead < 0 ? -2 : int(nRead);
}

int tcSerialDevice::readString(char *apBuffer, char acEnd, int anMaxLength, quint32 anTimeLimitMs)
{
    if (!apBuffer)
        return -2;
    if (anMaxLength < 0)
        anMaxLength = 0;
    int nCount = 0;
    apBuffer[0] = '\0';
    // A limit covers the whole call, measured on the monotonic clock so that a clock change neither
    // cuts a read short nor stretches it; 0 waits for ever.
    const bool bLimited = anTimeLimitMs != 0;
    // Signed 64-bit, so that limit minus elapsed time can go below zero instead of wrapping round.
    const qint64 nLimit = anTimeLimitMs;
    QElapsedTimer cClock;
    cClock.start();
    while (nCount < anMaxLength) {
        const qint64 nRemaining = bLimited ? nLimit - cClock.elapsed() : -1;
        if (!bLimited || nRemaining > 0) {
            // Taking one byte at a time leaves whatever follows acEnd in the port for the next
            // call.
            const qint64 nRead = mpPort->read(apBuffer + nCount, 1, nRemaining);
            if (nRead < 0) {
                apBuffer[nCount] = '\0';
                return -2;
            }
            // The count rises only when a byte arrived, and before the terminator goes in: with a
            // maximum of 12 and acEnd as twelfth byte, the NUL lands at index 12 and 12 is
            // returned.
            if (nRead == 1 && apBuffer[nCount++] == acEnd) {
                apBuffer[nCount] = '\0';
                return nCount;
            }
        }
        // Also tested after a byte that is not acEnd, so a steady stream cannot outlast the limit;
        // the partial text stays in the buffer.
        if (bLimited && cClock.elapsed() >= nLimit) {
            apBuffer[nCount] = '\0';
            return 0;
        }
    }
    apBuffer[nCount] = '\0';
    return -3;
}

qint8 tcSerialDevice::writeString(const char *apText)
{
    if (!apText || !mpPort->isOpen())
        return -1;
    // The length stops at the first NUL, so a NUL byte cannot be sent this way.
    const qint64 nLength = qint64(std::strlen(apText));
    return mpPort->write(apText, nLength, mnWriteTimeoutMs) == nLength ? 1 : -1;
}

int tcSerialDevice::timeOfDay(qint32 &arSeconds, qint32 &arMicroseconds)
{
    const qint64 nMs = QDateTime::currentMSecsSinceEpoch();
    // For example, 1700000000123 ms gives 1700000000 s and 123000 µs.
    arSeconds = qint32(nMs / 1000);
    arMicroseconds = qint32((nMs % 1000) * 1000);
    return 0;
}

QString tcSerialDevice::openResultText(int anResult)
{
    // Covers more than open() returns: the temperature controller code holds 0 while it has no
    // open port.
    switch (anResult) {
    case 1:
        return QCoreApplication::translate("tcSerialDevice", "Success");
    case 0:
        return QCoreApplication::translate("tcSerialDevice", "Invalid device");
    case -1:
        return QCoreApplication::translate("tcSerialDevice", "Device not found");
    case -2:
        return QCoreApplication::translate("tcSerialDevice", "Error while opening the device");
    case -3:
        return QCoreApplication::translate("tcSerialDevice", "Error while getting port parameters");
    case -4:
        return QCoreApplication::translate("tcSerialDevice", "Speed (baud) not recognized");
    case -5:
        return QCoreApplication::translate("tcSerialDevice", "Error while writing port parameters");
    case -6:
        return QCoreApplication::translate("tcSerialDevice", "Error while writing timeout parameters");
    default:
        return QString();
    }
}

#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>

class tcPosixSerialPort;
class tcWaitCanceller;

// Blocking serial port for short ASCII exchanges: 8 data bits, no parity, one stop bit at the chosen rate.
// No lock: the owning device guarantees that one thread at a time uses a port.
class tcSerialDevice
{
public:
    tcSerialDevice();
    ~tcSerialDevice();
    tcSerialDevice(const tcSerialDevice &) = delete;
    tcSerialDevice &operator=(const tcSerialDevice &) = delete;

    // Device path of a port name ("ttyUSB0", "pts/3" or "/dev/ttyS0"); empty when the name is no port.
    static QString devicePath(const QString &arPortName);

    // 1 open; -1 no such port; -2 exists but cannot be opened (held by another opener, access denied);
    // -3 line settings unreadable; -5 line settings not applied; -6 time-outs not applied.
    // After -3, -5 or -6 the port stays open until close().
    qint8 open(const char *apPath, qint32 anBaud);
    // The operator's text of an open result of a serial device: 1 "Success", 0 "Invalid device", -1 to -6 the
    // failures above (-4 "Speed (baud) not recognized"); empty for any other value.
    static QString openResultText(int anResult);
    void close();
    bool isOpen() const;
    bool flush();

    // Up to anCount bytes within anTimeoutMs (0: wait for all of them). Count read, or -2 on failure.
    // The buffer is not terminated.
    int read(char *apBuffer, int anCount, quint32 anTimeoutMs);

    // Reads until acEnd within anTimeLimitMs for the whole call (0: no limit). apBuffer holds
    // anMaxLength + 1 bytes and is always NUL-terminated after the bytes read.
    // > 0 length including acEnd; 0 time limit passed; -2 read failed; -3 anMaxLength bytes without acEnd.
    int readString(char *apBuffer, char acEnd, int anMaxLength, quint32 anTimeLimitMs);

    // 1 when every character was written, -1 otherwise (a short write is a failure).
    qint8 writeString(const char *apText);

    // Current UTC time: seconds since 1970 and microseconds within the second (millisecond resolution).
    static int timeOfDay(qint32 &arSeconds, qint32 &arMicroseconds);

    // Waits of this port give up (as failures) while the canceller is cancelled; null for none. Not owned.
    void setCanceller(const tcWaitCanceller *apCanceller);

    // How long a write may wait for the line to drain (the port has no write time-out of its own).
    void setWriteTimeout(quint32 anMs) { mnWriteTimeoutMs = anMs; }

private:
    std::unique_ptr<tcPosixSerialPort> mpPort;
    quint32 mnWriteTimeoutMs = 5000;
};

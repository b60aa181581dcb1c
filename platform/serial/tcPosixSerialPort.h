#pragma once

#include <QString>
#include <QtGlobal>

// Blocking serial line over POSIX termios, in place of the Windows communications handle.
// The line is byte-transparent (no echo, no line editing, no character translation or software
// flow control), 8 data bits, no parity, one stop bit. Opens are exclusive: a second opener of
// the same device, in this or another process, is refused. Time limits run on the monotonic clock.
// Not thread-safe: one owner uses a port from one thread at a time.
class tcPosixSerialPort
{
public:
    enum teOpenResult {
        eOpened,
        eNotFound,    // no such device, or a name that is no port
        eOpenFailed,  // exists but could not be opened or is held by another opener
        eGetAttrFailed,
        eSetAttrFailed,
    };

    tcPosixSerialPort() = default;
    ~tcPosixSerialPort();
    tcPosixSerialPort(const tcPosixSerialPort &) = delete;
    tcPosixSerialPort &operator=(const tcPosixSerialPort &) = delete;

    // Device path of a port name: a name under /dev ("ttyUSB0", "pts/3") or an absolute /dev path.
    // Anything else (other folders, "..", empty parts, control characters) gives an empty text.
    static QString devicePath(const QString &arName);

    // Opens and configures the line. After eGetAttrFailed or eSetAttrFailed the device stays open
    // until close(). Rates without a standard termios speed give eSetAttrFailed.
    teOpenResult open(const QString &arName, qint32 anBaud);
    void close();
    bool isOpen() const { return mnFd >= 0; }
    // errno of the last failed operation.
    int lastError() const { return mnLastError; }

    // Discards pending input and output.
    bool flush();

    // A descriptor that, once readable, makes a waiting read or write give up (-1 / short, ECANCELED);
    // -1 for none. Not owned.
    void setCancelFd(int anFd) { mnCancelFd = anFd; }

    // Reads up to anCount bytes, returning when all have come or anTimeoutMs has passed since the call
    // (anTimeoutMs < 0: no limit). Returns the count read (0 on time-out) or -1 on failure. A hang-up
    // (the far side went away) is a failure at once and closes the port.
    qint64 read(char *apBuffer, qint64 anCount, qint64 anTimeoutMs);

    // Writes all bytes, waiting for the line to drain for at most anTimeoutMs in total. Returns the
    // count written; fewer than anCount means failure or time-out, never a silent success.
    qint64 write(const char *apData, qint64 anCount, qint64 anTimeoutMs);

private:
    int mnFd = -1;
    int mnLastError = 0;
    int mnCancelFd = -1;
};

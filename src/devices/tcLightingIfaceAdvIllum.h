#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <memory>

#include "devices/tcLightingIface.h"

class tcSerialDevice;

// Advanced Illumination LED controller on a serial port at 19200 baud. Commands and replies are bare
// characters (no terminator); every exchange writes a command and reads until its reply is complete,
// within the reply time (500 ms), on the calling thread. open() identifies the controller ("ID", "IV", "IF", "IC") and sends the
// brightness; polls read it back with "R0". GUI thread only; the exchanges block it.
class tcLightingIfaceAdvIllum : public tcLightingIface
{
    Q_OBJECT
public:
    static constexpr qint32 cnBaud = 19200;

    explicit tcLightingIfaceAdvIllum(QObject *apParent = nullptr);
    ~tcLightingIfaceAdvIllum() override;

    QString typeName() const override;
    void open() override;
    void close() override;
    QString controllerInfo() override;
    QString errorString() override;
    void readBrightness() override;
    void writeBrightness(int anBrightness) override;

    // Runs the four identification queries and sends the brightness; only with an open port.
    void identify();

    QString port() const { return mcPort; }
    int openResult() const { return mnOpenResult; }
    QString idOutput1() const { return mcIdOutput1; }
    QString idOutput2() const { return mcIdOutput2; }
    QString firmware() const { return mcFirmware; }
    // How long one exchange waits for its reply (default 500 ms).
    void setReplyTimeout(int anMs) { mnReplyTimeoutMs = anMs; }

    // "S0" and the brightness with at least four digits: 999 -> "S00999".
    static QByteArray brightnessCommand(int anBrightness);
    // Model name of the "IF" reply's model letter ("C" -> "CS410"; unknown -> "xxxxx").
    static QString modelName(QChar acLetter);

private:
    // Writes the command and reads the reply; false when nothing came or the read failed.
    bool exchange(const char *apCommand, QByteArray &arReply);
    // Reads one reply: anLength characters (0: until the line falls quiet), within the reply time. Empty
    // when nothing came or the read failed.
    QByteArray readReply(int anLength);

    QMutex mcPollMutex; // held for the whole poll exchange
    std::unique_ptr<tcSerialDevice> mpSerial;
    QString mcPort;
    int mnOpenResult = 0;
    QString mcIdOutput1;
    QString mcIdOutput2;
    QString mcFirmware;
    int mnReplyTimeoutMs = 500;
    bool mbBadReplyLogged = false; // the current burst of unusable brightness replies has been logged
};

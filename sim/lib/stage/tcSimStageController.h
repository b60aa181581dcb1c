#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <functional>

#include "sim/lib/stage/tcSimStagePty.h"

// Common part of the simulated stage controllers: the pseudo-terminal, line assembly, simulated
// time, the log of every byte received and the reply faults.
// Threads: one object lives in one thread (its event loop services the pseudo-terminal).
class tcSimStageController : public QObject
{
    Q_OBJECT
public:
    enum teFault {
        eNoFault = 0,
        eSilence,      // commands are taken but nothing is answered
        eShortReply,   // half a reply, no line end
        eGarbledReply, // a reply of the right length made of noise
        eWrongEcho,    // a well-formed reply to some other query
    };
    Q_ENUM(teFault)

    explicit tcSimStageController(QObject *apParent = nullptr);

    // Opens the pseudo-terminal; portName() is then what the application is given.
    bool open(QString *apError = nullptr);
    QString portName() const { return mcPty.portName(); }
    tcSimStagePty &pty() { return mcPty; }

    // Unplugs the port; it comes back under the same name once the application let go of it.
    void vanishPort() { mcPty.vanish(); }
    void restorePort(int anGiveUpMs = 10000) { mcPty.restore(anGiveUpMs); }

    QByteArray receivedBytes() const { return mcReceived; }
    void clearReceived() { mcReceived.clear(); }

    void setFault(teFault aeFault) { meFault = aeFault; }
    teFault fault() const { return meFault; }
    static teFault faultFromName(const QString &arName, bool *apOk = nullptr);

    // Positions reported far outside the travel (the frame's out-of-range fault).
    void setOutOfRange(bool abOn) { mbOutOfRange = abOn; }
    bool isOutOfRange() const { return mbOutOfRange; }

    // Simulated seconds per real second (tests run homing and moves faster).
    void setTimeScale(double anScale);
    double now() const;

    // Bytes as if they came from the port (also used by transports other than the pseudo-terminal).
    void feed(const QByteArray &arData);
    // Sends replies through another transport instead of the own pseudo-terminal.
    typedef std::function<void(const QByteArray &)> tfTransmit;
    void setTransmitter(tfTransmit afTransmit) { mfTransmit = std::move(afTransmit); }

signals:
    // Every reply as it went out (after faults).
    void replied(const QByteArray &arData);

protected:
    virtual void handleLine(const QByteArray &arLine) = 0;
    // A reply that answers some other query, for eWrongEcho.
    virtual QByteArray wrongEcho(const QByteArray &arReply) const = 0;
    void reply(const QByteArray &arText);

private:
    tcSimStagePty mcPty;
    QByteArray mcReceived;
    QByteArray mcLine;
    teFault meFault = eNoFault;
    QElapsedTimer mcClock;
    double mnBase = 0.0;
    double mnScale = 1.0;
    quint32 mnNoise = 0x2545F491u;
    tfTransmit mfTransmit;
    bool mbOutOfRange = false;
};

#pragma once

#include <QByteArray>

#include "sim/lib/tcSimEndpoint.h"

// Gardasoft LED lighting controller on TCP, channel 1 only. Commands are ASCII ended by a carriage
// return; every reply ends with line feed, carriage return and is followed by the prompt ">".
//   VR          -> "VR<model and firmware>"
//   VL1,0,<A>   -> echo (lamp current rating in amperes)
//   RE1,8       -> echo
//   RS1,<pct>   -> echo; the brightness becomes <pct> percent (0..100)
//   ST          -> "ST1,M0,S<pct>,T0,E0" with the current brightness in percent
// Anything else answers "ER1". The brightness is the world's "lighting.brightness" (tenths of a percent).
// World values that shape the byte stream for tests of the reader:
//   lighting.gardasoft.splitReplies (bool): each reply leaves in two writes, the second a little later;
//   lighting.gardasoft.batchReplies (int 1..8): replies are held until that many can leave in one write;
//   lighting.gardasoft.loseReplyTo (text): the next command that begins with it gets no reply (then empty).
class tcSimGardasoftEndpoint : public tcSimEndpoint
{
    Q_OBJECT
public:
    tcSimGardasoftEndpoint(const QString &arName, tcSimWorld *apWorld, QObject *apParent = nullptr);

    // Declares the world values this endpoint reads.
    static void declareWorld(tcSimWorld *apWorld);

    // Lighting/Controller = Gardasoft, enabled, and the address and port of this endpoint.
    void writeSettings(QSettings &arSettings) const override;

protected:
    void handle(const QByteArray &arData) override;

private:
    QByteArray answer(const QByteArray &arCommand);
    void send(const QByteArray &arReply);
    void sendTail();

    QByteArray mcHeld;     // replies waiting for their batch
    int mnHeld = 0;
    QByteArray mcTail;     // second halves of split replies, in order
    bool mbTailPending = false;
};

#pragma once

#include "sim/lib/tcSimEndpoint.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QRandomGenerator>

class QTimer;

// The Bristol 157 thickness gauge as the application's gauge library reaches it on loopback TCP, in the
// library's framing: 12-byte header (magic "RZG2" little-endian 0x32475A52, type u16, checksum u16,
// payload length u32), then the payload. The checksum is the CRC-16/CCITT-FALSE of header bytes 0-5 and
// 8-11 followed by the payload; a frame that fails it hangs up the connection. Requests 0x01..0x08 (communications, unit information, gain, channel
// gain, system gain, SLED, tracer, start data); answers 0x81 communications (24 bytes), 0x82 unit
// information (64), 0x83 gain (40), 0x84 scan (8432), 0x85/0x86 debug and error text.
//
// Scans come at "gauge.scanRate" per second (19.8 by default, up to 500) for every enabled channel.
// Their peaks are the optical positions of the surfaces the beam crosses where the stage has put the
// lens: the cuvette window (top, bottom), the saline gap under the lens back and the lens itself, with
// the gap and the thickness depending on the beam's distance from the lens centre. At the centre the
// second optical path difference is lens.psag x saline.index and the third lens.ct x lens.groupIndex.
//
// The measurement light source (world "laser.on") is on at power-up.
// Faults: the frame's "refuse" and "drop"; "out-of-range" reports 40 peaks and 9000 samples; world values
// "gauge.dropAfterScans" (hang up after that many scans, then 0 again), "gauge.unitInfoDelayMs" (late
// unit information), "gauge.gainMismatch" (the gain reply reports other hi-gain bits than were set),
// "gauge.laserFault" (the SLED does not come on).
class tcSimGaugeEndpoint : public tcSimEndpoint
{
    Q_OBJECT
public:
    tcSimGaugeEndpoint(const QString &arName, tcSimWorld *apWorld, QObject *apParent = nullptr);

    // Declares the gauge's world values (called by the device factory).
    static void declareWorld(tcSimWorld *apWorld);

    void writeSettings(QSettings &arSettings) const override;

    quint16 channelMask() const { return mnMask; }
    int hiGainBits() const { return mnHiGain; }
    quint32 scansSent() const { return mnScansSent; }
    // Index the next scan will carry.
    quint16 nextScanIndex() const { return mnScanIndex; }
    // One scan of a channel as it would be sent now (tests read the optics from it).
    QByteArray makeScan(int anChannel);

protected:
    void handle(const QByteArray &arData) override;

private:
    void onFrame(quint16 anType, const QByteArray &arPayload);
    void send(quint16 anType, const QByteArray &arPayload);
    void sendText(quint16 anType, const QString &arText);
    void sendUnitInfo();
    void startStream(quint16 anMask);
    void tick();

    QByteArray mcBuffer;
    QTimer *mpTimer;
    QElapsedTimer mcClock;
    qint64 mnDue = 0;
    quint16 mnMask = 0;
    int mnView = 0;
    int mnHiGain = 3;
    float mafChannelGain[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    quint16 mnScanIndex = 0;
    quint32 mnScansSent = 0;
    QRandomGenerator mcRandom;
};

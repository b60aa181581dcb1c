#pragma once

#include "sim/lib/tcSimEndpoint.h"

// The lamp switched by one digital output bit of the data-acquisition board (the board service keeps
// its output bits in the world's "daq.dout"). The bit is active low: the lamp is lit while the bit is
// 0, so the world's "lighting.on" follows the inverse of bit "lighting.lampBit" (0..7, default 0).
// Its loopback TCP port is the lamp's light sensor: any line in answers "ON" or "OFF" and a line feed.
// Its settings choose the digital-output lighting with that bit.
class tcSimLampEndpoint : public tcSimEndpoint
{
    Q_OBJECT
public:
    tcSimLampEndpoint(const QString &arName, tcSimWorld *apWorld, QObject *apParent = nullptr);

    static void declareWorld(tcSimWorld *apWorld);

    // Lighting/Controller = MCCGpio, enabled, and LightingMCCGpio/port = the lamp's bit.
    void writeSettings(QSettings &arSettings) const override;

protected:
    void handle(const QByteArray &arData) override;

private:
    void follow();
};

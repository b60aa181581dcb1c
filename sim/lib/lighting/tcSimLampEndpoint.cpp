/*
 * Keeps the world's lamp state in step with one output bit and reports that state to clients of
 * its port. Changes of the output bits or of the chosen bit number reach follow() through the
 * world's signal, and handle() reads the result back from the world.
 */
#include "sim/lib/lighting/tcSimLampEndpoint.h"

#include "sim/lib/tcSimWorld.h"

#include <QSettings>

namespace
{
const QString ccOutputs = QStringLiteral("daq.dout");
const QString ccLampBit = QStringLiteral("lighting.lampBit");
const QString ccLampOn = QStringLiteral("lighting.on");
} // namespace

tcSimLampEndpoint::tcSimLampEndpoint(const QString &arName, tcSimWorld *apWorld, QObject *apParent)
    : tcSimEndpoint(arName, apWorld, apParent)
{
    declareWorld(apWorld);
    // The key filter also keeps follow() from being triggered by its own write of the lamp state.
    connect(apWorld, &tcSimWorld::valueChanged, this, [this](const QString &arKey) {
        if (arKey == ccOutputs || arKey == ccLampBit)
            follow();
    });
    // Sets the lamp state from the present bits, without waiting for a change.
    follow();
}

void tcSimLampEndpoint::declareWorld(tcSimWorld *apWorld)
{
    // The board service declares the same output bits; whichever comes first sets the start value.
    apWorld->declare(ccOutputs, 0, 0, 255);
    apWorld->declare(ccLampBit, 0, 0, 7);
}

void tcSimLampEndpoint::writeSettings(QSettings &arSettings) const
{
    arSettings.setValue(QStringLiteral("Lighting/enabled"), true);
    arSettings.setValue(QStringLiteral("Lighting/Controller"), QStringLiteral("MCCGpio"));
    arSettings.setValue(QStringLiteral("LightingMCCGpio/port"), world()->value(ccLampBit).toInt());
}

void tcSimLampEndpoint::handle(const QByteArray &arData)
{
    // The text of a line is ignored; three lines in one read give three answers.
    for (int n = takeFrames(arData, '\n').size(); n > 0; --n)
        reply(world()->flag(ccLampOn) ? QByteArrayLiteral("ON\n") : QByteArrayLiteral("OFF\n"));
}

void tcSimLampEndpoint::follow()
{
    const int nBits = world()->value(ccOutputs).toInt();
    const int nBit = world()->value(ccLampBit).toInt();
    // With outputs 5 (binary 101), lamp bit 1 is clear and the lamp is lit; lamp bit 2 is set and
    // it is dark.
    world()->set(ccLampOn, (nBits & (1 << nBit)) == 0);
}

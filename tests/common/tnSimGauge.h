#pragma once

#include <QString>
#include <QtGlobal>

class tcSimGaugeEndpoint;
class tcSimInstrument;

// The simulator playing the thickness gauge alone, on a loopback TCP port, for the gauge tests.
namespace tnSimGauge
{
// Starts arSim with the gauge only; its endpoint, or null with arError filled.
tcSimGaugeEndpoint *start(tcSimInstrument &arSim, QString &arError);
// The TCP port the gauge endpoint listens on.
quint16 port(const tcSimGaugeEndpoint *apGauge);
} // namespace tnSimGauge

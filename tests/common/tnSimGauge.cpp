/*
 * Starts the simulator with the gauge as its sole device and finds the TCP port a test should
 * connect to.
 */
#include "tnSimGauge.h"

#include "sim/lib/gauge/tcSimGaugeEndpoint.h"
#include "sim/lib/tcSimInstrument.h"
#include "sim/lib/tcSimLink.h"

tcSimGaugeEndpoint *tnSimGauge::start(tcSimInstrument &arSim, QString &arError)
{
    tsSimOptions sOptions;
    sOptions.mcDevices = QStringList{QStringLiteral("gauge")};
    if (!arSim.start(sOptions, &arError))
        return nullptr;
    auto *pGauge = qobject_cast<tcSimGaugeEndpoint *>(arSim.endpoint(QStringLiteral("gauge")));
    // qobject_cast passes null through, so a missing endpoint and one of another type both end
    // here.
    if (!pGauge || !qobject_cast<tcSimTcpLink *>(pGauge->link())) {
        arError = QStringLiteral("the simulator has no gauge on TCP");
        return nullptr;
    }
    return pGauge;
}

quint16 tnSimGauge::port(const tcSimGaugeEndpoint *apGauge)
{
    auto *pLink = qobject_cast<const tcSimTcpLink *>(apGauge->link());
    // Port 0 means the link is not TCP.
    return pLink ? pLink->port() : 0;
}

// The device kinds the simulator plays; one entry per kind (see tcSimInstrument.h).
#include "sim/lib/gauge/tcSimGaugeEndpoint.h"
#include "sim/lib/tcSimDaqBoard.h"
#include "sim/lib/tcSimEchoEndpoint.h"
#include "sim/lib/tcSimInstrument.h"
#include "sim/lib/tcSimTempCtrl.h"
#include "sim/lib/stage/tcSimStageEndpoint.h"

namespace
{
bool createEcho(tcSimInstrument &arInstrument, QString &arError)
{
    auto pPty = std::make_unique<tcSimEchoEndpoint>(QStringLiteral("echo"), arInstrument.world());
    auto pTcp = std::make_unique<tcSimEchoEndpoint>(QStringLiteral("echo-tcp"), arInstrument.world());
    return arInstrument.addPtyEndpoint(std::move(pPty), arError)
           && arInstrument.addTcpEndpoint(std::move(pTcp), arError);
}

bool createTempCtrl(tcSimInstrument &arInstrument, QString &arError, const QString &arName, const QString &arModel)
{
    return arInstrument.addPtyEndpoint(std::make_unique<tcSimTempCtrl>(arName, arModel, arInstrument.world()), arError)
           != nullptr;
}

bool createDaqBoard(tcSimInstrument &arInstrument, QString &arError)
{
    return arInstrument.addTcpEndpoint(std::make_unique<tcSimDaqBoard>(QStringLiteral("daq"), arInstrument.world()),
                                       arError) != nullptr;
}

bool createGauge(tcSimInstrument &arInstrument, QString &arError)
{
    auto pGauge = std::make_unique<tcSimGaugeEndpoint>(QStringLiteral("gauge"), arInstrument.world());
    return arInstrument.addTcpEndpoint(std::move(pGauge), arError) != nullptr;
}
} // namespace

QList<tsSimDeviceKind> simDeviceKinds()
{
    return {
        {QStringLiteral("echo"), QStringLiteral("line echo on a pseudo-terminal and on TCP (self-test)"), true,
         createEcho},
        {QStringLiteral("tempctrl"), QStringLiteral("lens-holder temperature controller 5R6-912 (pty)"), true,
         [](tcSimInstrument &arInstrument, QString &arError) {
             return createTempCtrl(arInstrument, arError, QStringLiteral("tempctrl"), QStringLiteral("5R6-912"));
         }},
        {QStringLiteral("tempctrl900"), QStringLiteral("lens-holder temperature controller 5R6-900 (pty)"), false,
         [](tcSimInstrument &arInstrument, QString &arError) {
             return createTempCtrl(arInstrument, arError, QStringLiteral("tempctrl900"), QStringLiteral("5R6-900"));
         }},
        {QStringLiteral("daq"), QStringLiteral("thermocouple data-acquisition board service (TCP)"), true,
         createDaqBoard},
        {QStringLiteral("gauge"), QStringLiteral("Bristol 157 thickness gauge on TCP (gauge library framing)"), true,
         createGauge},
        {QStringLiteral("stage"), QStringLiteral("XY stage: two CONEX controllers, stage-x and stage-y"), true,
         tcSimStageEndpoint::createConexPair},
        {QStringLiteral("stage-esp301"), QStringLiteral("XY stage: one ESP301 controller for both axes"), false,
         tcSimStageEndpoint::createEsp301},
    };
}

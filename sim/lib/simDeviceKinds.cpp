// The device kinds the simulator plays; one entry per kind (see tcSimInstrument.h).
#include "sim/lib/tcSimEchoEndpoint.h"
#include "sim/lib/tcSimInstrument.h"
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
} // namespace

QList<tsSimDeviceKind> simDeviceKinds()
{
    return {
        {QStringLiteral("echo"), QStringLiteral("line echo on a pseudo-terminal and on TCP (self-test)"), true,
         createEcho},
        {QStringLiteral("stage"), QStringLiteral("XY stage: two CONEX controllers, stage-x and stage-y"), true,
         tcSimStageEndpoint::createConexPair},
        {QStringLiteral("stage-esp301"), QStringLiteral("XY stage: one ESP301 controller for both axes"), false,
         tcSimStageEndpoint::createEsp301},
    };
}

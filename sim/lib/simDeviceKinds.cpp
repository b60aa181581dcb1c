// The device kinds the simulator plays; one entry per kind (see tcSimInstrument.h).
#include "sim/lib/camera/tcSimCameraEndpoint.h"
#include "sim/lib/gauge/tcSimGaugeEndpoint.h"
#include "sim/lib/tcSimDaqBoard.h"
#include "sim/lib/tcSimEchoEndpoint.h"
#include "sim/lib/tcSimInstrument.h"
#include "sim/lib/lighting/tcSimAdvIllumEndpoint.h"
#include "sim/lib/lighting/tcSimGardasoftEndpoint.h"
#include "sim/lib/lighting/tcSimLampEndpoint.h"
#include "sim/lib/tcSimTempCtrl.h"
#include "sim/lib/stage/tcSimStageEndpoint.h"

namespace
{
// One kind may bring several endpoints; this one has a separate echo object per transport, with
// different names.
bool createEcho(tcSimInstrument &arInstrument, QString &arError)
{
    auto pPty = std::make_unique<tcSimEchoEndpoint>(QStringLiteral("echo"), arInstrument.world());
    auto pTcp = std::make_unique<tcSimEchoEndpoint>(QStringLiteral("echo-tcp"), arInstrument.world());
    // The pseudo-terminal is added first, and if that fails the TCP endpoint is not tried and is
    // destroyed with its pointer. A failure of the second leaves the first already added, so a
    // false result does not mean that nothing was added.
    return arInstrument.addPtyEndpoint(std::move(pPty), arError)
           && arInstrument.addTcpEndpoint(std::move(pTcp), arError);
}

// Must be added as a pseudo-terminal: the endpoint takes its port name from that kind of link and
// writes no settings on another. A null result from the instrument becomes false, and arError is
// handed through for the reason.
bool createAdvIllum(tcSimInstrument &arInstrument, QString &arError)
{
    return arInstrument.addPtyEndpoint(
               std::make_unique<tcSimAdvIllumEndpoint>(QStringLiteral("lighting-advillum"), arInstrument.world()),
               arError) != nullptr;
}

// Needs a TCP link for the same reason, since its settings carry the link's host and port.
bool createGardasoft(tcSimInstrument &arInstrument, QString &arError)
{
    return arInstrument.addTcpEndpoint(
               std::make_unique<tcSimGardasoftEndpoint>(QStringLiteral("lighting-gardasoft"), arInstrument.world()),
               arError) != nullptr;
}

// Building the endpoint already declares the output bits and sets the lamp state in the world,
// before the port is added and even if adding it then fails.
bool createLamp(tcSimInstrument &arInstrument, QString &arError)
{
    return arInstrument.addTcpEndpoint(
               std::make_unique<tcSimLampEndpoint>(QStringLiteral("lighting-lamp"), arInstrument.world()),
               arError) != nullptr;
}

// Shared by both temperature controller kinds, which differ in name and model. The two extra
// parameters keep it from fitting the table's creator signature, so the entries wrap it in
// lambdas.
bool createTempCtrl(tcSimInstrument &arInstrument, QString &arError, const QString &arName, const QString &arModel)
{
    return arInstrument.addPtyEndpoint(std::make_unique<tcSimTempCtrl>(arName, arModel, arInstrument.world()), arError)
           != nullptr;
}

// The board shares the instrument's world with the lamp, which is how an output written by one can
// reach the other.
bool createDaqBoard(tcSimInstrument &arInstrument, QString &arError)
{
    return arInstrument.addTcpEndpoint(std::make_unique<tcSimDaqBoard>(QStringLiteral("daq"), arInstrument.world()),
                                       arError) != nullptr;
}

bool createGauge(tcSimInstrument &arInstrument, QString &arError)
{
    // The instrument takes ownership with the move, so pGauge must not be used afterwards.
    auto pGauge = std::make_unique<tcSimGaugeEndpoint>(QStringLiteral("gauge"), arInstrument.world());
    return arInstrument.addTcpEndpoint(std::move(pGauge), arError) != nullptr;
}
bool createCamera(tcSimInstrument &arInstrument, QString &arError)
{
    // Ownership has moved into the instrument, so the returned pointer is the way back to the
    // camera. The static cast does no check at run time: it relies on the call returning the very
    // endpoint it was given.
    auto *pCamera = static_cast<tcSimCameraEndpoint *>(arInstrument.addTcpEndpoint(
        std::make_unique<tcSimCameraEndpoint>(QStringLiteral("camera"), arInstrument.world()), arError));
    if (!pCamera)
        return false;
    // Serving starts only once the endpoint has been added; after a failure there is no object to
    // call.
    pCamera->serve();
    return true;
}
} // namespace

// Builds the table anew on each call. An entry holds the name, a description, whether the kind
// runs without being asked for, and its creator. The order carries meaning for lighting: the three
// lighting kinds write the same Lighting/Controller key, so the one written last decides. Keep
// that order when adding entries.
QList<tsSimDeviceKind> simDeviceKinds()
{
    return {
        {QStringLiteral("echo"), QStringLiteral("line echo on a pseudo-terminal and on TCP (self-test)"), true,
         createEcho},
        // The serial controller comes first so that, when both run, the network controller's settings win.
        {QStringLiteral("lighting-advillum"), QStringLiteral("Advanced Illumination lighting controller on a pseudo-terminal"),
         true, createAdvIllum},
        {QStringLiteral("lighting-gardasoft"), QStringLiteral("Gardasoft lighting controller on TCP"), true,
         createGardasoft},
        // Chosen only on request; its settings then take the lighting over from the controllers above.
        {QStringLiteral("lighting-lamp"), QStringLiteral("lamp on a digital output bit of the board, active low (TCP light sensor)"),
         false, createLamp},
        {QStringLiteral("tempctrl"), QStringLiteral("lens-holder temperature controller 5R6-912 (pty)"), true,
         [](tcSimInstrument &arInstrument, QString &arError) {
             // The endpoint name matches the kind's name, and the model text tells the two
             // variants apart.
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
        {QStringLiteral("camera"), QStringLiteral("camera service: a GigE and a USB3 camera seeing the lens (TCP, shared memory)"),
         true, createCamera},
        {QStringLiteral("stage"), QStringLiteral("XY stage: two CONEX controllers, stage-x and stage-y"), true,
         tcSimStageEndpoint::createConexPair},
        {QStringLiteral("stage-esp301"), QStringLiteral("XY stage: one ESP301 controller for both axes"), false,
         tcSimStageEndpoint::createEsp301},
    };
}

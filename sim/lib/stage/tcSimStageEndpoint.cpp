/*
 * Couples a stage controller to the simulated world and to the simulator's endpoint frame.
 * Incoming bytes go through handle() to the controller, whose answers return through the
 * endpoint's own reply(). Axis positions are copied to the world after each input and on a timer,
 * while a world value changed from elsewhere repositions its axis; mbSyncing keeps these two
 * directions apart. The factory functions at the end build a controller with its axes, world keys
 * and settings, and attach it over a pseudo-terminal link.
 */
#include "sim/lib/stage/tcSimStageEndpoint.h"

#include <QSettings>
#include <cmath>

#include "sim/lib/stage/tcSimConex.h"
#include "sim/lib/stage/tcSimEsp301.h"
#include "sim/lib/stage/tcSimStagePtyLink.h"
#include "sim/lib/tcSimInstrument.h"
#include "sim/lib/tcSimLink.h"
#include "sim/lib/tcSimWorld.h"

namespace
{
// A setting whose value is exactly this text is a placeholder; writeSettings puts the real port
// name in its place.
const QString gcPortMark = QStringLiteral("%port");
}

tcSimStageEndpoint::tcSimStageEndpoint(const QString &arName, tcSimWorld *apWorld,
                                       std::unique_ptr<tcSimStageController> apController,
                                       const QList<tcSimStageAxis *> &arAxes, const QStringList &arWorldKeys,
                                       const QMap<QString, QVariant> &arSettings)
    : tcSimEndpoint(arName, apWorld), mpController(std::move(apController)), mcAxes(arAxes), mcWorldKeys(arWorldKeys),
      mcSettings(arSettings), mcSync(this)
{
    // From here on the controller's own pseudo-terminal carries no replies; they pass through the
    // endpoint.
    mpController->setTransmitter([this](const QByteArray &arData) { reply(arData); });
    // The world supplies the starting positions, so this must come before the first sync, which
    // writes the other way. Axes and keys pair up by index, and surplus entries in the longer list
    // are ignored.
    for (int i = 0; i < mcAxes.size() && i < mcWorldKeys.size(); ++i)
        mcAxes[i]->setPosition(world()->number(mcWorldKeys.at(i)));
    connect(world(), &tcSimWorld::valueChanged, this, &tcSimStageEndpoint::onWorldChanged);
    // Positions change while the axes run, not only when the application asks.
    mcSync.setInterval(20);
    connect(&mcSync, &QTimer::timeout, this, &tcSimStageEndpoint::syncWorld);
    mcSync.start();
}

tcSimStageEndpoint::~tcSimStageEndpoint() = default;

void tcSimStageEndpoint::handle(const QByteArray &arData)
{
    // Set before feed(), because complete commands are carried out inside that call and may
    // already report a position.
    mpController->setOutOfRange(fault() == teFault::OutOfRange);
    mpController->feed(arData);
    syncWorld();
}

void tcSimStageEndpoint::syncWorld()
{
    // A change signal raised by set() below would otherwise reach onWorldChanged, whose
    // setPosition() makes the present position the target and so ends a running move.
    mbSyncing = true;
    const double nNow = mpController->now();
    for (int i = 0; i < mcAxes.size() && i < mcWorldKeys.size(); ++i) {
        const double nPos = mcAxes[i]->position(nNow);
        if (std::abs(world()->number(mcWorldKeys.at(i)) - nPos) > 1e-9)
            world()->set(mcWorldKeys.at(i), nPos);
    }
    mbSyncing = false;
}

void tcSimStageEndpoint::onWorldChanged(const QString &arName, const QVariant &arValue)
{
    if (mbSyncing)
        return;
    const int nIndex = mcWorldKeys.indexOf(arName);
    // setPosition clamps to the travel: with a travel of 25, a world value of 30 puts the axis at
    // 25, and the next sync writes 25 back to the world.
    if (nIndex >= 0 && nIndex < mcAxes.size())
        mcAxes[nIndex]->setPosition(arValue.toDouble());
}

void tcSimStageEndpoint::writeSettings(QSettings &arSettings) const
{
    const QString cPort = link() ? link()->portName() : QString();
    for (auto it = mcSettings.cbegin(); it != mcSettings.cend(); ++it) {
        // Typed check: a QVariant comparison would take any non-empty text for the bool true.
        const bool bPort = it.value().userType() == QMetaType::QString && it.value().toString() == gcPortMark;
        arSettings.setValue(it.key(), bPort ? QVariant(cPort) : it.value());
    }
}

bool tcSimStageEndpoint::addOnOwnPty(tcSimInstrument &arInstrument, std::unique_ptr<tcSimStageEndpoint> apEndpoint,
                                     QString &arError)
{
    auto pLink = std::make_unique<tcSimStagePtyLink>();
    // Opened before it is handed over, so a failure here leaves the instrument untouched; the
    // endpoint is then destroyed with its pointer.
    if (!pLink->open(&arError))
        return false;
    return arInstrument.addLinkedEndpoint(std::move(apEndpoint), std::move(pLink), arError) != nullptr;
}

bool tcSimStageEndpoint::createConexPair(tcSimInstrument &arInstrument, QString &arError)
{
    const struct
    {
        const char *mpName;
        const char *mpWorldKey;
        const char *mpPortKey;
    } cPair[] = {{"stage-x", "stage.x", "xyCtlr/portX"}, {"stage-y", "stage.y", "xyCtlr/portY"}};
    // If the second stage fails, the first one stays attached to the instrument although false is
    // returned.
    for (const auto &cOne : cPair) {
        auto pConex = std::make_unique<tcSimConex>();
        // Taken while pConex still owns the object. Moving the pointer later does not move the
        // controller, so the axis address stays valid inside the endpoint.
        tcSimStageAxis *pAxis = &pConex->axis();
        const QMap<QString, QVariant> cSettings{{QStringLiteral("xyCtlr/enabled"), true},
                                                {QStringLiteral("xyCtlr/type"), 1},
                                                {QLatin1String(cOne.mpPortKey), gcPortMark}};
        auto pEndpoint = std::make_unique<tcSimStageEndpoint>(QLatin1String(cOne.mpName), arInstrument.world(),
                                                              std::move(pConex), QList<tcSimStageAxis *>{pAxis},
                                                              QStringList{QLatin1String(cOne.mpWorldKey)}, cSettings);
        if (!addOnOwnPty(arInstrument, std::move(pEndpoint), arError))
            return false;
    }
    return true;
}

bool tcSimStageEndpoint::createEsp301(tcSimInstrument &arInstrument, QString &arError)
{
    auto pEsp = std::make_unique<tcSimEsp301>();
    // The order matters: axis 1 pairs with stage.x and axis 2 with stage.y in the key list below.
    const QList<tcSimStageAxis *> cAxes{&pEsp->axis(1), &pEsp->axis(2)};
    const QMap<QString, QVariant> cSettings{{QStringLiteral("xyCtlr/enabled"), true},
                                            {QStringLiteral("xyCtlr/type"), 0},
                                            {QStringLiteral("xyCtlr/port"), gcPortMark}};
    auto pEndpoint = std::make_unique<tcSimStageEndpoint>(QStringLiteral("stage-esp301"), arInstrument.world(),
                                                          std::move(pEsp), cAxes,
                                                          QStringList{QStringLiteral("stage.x"), QStringLiteral("stage.y")},
                                                          cSettings);
    return addOnOwnPty(arInstrument, std::move(pEndpoint), arError);
}

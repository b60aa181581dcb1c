// Moves asked for while a CONEX controller searches home. The controller refuses a move in any state but
// READY, and a search takes seconds: the move is held and sent once the controller's status shows the search
// over, so the first move home after start and a move asked for meanwhile are not lost. A move asked for
// before a controller's start-up list went out (its port open, the report of it still queued) waits the same.
// A controller that reports NOT REFERENCED (after a power cut, a reset) is homed again before a move goes out.
#include <QRegularExpression>

#include "stage/tcConexWorker.h"
#include "stage/tcXYCtrlInterface.h"

namespace
{
constexpr uchar cnHoming = 0x1E;
// A search asked for shows in the status within this many replies, else it was not taken.
constexpr int cnHomeStartReplies = 3;
// The search has shown in the status: it is over with the first status that is not HOMING.
constexpr int cnHomeSeen = -2;
constexpr int cnNoHome = -1;
} // namespace

void tcXYCtrlInterface::noteHomeCommand(const QString &arText, int anIndex)
{
    // A reset leaves the controller unreferenced until the search that follows it.
    static const QRegularExpression cHome(QStringLiteral("^[12]?(OR|RS)"));
    if (controllerType() != eCONEX || anIndex < 0 || anIndex > 1 || !cHome.match(arText).hasMatch())
        return;
    mnHomeReplies[anIndex] = 0;
}

void tcXYCtrlInterface::noteHomeState(int anIndex, uchar anState)
{
    if (anIndex < 0 || anIndex > 1 || anState == 0)
        return;
    int &rReplies = mnHomeReplies[anIndex];
    if (anState == cnHoming) {
        if (rReplies != cnNoHome)
            rReplies = cnHomeSeen;
    } else if (rReplies == cnHomeSeen) {
        rReplies = cnNoHome;
    } else if (rReplies >= 0 && ++rReplies >= cnHomeStartReplies) {
        // Before the search shows, a READY may still answer a status query sent before the command; only
        // a search that never shows ends the wait this way.
        rReplies = cnNoHome;
    }
    releaseHeldMove(anIndex);
}

void tcXYCtrlInterface::homeIfUnreferenced(int anIndex)
{
    if (controllerType() != eCONEX || anIndex < 0 || anIndex > 1)
        return;
    const auto pWorker = worker(anIndex);
    if (!pWorker)
        return;
    const uchar nState = pWorker->state();
    if (tcConexWorker::stateReferenced(nState)) {
        mbRehomed[anIndex] = false;
        return;
    }
    // Once per loss of the reference: a search that fails leaves its state error shown instead of a loop.
    if (!tcConexWorker::stateNotReferenced(nState) || mbRehomed[anIndex] || isSearchingHome(anIndex)
        || isStartUpDue(anIndex))
        return;
    mbRehomed[anIndex] = true;
    qWarning().noquote() << QStringLiteral("XY axis controller on %1 reports %2: searching home again")
                                .arg(mpData->port(anIndex), tcConexWorker::stateName(nState));
    // The whole start-up list: a power cut also lost the speed set.
    initConex(anIndex);
}

bool tcXYCtrlInterface::isSearchingHome(int anIndex) const
{
    if (controllerType() != eCONEX || anIndex < 0 || anIndex > 1)
        return false;
    const auto pWorker = worker(anIndex);
    return pWorker && (mnHomeReplies[anIndex] != cnNoHome || pWorker->state() == cnHoming);
}

bool tcXYCtrlInterface::isMoveHeld(int anIndex) const
{
    return anIndex >= 0 && anIndex <= 1 && !mcHeldMove[anIndex].isEmpty();
}

bool tcXYCtrlInterface::holdMoveWhileHoming(const QString &arCmd, int anIndex)
{
    homeIfUnreferenced(anIndex);
    if (!isSearchingHome(anIndex) && !isStartUpDue(anIndex))
        return false;
    DBGLINE(1) << "held while searching home:" << arCmd << "ctlr=" << anIndex;
    mcHeldMove[anIndex] = arCmd; // a later move replaces an earlier one still waiting
    return true;
}

void tcXYCtrlInterface::releaseHeldMove(int anIndex)
{
    if (!isMoveHeld(anIndex) || isSearchingHome(anIndex) || isStartUpDue(anIndex))
        return;
    const QString cCmd = mcHeldMove[anIndex];
    mcHeldMove[anIndex].clear();
    DBGLINE(1) << "home search over, sending:" << cCmd << "ctlr=" << anIndex;
    sendCommand(cCmd, anIndex);
}

void tcXYCtrlInterface::forgetHoming(int anIndex)
{
    if (anIndex < 0 || anIndex > 1)
        return;
    mnHomeReplies[anIndex] = cnNoHome;
    mcHeldMove[anIndex].clear();
    mbStartUpDue[anIndex] = false;
    mbRehomed[anIndex] = false;
}

bool tcXYCtrlInterface::isStartUpDue(int anIndex) const
{
    return controllerType() == eCONEX && anIndex >= 0 && anIndex <= 1 && mbStartUpDue[anIndex];
}

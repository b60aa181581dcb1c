// Replies of the stage controllers: parsing, positions, moving flags, status and the end of a move.
#include <QRegularExpression>
#include <cmath>

#include "stage/tcXYCtrlInterface.h"
#include "core/tnPrintable.h"
#include "stage/tcXyCtlrWorker.h"

namespace
{
// Keeps just the digits needed to read back the same double; the "x,y" text of an idle CONEX stage
// is built with it.
QString shortest(double anValue)
{
    return QString::number(anValue, 'g', QLocale::FloatingPointShortest);
}

// Cuts everything up to the last "_PN:", so "AB_PN:123" gives "123". A text without that mark
// comes back whole.
QString partNumberOf(const QString &arIdent)
{
    static const QRegularExpression cPrefix(QStringLiteral("^.*_PN:"));
    QString cPart = arIdent;
    return cPart.remove(cPrefix);
}

// A number from a controller: finite and within a sane range, else nothing.
bool parsePosition(const QString &arText, double &arValue)
{
    bool bOk = false;
    const double nValue = arText.trimmed().toDouble(&bOk);
    if (!bOk || !std::isfinite(nValue) || std::abs(nValue) > 1e6)
        return false;
    arValue = nValue;
    return true;
}

// The worker's own texts for a read that got nothing; it has warned about those already.
bool isReadFailure(const QString &arReply)
{
    return arReply.isEmpty() || arReply.startsWith(QLatin1String("TIMEOUT")) || arReply.startsWith(QLatin1String("ERROR"));
}
} // namespace

// Judges a position in the controller's own coordinates, before mirroring, and writes arValue only
// when it returns true. A refusal is kept as text in mcRefusedPos until the next good reading of
// that axis.
bool tcXYCtrlInterface::acceptPosition(int anRecord, const QString &arCmd, const QString &arReply,
                                       const QString &arText, double &arValue)
{
    tsXyAxis &rAxis = mpData->mcAxis[anRecord == 1 ? 1 : 0];
    double nValue = 0;
    const bool bNumber = parsePosition(arText, nValue);
    // The margin lets a reading lie slightly past either end: with a travel of 100 and a margin of
    // 1, -0.5 passes and 101.5 does not. Mirroring maps this range onto itself, so one check
    // serves inverted axes too.
    const bool bInTravel = bNumber && nValue >= -tcXYCtrlData::cnTravelMargin
                           && nValue <= tcXYCtrlData::cnTravel + tcXYCtrlData::cnTravelMargin;
    const int nRecord = anRecord == 1 ? 1 : 0;
    if (bInTravel) {
        // Clearing the flag lets the next bad reply be logged as a new event.
        rAxis.mbPosRefused = false;
        mcRefusedPos[nRecord].clear();
        arValue = nValue;
        return true;
    }
    // Renewed at every refusal, even when the log stays quiet, so the text shows the latest reply.
    mcRefusedPos[nRecord] = tr("XY axis %1 position refused (%2): %3")
                                .arg(nRecord + 1)
                                .arg(bNumber ? tr("outside the travel") : tr("not a position"), tnPrintable::text(arReply));
    // The last good position stays; a controller that keeps sending such replies is reported once.
    if (!rAxis.mbPosRefused) {
        rAxis.mbPosRefused = true;
        qWarning().noquote() << QStringLiteral("Stage position refused (%1): %2 [%3]")
                                    .arg(bNumber ? QStringLiteral("outside the travel") : QStringLiteral("not a position"),
                                         arCmd, arReply);
    } else {
        DBGLINE(1) << "position refused again:" << arCmd << arReply;
    }
    return false;
}

// Counts timeouts in a row per controller and warns once, when the count reaches cnSilentReplies.
// Empty and "ERROR" replies neither raise nor reset the count; another reply sets it to 0 and so
// allows a new warning later.
void tcXYCtrlInterface::noteAnswer(int anCh, const QString &arReply)
{
    // An ESP301 is one controller whatever the axis digit; a CONEX reply carries its worker's channel.
    const int nIndex = controllerOfChannel(anCh);
    const bool bWasSilent = mnUnanswered[nIndex] >= cnSilentReplies;
    if (arReply.startsWith(QLatin1String("TIMEOUT"))) {
        // The count stops at the threshold, so a controller that stays silent for long cannot
        // overflow it.
        if (mnUnanswered[nIndex] < cnSilentReplies)
            ++mnUnanswered[nIndex];
    } else if (!isReadFailure(arReply)) {
        mnUnanswered[nIndex] = 0;
    }
    const bool bSilent = mnUnanswered[nIndex] >= cnSilentReplies;
    if (bSilent && !bWasSilent)
        qWarning().noquote() << silenceText(nIndex);
}

// Any channel but 2 gives 0, so the result can index the two-entry arrays without a range check.
int tcXYCtrlInterface::controllerOfChannel(int anCh) const
{
    // An ESP301 is one controller whatever the axis digit; a CONEX reply carries its worker's channel.
    return controllerType() == eCONEX && anCh == 2 ? 1 : 0;
}

// First step in ending motion polling: a reply to a move command shows that the move was written.
// noteStopped() then waits for an idle status, and notePositionRead() for a position read after
// it.
void tcXYCtrlInterface::noteMotion(int anIndex, const QString &arCmd)
{
    static const QRegularExpression cMove(QStringLiteral("^[12]?P[AR]"));
    if (cMove.match(arCmd).hasMatch()) {
        mbMoveWritten[anIndex] = true;
        // A new move cancels a stop still waiting for its position read, otherwise that read would
        // switch polling off during the new motion.
        mbStopSeen[anIndex] = false;
    }
}

void tcXYCtrlInterface::noteStopped(int anIndex)
{
    // Only a status asked after the move was written tells its end; one asked before says nothing about it.
    if (!mbMoveWritten[anIndex])
        return;
    // Used up here, so further idle statuses do not count as the end of the same move again.
    mbMoveWritten[anIndex] = false;
    mbStopSeen[anIndex] = true;
}

// Runs after a good position has been stored. It corrects the position given with the last
// moveComplete and ends motion polling once the resting position is in.
void tcXYCtrlInterface::notePositionRead(int anIndex)
{
    // A status reply announces the end with the last position known, which may predate the stop.
    // If 9.98 was announced and 10.00 is read now, moveComplete goes out again with 10.00, unless
    // a new move has begun. -1 means no check is waiting.
    if (mnCompleteCheck == anIndex) {
        mnCompleteCheck = -1;
        if (!isMoving() && mpData->mcPos != mcCompletePos)
            emit moveComplete(mpData->mcPos);
    }
    // Polling goes on until a position arrives after the stop; ending it at the status reply would
    // leave the shown position short of the final one.
    if (!mbStopSeen[anIndex])
        return;
    mbStopSeen[anIndex] = false;
    if (const auto pWorker = worker(anIndex))
        pWorker->setMotionPolling(false);
}

QString tcXYCtrlInterface::silenceText(int anIndex) const
{
    return tr("XY axis controller on %1 does not answer").arg(mpData->port(anIndex));
}

// Entry point for worker replies. The silence count and the move mark are updated first, then the
// parser for the controller type changes flags and positions, and last the moving state is
// compared with the one left by the previous reply.
void tcXYCtrlInterface::onIoStatus(int anCh, QString arCmd, QString arResult, int anStatus)
{
    const bool bPrevMoving = mpData->mbPrevMoving;
    noteAnswer(anCh, arResult);
    noteMotion(controllerOfChannel(anCh), arCmd);
    if (controllerType() == eCONEX) {
        onConexIoStatus(anCh, arCmd, arResult, anStatus);
    } else {
        onESP301IoStatus(anCh, arCmd, arResult, anStatus);
        // The ESP301's parser reports nothing itself: a fault that came or went is told here.
        if (faultText() != mcPublishedFault)
            publishStatus(tcIndicator::Connected, QString());
    }
    const bool bMoving = isMoving();
    const QPointF cTarget = mpData->mcTarget;
    // The parsers announce a stop as well, so one move can raise moveComplete more than once;
    // listeners must cope with that. This one is sent only when both axes are within 0.005 of the
    // target, and it carries the target itself.
    if (bPrevMoving && !bMoving && std::abs(cTarget.x() - x()) < 0.005 && std::abs(cTarget.y() - y()) < 0.005)
        emit moveComplete(cTarget);
    mpData->mbPrevMoving = bMoving;
}

// Chooses the branch by the command, because the values are read from the reply without any
// command prefix. The CONEX parser goes by the prefix of the reply instead.
void tcXYCtrlInterface::onESP301IoStatus(int, const QString &arCmd, const QString &arResult, int anStatus)
{
    if (debugLevel() >= 2) {
        QString cAxis;
        if (mpData->mpX && mpData->mpX->mnCtlrIndex == 0)
            cAxis = QStringLiteral("X");
        else if (mpData->mpX && mpData->mpX->mnCtlrIndex == 1)
            cAxis = QStringLiteral("Y");
        DBGLINE(2) << cAxis << "C:" << arCmd << "R:" << arResult << "S:"
                   << anStatus;
    }
    QString cCmd = arCmd;
    cCmd.remove(QLatin1Char('\r'));
    QString cReply = arResult;
    cReply.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    tsXyAxis &rFirst = mpData->mcAxis[0];
    tsXyAxis &rSecond = mpData->mcAxis[1];

    // An ESP301 axis position is in controller coordinates; the record that axis serves decides
    // which stage coordinate it is and whether it is mirrored (as the moves mirror their targets).
    auto storePosition = [this](int anAxis, double anValue) {
        tsXyAxis *pAxis = nullptr;
        // Without a matching record, axis 2 counts as Y and the other as X, unmirrored. A matching
        // record overrides this: if X is set to axis 2, the position of axis 2 is stored as X.
        bool bY = anAxis == 2;
        if (mpData->mpX && mpData->mpX->mnAxis == anAxis) {
            pAxis = mpData->mpX;
            bY = false;
        } else if (mpData->mpY && mpData->mpY->mnAxis == anAxis) {
            pAxis = mpData->mpY;
            bY = true;
        }
        const double nStage = pAxis && pAxis->mbInvert ? tcXYCtrlData::cnTravel - anValue : anValue;
        if (bY)
            mpData->mcPos.setY(nStage);
        else
            mpData->mcPos.setX(nStage);
        emit positionUpdate(mpData->mcPos, isMoving());
    };

    // Tested before the commands, because a timed-out TS would otherwise be read as a status: "T"
    // is 0x54, both low bits are 0, and the stage would seem to have stopped.
    if (cReply.startsWith(QLatin1String("TIMEOUT"))) {
        qWarning() << cCmd << ":ESP301 Error code:" << cReply;
    } else if (cCmd.startsWith(QLatin1String("TE")) || cCmd.startsWith(QLatin1String("TB"))) {
        if (!cReply.startsWith(QLatin1Char('0')))
            qWarning() << cCmd << ":ESP301 Error code:" << cReply;
    } else if (cCmd.startsWith(QLatin1String("TS"))) {
        // The status is one character read as bits: "@" (0x40) means neither axis moves, "A"
        // (0x41) the first, "B" (0x42) the second and "C" (0x43) both. An empty reply reads as 0.
        const uchar nByte = cReply.isEmpty() ? 0 : uchar(cReply.at(0).toLatin1());
        DBGLINE(2) << "ESP301 Status:" << cReply;
        // Taken before the flags are overwritten, since the end of a move is the change from
        // moving to idle.
        const bool bWas = rFirst.mbMoving || rSecond.mbMoving;
        rFirst.mbMoving = nByte & 0x01 ? 1 : 0;
        rSecond.mbMoving = nByte & 0x02 ? 1 : 0;
        // Both axes share controller 0, so its motion is over only when neither moves.
        if (!rFirst.mbMoving && !rSecond.mbMoving)
            noteStopped(0);
        if (bWas && !rFirst.mbMoving && !rSecond.mbMoving) {
            // Asks notePositionRead() to compare the next position with the one announced here.
            mnCompleteCheck = 0;
            mcCompletePos = mpData->mcPos;
            emit moveComplete(mpData->mcPos);
        }
        emit motorOn(0, rFirst.mbMoving != 0);
        emit motorOn(1, rSecond.mbMoving != 0);
        emit xyStatus(nByte);
    } else if (cCmd.startsWith(QLatin1String("1TP")) || cCmd.startsWith(QLatin1String("2TP"))) {
        const int nAxis = cCmd.at(0).digitValue();
        if (nAxis == 1) {
            DBGLINE(2) << "ESP301 Axis 1 Pos:" << cReply;
        } else {
            DBGLINE(2) << "ESP301 Axis 2 Pos:" << cReply;
        }
        double nValue = 0;
        // A failed read is sorted out first, so that it is not recorded as a refused position.
        if (!isReadFailure(cReply) && acceptPosition(nAxis - 1, cCmd, cReply, cReply, nValue)) {
            storePosition(nAxis, nValue);
            if (nAxis == 2)
                notePositionRead(0); // the poll reads both axes, the second last
        }
    } else if (cCmd.startsWith(QLatin1String("1ID")) || cCmd.startsWith(QLatin1String("2ID"))) {
        tsXyAxis &rAxis = cCmd.startsWith(QLatin1Char('1')) ? rFirst : rSecond;
        if (&rAxis == &rFirst) {
            DBGLINE(1) << "ESP301 Axis 1 ID" << cReply;
        } else {
            DBGLINE(1) << "ESP301 Axis 2 ID" << cReply;
        }
        rAxis.mcIdent = cReply;
        rAxis.mcPartNumber = partNumberOf(cReply);
    } else if (cCmd.startsWith(QLatin1String("VE"))) {
        DBGLINE(1) << "ESP301 Version" << cReply;
        mpData->mcFirmware = cReply;
    }
    // Sent for unrecognised commands and timeouts too, with the line ends removed.
    emit result(cCmd, cReply);
}

// Sorts a reply by its own prefix, updates the axis it belongs to and publishes one status for the
// whole stage. The channel, not the digit in the text, decides the axis.
void tcXYCtrlInterface::onConexIoStatus(int anCh, const QString &arCmd, const QString &arResult, int anStatus)
{
    if (debugLevel() >= 2) {
        const QString cAxis = anCh == 1 ? QStringLiteral("X") : anCh == 2 ? QStringLiteral("Y") : QString();
        DBGLINE(2) << cAxis << "C:" << arCmd << "R:" << arResult << "S:"
                   << anStatus;
    }
    const int nCtlr = controllerOfChannel(anCh);
    // A reply repeats the first three characters of its command, as "1TP" in "1TP12.3". A mismatch
    // is only noted here; the reply is still parsed below by the prefix it does carry.
    if (!arResult.isEmpty() && arResult.left(3) != arCmd.left(3)) {
        DBGLINE(1) << "Response does not match command" << "arCmd=" << arCmd << "arResult=" << arResult;
        if (!isReadFailure(arResult)) {
            // Logged once per run of mismatches: the text stays set until a matching reply clears
            // it, while its content follows the latest bad reply.
            if (mcGarbled[nCtlr].isEmpty())
                qWarning().noquote() << QStringLiteral("Stage reply does not match its command: %1 [%2]").arg(arCmd, tnPrintable::text(arResult));
            mcGarbled[nCtlr] = tr("XY axis controller on %1 sent a reply that does not parse: %2 [%3]")
                                   .arg(mpData->port(nCtlr), arCmd.trimmed(), tnPrintable::text(arResult));
        }
    } else if (!arResult.isEmpty()) {
        // An empty reply proves nothing about the line, so it leaves an earlier mismatch standing.
        mcGarbled[nCtlr].clear();
    }

    QString cCmd = arCmd;
    cCmd.remove(QLatin1Char('\r'));
    QString cReply = arResult;
    cReply.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    // Removes the digit, the two letters and any question marks, so "1TP12.3" and "1TP?12.3" both
    // give "12.3".
    static const QRegularExpression cPrefix(QStringLiteral("(^[12][A-Za-z][A-Za-z])\\?*"));
    QString cValue = cReply;
    cValue.remove(cPrefix);
    tcIndicator::teStatus eStatus = tcIndicator::Connected;
    QString cMsg;
    tsXyAxis &rFirst = mpData->mcAxis[0];
    tsXyAxis &rSecond = mpData->mcAxis[1];

    static const QRegularExpression cTE(QStringLiteral("^[12]TE"));
    static const QRegularExpression cTB(QStringLiteral("^[12]TB"));
    static const QRegularExpression cTS(QStringLiteral("^[12]TS"));
    static const QRegularExpression cTP(QStringLiteral("^[12]TP"));
    static const QRegularExpression cID(QStringLiteral("^[12]ID"));
    static const QRegularExpression cVE(QStringLiteral("^[12]VE"));
    static const QRegularExpression cBA(QStringLiteral("^[12]BA"));

    if (cTE.match(cReply).hasMatch()) {
        // A value starting with "@" means no error, so such a reply leaves the message empty and
        // the status at Connected.
        if (!cValue.startsWith(QLatin1Char('@'))) {
            cMsg = cCmd + QStringLiteral(" :CONEX Error code: ") + cReply;
            qWarning() << cMsg;
            eStatus = tcIndicator::Error;
        }
    } else if (cTB.match(cReply).hasMatch()) {
        cMsg = cCmd + QStringLiteral(" :CONEX Error code: ") + cReply;
        qWarning() << cMsg;
        eStatus = tcIndicator::Error;
    } else if (cTS.match(cReply).hasMatch()) {
        bool bOk = false;
        // The first four hex digits are the error flags and the last two the state: "1TS000028"
        // gives flags 0 and state 0x28, which is moving. After both conversions bOk tells whether
        // the state could be read.
        const uint nFlags = cValue.left(4).toUInt(&bOk, 16);
        const uchar nState = uchar(cValue.right(2).toUInt(&bOk, 16) & 0xFF);
        DBGLINE(2) << "CONEX Status:" << cReply << "error_code=" << QStringLiteral("0x%1").arg(nFlags, 0, 16)
                   << "state_code=" << QStringLiteral("0x%1").arg(uint(nState), 0, 16);
        const bool bWas = rFirst.mbMoving || rSecond.mbMoving;
        const bool bMoving = nState == 0x28;
        const int nIndex = anCh == 1 ? 0 : 1;
        if (anCh == 1)
            rFirst.mbMoving = bMoving ? 1 : 0;
        else
            rSecond.mbMoving = bMoving ? 1 : 0;
        // Must come before the home handling, because homeIfUnreferenced() and isSearchingHome()
        // read the state from the worker.
        if (const auto pWorker = worker(nIndex))
            pWorker->setState(nState);
        // An unreadable state comes out as 0, which says nothing about a search or a lost
        // reference.
        if (bOk) {
            // This can send a held move, which sets the axis flag to moving again. The check for
            // the end of motion below then sees the stage as busy and does not announce a stop.
            noteHomeState(nIndex, nState);
            homeIfUnreferenced(nIndex);
        }
        // Goes by the state in this reply, not by the axis flag, which a move just released may
        // have set.
        if (bOk && !bMoving)
            noteStopped(nIndex);
        // Both axes must be idle, so the one that finishes first stays unannounced while the other
        // still moves.
        if (bWas && !rFirst.mbMoving && !rSecond.mbMoving) {
            // Names the controller that stopped last; its next position read settles whether the
            // announced position was final.
            mnCompleteCheck = nIndex;
            mcCompletePos = mpData->mcPos;
            emit moveComplete(mpData->mcPos);
        }
        emit motorOn(0, rFirst.mbMoving != 0);
        emit motorOn(1, rSecond.mbMoving != 0);
        emit xyStatus(nState);
        if (bMoving)
            cMsg = QStringLiteral("Active");
    } else if (cTP.match(cReply).hasMatch()) {
        DBGLINE(2) << "CONEX Axis" << anCh << "Pos:" << cReply;
        double nValue = 0;
        // The stripped value is parsed, while the full reply is passed along for the warning and
        // the refusal text.
        if ((anCh == 1 || anCh == 2) && acceptPosition(anCh - 1, cCmd, cReply, cValue, nValue)) {
            if (anCh == 1) {
                const bool bInv = mpData->mpX && mpData->mpX->mbInvert;
                // The controller of an inverted axis counts from the other end: with a travel of
                // 100, its 70 is 30 on the stage. moveAxisToPos() mirrors its targets the same
                // way.
                mpData->mcPos.setX(bInv ? tcXYCtrlData::cnTravel - nValue : nValue);
            } else {
                const bool bInv = mpData->mpY && mpData->mpY->mbInvert;
                mpData->mcPos.setY(bInv ? tcXYCtrlData::cnTravel - nValue : nValue);
            }
            emit positionUpdate(mpData->mcPos, isMoving());
            // Comes after the new position is stored, since the check for a changed final position
            // compares against it.
            notePositionRead(nCtlr);
        }
    } else if (cID.match(cReply).hasMatch()) {
        DBGLINE(1) << "CONEX" << anCh << "ID Info" << cValue;
        if (anCh == 1 || anCh == 2) {
            tsXyAxis &rAxis = mpData->mcAxis[anCh - 1];
            rAxis.mcIdent = cValue;
            rAxis.mcPartNumber = partNumberOf(cValue);
        }
    } else if (cVE.match(cReply).hasMatch()) {
        DBGLINE(1) << "CONEX" << anCh << "Version" << cReply;
        // One field serves both controllers, so the later reply replaces the earlier.
        mpData->mcFirmware = cValue;
    } else if (cBA.match(cReply).hasMatch()) {
        DBGLINE(1) << "CONEX" << anCh << "Backlash" << cValue;
        double nValue = 0;
        // A value that does not parse leaves the previous backlash in place.
        if ((anCh == 1 || anCh == 2) && parsePosition(cValue, nValue))
            mpData->mcAxis[anCh - 1].mnBacklash = nValue;
    } else if ((anCh == 1 || anCh == 2) && cTP.match(cCmd).hasMatch() && !isReadFailure(cReply)) {
        // A position query answered by something that is no reply at all (garbled on the line).
        double nValue = 0;
        // The empty text cannot parse, so the reply is refused as "not a position" and the last
        // position stays.
        acceptPosition(anCh - 1, cCmd, cReply, QString(), nValue);
    }

    // The Y controller answers as address 1; give its texts the stage's axis digit back.
    if (anCh == 1 || anCh == 2) {
        // Done after parsing and only on the copies: from channel 2, "1TP5.2" is passed on as
        // "2TP5.2", so listeners can tell the axes apart.
        const QChar cDigit = QLatin1Char(char('0' + anCh));
        for (QString *pText : {&cCmd, &cReply})
            if (!pText->isEmpty() && (pText->at(0) == QLatin1Char('1') || pText->at(0) == QLatin1Char('2')))
                (*pText)[0] = cDigit;
    }
    emit result(cCmd, cReply);

    const bool bHoming = isSearchingHome(0) || isSearchingHome(1);
    // An error or "Active" set above keeps its place; otherwise the text is "Homing" or the
    // position, such as "12.5,3".
    if (cMsg.isEmpty())
        cMsg = bHoming ? tr("Homing") : QStringLiteral("%1,%2").arg(shortest(x()), shortest(y()));
    // A controller in a state that refuses moves is named by its own port and its own reply; the replying one
    // first, since a state error of the other has been reported with that one's replies.
    const int nSelf = controllerOfChannel(anCh);
    // For a reply from channel 2 the order is controller 1, then 0. The first one in a bad state
    // decides the message and ends the loop.
    for (int i : {nSelf, 1 - nSelf}) {
        const auto pWorker = worker(i);
        if (pWorker && !pWorker->isStateOk(pWorker->state())) {
            // Not referenced while its home search is under way: the search is what the operator waits for.
            if (isSearchingHome(i)) {
                // The status keeps the value it had, so a controller that is merely searching home
                // is not raised to an error.
                cMsg = tr("Homing");
                break;
            }
            eStatus = tcIndicator::Error;
            // The reply at hand belongs to the replying controller only. For the other one the
            // text names its own status query, "1TS" or "2TS", and leaves the reply empty.
            const QString cOwnReply = i == nSelf ? arResult : QString();
            cMsg = QStringLiteral("%1:CONEX state error ch %2 [%3 - %4]")
                       .arg(i == nSelf ? cCmd : QStringLiteral("%1TS").arg(i + 1), mpData->port(i), cOwnReply,
                            pWorker->stateText(cOwnReply));
            break;
        }
    }
    // Runs for each CONEX reply, so a state error clears from the display with the first reply
    // after both controllers are well again.
    publishStatus(eStatus, cMsg);
}

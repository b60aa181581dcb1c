// Moves and commands of the stage device: text building, routing to workers, limits, homing, speed.
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "stage/tcXYCtrlInterface.h"
#include "stage/tcXyCtlrWorker.h"

namespace
{
// Gives the fewest digits that read back as the same double, so 12.3 shows as "12.3". The limit
// texts use it; the commands format their numbers themselves.
QString shortest(double anValue)
{
    return QString::number(anValue, 'g', QLocale::FloatingPointShortest);
}
} // namespace

// Axis -1 leaves the digit out, as stop() needs for a command to the whole controller. Axis 1 with
// "VA" and "2.0" gives "1VA2.0" and the terminator.
QString tcXYCtrlInterface::buildCommand(const QString &arCmd, int anAxis, const QString &arValue) const
{
    QString cText;
    if (anAxis != -1)
        cText = QString::number(anAxis);
    return cText + arCmd + arValue + mpData->mcTerminator;
}

// Six significant digits go out: axis 1, "PA" and 12.345678 become "1PA12.3457;" and the
// terminator.
QString tcXYCtrlInterface::moveText(const QString &arCmd, int anAxis, double anValue) const
{
    // The ";" splits the line into the move and an empty part, both of which the worker reports.
    QString cText = buildCommand(arCmd, anAxis, QString::number(anValue, 'g', 6));
    const QString &cTerm = mpData->mcTerminator;
    // The terminator comes off first so that the ";" lands in front of it. A ";" already at the
    // end is dropped too, which keeps it from being doubled.
    if (!cTerm.isEmpty() && cText.endsWith(cTerm))
        cText.chop(cTerm.size());
    if (cText.endsWith(QLatin1Char(';')))
        cText.chop(1);
    return cText + QLatin1Char(';') + cTerm;
}

// Marks the axis as moving when the move is queued, not when the controller confirms it, so
// isMoving() holds in the gap before the next status reply overwrites the flag. Index -1 addresses
// all workers.
int tcXYCtrlInterface::sendCommand(const QString &arText, int anIndex)
{
    if (arText.contains(QLatin1Char('P'))) {
        DBGLINE(1) << arText << "ctlr=" << anIndex;
    }
    static const QRegularExpression cMove(QStringLiteral("^[12]P[AR]"));
    if (cMove.match(arText).hasMatch()) {
        // On controller 1 the digit is only an address, so "1PA5" there still belongs to the
        // second axis. On controller 0 the digit tells the axes apart: "2PA5" marks the second
        // record, "1PA5" the first.
        const bool bSecond = anIndex == 1 || (anIndex == 0 && arText.startsWith(QLatin1Char('2')));
        mpData->mcAxis[bSecond ? 1 : 0].mbMoving = 1;
        emit motorOn(bSecond ? 1 : 0, true);
    }
    queueToWorkers(arText, anIndex);
    return 0;
}

// Hands the text to the workers without touching the moving flags. homeAxis() calls it directly,
// while moves come through sendCommand().
void tcXYCtrlInterface::queueToWorkers(const QString &arText, int anIndex)
{
    const auto cWorkers = mcWorkers;
    for (const auto &pWorker : cWorkers) {
        if (pWorker && (anIndex == -1 || pWorker->ctlrIndex() == anIndex)) {
            // Noted before the write, so the wait for the search is already set up when the first
            // reply to the command arrives.
            noteHomeCommand(arText, pWorker->ctlrIndex());
            pWorker->writeCommand(arText);
        }
    }
}

// A relative step that would leave the limits is refused as a whole, whereas moveAxisToPos() clips
// its target. The limits are checked in stage coordinates; only the step sent is turned round for
// an inverted axis.
void tcXYCtrlInterface::move(tcXYCtrlInterface::teDirection aeDir, double anMM)
{
    if (aeDir == eStop) {
        stop();
        return;
    }
    // A NaN would pass both limit checks below, since comparisons with it are false, and would end
    // up in the command text.
    if (aeDir < eXMinus || aeDir > eYPlus || !std::isfinite(anMM))
        return;
    const bool bY = aeDir == eYMinus || aeDir == eYPlus;
    tsXyAxis *pAxis = bY ? mpData->mpY : mpData->mpX;
    if (!pAxis)
        return;
    const double nPos = bY ? y() : x();
    const bool bMinus = aeDir == eXMinus || aeDir == eYMinus;
    double nStep = bMinus ? -anMM : anMM;
    // A minus step of 2 is -2 on a plain axis and +2 on an inverted one, whose controller counts
    // the other way.
    if (pAxis->mbInvert)
        nStep = -nStep;
    if (bMinus && nPos - anMM < pAxis->mnMin) {
        const QString cText = bY ? tr("Y (-) Movment restricted by settings limits. Pos=%1, adj=%2 Lim=%3")
                                 : tr("X (-) Movment restricted by settings limits. Pos=%1, adj=%2 Lim=%3");
        reportStatus(cText.arg(shortest(nPos), shortest(nStep), shortest(pAxis->mnMin)), tcIndicator::Warning);
        return;
    }
    if (!bMinus && nPos + anMM > pAxis->mnLimit) {
        const QString cText = bY ? tr("Y (+) Movment restricted by settings limits. Pos=%1, adj=%2 Lim=%3")
                                 : tr("X (+) Movment restricted by settings limits. Pos=%1, adj=%2 Lim=%3");
        reportStatus(cText.arg(shortest(nPos), shortest(nStep), shortest(pAxis->mnLimit)), tcIndicator::Warning);
        return;
    }
    // An ESP301 takes both axes on controller 0 and tells them apart by the axis digit; otherwise
    // Y has controller 1 to itself.
    const int nIndex = bY && controllerType() != eESP301 ? 1 : 0;
    sendCommand(moveText(QStringLiteral("PR"), pAxis->mnAxis, nStep), nIndex);
}

void tcXYCtrlInterface::moveXToPos(double anPosition)
{
    moveAxisToPos(mpData->mpX, false, anPosition);
}

void tcXYCtrlInterface::moveYToPos(double anPosition)
{
    moveAxisToPos(mpData->mpY, true, anPosition);
}

// Clips the target to the limits, warns if that changed it, mirrors it for an inverted axis and
// then sends it or leaves it held until a home search is over.
void tcXYCtrlInterface::moveAxisToPos(tsXyAxis *apAxis, bool abY, double anPosition)
{
    if (!isEnabled()) {
        // A disabled stage only pretends to move, so the rest of the system can run without one.
        if (abY)
            mpData->mcPos.setY(anPosition);
        else
            mpData->mcPos.setX(anPosition);
        emit positionUpdate(mpData->mcPos, isMoving());
        return;
    }
    if (!apAxis)
        return;
    double nClipped = anPosition > apAxis->mnLimit ? apAxis->mnLimit : anPosition;
    // Written as a negated comparison so that a NaN, which fails the upper check as well, ends at
    // the lower limit instead of reaching the command.
    if (!(nClipped > apAxis->mnMin))
        nClipped = apAxis->mnMin;
    // A relative comparison that overlooks rounding noise: 120 clipped to 100 differs by 20 and
    // warns, 100 left at 100 does not. NaN needs its own test because the comparison is false for
    // it.
    if (std::abs(anPosition - nClipped) * 1e12 > std::min(std::abs(anPosition), std::abs(nClipped)) ||
        std::isnan(anPosition)) {
        const QString cText = abY ? tr("Y Movment restricted by settings limits. Cmd=%1, adj=%2")
                                  : tr("X Movment restricted by settings limits. Cmd=%1, adj=%2");
        reportStatus(cText.arg(shortest(anPosition), shortest(nClipped)), tcIndicator::Warning);
    }
    // Mirrored only after clipping, because the limits are stage coordinates. With a travel of
    // 100, a clipped target of 30 would go out as 70.
    const double nCmdPos = apAxis->mbInvert ? tcXYCtrlData::cnTravel - nClipped : nClipped;
    const QString cCmd = moveText(QStringLiteral("PA"), apAxis->mnAxis, nCmdPos);
    if (abY) {
        DBGLINE(2) << "tcXYCtrlInterface::moveYToPos" << "anPosition=" << anPosition << "cmd_position=" << nCmdPos
                   << "clipped_pos=" << nClipped << "cmd=" << cCmd << QStringLiteral("CTLR%1").arg(apAxis->mnCtlrIndex);
    } else {
        DBGLINE(2) << "tcXYCtrlInterface::moveXToPos" << "anPosition=" << anPosition << "cmd_position=" << nCmdPos
                   << "clipped_pos=" << nClipped << "cmd=" << cCmd << QStringLiteral("CTLR%1").arg(apAxis->mnCtlrIndex);
    }
    // A held command is sent later by releaseHeldMove(); until then isMoving() counts it as a move
    // under way.
    if (!holdMoveWhileHoming(cCmd, apAxis->mnCtlrIndex))
        sendCommand(cCmd, apAxis->mnCtlrIndex);
}

void tcXYCtrlInterface::moveTo(QPointF acPos)
{
    // Stored before the axes start, because onIoStatus() compares the position with this target
    // when motion ends.
    mpData->mcTarget = acPos;
    if (!isEnabled()) {
        // The disabled stage reports twice, first with the new X and the old Y, then with both
        // new.
        mpData->mcPos.setX(acPos.x());
        emit positionUpdate(mpData->mcPos, isMoving());
        mpData->mcPos.setY(acPos.y());
        emit positionUpdate(mpData->mcPos, isMoving());
        return;
    }
    DBGLINE(1) << "acPos=" << acPos;
    moveXToPos(acPos.x());
    moveYToPos(acPos.y());
}

// ST carries no axis digit and goes to both controller indexes; an index without a worker is
// passed over. The moving flags stay set until a status reply clears them.
void tcXYCtrlInterface::stop()
{
    const QString cCmd = buildCommand(QStringLiteral("ST"), -1, QString());
    sendCommand(cCmd, 0);
    sendCommand(cCmd, 1);
}

void tcXYCtrlInterface::home(int anAxis)
{
    homeAxis(anAxis);
}

void tcXYCtrlInterface::homeAll()
{
    homeAxis(1);
    homeAxis(2);
}

// A CONEX is reset first and searches home after a delay, and moves are held from the reset on. An
// ESP301 gets its search command at once. Nothing is queued while unconnected.
void tcXYCtrlInterface::homeAxis(int anAxis)
{
    if (!isConnected())
        return;
    const QString &cTerm = mpData->mcTerminator;
    if (controllerType() == eCONEX) {
        const int nIndex = anAxis - 1;
        queueToWorkers(QStringLiteral("%1RS%2").arg(anAxis).arg(cTerm), nIndex);
        // The search follows the reset only on the worker that took the reset.
        std::weak_ptr<tcXyCtlrWorker> pWeak = worker(nIndex);
        if (pWeak.expired())
            return;
        const QString cHome = QStringLiteral("%1OR%2").arg(anAxis).arg(cTerm);
        // The weak pointer does not keep the worker alive during the delay, and with this object
        // as context the timer does not fire once it is destroyed.
        QTimer::singleShot(mnHomeResetDelay, this, [this, pWeak, nIndex, cHome]() {
            const auto pWorker = pWeak.lock();
            // A worker that has since taken over the same index did not get the reset, so it is
            // not sent the search either.
            if (pWorker && worker(nIndex) == pWorker) {
                // Starts the reply count again at 0, so replies counted since the reset do not use
                // up the wait for the search to show.
                noteHomeCommand(cHome, nIndex);
                pWorker->writeCommand(cHome);
            }
        });
    } else if (controllerType() == eESP301) {
        queueToWorkers(QStringLiteral("%1OR4%2").arg(anAxis).arg(cTerm), 0);
    }
}

// The speed is stored even when unconnected, since moveTimeout() works from the stored value. It
// goes out with one decimal, 2 as "2.0".
void tcXYCtrlInterface::setSpeed(double anMmPerS)
{
    mpData->mnSpeed = anMmPerS;
    if (!isConnected())
        return;
    const QString cValue = QString::number(anMmPerS, 'f', 1);
    for (tsXyAxis *pAxis : {mpData->mpX, mpData->mpY})
        if (pAxis)
            sendCommand(buildCommand(QStringLiteral("VA"), pAxis->mnAxis, cValue), pAxis->mnCtlrIndex);
}

// The rectangle is in stage coordinates with top as the smaller Y: left 5, top 10, width 80 and
// height 60 allow X from 5 to 85 and Y from 10 to 70.
void tcXYCtrlInterface::setLimits(const QRectF &arRect)
{
    if (tsXyAxis *pX = mpData->mpX) {
        pX->mnMin = arRect.left();
        pX->mnLimit = arRect.right();
    }
    if (tsXyAxis *pY = mpData->mpY) {
        pY->mnMin = arRect.top();
        pY->mnLimit = arRect.bottom();
    }
}

// Each axis is checked by itself: 10.004 counts as being at 10, 10.006 does not. onIoStatus() uses
// the same tolerance.
bool tcXYCtrlInterface::isAt(const QPointF &arPos) const
{
    return std::abs(arPos.x() - x()) < 0.005 && std::abs(arPos.y() - y()) < 0.005;
}

// A held move counts as motion, so a caller waiting for the end does not take the home search for
// it. The two outputs are written only while the stage is enabled and connected; the caller must
// preset them.
bool tcXYCtrlInterface::isMoving(bool *apFirst, bool *apSecond) const
{
    bool bResult = false;
    if (mpData->mbEnabled.load() && isConnected()) {
        const bool bFirst = mpData->mcAxis[0].mbMoving != 0 || isMoveHeld(mpData->mcAxis[0].mnCtlrIndex);
        const bool bSecond = mpData->mcAxis[1].mbMoving != 0 || isMoveHeld(mpData->mcAxis[1].mnCtlrIndex);
        if (apFirst)
            *apFirst = bFirst;
        if (apSecond)
            *apSecond = bSecond;
        bResult = bFirst || bSecond;
    }
    DBGLINE(3) << "rv=" << bResult;
    return bResult;
}

int tcXYCtrlInterface::moveTimeout() const
{
    // The fraction is cut off: speed 2 gives 25, speed 0.6 gives 83. The floor of 0.01 avoids a
    // division by zero and caps the result at 5000.
    return int(50.0 / std::max(0.01, mpData->mnSpeed));
}

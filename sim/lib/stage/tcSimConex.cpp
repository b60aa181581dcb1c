/*
 * Simulates one axis whose state advances with simulated time but is brought up to date only when
 * somebody asks. A line is split at semicolons and each part runs through execute(), which checks
 * the address, then acts on the axis, the state or the stored error letter. Motion itself belongs
 * to the axis object; the state here decides which commands may reach it. Refused commands send no
 * reply and leave a letter for a later query.
 */
#include "sim/lib/stage/tcSimConex.h"

#include <QRegularExpression>

namespace
{
// Error letters of "TE".
constexpr char cnUnknownCommand = 'A';
constexpr char cnWrongAddress = 'B';
constexpr char cnBadParameter = 'C';
constexpr char cnNotInNotReferenced = 'H';
constexpr char cnNotInDisable = 'J';
constexpr char cnNotInReady = 'K';
constexpr char cnNotInHoming = 'L';
constexpr char cnNotInMoving = 'M';
} // namespace

tcSimConex::tcSimConex(QObject *apParent) : tcSimStageController(apParent) {}

// No timer ends a motion, so this must run before mnState is trusted; otherwise a finished move
// would still count as moving.
void tcSimConex::update()
{
    const double nNow = now();
    if (mnState == eHoming && mcAxis.finishHoming(nNow))
        mnState = eReadyHoming;
    else if (mnState == eMoving && !mcAxis.isMoving(nNow))
        mnState = eReadyMoving;
}

unsigned char tcSimConex::state()
{
    update();
    // The forced byte changes only what is reported; commands are still judged by the real state.
    return mnForcedState ? mnForcedState : mnState;
}

// Goes further than the RS command: it also drops a forced state and clears the error letter. The
// error flags and the home speed stay as they were.
void tcSimConex::powerCycle(double anDeafSeconds)
{
    const double nNow = now();
    mcAxis.stop(nNow);
    mnState = eNotRefReset;
    mnForcedState = 0;
    mcError = '@';
    mnDeafUntil = nNow + anDeafSeconds;
}

// The ranges here and in the two tests below are wider than the states in use; of this one, 0x32
// to 0x34 occur.
bool tcSimConex::isReady() const
{
    return mnState >= 0x32 && mnState <= 0x38;
}

bool tcSimConex::isDisabled() const
{
    return mnState >= 0x3C && mnState <= 0x3F;
}

bool tcSimConex::isNotReferenced() const
{
    return mnState >= 0x0A && mnState <= 0x10;
}

// The letter names the state that stood in the way, so the order of tests does not matter: the
// groups do not overlap.
void tcSimConex::refuse()
{
    if (isNotReferenced())
        mcError = cnNotInNotReferenced;
    else if (isDisabled())
        mcError = cnNotInDisable;
    else if (mnState == eHoming)
        mcError = cnNotInHoming;
    else if (mnState == eMoving)
        mcError = cnNotInMoving;
    else
        mcError = cnNotInReady;
}

QByteArray tcSimConex::wrongEcho(const QByteArray &arReply) const
{
    // Same address, other letters: the answer to a query that was not asked.
    if (arReply.startsWith("1TP"))
        return QByteArray("1TS0000") + QByteArray::number(int(mnState), 16).toUpper().rightJustified(2, '0');
    return "1TP" + QByteArray::number(position(), 'f', 5);
}

void tcSimConex::handleLine(const QByteArray &arLine)
{
    // A deaf controller drops the whole line without a reply or an error letter. The start value
    // -1 means not deaf.
    if (now() < mnDeafUntil)
        return;
    update();
    for (const QByteArray &cPart : arLine.split(';')) {
        const QByteArray cCmd = cPart.trimmed();
        if (!cCmd.isEmpty())
            execute(cCmd);
    }
}

void tcSimConex::execute(const QByteArray &arCmd)
{
    // Splits "1PA2.5" into address "1", letters "PA" and rest "2.5". Lower-case letters pass and
    // are raised below.
    static const QRegularExpression cPattern(QStringLiteral("^(\\d*)([A-Za-z]{2})(.*)$"));
    const QRegularExpressionMatch cMatch = cPattern.match(QString::fromLatin1(arCmd));
    if (!cMatch.hasMatch()) {
        mcError = cnUnknownCommand;
        return;
    }
    const QString cAddress = cMatch.captured(1);
    const QByteArray cName = cMatch.captured(2).toUpper().toLatin1();
    const QString cRest = cMatch.captured(3).trimmed();
    const bool bQuery = cRest == QLatin1String("?");
    bool bHasValue = false;
    const double nValue = cRest.toDouble(&bHasValue);
    const double nNow = now();
    // Stop is taken without an address; everything else must be addressed to us.
    if (cName == "ST" && (cAddress.isEmpty() || cAddress == QLatin1String("1"))) {
        if (mnState == eMoving) {
            mcAxis.stop(nNow);
            mnState = eReadyMoving;
        } else if (mnState == eHoming) {
            // A broken-off homing leaves the axis unreferenced, so PA and PR stay refused until OR
            // has run to its end.
            mcAxis.stop(nNow);
            mnState = eNotRefHoming;
        }
        return;
    }
    if (cAddress != QLatin1String("1")) {
        mcError = cnWrongAddress;
        return;
    }
    const QByteArray cEcho = "1" + cName;
    if (cName == "TP") {
        reply(cEcho + QByteArray::number(isOutOfRange() ? 9999.0 : mcAxis.position(nNow), 'f', 5));
    } else if (cName == "TS") {
        const unsigned char nState = state();
        // Four hex digits of error flags, then two of state: no flags and state 0x32 give
        // "1TS000032".
        reply(cEcho + QByteArray::number(mnFlags, 16).toUpper().rightJustified(4, '0') +
              QByteArray::number(int(nState), 16).toUpper().rightJustified(2, '0'));
    } else if (cName == "TE") {
        // Reading with TE clears the letter, while TB below leaves it. After a wrong address, TE
        // answers "1TEB" and the next TE "1TE@".
        reply(cEcho + QByteArray(1, mcError));
        mcError = '@';
    } else if (cName == "TB") {
        reply(cEcho + QByteArray(1, mcError) + (mcError == '@' ? " No error" : " Command error"));
    } else if (cName == "VE") {
        reply(cEcho + " CONEX-CC 2.0.1 (simulated)");
    } else if (cName == "ID") {
        reply(cEcho + "SIM-TRB25CC_PN:TRB25CC");
    } else if (cName == "BA") {
        if (bQuery)
            reply(cEcho + "0.0000");
        else if (!bHasValue)
            mcError = cnBadParameter;
    } else if (cName == "VA") {
        if (bQuery)
            reply(cEcho + QByteArray::number(mcAxis.velocity(), 'f', 4));
        else if (bHasValue && nValue > 0.0)
            mcAxis.setVelocity(nValue);
        else
            mcError = cnBadParameter;
    } else if (cName == "MM") {
        if (bQuery)
            reply(cEcho + QByteArray::number(int(mnState), 16).toUpper().rightJustified(2, '0'));
        else if (bHasValue && nValue == 1.0 && isDisabled())
            mnState = eReadyDisable;
        else if (bHasValue && nValue == 0.0 && isReady())
            mnState = eDisableReady;
        else if (!bHasValue)
            mcError = cnBadParameter;
    } else if (cName == "OR") {
        // Homing is accepted only from the unreferenced states; a ready axis needs RS first.
        if (isNotReferenced()) {
            mcAxis.home(nNow, mnHomeSpeed);
            mnState = eHoming;
        } else {
            refuse();
        }
    } else if (cName == "RS") {
        mcAxis.stop(nNow);
        mnState = eNotRefReset;
        mnDeafUntil = nNow + mnResetTime;
    } else if (cName == "PA" || cName == "PR") {
        if (!bHasValue) {
            mcError = cnBadParameter;
        } else if (!isReady() && mnState != eMoving) {
            // A move under way may be given a new target, so moving passes this test although it
            // is not a ready state.
            refuse();
        } else {
            // PR counts from the target, not from where the axis is now: at 1.2 on the way to 3, a
            // PR of 2 leads to 5.
            const double nTarget = cName == "PA" ? nValue : mcAxis.target() + nValue;
            // When the axis rejects the target, the state stays as it was.
            if (mcAxis.moveTo(nTarget, nNow))
                mnState = eMoving;
            else
                mcError = cnBadParameter;
        }
    } else {
        mcError = cnUnknownCommand;
    }
}

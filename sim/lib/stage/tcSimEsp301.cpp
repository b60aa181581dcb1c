/*
 * Simulates a two-axis controller that answers plain values without repeating the command. Lines
 * are split at semicolons; execute() first serves commands for the controller as a whole, then
 * checks name and axis number before touching an axis. Errors send no reply: they queue with a
 * time stamp until TE or TB takes them out, oldest first. The motor flag of an axis gates homing
 * and moves.
 */
#include "sim/lib/stage/tcSimEsp301.h"

#include <QRegularExpression>
#include <cmath>

namespace
{
enum teEspError {
    eNoError = 0,
    eUnknownCommand = 6,
    eAxisOutOfRange = 9,
    eParameterMissing = 38,
    // Axis errors are the axis number times 100 plus one of these.
    ePositiveSoftLimit = 6,
    eNegativeSoftLimit = 7,
    eMotorNotEnabled = 21,
};
constexpr int cnMaxErrors = 10; // the controller's error buffer holds ten entries

QByteArray number(double anValue, int anDecimals)
{
    return QByteArray::number(anValue, 'f', anDecimals);
}
} // namespace

tcSimEsp301::tcSimEsp301(QObject *apParent) : tcSimStageController(apParent) {}

void tcSimEsp301::pushError(int anCode)
{
    // A full buffer loses its oldest entry, so an eleventh error pushes out the first.
    if (mcErrors.size() >= cnMaxErrors)
        mcErrors.removeFirst();
    // The time is kept in milliseconds of simulated time.
    mcErrors.append(qMakePair(anCode, qint64(now() * 1000.0)));
}

QByteArray tcSimEsp301::errorText(int anCode)
{
    // Taking the remainder strips the axis: 221 is axis 2 with code 21, motor not enabled.
    switch (anCode % 100) {
    case eNoError:
        return anCode == 0 ? "NO ERROR DETECTED" : "AXIS ERROR";
    case eUnknownCommand:
        // Code 6 has two meanings, told apart by the axis part: 6 is an unknown command, 106 the
        // positive limit of axis 1.
        return anCode < 100 ? "COMMAND DOES NOT EXIST" : "POSITIVE SOFTWARE LIMIT DETECTED";
    case eNegativeSoftLimit:
        return "NEGATIVE SOFTWARE LIMIT DETECTED";
    case eAxisOutOfRange:
        return "AXIS NUMBER OUT OF RANGE";
    case eMotorNotEnabled:
        return "MOTOR NOT ENABLED";
    case eParameterMissing:
        return "COMMAND PARAMETER MISSING";
    default:
        return "UNKNOWN ERROR";
    }
}

void tcSimEsp301::handleLine(const QByteArray &arLine)
{
    // Homing is completed lazily, so both axes are settled before any command of the line looks at
    // them.
    for (int i = 0; i < 2; ++i)
        mcAxes[i].finishHoming(now());
    for (const QByteArray &cPart : arLine.split(';')) {
        const QByteArray cCmd = cPart.trimmed();
        if (!cCmd.isEmpty())
            execute(cCmd);
    }
}

QByteArray tcSimEsp301::wrongEcho(const QByteArray &arReply) const
{
    // The answer to another query: a motion-done flag where a position was asked and vice versa.
    bool bNumber = false;
    arReply.toDouble(&bNumber);
    // Told apart by length: "12.50000" is swapped for "1", while a one-character answer such as a
    // motion-done flag is swapped for a position.
    return bNumber && arReply.size() > 1 ? QByteArray("1") : number(position(1), 5);
}

void tcSimEsp301::execute(const QByteArray &arCmd)
{
    static const QRegularExpression cPattern(QStringLiteral("^(\\d*)([A-Za-z]{2})(.*)$"));
    const QRegularExpressionMatch cMatch = cPattern.match(QString::fromLatin1(arCmd));
    if (!cMatch.hasMatch()) {
        pushError(eUnknownCommand);
        return;
    }
    const QString cAxisText = cMatch.captured(1);
    const QByteArray cName = cMatch.captured(2).toUpper().toLatin1();
    const QString cRest = cMatch.captured(3).trimmed();
    const bool bQuery = cRest == QLatin1String("?");
    // A missing axis number counts as 0, which the commands of the whole controller ignore and the
    // axis commands reject.
    const int nAxis = cAxisText.isEmpty() ? 0 : cAxisText.toInt();
    bool bHasValue = false;
    const double nValue = cRest.toDouble(&bHasValue);
    const double nNow = now();

    // Commands of the controller as a whole.
    if (cName == "VE" && bQuery) {
        reply("ESP301 Version 3.08 09/09/13 (simulated)");
        return;
    }
    if (cName == "TS" && bQuery) {
        // One raw byte, not digits: bit 0 is axis 1 moving, bit 1 axis 2. At rest it is "@"
        // (0x40), with both moving "C" (0x43).
        char cStatus = 0x40;
        if (mcAxes[0].isMoving(nNow))
            cStatus |= 0x01;
        if (mcAxes[1].isMoving(nNow))
            cStatus |= 0x02;
        reply(QByteArray(1, cStatus));
        return;
    }
    if (cName == "TE" && bQuery) {
        // Each TE removes one entry and its time stamp is lost; an empty buffer gives 0.
        reply(QByteArray::number(mcErrors.isEmpty() ? 0 : mcErrors.takeFirst().first));
        return;
    }
    if (cName == "TB" && bQuery) {
        // Takes from the same buffer as TE, so an error read by one is gone for the other. With no
        // error, the present time is sent with code 0.
        const QPair<int, qint64> cError = mcErrors.isEmpty() ? qMakePair(0, qint64(nNow * 1000.0)) : mcErrors.takeFirst();
        reply(QByteArray::number(cError.first) + ", " + QByteArray::number(cError.second) + ", " + errorText(cError.first));
        return;
    }
    // Must come before the axis check, which would reject a stop without an axis number.
    if (cName == "ST" && nAxis == 0) {
        mcAxes[0].stop(nNow);
        mcAxes[1].stop(nNow);
        return;
    }

    static const QList<QByteArray> cAxisCommands{"TP", "MD", "ID", "MO", "MF", "BA", "VA", "OR", "PA", "PR", "ST"};
    // The name is checked before the axis, so "3XX" gives error 6 and "3TP?" error 9.
    if (!cAxisCommands.contains(cName)) {
        pushError(eUnknownCommand);
        return;
    }
    if (nAxis < 1 || nAxis > 2) {
        pushError(eAxisOutOfRange);
        return;
    }
    const int i = nAxis - 1;
    tcSimStageAxis &rAxis = mcAxes[i];
    const int nAxisError = nAxis * 100;
    if (cName == "TP" && bQuery) {
        reply(number(isOutOfRange() ? 9999.0 : rAxis.position(nNow), 5));
    } else if (cName == "MD" && bQuery) {
        // The flag means motion done, hence the inversion.
        reply(rAxis.isMoving(nNow) ? "0" : "1");
    } else if (cName == "ID" && bQuery) {
        reply(QByteArray("SIM-LS25_PN:SIMLS25CC_SN:00") + QByteArray::number(nAxis));
    } else if (cName == "MO") {
        if (bQuery)
            reply(mbMotor[i] ? "1" : "0");
        else
            mbMotor[i] = true;
    } else if (cName == "MF") {
        if (bQuery)
            reply(mbMotor[i] ? "0" : "1");
        else {
            // Stops the axis first, so that it does not go on moving with its motor off.
            rAxis.stop(nNow);
            mbMotor[i] = false;
        }
    } else if (cName == "BA") {
        if (bQuery)
            reply(number(mnBacklash[i], 4));
        else if (bHasValue && nValue >= 0.0 && nValue <= 1.0)
            mnBacklash[i] = nValue;
        else
            pushError(bHasValue ? nAxisError + 1 : eParameterMissing);
    } else if (cName == "VA") {
        if (bQuery)
            reply(number(rAxis.velocity(), 4));
        else if (bHasValue && nValue > 0.0)
            rAxis.setVelocity(nValue);
        else
            pushError(bHasValue ? nAxisError + 1 : eParameterMissing);
    } else if (cName == "OR") {
        if (!mbMotor[i])
            pushError(nAxisError + eMotorNotEnabled);
        else
            rAxis.home(nNow, mnHomeSpeed);
    } else if (cName == "PA" || cName == "PR") {
        // The value is tested before the motor, so a bare "1PA" reports 38 even with the motor
        // off.
        if (!bHasValue) {
            pushError(eParameterMissing);
            return;
        }
        if (!mbMotor[i]) {
            pushError(nAxisError + eMotorNotEnabled);
            return;
        }
        // As PR adds to the target, several PR in a row add up even while the axis is still
        // moving.
        const double nTarget = cName == "PA" ? nValue : rAxis.target() + nValue;
        // The sign of the refused target picks the limit: "2PA-1" gives 207, a target refused at
        // zero or above gives 206.
        if (!rAxis.moveTo(nTarget, nNow))
            pushError(nAxisError + (nTarget < 0.0 ? eNegativeSoftLimit : ePositiveSoftLimit));
    } else if (cName == "ST") {
        rAxis.stop(nNow);
    } else {
        // Reached by the query-only names TP, MD and ID without a question mark, so "1TP" counts
        // as unknown.
        pushError(eUnknownCommand);
    }
}

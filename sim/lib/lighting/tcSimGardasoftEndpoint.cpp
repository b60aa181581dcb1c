/*
 * Answers carriage-return commands and shapes how the replies leave, so that a reader meets
 * joined, split or missing ones. Each framed command goes through answer(), its reply waits in
 * mcHeld until the batch is full, and send() then writes it whole or in two halves, with
 * sendTail() delivering the second from a timer. The world holds the brightness and the three
 * shaping values, which are read again as commands arrive, so a test can change them during a
 * session.
 */
#include "sim/lib/lighting/tcSimGardasoftEndpoint.h"

#include "sim/lib/tcSimLink.h"
#include "sim/lib/tcSimWorld.h"

#include <QLocale>
#include <QSettings>
#include <QTimer>

#include <cmath>

namespace
{
const QString ccBrightness = QStringLiteral("lighting.brightness");
const QString ccSplit = QStringLiteral("lighting.gardasoft.splitReplies");
const QString ccBatch = QStringLiteral("lighting.gardasoft.batchReplies");
const QString ccLose = QStringLiteral("lighting.gardasoft.loseReplyTo");
// Gap between the two halves of a split reply: long enough for the reader to see two reads.
const int cnSplitGapMs = 30;

QByteArray percentText(double adPercent)
{
    // The C locale keeps the decimal point whatever the system language; the shortest form turns
    // 75.5 into "75.5" without trailing zeros.
    return QLocale::c().toString(adPercent, 'g', QLocale::FloatingPointShortest).toLatin1();
}
} // namespace

tcSimGardasoftEndpoint::tcSimGardasoftEndpoint(const QString &arName, tcSimWorld *apWorld, QObject *apParent)
    : tcSimEndpoint(arName, apWorld, apParent)
{
    // The values must exist in the world before the first command reads them.
    declareWorld(apWorld);
}

void tcSimGardasoftEndpoint::declareWorld(tcSimWorld *apWorld)
{
    apWorld->declare(ccSplit, false);
    apWorld->declare(ccBatch, 1, 1, 8);
    apWorld->declare(ccLose, QString());
}

void tcSimGardasoftEndpoint::writeSettings(QSettings &arSettings) const
{
    const auto *pLink = qobject_cast<const tcSimTcpLink *>(link());
    // The cast yields null for another kind of link, and then no lighting settings are written.
    if (!pLink)
        return;
    arSettings.setValue(QStringLiteral("Lighting/enabled"), true);
    arSettings.setValue(QStringLiteral("Lighting/Controller"), QStringLiteral("Gardasoft"));
    arSettings.setValue(QStringLiteral("LightingGardasoft/IP"), pLink->host().toString());
    arSettings.setValue(QStringLiteral("LightingGardasoft/port"), int(pLink->port()));
}

void tcSimGardasoftEndpoint::handle(const QByteArray &arData)
{
    for (QByteArray cCommand : takeFrames(arData, '\r')) {
        cCommand.chop(1);
        // A line feed after the carriage return (some terminals send both) belongs to no command.
        cCommand = cCommand.trimmed();
        if (cCommand.isEmpty())
            continue;
        const QByteArray cLose = world()->value(ccLose).toString().toLatin1();
        // A lost command is not carried out either, since answer() is skipped: with "RS" stored
        // here, "RS1,50" leaves the brightness alone. It does not count towards a batch, and
        // emptying the value limits the loss to one command.
        if (!cLose.isEmpty() && cCommand.startsWith(cLose)) {
            world()->set(ccLose, QString());
            continue;
        }
        mcHeld += answer(cCommand) + "\n\r>";
        ++mnHeld;
        // The comparison is "at least" because the batch size may be lowered while replies are
        // held. With size 3, two replies stay here until a third command comes; no timer releases
        // them.
        if (mnHeld >= world()->value(ccBatch).toInt()) {
            const QByteArray cOut = mcHeld;
            mcHeld.clear();
            mnHeld = 0;
            send(cOut);
        }
    }
}

QByteArray tcSimGardasoftEndpoint::answer(const QByteArray &arCommand)
{
    const bool bOutOfRange = fault() == teFault::OutOfRange;
    if (arCommand == "VR")
        return QByteArrayLiteral("VRRT220-20 Sim 1.0");
    if (arCommand == "ST") {
        // The world counts tenths of a percent, so 755 is reported as 75.5. The fault reports 150,
        // above the 100 that RS1 accepts, and leaves the stored brightness untouched.
        const double dPercent = bOutOfRange ? 150.0 : world()->number(ccBrightness) / 10.0;
        return "ST1,M0,S" + percentText(dPercent) + ",T0,E0";
    }
    if (arCommand.startsWith("VL1,0,")) {
        bool bOk = false;
        const double dAmps = arCommand.mid(6).toDouble(&bOk);
        // A rating of zero, one above 20 or text that is no number falls through to "ER1".
        if (bOk && dAmps > 0.0 && dAmps <= 20.0)
            return arCommand;
    } else if (arCommand == "RE1,8") {
        return arCommand;
    } else if (arCommand.startsWith("RS1,")) {
        bool bOk = false;
        const double dPercent = arCommand.mid(4).toDouble(&bOk);
        if (bOk && dPercent >= 0.0 && dPercent <= 100.0) {
            // Rounds to the nearest tenth: 45.67 is stored as 457, while the echo repeats the text
            // as it was sent.
            world()->set(ccBrightness, int(std::lround(dPercent * 10.0)));
            return arCommand;
        }
    }
    return QByteArrayLiteral("ER1");
}

void tcSimGardasoftEndpoint::send(const QByteArray &arReply)
{
    // A pending tail matters even after splitting is switched off, because a direct reply would
    // overtake it.
    if (!world()->flag(ccSplit) && !mbTailPending) {
        reply(arReply);
        return;
    }
    if (mbTailPending) {
        // Keep the order: whatever follows a pending second half waits behind it.
        mcTail += arReply;
        return;
    }
    // The cut ignores reply borders: "RE1,8" with its ending is eight bytes and leaves as "RE1,"
    // and the rest. With an odd size the second part is one byte longer.
    const int nHalf = arReply.size() / 2;
    reply(arReply.left(nHalf));
    mcTail = arReply.mid(nHalf);
    mbTailPending = true;
    QTimer::singleShot(cnSplitGapMs, this, &tcSimGardasoftEndpoint::sendTail);
}

void tcSimGardasoftEndpoint::sendTail()
{
    // Everything queued during the gap leaves in this one write, and the next reply may be split
    // again.
    mbTailPending = false;
    const QByteArray cTail = mcTail;
    mcTail.clear();
    reply(cTail);
}

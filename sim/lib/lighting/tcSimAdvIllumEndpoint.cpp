/*
 * Plays the controller's byte protocol on the endpoint's link: arriving bytes gather in mcInput,
 * and the handler cuts commands off its front, answers them and keeps an unfinished tail for the
 * next arrival. Brightness lives in the shared world rather than here, so a set command and a
 * later query meet there. Settings come from the link and are written only when it is a
 * pseudo-terminal.
 */
#include "sim/lib/lighting/tcSimAdvIllumEndpoint.h"

#include "sim/lib/tcSimLink.h"
#include "sim/lib/tcSimWorld.h"

#include <QSettings>

namespace
{
const QString ccBrightness = QStringLiteral("lighting.brightness");
// Input that never forms a command must not grow without bound.
const int cnInputMax = 4096;

// Pads with leading zeros, so 75 becomes "0075"; a longer number is not shortened.
QByteArray fourDigits(int anValue)
{
    return QByteArray::number(anValue).rightJustified(4, '0');
}
} // namespace

void tcSimAdvIllumEndpoint::writeSettings(QSettings &arSettings) const
{
    const auto *pLink = qobject_cast<const tcSimPtyLink *>(link());
    if (!pLink)
        return;
    arSettings.setValue(QStringLiteral("Lighting/enabled"), true);
    arSettings.setValue(QStringLiteral("Lighting/Controller"), QStringLiteral("AdvIllum"));
    arSettings.setValue(QStringLiteral("LightingAdvIllum/port"), pLink->portName());
}

void tcSimAdvIllumEndpoint::handle(const QByteArray &arData)
{
    mcInput += arData;
    while (mcInput.size() >= 2) {
        const QByteArray cName = mcInput.left(2);
        if (cName == "S0") {
            // The digits may still be on their way, so the partial command stays buffered until
            // all six bytes are there.
            if (mcInput.size() < 6)
                break;
            const QByteArray cDigits = mcInput.mid(2, 4);
            bool bOk = true;
            for (const char c : cDigits)
                bOk = bOk && c >= '0' && c <= '9';
            const int nValue = cDigits.toInt();
            // Dropping one byte lets a command hidden in the rejected text still be found.
            // "S01500" is refused this way and then skipped byte by byte until a lone "0" remains.
            if (!bOk || nValue > 1000) {
                mcInput.remove(0, 1);
                continue;
            }
            world()->set(ccBrightness, nValue);
            reply(mcInput.left(6));
            mcInput.remove(0, 6);
            continue;
        }
        QByteArray cReply;
        if (cName == "ID")
            cReply = "IDABCD";
        else if (cName == "IV")
            cReply = "IV1.0";
        else if (cName == "IF")
            cReply = "IFC1.2";
        else if (cName == "IC")
            cReply = "IC0";
        else if (cName == "R0")
            cReply = "R0" + fourDigits(fault() == teFault::OutOfRange ? 1500 : world()->value(ccBrightness).toInt());
        if (cReply.isEmpty()) {
            mcInput.remove(0, 1); // resynchronise on the next byte
            continue;
        }
        reply(cReply);
        mcInput.remove(0, 2);
    }
    if (mcInput.size() > cnInputMax)
        mcInput.clear();
}

/*
 * Turns a raw byte stream into command lines and command results into reply bytes. Input from the
 * pseudo-terminal or a direct feed() call is logged, cut at line ends and passed to handleLine;
 * the derived controller answers through reply(), which applies the chosen fault before sending.
 * Simulated time comes from one scaled clock that the derived class reads with now().
 */
#include "sim/lib/stage/tcSimStageController.h"

#include <QMetaEnum>

namespace
{
constexpr int cnMaxLine = 4096;      // a line longer than this is noise; it is dropped
constexpr int cnMaxReceived = 1 << 22; // the received log keeps the last 4 MiB
} // namespace

tcSimStageController::tcSimStageController(QObject *apParent) : QObject(apParent), mcPty(this)
{
    mcClock.start();
    connect(&mcPty, &tcSimStagePty::received, this, &tcSimStageController::feed);
}

bool tcSimStageController::open(QString *apError)
{
    return mcPty.open(apError);
}

tcSimStageController::teFault tcSimStageController::faultFromName(const QString &arName, bool *apOk)
{
    static const struct
    {
        const char *mpName;
        teFault meFault;
    } gcNames[] = {{"none", eNoFault},      {"silence", eSilence},      {"short", eShortReply},
                   {"garbled", eGarbledReply}, {"wrong-echo", eWrongEcho}};
    for (const auto &cEntry : gcNames) {
        if (arName == QLatin1String(cEntry.mpName)) {
            if (apOk)
                *apOk = true;
            return cEntry.meFault;
        }
    }
    if (apOk)
        *apOk = false;
    return eNoFault;
}

void tcSimStageController::setTimeScale(double anScale)
{
    // Time so far is banked at the old scale before the clock restarts, so now() stays continuous:
    // 10 s at scale 1, then 2 real seconds at scale 5, read 20.
    mnBase = now();
    mcClock.restart();
    mnScale = anScale > 0.0 ? anScale : 1.0;
}

double tcSimStageController::now() const
{
    return mnBase + double(mcClock.nsecsElapsed()) * 1e-9 * mnScale;
}

void tcSimStageController::feed(const QByteArray &arData)
{
    mcReceived.append(arData);
    if (mcReceived.size() > cnMaxReceived)
        mcReceived.remove(0, mcReceived.size() - cnMaxReceived);
    for (const char cChar : arData) {
        if (cChar == '\r' || cChar == '\n') {
            // A CR LF pair ends one line only: the LF finds the buffer empty and is skipped.
            if (!mcLine.isEmpty())
                handleLine(mcLine);
            mcLine.clear();
        } else if (mcLine.size() < cnMaxLine) {
            mcLine.append(cChar);
        }
    }
}

void tcSimStageController::reply(const QByteArray &arText)
{
    QByteArray cOut;
    switch (meFault) {
    case eSilence:
        return;
    case eShortReply:
        cOut = arText.left(arText.size() / 2);
        break;
    case eGarbledReply:
        cOut = arText;
        for (char &rChar : cOut) {
            mnNoise ^= mnNoise << 13;
            mnNoise ^= mnNoise >> 17;
            mnNoise ^= mnNoise << 5;
            // The remainder is 0 to 93, so the noise stays within 0x21 to 0x7E and cannot contain
            // a line end.
            rChar = char(0x21 + mnNoise % 94);
        }
        cOut += "\r\n";
        break;
    case eWrongEcho:
        cOut = wrongEcho(arText) + "\r\n";
        break;
    case eNoFault:
        cOut = arText + "\r\n";
        break;
    }
    if (mfTransmit)
        mfTransmit(cOut);
    else
        mcPty.write(cOut);
    emit replied(cOut);
}

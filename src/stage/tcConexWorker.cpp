#include "stage/tcConexWorker.h"

#include <QRegularExpression>

namespace
{
struct tsStateInfo
{
    uchar mnState;
    const char *mpName;
    bool mbReferenced;
    bool mbAcceptable;
};

const tsStateInfo gcStates[] = {
    {0x0A, "NOT REFERENCED from RESET", false, false},
    {0x0B, "NOT REFERENCED from HOMING", false, false},
    {0x0C, "NOT REFERENCED from CONFIGURATION", false, false},
    {0x0D, "NOT REFERENCED from DISABLE", false, false},
    {0x0E, "NOT REFERENCED from READY", false, false},
    {0x0F, "NOT REFERENCED from MOVING", false, false},
    {0x10, "NOT REFERENCED NO PARAMETERS IN MEMORY", false, false},
    {0x14, "CONFIGURATION", false, true},
    {0x1E, "HOMING", false, true},
    {0x28, "MOVING", true, true},
    {0x32, "READY from HOMING", true, true},
    {0x33, "READY from MOVING", true, true},
    {0x34, "READY from DISABLE", true, true},
    {0x36, "READY T from READY", true, true},
    {0x37, "READY T from TRACKING", true, true},
    {0x38, "READY T from DISABLE T", true, true},
    {0x3C, "DISABLE from READY", false, false},
    {0x3D, "DISABLE from MOVING", false, false},
    {0x3E, "DISABLE from TRACKING", false, false},
    {0x3F, "DISABLE from READY T", false, false},
    {0x46, "TRACKING from READY T", true, false},
    {0x47, "TRACKING from TRACKING", true, false},
};

const tsStateInfo *findState(uchar anState)
{
    for (const tsStateInfo &cInfo : gcStates)
        if (cInfo.mnState == anState)
            return &cInfo;
    return nullptr;
}

struct tsFlagText
{
    unsigned mnMask;
    const char *mpText;
};

const tsFlagText gcFlags[] = {
    {0xFC00, " "},
    {0x0200, " 80 W output power exceeded"},
    {0x0100, " DC voltage too low"},
    {0x0080, " Wrong ESP stage"},
    {0x0040, " Homing time out"},
    {0x0020, " Following error"},
    {0x0010, " Short circuit detection"},
    {0x0008, " RMS current limit"},
    {0x0004, " Peak current limit"},
    {0x0002, " Positive end of run"},
    {0x0001, " Negative end of run"},
};

// The state byte of a status reply ("1TS" + four hex digits of flags + two of state). Anything else (a late
// reply to another query, a garbled line) is no reading: false, and the state stays as it was.
bool parseStatusReply(const QString &arReply, uchar &arState, unsigned *apFlags = nullptr)
{
    static const QRegularExpression cStatus(QStringLiteral("^[12]TS([0-9A-Fa-f]{4})([0-9A-Fa-f]{2})$"));
    const QRegularExpressionMatch cMatch = cStatus.match(arReply.trimmed());
    if (!cMatch.hasMatch())
        return false;
    arState = uchar(cMatch.captured(2).toUInt(nullptr, 16));
    if (apFlags)
        *apFlags = cMatch.captured(1).toUInt(nullptr, 16);
    return true;
}
} // namespace

tcConexWorker::tcConexWorker(tpXYCtrlData apData, int anCtlrIndex)
    : tcXyCtlrWorker(std::move(apData), anCtlrIndex, anCtlrIndex == 0 ? "conex_0w" : "conex_1w")
{
    mcPollList = QStringList{QStringLiteral("1TP"), QStringLiteral("1TS"), QStringLiteral("1TE")};
    setTerminator(QStringLiteral("\r\n"));
}

QString tcConexWorker::stateName(uchar anState)
{
    if (const tsStateInfo *pInfo = findState(anState))
        return QString::fromLatin1(pInfo->mpName);
    return QStringLiteral("Unknown state! 0x%1").arg(uint(anState), 2, 16, QLatin1Char(' '));
}

bool tcConexWorker::stateAcceptable(uchar anState)
{
    const tsStateInfo *pInfo = findState(anState);
    return pInfo ? pInfo->mbAcceptable : true;
}

bool tcConexWorker::stateReferenced(uchar anState)
{
    const tsStateInfo *pInfo = findState(anState);
    return pInfo ? pInfo->mbReferenced : false;
}

bool tcConexWorker::isStateOk(uchar anState)
{
    const bool bOk = stateAcceptable(anState);
    if (!bOk) {
        DBGLINE(1) << "Error:" << "state=" << anState;
    }
    return bOk;
}

bool tcConexWorker::isReferenced()
{
    return stateReferenced(mnState.load());
}

QString tcConexWorker::stateText(const QString &arReply)
{
    unsigned nFlags = 0;
    uchar nState = 0;
    if (!parseStatusReply(arReply, nState, &nFlags) || nState == 0)
        nState = mnState.load();
    QString cText = stateName(nState) + QStringLiteral(" [");
    for (const tsFlagText &cFlag : gcFlags)
        if (nFlags & cFlag.mnMask)
            cText += QString::fromLatin1(cFlag.mpText);
    return cText + QStringLiteral("]");
}

int tcConexWorker::writeCommand(const QString &arCmd)
{
    QString cCmd = arCmd;
    if (cCmd.startsWith(QLatin1Char('2')))
        cCmd[0] = QLatin1Char('1');
    return tcXyCtlrWorker::writeCommand(cCmd);
}

bool tcConexWorker::expectsReply(const QString &arPart)
{
    // Setting commands ("1VA1.0") are not answered; their query forms carry a "?".
    static const QRegularExpression cAnswered(QStringLiteral("T[BEHPS]|VE|ZT"));
    return arPart.contains(cAnswered) || arPart.contains(QLatin1Char('?'));
}

bool tcConexWorker::stateNotReferenced(uchar anState)
{
    return anState >= 0x0A && anState <= 0x10;
}

void tcConexWorker::readState()
{
    // The state from before the port opened says nothing: the controller may have lost power meanwhile, and a
    // state kept from before would let the start-up list skip the home search. So it is read until the
    // controller answers, which one starting up after power-on does only after a while (or until the worker
    // stops or the port fails).
    mnState.store(0);
    bool bSilenceTold = false;
    while (isRunning()) {
        // A port that went away again is let go at once, so that it can come back under the same name.
        if (writePort(QStringLiteral("1TS")) != 1) {
            closeWithError(tr("Error %1 writing to serial port %2").arg(-1).arg(debugId()));
            return;
        }
        bool bGot = false;
        const QString cReply = readReply(qMax(mnReplyTimeout, cnStateReplyMs), &bGot);
        uchar nState = 0;
        if (bGot && parseStatusReply(cReply, nState)) {
            DBGLINE(1) << "state=" << nState;
            mnState.store(nState);
            return;
        }
        if (!bGot && cReply != QLatin1String("TIMEOUT")) {
            closeWithError(tr("%1 reading from serial port %2").arg(cReply, debugId()));
            return;
        }
        if (!bGot && !bSilenceTold) {
            bSilenceTold = true;
            emit error(tr("XY axis controller on %1 does not answer").arg(debugId()));
        }
        // A reply that is no status (a late one, a garbled line) is dropped with the next write.
        if (bGot)
            pause(cnStateReplyMs / 5);
    }
}

void tcConexWorker::clearErrors()
{
    readErrorBuffer(QStringLiteral("1TE"), mnCtlrIndex + 1, [](const QString &arReply) { return arReply.endsWith(QLatin1Char('@')); });
}

void tcConexWorker::pollForComplete(int anChannel, const QString &arWaitCmd)
{
    // The start-up list's lone "WS" names no axis: it only sends the terminator, which is no fault to warn of.
    if (anChannel == -1) {
        DBGLINE(1) << arWaitCmd << "without an axis: nothing to wait for";
        return;
    }
    static const QRegularExpression cPrefix(QStringLiteral("^[12][A-Za-z][A-Za-z]"));
    tsWaitQueries cQueries;
    cQueries.mcStopQueries = mcPollList;
    cQueries.mnStopReportCh = mnCtlrIndex + 1;
    cQueries.mfStopped = [this](const QString &arQuery, const QString &arReply) {
        if (!arQuery.contains(QLatin1String("TS")))
            return false;
        uchar nState = 0;
        if (!parseStatusReply(arReply, nState))
            return false;
        mnState.store(nState);
        return nState >= 0x32 && nState <= 0x38; // one of the READY states
    };
    cQueries.mcPosQuery = QStringLiteral("%1TP").arg(anChannel);
    cQueries.mpPosPrefix = &cPrefix;
    cQueries.mcErrorQuery = QStringLiteral("1TE");
    cQueries.mfNoError = [](const QString &arReply) { return arReply.endsWith(QLatin1Char('@')); };
    carryOutWait(anChannel, arWaitCmd, cQueries);
}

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

// Last two characters of a status reply as the state byte; 0 when they do not parse.
uchar lastHexByte(const QString &arReply, bool *apOk = nullptr)
{
    bool bOk = false;
    const uint nValue = arReply.trimmed().right(2).toUInt(&bOk, 16);
    if (apOk)
        *apOk = bOk && arReply.trimmed().size() >= 2;
    return bOk ? uchar(nValue & 0xFF) : 0;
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
    bool bOk = false;
    unsigned nFlags = arReply.mid(3, 4).toUInt(&bOk, 16);
    if (!bOk)
        nFlags = 0;
    uchar nState = lastHexByte(arReply);
    if (nState == 0)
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
    static const QRegularExpression cAnswered(QStringLiteral("T[BEHPS]|VA|VE|ZT"));
    return arPart.contains(cAnswered) || arPart.contains(QLatin1Char('?'));
}

void tcConexWorker::readState()
{
    if (writePort(QStringLiteral("1TS")) == -1)
        return;
    bool bGot = false;
    const QString cReply = readReply(500, &bGot);
    bool bOk = false;
    const uchar nState = lastHexByte(cReply, &bOk);
    if (bGot && bOk) {
        DBGLINE(1) << "mnState=" << mnState.load() << "state=" << nState;
        mnState.store(nState);
    }
}

void tcConexWorker::clearErrors()
{
    for (int n = 0; n < cnMaxErrorReads && isRunning(); ++n) {
        if (writePort(QStringLiteral("1TE")) != 1) {
            qWarning() << "tcConexWorker::clearErrors" << "Unable to write to device!";
            return;
        }
        bool bGot = false;
        const QString cReply = readReply(mnReplyTimeout, &bGot);
        if (!bGot) {
            if (cReply != QLatin1String("TIMEOUT"))
                closeWithError(cReply);
            return;
        }
        emit ioStatus(mnCtlrIndex + 1, QStringLiteral("1TE"), cReply, 1);
        if (cReply.endsWith(QLatin1Char('@')))
            return;
    }
}

void tcConexWorker::pollForComplete(int anChannel, const QString &arWaitCmd)
{
    QElapsedTimer cStart;
    cStart.start();
    if (anChannel == -1) {
        qWarning() << "tcConexWorker::pollForComplete" << arWaitCmd << "Channel =" << anChannel;
        return;
    }
    if (arWaitCmd.size() < 2) {
        qWarning() << "tcConexWorker::pollForComplete" << arWaitCmd << "is too short";
        return;
    }
    QString cCmd = arWaitCmd;
    static const QRegularExpression cAxisDigit(QStringLiteral("(^[1-2])"));
    cCmd.remove(cAxisDigit);
    const QString cTimeout = tr("Timeout waiting for command complete (%1)").arg(arWaitCmd);
    auto writeFailed = [&](const QString &arQuery) {
        const int nWrite = writePort(arQuery);
        if (nWrite == 1)
            return false;
        closeWithError(tr("%1:%2 - error %3").arg(QStringLiteral("tcConexWorker::pollForComplete"), arQuery).arg(nWrite));
        return true;
    };
    const int nReportCh = mnCtlrIndex + 1;

    if (cCmd.startsWith(QLatin1String("WS"))) {
        emit motorOn(anChannel, true);
        const QStringList cQueries = mcPollList;
        for (int i = 0; isRunning() && !cQueries.isEmpty(); i = (i + 1) % cQueries.size()) {
            const QString &cQuery = cQueries.at(i);
            if (writeFailed(cQuery))
                return;
            if (!pause(100))
                return;
            bool bGot = false;
            const QString cReply = readReply(mnReplyTimeout, &bGot);
            bool bDone = false;
            if (bGot) {
                if (cQuery.contains(QLatin1String("TS"))) {
                    const uchar nState = lastHexByte(cReply);
                    mnState.store(nState);
                    bDone = nState >= 0x32 && nState <= 0x38;
                }
                emit ioStatus(nReportCh, cQuery, cReply, 1);
            }
            if (bDone)
                return;
            if (waitExpired(cStart)) {
                closeWithError(cTimeout);
                return;
            }
        }
    } else if (cCmd.startsWith(QLatin1String("WP"))) {
        bool bOk = false;
        const float nWanted = cCmd.mid(2).toFloat(&bOk);
        if (!bOk) {
            qWarning() << "Unable to parse desired position to WP command" << arWaitCmd;
            return;
        }
        emit motorOn(anChannel, true);
        const QString cQuery = QStringLiteral("%1TP").arg(anChannel);
        static const QRegularExpression cPrefix(QStringLiteral("^[12][A-Za-z][A-Za-z]"));
        while (isRunning()) {
            if (writeFailed(cQuery))
                return;
            if (!pause(100))
                return;
            bool bGot = false;
            QString cReply = readReply(mnReplyTimeout, &bGot);
            cReply.remove(cPrefix);
            bool bNum = false;
            const double nPos = cReply.toDouble(&bNum);
            if (bGot && bNum && qAbs(nPos - double(nWanted)) < mnPosTolerance)
                return;
            if (waitExpired(cStart)) {
                closeWithError(cTimeout);
                return;
            }
        }
    } else if (cCmd.startsWith(QLatin1String("WT"))) {
        bool bOk = false;
        const int nMs = cCmd.mid(2).toInt(&bOk);
        if (!bOk) {
            qWarning() << "Unable to parse desired position to WP command" << arWaitCmd;
            return;
        }
        if (!pause(qBound(0, nMs, mnWaitTimeout) + 5))
            return;
        while (isRunning()) {
            if (writeFailed(QStringLiteral("1TE")))
                return;
            bool bGot = false;
            const QString cReply = readReply(mnReplyTimeout, &bGot);
            if (bGot) {
                if (!cReply.endsWith(QLatin1Char('@')))
                    emit error(tr("Controller error code %1").arg(cReply.trimmed()));
                return;
            }
            if (waitExpired(cStart)) {
                closeWithError(cTimeout);
                return;
            }
        }
    }
}

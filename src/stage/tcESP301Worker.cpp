/*
 * Supplies the shared worker base with the ESP301 command texts: what to poll, which commands
 * expect a reply, and how replies show a finished move or an empty error buffer.
 */
#include "stage/tcESP301Worker.h"

tcESP301Worker::tcESP301Worker(tpXYCtrlData apData, int anCtlrIndex)
    : tcXyCtlrWorker(std::move(apData), anCtlrIndex, "esp301")
{
    mcPollList = QStringList{QStringLiteral("??"), QStringLiteral("1TP?"), QStringLiteral("2TP?"),
                             QStringLiteral("TS?"), QStringLiteral("TE?")};
    setTerminator(QStringLiteral("\r"));
}

bool tcESP301Worker::expectsReply(const QString &arPart)
{
    return arPart.contains(QLatin1Char('?'));
}

void tcESP301Worker::clearErrors()
{
    readErrorBuffer(QStringLiteral("TB?"), 0, [](const QString &arReply) { return arReply.startsWith(QLatin1Char('0')); });
}

void tcESP301Worker::pollForComplete(int anChannel, const QString &arWaitCmd)
{
    tsWaitQueries cQueries;
    cQueries.mcStopQueries = QStringList{QStringLiteral("%1TP?").arg(anChannel), QStringLiteral("%1MD?").arg(anChannel)};
    cQueries.mnStopReportCh = anChannel;
    // The stop list also holds the position query, whose reply can begin with 1 too, as 12.5 does,
    // so only a reply to the MD query may end the wait.
    cQueries.mfStopped = [](const QString &arQuery, const QString &arReply) {
        return arQuery.contains(QLatin1String("MD")) && arReply.startsWith(QLatin1Char('1'));
    };
    cQueries.mcPosQuery = QStringLiteral("%1TP?").arg(anChannel);
    cQueries.mcErrorQuery = QStringLiteral("TE?");
    cQueries.mfNoError = [](const QString &arReply) { return arReply.startsWith(QLatin1Char('0')); };
    carryOutWait(anChannel, arWaitCmd, cQueries);
}

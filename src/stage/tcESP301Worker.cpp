#include "stage/tcESP301Worker.h"

#include <QRegularExpression>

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
    for (int n = 0; n < cnMaxErrorReads && isRunning(); ++n) {
        if (writePort(QStringLiteral("TB?")) != 1) {
            qWarning() << "tcESP301Worker::clearErrors" << "Unable to write to device!";
            return;
        }
        bool bGot = false;
        const QString cReply = readReply(mnReplyTimeout, &bGot);
        if (!bGot) {
            if (cReply != QLatin1String("TIMEOUT"))
                closeWithError(cReply);
            return;
        }
        emit ioStatus(0, QStringLiteral("TB?"), cReply, 1);
        if (cReply.startsWith(QLatin1Char('0')))
            return;
    }
}

void tcESP301Worker::pollForComplete(int anChannel, const QString &arWaitCmd)
{
    QElapsedTimer cStart;
    cStart.start();
    if (anChannel == -1) {
        qWarning() << "tcESP301Worker::pollForComplete" << arWaitCmd << "Channel =" << anChannel;
        return;
    }
    if (arWaitCmd.size() < 2) {
        qWarning() << "tcESP301Worker::pollForComplete" << arWaitCmd << "is too short";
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
        closeWithError(tr("%1:%2 - error %3").arg(QStringLiteral("tcESP301Worker::pollForComplete"), arQuery).arg(nWrite));
        return true;
    };

    if (cCmd.startsWith(QLatin1String("WS"))) {
        emit motorOn(anChannel, true);
        const QStringList cQueries{QStringLiteral("%1TP?").arg(anChannel), QStringLiteral("%1MD?").arg(anChannel)};
        for (int i = 0; isRunning(); i = (i + 1) % cQueries.size()) {
            const QString &cQuery = cQueries.at(i);
            if (writeFailed(cQuery))
                return;
            if (!pause(100))
                return;
            bool bGot = false;
            const QString cReply = readReply(mnReplyTimeout, &bGot);
            bool bDone = false;
            if (bGot) {
                bDone = cQuery.contains(QLatin1String("MD")) && cReply.startsWith(QLatin1Char('1'));
                emit ioStatus(anChannel, cQuery, cReply, 1);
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
        const QString cQuery = QStringLiteral("%1TP?").arg(anChannel);
        while (isRunning()) {
            if (writeFailed(cQuery))
                return;
            if (!pause(100))
                return;
            bool bGot = false;
            const QString cReply = readReply(mnReplyTimeout, &bGot);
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
            if (writeFailed(QStringLiteral("TE?")))
                return;
            bool bGot = false;
            const QString cReply = readReply(mnReplyTimeout, &bGot);
            if (bGot) {
                if (!cReply.startsWith(QLatin1Char('0')))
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

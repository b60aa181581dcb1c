#include "devices/tcLightingIfaceGardasoft.h"
#include "core/tnPrintable.h"

#include <QAction>
#include <QHostAddress>
#include <QLocale>
#include <QTcpSocket>
#include <QTimer>

#include <cmath>

namespace
{
const QString ccGroup = QStringLiteral("Lighting%1").arg(QStringLiteral("Gardasoft"));
// Rated lamp currents beyond this are no lamp of this controller; the value is bounded before use.
const int cnMaxCurrentRating = 99999;
} // namespace

tcLightingIfaceGardasoft::tcLightingIfaceGardasoft(QObject *apParent) : tcLightingIface(apParent)
{
    mcSettingsGroup = ccGroup;
    {
        tpSettings pSettings = tcSettings::getSettings();
        pSettings->beginGroup(mcSettingsGroup);
        mcIpAddress = pSettings->value(QStringLiteral("IP")).toString();
        bool bOk = false;
        const int nRating = pSettings->value(QStringLiteral("CurrentRating")).toInt(&bOk);
        mnCurrentRating = bOk ? qBound(0, nRating, cnMaxCurrentRating) : 350;
        const int nPort = pSettings->value(QStringLiteral("port")).toInt(&bOk);
        mnPort = bOk && nPort > 0 && nPort <= 65535 ? quint16(nPort) : cnDefaultPort;
        pSettings->endGroup();
    }
    mnBrightnessStep = 1;

    mpConfigAction = new QAction(tr("Configuration App..."), this);
    connect(mpConfigAction, &QAction::triggered, this, [this] {
        QString cError;
        if (!launchConfigApp(tr("Gardasoft Maintanence Application"), cError))
            emit notice(cError);
    });

    mpSendTimer = new QTimer(this);
    mpSendTimer->setSingleShot(true);
    mpSendTimer->setInterval(1);
    connect(mpSendTimer, &QTimer::timeout, this, &tcLightingIfaceGardasoft::slot_sendTimerTimout);
    // Not left to the next poll tick, a second away: a lost start-up reply would hold the link that long.
    mpResendTimer = new QTimer(this);
    mpResendTimer->setSingleShot(true);
    mpResendTimer->setTimerType(Qt::PreciseTimer);
    mpResendTimer->setInterval(cnStartupReplyTimeoutMs);
    connect(mpResendTimer, &QTimer::timeout, this, [this] {
        // The clock may read a few milliseconds short of the time-out when the timer fires.
        const qint64 nLeft = cnStartupReplyTimeoutMs - mcAwaitedSince.msecsTo(now());
        if (!mcAwaited.isEmpty() && nLeft > 0 && nLeft < cnStartupReplyTimeoutMs)
            mpResendTimer->start(int(nLeft) + 1);
        else
            resendUnanswered();
    });
}

tcLightingIfaceGardasoft::~tcLightingIfaceGardasoft()
{
    // The owner closes a controller before destroying it; a socket left over must not call back into
    // a half-destroyed object.
    if (mpSocket) {
        mpSocket->disconnect(this);
        mpSocket->abort();
        delete mpSocket;
        mpSocket = nullptr;
    }
}

QAction *tcLightingIfaceGardasoft::deviceAction()
{
    return mpConfigAction;
}

QString tcLightingIfaceGardasoft::typeName() const
{
    return QStringLiteral("Gardasoft");
}

void tcLightingIfaceGardasoft::open()
{
    close();
    if (!isEnabled()) {
        reportStatus(QStringLiteral("Disabled"), tcIndicator::Disabled);
        return;
    }
    QHostAddress cAddress;
    if (!cAddress.setAddress(mcIpAddress)) {
        reportStatus(QStringLiteral("No IP address configured"), tcIndicator::Error);
        return;
    }
    mcLastMessageTime = now();
    mpSocket = new QTcpSocket();
    connect(mpSocket, &QTcpSocket::connected, this, &tcLightingIfaceGardasoft::slot_socketConnected);
    connect(mpSocket, &QTcpSocket::disconnected, this, &tcLightingIfaceGardasoft::slot_socketDisconnected);
    connect(mpSocket, &QTcpSocket::errorOccurred, this, &tcLightingIfaceGardasoft::slot_socketError);
    connect(mpSocket, &QTcpSocket::readyRead, this, &tcLightingIfaceGardasoft::slot_socketReadyRead);
    connect(mpSocket, &QTcpSocket::stateChanged, this, &tcLightingIfaceGardasoft::slot_stateChanged);

    const QString cMessage = tr("Connecting to %1:%2 ...").arg(mcIpAddress).arg(mnPort);
    DBGLINE(1) << cMessage;
    reportStatus(cMessage, tcIndicator::Initializing);
    // Not up by the next tick: that tick opens again, dropping this attempt.
    restartTimer(mnReconnectInterval);
    mpSocket->connectToHost(cAddress.toString(), mnPort, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
}

void tcLightingIfaceGardasoft::close()
{
    // The socket's own disconnection notice would arrive now or later depending on pending writes;
    // announcing the loss here gives exactly one announcement either way.
    if (dropSocket())
        emit sig_lightingConnectChanged();
}

bool tcLightingIfaceGardasoft::dropSocket(bool abLost)
{
    mcCmdQueue.clear();
    mpSendTimer->stop();
    mpResendTimer->stop();
    if (!mpSocket)
        return false;
    mbConnected = false;
    if (isEnabled())
        restartTimer(abLost ? qMin(mnReconnectInterval, mcHold.nextRetryMs()) : mnReconnectInterval);
    DBGLINE(1) << "Closing socket... state =" << mpSocket->state();
    QTcpSocket *pSocket = mpSocket;
    mpSocket = nullptr;
    mcRxBuffer.clear();
    mbInitializing = false;
    mbAnswered = false;
    mcAwaited.clear();
    mbResendWarned = false;
    reportStatus(tr("Disconnected"), tcIndicator::Offline);
    const bool bWasConnected = pSocket->state() == QAbstractSocket::ConnectedState;
    pSocket->disconnect(this);
    pSocket->abort();
    pSocket->deleteLater();
    return bWasConnected;
}

QString tcLightingIfaceGardasoft::controllerInfo()
{
    QString cText = QStringLiteral("Gardasoft<br>");
    cText += QStringLiteral("IP: %1<br>").arg(mcIpAddress.toHtmlEscaped());
    if (isEnabled() && mbConnected) {
        cText += QStringLiteral("Status: Connected<br>");
        cText += QStringLiteral("Firmware: %1<br>").arg(mcFirmware.toHtmlEscaped());
    } else {
        cText += QStringLiteral("Status: %1<br>")
                     .arg(socketStateName(mpSocket ? mpSocket->state() : QAbstractSocket::UnconnectedState));
    }
    return cText;
}

QString tcLightingIfaceGardasoft::errorString()
{
    return mcErrorString;
}

void tcLightingIfaceGardasoft::readBrightness()
{
    if (mbInitializing) {
        // No polls during the start-up exchange; a start-up command whose reply was lost goes out
        // again instead, so one lost reply does not leave the link dead until the watchdog.
        resendUnanswered();
        return;
    }
    // A reply cut short a poll ago will not be completed: left in the buffer it would spoil the next one.
    if (!mcRxBuffer.isEmpty()) {
        DBGLINE(1) << "unfinished reply dropped:" << mcRxBuffer;
        mcRxBuffer.clear();
    }
    mnCurrCmd = 2;
    writeCurrCmd();
}

void tcLightingIfaceGardasoft::writeBrightness(int anBrightness)
{
    if (!mpSocket)
        return;
    DBGLINE(2) << "n=" << anBrightness;
    queueCommand(QStringLiteral("RS1,%1\r").arg(formatNumber(clampBrightness(anBrightness) / 10.0)).toLatin1());
}

QString tcLightingIfaceGardasoft::formatNumber(double adValue)
{
    return QLocale::c().toString(adValue, 'g', 3).rightJustified(4, QLatin1Char('0'));
}

void tcLightingIfaceGardasoft::writeCurrCmd()
{
    QByteArray cCommand;
    switch (mnCurrCmd) {
    case 0:
        cCommand = "VR";
        break;
    case 1:
        cCommand = QStringLiteral("VL1,0,%1").arg(formatNumber(mnCurrentRating / 1000.0)).toLatin1();
        break;
    case 2:
        cCommand = "ST";
        break;
    case 3:
        writeBrightness(mnBrightness);
        return;
    case 4:
        cCommand = "RE1,8";
        break;
    default:
        DBGLINE(1) << "Unknown command:" << mnCurrCmd;
        return;
    }
    queueCommand(cCommand + '\r');
}

void tcLightingIfaceGardasoft::queueCommand(const QByteArray &arCommand)
{
    if (arCommand.startsWith("ST")) {
        DBGLINE(2) << arCommand;
    } else {
        DBGLINE(1) << arCommand;
    }
    mcCmdQueue << arCommand;
    mpSendTimer->start();
}

void tcLightingIfaceGardasoft::slot_sendTimerTimout()
{
    if (!mpSocket) {
        mcCmdQueue.clear();
        return;
    }
    if (mcCmdQueue.isEmpty())
        return;
    const QByteArray cCommand = mcCmdQueue.takeFirst();
    DBGLINE(2) << cCommand;
    mpSocket->write(cCommand);
    if (mbInitializing) {
        mcAwaited = cCommand;
        mcAwaitedSince = now();
        mpResendTimer->start();
    }
}

void tcLightingIfaceGardasoft::resendUnanswered()
{
    if (!mpSocket || mcAwaited.isEmpty() || mcAwaitedSince.msecsTo(now()) < cnStartupReplyTimeoutMs)
        return;
    if (!mbResendWarned) {
        qWarning().noquote() << QStringLiteral("tcLightingIfaceGardasoft: no reply to %1 within %2 ms, sent again")
                                    .arg(QString::fromLatin1(mcAwaited.trimmed()))
                                    .arg(cnStartupReplyTimeoutMs);
        mbResendWarned = true;
    } else {
        DBGLINE(1) << "sent again:" << mcAwaited.trimmed();
    }
    // A partial reply that waited this long belongs to the lost one.
    mcRxBuffer.clear();
    mcCmdQueue.prepend(mcAwaited);
    mcAwaited.clear();
    mpSendTimer->start();
}

void tcLightingIfaceGardasoft::slot_socketConnected()
{
    mbConnected = true;
    mcErrorString.clear();
    mcLastMessageTime = now(); // the silence counts from the link's start
    // Not yet connected: a controller that hangs up as soon as it is spoken to has a link up for a moment.
    // The link is announced once the start-up exchange is answered.
    const QString cMessage = tr("Starting up %1:%2 ...").arg(mcIpAddress).arg(mnPort);
    DBGLINE(1) << cMessage;
    reportStatus(cMessage, tcIndicator::Initializing);
    restartTimer(mnPollInterval);
    mbInitializing = true;
    mnCurrCmd = 0;
    writeCurrCmd();
}

void tcLightingIfaceGardasoft::slot_socketDisconnected()
{
    DBGLINE(1) << "disconnected by the controller";
    lost(tr("Disconnected by the controller"));
}

void tcLightingIfaceGardasoft::slot_socketError(QAbstractSocket::SocketError)
{
    if (mpSocket)
        mcErrorString = mpSocket->errorString();
    lost(mcErrorString);
}

void tcLightingIfaceGardasoft::lost(const QString &arReason)
{
    // Retried while the fault lasts: logged when it begins or changes, not at every attempt.
    if (mcHold.fault(arReason))
        qWarning() << "tcLightingIfaceGardasoft::slot_socketError"
                   << QStringLiteral("tcLightingIfaceGardasoft::slot_socketError() %1").arg(arReason);
    dropSocket(true);
    emit sig_lightingConnectChanged();
}

void tcLightingIfaceGardasoft::answered()
{
    const bool bWasLost = mcHold.isFaulted();
    if (!mcHold.sound())
        return; // asked again at the next poll
    mbAnswered = true;
    if (bWasLost)
        qInfo().noquote() << QStringLiteral("tcLightingIfaceGardasoft: %1:%2 answers again").arg(mcIpAddress).arg(mnPort);
    emit sig_lightingConnectChanged();
    DBGLINE(1) << tr("Connected to %1:%2 ...").arg(mcIpAddress).arg(mnPort);
    // Shown with the brightness just read, as every later status of a sound link is.
    showAnswered(statusText());
}

void tcLightingIfaceGardasoft::slot_socketReadyRead()
{
    if (!mpSocket || mpSocket->bytesAvailable() <= 0)
        return;
    // Bytes alone are no sign of life: only a reply that parses counts (handleReply).
    const QString cText = mcRxBuffer + QString::fromLatin1(mpSocket->readAll());
    mcRxBuffer.clear();
    QStringList cPieces = cText.split(QLatin1Char('>'), Qt::KeepEmptyParts);
    // Only the text after the last prompt can still be growing. A piece before a prompt that lacks the
    // reply ending is malformed; dropping it keeps the replies after it.
    const QString cTail = cPieces.takeLast();
    for (const QString &rPiece : qAsConst(cPieces)) {
        if (!mpSocket)
            return; // a reply handler closed the link
        if (rPiece.endsWith(QLatin1String("\n\r"))) {
            handleReply(rPiece);
        } else if (!rPiece.isEmpty()) {
            if (!mbBadReplyWarned)
                qWarning() << "tcLightingIfaceGardasoft: dropped malformed reply" << rPiece;
            mbBadReplyWarned = true;
            noteBadReply(tr("Reply from %1 does not parse: %2").arg(debugName(), tnPrintable::text(rPiece)));
        }
    }
    if (!mpSocket)
        return;
    if (cTail.endsWith(QLatin1String("\n\r"))) {
        handleReply(cTail);
    } else if (cTail.size() > cnMaxRxBuffer) {
        qWarning() << "tcLightingIfaceGardasoft: dropped" << cTail.size() << "bytes without a reply ending";
        noteBadReply(tr("Reply from %1 does not parse: %2 bytes without a reply ending").arg(debugName()).arg(cTail.size()));
    } else {
        mcRxBuffer = cTail;
    }
    if (mpSocket && !mcCmdQueue.isEmpty())
        mpSendTimer->start();
}

void tcLightingIfaceGardasoft::handleReply(const QString &arPiece)
{
    const QString cReply = arPiece.trimmed();
    DBGLINE(2) << cReply;
    const QStringRef cName = cReply.leftRef(2);
    if (mbInitializing && cName != QLatin1String("ST")) {
        // A start-up reply that queues the next command answers the command in flight; any other
        // (a late answer to a command that was sent again) would start a second exchange.
        if (mcAwaited.isEmpty() || cName != QLatin1String(mcAwaited.left(2))) {
            DBGLINE(1) << "reply to no command in flight dropped:" << cReply;
            return;
        }
    }
    if (mbInitializing) {
        mcAwaited.clear();
        mbResendWarned = false;
    }
    if (cName != QLatin1String("ST")) {
        if (cName == QLatin1String("VR") || cName == QLatin1String("VL") || cName == QLatin1String("RE")
            || cName == QLatin1String("RS"))
            noteGoodReply();
        else
            noteBadReply(tr("Reply from %1 does not parse: %2").arg(debugName(), tnPrintable::text(cReply)));
    }
    if (cName == QLatin1String("ST")) {
        parseStatus(cReply);
        mbInitializing = false;
        if (!mbAnswered && mpSocket)
            answered();
    } else if (cName == QLatin1String("VR")) {
        mcFirmware = cReply.mid(2);
        if (mbInitializing) {
            mnCurrCmd = 1;
            writeCurrCmd();
        }
    } else if (cName == QLatin1String("VL")) {
        if (mbInitializing) {
            mnCurrCmd = 4;
            writeCurrCmd();
        }
    } else if (cName == QLatin1String("RE")) {
        if (mbInitializing) {
            mnCurrCmd = 3;
            writeCurrCmd();
        }
    } else if (cName == QLatin1String("RS")) {
        if (mbInitializing) {
            writeBrightness(mnBrightness);
            mnCurrCmd = 2;
            writeCurrCmd();
        }
    }
}

void tcLightingIfaceGardasoft::parseStatus(QString arReply)
{
    if (!isEnabled())
        return;
    if (arReply.startsWith(QLatin1String("ST")))
        arReply.remove(0, 2);
    mcStatus = arReply.trimmed();
    const QStringList cFields = mcStatus.split(QLatin1Char(','), Qt::KeepEmptyParts);
    for (int n = 1; n < cFields.size(); ++n) {
        if (!cFields.at(n).startsWith(QLatin1Char('S')))
            continue;
        bool bOk = false;
        const double dPercent = cFields.at(n).mid(1).toDouble(&bOk);
        // A garbled or impossible reading is no brightness: keep the last one.
        if (!bOk || !std::isfinite(dPercent) || dPercent < 0.0 || dPercent > 100.0) {
            if (!mbBadReplyWarned)
                qWarning() << "tcLightingIfaceGardasoft: brightness field out of range:" << cFields.at(n);
            mbBadReplyWarned = true;
            noteBadReply(tr("Brightness reading of %1 out of range: %2").arg(debugName(), tnPrintable::text(cFields.at(n))));
            return;
        }
        mbBadReplyWarned = false;
        noteGoodReply();
        // Cut to whole tenths; the small margin keeps 40.1 % from becoming 400 through rounding error.
        const int nValue = int(dPercent * 10.0 + 1e-6);
        if (mbInitializing || nValue != mnBrightness) {
            mnBrightness = nValue;
            emit sig_lightingCtrlBrightness_changed(nValue);
        }
        return;
    }
}

void tcLightingIfaceGardasoft::slot_stateChanged(QAbstractSocket::SocketState aeState)
{
    DBGLINE(1) << "Socket state changed to" << socketStateName(aeState);
}

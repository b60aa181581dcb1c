#include "devices/tcLightingIfaceAdvIllum.h"
#include "core/tnPrintable.h"

#include "devices/tcSerialDevice.h"
#include "platform/serial/tcWaitCanceller.h"

#include <QElapsedTimer>
#include <QMutexLocker>
#include <QThread>

namespace
{
const QString ccGroup = QStringLiteral("Lighting%1").arg(QStringLiteral("AdvIllum"));
const int cnReplyBuffer = 1024;
// Replies carry no terminator. Those of "ID", "R0" and "S0" have a fixed length; any other reply is complete
// when the line has been quiet for this long after its last character (about a hundred character times at
// 19200 baud).
const int cnReplyGapMs = 50;

int replyLength(const char *apCommand)
{
    const QByteArray cCommand(apCommand);
    if (cCommand == "ID" || cCommand == "R0" || cCommand.startsWith("S0"))
        return 6;
    return 0;
}

// "ID2=x41 ID1=x42" from two identity characters; a character the reply lacks shows as "--".
QString idText(const QByteArray &arIdentity, int anFirst)
{
    auto hex = [&](int anIndex) {
        return anIndex < arIdentity.size()
                   ? QStringLiteral("%1").arg(uchar(arIdentity.at(anIndex)), 2, 16, QLatin1Char('0'))
                   : QStringLiteral("--");
    };
    return QStringLiteral("ID2=x%1 ID1=x%2").arg(hex(anFirst), hex(anFirst + 1));
}
} // namespace

tcLightingIfaceAdvIllum::tcLightingIfaceAdvIllum(QObject *apParent)
    : tcLightingIface(apParent), mpCanceller(new tcWaitCanceller), mpExchangeThread(new QThread),
      mpExchangeContext(new QObject)
{
    mpExchangeThread->setObjectName(QStringLiteral("AdvIllum exchanges"));
    mpExchangeContext->moveToThread(mpExchangeThread.get());
    connect(mpExchangeThread.get(), &QThread::finished, mpExchangeContext, &QObject::deleteLater);
    mpExchangeThread->start();
    mcSettingsGroup = ccGroup;
    mcPort = tcSettings::getSettings()->groupValue(mcSettingsGroup, QStringLiteral("port")).toString();
    mnBrightnessStep = 4;
}

tcLightingIfaceAdvIllum::~tcLightingIfaceAdvIllum()
{
    // An exchange under way gives up at once; queued ones are dropped. The port closes with mpSerial.
    mpCanceller->cancel();
    mpExchangeThread->quit();
    mpExchangeThread->wait();
}

void tcLightingIfaceAdvIllum::queue(std::function<void()> afWork, std::function<void()> afShow)
{
    ++mnPending;
    const int nGeneration = mnGeneration;
    QMetaObject::invokeMethod(
        mpExchangeContext,
        [this, afWork, afShow, nGeneration] {
            afWork();
            QMetaObject::invokeMethod(
                this,
                [this, afShow, nGeneration] {
                    --mnPending;
                    if (nGeneration == mnGeneration && afShow)
                        afShow();
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

QString tcLightingIfaceAdvIllum::typeName() const
{
    return QStringLiteral("AdvIllum");
}

void tcLightingIfaceAdvIllum::open()
{
    // An opening under way is not cut short by another (a tick or a reconnect while it waits for replies).
    if (mbOpening)
        return;
    closePort();
    if (!isEnabled()) {
        reportStatus(QStringLiteral("Disabled"), tcIndicator::Disabled);
        return;
    }
    if (mcPort.isEmpty())
        return;
    mcLastMessageTime = now();
    restartTimer(paceInterval());
    // Ticks while the port opens and the controller is identified leave it alone.
    mbOpening = true;
    auto pResult = std::make_shared<std::pair<int, tsIdentity>>();
    const QByteArray cPath = mcPort.toLocal8Bit();
    const int nBrightness = mnBrightness;
    queue(
        [this, pResult, cPath, nBrightness] {
            // Exchanges for the previous port have all run by now (they run in order): a cancel was for them.
            mpCanceller->reset();
            mpSerial = std::make_unique<tcSerialDevice>();
            mpSerial->setCanceller(mpCanceller.get());
            pResult->first = mpSerial->open(cPath.constData(), cnBaud);
            if (pResult->first == 1) {
                // Replies left on the line from before (late ones to an earlier link) would spoil the identity.
                mpSerial->flush();
                pResult->second = identifyExchanges(nBrightness);
            }
        },
        [this, pResult] {
            mbOpening = false;
            mnOpenResult = pResult->first;
            if (mnOpenResult != 1)
                return;
            mbHasPort = true;
            showIdentity(pResult->second);
        });
}

void tcLightingIfaceAdvIllum::identify()
{
    if (!mbHasPort)
        return;
    auto pResult = std::make_shared<tsIdentity>();
    const int nBrightness = mnBrightness;
    queue([this, pResult, nBrightness] { *pResult = identifyExchanges(nBrightness); },
          [this, pResult] { showIdentity(*pResult); });
}

tcLightingIfaceAdvIllum::tsIdentity tcLightingIfaceAdvIllum::identifyExchanges(int anBrightness)
{
    tsIdentity sIdentity;
    QByteArray cReply;
    if (!exchange("ID", cReply)) {
        sIdentity.mbSilent = true;
        return sIdentity;
    }
    // Bytes that do not make an identity are no controller to go on with.
    if (cReply.size() != 6 || !cReply.startsWith("ID")) {
        sIdentity.mcBadReply = cReply;
        return sIdentity;
    }
    sIdentity.mbAnswered = true;
    sIdentity.mcId = cReply.mid(2);
    exchange("IV", cReply);
    exchange("IF", cReply);
    sIdentity.mcModel = cReply.mid(2);
    exchange("IC", cReply);
    writeBrightnessExchange(brightnessCommand(anBrightness));
    // The link is shown sound only with a reading that is: a controller whose readings are unusable shows why.
    sIdentity.mbGotReading = exchange("R0", sIdentity.mcReading);
    return sIdentity;
}

void tcLightingIfaceAdvIllum::showIdentity(const tsIdentity &arIdentity)
{
    if (!arIdentity.mbAnswered) {
        mnOpenResult = -1;
        mbConnected = false;
        emit sig_lightingConnectChanged();
        const QString cReason =
            !arIdentity.mbSilent
                ? tr("Reply from %1 does not parse: %2").arg(debugName(), tnPrintable::text(QString::fromLatin1(arIdentity.mcBadReply)))
                : mcLinkFault;
        if (!mcLinkFault.isEmpty())
            mcLinkFault = cReason;
        if (!cReason.isEmpty())
            emit status(tcIndicator::Error, cReason);
        // A link given up for a fault is tried again at once when the attempt waited the whole reply time for
        // nothing (that wait paces the attempts); an unusable reply waits for the next tick.
        if (arIdentity.mbSilent && !mcLinkFault.isEmpty())
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (isEnabled() && !mbConnected && !mbOpening && !mcLinkFault.isEmpty())
                        open();
                },
                Qt::QueuedConnection);
        return;
    }
    mcIdOutput1 = idText(arIdentity.mcId, 0);
    mcIdOutput2 = idText(arIdentity.mcId, 2);
    const QByteArray &rModel = arIdentity.mcModel;
    const QChar cLetter = rModel.isEmpty() ? QChar() : QChar::fromLatin1(rModel.at(0));
    mcFirmware = QStringLiteral("%1 %2").arg(modelName(cLetter), QString::fromLatin1(rModel.mid(1)).trimmed());
    mbConnected = true;
    mcLastMessageTime = now();
    mcLinkFault.clear();
    // The reading first, so that a fault it shows is known to whoever hears of the link.
    showBrightnessReply(arIdentity.mbGotReading, arIdentity.mcReading);
    if (faultText().isEmpty())
        reportStatus(tr("Connected to %1").arg(mcPort), tcIndicator::Connected);
    emit sig_lightingConnectChanged();
}

void tcLightingIfaceAdvIllum::close()
{
    mcLinkFault.clear();
    closePort();
}

void tcLightingIfaceAdvIllum::closePort()
{
    mbConnected = false;
    if (isEnabled())
        restartTimer(mnReconnectInterval);
    emit sig_lightingConnectChanged();
    // Whatever is still queued for the old port is not shown (an exchange under way gives up); the port
    // closes after it, in order.
    if (mbHasPort || mbOpening)
        mpCanceller->cancel();
    ++mnGeneration;
    mbHasPort = false;
    mbOpening = false;
    mbPolling = false;
    queue(
        [this] {
            if (mpSerial) {
                mpSerial->close();
                mpSerial.reset();
            }
        },
        nullptr);
    mnOpenResult = 0;
    // A link given up for a fault keeps showing why while it is tried again.
    if (mcLinkFault.isEmpty())
        reportStatus(tr("Offline"), tcIndicator::Offline);
    else
        emit status(tcIndicator::Error, mcLinkFault);
}

QString tcLightingIfaceAdvIllum::controllerInfo()
{
    QString cText = QStringLiteral("Advanced Illumination<br>");
    cText += QStringLiteral("Port: %1<br>").arg(mcPort.toHtmlEscaped());
    if (mnOpenResult == 1) {
        cText += QStringLiteral("Status: Connected<br>");
        cText += QStringLiteral("ID Output 1: %1<br>").arg(mcIdOutput1);
        cText += QStringLiteral("ID Output 2: %1<br>").arg(mcIdOutput2);
        cText += QStringLiteral("Firmware: %1<br>").arg(mcFirmware.toHtmlEscaped());
    } else {
        cText += QStringLiteral("Status: Not Connected<br>");
    }
    return cText;
}

QString tcLightingIfaceAdvIllum::errorString()
{
    return tcSerialDevice::openResultText(mnOpenResult);
}

void tcLightingIfaceAdvIllum::readBrightness()
{
    // A poll still waiting for its reply makes this one unnecessary.
    if (!mbHasPort || mbPolling)
        return;
    mbPolling = true;
    auto pReply = std::make_shared<std::pair<bool, QByteArray>>();
    queue(
        [this, pReply] {
            QMutexLocker cLock(&mcPollMutex);
            pReply->first = exchange("R0", pReply->second);
        },
        [this, pReply] {
            mbPolling = false;
            showBrightnessReply(pReply->first, pReply->second);
        });
}

void tcLightingIfaceAdvIllum::showBrightnessReply(bool abGot, const QByteArray &arReply)
{
    if (!abGot)
        return;
    const QByteArray &cReply = arReply;
    bool bOk = false;
    const QString cText = QString::fromLatin1(cReply).trimmed();
    const int nValue = cText.mid(2).toInt(&bOk);
    // A garbled, cut-short or impossible reading is no brightness: keep the last one, say so once a burst.
    if (!bOk || !cText.startsWith(QLatin1String("R0")) || cText.size() != 6 || nValue < 0
        || nValue > cnMaxBrightness) {
        if (!mbBadReplyLogged)
            qWarning() << "tcLightingIfaceAdvIllum: ignored brightness reply" << cReply;
        mbBadReplyLogged = true;
        // Bytes that do not parse are no sign of life.
        noteBadReply(bOk && cText.startsWith(QLatin1String("R0")) && cText.size() == 6
                         ? tr("Brightness reading of %1 out of range: %2").arg(debugName(), tnPrintable::text(cText))
                         : tr("Reply from %1 does not parse: %2").arg(debugName(), tnPrintable::text(cText)));
        return;
    }
    mbBadReplyLogged = false;
    noteGoodReply();
    if (nValue != mnBrightness) {
        mnBrightness = nValue;
        emit sig_lightingCtrlBrightness_changed(nValue);
        // The timer tick announces a changed reading once more; the reading comes after the tick now.
        emit sig_lightingCtrlBrightness_changed(nValue);
    }
}

void tcLightingIfaceAdvIllum::writeBrightness(int anBrightness)
{
    if (!mbHasPort)
        return;
    const QByteArray cCommand = brightnessCommand(anBrightness);
    queue([this, cCommand] { writeBrightnessExchange(cCommand); }, nullptr);
    // Read back at once: the level shows (and a switched-on output is whole again) without waiting for a poll.
    readBrightness();
}

void tcLightingIfaceAdvIllum::writeBrightnessExchange(const QByteArray &cCommand)
{
    if (!mpSerial)
        return;
    mpSerial->writeString(cCommand.constData());
    qDebug() << "AdvIllum Write: " << cCommand;
    const QByteArray cReply = readReply(replyLength(cCommand.constData()));
    qDebug() << "AdvIllum Read: " << cReply;
}

QByteArray tcLightingIfaceAdvIllum::brightnessCommand(int anBrightness)
{
    return QByteArrayLiteral("S0") + QByteArray::number(clampBrightness(anBrightness)).rightJustified(4, '0');
}

QString tcLightingIfaceAdvIllum::modelName(QChar acLetter)
{
    switch (acLetter.toLatin1()) {
    case 'C':
        return QStringLiteral("CS410");
    case 'D':
        return QStringLiteral("CS420");
    case 'M':
        return QStringLiteral("MS210");
    case 'N':
        return QStringLiteral("MS220");
    }
    return QStringLiteral("xxxxx");
}

bool tcLightingIfaceAdvIllum::exchange(const char *apCommand, QByteArray &arReply)
{
    arReply.clear();
    if (!mpSerial)
        return false;
    mpSerial->writeString(apCommand);
    // A failed read is no reply: it must neither count as a sign of life nor as a reading.
    const QByteArray cBuffer = readReply(replyLength(apCommand));
    if (cBuffer.isEmpty())
        return false;
    const int nZero = cBuffer.indexOf('\0');
    arReply = nZero >= 0 ? cBuffer.left(nZero) : cBuffer;
    return true;
}

QByteArray tcLightingIfaceAdvIllum::readReply(int anLength)
{
    // Ends with the reply instead of always waiting the whole reply time: at its known length, or when the
    // line falls quiet after it. The reply time stays the limit for the whole read.
    QByteArray cReply;
    QElapsedTimer cClock;
    cClock.start();
    while (mpSerial && cReply.size() < cnReplyBuffer && (anLength <= 0 || cReply.size() < anLength)) {
        const qint64 nLeft = mnReplyTimeoutMs.load() - cClock.elapsed();
        if (nLeft <= 0)
            break;
        const qint64 nWait = cReply.isEmpty() ? nLeft : qMin<qint64>(nLeft, cnReplyGapMs);
        char aByte = 0;
        const int nRead = mpSerial->read(&aByte, 1, quint32(nWait));
        if (nRead < 0)
            return QByteArray();
        if (nRead == 0) {
            if (!cReply.isEmpty())
                break;
            continue;
        }
        cReply += aByte;
    }
    return cReply;
}

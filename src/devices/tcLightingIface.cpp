#include "devices/tcLightingIface.h"
#include "devices/tcLightingWidget.h"

#include <QLocale>
#include <QMessageBox>
#include <QTimer>

tcLightingIface::tcLightingIface(QObject *apParent)
    : tcKelmDevice("LightingController", apParent), mpTimer(new QTimer)
{
    setEnabled(tcSettings::getSettings()->groupValue(QStringLiteral("Lighting"), QStringLiteral("enabled")).toBool());
    connect(mpTimer.get(), &QTimer::timeout, this, &tcLightingIface::slot_timer_timeout);
}

tcLightingIface::~tcLightingIface()
{
    mpTimer->stop();
}

QWidget *tcLightingIface::createControlsWidget(QWidget *)
{
    auto *pBox = new QMessageBox();
    pBox->setText(tr("No Controls"));
    return pBox;
}

tcSettingsWidget *tcLightingIface::createSettingsWidget(bool abExpert, QWidget *apParent)
{
    return new tcLightingWidget(this, abExpert, apParent);
}

QString tcLightingIface::deviceInfo()
{
    return QStringLiteral("Lighting Controller Status");
}

bool tcLightingIface::hasBrightnessControl() const
{
    return true;
}

void tcLightingIface::stepBrightness(bool abUp)
{
    int nValue;
    if (abUp)
        nValue = qMin(mnBrightness + mnBrightnessStep, cnMaxBrightness);
    else
        nValue = mnBrightnessStep < mnBrightness ? mnBrightness - mnBrightnessStep : 0;
    qDebug() << "Set Brightness: " << nValue;
    writeBrightness(nValue);
}

QString tcLightingIface::statusText()
{
    const QString cFault = faultText();
    if (!cFault.isEmpty())
        return cFault;
    if (isEnabled() && mbConnected)
        return QStringLiteral("Brightness: %1%")
            .arg(QLocale::c().toString(mnBrightness / 10.0, 'g', QLocale::FloatingPointShortest));
    return QStringLiteral("Lighting Controller %1 not connected!").arg(typeName());
}

bool tcLightingIface::isTimerActive() const
{
    return mpTimer->isActive();
}

int tcLightingIface::timerInterval() const
{
    return mpTimer->interval();
}

void tcLightingIface::setClock(tfClock afClock)
{
    mfClock = std::move(afClock);
}

void tcLightingIface::slot_lightingCtrlBrightness_set(int nBrightness)
{
    qDebug() << "Set Brightness: " << nBrightness;
    writeBrightness(nBrightness);
}

void tcLightingIface::enableOutput(bool abOn)
{
    qDebug() << "enableOutput: " << abOn;
    // A second "off" keeps the level remembered by the first: the output reads 0 by then, and
    // remembering that would lose the level that "on" has to restore.
    if (!abOn && mnSavedBrightness == -1)
        mnSavedBrightness = mnBrightness;
    const int nLevel = mnSavedBrightness;
    if (nLevel != -1) {
        const int nSend = abOn ? nLevel : 0;
        qDebug() << "Set Brightness: " << nSend;
        writeBrightness(nSend);
        if (abOn)
            mnSavedBrightness = -1;
    }
    emit outputEnableChanged(abOn);
    showHealth();
}

QString tcLightingIface::faultText()
{
    if (!isEnabled() || !mbConnected)
        return QString();
    // Replies that come but make no reading say more than the silence they amount to.
    if (!mcReplyFault.isEmpty())
        return mcReplyFault;
    const qint64 nSilentMs = mcLastMessageTime.msecsTo(now());
    if (nSilentMs > cnSilenceShownMs)
        return tr("Have not received message from %1 in %2 sec")
            .arg(debugName(), QLocale::c().toString(double(nSilentMs / 100) / 10.0, 'f', 1));
    if (!isOutputOn())
        return tr("Lighting output switched off");
    return QString();
}

void tcLightingIface::noteGoodReply()
{
    mcLastMessageTime = now();
    mcReplyFault.clear();
    mcLinkFault.clear();
    showHealth();
}

void tcLightingIface::noteBadReply(const QString &arText)
{
    mcReplyFault = arText;
    showHealth();
}

void tcLightingIface::showHealth()
{
    if (!isEnabled() || !mbConnected) {
        mcShownFault.clear();
        mcShownKind.clear();
        mcReplyFault.clear();
        mbFaultShown = false;
        return;
    }
    const QString cFault = faultText();
    const bool bSilent = mcReplyFault.isEmpty() && mcLastMessageTime.msecsTo(now()) > cnSilenceShownMs;
    // The kind of fault is logged when it starts (the silence's text grows with every tick); the operator's
    // own switching off is no fault to log.
    const QString cKind = bSilent ? QStringLiteral("silence") : !mcReplyFault.isEmpty() ? mcReplyFault : cFault;
    if (cKind != mcShownKind && !cKind.isEmpty() && isOutputOn())
        emit error(cFault);
    mcShownKind = cKind;
    const bool bOff = !cFault.isEmpty() && !bSilent && mcReplyFault.isEmpty();
    mbFaultShown = !cFault.isEmpty() && !bOff;
    followPace();
    // A link that is up counts as connected only once the controller has answered on it.
    if (cFault.isEmpty() && !linkAnswered())
        return;
    if (cFault == mcShownFault)
        return;
    mcShownFault = cFault;
    if (cFault.isEmpty()) {
        emit faultCleared();
        emit status(tcIndicator::Connected, statusText());
        return;
    }
    emit status(bOff ? tcIndicator::Warning : tcIndicator::Error, cFault);
}

void tcLightingIface::showAnswered(const QString &arMsg)
{
    if (!isEnabled() || !mbConnected)
        return;
    if (!faultText().isEmpty()) {
        showHealth();
        return;
    }
    mcShownFault.clear();
    emit faultCleared();
    emit status(tcIndicator::Connected, arMsg);
}

int tcLightingIface::paceInterval() const
{
    return mbFaultShown || !mcLinkFault.isEmpty() ? qMax(1, mnPollInterval / cnFaultPaceFactor) : mnPollInterval;
}

void tcLightingIface::followPace()
{
    if (!mbConnected || !mpTimer->isActive() || mpTimer->interval() == paceInterval())
        return;
    restartTimer(paceInterval());
    // The ticks are counted from here: the change of period is no tick held back.
    mcTickClock.start();
}

void tcLightingIface::slot_timer_timeout()
{
    if (!isEnabled())
        return;
    if (!mbConnected) {
        open();
        return;
    }
    // A tick far behind its time means this thread was held by a long job elsewhere: replies that came
    // meanwhile are still unread, so the silence is counted again from now instead of including the hold.
    if (mcTickClock.isValid() && mcTickClock.elapsed() > qint64(timerInterval()) + cnTickLateMs)
        mcLastMessageTime = now();
    mcTickClock.start();
    const int nBefore = mnBrightness;
    readBrightness();
    // The serial driver announces a change inside readBrightness already; receivers rely on the
    // second announcement from here as well.
    if (typeName() == QLatin1String("AdvIllum") && mnBrightness != nBefore) {
        qDebug() << "Brightness:" << mnBrightness;
        emit sig_lightingCtrlBrightness_changed(mnBrightness);
    }
    // readBrightness may have closed the link meanwhile (a dropped socket); the watchdog then has
    // nothing left to watch.
    if (!mbConnected)
        return;
    // A silence is shown once it passes cnSilenceShownMs; the link is given up only after three reconnect
    // periods, so that a controller that answers again is back at its next poll.
    const qint64 nSilentMs = mcLastMessageTime.msecsTo(now());
    if (!(isEnabled() && nSilentMs > 3 * qint64(mnReconnectInterval)))
        showHealth();
    if (isEnabled() && nSilentMs > 3 * qint64(mnReconnectInterval)) {
        const QString cMessage = tr("Have not received message from %1 in %2 sec")
                                     .arg(debugName(), QLocale::c().toString(static_cast<double>(nSilentMs) / 1000.0, 'g',
                                                                             QLocale::FloatingPointShortest));
        // Closed first, so that the indicator keeps the reason rather than the plain loss; the link is tried
        // again at the fault pace rather than a whole reconnect period later, so that a controller that
        // answers again is back within a second.
        close();
        mcLinkFault = cMessage;
        reportStatus(cMessage, tcIndicator::Error);
        restartTimer(qMin(mnReconnectInterval, paceInterval()));
    }
}

QDateTime tcLightingIface::now() const
{
    return mfClock ? mfClock() : QDateTime::currentDateTimeUtc();
}

void tcLightingIface::restartTimer(int anMs)
{
    mpTimer->start(anMs);
}

int tcLightingIface::clampBrightness(int anBrightness)
{
    return qBound(0, anBrightness, cnMaxBrightness);
}

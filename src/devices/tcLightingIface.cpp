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
}

void tcLightingIface::slot_timer_timeout()
{
    if (!isEnabled())
        return;
    if (!mbConnected) {
        open();
        return;
    }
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
    const qint64 nSilentMs = mcLastMessageTime.msecsTo(now());
    if (isEnabled() && nSilentMs > 3 * qint64(mnReconnectInterval)) {
        const QString cMessage = tr("Have not received message from %1 in %2 sec")
                                     .arg(debugName(), QLocale::c().toString(static_cast<double>(nSilentMs) / 1000.0, 'g',
                                                                             QLocale::FloatingPointShortest));
        reportStatus(cMessage, tcIndicator::Error);
        close();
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

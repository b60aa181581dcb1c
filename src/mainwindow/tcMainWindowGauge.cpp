// The main window's thickness-gauge wiring: settings, connection and its one-second retry, start and
// stop of the stream, lasers, and the gauge's status indicator.
#include "mainwindow/tcMainWindow.h"

#include "camera/tcDeviceRegistry.h"
#include "core/tcSettings.h"
#include "devices/tcIndicator.h"
#include "devices/tcZARInterface.h"
#include "camera/tcPlaybackControls.h"
#include "engine/tcCalcEngine.h"
#include "mainwindow/tcMeasurementRun.h"
#include "screens/tcAlignControls.h"

#include <QAction>
#include <QLocale>
#include <QStatusBar>
#include <QTimer>

namespace
{
// A lost gauge connection, or an attempt that failed, is tried again after this, the wait doubling up to the cap
// while attempts keep failing (until the gauge answers): back within a moment of a short fault's end, without
// hammering a gauge that keeps refusing or hanging up (the housekeeping timer's one-second retry stays as the
// fallback, and waits for a retry under way).
constexpr int cnZarRetryFirstMs = 100;
constexpr int cnZarRetryMaxMs = 3200;
// A connection on which the gauge has not answered within this is made again: a reply cut short leaves the link
// waiting for the rest of it, which never comes.
constexpr int cnZarAnswerMs = 300;
} // namespace

void tcMainWindow::setupZAR()
{
    mpCalcEngine = new tcCalcEngine(this);
    connect(mpCalcEngine, &tcCalcEngine::errString, this, [this](const QString &arText) { flashError(arText); });
    mpZar = tcDeviceRegistry::instance()->zar();
    mpZarIndicator = createStatusIndicator("zarIndicator");
    auto *pReconnect = new QAction(tr("[Re]Connect"), mpZarIndicator);
    connect(pReconnect, &QAction::triggered, this, &tcMainWindow::updateZARSettings);
    mpZarIndicator->setActions({mpZar->deviceAction(), pReconnect});
    mpZar->attachIndicator(mpZarIndicator);

    // The gauge signals from its library's threads: every connection here is queued to the GUI thread.
    connect(mpZar, &tcZARInterface::connected, this, &tcMainWindow::OnZARConnect, Qt::QueuedConnection);
    connect(mpZar, &tcZARInterface::connectFailed, this, &tcMainWindow::onZARConnectFailed, Qt::QueuedConnection);
    connect(
        mpZar, &tcZARInterface::unitInfoReceived, this,
        [this] {
            if (mbZarAwaitingAnswer && mpZar && mpZar->isConnected())
                showZarAnswered();
        },
        Qt::QueuedConnection);
    mpZarRetry = new QTimer(this);
    mpZarRetry->setSingleShot(true);
    connect(mpZarRetry, &QTimer::timeout, this, [this] {
        if (mpZar && mpZar->isEnabled() && !mpZar->isConnected() && !mpZar->isConnectorInFlight())
            connectZAR(false);
    });
    mnZarRetryMs = cnZarRetryFirstMs;
    mpZarAnswerWait = new QTimer(this);
    mpZarAnswerWait->setSingleShot(true);
    mpZarAnswerWait->setInterval(cnZarAnswerMs);
    connect(mpZarAnswerWait, &QTimer::timeout, this, [this] {
        if (!mbZarAwaitingAnswer || !mpZar || !mpZar->isEnabled() || !mpZar->isConnected())
            return;
        // Named as configured: a gauge that does not answer has not told its own address either.
        tpSettings pSettings = tcSettings::getSettings();
        const QString cAddress = pSettings->groupValue(QStringLiteral("zar"), QStringLiteral("address")).toString();
        const uint nPort = qMin(pSettings->groupValue(QStringLiteral("zar"), QStringLiteral("port")).toUInt(), 65535u);
        pSettings.clear();
        mpZarIndicator->setStatus(tcIndicator::Offline, tr("ZAR %1:%2 does not answer").arg(cAddress).arg(nPort));
        mbZarRetrying = true;
        connectZAR(true);
    });
    connect(mpZar, &tcZARInterface::zar_data_available, this, &tcMainWindow::OnZARDataAvailable, Qt::QueuedConnection);
    connect(mpZar, &tcZARInterface::error, this, &tcMainWindow::onZARError, Qt::QueuedConnection);
    connect(mpZar, &tcZARInterface::playbackSpeed, this, &tcMainWindow::onPlaybackSpeed, Qt::QueuedConnection);
    routeDeviceLog(mpZar);
}

void tcMainWindow::updateZARSettings()
{
    // Asked for (settings, the operator, the one-second fallback): said aloud again.
    mbZarRetrying = false;
    connectZAR(false);
}

void tcMainWindow::connectZAR(bool abAgain)
{
    if (!mpZar)
        return;
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->beginGroup(QStringLiteral("zar"));
    const QString cAddress = pSettings->value(QStringLiteral("address")).toString();
    const uint nPortValue = pSettings->value(QStringLiteral("port")).toUInt();
    const bool bEnabled = pSettings->value(QStringLiteral("enabled")).toBool();
    const int nChannel = pSettings->value(QStringLiteral("channel")).toInt();
    pSettings->endGroup();
    pSettings.clear();
    const quint16 nPort = quint16(qMin(nPortValue, 65535u));

    mpZar->setEnabled(bEnabled);
    mpZarIndicator->setDeviceEnabled(bEnabled);
    QString cMessage;
    bool bConnect = false;
    if (!bEnabled) {
        cMessage = tr("ZAR disabled");
    } else if (cAddress.isEmpty() || cAddress == QLatin1String("0.0.0.0")) {
        // Shown again at every retry of the one-second timer until an address is configured.
        cMessage = tr("ZAR not configured...");
    } else {
        cMessage = tr("Connecting to ZAR... %1:%2 [ch %3]").arg(cAddress).arg(nPort).arg(nChannel);
        bConnect = abAgain || !mpZar->isConnected() || mpZar->address() != cAddress || mpZar->port() != nPort;
    }
    // The retries of a lost connection go on quietly: the indicator keeps the reason the gauge is down.
    const bool bQuiet = mbZarRetrying && bEnabled && bConnect;
    if (!bQuiet) {
        flashMessage(cMessage);
        mpZarIndicator->setToolTip(cMessage);
    }
    if (!bEnabled) {
        mpZarIndicator->setError(false);
        mpZarIndicator->setStatus(tcIndicator::Disabled, cMessage);
    } else if (bConnect) {
        // The mark stays until the connection is reported.
        mpZarIndicator->setError(true);
        if (!bQuiet)
            mpZarIndicator->setStatus(tcIndicator::Initializing, cMessage);
        mpZar->ConnectTCP(cAddress, nPort);
    } else if (!mpZar->isConnected()) {
        mpZarIndicator->setStatus(tcIndicator::Offline, cMessage);
    }
}

void tcMainWindow::zarTimerTick()
{
    if (!mpZar || !mpZar->isEnabled())
        return;
    if (!mpZar->isConnected()) {
        // A run of retries under way has the next attempt in hand.
        if (mbZarRetrying && (mpZarRetry->isActive() || mpZar->isConnectorInFlight()))
            return;
        updateZARSettings();
        return;
    }
    checkZarStream();
}

void tcMainWindow::checkZarStream()
{
    if (mbZarStreamSilent) {
        if (mnZarScans != mnZarScansAtSilence || mpZar->streamSilentMs() < 0) {
            // Scans again, or no stream is wanted any more.
            mbZarStreamSilent = false;
            if (mnZarScans != mnZarScansAtSilence) {
                flashMessage(tr("ZAR scan stream resumed"));
                mpZarIndicator->setError(false);
                mpZarIndicator->setStatus(tcIndicator::Connected,
                                          tr("ZAR connected %1:%2").arg(mpZar->address()).arg(mpZar->port()));
            }
        } else if (mpZar->isStreamSilent()) {
            reconnectSilentZAR(); // silent again since the last reconnection; reported once already
        }
        return;
    }
    if (!mpZar->isStreamSilent())
        return;
    mbZarStreamSilent = true;
    mnZarScansAtSilence = mnZarScans;
    mcZarSilence = tr("ZAR scan stream silent for %1 s")
                       .arg(QLocale::c().toString(double(mpZar->streamSilentMs()) / 1000.0, 'f', 1));
    flashError(mcZarSilence); // logged there
    mpZarIndicator->setStatus(tcIndicator::Error, mcZarSilence);
    reconnectSilentZAR();
}

void tcMainWindow::reconnectSilentZAR()
{
    // The gauge stops streaming with a new connection: the stream starts again once it is up.
    mbZarResumeStream = true;
    connectZAR(true);
}

void tcMainWindow::OnZARConnect(bool abConnected)
{
    if (!mpZar)
        return;
    DBGLINE(1) << "tcMainWindow::OnZARConnect" << abConnected;
    if (!abConnected) {
        mbZarAwaitingAnswer = false;
        mpZarAnswerWait->stop();
        // The tabs work on the gauge's scans: usable only while it is connected.
        mpTabs->setEnabled(false);
        mpZarIndicator->setEnabled(false);
        // A silence being dealt with stays the reason shown.
        mpZarIndicator->setStatus(tcIndicator::Offline, mbZarStreamSilent ? mcZarSilence : tr("ZAR disconnected"));
        // The gauge stops streaming with a lost connection: a stream that was on starts again with the next
        // one, not only once that one is found silent.
        if (mpZar->isChannelEnabled() && !mpZar->isPlaybackOpen())
            mbZarResumeStream = true;
        scheduleZarRetry();
        return;
    }
    if (!mpZar->isConnected())
        return; // lost again meanwhile; its own notice follows
    // A connection that a fault breaks at once (garbled or cut-short replies, a peer that hangs up when it speaks)
    // is no gauge back: it counts once the gauge has answered on it.
    if (!mpZar->isUnitInfoValid()) {
        mbZarAwaitingAnswer = true;
        mpZarAnswerWait->start();
        return;
    }
    showZarAnswered();
}

void tcMainWindow::showZarAnswered()
{
    mbZarAwaitingAnswer = false;
    mpZarAnswerWait->stop();
    mbZarRetrying = false;
    mnZarRetryMs = cnZarRetryFirstMs;
    mpTabs->setEnabled(true);
    mpZarIndicator->setEnabled(true);
    if (mbZarStreamSilent) {
        // Connected again, but the silence counts as over only when scans come.
        mpZarIndicator->setStatus(tcIndicator::Error, mcZarSilence);
    } else {
        mpZarIndicator->setError(false);
        mpZarIndicator->setStatus(tcIndicator::Connected,
                                  tr("ZAR connected %1:%2").arg(mpZar->address()).arg(mpZar->port()));
    }
    if (mbZarResumeStream) {
        mbZarResumeStream = false;
        startZAR(true);
        return;
    }
    if (mbZarStartedOnce)
        return;
    mbZarStartedOnce = true;
    if (tcSettings::getSettings()->groupValue(QStringLiteral("zar"), QStringLiteral("laserOn")).toBool())
        startZAR(true);
}

void tcMainWindow::scheduleZarRetry()
{
    if (!mpZar->isEnabled() || mpZarRetry->isActive())
        return;
    mbZarRetrying = true;
    mpZarRetry->start(mnZarRetryMs);
    mnZarRetryMs = qMin(2 * mnZarRetryMs, cnZarRetryMaxMs);
}

void tcMainWindow::onZARConnectFailed(const QString &arReason)
{
    if (!mpZar || !mpZar->isEnabled() || mpZar->isConnected())
        return;
    mpZarIndicator->setStatus(tcIndicator::Offline, arReason);
    scheduleZarRetry();
}

void tcMainWindow::startZAR(bool abStart)
{
    if (!mpZar)
        return;
    if (!abStart) {
        mpZar->stop();
        flashMessage(tr("Stopping ZAR"));
        return;
    }
    tpSettings pSettings = tcSettings::getSettings();
    const int nChannel = pSettings->groupValue(QStringLiteral("zar"), QStringLiteral("channel")).toInt();
    const double dGain = pSettings->groupValue(QStringLiteral("zar"), QStringLiteral("gain")).toDouble();
    pSettings.clear();
    mpCalcEngine->setGaugeChannel(quint16(qBound(1, nChannel, 16) - 1));
    mpZar->SetGain(quint16(qBound(1, nChannel, 16) - 1), float(dGain / 11.0), 3);
    mpZar->start(true);
    flashMessage(tr("Starting ZAR"));
}

void tcMainWindow::EnableSLED(bool abOn)
{
    flashMessage(tr("Turning ZAR measurement laser %1").arg(abOn ? tr("on") : tr("off")));
    startZAR(abOn);
}

void tcMainWindow::EnableAlignment(bool abOn)
{
    flashMessage(tr("Turning ZAR alignment laser %1").arg(abOn ? tr("on") : tr("off")));
    if (mpZar)
        mpZar->setTracer(abOn);
}

void tcMainWindow::OnZARDataAvailable(tpDataZar apData)
{
    if (!apData)
        return;
    // Scans of a gauge that is gone (queued before its loss) are dropped; playback has no connection.
    if (!(mpPlaybackControls && mpPlaybackControls->isZARPlaybackOn()) && !(mpZar && mpZar->isConnected()))
        return;
    mpLastZarData = apData;
    ++mnZarScans;
    // A silence ends with the first scan, not at the next check of the one-second timer.
    if (mbZarStreamSilent)
        checkZarStream();
    if (mpAlignControls)
        mpAlignControls->onZARData(apData);
    mpCalcEngine->onNewZarData(apData);
}

void tcMainWindow::onZARError(const QString &arText)
{
    flashError(arText);
    if (mpZarIndicator && mpZarIndicator->isDeviceEnabled())
        mpZarIndicator->setError(true);
}

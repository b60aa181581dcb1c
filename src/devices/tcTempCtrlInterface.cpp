#include "devices/tcTempCtrlInterface.h"
#include "devices/tcTempCtrlWidget.h"

#include "devices/tcSerialDevice.h"
#include "devices/tcTempCtrlConnector.h"
#include "core/tnSettingsTable.h"
#include "platform/serial/tcWaitCanceller.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <cstring>

namespace
{
const int cnFrameLength = 16;
const int cnReplyLength = 12;
const int cnMaxFailures = 5;
const char cnReplyEnd = '^';
const char *const cpProbe = "*00050000000045\r";
// Pace of the polls while they fail and of the attempts to bring back a dropped link: a controller that
// answers again is back well within a second.
const int cnResumeMs = 200;

// Debug source names: the settings group of each kind (they must outlive the device).
const char *kindName(tnSystem::teTempCtrlType aeKind)
{
    switch (aeKind) {
    case tnSystem::eTempCtrlCuvette:
        return "TempCtrlCuvette";
    case tnSystem::eTempCtrlVial:
        return "TempCtrlVial";
    case tnSystem::eTempCtrlLensHolder:
        return "TempCtrlWetCell";
    }
    return "";
}

// Multiplies and truncates toward zero, as the controller's register units need.
int toRegister(double adValue, double adScale)
{
    const double dValue = std::trunc(adValue * adScale);
    if (!std::isfinite(dValue))
        return 0;
    return int(qBound(-2147483648.0, dValue, 2147483647.0));
}

// The typed register operations: write and read code, and the factor between the value and the register.
struct tsRegister
{
    const char *mpSetTag;
    const char *mpWrite;
    const char *mpGetTag;
    const char *mpRead;
    double mdScale;
};
const tsRegister caRegisters[] = {
    {"tcTempCtrlInterface::setTemp", "10", "tcTempCtrlInterface::getTemp", "40", 100.0},
    {"tcTempCtrlInterface::setPropBW", "11", "tcTempCtrlInterface::getPropBW", "41", 100.0},
    {"tcTempCtrlInterface::setIntGain", "12", "tcTempCtrlInterface::getIntGain", "42", 100.0},
    {"tcTempCtrlInterface::setDevGain", "13", "tcTempCtrlInterface::getDevGain", "43", 100.0},
    {"tcTempCtrlInterface::setSwitchVolt", "16", "tcTempCtrlInterface::getSwitchVolt", "46", 1000.0},
    {"tcTempCtrlInterface::setOutputEnable", "1d", "tcTempCtrlInterface::getOutputEnable", "4d", 1.0},
};

bool isFieldDigit(char acChar)
{
    return (acChar >= '0' && acChar <= '9') || (acChar >= 'a' && acChar <= 'f');
}

struct tsDumpEntry
{
    const char *mpRead;
    const char *mpKey;
};

// The registers of a dump, in reading order, with the command that writes each back.
const tsDumpEntry caDump[] = {
    {"00", "#00"},
    {"40", "10"}, {"41", "11"}, {"42", "12"}, {"43", "13"}, {"47", "17"}, {"49", "19"}, {"44", "14"},
    {"45", "15"}, {"46", "16"}, {"48", "18"}, {"4a", "1a"}, {"4b", "1b"}, {"4c", "1c"}, {"4d", "1d"},
    {"4e", "1e"},
    {"88", "80"}, {"89", "81"}, {"8a", "82"}, {"8b", "83"}, {"8c", "84"}, {"8d", "85"}, {"8e", "86"}, {"8f", "87"},
    {"98", "90"}, {"99", "91"}, {"9a", "92"}, {"9b", "93"}, {"9c", "94"}, {"9d", "95"}, {"9e", "96"}, {"9f", "97"},
    {"a8", "a0"}, {"a9", "a1"}, {"aa", "a2"}, {"ab", "a3"}, {"ac", "a4"}, {"ad", "a5"}, {"ae", "a6"}, {"af", "a7"},
    {"b8", "b0"}, {"b9", "b1"}, {"ba", "b2"}, {"bb", "b3"}, {"bc", "b4"}, {"bd", "b5"}, {"be", "b6"}, {"bf", "b7"},
    {"c8", "c0"}, {"c9", "c1"}, {"ca", "c2"}, {"cb", "c3"}, {"cc", "c4"}, {"cd", "c5"}, {"ce", "c6"}, {"cf", "c7"},
    {"d1", "d0"}, {"d3", "d2"}, {"d5", "d4"},
    {"51", "21"},
    {"f0", "f1"},
};
} // namespace

// ---- kinds

QString tcTempCtrlInterface::groupName(tnSystem::teTempCtrlType aeKind)
{
    return QLatin1String(kindName(aeKind));
}

tcTempCtrlInterface::tsDefaults tcTempCtrlInterface::defaults(tnSystem::teTempCtrlType aeKind)
{
    const QString cGroup = groupName(aeKind);
    auto fDefault = [&cGroup](const char *apKey) {
        const tsSettingSpec *pSpec = tnSettingsTable::find(cGroup, QLatin1String(apKey));
        return pSpec ? pSpec->mcDefault.toDouble() : 0.0;
    };
    return {fDefault("SetTemp"), fDefault("PID-P"), fDefault("PID-I"), fDefault("PID-D"), fDefault("SwitchVoltage")};
}

QString tcTempCtrlInterface::displayName(tnSystem::teTempCtrlType aeKind)
{
    return tnSystem::tempCtrlTypeNames().value(aeKind);
}

// ---- construction

tcTempCtrlInterface::tcTempCtrlInterface(tnSystem::teTempCtrlType aeKind, QObject *apParent)
    : tcKelmDevice(kindName(aeKind), apParent), meKind(aeKind), mpCanceller(new tcWaitCanceller),
      mpPollTimer(new QTimer(this)), mpResumeTimer(new QTimer(this)), mpExchangeThread(new QThread),
      mpExchangeContext(new QObject)
{
    mpExchangeThread->setObjectName(QStringLiteral("%1 exchanges").arg(groupName(aeKind)));
    mpExchangeContext->moveToThread(mpExchangeThread.get());
    connect(mpExchangeThread.get(), &QThread::finished, mpExchangeContext, &QObject::deleteLater);
    mpExchangeThread->start();
    qRegisterMetaType<tnSystem::teTempCtrlType>("tnSystem::teTempCtrlType");
    mcSettingsGroup = groupName(aeKind);
    mbEnabled = false;
    reportStatus(tr("Offline"), tcIndicator::Offline);
    emit connected(false);
    connect(mpPollTimer, &QTimer::timeout, this, &tcTempCtrlInterface::slot_timeout);
    mpResumeTimer->setInterval(cnResumeMs);
    connect(mpResumeTimer, &QTimer::timeout, this, &tcTempCtrlInterface::resumeTick);
}

tcTempCtrlInterface::~tcTempCtrlInterface()
{
    // Without a port a connector ends at its next look at it (even a replaced one that is finishing), and the
    // exchange thread's remaining reads are refused at once.
    mbClosing = true;
    disconnectDevice(false);
    waitForConnectors();
    mpExchangeThread->quit();
    mpExchangeThread->wait();
}

void tcTempCtrlInterface::connectorFinished()
{
    // Last touch of the device by a connector: after the unlock the device may be destroyed.
    QMutexLocker cLock(&mcRunningMutex);
    --mnRunningConnectors;
    mcRunningDone.wakeAll();
}

void tcTempCtrlInterface::waitForConnectors()
{
    QMutexLocker cLock(&mcRunningMutex);
    while (mnRunningConnectors > 0)
        mcRunningDone.wait(&mcRunningMutex);
}

void tcTempCtrlInterface::setTimings(int anReplyMs, int anProbeMs, int anRetryMs, int anPollMs)
{
    mnReplyMs = qMax(1, anReplyMs);
    mnProbeMs = qMax(1, anProbeMs);
    mnRetryMs = qMax(1, anRetryMs);
    mnPollMs = qMax(1, anPollMs);
}

// ---- tcKelmDevice

QWidget *tcTempCtrlInterface::createControlsWidget(QWidget *)
{
    // The controller has no control panel of its own.
    auto *pBox = new QMessageBox();
    pBox->setText(tr("No Controls"));
    return pBox;
}

tcSettingsWidget *tcTempCtrlInterface::createSettingsWidget(bool abExpert, QWidget *apParent)
{
    return new tcTempCtrlWidget(this, abExpert, apParent);
}

void tcTempCtrlInterface::loadSettings(tpSettings) {}

void tcTempCtrlInterface::saveSettings(tpSettings) {}

QString tcTempCtrlInterface::deviceName()
{
    return QString();
}

QString tcTempCtrlInterface::deviceInfo()
{
    return statusText();
}

void tcTempCtrlInterface::setEnabled(bool abEnabled)
{
    tcKelmDevice::setEnabled(abEnabled);
    if (!abEnabled)
        disconnectDevice(true);
}

// ---- connection

bool tcTempCtrlInterface::isConnected() const
{
    return mnOpenResult.load() == 1 && mpConnector.load() == nullptr;
}

QString tcTempCtrlInterface::portName() const
{
    QMutexLocker cLock(&mcModelMutex);
    return mcPortName;
}

void tcTempCtrlInterface::setModel(const QString &arModel)
{
    const bool b912 = arModel.contains(QLatin1String("5R6-912"));
    {
        QMutexLocker cLock(&mcModelMutex);
        mcModel = arModel;
    }
    mdTempDivisor = b912 ? 1000.0 : 100.0;
    mdOutputDivisor = b912 ? 54.61 : 6.83;
    mdVoltageDivisor = 1000.0;
}

QString tcTempCtrlInterface::model() const
{
    QMutexLocker cLock(&mcModelMutex);
    return mcModel;
}

void tcTempCtrlInterface::dropPort()
{
    QMutexLocker cLock(&mcExchangeMutex);
    if (mpPort) {
        mpPort->close();
        mpPort.reset();
    }
    mnOpenResult = 0;
}

void tcTempCtrlInterface::stopPollTimer()
{
    // The timers live in the device's thread; from any other thread their stop is queued.
    if (QThread::currentThread() == thread()) {
        mpPollTimer->stop();
        mpResumeTimer->stop();
    } else {
        QMetaObject::invokeMethod(
            this,
            [this] {
                mpPollTimer->stop();
                // A link dropped again since the stop was asked keeps coming back.
                if (!mbResuming.load())
                    mpResumeTimer->stop();
            },
            Qt::QueuedConnection);
    }
}

void tcTempCtrlInterface::startPollTimer()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A disconnection may have come between the request and now.
            if (mnOpenResult.load() == 1)
                mpPollTimer->start(mnPollMs.load());
        },
        Qt::QueuedConnection);
}

void tcTempCtrlInterface::disconnectDevice(bool abWait)
{
    std::unique_ptr<tcSerialDevice> pPort;
    // Before the cancel: an attempt to bring the link back that resets the canceller after it sees this.
    mbResuming = false;
    mbConnectorAbandoned = true;
    mpCanceller->cancel();
    {
        // From here on every exchange is refused.
        QMutexLocker cLock(&mcExchangeMutex);
        pPort = std::move(mpPort);
    }
    if (abWait && QThread::currentThread() == thread()) {
        while (mpConnector.load() != nullptr)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    if (pPort)
        pPort->close();
    pPort.reset();
    mnOpenResult = 0;
    mbTemperatureFresh = false;
    reportStatus(tr("Offline"), tcIndicator::Offline);
    emit connected(false);
    stopPollTimer();
}

void tcTempCtrlInterface::openPort()
{
    bool bHadPort = false;
    {
        QMutexLocker cLock(&mcExchangeMutex);
        bHadPort = mpPort != nullptr;
    }
    if (bHadPort)
        disconnectDevice(true);
    if (mbClosing.load())
        return;
    QMutexLocker cLock(&mcExchangeMutex);
    int nResult = 0;
    mpPort = newPort(nResult);
    mnOpenResult = nResult;
}

std::unique_ptr<tcSerialDevice> tcTempCtrlInterface::newPort(int &arResult)
{
    auto pPort = std::make_unique<tcSerialDevice>();
    const QByteArray cName = portName().toLocal8Bit();
    mpCanceller->reset();
    pPort->setCanceller(mpCanceller.get());
    arResult = pPort->open(cName.constData(), 19200);
    return pPort;
}

QByteArray tcTempCtrlInterface::probe(tcSerialDevice &arPort) const
{
    arPort.flush();
    // When sending fails the reply is simply missing.
    arPort.writeString(cpProbe);
    char aReply[cnReplyLength + 1];
    const int nRead = arPort.readString(aReply, cnReplyEnd, cnReplyLength, quint32(mnProbeMs.load()));
    return nRead == cnReplyLength ? QByteArray(aReply, nRead) : QByteArray();
}

bool tcTempCtrlInterface::Connect(const QString &arPortName)
{
    // A retry while the connector probes or initialises would take the port from under it; one that only
    // waits for a port that did not open is replaced, so that the port is opened anew.
    bool bRunning = false;
    {
        QMutexLocker cLock(&mcRunningMutex);
        bRunning = mnRunningConnectors > 0;
    }
    if (bRunning && !mbConnectorWaiting.load() && !arPortName.isEmpty() && arPortName == portName()) {
        DBGLINE(1) << "connector already running on" << arPortName;
        return true;
    }
    // Opening the port from scratch would only hold the link back longer.
    if (mbResuming.load() && !arPortName.isEmpty() && arPortName == portName()) {
        DBGLINE(1) << "link coming back on" << arPortName;
        return true;
    }
    disconnectDevice(true);
    if (arPortName.isEmpty()) {
        reportStatus(tr("No Device"), tcIndicator::Offline);
        return false;
    }
    reportStatus(tr("Opening %1").arg(arPortName), tcIndicator::Offline);
    {
        QMutexLocker cLock(&mcModelMutex);
        mcPortName = arPortName;
    }
    mbConnectorAbandoned = false;
    openPort();
    auto *pConnector = new tcTempCtrlConnector(this, true);
    mbConnectorWaiting = false;
    mpConnector = pConnector;
    {
        QMutexLocker cLock(&mcRunningMutex);
        ++mnRunningConnectors;
    }
    mcConnectorPool.start(pConnector);
    return true;
}

void tcTempCtrlInterface::connectorSleep(tcTempCtrlConnector *apConnector, int anMs)
{
    QElapsedTimer cClock;
    cClock.start();
    while (cClock.elapsed() < anMs && mpConnector.load() == apConnector) {
        {
            QMutexLocker cLock(&mcExchangeMutex);
            if (!mpPort)
                return;
        }
        QThread::msleep(quint32(qMin<qint64>(20, anMs - cClock.elapsed() + 1)));
    }
}

void tcTempCtrlInterface::runConnector(tcTempCtrlConnector *apConnector, bool abInitialise)
{
    // A disconnection that came before this connector ran took its port: it must not open another one, which
    // would keep it trying for as long as the port stays away while the disconnection waits for it.
    if (mbConnectorAbandoned.load()) {
        releaseConnector(apConnector, false);
        return;
    }
    dropPort();
    reportStatus(tr("Offline"), tcIndicator::Offline);
    emit connected(false);
    stopPollTimer();
    openPort();

    const QString cPort = portName();
    bool bOpenFailureShown = false;
    for (;;) {
        {
            QMutexLocker cLock(&mcExchangeMutex);
            if (!mpPort || mpConnector.load() != apConnector || mbConnectorAbandoned.load())
                break;
        }
        if (mnOpenResult.load() != 1 && !bOpenFailureShown) {
            // Told once per attempt; the main window's retry opens the port anew.
            bOpenFailureShown = true;
            const QString cText = tr("Cannot open port %1: %2").arg(cPort, openErrorText());
            setFault(cText);
            reportStatus(cText, tcIndicator::Offline);
        }
        if (mnOpenResult.load() == 1) {
            reportStatus(tr("Port %1 open").arg(cPort), tcIndicator::Initializing);
            bool bAnswered = false;
            {
                QMutexLocker cLock(&mcExchangeMutex);
                if (!mpPort)
                    break;
                // When sending fails the port still counts as open; later exchanges count their failures.
                bAnswered = probe(*mpPort).startsWith('*');
            }
            if (bAnswered)
                break;
            dropPort();
            reportStatus(tr("Offline"), tcIndicator::Offline);
            emit connected(false);
            stopPollTimer();
            const QString cText = tr("Port %1 does not respond as %2").arg(cPort, model());
            setFault(cText);
            reportStatus(cText, tcIndicator::Error);
            abInitialise = false;
            break;
        }
        if (mpConnector.load() == apConnector)
            mbConnectorWaiting = true;
        connectorSleep(apConnector, mnRetryMs.load());
    }
    releaseConnector(apConnector, abInitialise);
}

void tcTempCtrlInterface::releaseConnector(tcTempCtrlConnector *apConnector, bool abInitialise)
{
    // A disconnection raced with this connector: the port it may have opened is let go before the connector is
    // released, since the disconnection waits for that and a new connection may follow at once; the
    // disconnection reports the device offline.
    const bool bAbandoned = mbConnectorAbandoned.load();
    if (bAbandoned && mpConnector.load() == apConnector)
        dropPort();
    tcTempCtrlConnector *pExpected = apConnector;
    if (!mpConnector.compare_exchange_strong(pExpected, nullptr)) {
        qWarning() << "tcTempCtrlInterface::releaseConnector"
                   << "mpConnector=" << static_cast<void *>(pExpected) << "but"
                   << "apConnector=" << static_cast<void *>(apConnector);
        return;
    }
    if (!bAbandoned)
        finishConnection(abInitialise);
}

void tcTempCtrlInterface::finishConnection(bool abInitialise)
{
    if (mnOpenResult.load() == 1) {
        reportStatus(tr("Initializing..."), tcIndicator::Initializing);
        QStringList cUnconfirmed;
        if (abInitialise)
            cUnconfirmed = initController();
        // Six failed exchanges during the initialisation dropped the link, which reported Offline: that
        // stays the state, not "Connected" nor a list of unconfirmed registers.
        if (mnOpenResult.load() == 1) {
            setFault(QString());
            if (cUnconfirmed.isEmpty())
                reportStatus(tr("Connected"), tcIndicator::Connected);
            else
                reportStatus(tr("Controller did not confirm registers %1").arg(cUnconfirmed.join(QLatin1String(", "))),
                             tcIndicator::Warning);
        }
    }
    emit connected(mnOpenResult.load() == 1);
}

void tcTempCtrlInterface::startResuming()
{
    mbResuming = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (mbResuming.load() && !mpResumeTimer->isActive())
                mpResumeTimer->start();
        },
        Qt::QueuedConnection);
}

void tcTempCtrlInterface::resumeTick()
{
    if (!mbResuming.load()) {
        mpResumeTimer->stop();
        return;
    }
    if (mbResumeBusy)
        return;
    mbResumeBusy = true;
    postExchange([this] {
        const bool bBack = resumeAttempt();
        // The settings are written again: a controller that fell silent may have been switched off and on.
        if (bBack)
            finishConnection(true);
        QMetaObject::invokeMethod(
            this,
            [this, bBack] {
                mbResumeBusy = false;
                if (!bBack)
                    return;
                if (!mbResuming.load())
                    mpResumeTimer->stop();
                // The first reading follows at once, not a poll period later.
                if (mpPollTimer->isActive())
                    slot_timeout();
            },
            Qt::QueuedConnection);
    });
}

bool tcTempCtrlInterface::resumeAttempt()
{
    {
        // A connector (a new Connect) owns the port while it runs.
        QMutexLocker cLock(&mcRunningMutex);
        if (mnRunningConnectors > 0)
            return false;
    }
    QMutexLocker cLock(&mcExchangeMutex);
    int nResult = 0;
    std::unique_ptr<tcSerialDevice> pPort = newPort(nResult);
    // Checked after the canceller's reset: a disconnection from here on cuts the probe short.
    if (!mbResuming.load() || mbClosing.load() || nResult != 1)
        return false;
    // Only a reply that parses and reads a possible status word is a sign of life.
    const QByteArray cReply = probe(*pPort);
    if (!validReply(cReply) || cReply.startsWith("*XXX") || !plausible("05", convertStr(cReply.constData() + 1)))
        return false;
    // Open before no longer resuming: the main window's retry, which reads both flags from its own thread, must
    // never see the link neither open nor coming back and start a connection of its own.
    mpPort = std::move(pPort);
    mnOpenResult = 1;
    if (!mbResuming.exchange(false)) {
        mpPort.reset();
        mnOpenResult = 0;
        return false;
    }
    mnFailures = 0;
    return true;
}

QStringList tcTempCtrlInterface::initController()
{
    const QString cGroup = groupName(meKind);
    DBGLINE(1) << cGroup;
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->beginGroup(cGroup);
    const bool bEnabled = pSettings->value(QStringLiteral("enabled")).toBool();
    // The flag belongs to the device's thread, which reads it in the poll and the main window's retry.
    if (QThread::currentThread() == thread())
        mbEnabled = bEnabled;
    else
        QMetaObject::invokeMethod(this, [this, bEnabled] { mbEnabled = bEnabled; }, Qt::QueuedConnection);
    if (!bEnabled)
        return QStringList();

    bool bOk = false;
    const int nVersion = readCmd(bOk, "00");
    mnVersion = bOk ? nVersion : 0;
    DBGLINE(1) << "Controller version  = " << quint32(mnVersion.load());

    QStringList cUnconfirmed;
    const QString cInitFile = pSettings->value(QStringLiteral("ControllerInitFile")).toString();
    if (!cInitFile.isEmpty())
        cUnconfirmed = writeControllerInitFile(cInitFile);

    auto number = [&](const char *apKey) { return pSettings->value(QLatin1String(apKey)).toDouble(); };
    auto note = [&](bool abConfirmed, const char *apCode) {
        if (!abConfirmed && !cUnconfirmed.contains(QLatin1String(apCode)))
            cUnconfirmed << QLatin1String(apCode);
    };
    note(setTemp(number("SetTemp")), "10");
    note(setPropBW(number("PID-P")), "11");
    note(setIntGain(number("PID-I")), "12");
    note(setDevGain(number("PID-D")), "13");
    note(setSwitchVolt(number("SwitchVoltage")), "16");

    // C prefixes: "0x" hexadecimal, a leading "0" octal, else decimal.
    bool bMask = false;
    const int nMask = pSettings->value(QStringLiteral("NormalStatus")).toString().trimmed().toInt(&bMask, 0);
    mnNormalMask = bMask ? nMask : 0;
    pSettings->endGroup();

    if (mnOpenResult.load() == 1) {
        mnFailures = 0;
        startPollTimer();
    }
    return cUnconfirmed;
}

// ---- readings

double tcTempCtrlInterface::temperature() const
{
    return mnTemperature.load() / mdTempDivisor.load();
}

double tcTempCtrlInterface::outputPercent() const
{
    return mnOutput.load() / mdOutputDivisor.load();
}

double tcTempCtrlInterface::voltage() const
{
    return mnVoltage.load() / mdVoltageDivisor.load();
}

int tcTempCtrlInterface::alarmBits() const
{
    return mnAlarm.load() & ~mnNormalMask.load();
}

QString tcTempCtrlInterface::statusText() const
{
    if (!mbEnabled)
        return tr("%1 disabled").arg(displayName(meKind));
    const QString cFault = faultText();
    if (!cFault.isEmpty())
        return cFault;
    if (mnOpenResult.load() != 1)
        return openErrorText();
    const QString cAlarm = alarmBits() == 0
                               ? QString()
                               : QStringLiteral(" -- ALARM 0x%1").arg(mnAlarm.load(), 2, 16, QLatin1Char('0'));
    return tr("T=%1%2C Out=%3%%4")
        .arg(QString::number(temperature(), 'g', 6))
        .arg(QChar(176))
        .arg(int(outputPercent()))
        .arg(cAlarm);
}

QString tcTempCtrlInterface::faultText() const
{
    QMutexLocker cLock(&mcModelMutex);
    return mcFault;
}

void tcTempCtrlInterface::setFault(const QString &arText)
{
    bool bEnded = false;
    {
        QMutexLocker cLock(&mcModelMutex);
        bEnded = arText.isEmpty() && !mcFault.isEmpty();
        mcFault = arText;
    }
    if (bEnded)
        emit faultCleared();
}

QString tcTempCtrlInterface::openErrorText() const
{
    return tcSerialDevice::openResultText(mnOpenResult.load());
}

QString tcTempCtrlInterface::infoText() const
{
    if (mnOpenResult.load() != 1)
        return tr("Not connected.");
    return tr("Port: %1<br>").arg(portName().toHtmlEscaped())
           + tr("Controller FW: %1<br>").arg(quint32(mnVersion.load()));
}

// ---- the poll

void tcTempCtrlInterface::slot_timeout()
{
    if (mbPollBusy) {
        // A slow or silent controller holds the poll under way: this tick follows it at once, so that a
        // controller that answers again shows within one reply time rather than a tick later.
        mbPollDeferred = true;
        return;
    }
    if (!mbEnabled) {
        mnTemperature = 0;
        mbTemperatureFresh = false;
    }
    mbPollBusy = true;
    const bool bEnabled = mbEnabled;
    QMetaObject::invokeMethod(
        mpExchangeContext,
        [this, bEnabled] {
            const tsPoll sPoll = pollExchanges(bEnabled);
            QMetaObject::invokeMethod(this, [this, sPoll] { showPoll(sPoll); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void tcTempCtrlInterface::postExchange(std::function<void()> afWork)
{
    QMetaObject::invokeMethod(mpExchangeContext, std::move(afWork), Qt::QueuedConnection);
}

bool tcTempCtrlInterface::plausible(const char *apCode, int anValue) const
{
    // Bounds of what the controller can report: its 16-bit status word, a sensor reading that is not below
    // absolute zero nor beyond any sensor it takes, a drive of at most full scale, a supply voltage.
    const QByteArray cCode(apCode);
    if (cCode == "05")
        return anValue >= 0 && anValue <= 0xffff;
    if (cCode == "01") {
        const double dDegrees = anValue / mdTempDivisor.load();
        return dDegrees >= -273.15 && dDegrees <= 1000.0;
    }
    if (cCode == "02")
        return std::fabs(anValue / mdVoltageDivisor.load()) <= 100.0;
    if (cCode == "04")
        return std::fabs(anValue / mdOutputDivisor.load()) <= 100.5;
    return true;
}

int tcTempCtrlInterface::pollRead(const char *apCode, bool &arOk, QString &arFailure)
{
    const int nValue = readCmd(arOk, apCode);
    if (!arOk) {
        arFailure = QStringLiteral("no valid reply to %1").arg(QLatin1String(apCode));
    } else if (!plausible(apCode, nValue)) {
        arOk = false;
        arFailure = QStringLiteral("value of %1 out of range: %2").arg(QLatin1String(apCode)).arg(nValue);
    }
    return arOk ? nValue : 0;
}

tcTempCtrlInterface::tsPoll tcTempCtrlInterface::pollExchanges(bool abEnabled)
{
    tsPoll sPoll;
    bool bOk = false;
    const int nAlarm = pollRead("05", bOk, sPoll.mcFailure);
    // An unanswered read says nothing about the alarms: the word is kept.
    if (bOk && nAlarm != mnAlarm.load()) {
        mnAlarm = nAlarm;
        if (nAlarm != mnNormalMask.load())
            sPoll.mcAlarm = QStringLiteral("ALARM %1").arg(nAlarm, 4, 16, QLatin1Char(' '));
    }
    if (bOk) {
        // A failed read keeps the last good reading (the temperature marked stale), never 0.
        const int nTemperature = pollRead("01", bOk, sPoll.mcFailure);
        if (bOk) {
            mnTemperature = nTemperature;
            sPoll.mbFresh = abEnabled;
            const int nVoltage = pollRead("02", bOk, sPoll.mcFailure);
            if (bOk) {
                mnVoltage = nVoltage;
                const int nOutput = pollRead("04", bOk, sPoll.mcFailure);
                if (bOk)
                    mnOutput = nOutput;
            }
        }
    }
    sPoll.mbOk = bOk;
    return sPoll;
}

void tcTempCtrlInterface::showPoll(const tsPoll &arPoll)
{
    mbPollBusy = false;
    tcIndicator::teStatus eStatus = mbEnabled ? tcIndicator::Connected : tcIndicator::Disabled;
    // An alarm that stays set is a warning that stays; its first poll names the new alarm word.
    if (!arPoll.mcAlarm.isEmpty() || (mbEnabled && alarmBits() != 0))
        eStatus = tcIndicator::Warning;
    mbTemperatureFresh = arPoll.mbFresh;
    // A poll that ended with the link (its port lost) leaves the reason the loss gave.
    const bool bLinkUp = mnOpenResult.load() == 1;
    if (!arPoll.mbOk) {
        eStatus = tcIndicator::Error;
        if (!mbPollFailing)
            qWarning() << "tcTempCtrlInterface::slot_timeout" << displayName(meKind) << "poll failed:"
                       << arPoll.mcFailure;
        mbPollFailing = true;
        if (bLinkUp)
            setFault(tr("%1 poll failed: %2").arg(displayName(meKind), arPoll.mcFailure));
    } else {
        if (mbPollFailing) {
            qInfo() << "tcTempCtrlInterface::slot_timeout" << displayName(meKind) << "poll answered again";
            mbPollFailing = false;
        }
        setFault(QString());
    }
    if (bLinkUp || arPoll.mbOk)
        emit status(eStatus, arPoll.mcAlarm.isEmpty() ? statusText() : arPoll.mcAlarm);
    emit sig_updateTempCtrl_status(meKind);
    // While polls fail they follow each other quickly, so that the end of the fault is seen at once.
    const int nPace = arPoll.mbOk ? mnPollMs.load() : qMin(mnPollMs.load(), cnResumeMs);
    if (mpPollTimer->isActive() && mpPollTimer->interval() != nPace)
        mpPollTimer->start(nPace);
    if (mbPollDeferred) {
        mbPollDeferred = false;
        if (mpPollTimer->isActive()) // not after a disconnection
            slot_timeout();
    }
}

// ---- register protocol

QByteArray tcTempCtrlInterface::buildFrame(const char *apCode, int anValue)
{
    QByteArray cCode = apCode ? QByteArray(apCode).left(2) : QByteArray();
    cCode = cCode.rightJustified(2, ' ');
    QByteArray cText = "*00" + cCode + QByteArray::number(quint32(anValue), 16).rightJustified(8, '0');
    unsigned nSum = 0;
    for (int n = 1; n < cText.size() && n <= 12; ++n)
        nSum += static_cast<unsigned char>(cText.at(n));
    cText += QByteArray::number(nSum % 256, 16).rightJustified(2, '0');
    cText += '\r';
    return cText;
}

int tcTempCtrlInterface::convertStr(const char *apField, bool *apRefused)
{
    if (apRefused)
        *apRefused = false;
    if (!apField)
        return 0;
    if (std::strncmp(apField, "XXX", 3) == 0) {
        qWarning() << "tcTempCtrlInterface::convertStr"
                   << "Checksum error" << QByteArray(apField, int(strnlen(apField, 8)));
        if (apRefused)
            *apRefused = true;
        return 0;
    }
    quint32 nValue = 0;
    for (int n = 0; n < 8 && apField[n] != '\0' && apField[n] != cnReplyEnd; ++n) {
        const char c = apField[n];
        quint32 nDigit = 0;
        if (c >= '0' && c <= '9')
            nDigit = quint32(c - '0');
        else if (c >= 'a' && c <= 'f')
            nDigit = quint32(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') // upper-case digits read as their value
            nDigit = quint32(c - 'A' + 10);
        // any other character counts 0
        nValue = nValue * 16 + nDigit;
    }
    return int(qint32(nValue));
}

bool tcTempCtrlInterface::validReply(const QByteArray &arReply)
{
    if (arReply.size() != cnReplyLength || arReply.at(0) != '*' || arReply.at(cnReplyLength - 1) != cnReplyEnd)
        return false;
    const QByteArray cField = arReply.mid(1, 8);
    const bool bRefusal = cField.startsWith("XXX");
    unsigned nSum = 0;
    for (const char c : cField) {
        if (!isFieldDigit(c) && !(bRefusal && c == 'X'))
            return false;
        nSum += static_cast<unsigned char>(c);
    }
    const QByteArray cSum = arReply.mid(9, 2);
    if (!isFieldDigit(cSum.at(0)) || !isFieldDigit(cSum.at(1)))
        return false;
    return cSum.toUInt(nullptr, 16) == nSum % 256;
}

int tcTempCtrlInterface::readCmd(bool &arOk, const char *apCode)
{
    arOk = false;
    QMutexLocker cLock(&mcExchangeMutex);
    if (!mpPort || mpConnector.load() != nullptr)
        return 0;
    ++mnFailures;
    int nValue = 0;
    bool bSent = true;
    QByteArray cReply;
    if (apCode) {
        // A late reply of an earlier, timed-out exchange must not be taken for this one.
        mpPort->flush();
        bSent = mpPort->writeString(buildFrame(apCode, 0).constData()) == 1;
    }
    if (bSent) {
        char aReply[cnReplyLength + 1];
        const int nRead = mpPort->readString(aReply, cnReplyEnd, cnReplyLength, quint32(mnReplyMs.load()));
        const QByteArray cRaw(aReply, qMax(0, nRead));
        if (nRead == cnReplyLength && !validReply(cRaw)) {
            // Line noise or a confused controller: a failed exchange, never a reading.
            if (!mbReplyFaultLogged.exchange(true))
                qWarning() << "tcTempCtrlInterface::readCmd" << displayName(meKind) << "malformed reply to"
                           << (apCode ? apCode : "none") << cRaw;
        } else if (nRead == cnReplyLength) {
            mbReplyFaultLogged = false;
            bool bRefused = false;
            nValue = convertStr(aReply + 1, &bRefused);
            // A refusal is still an answer: the link is alive.
            mnFailures = 0;
            arOk = !bRefused;
            cReply = QByteArray(aReply, nRead);
            DBGLINE(2) << ": CMD = " << (apCode ? apCode : "none")
                       << ":RESP = " << cReply << "(" << nValue << ")";
        }
    }
    // A write that fails or a line that hung up (the port layer closed it) is an adapter gone: the port is let
    // go at once, so that the adapter is found again under its name when it comes back.
    const bool bLineLost = mpPort && (!bSent || !mpPort->isOpen());
    if (bLineLost || mnFailures.load() > cnMaxFailures) {
        arOk = false;
        const QString cPort = portName();
        const QString cText = !bLineLost ? tr("Port %1: no reply to %2 exchanges in a row").arg(cPort).arg(cnMaxFailures + 1)
                              : bSent    ? tr("Port %1 lost: the line hung up").arg(cPort)
                                         : tr("Port %1 lost: writing failed").arg(cPort);
        if (bLineLost)
            qWarning().noquote() << displayName(meKind) << cText;
        disconnectDevice(true);
        if (!mbClosing.load())
            startResuming();
        setFault(cText);
        reportStatus(cText, tcIndicator::Offline);
        emit sig_updateTempCtrl_status(meKind);
    }
    return arOk ? nValue : 0;
}

bool tcTempCtrlInterface::writeCmd(const char *apCode, int anValue)
{
    QMutexLocker cLock(&mcExchangeMutex);
    if (!mpPort || mpConnector.load() != nullptr)
        return false;
    const QByteArray cFrame = buildFrame(apCode, anValue);
    mpPort->flush();
    const qint8 nSent = mpPort->writeString(cFrame.constData());
    DBGLINE(2) << ": CMD = " << (apCode ? apCode : "") << ":VAL =" << anValue
               << ":STR = " << cFrame << "(" << nSent << ")";
    if (nSent != 1)
        return false;
    bool bOk = false;
    const int nEcho = readCmd(bOk, nullptr);
    return bOk && nEcho == anValue;
}

bool tcTempCtrlInterface::writeRegister(teRegister aeRegister, double adValue)
{
    const tsRegister &rRegister = caRegisters[aeRegister];
    if (debugLevel() >= 1)
        qDebug() << rRegister.mpSetTag << "[" << debugName() << 1 << "]" << adValue;
    return writeCmd(rRegister.mpWrite, toRegister(adValue, rRegister.mdScale));
}

double tcTempCtrlInterface::readRegister(teRegister aeRegister, bool &arOk)
{
    const tsRegister &rRegister = caRegisters[aeRegister];
    const double dValue = readCmd(arOk, rRegister.mpRead) / rRegister.mdScale;
    if (debugLevel() >= 1)
        qDebug() << rRegister.mpGetTag << "[" << debugName() << 1 << "]" << dValue;
    return dValue;
}

bool tcTempCtrlInterface::setTemp(double adDegrees) { return writeRegister(eRegTemp, adDegrees); }
bool tcTempCtrlInterface::setPropBW(double adP) { return writeRegister(eRegPropBW, adP); }
bool tcTempCtrlInterface::setIntGain(double adI) { return writeRegister(eRegIntGain, adI); }
bool tcTempCtrlInterface::setDevGain(double adD) { return writeRegister(eRegDevGain, adD); }
bool tcTempCtrlInterface::setSwitchVolt(double adVolts) { return writeRegister(eRegSwitchVolt, adVolts); }
bool tcTempCtrlInterface::setOutputEnable(bool abEnabled) { return writeRegister(eRegOutputEnable, abEnabled ? 1 : 0); }
double tcTempCtrlInterface::getTemp(bool &arOk) { return readRegister(eRegTemp, arOk); }
double tcTempCtrlInterface::getPropBW(bool &arOk) { return readRegister(eRegPropBW, arOk); }
double tcTempCtrlInterface::getIntGain(bool &arOk) { return readRegister(eRegIntGain, arOk); }
double tcTempCtrlInterface::getDevGain(bool &arOk) { return readRegister(eRegDevGain, arOk); }
double tcTempCtrlInterface::getSwitchVolt(bool &arOk) { return readRegister(eRegSwitchVolt, arOk); }
int tcTempCtrlInterface::getOutputEnable(bool &arOk) { return int(readRegister(eRegOutputEnable, arOk)); }

// ---- settings file

void tcTempCtrlInterface::readAndWriteAllSettingsToFile(const QString &arPath)
{
    // Written by hand in the settings class's INI form (its key encoding included, "#" as "%23") so that
    // the lines keep the reading order: loaded back as an initialisation file, the writes go out in the
    // order the registers were read.
    QSaveFile cFile(arPath);
    if (!cFile.open(QIODevice::WriteOnly))
        return;
    QByteArray cText("[InitializationSettings]\n");
    for (const tsDumpEntry &rEntry : caDump) {
        bool bOk = false;
        const int nValue = readCmd(bOk, rEntry.mpRead);
        if (!bOk) {
            qWarning() << "tcTempCtrlInterface::readAndWriteAllSettingsToFile"
                       << "Error with command" << rEntry.mpRead;
            break;
        }
        cText += QByteArray(rEntry.mpKey).replace("#", "%23") + '=' + QByteArray::number(nValue) + '\n';
    }
    if (cFile.write(cText) == cText.size())
        cFile.commit();
}

QStringList tcTempCtrlInterface::writeControllerInitFile(const QString &arPath)
{
    QStringList cUnconfirmed;
    QFile cFile(arPath);
    if (!cFile.open(QIODevice::ReadOnly))
        return cUnconfirmed;
    // An initialisation file is a few kilobytes; anything far beyond is no such file.
    const qint64 nMaxSize = 1024 * 1024;
    if (cFile.size() > nMaxSize) {
        qWarning() << "tcTempCtrlInterface::writeControllerInitFile" << "file too large" << arPath;
        return cUnconfirmed;
    }
    static const QRegularExpression scLine(QStringLiteral("^[0-9a-f]{2}="));
    const QStringList cLines = QString::fromUtf8(cFile.readAll()).split(QLatin1Char('\n'));
    for (QString cLine : cLines) {
        if (cLine.endsWith(QLatin1Char('\r')))
            cLine.chop(1);
        if (!scLine.match(cLine).hasMatch())
            continue;
        const QStringList cParts = cLine.split(QLatin1Char('='), Qt::KeepEmptyParts);
        if (cParts.size() != 2) {
            DBGLINE(1) << "malformed line" << cLine;
            continue;
        }
        bool bNumber = false;
        int nValue = cParts.at(1).trimmed().toInt(&bNumber, 10);
        if (!bNumber)
            nValue = 0;
        const QByteArray cCode = cParts.at(0).toLatin1();
        if (!writeCmd(cCode.constData(), nValue) && !cUnconfirmed.contains(cParts.at(0)))
            cUnconfirmed << cParts.at(0);
    }
    return cUnconfirmed;
}

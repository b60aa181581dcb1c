#include "devices/tcTempCtrlInterface.h"

#include "devices/tcSerialDevice.h"
#include "devices/tcTempCtrlConnector.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextStream>
#include <QThread>
#include <QThreadPool>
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
    switch (aeKind) {
    case tnSystem::eTempCtrlCuvette:
    case tnSystem::eTempCtrlLensHolder:
        return {25.0, 1.8, 0.6, 0.01, 2.5};
    case tnSystem::eTempCtrlVial:
        return {25.1, 2.0, 1.0, 0.01, 5.0};
    }
    return {0.0, 0.0, 0.0, 0.0, 0.0};
}

QString tcTempCtrlInterface::displayName(tnSystem::teTempCtrlType aeKind)
{
    return tnSystem::tempCtrlTypeNames().value(aeKind);
}

// ---- construction

tcTempCtrlInterface::tcTempCtrlInterface(tnSystem::teTempCtrlType aeKind, QObject *apParent)
    : tcKelmDevice(kindName(aeKind), apParent), meKind(aeKind), mpPollTimer(new QTimer(this))
{
    qRegisterMetaType<tnSystem::teTempCtrlType>("tnSystem::teTempCtrlType");
    mcSettingsGroup = groupName(aeKind);
    mbEnabled = false;
    reportStatus(tr("Offline"), tcIndicator::Offline);
    emit connected(false);
    connect(mpPollTimer, &QTimer::timeout, this, &tcTempCtrlInterface::slot_timeout);
}

tcTempCtrlInterface::~tcTempCtrlInterface()
{
    // A connector may still be using the device (even a replaced one that is finishing).
    disconnectDevice(true);
    waitForConnectors();
}

void tcTempCtrlInterface::waitForConnectors()
{
    while (mnRunningConnectors.load() > 0) {
        if (QThread::currentThread() == thread())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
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

tcSettingsWidget *tcTempCtrlInterface::createSettingsWidget(bool, QWidget *)
{
    // The controller's settings page is a widget of its own that is not part of this program yet.
    return nullptr;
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
    // The timer lives in the device's thread; from any other thread its stop is queued.
    if (QThread::currentThread() == thread())
        mpPollTimer->stop();
    else
        QMetaObject::invokeMethod(this, [this] { mpPollTimer->stop(); }, Qt::QueuedConnection);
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
    auto pPort = std::make_unique<tcSerialDevice>();
    const QByteArray cName = portName().toLocal8Bit();
    QMutexLocker cLock(&mcExchangeMutex);
    mnOpenResult = pPort->open(cName.constData(), 19200);
    mpPort = std::move(pPort);
}

bool tcTempCtrlInterface::Connect(const QString &arPortName)
{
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
    openPort();
    auto *pConnector = new tcTempCtrlConnector(this, true);
    mpConnector = pConnector;
    mnRunningConnectors.fetch_add(1);
    QThreadPool::globalInstance()->start(pConnector);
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
    dropPort();
    reportStatus(tr("Offline"), tcIndicator::Offline);
    emit connected(false);
    stopPollTimer();
    openPort();

    const QString cPort = portName();
    for (;;) {
        {
            QMutexLocker cLock(&mcExchangeMutex);
            if (!mpPort || mpConnector.load() != apConnector)
                break;
        }
        reportStatus(tr("Port %1 open").arg(cPort), tcIndicator::Initializing);
        if (mnOpenResult.load() == 1) {
            bool bAnswered = false;
            {
                QMutexLocker cLock(&mcExchangeMutex);
                if (!mpPort)
                    break;
                mpPort->flush();
                // When sending fails the port still counts as open; later exchanges count their failures.
                mpPort->writeString(cpProbe);
                char aReply[cnReplyLength + 1];
                const int nRead = mpPort->readString(aReply, cnReplyEnd, cnReplyLength, quint32(mnProbeMs.load()));
                bAnswered = nRead == cnReplyLength && aReply[0] == '*';
            }
            if (bAnswered)
                break;
            dropPort();
            reportStatus(tr("Offline"), tcIndicator::Offline);
            emit connected(false);
            stopPollTimer();
            reportStatus(tr("Port %1 does not respond as %2").arg(cPort, model()), tcIndicator::Error);
            abInitialise = false;
            break;
        }
        connectorSleep(apConnector, mnRetryMs.load());
    }
    releaseConnector(apConnector, abInitialise);
}

void tcTempCtrlInterface::releaseConnector(tcTempCtrlConnector *apConnector, bool abInitialise)
{
    tcTempCtrlConnector *pExpected = apConnector;
    if (!mpConnector.compare_exchange_strong(pExpected, nullptr)) {
        qWarning() << "tcTempCtrlInterface::releaseConnector"
                   << "mpConnector=" << static_cast<void *>(pExpected) << "but"
                   << "apConnector=" << static_cast<void *>(apConnector);
        return;
    }
    if (mnOpenResult.load() == 1) {
        reportStatus(tr("Initializing..."), tcIndicator::Initializing);
        QStringList cUnconfirmed;
        if (abInitialise)
            cUnconfirmed = initController();
        // Six failed exchanges during the initialisation dropped the link, which reported Offline: that
        // stays the state, not "Connected" nor a list of unconfirmed registers.
        if (mnOpenResult.load() == 1) {
            if (cUnconfirmed.isEmpty())
                reportStatus(tr("Connected"), tcIndicator::Connected);
            else
                reportStatus(tr("Controller did not confirm registers %1").arg(cUnconfirmed.join(QLatin1String(", "))),
                             tcIndicator::Warning);
        }
    }
    emit connected(mnOpenResult.load() == 1);
}

QStringList tcTempCtrlInterface::initController()
{
    const QString cGroup = groupName(meKind);
    DBGLINE(1) << cGroup;
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->beginGroup(cGroup);
    const bool bEnabled = pSettings->value(QStringLiteral("enabled"), false).toBool();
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

    const tsDefaults sDefaults = defaults(meKind);
    auto number = [&](const char *apKey, double adDefault) {
        return pSettings->value(QLatin1String(apKey), adDefault).toDouble();
    };
    auto note = [&](bool abConfirmed, const char *apCode) {
        if (!abConfirmed && !cUnconfirmed.contains(QLatin1String(apCode)))
            cUnconfirmed << QLatin1String(apCode);
    };
    note(setTemp(number("SetTemp", sDefaults.mdSetTemp)), "10");
    note(setPropBW(number("PID-P", sDefaults.mdP)), "11");
    note(setIntGain(number("PID-I", sDefaults.mdI)), "12");
    note(setDevGain(number("PID-D", sDefaults.mdD)), "13");
    note(setSwitchVolt(number("SwitchVoltage", sDefaults.mdSwitchVoltage)), "16");

    // C prefixes: "0x" hexadecimal, a leading "0" octal, else decimal.
    bool bMask = false;
    const int nMask = pSettings->value(QStringLiteral("NormalStatus"), QStringLiteral("10")).toString().trimmed().toInt(&bMask, 0);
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

QString tcTempCtrlInterface::openErrorText() const
{
    switch (mnOpenResult.load()) {
    case 1:
        return tr("Success");
    case 0:
        return tr("Invalid device");
    case -1:
        return tr("Device not found");
    case -2:
        return tr("Error while opening the device");
    case -3:
        return tr("Error while getting port parameters");
    case -4:
        return tr("Speed (baud) not recognized");
    case -5:
        return tr("Error while writing port parameters");
    case -6:
        return tr("Error while writing timeout parameters");
    default:
        return QString();
    }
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
    tcIndicator::teStatus eStatus = tcIndicator::Connected;
    QString cMessage;
    if (!mbEnabled) {
        eStatus = tcIndicator::Disabled;
        mnTemperature = 0;
        mbTemperatureFresh = false;
    }
    bool bOk = false;
    const int nAlarm = readCmd(bOk, "05");
    // An unanswered read says nothing about the alarms: the word is kept.
    if (bOk && nAlarm != mnAlarm.load()) {
        mnAlarm = nAlarm;
        if (nAlarm != mnNormalMask.load()) {
            cMessage = QStringLiteral("ALARM %1").arg(nAlarm, 4, 16, QLatin1Char(' '));
            eStatus = tcIndicator::Warning;
        }
    }
    bool bTemperature = false;
    if (bOk) {
        const int nTemperature = readCmd(bOk, "01");
        if (bOk) {
            // A failed read keeps the last good temperature (marked stale), never 0 degrees.
            mnTemperature = nTemperature;
            bTemperature = mbEnabled;
            mnVoltage = readCmd(bOk, "02");
            if (bOk)
                mnOutput = readCmd(bOk, "04");
        }
    }
    mbTemperatureFresh = bTemperature;
    if (!bOk)
        eStatus = tcIndicator::Error;
    if (cMessage.isEmpty())
        cMessage = statusText();
    emit status(eStatus, cMessage);
    emit sig_updateTempCtrl_status(meKind);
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
        if (nRead == cnReplyLength && aReply[cnReplyLength - 1] == cnReplyEnd) {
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
    if (mnFailures.load() > cnMaxFailures) {
        arOk = false;
        disconnectDevice(true);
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

bool tcTempCtrlInterface::setTemp(double adDegrees)
{
    DBGLINE(1) << adDegrees;
    return writeCmd("10", toRegister(adDegrees, 100.0));
}

bool tcTempCtrlInterface::setPropBW(double adP)
{
    DBGLINE(1) << adP;
    return writeCmd("11", toRegister(adP, 100.0));
}

bool tcTempCtrlInterface::setIntGain(double adI)
{
    DBGLINE(1) << adI;
    return writeCmd("12", toRegister(adI, 100.0));
}

bool tcTempCtrlInterface::setDevGain(double adD)
{
    DBGLINE(1) << adD;
    return writeCmd("13", toRegister(adD, 100.0));
}

bool tcTempCtrlInterface::setSwitchVolt(double adVolts)
{
    DBGLINE(1) << adVolts;
    return writeCmd("16", toRegister(adVolts, 1000.0));
}

bool tcTempCtrlInterface::setOutputEnable(bool abEnabled)
{
    DBGLINE(1) << abEnabled;
    return writeCmd("1d", abEnabled ? 1 : 0);
}

double tcTempCtrlInterface::getTemp(bool &arOk)
{
    const double dValue = readCmd(arOk, "40") / 100.0;
    DBGLINE(1) << dValue;
    return dValue;
}

double tcTempCtrlInterface::getPropBW(bool &arOk)
{
    const double dValue = readCmd(arOk, "41") / 100.0;
    DBGLINE(1) << dValue;
    return dValue;
}

double tcTempCtrlInterface::getIntGain(bool &arOk)
{
    const double dValue = readCmd(arOk, "42") / 100.0;
    DBGLINE(1) << dValue;
    return dValue;
}

double tcTempCtrlInterface::getDevGain(bool &arOk)
{
    const double dValue = readCmd(arOk, "43") / 100.0;
    DBGLINE(1) << dValue;
    return dValue;
}

double tcTempCtrlInterface::getSwitchVolt(bool &arOk)
{
    const double dValue = readCmd(arOk, "46") / 1000.0;
    DBGLINE(1) << dValue;
    return dValue;
}

int tcTempCtrlInterface::getOutputEnable(bool &arOk)
{
    const int nValue = readCmd(arOk, "4d");
    DBGLINE(1) << nValue;
    return nValue;
}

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

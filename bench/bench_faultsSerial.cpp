// Serial device faults against the simulator: for the temperature controller, the temperature monitor's
// board, the serial lighting controller and an unplugged serial line, and each fault, how long until the
// device shows it, how long until it recovers once the fault ends, the longest stall of the GUI thread
// meanwhile and the log lines per second during the fault. Runs with the devices' real timings (about three minutes) and prints a table.
// A second table holds faults that come back after each recovery ("fault repeats after recovery"), ten seconds
// each: how often the device reported Connected after another state, how often it connected anew, the log
// lines per second.
//   bench_faultsSerial [--quick | --repeats]   (--quick: the temperature controller only, healthy and silent;
//   --repeats: the second table only)
// Each device's "none" row is the healthy reference: the GUI-thread stall that the machine's own load gives.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <stdlib.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include "benchStallMeter.h"
#include "core/tcSettings.h"
#include "devices/tcLightingIfaceAdvIllum.h"
#include "devices/tcSerialDevice.h"
#include "devices/tcTempCtrlInterface.h"
#include "devices/tcTempMonitor.h"
#include "sim/lib/lighting/tcSimAdvIllumEndpoint.h"
#include "sim/lib/stage/tcSimStagePtyLink.h"
#include "sim/lib/tcSimDaqBoard.h"
#include "sim/lib/tcSimLink.h"
#include "sim/lib/tcSimTempCtrl.h"
#include "sim/lib/tcSimWorld.h"

namespace
{
std::atomic<int> gnLogLines{0};

void countingHandler(QtMsgType aeType, const QMessageLogContext &, const QString &)
{
    if (aeType != QtDebugMsg)
        ++gnLogLines;
}

// The simulated instrument on its own thread, as the real one is outside the process.
class tcSimHost
{
public:
    tcSimHost()
    {
        mpContext = new QObject;
        mpContext->moveToThread(&mcThread);
        QObject::connect(&mcThread, &QThread::finished, mpContext, &QObject::deleteLater);
        mcThread.start();
        call([this] { mpWorld = new tcSimWorld(mpContext); });
    }
    ~tcSimHost()
    {
        mcThread.quit();
        mcThread.wait();
    }
    void call(const std::function<void()> &afDo) { QMetaObject::invokeMethod(mpContext, afDo, Qt::BlockingQueuedConnection); }
    // Opens an endpoint on a new pseudo-terminal; returns the port name.
    QString attach(tcSimEndpoint *apEndpoint)
    {
        QString cPort;
        call([&] {
            auto pLink = std::make_unique<tcSimPtyLink>();
            pLink->open();
            cPort = pLink->portName();
            apEndpoint->attach(std::move(pLink));
        });
        return cPort;
    }
    void setFault(tcSimEndpoint *apEndpoint, tcSimEndpoint::teFault aeFault)
    {
        call([&] { apEndpoint->setFault(aeFault); });
    }
    tcSimWorld *world() const { return mpWorld; }
    QObject *context() const { return mpContext; }

private:
    QThread mcThread;
    QObject *mpContext;
    tcSimWorld *mpWorld = nullptr;
};

// Runs the event loop until afDone or anMs; the milliseconds it took, -1 when it never happened.
qint64 waitUntil(const std::function<bool()> &afDone, int anMs)
{
    QElapsedTimer cClock;
    cClock.start();
    while (!afDone()) {
        if (cClock.elapsed() > anMs)
            return -1;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return cClock.elapsed();
}

void runFor(int anMs)
{
    waitUntil([] { return false; }, anMs);
}

struct tsRow
{
    const char *mpDevice;
    const char *mpFault;
    qint64 mnShownMs;   // -1: never shown on the indicator
    qint64 mnRecoverMs; // -1: did not recover within the wait
    double mdStallMs;
    double mdLogPerSecond;
    QByteArray mcNote; // the reason the indicator showed, or a remark
};

// The healthy line: the stall that the machine's own scheduling gives.
void measureHealthy(tsRow &arRow, tcStallMeter &arStall, int anMs)
{
    runFor(anMs);
    arRow.mdStallMs = arStall.worstMs();
    arRow.mdLogPerSecond = gnLogLines.load() * 1000.0 / anMs;
    arRow.mcNote = "no fault: reference";
}

void printRow(const tsRow &arRow)
{
    auto ms = [](qint64 anMs) { return anMs < 0 ? QByteArray("-") : QByteArray::number(anMs); };
    std::printf("%-22s %-13s %10s %12s %10.1f %9.2f  %s\n", arRow.mpDevice, arRow.mpFault, ms(arRow.mnShownMs).constData(),
                ms(arRow.mnRecoverMs).constData(), arRow.mdStallMs, arRow.mdLogPerSecond, arRow.mcNote.constData());
    std::fflush(stdout);
}

// The lens-holder temperature controller on a port, with the main window's one-second retry and the last
// status it reported; connected and reading when made (or after 20 s).
class tcWatchedTempCtrl
{
public:
    explicit tcWatchedTempCtrl(const QString &arPort) : mcPort(arPort)
    {
        mcDevice.setModel(QStringLiteral("5R6-912"));
        mcDevice.setEnabled(true);
        // Received on this thread: the controller reports from its exchange thread too.
        QObject::connect(&mcDevice, &tcKelmDevice::status, &mcDevice, [this](tcIndicator::teStatus aeStatus, const QString &arText) {
            if (aeStatus == tcIndicator::Connected && meLast != tcIndicator::Connected)
                ++mnFlips;
            meLast = aeStatus;
            mcLastText = arText;
        });
        QObject::connect(&mcDevice, &tcTempCtrlInterface::connected, &mcDevice, [this](bool abUp) { mnConnections += abUp ? 1 : 0; });
        QObject::connect(&mcRetry, &QTimer::timeout, [this] {
            if (mcDevice.isEnabled() && !mcDevice.isConnected())
                mcDevice.Connect(mcPort);
        });
        mcRetry.start(1000);
        mcDevice.Connect(mcPort);
        waitUntil([this] { return healthy(); }, 20000);
    }
    ~tcWatchedTempCtrl()
    {
        mcRetry.stop();
        mcDevice.disconnectDevice(true);
    }
    bool healthy() const { return mcDevice.isTemperatureFresh() && meLast == tcIndicator::Connected; }
    bool shown() const { return meLast != tcIndicator::Connected; }
    QString lastText() const { return mcLastText; }
    // Reports of Connected after another state, and connections made, since the device was made.
    int flips() const { return mnFlips; }
    int connections() const { return mnConnections; }

private:
    QString mcPort;
    int mnFlips = 0;
    int mnConnections = 0;
    tcIndicator::teStatus meLast = tcIndicator::Offline;
    QString mcLastText;
    QTimer mcRetry;
    // Last, so that it goes first: its last reports still find the members above.
    tcTempCtrlInterface mcDevice{tnSystem::eTempCtrlLensHolder};
};

// The simulated lens-holder controller on a new port (arPort), enabled in the settings.
tcSimTempCtrl *simTempCtrl(tcSimHost &arSim, QString &arPort)
{
    tcSimTempCtrl *pSim = nullptr;
    arSim.call([&] { pSim = new tcSimTempCtrl(QStringLiteral("tempctrl"), QStringLiteral("5R6-912"), arSim.world(), arSim.context()); });
    arPort = arSim.attach(pSim);
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->setValue(QStringLiteral("TempCtrlWetCell/enabled"), true);
    pSettings->sync();
    return pSim;
}

// The temperature controller with the main window's one-second retry.
tsRow tempCtrlFault(tcSimHost &arSim, tcStallMeter &arStall, const char *apName, tcSimEndpoint::teFault aeFault,
                    int anFaultMs)
{
    QString cPort;
    tcSimTempCtrl *pSim = simTempCtrl(arSim, cPort);
    auto pDevice = std::make_unique<tcWatchedTempCtrl>(cPort);

    tsRow sRow{"temperature ctrl", apName, -1, -1, 0, 0.0, QByteArray()};
    arStall.reset();
    gnLogLines = 0;
    if (aeFault == tcSimEndpoint::teFault::None) {
        measureHealthy(sRow, arStall, anFaultMs);
        pDevice.reset();
        arSim.call([&] { delete pSim; });
        return sRow;
    }
    arSim.setFault(pSim, aeFault);
    sRow.mnShownMs = waitUntil([&] { return pDevice->shown(); }, anFaultMs);
    const QString cShown = sRow.mnShownMs < 0 ? QString() : pDevice->lastText();
    runFor(int(qMax<qint64>(0, anFaultMs - qMax<qint64>(0, sRow.mnShownMs))));
    sRow.mdLogPerSecond = gnLogLines.load() * 1000.0 / anFaultMs;
    arSim.setFault(pSim, tcSimEndpoint::teFault::None);
    sRow.mnRecoverMs = waitUntil([&] { return pDevice->healthy(); }, 30000);
    sRow.mdStallMs = arStall.worstMs();
    sRow.mcNote = (pDevice->shown() ? QStringLiteral("not recovered; ") : QString()).toUtf8() + cShown.toUtf8();
    pDevice.reset();
    arSim.call([&] { delete pSim; });
    return sRow;
}

// The temperature controller whose serial adapter is pulled out and plugged in again: its port hangs up, and
// comes back under the same name once the application has let go of it (the main window retries every second).
tsRow tempCtrlVanish(tcSimHost &arSim, tcStallMeter &arStall)
{
    tcSimTempCtrl *pSim = nullptr;
    QString cPort;
    arSim.call([&] {
        pSim = new tcSimTempCtrl(QStringLiteral("tempctrl"), QStringLiteral("5R6-912"), arSim.world(), arSim.context());
        auto pLink = std::make_unique<tcSimStagePtyLink>();
        pLink->open();
        cPort = pLink->portName();
        pSim->attach(std::move(pLink));
    });
    auto pDevice = std::make_unique<tcWatchedTempCtrl>(cPort);
    tsRow sRow{"temperature ctrl", "vanish", -1, -1, 0, 0.0, QByteArray()};
    arStall.reset();
    gnLogLines = 0;
    arSim.setFault(pSim, tcSimEndpoint::teFault::Drop); // unplugged at its next reply
    sRow.mnShownMs = waitUntil([&] { return pDevice->shown(); }, 10000);
    const QString cShown = pDevice->lastText();
    runFor(3000);
    sRow.mdLogPerSecond = gnLogLines.load() * 1000.0 / 3000.0;
    arSim.setFault(pSim, tcSimEndpoint::teFault::None);
    sRow.mnRecoverMs = waitUntil([&] { return pDevice->healthy(); }, 30000);
    sRow.mdStallMs = arStall.worstMs();
    sRow.mcNote = cShown.toUtf8();
    pDevice.reset();
    arSim.call([&] { delete pSim; });
    return sRow;
}

// The temperature monitor reading its board (loopback, as the board service is) with its real timings: shown
// is the first reading error, recovered the first reading after the fault's end.
tsRow tempMonitorFault(tcSimHost &arSim, tcStallMeter &arStall, const char *apName, tcSimEndpoint::teFault aeFault,
                       int anFaultMs)
{
    tcSimDaqBoard *pSim = nullptr;
    QString cAddress;
    arSim.call([&] {
        pSim = new tcSimDaqBoard(QStringLiteral("daq"), arSim.world(), arSim.context());
        auto pLink = std::make_unique<tcSimTcpLink>();
        pLink->listen(QHostAddress::LocalHost, 0);
        cAddress = pLink->address();
        pSim->attach(std::move(pLink));
    });
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->beginGroup(QStringLiteral("csTempRec"));
    pSettings->setValue(QStringLiteral("enabled"), true);
    pSettings->setValue(QStringLiteral("unitNum"), 0);
    pSettings->setValue(QStringLiteral("boardAddress"), cAddress);
    pSettings->beginWriteArray(QStringLiteral("sensor"), 1);
    pSettings->setArrayIndex(0);
    pSettings->setValue(QStringLiteral("channel"), 0);
    pSettings->setValue(QStringLiteral("label"), QStringLiteral("Holder"));
    pSettings->endArray();
    pSettings->endGroup();
    pSettings->sync();
    pSettings.clear();

    qint64 nReadings = 0;
    QString cError;
    tsRow sRow{"temperature monitor", apName, -1, -1, 0, 0.0, QByteArray()};
    {
        tcTempMonitor cMonitor;
        cMonitor.setActiveChannels({0});
        QObject::connect(&cMonitor, &tcTempMonitor::tempData, &cMonitor, [&](tpTemperatureUpdate) { ++nReadings; });
        QObject::connect(&cMonitor, &tcTempMonitor::error, &cMonitor, [&](const QString &arText) { cError = arText; });
        cMonitor.loadSettings();
        waitUntil([&] { return nReadings > 1; }, 20000);
        arStall.reset();
        gnLogLines = 0;
        if (aeFault == tcSimEndpoint::teFault::None) {
            measureHealthy(sRow, arStall, anFaultMs);
        } else {
            cError.clear();
            arSim.setFault(pSim, aeFault);
            sRow.mnShownMs = waitUntil([&] { return !cError.isEmpty(); }, anFaultMs);
            sRow.mcNote = cError.toUtf8();
            runFor(int(qMax<qint64>(0, anFaultMs - qMax<qint64>(0, sRow.mnShownMs))));
            sRow.mdLogPerSecond = gnLogLines.load() * 1000.0 / anFaultMs;
            arSim.setFault(pSim, tcSimEndpoint::teFault::None);
            const qint64 nBefore = nReadings;
            sRow.mnRecoverMs = waitUntil([&] { return nReadings > nBefore; }, 30000);
            sRow.mdStallMs = arStall.worstMs();
        }
        cMonitor.stop();
    }
    arSim.call([&] { delete pSim; });
    return sRow;
}

// The simulated serial lighting controller on a new port, enabled in the settings.
tcSimAdvIllumEndpoint *simLighting(tcSimHost &arSim)
{
    tcSimAdvIllumEndpoint *pSim = nullptr;
    arSim.call([&] { pSim = new tcSimAdvIllumEndpoint(QStringLiteral("lighting"), arSim.world(), arSim.context()); });
    const QString cPort = arSim.attach(pSim);
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->setValue(QStringLiteral("Lighting/enabled"), true);
    pSettings->setValue(QStringLiteral("LightingAdvIllum/port"), cPort);
    pSettings->sync();
    return pSim;
}

// A lighting fault of the simulator, or (abSwitchOff) the output switched off and on again.
tsRow lightingFault(tcSimHost &arSim, tcStallMeter &arStall, const char *apName, tcSimEndpoint::teFault aeFault,
                    int anFaultMs, bool abSwitchOff = false)
{
    tcSimAdvIllumEndpoint *pSim = simLighting(arSim);
    // Before the controller, so that its last reports (when it is destroyed) still find them.
    bool bError = false;
    tcIndicator::teStatus eLast = tcIndicator::Offline;
    QString cLastText;
    tcLightingIfaceAdvIllum cLight;
    cLight.setEnabled(true);
    QObject::connect(&cLight, &tcKelmDevice::status, &cLight, [&](tcIndicator::teStatus aeStatus, const QString &arText) {
        bError = bError || aeStatus == tcIndicator::Error || aeStatus == tcIndicator::Offline;
        if (!bError || aeStatus != tcIndicator::Connected)
            cLastText = arText;
        eLast = aeStatus;
    });
    cLight.setBrightness(400);
    cLight.open();
    waitUntil([&] { return cLight.isConnected(); }, 20000);
    runFor(2000);

    tsRow sRow{"serial lighting", apName, -1, -1, 0, 0.0, QByteArray()};
    arStall.reset();
    bError = false;
    gnLogLines = 0;
    if (aeFault == tcSimEndpoint::teFault::None && !abSwitchOff) {
        measureHealthy(sRow, arStall, anFaultMs);
        cLight.close();
        arSim.call([&] { delete pSim; });
        return sRow;
    }
    if (abSwitchOff)
        cLight.enableOutput(false);
    else
        arStall.excluding([&] { arSim.setFault(pSim, aeFault); });
    sRow.mnShownMs = waitUntil([&] { return bError || eLast != tcIndicator::Connected || !cLight.isConnected(); }, anFaultMs);
    const QString cShown = cLastText;
    runFor(int(qMax<qint64>(0, anFaultMs - qMax<qint64>(0, sRow.mnShownMs))));
    sRow.mdLogPerSecond = gnLogLines.load() * 1000.0 / anFaultMs;
    sRow.mcNote = sRow.mnShownMs < 0 ? QByteArray("brightness kept, logged once; link stays up") : cShown.toUtf8();
    if (abSwitchOff)
        cLight.enableOutput(true);
    else
        arStall.excluding([&] { arSim.setFault(pSim, tcSimEndpoint::teFault::None); });
    sRow.mnRecoverMs = waitUntil(
        [&] { return cLight.isConnected() && cLight.brightness() == 400 && eLast == tcIndicator::Connected; }, 30000);
    sRow.mdStallMs = arStall.worstMs();
    cLight.close();
    arSim.call([&] { delete pSim; });
    return sRow;
}

// A fault that comes back after each recovery, held anMs: Connected flips and reconnections per 10 s.
struct tsRepeatRow
{
    const char *mpDevice;
    const char *mpFault;
    double mdFlips = 0;
    double mdReconnects = 0;
    double mdLogPerSecond = 0;
    qint64 mnRecoverMs = -1;
};

void printRepeatRow(const tsRepeatRow &arRow)
{
    std::printf("%-22s %-28s %10.1f %15.1f %9.2f %12s\n", arRow.mpDevice, arRow.mpFault, arRow.mdFlips, arRow.mdReconnects,
                arRow.mdLogPerSecond, arRow.mnRecoverMs < 0 ? "-" : QByteArray::number(arRow.mnRecoverMs).constData());
    std::fflush(stdout);
}

// The temperature controller with an alarm bit outside the normal mask that stays set (abAlarm), or an endpoint
// fault.
tsRepeatRow tempCtrlRepeat(tcSimHost &arSim, const char *apName, bool abAlarm, tcSimEndpoint::teFault aeFault, int anMs)
{
    QString cPort;
    tcSimTempCtrl *pSim = simTempCtrl(arSim, cPort);
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->setValue(QStringLiteral("TempCtrlWetCell/NormalStatus"), QStringLiteral("0xa"));
    pSettings->sync();
    pSettings.clear();
    arSim.call([&] { arSim.world()->set(QStringLiteral("tempctrl.alarm"), 0x0a); });
    auto pDevice = std::make_unique<tcWatchedTempCtrl>(cPort);
    tsRepeatRow sRow{"temperature ctrl", apName};
    const int nFlips = pDevice->flips();
    const int nConnections = pDevice->connections();
    gnLogLines = 0;
    if (abAlarm)
        arSim.call([&] { arSim.world()->set(QStringLiteral("tempctrl.alarm"), 0x1a); });
    else
        arSim.setFault(pSim, aeFault);
    runFor(anMs);
    sRow.mdFlips = (pDevice->flips() - nFlips) * 10000.0 / anMs;
    sRow.mdReconnects = (pDevice->connections() - nConnections) * 10000.0 / anMs;
    sRow.mdLogPerSecond = gnLogLines.load() * 1000.0 / anMs;
    if (abAlarm)
        arSim.call([&] { arSim.world()->set(QStringLiteral("tempctrl.alarm"), 0x0a); });
    else
        arSim.setFault(pSim, tcSimEndpoint::teFault::None);
    sRow.mnRecoverMs = waitUntil([&] { return pDevice->healthy(); }, 30000);
    pDevice.reset();
    arSim.call([&] { delete pSim; });
    return sRow;
}

// The serial lighting controller under an endpoint fault.
tsRepeatRow lightingRepeat(tcSimHost &arSim, const char *apName, tcSimEndpoint::teFault aeFault, int anMs)
{
    tcSimAdvIllumEndpoint *pSim = simLighting(arSim);
    int nFlips = 0;
    int nConnections = 0;
    tcIndicator::teStatus eLast = tcIndicator::Offline;
    tcLightingIfaceAdvIllum cLight;
    cLight.setEnabled(true);
    QObject::connect(&cLight, &tcKelmDevice::status, &cLight, [&](tcIndicator::teStatus aeStatus, const QString &) {
        if (aeStatus == tcIndicator::Connected && eLast != tcIndicator::Connected)
            ++nFlips;
        eLast = aeStatus;
    });
    bool bUp = false;
    QObject::connect(&cLight, &tcLightingIface::sig_lightingConnectChanged, &cLight, [&] {
        if (cLight.isConnected() && !bUp)
            ++nConnections;
        bUp = cLight.isConnected();
    });
    cLight.setBrightness(400);
    cLight.open();
    waitUntil([&] { return cLight.isConnected() && eLast == tcIndicator::Connected; }, 20000);
    runFor(2000);
    tsRepeatRow sRow{"serial lighting", apName};
    const int nFlipsBefore = nFlips;
    const int nConnectionsBefore = nConnections;
    gnLogLines = 0;
    arSim.setFault(pSim, aeFault);
    runFor(anMs);
    sRow.mdFlips = (nFlips - nFlipsBefore) * 10000.0 / anMs;
    sRow.mdReconnects = (nConnections - nConnectionsBefore) * 10000.0 / anMs;
    sRow.mdLogPerSecond = gnLogLines.load() * 1000.0 / anMs;
    arSim.setFault(pSim, tcSimEndpoint::teFault::None);
    sRow.mnRecoverMs = waitUntil([&] { return cLight.isConnected() && eLast == tcIndicator::Connected; }, 30000);
    cLight.close();
    arSim.call([&] { delete pSim; });
    return sRow;
}

void printRepeatTable(tcSimHost &arSim)
{
    using F = tcSimEndpoint::teFault;
    std::printf("\n%-22s %-28s %10s %15s %9s %12s\n", "device", "fault repeats after recovery", "flips/10s",
                "reconnects/10s", "log/s", "recovered ms");
    printRepeatRow(tempCtrlRepeat(arSim, "alarm stays set", true, F::None, 10000));
    printRepeatRow(tempCtrlRepeat(arSim, "garble", false, F::Garble, 10000));
    printRepeatRow(lightingRepeat(arSim, "garble", F::Garble, 10000));
}

// The port layer alone: a read with a long limit on a line whose far side goes away.
tsRow serialUnplug(tcStallMeter &arStall)
{
    tsRow sRow{"serial port", "vanish", -1, -1, 0, 0.0, QByteArray()};
    const int nMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (nMaster < 0 || ::grantpt(nMaster) != 0 || ::unlockpt(nMaster) != 0)
        return sRow;
    tcSerialDevice cPort;
    if (cPort.open(::ptsname(nMaster), 19200) != 1)
        return sRow;
    std::thread cPeer([nMaster] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::close(nMaster);
    });
    rusage sBefore{};
    ::getrusage(RUSAGE_THREAD, &sBefore);
    QElapsedTimer cClock;
    cClock.start();
    char aBuffer[64];
    const int nResult = cPort.read(aBuffer, 64, 16000);
    sRow.mnShownMs = cClock.elapsed() - 100;
    rusage sAfter{};
    ::getrusage(RUSAGE_THREAD, &sAfter);
    cPeer.join();
    auto msOf = [](const timeval &arTime) { return double(arTime.tv_sec) * 1000.0 + double(arTime.tv_usec) / 1000.0; };
    const double dCpuMs = msOf(sAfter.ru_utime) - msOf(sBefore.ru_utime) + msOf(sAfter.ru_stime) - msOf(sBefore.ru_stime);
    sRow.mcNote = QByteArray("read result ") + QByteArray::number(nResult) + ", port "
                  + (cPort.isOpen() ? "still open" : "closed") + ", CPU " + QByteArray::number(dCpuMs, 'f', 1)
                  + " ms (blocking call on its caller's thread)";
    sRow.mdStallMs = arStall.worstMs();
    return sRow;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication cApp(argc, argv);
    const bool bQuick = cApp.arguments().contains(QStringLiteral("--quick"));
    const bool bRepeatsOnly = cApp.arguments().contains(QStringLiteral("--repeats"));
    QTemporaryDir cDir;
    tcSettings::setApplicationSettingsPath(cDir.filePath(QStringLiteral("qel.ini")));
    qInstallMessageHandler(&countingHandler);
    tcSimHost cSim;
    tcStallMeter cStall;

    if (bRepeatsOnly) {
        printRepeatTable(cSim);
        return 0;
    }
    std::printf("%-22s %-13s %10s %12s %10s %9s  %s\n", "device", "fault", "shown ms", "recovered ms", "stall ms",
                "log/s", "reason shown / note");
    using F = tcSimEndpoint::teFault;
    printRow(tempCtrlFault(cSim, cStall, "none", F::None, 10000));
    printRow(tempCtrlFault(cSim, cStall, "silence", F::Silence, 15000));
    if (bQuick)
        return 0;
    printRow(tempCtrlFault(cSim, cStall, "garble", F::Garble, 8000));
    printRow(tempCtrlFault(cSim, cStall, "short", F::Short, 15000));
    printRow(tempCtrlFault(cSim, cStall, "out-of-range", F::OutOfRange, 5000));
    printRow(tempCtrlVanish(cSim, cStall));
    printRow(tempMonitorFault(cSim, cStall, "none", F::None, 5000));
    printRow(tempMonitorFault(cSim, cStall, "silence", F::Silence, 8000));
    printRow(tempMonitorFault(cSim, cStall, "garble", F::Garble, 5000));
    printRow(tempMonitorFault(cSim, cStall, "short", F::Short, 8000));
    printRow(tempMonitorFault(cSim, cStall, "out-of-range", F::OutOfRange, 5000));
    printRow(lightingFault(cSim, cStall, "none", F::None, 10000));
    printRow(lightingFault(cSim, cStall, "silence", F::Silence, 18000));
    printRow(lightingFault(cSim, cStall, "garble", F::Garble, 5000));
    printRow(lightingFault(cSim, cStall, "short", F::Short, 5000));
    printRow(lightingFault(cSim, cStall, "out-of-range", F::OutOfRange, 5000));
    printRow(lightingFault(cSim, cStall, "switched off", F::None, 3000, true));
    cStall.reset();
    printRow(serialUnplug(cStall));
    printRepeatTable(cSim);
    return 0;
}

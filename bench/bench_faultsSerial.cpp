// Serial device faults against the simulator: for the temperature controller, the serial lighting
// controller and an unplugged serial line, and each fault, how long until the device shows it, how long
// until it recovers once the fault ends, the longest stall of the GUI thread meanwhile and the log lines
// per second during the fault. Runs with the devices' real timings (about three minutes) and prints a table.
//   bench_faultsSerial [--quick]   (--quick: the temperature controller only, healthy and silent)
// Each device's "none" row is the healthy reference: the GUI-thread stall that the machine's own load gives.
#include <QCoreApplication>
#include <QElapsedTimer>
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

#include "core/tcSettings.h"
#include "devices/tcLightingIfaceAdvIllum.h"
#include "devices/tcSerialDevice.h"
#include "devices/tcTempCtrlInterface.h"
#include "sim/lib/lighting/tcSimAdvIllumEndpoint.h"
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

// Watches the GUI thread: a 5 ms timer whose late ticks are stalls.
class tcStallMeter
{
public:
    tcStallMeter()
    {
        QObject::connect(&mcTimer, &QTimer::timeout, [this] {
            const qint64 nNow = mcClock.elapsed();
            mnWorst = qMax(mnWorst, nNow - mnLast - 5);
            mnLast = nNow;
        });
        mcClock.start();
        mcTimer.start(5);
    }
    void reset()
    {
        mnLast = mcClock.elapsed();
        mnWorst = 0;
    }
    qint64 worst() const { return mnWorst; }

private:
    QTimer mcTimer;
    QElapsedTimer mcClock;
    qint64 mnLast = 0;
    qint64 mnWorst = 0;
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
    qint64 mnStallMs;
    double mdLogPerSecond;
    const char *mpNote;
};

// The healthy line: the stall that the machine's own scheduling gives.
void measureHealthy(tsRow &arRow, tcStallMeter &arStall, int anMs)
{
    runFor(anMs);
    arRow.mnStallMs = arStall.worst();
    arRow.mdLogPerSecond = gnLogLines.load() * 1000.0 / anMs;
    arRow.mpNote = "no fault: reference";
}

void printRow(const tsRow &arRow)
{
    auto ms = [](qint64 anMs) { return anMs < 0 ? QByteArray("-") : QByteArray::number(anMs); };
    std::printf("%-22s %-13s %10s %12s %10lld %9.2f  %s\n", arRow.mpDevice, arRow.mpFault, ms(arRow.mnShownMs).constData(),
                ms(arRow.mnRecoverMs).constData(), static_cast<long long>(arRow.mnStallMs), arRow.mdLogPerSecond,
                arRow.mpNote);
    std::fflush(stdout);
}

// The temperature controller with the main window's one-second retry.
tsRow tempCtrlFault(tcSimHost &arSim, tcStallMeter &arStall, const char *apName, tcSimEndpoint::teFault aeFault,
                    int anFaultMs)
{
    tcSimTempCtrl *pSim = nullptr;
    arSim.call([&] { pSim = new tcSimTempCtrl(QStringLiteral("tempctrl"), QStringLiteral("5R6-912"), arSim.world(), arSim.context()); });
    const QString cPort = arSim.attach(pSim);
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->setValue(QStringLiteral("TempCtrlWetCell/enabled"), true);
    pSettings->sync();

    tcTempCtrlInterface cDevice(tnSystem::eTempCtrlLensHolder);
    cDevice.setModel(QStringLiteral("5R6-912"));
    cDevice.setEnabled(true);
    tcIndicator::teStatus eLast = tcIndicator::Offline;
    QObject::connect(&cDevice, &tcKelmDevice::status, [&eLast](tcIndicator::teStatus aeStatus, const QString &) { eLast = aeStatus; });
    QTimer cRetry;
    QObject::connect(&cRetry, &QTimer::timeout, [&] {
        if (cDevice.isEnabled() && !cDevice.isConnected())
            cDevice.Connect(cPort);
    });
    cRetry.start(1000);
    cDevice.Connect(cPort);
    waitUntil([&] { return cDevice.isTemperatureFresh() && eLast == tcIndicator::Connected; }, 20000);

    tsRow sRow{"temperature ctrl", apName, -1, -1, 0, 0.0, ""};
    arStall.reset();
    gnLogLines = 0;
    if (aeFault == tcSimEndpoint::teFault::None) {
        measureHealthy(sRow, arStall, anFaultMs);
        cRetry.stop();
        cDevice.disconnectDevice(true);
        arSim.call([&] { delete pSim; });
        return sRow;
    }
    arSim.setFault(pSim, aeFault);
    sRow.mnShownMs = waitUntil([&] { return eLast != tcIndicator::Connected; }, anFaultMs);
    runFor(int(qMax<qint64>(0, anFaultMs - qMax<qint64>(0, sRow.mnShownMs))));
    sRow.mdLogPerSecond = gnLogLines.load() * 1000.0 / anFaultMs;
    arSim.setFault(pSim, tcSimEndpoint::teFault::None);
    sRow.mnRecoverMs = waitUntil([&] { return cDevice.isTemperatureFresh() && eLast == tcIndicator::Connected; }, 30000);
    sRow.mnStallMs = arStall.worst();
    sRow.mpNote = eLast == tcIndicator::Connected ? "" : "not recovered";
    cRetry.stop();
    cDevice.disconnectDevice(true);
    arSim.call([&] { delete pSim; });
    return sRow;
}

// The temperature controller whose serial line vanishes (an adapter pulled out): its port hangs up.
tsRow tempCtrlVanish(tcSimHost &arSim, tcStallMeter &arStall)
{
    tcSimTempCtrl *pSim = nullptr;
    arSim.call([&] { pSim = new tcSimTempCtrl(QStringLiteral("tempctrl"), QStringLiteral("5R6-912"), arSim.world(), arSim.context()); });
    const QString cPort = arSim.attach(pSim);
    tcTempCtrlInterface cDevice(tnSystem::eTempCtrlLensHolder);
    cDevice.setModel(QStringLiteral("5R6-912"));
    cDevice.setEnabled(true);
    tcIndicator::teStatus eLast = tcIndicator::Offline;
    QObject::connect(&cDevice, &tcKelmDevice::status, [&eLast](tcIndicator::teStatus aeStatus, const QString &) { eLast = aeStatus; });
    cDevice.Connect(cPort);
    waitUntil([&] { return cDevice.isTemperatureFresh() && eLast == tcIndicator::Connected; }, 20000);
    tsRow sRow{"temperature ctrl", "vanish", -1, -1, 0, 0.0, "a new pseudo-terminal has a new path: no recovery measured"};
    arStall.reset();
    gnLogLines = 0;
    arSim.call([&] { delete pSim; }); // closes the master: the application's side hangs up
    sRow.mnShownMs = waitUntil([&] { return eLast != tcIndicator::Connected; }, 10000);
    const qint64 nOffline = waitUntil([&] { return !cDevice.isConnected(); }, 20000);
    runFor(1000);
    sRow.mdLogPerSecond = gnLogLines.load() * 1000.0 / double(qMax<qint64>(1, sRow.mnShownMs + nOffline + 1000));
    sRow.mnStallMs = arStall.worst();
    cDevice.disconnectDevice(true);
    return sRow;
}

tsRow lightingFault(tcSimHost &arSim, tcStallMeter &arStall, const char *apName, tcSimEndpoint::teFault aeFault,
                    int anFaultMs)
{
    tcSimAdvIllumEndpoint *pSim = nullptr;
    arSim.call([&] { pSim = new tcSimAdvIllumEndpoint(QStringLiteral("lighting"), arSim.world(), arSim.context()); });
    const QString cPort = arSim.attach(pSim);
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->setValue(QStringLiteral("Lighting/enabled"), true);
    pSettings->setValue(QStringLiteral("LightingAdvIllum/port"), cPort);
    pSettings->sync();
    tcLightingIfaceAdvIllum cLight;
    cLight.setEnabled(true);
    bool bError = false;
    QObject::connect(&cLight, &tcKelmDevice::status, [&bError](tcIndicator::teStatus aeStatus, const QString &) {
        bError = bError || aeStatus == tcIndicator::Error || aeStatus == tcIndicator::Offline;
    });
    cLight.setBrightness(400);
    cLight.open();
    waitUntil([&] { return cLight.isConnected(); }, 20000);
    runFor(2000);

    tsRow sRow{"serial lighting", apName, -1, -1, 0, 0.0, ""};
    arStall.reset();
    bError = false;
    gnLogLines = 0;
    if (aeFault == tcSimEndpoint::teFault::None) {
        measureHealthy(sRow, arStall, anFaultMs);
        cLight.close();
        arSim.call([&] { delete pSim; });
        return sRow;
    }
    arSim.setFault(pSim, aeFault);
    sRow.mnShownMs = waitUntil([&] { return bError || !cLight.isConnected(); }, anFaultMs);
    runFor(int(qMax<qint64>(0, anFaultMs - qMax<qint64>(0, sRow.mnShownMs))));
    sRow.mdLogPerSecond = gnLogLines.load() * 1000.0 / anFaultMs;
    if (sRow.mnShownMs < 0)
        sRow.mpNote = "brightness kept, logged once; link stays up";
    arSim.setFault(pSim, tcSimEndpoint::teFault::None);
    sRow.mnRecoverMs = waitUntil([&] { return cLight.isConnected() && cLight.brightness() == 400; }, 30000);
    sRow.mnStallMs = arStall.worst();
    cLight.close();
    arSim.call([&] { delete pSim; });
    return sRow;
}

// The port layer alone: a read with a long limit on a line whose far side goes away.
tsRow serialUnplug(tcStallMeter &arStall)
{
    tsRow sRow{"serial port", "vanish", -1, -1, 0, 0.0, ""};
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
    static QByteArray scNote;
    scNote = QByteArray("read result ") + QByteArray::number(nResult) + ", port "
             + (cPort.isOpen() ? "still open" : "closed") + ", CPU " + QByteArray::number(dCpuMs, 'f', 1)
             + " ms (blocking call on its caller's thread)";
    sRow.mpNote = scNote.constData();
    sRow.mnStallMs = arStall.worst();
    return sRow;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication cApp(argc, argv);
    const bool bQuick = cApp.arguments().contains(QStringLiteral("--quick"));
    QTemporaryDir cDir;
    tcSettings::setApplicationSettingsPath(cDir.filePath(QStringLiteral("qel.ini")));
    qInstallMessageHandler(&countingHandler);
    tcSimHost cSim;
    tcStallMeter cStall;

    std::printf("%-22s %-13s %10s %12s %10s %9s  %s\n", "device", "fault", "shown ms", "recovered ms", "stall ms",
                "log/s", "note");
    using F = tcSimEndpoint::teFault;
    printRow(tempCtrlFault(cSim, cStall, "none", F::None, 10000));
    printRow(tempCtrlFault(cSim, cStall, "silence", F::Silence, 15000));
    if (bQuick)
        return 0;
    printRow(tempCtrlFault(cSim, cStall, "garble", F::Garble, 8000));
    printRow(tempCtrlFault(cSim, cStall, "short", F::Short, 15000));
    printRow(tempCtrlFault(cSim, cStall, "out-of-range", F::OutOfRange, 5000));
    printRow(tempCtrlVanish(cSim, cStall));
    printRow(lightingFault(cSim, cStall, "none", F::None, 10000));
    printRow(lightingFault(cSim, cStall, "silence", F::Silence, 18000));
    printRow(lightingFault(cSim, cStall, "garble", F::Garble, 5000));
    printRow(lightingFault(cSim, cStall, "short", F::Short, 5000));
    printRow(lightingFault(cSim, cStall, "out-of-range", F::OutOfRange, 5000));
    cStall.reset();
    printRow(serialUnplug(cStall));
    return 0;
}

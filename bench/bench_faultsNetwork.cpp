// Device faults as the operator sees them: the whole main window runs against the simulated instrument
// (its own thread), and for the network lighting controller, the thickness gauge, the stage, the
// temperature monitor's board and the camera service every fault the simulator injects is played in turn
// (for the camera also its world's faults: frames stalled, the camera removed, missed buffers, failed
// grabs). For each it measures
// the time until the device's status indicator shows the fault, the time until the device works again
// after the fault ends (indicator connected and fresh data), the longest stall of the GUI thread while
// the fault lasts and while it recovers (the bench's own blocking calls into the simulator's thread not
// counted), and the log lines per second during the fault. A second table holds for each device a fault that
// comes back at every new connection ("fault repeats after recovery") for ten seconds: how often its indicator
// turned Connected, how often the device was connected anew (the simulator's TCP connections; for the camera
// its sessions, for the stage on its pseudo-terminals its connection reports), the log lines per second, and
// the time until it works again once the fault ends.
// A plain program that prints the tables: build/bench/bench_faultsNetwork [--repeats] [device ...]
// (--repeats: the second table only)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QMutex>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>

#include "benchStallMeter.h"
#include "camera/tcCamInterface.h"
#include "camera/tcDeviceRegistry.h"
#include "core/tcSettings.h"
#include "core/tnSystem.h"
#include "devices/tcIndicator.h"
#include "devices/tcLightingIface.h"
#include "devices/tcLightingIfaceGardasoft.h"
#include "devices/tcTempMonitor.h"
#include "mainwindow/tcMainWindow.h"
#include "sim/lib/tcSimEndpoint.h"
#include "sim/lib/tcSimInstrument.h"
#include "sim/lib/tcSimWorld.h"
#include "stage/tcXYCtrlInterface.h"

namespace
{
std::atomic<int> gnLogLines{0};
QtMessageHandler gfPrevious = nullptr;

// Counts every line the log would get; prints nothing, the table is the output.
void countLine(QtMsgType, const QMessageLogContext &, const QString &)
{
    ++gnLogLines;
}

// The simulated instrument on a thread of its own; every touch goes through call().
class tcSimHost
{
public:
    bool start(const QString &arIniDir, QString &arError)
    {
        mcThread.start();
        mpContext = new QObject;
        mpContext->moveToThread(&mcThread);
        bool bOk = false;
        call([&] {
            mpSim = new tcSimInstrument;
            tsSimOptions sOptions;
            sOptions.mcIniDir = arIniDir;
            bOk = mpSim->start(sOptions, &arError);
        });
        return bOk;
    }
    ~tcSimHost()
    {
        call([this] {
            delete mpSim;
            mpSim = nullptr;
        });
        mcThread.quit();
        mcThread.wait();
        delete mpContext;
    }
    void call(const std::function<void()> &afDo)
    {
        QMetaObject::invokeMethod(mpContext, afDo, Qt::BlockingQueuedConnection);
    }
    bool setFault(const QString &arEndpoint, tcSimEndpoint::teFault aeFault)
    {
        bool bOk = false;
        call([&] {
            tcSimEndpoint *pEndpoint = mpSim->endpoint(arEndpoint);
            bOk = pEndpoint && pEndpoint->setFault(aeFault);
        });
        return bOk;
    }
    void setWorld(const QString &arName, const QVariant &arValue)
    {
        call([&] { mpSim->world()->set(arName, arValue); });
    }
    // The count of connections the endpoint's link accepts from now on (TCP only); null without such a link.
    std::shared_ptr<std::atomic<int>> countPeers(const QString &arEndpoint)
    {
        auto pCount = std::make_shared<std::atomic<int>>(0);
        bool bOk = false;
        call([&] {
            tcSimEndpoint *pEndpoint = mpSim->endpoint(arEndpoint);
            if (!pEndpoint || !pEndpoint->link() || pEndpoint->link()->kind() != QLatin1String("tcp"))
                return;
            QObject::connect(pEndpoint->link(), &tcSimLink::peerConnected, mpContext, [pCount] { ++*pCount; });
            bOk = true;
        });
        return bOk ? pCount : nullptr;
    }

private:
    QThread mcThread;
    QObject *mpContext = nullptr;
    tcSimInstrument *mpSim = nullptr;
};

// Counts an indicator's turns to Connected: at every status that comes with a message (its tooltip changes at
// once) and whenever asked, so that a Connected shown for less than one turn of the event loop counts too.
class tcFlipCounter : public QObject
{
public:
    explicit tcFlipCounter(tcIndicator *apIndicator) : mpIndicator(apIndicator), meLast(apIndicator->status())
    {
        apIndicator->installEventFilter(this);
    }
    void look()
    {
        const tcIndicator::teStatus eNow = mpIndicator->status();
        if (eNow == tcIndicator::Connected && meLast != tcIndicator::Connected)
            ++mnFlips;
        meLast = eNow;
    }
    int flips() const { return mnFlips; }

protected:
    bool eventFilter(QObject *apObject, QEvent *apEvent) override
    {
        if (apObject == mpIndicator && apEvent->type() == QEvent::ToolTipChange)
            look();
        return false;
    }

private:
    tcIndicator *mpIndicator;
    tcIndicator::teStatus meLast;
    int mnFlips = 0;
};

// Runs the event loop until afDone or anMs; the elapsed milliseconds, or -1 when it never came.
qint64 waitUntil(const std::function<bool()> &afDone, qint64 anMs)
{
    QElapsedTimer cClock;
    cClock.start();
    while (!afDone()) {
        if (cClock.elapsed() > anMs)
            return -1;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(500);
    }
    return cClock.elapsed();
}

void settle(qint64 anMs)
{
    waitUntil([] { return false; }, anMs);
}

// A fault: how it begins and how it ends.
struct tsFault
{
    const char *mpName;
    std::function<bool()> mfBegin; // false: the simulator cannot play it
    std::function<void()> mfEnd;
};

struct tsDevice
{
    const char *mpName;
    QString mcEndpoint;
    tcIndicator *mpIndicator;
    std::function<qint64()> mfDataCount; // grows with every fresh reading
    std::function<void(int)> mfChangeWorld; // makes the next reading differ (n: a new number each call)
    qint64 mnMaxHoldMs;                  // longest the fault is held waiting for the indicator
    QList<tsFault> mcWorldFaults;        // faults of the simulated world, after the endpoint's
};

QString cell(qint64 anMs)
{
    return anMs < 0 ? QStringLiteral("not shown") : QString::number(anMs);
}
} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir cHome;
    qputenv("PUBLIC", cHome.path().toLocal8Bit());
    QApplication cApp(argc, argv);
    QStringList cOnly = cApp.arguments().mid(1);
    const bool bRepeatsOnly = cOnly.removeAll(QStringLiteral("--repeats")) > 0;

    QTemporaryDir cDir;
    tcSimHost cSim;
    QString cError;
    if (!cSim.start(cDir.path(), cError)) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(cError));
        return 1;
    }
    tcSettings::setApplicationSettingsPath(cDir.filePath(QStringLiteral("qel.ini")));
    {
        // An installation that is set up: no first-start notice nor missing folder holds the window's start.
        tpSettings pSettings = tcSettings::getSettings();
        if (pSettings->value(QStringLiteral("configVersion")).toString().isEmpty())
            pSettings->setValue(QStringLiteral("configVersion"), tnSystem::versionString(false));
        for (const char *pKey : {"WorkReqDir", "LogDir"}) {
            if (!pSettings->value(QLatin1String(pKey)).toString().isEmpty())
                continue;
            const QString cFolder = cDir.filePath(QLatin1String(pKey));
            QDir().mkpath(cFolder);
            pSettings->setValue(QLatin1String(pKey), cFolder);
        }
    }
    gfPrevious = qInstallMessageHandler(countLine);

    tcMainWindow cWindow(true);
    cWindow.init();
    tcStallMeter cStall;
    tcDeviceRegistry *pRegistry = tcDeviceRegistry::instance();

    qint64 nMonitorData = 0;
    QObject cReceiver;
    if (tcTempMonitor *pMonitor = pRegistry->tempMonitor())
        QObject::connect(pMonitor, &tcTempMonitor::tempData, &cReceiver, [&](tpTemperatureUpdate) { ++nMonitorData; },
                         Qt::QueuedConnection);
    qint64 nStagePositions = 0;
    QObject::connect(pRegistry->xyCtrl(), &tcXYCtrlInterface::positionUpdate, &cReceiver,
                     [&](QPointF, bool) { ++nStagePositions; });
    qint64 nBrightness = 0;
    auto watchLighting = [&] {
        if (tcLightingIface *pLight = pRegistry->lighting())
            QObject::connect(pLight, &tcLightingIface::sig_lightingCtrlBrightness_changed, &cReceiver,
                             [&](int) { ++nBrightness; }, Qt::UniqueConnection);
    };
    watchLighting();
    qint64 nCameraFrames = 0;
    if (tcCamInterface *pCamera = pRegistry->camera())
        QObject::connect(pCamera, &tcCamInterface::sig_imageReady, &cReceiver, [&](int) { ++nCameraFrames; },
                         Qt::QueuedConnection);
    auto worldFault = [&](const char *apName, const char *apKey, const QVariant &arOn, const QVariant &arOff) {
        return tsFault{apName, [&cSim, apKey, arOn] {
                           cSim.setWorld(QLatin1String(apKey), arOn);
                           return true;
                       },
                       [&cSim, apKey, arOff] { cSim.setWorld(QLatin1String(apKey), arOff); }};
    };

    const QList<tsDevice> cDevices = {
        {"network lighting", QStringLiteral("lighting-gardasoft"), cWindow.lightingIndicator(),
         [&] { return nBrightness; },
         [&](int n) { cSim.setWorld(QStringLiteral("lighting.brightness"), 300 + 10 * (n % 40)); }, 17000, {}},
        {"gauge", QStringLiteral("gauge"), cWindow.zarIndicator(), [&] { return cWindow.zarScanCount(); },
         [](int) {}, 8000, {}},
        {"stage", QStringLiteral("stage-x"), cWindow.statusBar()->findChild<tcIndicator *>(QStringLiteral("xyIndicator")),
         [&] { return nStagePositions; }, [&](int n) { cSim.setWorld(QStringLiteral("stage.x"), 5.0 + 0.5 * (n % 30)); },
         8000, {}},
        {"temperature monitor", QStringLiteral("daq"),
         cWindow.statusBar()->findChild<tcIndicator *>(QStringLiteral("tempMonitorIndicator")),
         [&] { return nMonitorData; }, [](int) {}, 8000, {}},
        {"camera", QStringLiteral("camera"), cWindow.statusBar()->findChild<tcIndicator *>(QStringLiteral("cameraIndicator")),
         [&] { return nCameraFrames; }, [](int) {}, 8000,
         {worldFault("frames stall", "camera.stall", true, false), worldFault("removed", "camera.present", false, true),
          worldFault("frame gap", "camera.frameGap", 20, 0), worldFault("grab errors", "camera.grabErrors", 1000000, 0)}},
    };
    const QList<QPair<const char *, tcSimEndpoint::teFault>> cFaults = {
        {"silence", tcSimEndpoint::teFault::Silence}, {"garble", tcSimEndpoint::teFault::Garble},
        {"short", tcSimEndpoint::teFault::Short},     {"drop", tcSimEndpoint::teFault::Drop},
        {"refuse", tcSimEndpoint::teFault::Refuse},   {"out of range", tcSimEndpoint::teFault::OutOfRange},
    };

    std::printf("%-20s %-16s %12s %12s %14s %14s  %s\n", "device", "fault", "shown ms", "recover ms", "GUI stall ms",
                "log lines/s", "reason shown");
    std::fflush(stdout);
    int nRun = 0;
    for (const tsDevice &rDevice : cDevices) {
        if (bRepeatsOnly)
            break;
        if (!cOnly.isEmpty() && !cOnly.contains(QString::fromLatin1(rDevice.mpName).section(QLatin1Char(' '), 0, 0)))
            continue;
        if (!rDevice.mpIndicator) {
            std::printf("%-20s no indicator\n", rDevice.mpName);
            continue;
        }
        QList<tsFault> cPlayed;
        for (const auto &rFault : cFaults) {
            const QString cEndpoint = rDevice.mcEndpoint;
            const tcSimEndpoint::teFault eFault = rFault.second;
            // On a pseudo-terminal drop and refuse unplug the port.
            const bool bPortGone = cEndpoint.startsWith(QLatin1String("stage"))
                                   && (eFault == tcSimEndpoint::teFault::Drop || eFault == tcSimEndpoint::teFault::Refuse);
            const char *pName = !bPortGone ? rFault.first
                                : eFault == tcSimEndpoint::teFault::Drop ? "drop (port gone)"
                                                                          : "refuse (port gone)";
            cPlayed << tsFault{pName, [&cSim, cEndpoint, eFault] { return cSim.setFault(cEndpoint, eFault); },
                               [&cSim, cEndpoint] { cSim.setFault(cEndpoint, tcSimEndpoint::teFault::None); }};
        }
        cPlayed << rDevice.mcWorldFaults;
        for (const tsFault &rFault : cPlayed) {
            ++nRun;
            // Healthy first: connected, data coming. A start-up exchange still running (it ends by writing
            // its brightness) is let finish before the world changes.
            settle(1500);
            watchLighting();
            rDevice.mfChangeWorld(2 * nRun);
            const qint64 nBefore = rDevice.mfDataCount();
            const qint64 nHealthy = waitUntil(
                [&] { return rDevice.mpIndicator->status() == tcIndicator::Connected && rDevice.mfDataCount() > nBefore; },
                40000);
            if (nHealthy < 0) {
                std::printf("%-20s %-16s not healthy before the fault (status %d, readings %lld)\n", rDevice.mpName,
                            rFault.mpName, int(rDevice.mpIndicator->status()), static_cast<long long>(rDevice.mfDataCount()));
                std::fflush(stdout);
                continue;
            }
            settle(500);
            rDevice.mpIndicator->setError(false); // the operator acknowledged earlier faults

            cStall.reset();
            const int nLinesBefore = gnLogLines.load();
            QElapsedTimer cHold;
            cHold.start();
            bool bBegun = false;
            cStall.excluding([&] { bBegun = rFault.mfBegin(); });
            if (!bBegun) {
                std::printf("%-20s %-16s not simulated\n", rDevice.mpName, rFault.mpName);
                continue;
            }
            const qint64 nShown = waitUntil(
                [&] {
                    return rDevice.mpIndicator->status() != tcIndicator::Connected || rDevice.mpIndicator->hasError();
                },
                rDevice.mnMaxHoldMs);
            // The reason as the operator reads it, once the indicator has had a moment to settle on it.
            settle(300);
            const QString cReason = nShown < 0 ? QString() : rDevice.mpIndicator->toolTip();
            // Held at least three seconds, so that the log rate means something.
            settle(std::max<qint64>(0, 3000 - cHold.elapsed()));
            const double dLinesPerS = double(gnLogLines.load() - nLinesBefore) * 1000.0 / double(cHold.elapsed());

            cStall.excluding([&] { rFault.mfEnd(); });
            watchLighting();
            cStall.excluding([&] { rDevice.mfChangeWorld(2 * nRun + 1); });
            const qint64 nData = rDevice.mfDataCount();
            const qint64 nRecovered = waitUntil(
                [&] { return rDevice.mpIndicator->status() == tcIndicator::Connected && rDevice.mfDataCount() > nData; },
                40000);
            std::printf("%-20s %-16s %12s %12s %14.1f %14.1f  %s\n", rDevice.mpName, rFault.mpName,
                        qPrintable(cell(nShown)), nRecovered < 0 ? "no recovery" : qPrintable(QString::number(nRecovered)),
                        cStall.worstMs(), dLinesPerS, qPrintable(cReason.simplified().left(90)));
            std::fflush(stdout);
        }
    }
    // One start-up reply of the network lighting lost: the time from the new connection attempt until
    // the start-up exchange has ended (the command is sent again after its reply time-out).
    if (!bRepeatsOnly && (cOnly.isEmpty() || cOnly.contains(QStringLiteral("network")))) {
        auto *pLight = qobject_cast<tcLightingIfaceGardasoft *>(pRegistry->lighting());
        if (pLight && waitUntil([&] { return pLight->isConnected() && !pLight->isInitializing(); }, 40000) >= 0) {
            settle(1500);
            cStall.reset();
            const int nLinesBefore = gnLogLines.load();
            cStall.excluding([&] { cSim.setWorld(QStringLiteral("lighting.gardasoft.loseReplyTo"), QStringLiteral("VR")); });
            QElapsedTimer cClock;
            cClock.start();
            pLight->open();
            const qint64 nDone = waitUntil([&] { return pLight->isConnected() && !pLight->isInitializing(); }, 40000);
            const double dLinesPerS = double(gnLogLines.load() - nLinesBefore) * 1000.0 / double(cClock.elapsed());
            std::printf("%-20s %-16s %12s %12s %14.1f %14.1f\n", "network lighting", "lost start-up", "-",
                        nDone < 0 ? "no recovery" : qPrintable(QString::number(nDone)), cStall.worstMs(), dLinesPerS);
        }
    }

    // Faults that come back at every new connection, held ten seconds each.
    struct tsRepeat
    {
        const char *mpDevice;
        const char *mpFault;
        const tsDevice *mpHealth;          // the indicator and the readings that say the device works
        std::function<bool()> mfBegin;
        std::function<void()> mfEnd;
        QString mcPeers;                   // the TCP endpoint whose connections are counted; empty: mnReports
    };
    auto deviceNamed = [&](const char *apName) -> const tsDevice * {
        for (const tsDevice &rDevice : cDevices)
            if (qstrcmp(rDevice.mpName, apName) == 0)
                return &rDevice;
        return nullptr;
    };
    auto endpointFault = [&cSim](const QString &arEndpoint, tcSimEndpoint::teFault aeFault) {
        return std::make_pair(std::function<bool()>([&cSim, arEndpoint, aeFault] { return cSim.setFault(arEndpoint, aeFault); }),
                              std::function<void()>([&cSim, arEndpoint] { cSim.setFault(arEndpoint, tcSimEndpoint::teFault::None); }));
    };
    auto worldRepeat = [&cSim](const char *apKey, const QVariant &arOn, const QVariant &arOff) {
        return std::make_pair(std::function<bool()>([&cSim, apKey, arOn] {
                                  cSim.setWorld(QLatin1String(apKey), arOn);
                                  return true;
                              }),
                              std::function<void()>([&cSim, apKey, arOff] { cSim.setWorld(QLatin1String(apKey), arOff); }));
    };
    QList<tsRepeat> cRepeats;
    auto addRepeat = [&](const char *apDevice, const char *apFault, const std::pair<std::function<bool()>, std::function<void()>> &arFault,
                         const QString &arPeers) {
        if (const tsDevice *pDevice = deviceNamed(apDevice))
            cRepeats << tsRepeat{apDevice, apFault, pDevice, arFault.first, arFault.second, arPeers};
    };
    using F = tcSimEndpoint::teFault;
    addRepeat("network lighting", "drop (hangs up when spoken to)", endpointFault(QStringLiteral("lighting-gardasoft"), F::Drop),
              QStringLiteral("lighting-gardasoft"));
    addRepeat("gauge", "drop (hangs up when spoken to)", endpointFault(QStringLiteral("gauge"), F::Drop), QStringLiteral("gauge"));
    addRepeat("stage", "garble", endpointFault(QStringLiteral("stage-x"), F::Garble), QString());
    addRepeat("temperature monitor", "drop (hangs up when spoken to)", endpointFault(QStringLiteral("daq"), F::Drop),
              QStringLiteral("daq"));
    addRepeat("temperature monitor", "every other reading fails", worldRepeat("daq.failEvery", 2, 0),
              QStringLiteral("daq"));
    addRepeat("camera", "frame gap", worldRepeat("camera.frameGap", 20, 0), QString());
    addRepeat("camera", "grab errors", worldRepeat("camera.grabErrors", 1000000, 0), QString());

    // Connection reports of the devices without a TCP link of their own to count.
    std::atomic<int> nReports{0};
    const QObject *pReportsOf = nullptr;
    QObject cReports;
    if (tcCamInterface *pCamera = pRegistry->camera())
        QObject::connect(pCamera, &tcCamInterface::connected, &cReports, [&](bool abUp, tcCamInterface::teCameraMode) {
            if (abUp && pReportsOf == pRegistry->camera())
                ++nReports;
        });
    QObject::connect(pRegistry->xyCtrl(), &tcXYCtrlInterface::connected, &cReports, [&](bool abUp) {
        if (abUp && pReportsOf == pRegistry->xyCtrl())
            ++nReports;
    });

    std::printf("\n%-20s %-32s %10s %15s %12s %12s\n", "device", "fault repeats after recovery", "flips/10s",
                "reconnects/10s", "log lines/s", "recover ms");
    std::fflush(stdout);
    for (const tsRepeat &rRepeat : cRepeats) {
        const tsDevice &rDevice = *rRepeat.mpHealth;
        if (!cOnly.isEmpty() && !cOnly.contains(QString::fromLatin1(rDevice.mpName).section(QLatin1Char(' '), 0, 0)))
            continue;
        if (!rDevice.mpIndicator)
            continue;
        ++nRun;
        settle(1500);
        watchLighting();
        rDevice.mfChangeWorld(2 * nRun);
        const qint64 nBefore = rDevice.mfDataCount();
        if (waitUntil([&] { return rDevice.mpIndicator->status() == tcIndicator::Connected && rDevice.mfDataCount() > nBefore; },
                      40000)
            < 0) {
            std::printf("%-20s %-32s not healthy before the fault\n", rRepeat.mpDevice, rRepeat.mpFault);
            continue;
        }
        settle(500);
        const std::shared_ptr<std::atomic<int>> pPeers =
            rRepeat.mcPeers.isEmpty() ? nullptr : cSim.countPeers(rRepeat.mcPeers);
        pReportsOf = rRepeat.mcPeers.isEmpty() ? (QString::fromLatin1(rRepeat.mpDevice) == QLatin1String("camera")
                                                      ? static_cast<const QObject *>(pRegistry->camera())
                                                      : static_cast<const QObject *>(pRegistry->xyCtrl()))
                                               : nullptr;
        nReports = 0;
        const int nLinesBefore = gnLogLines.load();
        tcFlipCounter cFlips(rDevice.mpIndicator);
        if (!rRepeat.mfBegin()) {
            std::printf("%-20s %-32s not simulated\n", rRepeat.mpDevice, rRepeat.mpFault);
            continue;
        }
        QElapsedTimer cHold;
        cHold.start();
        waitUntil(
            [&] {
                cFlips.look();
                return false;
            },
            10000);
        const int nFlips = cFlips.flips();
        const double dSeconds = double(cHold.elapsed()) / 1000.0;
        const double dLinesPerS = double(gnLogLines.load() - nLinesBefore) / dSeconds;
        const int nReconnects = pPeers ? pPeers->load() : nReports.load();
        pReportsOf = nullptr;
        rRepeat.mfEnd();
        watchLighting();
        rDevice.mfChangeWorld(2 * nRun + 1);
        const qint64 nData = rDevice.mfDataCount();
        const qint64 nRecovered = waitUntil(
            [&] { return rDevice.mpIndicator->status() == tcIndicator::Connected && rDevice.mfDataCount() > nData; }, 40000);
        std::printf("%-20s %-32s %10.1f %15.1f %12.1f %12s\n", rRepeat.mpDevice, rRepeat.mpFault, nFlips * 10.0 / dSeconds,
                    nReconnects * 10.0 / dSeconds, dLinesPerS,
                    nRecovered < 0 ? "no recovery" : qPrintable(QString::number(nRecovered)));
        std::fflush(stdout);
    }
    qInstallMessageHandler(gfPrevious);
    return 0;
}

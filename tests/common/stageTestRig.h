#pragma once
// Shared by the stage tests: a recorder that brings worker signals to the test thread, pool runs, and
// waits that keep the simulated controllers answering.

#include <QDebug>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QRunnable>
#include <QTimer>
#include <QStringList>
#include <QThreadPool>
#include <memory>

#include "core/tcSettings.h"
#include "sim/lib/stage/tcSimStageEndpoint.h"
#include "sim/lib/tcSimInstrument.h"
#include "stage/tcXYCtrlInterface.h"
#include "stage/tcXyCtlrWorker.h"
#include "tcSimThread.h"

struct tsIoRecord
{
    int mnCh;
    QString mcCmd;
    QString mcReply;
    int mnStatus;
};

// Worker signals come from a pool thread; they are recorded here, on the test thread, by queued
// connections, so the test reads them without racing the worker.
class tcWorkerRecorder : public QObject
{
public:
    explicit tcWorkerRecorder(tcXyCtlrWorker *apWorker)
    {
        connect(apWorker, &tcXyCtlrWorker::connected, this, [this](bool b) { mcConnected.append(b); }, Qt::QueuedConnection);
        connect(apWorker, &tcXyCtlrWorker::ioStatus, this,
                [this](int a, QString b, QString c, int d) { mcIo.append(tsIoRecord{a, b, c, d}); }, Qt::QueuedConnection);
        connect(apWorker, &tcXyCtlrWorker::motorOn, this, [this](int a, bool b) { mcMotor.append(qMakePair(a, b)); },
                Qt::QueuedConnection);
        // Logged as well: a test that fails waiting for a connection then shows why the worker could not open.
        connect(apWorker, &tcXyCtlrWorker::error, this, [this](QString s) {
            qInfo().noquote() << "worker error:" << s;
            mcErrors.append(s);
        }, Qt::QueuedConnection);
    }

    // Index of the first record from anFrom on with this command (and reply, when given), or -1.
    int find(const QString &arCmd, const QString &arReply = QString(), int anFrom = 0) const
    {
        for (int i = anFrom; i < mcIo.size(); ++i)
            if (mcIo.at(i).mcCmd == arCmd && (arReply.isNull() || mcIo.at(i).mcReply == arReply))
                return i;
        return -1;
    }
    int connectedCount(bool abValue) const { return int(mcConnected.count(abValue)); }

    QList<tsIoRecord> mcIo;
    QList<bool> mcConnected;
    QList<QPair<int, bool>> mcMotor;
    QStringList mcErrors;
};

inline void runOnPool(const std::shared_ptr<tcXyCtlrWorker> &apWorker)
{
    std::shared_ptr<tcXyCtlrWorker> pWorker = apWorker;
    QThreadPool::globalInstance()->start(QRunnable::create([pWorker]() { pWorker->run(); }));
}

// A real controller answers within the workers' 30 ms; the simulated ones answer when their thread runs its
// event loop, which a loaded machine may hold off far longer. The workers wait this long for a reply, so that
// only a reply that never comes times out.
constexpr int cnSimReplyMs = 500;

// Loads the stage's settings from the application settings file's "xyCtlr" group.
inline void loadStageSettings(tcXYCtrlInterface &arStage)
{
    tpSettings cSet = tcSettings::getSettings();
    cSet->beginGroup(QStringLiteral("xyCtlr"));
    arStage.loadSettings(cSet);
    cSet->endGroup();
}

// The simulated CONEX pair moves 20 times faster than life. False with arError filled.
inline bool speedUpSimulatedStage(tcSimInstrument &arSim, QString &arError)
{
    for (const char *pName : {"stage-x", "stage-y"}) {
        auto *pEndpoint = qobject_cast<tcSimStageEndpoint *>(arSim.endpoint(QLatin1String(pName)));
        if (!pEndpoint) {
            arError = QStringLiteral("no stage endpoint ") + QLatin1String(pName);
            return false;
        }
        pEndpoint->controller()->setTimeScale(20.0);
    }
    return true;
}

// Starts the simulator's stage (a CONEX pair, moving 20 times faster than life) with its qel.ini in
// arIniDir, and points the application's settings at that file. False with arError filled.
inline bool startSimulatedStage(tcSimInstrument &arSim, const QString &arIniDir, QString &arError)
{
    tsSimOptions cOptions;
    cOptions.mcIniDir = arIniDir;
    cOptions.mcDevices = QStringList{QStringLiteral("stage")};
    if (!arSim.start(cOptions, &arError) || !speedUpSimulatedStage(arSim, arError))
        return false;
    tcSettings::setApplicationSettingsPath(arIniDir + QStringLiteral("/qel.ini"));
    return true;
}

// The same on the simulator's own thread, which answers whatever this thread does.
inline bool startSimulatedStage(tcSimThread &arSim, const QString &arIniDir, QString &arError)
{
    if (!arSim.startInstrument(QStringList{QStringLiteral("stage")}, arError, arIniDir) ||
        !arSim.call([&] { return speedUpSimulatedStage(*arSim.instrument(), arError); }))
        return false;
    tcSettings::setApplicationSettingsPath(arIniDir + QStringLiteral("/qel.ini"));
    return true;
}

template <class tCondition>
bool waitUntil(tCondition afCondition, int anTimeoutMs);

// Connects arStage (the settings of "xyCtlr", the axis configuration, the workers' test timings) to the
// simulated controllers and waits until the init list has homed both at (0, 0) with a good axis state.
// False with the condition that was not reached in arWhy.
inline bool bringUpHomed(tcXYCtrlInterface &arStage, tcSimInstrument &arSim, int anWaitMs, QString &arWhy)
{
    arStage.setWorkerTimings(8000, 100, 20);
    arStage.setReplyTimeout(cnSimReplyMs);
    loadStageSettings(arStage);
    arStage.loadAxisConfig();
    arStage.Connect();
    if (!waitUntil([&]() { return arStage.isConnected(); }, anWaitMs))
        arWhy = QStringLiteral("the stage did not connect");
    else if (!waitUntil([&]() { return arSim.world()->stageX() == 0.0 && arSim.world()->stageY() == 0.0; }, anWaitMs))
        arWhy = QStringLiteral("the simulated stage did not reach (0, 0)");
    else if (!waitUntil([&]() { return arStage.isAxisStateOk(false) && arStage.isAxisStateOk(true); }, anWaitMs))
        arWhy = QStringLiteral("the axis state did not become good");
    else
        return true;
    return false;
}

// The simulated controllers live on the test thread and answer only while it runs its event loop.
// QTest::qWait (behind QTRY_*) sleeps between its passes, which on a loaded machine lets a reply
// miss the workers' 30 ms read time-out; a real event loop wakes for every byte the worker writes.
template <class tCondition>
bool waitUntil(tCondition afCondition, int anTimeoutMs)
{
    QElapsedTimer cClock;
    cClock.start();
    while (!afCondition()) {
        if (cClock.elapsed() > anTimeoutMs)
            return false;
        QEventLoop cLoop;
        QTimer::singleShot(5, &cLoop, &QEventLoop::quit);
        cLoop.exec();
    }
    return true;
}

// QTRY_VERIFY / QTRY_COMPARE with the test's cnWait, waiting as waitUntil does.
#define STAGE_TRY_VERIFY(...) QVERIFY2(waitUntil([&]() { return bool(__VA_ARGS__); }, cnWait), #__VA_ARGS__)
#define STAGE_TRY_COMPARE(acActual, acExpected)                                                                       \
    do {                                                                                                               \
        waitUntil([&]() { return (acActual) == (acExpected); }, cnWait);                                              \
        QCOMPARE(acActual, acExpected);                                                                                \
    } while (false)

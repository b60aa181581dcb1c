/*
 * Runs the stage's connection: it turns settings into axis mapping, ports and controller type,
 * keeps one worker and thread per controller, and reduces their reports to one fault text and
 * status. Settings and axis mapping come first, then Connect starts the workers; an opened port
 * reports back through onControllerConnected, which queues the start-up commands. Errors and lost
 * ports pass through onWorkerError into per-controller fault fields, which faultText ranks and
 * publishStatus compares with the fault last shown. startWorker calls stopWorker first, so a slot
 * never holds two workers.
 */
#include "stage/tcXYCtrlInterface.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextStream>
#include <QThread>
#include <cmath>

#include "core/tcSettings.h"
#include "stage/tcConexWorker.h"
#include "stage/tcESP301Worker.h"

namespace
{
const char *const gpDeviceName = "XYCTLR";

// Gives the fewest digits that read back as the same double, so a backlash of 0.015 is sent as
// 0.015, neither padded nor rounded.
QString shortest(double anValue)
{
    return QString::number(anValue, 'g', QLocale::FloatingPointShortest);
}
} // namespace

tcXYCtrlInterface::tcXYCtrlInterface(QObject *apParent)
    : tcKelmDevice(gpDeviceName, apParent), mpData(std::make_shared<tcXYCtrlData>()), mcWorkers(2), mcStopped(2)
{
    mpData->mnDebugLevel = debugLevel();
}

tcXYCtrlInterface::~tcXYCtrlInterface()
{
    // Workers still finishing keep their own reference to the stage data; their threads are joined here, where
    // a stop cuts their reads short.
    for (int i = 0; i < int(mcWorkers.size()); ++i)
        stopWorker(i);
    // A finished signal still queued for this object is dropped with it, so the handler in
    // startWorker will not run and the threads are deleted here.
    for (QThread *pThread : qAsConst(mcThreads)) {
        pThread->wait();
        delete pThread;
    }
    mcThreads.clear();
}

QWidget *tcXYCtrlInterface::createControlsWidget(QWidget *)
{
    return nullptr;
}

tcSettingsWidget *tcXYCtrlInterface::createSettingsWidget(bool, QWidget *)
{
    return nullptr;
}

void tcXYCtrlInterface::saveSettings(tpSettings) {}

QString tcXYCtrlInterface::deviceInfo()
{
    return infoText();
}

bool tcXYCtrlInterface::isEnabled()
{
    return mpData->mbEnabled.load();
}

void tcXYCtrlInterface::loadSettings(tpSettings apSettings)
{
    if (!apSettings)
        return;
    tcSettings &rSet = *apSettings;
    if (rSet.contains(QStringLiteral("enabled")))
        mpData->mbEnabled.store(rSet.value(QStringLiteral("enabled")).toBool());
    if (rSet.contains(QStringLiteral("speed")))
        setSpeed(rSet.value(QStringLiteral("speed")).toDouble());
    if (rSet.contains(QStringLiteral("backlash1")))
        mpData->mcAxis[0].mnBacklash = rSet.value(QStringLiteral("backlash1")).toDouble();
    if (rSet.contains(QStringLiteral("backlash2")))
        mpData->mcAxis[1].mnBacklash = rSet.value(QStringLiteral("backlash2")).toDouble();
    // An absent value converts to 0, which is eESP301. A number other than the two types leaves
    // the port list empty and, through controllerCount, no controllers.
    const int nType = rSet.value(QStringLiteral("type")).toInt();
    QStringList cPorts;
    if (nType == eESP301)
        cPorts << rSet.value(QStringLiteral("port")).toString();
    else if (nType == eCONEX)
        cPorts << rSet.value(QStringLiteral("portX")).toString() << rSet.value(QStringLiteral("portY")).toString();
    // A port's place in the list is its controller index: for CONEX, portX is 0 and portY is 1,
    // matching the indices setControllerType gives the axes.
    mpData->setPorts(cPorts);
    setControllerType(nType);
    if (tsXyAxis *pX = mpData->mpX) {
        pX->mnMin = rSet.value(QStringLiteral("xMin")).toDouble();
        pX->mnLimit = rSet.value(QStringLiteral("xLimit")).toDouble();
    }
    if (tsXyAxis *pY = mpData->mpY) {
        pY->mnMin = rSet.value(QStringLiteral("yMin")).toDouble();
        pY->mnLimit = rSet.value(QStringLiteral("yLimit")).toDouble();
    }
    if (rSet.contains(QStringLiteral("xyInitFile"))) {
        const QString cPath = rSet.value(QStringLiteral("xyInitFile")).toString();
        if (!cPath.isEmpty())
            loadInitCmds(cPath);
    }
}

void tcXYCtrlInterface::loadAxisConfig(const QString &arPath)
{
    tpSettings cSettings = tcSettings::getSettings(arPath);
    int nH = 1;
    int nV = 2;
    if (cSettings->status() == QSettings::NoError) {
        nH = cSettings->storedValue(QStringLiteral("hAxis"), 1).toInt();
        nV = cSettings->storedValue(QStringLiteral("vAxis"), 2).toInt();
    }
    // Only the size of the number selects an axis: -2 means axis 2, and 1 with -1 counts as the
    // same axis twice.
    nH = std::abs(nH);
    nV = std::abs(nV);
    if (nH == nV) {
        emit error(QStringLiteral("Both Axis are defined to be the same controller! disabling XY control"));
        mpData->mbEnabled.store(false);
        disconnectDevice();
        return;
    }
    // Numbers other than 1 and 2 give a null axis, which users of mpX and mpY have to expect.
    // Controller index and limits stay with the axis record, so a remap after loadSettings carries
    // along what was stored there before.
    mpData->mpX = (nH == 1 || nH == 2) ? &mpData->mcAxis[nH - 1] : nullptr;
    mpData->mpY = (nV == 1 || nV == 2) ? &mpData->mcAxis[nV - 1] : nullptr;
    if (mpData->mpX && mpData->mpY && mpData->mpX != mpData->mpY) {
        tpSettings cApp = tcSettings::getSettings();
        mpData->mpX->mbInvert = cApp->value(QStringLiteral("xyCtlr/invertX")).toBool();
        mpData->mpY->mbInvert = cApp->value(QStringLiteral("xyCtlr/invertY")).toBool();
        return;
    }
    QString cText = QStringLiteral("Error configuring XY Axis information!");
    if (!mpData->mpX)
        cText += QStringLiteral(" X Controller not defined [value = %1]").arg(nH);
    if (!mpData->mpY)
        cText += QStringLiteral(" Y Controller not defined [value = %1]").arg(nV);
    if (mpData->mpX == mpData->mpY)
        cText += QStringLiteral(" X and Y controllers are the same axis!");
    cText += QStringLiteral(" -- disabling XY control");
    emit error(cText);
    mpData->mbEnabled.store(false);
    disconnectDevice();
}

void tcXYCtrlInterface::loadInitCmds(const QString &arPath)
{
    QFile cFile(arPath);
    if (!cFile.open(QIODevice::ReadOnly | QIODevice::Text)) {
        emit error(QStringLiteral("%1:%2").arg(arPath, cFile.errorString()));
        return;
    }
    // Cleared only once the file is open, so a failed open keeps the previous list. A file without
    // commands leaves the list empty, and the init methods then fall back to their built-in ones.
    mpData->mcInitCmds.clear();
    QTextStream cStream(&cFile);
    int nLines = 0;
    constexpr int cnMaxLines = 10000; // an init list is a screenful; anything far longer is not one
    while (!cStream.atEnd() && nLines < cnMaxLines) {
        const QString cLine = cStream.readLine();
        ++nLines;
        if (cLine.isEmpty() || cLine.startsWith(QLatin1Char('#')))
            continue;
        DBGLINE(1) << cLine;
        mpData->mcInitCmds.append(cLine);
    }
    DBGLINE(0) << "Loaded" << mpData->mcInitCmds << "commands from" << arPath << "[" << nLines << "lines]";
}

void tcXYCtrlInterface::setControllerType(int anType)
{
    // Running workers are of the class for the old type, so they have to go before the type
    // changes. Nothing is restarted here; that is left to Connect.
    for (int i = 0; i < int(mcWorkers.size()); ++i)
        stopWorker(i);
    if (anType == eESP301 || anType == eCONEX) {
        if (mpData->mpX)
            mpData->mpX->mnCtlrIndex = 0;
        // The enum value doubles as the index of Y's controller: eESP301 is 0, so Y shares worker
        // 0 with X, and eCONEX is 1, so Y gets worker 1.
        if (mpData->mpY)
            mpData->mpY->mnCtlrIndex = anType;
        mpData->mcTerminator = anType == eESP301 ? QStringLiteral("\r") : QStringLiteral("\r\n");
    }
    mpData->mnType.store(anType);
}

tcXYCtrlInterface::teType tcXYCtrlInterface::controllerType() const
{
    return teType(mpData->mnType.load());
}

int tcXYCtrlInterface::controllerCount() const
{
    switch (mpData->mnType.load()) {
    case eESP301:
        return 1;
    case eCONEX:
        return 2;
    default:
        return 0;
    }
}

int tcXYCtrlInterface::Connect()
{
    // Ends any earlier run first, so a second call restarts the workers. The method returns 0 in
    // each case; success shows later through the connected signal.
    disconnectDevice();
    if (!isEnabled())
        return 0;
    emit status(tcIndicator::Initializing, QString::fromLatin1(gpDeviceName));
    startWorker(0);
    if (controllerType() == eCONEX)
        startWorker(1);
    return 0;
}

void tcXYCtrlInterface::disconnectDevice()
{
    emit status(tcIndicator::Offline, QString::fromLatin1(gpDeviceName));
    // Forgotten here so that the next status published is not taken for the end of a fault, which
    // would emit faultCleared after a plain disconnect.
    mcPublishedFault.clear();
    // Every slot, not only those of the current type: none may outlive a disconnect.
    for (int i = 0; i < int(mcWorkers.size()); ++i)
        stopWorker(i);
    emit connected(false);
}

void tcXYCtrlInterface::setWorkerTimings(int anWaitTimeoutMs, int anRetryIntervalMs, int anOpenDrainMs)
{
    mnWaitTimeout = anWaitTimeoutMs;
    mnRetryInterval = anRetryIntervalMs;
    mnOpenDrain = anOpenDrainMs;
}

void tcXYCtrlInterface::startWorker(int anIndex)
{
    if (anIndex < 0 || anIndex >= int(mcWorkers.size()))
        return;
    stopWorker(anIndex);
    std::shared_ptr<tcXyCtlrWorker> pWorker;
    if (controllerType() == eESP301)
        pWorker = std::make_shared<tcESP301Worker>(mpData, anIndex);
    else if (controllerType() == eCONEX)
        pWorker = std::make_shared<tcConexWorker>(mpData, anIndex);
    else
        return;
    pWorker->setTerminator(mpData->mcTerminator);
    pWorker->setDebugLevel(mpData->mnDebugLevel);
    pWorker->setWaitTimeout(mnWaitTimeout);
    pWorker->setRetryInterval(mnRetryInterval);
    pWorker->setOpenDrainTimeout(mnOpenDrain);
    if (mnReplyTimeout > 0)
        pWorker->setReplyTimeout(mnReplyTimeout);
    pWorker->setPredecessor(std::move(mcStopped[anIndex]));
    mcStopped[anIndex].reset();
    // The handlers below hold the raw pointer for comparison alone. A shared pointer captured
    // there would be stored in the worker's own connection and keep it alive until the disconnect.
    tcXyCtlrWorker *pRaw = pWorker.get();
    const int nIndex = anIndex;
    connect(pRaw, &tcXyCtlrWorker::ioStatus, this, &tcXYCtrlInterface::onIoStatus, Qt::QueuedConnection);
    // A replaced worker's last words may still be queued: only the worker now serving the slot counts.
    connect(pRaw, &tcXyCtlrWorker::connected, this, [this, nIndex, pRaw](bool abConnected) {
        if (worker(nIndex).get() == pRaw)
            onControllerConnected(nIndex, abConnected);
    }, Qt::QueuedConnection);
    connect(pRaw, &tcXyCtlrWorker::error, this, [this, nIndex, pRaw](const QString &arText) {
        if (worker(nIndex).get() == pRaw)
            onWorkerError(nIndex, arText);
    }, Qt::QueuedConnection);
    connect(pRaw, &tcXyCtlrWorker::motorOn, this, &tcXYCtrlInterface::motorOn, Qt::QueuedConnection);
    mcWorkers[anIndex] = pWorker;
    if (anIndex >= 0 && anIndex <= 1)
        mbStartUpDue[anIndex] = true;
    // The worker serves its port for as long as it runs, so it gets a thread of its own. The thread holds its
    // own reference: the worker is deleted by whichever lets go last.
    QThread *pThread = QThread::create([pWorker]() { pWorker->run(); });
    pThread->setObjectName(QStringLiteral("stage worker %1").arg(anIndex));
    mcThreads.append(pThread);
    connect(pThread, &QThread::finished, this, [this, pThread]() {
        // Emitted as the thread ends: the wait returns at once.
        if (mcThreads.removeOne(pThread)) {
            pThread->wait();
            delete pThread;
        }
    }, Qt::QueuedConnection);
    pThread->start();
}

void tcXYCtrlInterface::stopWorker(int anIndex)
{
    if (anIndex < 0 || anIndex >= int(mcWorkers.size()) || !mcWorkers[anIndex])
        return;
    // Emptying the slot makes the comparisons in startWorker fail for calls of this worker that
    // are still queued; the disconnect below stops new ones but does not recall those.
    std::shared_ptr<tcXyCtlrWorker> pWorker = std::move(mcWorkers[anIndex]);
    mcWorkers[anIndex].reset();
    forgetHoming(anIndex);
    mnUnanswered[anIndex] = 0;
    mcPortFault[anIndex].clear();
    mcLastError[anIndex].clear();
    mcGarbled[anIndex].clear();
    mbMoveWritten[anIndex] = false;
    mbStopSeen[anIndex] = false;
    pWorker->stop();
    disconnect(pWorker.get(), nullptr, this, nullptr);
    // Kept as the predecessor for the next start on this slot. The thread is not joined here; its
    // finished handler or the destructor does that.
    mcStopped[anIndex] = pWorker;
}

void tcXYCtrlInterface::enableController(int anIndex, bool abOn)
{
    if (abOn)
        startWorker(anIndex);
    else
        stopWorker(anIndex);
}

std::shared_ptr<tcXyCtlrWorker> tcXYCtrlInterface::worker(int anIndex) const
{
    if (anIndex < 0 || anIndex >= int(mcWorkers.size()))
        return nullptr;
    return mcWorkers[anIndex];
}

void tcXYCtrlInterface::onControllerConnected(int anIndex, bool abConnected)
{
    DBGLINE(2) << anIndex << abConnected;
    if (abConnected) {
        mcPortFault[anIndex].clear();
        mcLastError[anIndex].clear();
        if (controllerType() == eCONEX)
            initConex(anIndex);
        else
            initESP301();
    } else {
        // onWorkerError may already have stored a more exact reason, such as a failed open; the
        // general text only fills a gap.
        if (mcPortFault[anIndex].isEmpty())
            mcPortFault[anIndex] = tr("XY axis controller on %1 not connected").arg(mpData->port(anIndex));
        // The controller may come back from a power cut: a move waits for the start-up list of the reconnection.
        if (anIndex >= 0 && anIndex <= 1 && worker(anIndex))
            mbStartUpDue[anIndex] = true;
    }
    // Sent for each controller, so with two CONEX it can say true while the other port is still
    // closed; isConnected answers for both.
    emit connected(abConnected);
    publishStatus(tcIndicator::Connected, abConnected ? tr("XY axis controller connected") : QString());
}

void tcXYCtrlInterface::onWorkerError(int anIndex, const QString &arText)
{
    // A port that is gone fails to open every retry: its text goes to the log once per run.
    const bool bRepeat = arText == mcLastError[anIndex];
    mcLastError[anIndex] = arText;
    static const QRegularExpression cPortLost(
        QStringLiteral("^Failed to open port|serial port|^Timeout waiting|^XY axis controller on .* does not answer$"));
    // Only texts that tell of a lost or silent port become a port fault; other errors are just
    // passed on. The words "serial port" match anywhere in the text, the other patterns only at
    // its start.
    if (cPortLost.match(arText).hasMatch()) {
        const bool bChanged = mcPortFault[anIndex] != arText;
        mcPortFault[anIndex] = arText;
        if (bChanged)
            publishStatus(tcIndicator::Connected, QString());
    }
    if (!bRepeat)
        emit error(arText);
}

QString tcXYCtrlInterface::faultText(tcIndicator::teStatus *apStatus) const
{
    tcIndicator::teStatus eStatus = tcIndicator::Offline;
    QString cText;
    const int nCount = controllerCount();
    // The loops run in order of rank and stop at the first text found. With a closed port on
    // controller 1 and a garbled reply on controller 0, the port text wins and the status is
    // Offline.
    for (int i = 0; i < nCount && cText.isEmpty(); ++i)
        if (!mcPortFault[i].isEmpty())
            cText = mcPortFault[i];
    for (int i = 0; i < nCount && cText.isEmpty(); ++i)
        if (mnUnanswered[i] >= cnSilentReplies)
            cText = silenceText(i);
    // Neither a closed port nor a silent controller was found, so whatever turns up from here on
    // comes from a controller that answers badly: Error instead of Offline.
    if (cText.isEmpty())
        eStatus = tcIndicator::Error;
    for (int i = 0; i < nCount && cText.isEmpty(); ++i)
        cText = mcGarbled[i];
    // Both records are checked whatever the controller count, because refusals are kept per axis
    // and one ESP301 serves two.
    for (int i = 0; i < 2 && cText.isEmpty(); ++i)
        cText = mcRefusedPos[i];
    if (apStatus)
        *apStatus = cText.isEmpty() ? tcIndicator::Connected : eStatus;
    return cText;
}

void tcXYCtrlInterface::publishStatus(tcIndicator::teStatus aeStatus, const QString &arMsg)
{
    tcIndicator::teStatus eFault = tcIndicator::Connected;
    const QString cFault = faultText(&eFault);
    const bool bEnded = cFault.isEmpty() && !mcPublishedFault.isEmpty();
    mcPublishedFault = cFault;
    if (!cFault.isEmpty()) {
        emit status(eFault, cFault);
        return;
    }
    if (bEnded)
        emit faultCleared();
    // A plain Connected without text stays silent unless it ends a fault, so such a call does not
    // overwrite what the indicator shows.
    if (bEnded || !arMsg.isEmpty() || aeStatus != tcIndicator::Connected)
        emit status(aeStatus, arMsg.isEmpty() ? tr("XY axis controller connected") : arMsg);
}

bool tcXYCtrlInterface::allPortsOpen() const
{
    const int nCount = controllerCount();
    // Without this an unknown type would skip the loop below and count as connected.
    if (nCount == 0)
        return false;
    for (int i = 0; i < nCount; ++i)
        if (!isControllerOpen(i))
            return false;
    return true;
}

bool tcXYCtrlInterface::isConnected() const
{
    return allPortsOpen();
}

bool tcXYCtrlInterface::isControllerOpen(int anIndex) const
{
    const auto pWorker = worker(anIndex);
    return pWorker && pWorker->isOpen();
}

bool tcXYCtrlInterface::isAxisStateOk(bool abY) const
{
    const tsXyAxis *pAxis = abY ? mpData->mpY : mpData->mpX;
    if (!pAxis)
        return false;
    // The state belongs to the controller: on an ESP301 both axes ask the same worker, on CONEX
    // each asks its own.
    const auto pWorker = worker(pAxis->mnCtlrIndex);
    return pWorker && pWorker->isStateOk(pWorker->state());
}

void tcXYCtrlInterface::setPeriodicPolling(bool abOn)
{
    for (const auto &pWorker : mcWorkers)
        if (pWorker)
            pWorker->setPolling(abOn);
}

bool tcXYCtrlInterface::isPeriodicPolling() const
{
    const auto pWorker = worker(0);
    return pWorker && pWorker->isPolling();
}

QString tcXYCtrlInterface::infoText() const
{
    if (!isConnected())
        return tr("Not connected.");
    return tr("Port(s): %1<br>").arg(mpData->ports().join(QLatin1Char(','))) +
           tr("Controller FW: %1<br>").arg(mpData->mcFirmware) + tr("Axis 1: %1<br>").arg(mpData->mcAxis[0].mcIdent) +
           tr("Axis 2: %1<br>").arg(mpData->mcAxis[1].mcIdent);
}

QStringList tcXYCtrlInterface::ports() const
{
    return mpData->ports();
}

double tcXYCtrlInterface::backlash(int anAxis) const
{
    // Takes the axis digit, 1 or 2, not X or Y, which loadAxisConfig may have swapped.
    return anAxis == 1 || anAxis == 2 ? mpData->mcAxis[anAxis - 1].mnBacklash : 0.0;
}

QString tcXYCtrlInterface::partNumber(int anAxis) const
{
    return anAxis == 1 || anAxis == 2 ? mpData->mcAxis[anAxis - 1].mcPartNumber : QStringLiteral("UNK");
}

double tcXYCtrlInterface::xMin() const
{
    return mpData->mpX ? mpData->mpX->mnMin : 0.0;
}

double tcXYCtrlInterface::xLimit() const
{
    return mpData->mpX ? mpData->mpX->mnLimit : 0.0;
}

double tcXYCtrlInterface::yMin() const
{
    return mpData->mpY ? mpData->mpY->mnMin : 0.0;
}

double tcXYCtrlInterface::yLimit() const
{
    return mpData->mpY ? mpData->mpY->mnLimit : 0.0;
}

void tcXYCtrlInterface::initESP301()
{
    DBGLINE(1);
    QStringList cList = mpData->mcInitCmds;
    // A list from the init file replaces the built-in one entirely. There is no referenced check
    // as in initConex: each time the port opens the list is queued again, with the home searches
    // it holds.
    if (cList.isEmpty())
        cList = QStringList{QStringLiteral("VERBOSE1"), QStringLiteral("VE?"),       QStringLiteral("1ID?"),
                            QStringLiteral("2ID?"),     QStringLiteral("1TP?;2TP?"), QStringLiteral("1MO;1MO?"),
                            QStringLiteral("2MO;2MO?"), QStringLiteral("1ba?"),      QStringLiteral("2ba?"),
                            QStringLiteral("1OR4;WS"),  QStringLiteral("2OR4;WS"),   QStringLiteral("VERBOSE0")};
    const QString cSpeed = QString::number(mpData->mnSpeed, 'f', 1);
    // Speed and backlash follow either list, so the configured values are queued after anything an
    // init file sets. A speed of 1 goes out as 1VA1.0 and 2VA1.0.
    cList << QStringLiteral("1VA%1").arg(cSpeed) << QStringLiteral("2VA%1").arg(cSpeed)
          << QStringLiteral("1BA%1").arg(shortest(mpData->mcAxis[0].mnBacklash))
          << QStringLiteral("2BA%1").arg(shortest(mpData->mcAxis[1].mnBacklash));
    for (const QString &cCmd : qAsConst(cList))
        sendCommand(cCmd, -1);
}

void tcXYCtrlInterface::initConex(int anIndex)
{
    DBGLINE(1) << anIndex;
    // Each controller gets the list once, when its own port opens; a referenced one needs no home search.
    const auto pWorker = worker(anIndex);
    // Cleared on the referenced path too, or moves would go on waiting for a list that is not
    // sent.
    if (anIndex >= 0 && anIndex <= 1)
        mbStartUpDue[anIndex] = false;
    // A referenced controller skips the whole list, the speed command and identity query included;
    // only the release of a held move remains to be done.
    if (!pWorker || pWorker->isReferenced()) {
        releaseHeldMove(anIndex);
        return;
    }
    QStringList cList = mpData->mcInitCmds;
    if (cList.isEmpty())
        cList = QStringList{QStringLiteral("VERBOSE1"), QStringLiteral("1VE?"), QStringLiteral("1TP?"),
                            QStringLiteral("1MM1"),     QStringLiteral("1MM?"), QStringLiteral("1BA?"),
                            QStringLiteral("1OR4"),     QStringLiteral("WS"),   QStringLiteral("VERBOSE0")};
    // Both controllers are addressed with axis digit 1 here; anIndex alone decides which of them
    // gets the text.
    cList << QStringLiteral("1VA%1").arg(QString::number(mpData->mnSpeed, 'f', 1)) << QStringLiteral("1ID?");
    for (const QString &cCmd : qAsConst(cList))
        sendCommand(cCmd, anIndex);
    // A move asked for before the list went out follows the search it starts.
    releaseHeldMove(anIndex);
}

#pragma once

#include <QPointF>
#include <QRectF>
#include <QStringList>
#include <memory>
#include <vector>

#include "devices/tcIndicator.h"
#include "devices/tcKelmDevice.h"
#include "stage/tcXYCtrlData.h"

class QThread;
class tcXyCtlrWorker;

// The XY stage: one ESP301 or two CONEX controllers behind serial workers, each on a thread of its own.
// Everything here runs on the GUI thread; it only queues command texts to the workers and parses
// their replies, which arrive as queued ioStatus signals.
class tcXYCtrlInterface : public tcKelmDevice
{
    Q_OBJECT
public:
    enum teType { eESP301 = 0, eCONEX = 1 };
    Q_ENUM(teType)
    enum teDirection { eStop = 0, eXMinus = 1, eXPlus = 2, eYMinus = 3, eYPlus = 4 };
    Q_ENUM(teDirection)

    explicit tcXYCtrlInterface(QObject *apParent = nullptr);
    ~tcXYCtrlInterface() override;

    // Device base
    QWidget *createControlsWidget(QWidget *apParent) override;
    tcSettingsWidget *createSettingsWidget(bool abExpert, QWidget *apParent) override;
    void loadSettings(tpSettings apSettings) override;
    void saveSettings(tpSettings apSettings) override;
    QString deviceInfo() override;
    bool isEnabled() override;

    // Configuration
    void loadAxisConfig(const QString &arPath = QString());
    void loadInitCmds(const QString &arPath);
    void setControllerType(int anType);

    // Connection and queries
    void disconnectDevice();
    void startWorker(int anIndex);
    void stopWorker(int anIndex);
    void enableController(int anIndex, bool abOn);
    bool isConnected() const;
    bool isControllerOpen(int anIndex) const;
    bool isAxisStateOk(bool abY) const;
    void setPeriodicPolling(bool abOn);
    bool isPeriodicPolling() const;
    // Why the stage cannot be used now: a controller whose port is gone or that does not answer, or that
    // sends replies that do not parse or positions outside the travel; empty when there is no such fault.
    QString faultText(tcIndicator::teStatus *apStatus = nullptr) const;
    QString infoText() const;
    QStringList ports() const;
    double backlash(int anAxis) const;
    QString partNumber(int anAxis) const;
    double xMin() const;
    double xLimit() const;
    double yMin() const;
    double yLimit() const;
    double x() const { return mpData->mcPos.x(); }
    double y() const { return mpData->mcPos.y(); }
    QPointF position() const { return mpData->mcPos; }
    QPointF target() const { return mpData->mcTarget; }
    double speed() const { return mpData->mnSpeed; }
    QString firmware() const { return mpData->mcFirmware; }
    const tsXyAxis *xAxis() const { return mpData->mpX; }
    const tsXyAxis *yAxis() const { return mpData->mpY; }
    const tsXyAxis &axisRecord(int anIndex) const { return mpData->mcAxis[anIndex == 1 ? 1 : 0]; }
    QStringList initCommands() const { return mpData->mcInitCmds; }
    std::shared_ptr<tcXyCtlrWorker> worker(int anIndex) const;

    // Moves and commands
    QString buildCommand(const QString &arCmd, int anAxis, const QString &arValue) const;
    int sendCommand(const QString &arText, int anIndex);
    void queueToWorkers(const QString &arText, int anIndex);
    void home(int anAxis);
    void homeAll();
    void homeAxis(int anAxis);
    void setSpeed(double anMmPerS);
    void setLimits(const QRectF &arRect);
    bool isAt(const QPointF &arPos) const;
    // A move held for the end of a home search counts as motion of its axis.
    bool isMoving(bool *apFirst = nullptr, bool *apSecond = nullptr) const;
    // A CONEX controller asked to search home whose status does not show the search over yet.
    bool isSearchingHome(int anIndex) const;
    bool isMoveHeld(int anIndex) const;
    int moveTimeout() const;

    // Durations of the workers and of homing; tests shorten them. Applied to workers started later.
    void setWorkerTimings(int anWaitTimeoutMs, int anRetryIntervalMs, int anOpenDrainMs);
    // Reply time of each read (the workers' own when 0); tests whose simulated controllers answer from a
    // loaded test thread lengthen it.
    void setReplyTimeout(int anMs) { mnReplyTimeout = anMs; }
    void setHomeResetDelay(int anMs) { mnHomeResetDelay = anMs; }

public slots:
    int Connect();
    teType controllerType() const;
    void move(tcXYCtrlInterface::teDirection aeDir, double anMM);
    void moveXToPos(double anPosition);
    void moveYToPos(double anPosition);
    void moveTo(QPointF acPos);
    void stop();
    void onIoStatus(int anCh, QString arCmd, QString arResult, int anStatus);

signals:
    void connected(bool abConnected);
    void positionUpdate(QPointF acPos, bool abMoving);
    void result(QString arCmd, QString arResult);
    void xyStatus(uchar anByte);
    void motorOn(int anCh, bool abOn);
    void moveComplete(QPointF acPos);

private:
    void onControllerConnected(int anIndex, bool abConnected);
    void onWorkerError(int anIndex, const QString &arText);
    // Reports aeStatus with arMsg unless a fault (faultText) overrides it; a fault that has ended clears the
    // indicator's mark.
    void publishStatus(tcIndicator::teStatus aeStatus, const QString &arMsg);
    int controllerOfChannel(int anCh) const;
    // The fast poll after a move ends with the first position read after the controller reported its axes
    // stopped (the position read just before the stop may be short of the target).
    void noteMotion(int anIndex, const QString &arCmd);
    void noteStopped(int anIndex);
    void notePositionRead(int anIndex);
    void initESP301();
    void initConex(int anIndex);
    bool allPortsOpen() const;
    int controllerCount() const;
    void onESP301IoStatus(int anCh, const QString &arCmd, const QString &arResult, int anStatus);
    void onConexIoStatus(int anCh, const QString &arCmd, const QString &arResult, int anStatus);
    void moveAxisToPos(tsXyAxis *apAxis, bool abY, double anPosition);
    // A position reply of axis record anRecord (0, 1) in controller coordinates: true with arValue when it
    // is a number within the travel; otherwise refused with a warning, once per run of refusals.
    // The refusal stays as a fault of the axis until a position is accepted again.
    bool acceptPosition(int anRecord, const QString &arCmd, const QString &arReply, const QString &arText,
                        double &arValue);
    QString moveText(const QString &arCmd, int anAxis, double anValue) const;
    // Counts the replies in a row that a controller left unanswered.
    void noteAnswer(int anCh, const QString &arReply);
    QString silenceText(int anIndex) const;
    void noteHomeCommand(const QString &arText, int anIndex);
    void noteHomeState(int anIndex, uchar anState);
    bool holdMoveWhileHoming(const QString &arCmd, int anIndex);
    void releaseHeldMove(int anIndex);
    void forgetHoming(int anIndex);
    // A CONEX controller whose state says NOT REFERENCED gets its start-up list, with the home search, again.
    void homeIfUnreferenced(int anIndex);
    bool isStartUpDue(int anIndex) const;

    tpXYCtrlData mpData;
    std::vector<std::shared_ptr<tcXyCtlrWorker>> mcWorkers;
    // The last worker stopped on each slot: the next one started there waits until it let go of the port.
    std::vector<std::shared_ptr<tcXyCtlrWorker>> mcStopped;
    // The threads of the workers started here that have not ended yet (a stopped worker may still be letting go
    // of its port); each is deleted once it has ended, and the destructor joins those left.
    QList<QThread *> mcThreads;
    int mnWaitTimeout = 60000;
    int mnRetryInterval = 500;
    // A quarter second without input ends the drain at opening: enough for anything a controller sent before
    // we came, short enough that a port plugged back in is up within a second.
    int mnOpenDrain = 250;
    int mnReplyTimeout = 0;
    int mnHomeResetDelay = 500;
    // Per controller index: status replies seen since a home search was asked for (-1: none pending, -2: the
    // search showed in the status), and the absolute move waiting for the search to end (empty: none).
    int mnHomeReplies[2] = {-1, -1};
    QString mcHeldMove[2];
    // Per controller index: its worker has started and its start-up list (with the home search) is still to
    // go out once its port reports open; a move asked for meanwhile would be refused as unreferenced.
    bool mbStartUpDue[2] = {false, false};
    // Per controller index: a home search was sent since it last reported a referenced state.
    bool mbRehomed[2] = {false, false};
    // Per controller index: replies in a row that timed out (at most cnSilentReplies).
    static constexpr int cnSilentReplies = 3;
    int mnUnanswered[2] = {0, 0};
    // Per controller index: why its port is not open (empty while open), the last worker error text (each
    // is logged once per run of repeats), a reply that did not parse, and whether a move was written whose end
    // the controller has not reported yet.
    QString mcPortFault[2];
    QString mcLastError[2];
    QString mcGarbled[2];
    QString mcRefusedPos[2]; // per axis record: a position reply refused since the last good one
    bool mbMoveWritten[2] = {false, false};
    bool mbStopSeen[2] = {false, false}; // the stop was reported; the position read after it ends the fast poll
    // The end of a move told on a status reply carries the position read before it; the controller's next
    // position tells it again when that differs (-1: nothing to check).
    int mnCompleteCheck = -1;
    QPointF mcCompletePos;
    QString mcPublishedFault; // the fault last shown on the indicator
};

#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QWaitCondition>
#include <atomic>
#include <functional>
#include <memory>

#include "core/tcDebugSource.h"
#include "stage/tcXYCtrlData.h"

class QRegularExpression;
class tcSerialDevice;

// One serial port and one controller: takes command texts from a queue filled by the GUI thread,
// writes them, reads the replies, carries out wait commands and polls while idle. Every exchange is
// reported by ioStatus, which the stage device receives queued.
// Threads: the loop runs on a thread of its own, which the stage device starts and joins (it lives as long
// as the port is served, so it never takes a slot of the shared pool); writeCommand, stop, isOpen, setState
// and the setters are called from the GUI thread.
class tcXyCtlrWorker : public QObject, public tcDebugSource
{
    Q_OBJECT
public:
    tcXyCtlrWorker(tpXYCtrlData apData, int anCtlrIndex, const char *apName);
    ~tcXyCtlrWorker() override;

    virtual bool isStateOk(uchar anState);
    virtual bool isReferenced() = 0;
    virtual QString stateText(const QString &arReply);

    // The worker's loop: returns once it is stopped and has let go of its port.
    void run();

    bool isOpen() const { return mbOpen.load(); }
    void setState(uchar anValue);
    uchar state() const { return mnState.load(); }
    int ctlrIndex() const { return mnCtlrIndex; }
    bool isRunning() const { return mbRunning.load(); }

    bool isPolling() const { return mbPolling.load(); }
    void setPolling(bool abOn);
    void setTerminator(const QString &arTerm);
    QString terminator() const;

    // Durations, set before the worker starts (tests shorten them).
    void setWaitTimeout(int anMs) { mnWaitTimeout = anMs; }
    void setRetryInterval(int anMs) { mnRetryInterval = anMs; }
    void setOpenDrainTimeout(int anMs) { mnOpenDrain = anMs; }
    void setReplyTimeout(int anMs) { mnReplyTimeout = anMs; }
    void setPollInterval(qint64 anMs) { mnPollInterval = anMs; }

    // After it writes a move the worker polls every cnMotionPollMs, so that the arrival is seen at once,
    // until the stage device has seen the axis stop (or mnWaitTimeout has passed). Any thread.
    void setMotionPolling(bool abOn);
    bool isMotionPolling() const { return mbMotionPoll.load(); }
    static constexpr qint64 cnMotionPollMs = 40;

    // The worker that served this port before: this one opens the port only after that one (and any it
    // stood for) has let go of it. Set before the worker starts.
    void setPredecessor(std::shared_ptr<tcXyCtlrWorker> apPrevious);
    // Waits until the worker has left its loop and closed its port (or never ran), then for its
    // predecessor if it never got to wait for it itself; at most anMs each. Any thread.
    void waitReleased(int anMs);

public slots:
    virtual void start();
    virtual void stop();
    virtual int writeCommand(const QString &arCmd);

signals:
    void connected(bool abConnected);
    void ioStatus(int anCh, QString arCmd, QString arResult, int anStatus);
    void motorOn(int anCh, bool abOn);
    void error(QString arMsg);

protected:
    virtual void pollForComplete(int anChannel, const QString &arWaitCmd) = 0;
    virtual void clearErrors() = 0;
    virtual bool expectsReply(const QString &arPart) = 0;
    // Reads the controller's state after the port opened; it may close the port on a read error.
    virtual void readState() = 0;

    int openPort();
    QString readReply(int anTimeoutMs, bool *apGot);
    int writePort(const QString &arCmd);
    void closeWithError(const QString &arMsg);
    void closePort();
    // Sleeps up to anMs; returns early (false) once the worker is stopped.
    bool pause(int anMs);
    bool waitExpired(const QElapsedTimer &arStart) const { return arStart.elapsed() > mnWaitTimeout; }

    // What a controller is asked while it carries out the wait commands: "WS" (until the axis has
    // stopped), "WP<pos>" (until the axis is at the position) and "WT<ms>" (a pause, then the error code).
    struct tsWaitQueries
    {
        QStringList mcStopQueries; // asked in turn until mfStopped accepts a reply
        int mnStopReportCh = 0;    // ioStatus channel of those replies
        std::function<bool(const QString &arQuery, const QString &arReply)> mfStopped;
        QString mcPosQuery;
        const QRegularExpression *mpPosPrefix = nullptr; // removed from a position reply before it is read
        QString mcErrorQuery;
        std::function<bool(const QString &arReply)> mfNoError;
    };
    // Carries out a wait command on anChannel; a failed write or a timeout closes the port with an error.
    void carryOutWait(int anChannel, const QString &arWaitCmd, const tsWaitQueries &arQueries);
    // Reads the controller's error buffer with arQuery until afEmpty accepts a reply (at most
    // cnMaxErrorReads times); each reply is reported on anReportCh.
    void readErrorBuffer(const QString &arQuery, int anReportCh, const std::function<bool(const QString &arReply)> &afEmpty);

    tpXYCtrlData mpData;
    const int mnCtlrIndex;
    int mnReplyTimeout = 30;
    double mnPosTolerance = 0.005;
    QStringList mcPollList;
    std::atomic<uchar> mnState{0};
    int mnWaitTimeout = 60000;
    // Error-buffer reads after an open stop here even if the controller never reports "no error".
    static constexpr int cnMaxErrorReads = 64;

private:
    void runMethod();
    void processItem(const QString &arItem);
    int writeRaw(const QString &arText);
    void drainStale();
    void trace(const QString &arLine);

    std::unique_ptr<tcSerialDevice> mpPort; // worker thread only
    std::atomic<bool> mbOpen{false};
    std::atomic<bool> mbRunning{false};
    std::atomic<bool> mbStopRequested{false};
    std::atomic<bool> mbPolling{true};
    std::atomic<bool> mbMotionPoll{false};
    QElapsedTimer mcMotionClock; // worker thread: since the last move was written
    // One lock and one condition: the queue, the active flag and the predecessor are guarded by mcMutex,
    // and every wake-up (a command, stop, polling switched) is sent holding it, so none is lost between
    // the worker's look at the queue and its wait. pause() sleeps on the same condition.
    QMutex mcMutex;
    QWaitCondition mcWakeUp;
    QStringList mcQueue;
    bool mbActive = false; // start() is running: the port may be held
    std::shared_ptr<tcXyCtlrWorker> mpPredecessor;
    mutable QMutex mcTermMutex;
    QString mcTerminator; // guarded by mcTermMutex
    qint64 mnPollInterval = 1000;
    int mnRetryInterval = 500;
    int mnOpenDrain = 1000;
    int mnSavedLevel = 0;
    bool mbStale = false; // a reply timed out and may still arrive
    std::unique_ptr<QFile> mpTrace;
    QString mcPortName;
};

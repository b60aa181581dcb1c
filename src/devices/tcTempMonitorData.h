#pragma once

#include <QList>
#include <QMutex>
#include <QObject>
#include <QVector>
#include <QWaitCondition>

#include <atomic>

#include "core/tcDebugSource.h"
#include "devices/tsTemperatureUpdate.h"

class tcTempMonitor;

// Data source of the temperature monitor: the board settings and the polling loop of one kind of board.
// Lives in the GUI thread; run() occupies the monitor's worker thread until the run flag is cleared.
// The sensor table and the active channels are guarded by the monitor's sensor mutex; the flags and the
// board number are atomics.
class tcTempMonitorData : public QObject, public tcDebugSource
{
    Q_OBJECT
public:
    tcTempMonitorData(const char *apName, tcTempMonitor *apMonitor);
    ~tcTempMonitorData() override;

    // 0 when the board can be polled.
    virtual int checkConfig() = 0;
    // Rich text describing the board.
    virtual QString boardInfo() = 0;
    // The polling loop; returns when the run flag is cleared.
    virtual void run() = 0;

    bool isEnabled() const { return mbEnabled.load(); }
    void setEnabled(bool abEnabled) { mbEnabled = abEnabled; }
    int boardNumber() const { return mnBoard.load(); }
    void setBoardNumber(int anBoard) { mnBoard = anBoard; }
    int pollingInterval() const { return mnPollingMs.load(); }
    void setPollingInterval(int anMs) { mnPollingMs = qMax(1, anMs); }

    // Run flag: set before the loop is queued (so that a stop that comes first is never undone),
    // cleared to stop it. Clearing also cuts the current pause short.
    bool isRunning() const { return mbRun.load(); }
    void setRunFlag(bool abRun);
    // Returns once no loop runs (the loop holds its guard from its start to its return); the owner calls it
    // before it deletes anything the loop reads.
    void waitForLoopEnd();

    // Guarded by the monitor's sensor mutex.
    QVector<tsSensorConfig> mcSensors;
    QList<int> mcActiveChannels;

signals:
    // arReason: why the board is not connected, empty when it is.
    void connected(bool abConnected, QString arReason);
    void tempData(tpTemperatureUpdate apUpdate);
    void error(QString arText);

protected:
    // Sleeps anMs or until the run flag is cleared.
    void pause(int anMs);

    tcTempMonitor *mpMonitor;
    std::atomic<bool> mbEnabled{false};
    std::atomic<int> mnBoard{0};
    std::atomic<int> mnPollingMs{1000};
    std::atomic<bool> mbRun{true};

    // Held by the loop for as long as it runs.
    QMutex mcLoopMutex;

private:
    QMutex mcPauseMutex;
    QWaitCondition mcPauseWake;
};

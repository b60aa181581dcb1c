#pragma once

#include <QList>
#include <QMutex>
#include <QObject>
#include <QThread>

#include <memory>

#include "core/tcDebugSource.h"
#include "core/tcSettings.h"
#include "devices/tsTemperatureUpdate.h"

class tcMCCTempThread;
class tcMccDevData;

// Watches the thermocouple channels of the data-acquisition board (settings group "csTempRec"): holds the
// sensor table (labels, offsets), runs the board's polling loop on a thread of its own and publishes every
// reading as a tpTemperatureUpdate. GUI thread; the loop reaches it only through queued signals.
// Thread rule: the thread runs the loop and nothing else (no event loop: nothing is ever posted to it, so nothing
// reaches it while it ends); it is stopped by the loop's run flag. A loop is started, and the monitor destroyed,
// only after the previous loop's thread was joined and its worker deleted here, on the GUI thread: nothing the
// loop reads goes before the loop has ended.
class tcTempMonitor : public QObject, public tcDebugSource
{
    Q_OBJECT
public:
    explicit tcTempMonitor(QObject *apParent = nullptr);
    ~tcTempMonitor() override;

    void loadSettings(tpSettings apSettings = tpSettings());
    // 0 when the loop was started, 1 without a data source. The name and mode do not matter to the board.
    int start(const QString &arDevice, int anMode);
    // Ends the loop, joins its thread and emits connected(false). Returns 0.
    int stop();

    bool isEnabled() const;
    void setEnabled(bool abEnabled);
    int unitNum() const;
    void setUnitNum(int anUnit);
    // Taken by the loop when it starts.
    void setActiveChannels(const QList<int> &arChannels);
    QList<int> activeChannels() const;
    int channelCount() const { return 8; }
    QString channelName(int anChannel) const;
    float channelOffset(int anChannel, float arDefault) const;
    QString boardInfo() const;
    bool isRunning() const { return mpWorkerThread && mpWorkerThread->isRunning(); }

    // Pause after each reading and between readiness checks, ms (1000).
    void setPollingInterval(int anMs);

    // Guards the data source's sensor table and active-channel list.
    QMutex &sensorMutex() const { return mcSensorMutex; }

signals:
    void debug(QString arText);
    void error(QString arText);
    // Told when it changes: connected once the board has answered (after a fault that came back soon after
    // its last end, once it has stayed sound a while); not connected with the reason (empty when stopped).
    // A failed reading is an error instead, told when it begins or changes.
    void connected(bool abConnected, QString arReason);
    void tempData(tpTemperatureUpdate apUpdate);

private:
    mutable QMutex mcSensorMutex;
    std::unique_ptr<tcMccDevData> mpData;
    std::unique_ptr<tcMCCTempThread> mpWorker; // GUI thread's; its loop runs on mpWorkerThread
    std::unique_ptr<QThread> mpWorkerThread;   // runs the worker's loop; joined before either goes
};

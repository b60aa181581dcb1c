#pragma once

#include <QByteArray>
#include <QMetaObject>
#include <QMutex>
#include <QPointer>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QWaitCondition>

#include <atomic>
#include <functional>
#include <memory>

#include "core/tnSystem.h"
#include "devices/tcKelmDevice.h"

class QThread;
class QTimer;
class tcSerialDevice;
class tcTempCtrlConnector;
class tcWaitCanceller;

// One temperature controller (cuvette, vial or lens holder) on a serial port, driven by its ASCII register
// protocol: 16-character command frames with a two-digit hexadecimal checksum, 12-character replies ending
// in "^", writes confirmed by the echoed value. Connect() opens the port and starts a connector on the device's
// own connector pool (it retries a port that does not open for as long as it takes) that probes the controller and writes its settings into it; a one-second poll timer on the GUI
// thread then has the device's exchange thread read alarm status, temperature, voltage and output, and shows
// the results when they are posted back, so a silent controller never holds the GUI thread. While polls fail
// they come five times a second. A link dropped by a fault (six failed exchanges, the line hung up) is brought
// back by the device itself: five times a second its exchange thread opens the port if it is closed and probes
// the controller, and once a plausible answer comes it initialises the controller and polls at once.
// Threads: every exchange (frame out, reply in) holds mcExchangeMutex, so the connector's initialisation,
// the poll and a settings page never interleave on the line; the port is created, replaced and deleted only
// under that mutex. Readings are atomics, readable from any thread. The poll timer belongs to the GUI thread;
// other threads only queue its start and stop.
class tcTempCtrlInterface : public tcKelmDevice
{
    Q_OBJECT
public:
    // Values that initialisation writes when the settings hold none (the settings table's defaults of the kind).
    struct tsDefaults
    {
        double mdSetTemp;
        double mdP;
        double mdI;
        double mdD;
        double mdSwitchVoltage;
    };
    static QString groupName(tnSystem::teTempCtrlType aeKind);
    static tsDefaults defaults(tnSystem::teTempCtrlType aeKind);
    static QString displayName(tnSystem::teTempCtrlType aeKind);

    explicit tcTempCtrlInterface(tnSystem::teTempCtrlType aeKind, QObject *apParent = nullptr);
    // Ends and waits for running connectors, then stops and joins the exchange thread.
    ~tcTempCtrlInterface() override;

    // tcKelmDevice
    QWidget *createControlsWidget(QWidget *apParent) override;
    tcSettingsWidget *createSettingsWidget(bool abExpert, QWidget *apParent) override;
    void loadSettings(tpSettings apSettings) override;
    void saveSettings(tpSettings apSettings) override;
    QString deviceName() override;
    QString deviceInfo() override;
    void setEnabled(bool abEnabled) override;

    // False only for an empty port name; the connection itself goes on on the connector pool. While a connector
    // probes or initialises the controller on the same port, or the device brings back its dropped link on
    // it, that is left to go on and no second connection starts.
    bool Connect(const QString &arPortName);
    void disconnectDevice(bool abWait);
    bool isConnected() const;
    // The link was dropped by a fault and the device is bringing it back itself.
    bool isResuming() const { return mbResuming.load(); }
    void setModel(const QString &arModel);
    QString model() const;
    tnSystem::teTempCtrlType kind() const { return meKind; }
    QString portName() const;

    double temperature() const;
    // False when the latest poll did not read the temperature: temperature() is then the last good value.
    bool isTemperatureFresh() const { return mbTemperatureFresh.load(); }
    double outputPercent() const;
    double voltage() const;
    int alarmBits() const;
    int alarmWord() const { return mnAlarm.load(); }
    int normalStatusMask() const { return mnNormalMask.load(); }
    int controllerVersion() const { return mnVersion.load(); }
    int failureCount() const { return mnFailures.load(); }
    int openResult() const { return mnOpenResult.load(); }
    QString statusText() const;
    QString openErrorText() const;
    // Why the controller gives no readings now (its port lost or not opened, a poll that failed); empty while
    // it does. Any thread.
    QString faultText() const;
    QString infoText() const;

    // Register protocol.
    // "*" + "00" + code + value (8 hex digits) + checksum + CR: 16 characters.
    static QByteArray buildFrame(const char *apCode, int anValue);
    // Value of a reply's 8-character value field. A field starting with "XXX" (the controller refused a
    // frame with a checksum error) reads 0 and sets *apRefused.
    static int convertStr(const char *apField, bool *apRefused = nullptr);
    // Whether a 12-character reply is well formed: "*", a value field of lower-case hexadecimal digits (or the
    // refusal "XXX..."), the two-digit checksum of that field, "^".
    static bool validReply(const QByteArray &arReply);
    // One exchange; apCode null reads a reply without sending. 0 whenever arOk is false; a malformed reply is
    // a failed exchange, logged once per burst.
    int readCmd(bool &arOk, const char *apCode);
    // True when the frame went out and the controller echoed the value sent.
    bool writeCmd(const char *apCode, int anValue);

    bool setTemp(double adDegrees);
    bool setPropBW(double adP);
    bool setIntGain(double adI);
    bool setDevGain(double adD);
    bool setSwitchVolt(double adVolts);
    bool setOutputEnable(bool abEnabled);
    double getTemp(bool &arOk);
    double getPropBW(bool &arOk);
    double getIntGain(bool &arOk);
    double getDevGain(bool &arOk);
    double getSwitchVolt(bool &arOk);
    int getOutputEnable(bool &arOk);

    // Settings file: 61 registers into group "InitializationSettings" of an INI file, and back.
    void readAndWriteAllSettingsToFile(const QString &arPath);
    // Writes every "xx=value" line into the controller; returns the codes whose write was not confirmed.
    QStringList writeControllerInitFile(const QString &arPath);

    // Connector steps (pool thread).
    // Returns the registers whose write was not confirmed.
    QStringList initController();
    void openPort();
    void releaseConnector(tcTempCtrlConnector *apConnector, bool abInitialise);
    // The connector's body: reopen, probe, release.
    void runConnector(tcTempCtrlConnector *apConnector, bool abInitialise);

    // Runs afExchange (register operations of this device) on the exchange thread, in turn with the poll and
    // earlier requests, then afDone with its result on the device's thread, unless apReceiver has gone by
    // then. For callers that must not wait on the controller, such as the settings page.
    template <typename F, typename D>
    void request(QObject *apReceiver, F afExchange, D afDone)
    {
        QPointer<QObject> pReceiver(apReceiver);
        postExchange([this, pReceiver, afExchange, afDone]() mutable {
            auto cResult = afExchange();
            QMetaObject::invokeMethod(
                this,
                [pReceiver, afDone, cResult]() mutable {
                    if (pReceiver)
                        afDone(cResult);
                },
                Qt::QueuedConnection);
        });
    }

    // Durations (ms): reply time-out 500, probe time-out 200, port retry 1000, poll 1000.
    void setTimings(int anReplyMs, int anProbeMs, int anRetryMs, int anPollMs);

signals:
    void sig_updateTempCtrl_status(tnSystem::teTempCtrlType aeKind);
    void connected(bool abConnected);

public slots:
    // The poll: hands the exchanges to the exchange thread; a tick while they still run is deferred
    // until they end (never a second poll at the same time).
    void slot_timeout();

private:
    void postExchange(std::function<void()> afWork);
    // What one poll found, posted back to the GUI thread.
    struct tsPoll
    {
        bool mbOk = false;
        bool mbFresh = false;
        QString mcAlarm;   // "ALARM %1" when the alarm word changed to a value other than the mask
        QString mcFailure; // what failed, for the log
    };
    enum teRegister { eRegTemp, eRegPropBW, eRegIntGain, eRegDevGain, eRegSwitchVolt, eRegOutputEnable };
    bool writeRegister(teRegister aeRegister, double adValue);
    double readRegister(teRegister aeRegister, bool &arOk);
    // Exchange thread.
    tsPoll pollExchanges(bool abEnabled);
    // Reads one poll register and refuses a value the controller cannot report (arOk false, arFailure set).
    int pollRead(const char *apCode, bool &arOk, QString &arFailure);
    bool plausible(const char *apCode, int anValue) const;
    // GUI thread.
    void showPoll(const tsPoll &arPoll);
    void connectorFinished();
    // Closes and deletes the port; exchange mutex held or taken here.
    void dropPort();
    // A new port on the configured name with the device's canceller, and its open result; exchange mutex held.
    std::unique_ptr<tcSerialDevice> newPort(int &arResult);
    // Sends the probe and reads the answer within the probe time: the reply, empty when none came whole.
    QByteArray probe(tcSerialDevice &arPort) const;
    // A connection's end: initialises the controller when asked, then reports what came of it.
    void finishConnection(bool abInitialise);
    void stopPollTimer();
    void startPollTimer();
    // The link was dropped by a fault: the device brings it back itself (any thread).
    void startResuming();
    // GUI thread: one attempt at a time on the exchange thread.
    void resumeTick();
    // Exchange thread: opens the port if needed and probes; true when the controller is back.
    bool resumeAttempt();
    // Sleeps up to anMs in short slices while the connector is current and the port exists.
    void connectorSleep(tcTempCtrlConnector *apConnector, int anMs);
    // Blocks until every connector's run has returned.
    void waitForConnectors();

    // Sets or clears the fault; a fault that ends clears the indicator's mark.
    void setFault(const QString &arText);

    mutable QMutex mcModelMutex; // guards mcModel, mcPortName and mcFault
    QString mcModel;
    QString mcFault;
    const tnSystem::teTempCtrlType meKind;
    mutable QRecursiveMutex mcExchangeMutex;
    std::unique_ptr<tcSerialDevice> mpPort; // guarded by mcExchangeMutex
    // Cuts short the wait of an exchange under way when the port is taken away, so that a disconnection
    // never waits out a silent controller's reply time.
    std::unique_ptr<tcWaitCanceller> mpCanceller;
    QString mcPortName;
    QTimer *mpPollTimer; // Qt child; GUI thread only
    QTimer *mpResumeTimer; // Qt child; GUI thread only
    bool mbResumeBusy = false; // GUI thread: an attempt is under way on the exchange thread
    // Set when a fault dropped the link, cleared when it is back or the device is disconnected.
    std::atomic<bool> mbResuming{false};
    // Set by a disconnection: a connector started before it opens nothing more and finishes nothing.
    std::atomic<bool> mbConnectorAbandoned{false};
    std::atomic<int> mnFailures{0};
    std::atomic<int> mnOpenResult{0};
    std::atomic<int> mnTemperature{0};
    std::atomic<bool> mbTemperatureFresh{false};
    std::atomic<int> mnOutput{0};
    std::atomic<int> mnVoltage{0};
    std::atomic<int> mnAlarm{0};
    std::atomic<int> mnNormalMask{0};
    std::atomic<int> mnVersion{-1};
    std::atomic<double> mdTempDivisor{100.0};
    std::atomic<double> mdOutputDivisor{6.83};
    std::atomic<double> mdVoltageDivisor{1000.0};
    std::atomic<tcTempCtrlConnector *> mpConnector{nullptr};
    // Connectors whose run has not returned yet (a replaced one may still be finishing).
    QMutex mcRunningMutex;
    QWaitCondition mcRunningDone; // signalled when mnRunningConnectors drops
    int mnRunningConnectors = 0;  // guarded by mcRunningMutex
    // The running connector waits for a port that did not open: a new Connect may replace it.
    std::atomic<bool> mbConnectorWaiting{false};
    // Runs the connectors: one may wait for its port as long as the port stays away, which must hold no slot of
    // the shared pool. Joined by the destructor after waitForConnectors.
    QThreadPool mcConnectorPool;
    // Set by the destructor: no port is opened any more.
    std::atomic<bool> mbClosing{false};
    // Runs the poll's exchanges; started by the constructor, stopped and joined by the destructor.
    std::unique_ptr<QThread> mpExchangeThread;
    QObject *mpExchangeContext; // lives in mpExchangeThread, deleted there when it finishes
    bool mbPollBusy = false;    // GUI thread: a poll's exchanges are under way
    bool mbPollDeferred = false; // GUI thread: a tick fell while they were; it runs when they end
    bool mbPollFailing = false; // GUI thread: the current burst of failed polls has been logged
    std::atomic<bool> mbReplyFaultLogged{false};
    // A controller answers a 16-character frame within milliseconds: a silent one is shown, and one that answers
    // again is back, within a poll and this.
    std::atomic<int> mnReplyMs{500};
    std::atomic<int> mnProbeMs{200};
    std::atomic<int> mnRetryMs{1000};
    std::atomic<int> mnPollMs{1000};

    friend class tcTempCtrlConnector;
};

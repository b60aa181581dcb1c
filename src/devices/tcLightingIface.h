#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <memory>

#include "devices/tcKelmDevice.h"

class QTimer;

// The lighting controller under the lens: what every lighting driver shares. Brightness is in tenths
// of a percent (0 dark, 1000 full, -1 before the first reading). One timer either polls the controller
// (connected) or retries the link (not connected); a watchdog closes a link that has been silent for
// more than three reconnect periods. Switching the output off remembers the level to restore.
// Exactly one controller exists at a time; the main window owns it. GUI thread only.
class tcLightingIface : public tcKelmDevice
{
    Q_OBJECT
public:
    typedef std::function<QDateTime()> tfClock;

    static constexpr int cnMaxBrightness = 1000;

    explicit tcLightingIface(QObject *apParent = nullptr);
    ~tcLightingIface() override;

    // "No Controls" box without parent, owned by the caller.
    QWidget *createControlsWidget(QWidget *apParent) override;
    // The lighting settings page (tcLightingWidget) for the current driver.
    tcSettingsWidget *createSettingsWidget(bool abExpert, QWidget *apParent) override;
    QString deviceInfo() override;

    // The driver's type name: "AdvIllum", "Gardasoft", "MCC Gpio".
    virtual QString typeName() const = 0;
    // (Re)connects; every open starts with close.
    virtual void open() = 0;
    virtual void close() = 0;
    // HTML lines, each ending with "<br>".
    virtual QString controllerInfo() = 0;
    // The last error or state text.
    virtual QString errorString() = 0;
    // Polls the controller; the reading lands in brightness() now or with a later reply.
    virtual void readBrightness() = 0;
    // Sends a brightness (clamped to 0..1000). brightness() follows with the next reading.
    virtual void writeBrightness(int anBrightness) = 0;
    // False for an on/off lamp.
    virtual bool hasBrightnessControl() const;

    bool isConnected() const { return mbConnected; }
    int brightness() const { return mnBrightness; }
    // The owner's initial brightness for a new controller; sends nothing.
    void setBrightness(int anBrightness) { mnBrightness = anBrightness; }
    int brightnessStep() const { return mnBrightnessStep; }
    int savedBrightness() const { return mnSavedBrightness; }

    // One step up (capped at 1000) or down (not below 0).
    void stepBrightness(bool abUp);
    // True unless the output was switched off with a level remembered.
    bool isOutputOn() const { return mnSavedBrightness == -1; }
    // Tooltip text of the lighting indicator: the fault while there is one, else the brightness.
    QString statusText();
    // Why the lighting cannot be trusted now: a controller silent for more than cnSilenceShownMs, a reply that
    // does not parse or reads out of range, the output switched off; empty when none. Only while connected.
    QString faultText();
    // Just short of two polls: one late reply on a loaded machine is no silence, two missed ones are.
    static constexpr int cnSilenceShownMs = 1900;
    // A poll tick this much behind its time was held back by other work on the thread.
    static constexpr int cnTickLateMs = 500;
    // While a fault is shown, and while a link given up for silence is tried again, the timer ticks this many
    // times as often as it polls a sound controller: the controller is back soon after the fault ends.
    static constexpr int cnFaultPaceFactor = 4;

    // Timer period while not connected (default 5000 ms); the watchdog limit is three times this.
    void setReconnectInterval(int anMs) { mnReconnectInterval = anMs; }
    int reconnectInterval() const { return mnReconnectInterval; }
    // Timer period while connected (default 1000 ms).
    void setPollInterval(int anMs) { mnPollInterval = anMs; }
    int pollInterval() const { return mnPollInterval; }
    bool isTimerActive() const;
    int timerInterval() const;
    // The time source of the watchdog (default: the system clock).
    void setClock(tfClock afClock);

signals:
    // The link may have come or gone; receivers read isConnected().
    void sig_lightingConnectChanged();
    void sig_lightingCtrlBrightness_changed(int anBrightness);
    void sig_log_debug(QString arText);
    void outputEnableChanged(bool abOn);

public slots:
    void slot_lightingCtrlBrightness_set(int nBrightness);
    void enableOutput(bool abOn);
    // Poll and watchdog while connected, a new open while not.
    void slot_timer_timeout();

protected:
    // A reply that parsed: the controller is alive and a bad-reply fault has ended.
    void noteGoodReply();
    // A reply that does not parse or reads out of range: shown with arText until a good one comes.
    void noteBadReply(const QString &arText);
    // Shows the fault with its reason (Error; a switched-off output Warning), or once none is left and the
    // controller has answered on the link (linkAnswered) the link connected again with the mark cleared.
    // Drivers call it when their link comes up.
    void showHealth();
    // Whether the controller has answered on the link that is up; a driver with a start-up exchange says so
    // only once that has been answered, and shows it with showAnswered.
    virtual bool linkAnswered() const { return true; }
    // The controller answered on the new link: Connected with arMsg, unless a fault is to be shown instead.
    void showAnswered(const QString &arMsg);

    QDateTime now() const;
    // Starts (or restarts) the poll/reconnect timer with a period.
    void restartTimer(int anMs);
    // The period of the timer while connected or retrying now: the poll period, a quarter of it while a
    // fault is shown or the link was given up for a fault.
    int paceInterval() const;
    static int clampBrightness(int anBrightness);

    QDateTime mcLastMessageTime; // the last good reply (or the start of the link)
    QString mcLinkFault;         // why the link was given up; shown while it is tried again, cleared by a good reply
    QElapsedTimer mcTickClock;   // real time since the last poll tick
    std::unique_ptr<QTimer> mpTimer; // no Qt parent: stopped and deleted with the controller
    int mnReconnectInterval = 5000;
    int mnPollInterval = 1000;
    int mnSavedBrightness = -1;
    bool mbConnected = false;
    int mnBrightness = -1;
    int mnBrightnessStep = 1;

private:
    // Bends a running poll timer to paceInterval().
    void followPace();

    tfClock mfClock;
    QString mcReplyFault;
    QString mcShownFault; // the fault last shown; empty while the link is shown sound
    QString mcShownKind;  // its kind, logged once when it starts
    bool mbFaultShown = false; // a fault of the controller is shown (the output switched off is none)
};

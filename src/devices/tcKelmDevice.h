#pragma once

#include <QAbstractSocket>
#include <QObject>
#include <QString>

#include "core/tcDebugSource.h"
#include "core/tcSettings.h"
#include "devices/tcIndicator.h"

class QAction;
class QWidget;
class tcSettingsWidget;

// Base of every instrument device: how it reports its state (a status with a message, shown by its
// tcIndicator), diagnostic and error text, and what the main window and the settings dialog may call
// on any device. Devices live in the GUI thread but may emit from other threads, so every connection
// to them is automatic (queued across threads); tcIndicator::teStatus is a registered meta type.
class tcKelmDevice : public QObject, public tcDebugSource
{
    Q_OBJECT
public:
    // Status value of reportStatus() that is no state: the text is diagnostic only.
    static constexpr tcIndicator::teStatus ceDebugOnly = tcIndicator::teStatus(6);

    tcKelmDevice(const char *apName, QObject *apParent = nullptr);
    ~tcKelmDevice() override;

    // The order of these virtuals is the device interface's; subclasses add theirs after them.
    // Operator controls, owned by the caller, or null.
    virtual QWidget *createControlsWidget(QWidget *apParent) = 0;
    virtual tcSettingsWidget *createSettingsWidget(bool abExpert, QWidget *apParent) = 0;
    // Entry of the indicator's context menu, or null.
    virtual QAction *deviceAction();
    // Connects status and faultCleared to the indicator and hands it the enabled flag. Called once per device.
    virtual void attachIndicator(tcIndicator *apIndicator);
    virtual void loadSettings(tpSettings apSettings);
    virtual void saveSettings(tpSettings apSettings);
    // Short display name of the connected device.
    virtual QString deviceName();
    // Rich text for the About box: HTML fragments separated by "<br>".
    virtual QString deviceInfo() = 0;
    virtual bool isEnabled();
    virtual void setEnabled(bool abEnabled);
    virtual tcIndicator::teStatus getPeriodicStatus();

    // The one way to report a state with text; safe from any thread. Warning and Error also emit
    // error (first); ceDebugOnly emits only debug.
    void reportStatus(const QString &arMsg, tcIndicator::teStatus aeStatus);

    static QString socketStateName(QAbstractSocket::SocketState aeState);

    // Finds the program under "configApp" of the settings group (default acDefaultProgram), asks the
    // operator for it when it cannot be found, and starts it detached. GUI thread; false when nothing was
    // started, with the reason in arError for the screen to show.
    bool launchConfigApp(const QString &arDisplayName, QString &arError);

signals:
    void status(tcIndicator::teStatus aeStatus, QString arMsg);
    void debug(QString arText);
    void error(QString arText);
    // The fault last reported has ended: the indicator's mark goes with it.
    void faultCleared();
    void showSettings(QString arName);
    // A message the operator acknowledges (a program of the device that did not start); the screen shows it.
    void notice(QString arText);

protected:
    bool mbEnabled = false;
    QString mcSettingsGroup;
};

/*
 * Carries a device's reports to its indicator and gives the devices neutral defaults for the
 * optional parts of their interface. Reports enter through reportStatus, leave as signals and
 * reach the indicator over the connections made in attachIndicator. A separate path starts the
 * device's configuration program and keeps the operator's choice of it in the settings.
 */
#include "devices/tcKelmDevice.h"

#include "platform/launcher.h"

#include <QFileDialog>
#include <QFileInfo>

tcKelmDevice::tcKelmDevice(const char *apName, QObject *apParent) : QObject(apParent), tcDebugSource(apName)
{
    // A status emitted from another thread is queued, and Qt can copy the argument into the queue
    // only if its type is registered.
    qRegisterMetaType<tcIndicator::teStatus>("tcIndicator::teStatus");
}

tcKelmDevice::~tcKelmDevice() = default;

QAction *tcKelmDevice::deviceAction()
{
    return nullptr;
}

void tcKelmDevice::attachIndicator(tcIndicator *apIndicator)
{
    if (!apIndicator)
        return;
    connect(this, &tcKelmDevice::status, apIndicator, &tcIndicator::setStatus, Qt::UniqueConnection);
    // With the indicator as context, the lambda runs in the indicator's thread and the connection
    // ends with it. Qt::UniqueConnection does not work for lambdas, hence the single call per
    // device.
    connect(this, &tcKelmDevice::faultCleared, apIndicator, [apIndicator] { apIndicator->setError(false); });
    // Passed on once: setEnabled below changes only the flag and does not tell the indicator.
    apIndicator->setDeviceEnabled(mbEnabled);
}

void tcKelmDevice::loadSettings(tpSettings) {}

void tcKelmDevice::saveSettings(tpSettings) {}

QString tcKelmDevice::deviceName()
{
    return QString();
}

bool tcKelmDevice::isEnabled()
{
    return mbEnabled;
}

void tcKelmDevice::setEnabled(bool abEnabled)
{
    mbEnabled = abEnabled;
}

tcIndicator::teStatus tcKelmDevice::getPeriodicStatus()
{
    return tcIndicator::Offline;
}

void tcKelmDevice::reportStatus(const QString &arMsg, tcIndicator::teStatus aeStatus)
{
    if (aeStatus == tcIndicator::Warning || aeStatus == tcIndicator::Error)
        emit error(arMsg);
    // Returns before status is emitted, so this value, which lies outside the enum, never reaches
    // the indicator.
    if (aeStatus == ceDebugOnly) {
        emit debug(arMsg);
        return;
    }
    emit status(aeStatus, arMsg);
}

QString tcKelmDevice::socketStateName(QAbstractSocket::SocketState aeState)
{
    switch (aeState) {
    case QAbstractSocket::UnconnectedState:
        return tr("Not Connected");
    case QAbstractSocket::HostLookupState:
        return tr("Performing a host name lookup");
    case QAbstractSocket::ConnectingState:
        return tr("Establishing a connection");
    case QAbstractSocket::ConnectedState:
        return tr("Connected");
    case QAbstractSocket::BoundState:
        return tr("bound to address/port");
    case QAbstractSocket::ListeningState:
        return tr("Listening for connection(s)");
    case QAbstractSocket::ClosingState:
        return tr("About to close...");
    }
    // Reached only by a value the switch does not list; 9 would give "Unknown State 9".
    return tr("Unknown State %1").arg(int(aeState));
}

bool tcKelmDevice::launchConfigApp(const QString &arDisplayName, QString &arError)
{
    arError.clear();
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->beginGroup(mcSettingsGroup);
    QString cPath = tnLauncher::resolveExecutable(pSettings->value(QStringLiteral("configApp")).toString());
    if (cPath.isEmpty()) {
        // Programs here carry no ".exe", so the dialog lists every file.
        const QString cChosen = QFileDialog::getOpenFileName(
            nullptr, tr("Enter location of %1 application").arg(arDisplayName),
            qEnvironmentVariable("ProgramFiles"), tr("Programs (*)"));
        // A cancelled dialog leaves the path empty and the stored setting untouched; the call then
        // ends in the error branch below.
        if (!cChosen.isEmpty()) {
            cPath = QFileInfo(cChosen).absoluteFilePath();
            pSettings->setValue(QStringLiteral("configApp"), cPath);
        }
    }
    pSettings->endGroup();
    pSettings.clear();

    bool bStarted = false;
    const QFileInfo cInfo(cPath);
    // Directories can carry the execute permission too, so isFile is needed to keep them out.
    if (!cPath.isEmpty() && cInfo.isFile() && cInfo.isExecutable()) {
        QString cError;
        bStarted = tnLauncher::startDetached(cInfo.absoluteFilePath(), QStringList(), &cError);
        if (!bStarted)
            arError = tr("Unable to start %3.\n%1:%2").arg(cPath, cError, arDisplayName);
    } else {
        arError = tr("There was an error trying to start the %2.\n%1").arg(cPath, arDisplayName);
    }
    DBGLINE(1) << arDisplayName << cPath << bStarted;
    return bStarted;
}

// The main window's settings: applied at start-up and after the settings dialog, the configuration check
// that keeps a new or upgraded installation from measuring until it is set up, and what is saved on exit.
#include "mainwindow/tcMainWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QStatusBar>

#include "core/tcEventLog.h"
#include "core/tcLogWidget.h"
#include "core/tnMessageBoxes.h"
#include "camera/tcPlaybackControls.h"
#include "plots/tcWidgetGraph.h"
#include "screens/tcAlignControls.h"
#include "screens/tcWidgetSpotMeas.h"
#include "vision/tcCameraDialog.h"
#include "screens/tcWidgetWrQel.h"

// Spreads the stored settings over the window's parts and decides whether the work-request screen
// accepts input. applySettings() reloads the parts and passes the result of checkConfiguration()
// to the screen. That check compares the stored configVersion with the running version and tests
// both folders. saveSettings() stores the running version, so a version mismatch blocks input
// once, while an unusable folder blocks it at each check. The check therefore has to come before
// the save, or the version notice would be lost.
void tcMainWindow::applySettings(tpSettings apSettings)
{
    mpWorkRequest->reloadLensTypes(apSettings, mbInternal);
    // Home position, pixel scale, stage axes and the engine: whatever section of the settings changed.
    updateMeasurementSettings();
    if (mpWidgetGraph)
        mpWidgetGraph->slot_updateSettings();
    const bool bOk = checkConfiguration();
    mpWorkRequest->enableInput(bOk);
    // Written at once, so that the new-installation or upgrade notice shows on one start only.
    if (!bOk)
        saveSettings();
    mpAlignControls->loadSettings(apSettings);
    if (mpCameraDialog)
        mpCameraDialog->loadSettings(apSettings);
}

bool tcMainWindow::checkConfiguration()
{
    tpSettings pSettings = tcSettings::getSettings();
    bool bOk = true;
    QString cMessage;
    const QString cStored = pSettings->value(QStringLiteral("configVersion")).toString();
    const QString cCurrent = tnSystem::versionString(false);
    // No stored version means a first start. Otherwise any difference counts as an upgrade, even a
    // step back: stored "2.1" against a running "2.0" blocks input just as the reverse does.
    if (cStored.isEmpty()) {
        cMessage = tr("This looks like a new installation.\nYou must go to the settings and configure the system.");
        tcEventLog::log(tcEventLog::FirstStartup, QCoreApplication::applicationFilePath());
        bOk = false;
    } else if (cStored != cCurrent) {
        cMessage = tr("It looks like you have upgraded the software (from %1 to %2).\nYou must go to the settings "
                      "and check the configuration\nbefore proceeding.")
                       .arg(cStored, cCurrent);
        tcEventLog::log(tcEventLog::SoftwareUpdate, QStringLiteral("Upgrade from %1 to %2").arg(cStored, cCurrent));
        bOk = false;
    }

    // Works on bOk and cMessage by reference. A failure does not end the outer check, so both
    // folders are tested and their messages share one dialog.
    auto checkFolder = [&](const QString &arKey, const QString &arNotSet, const QString &arMissing) {
        const QString cFolder = pSettings->value(arKey).toString();
        if (cFolder.isEmpty()) {
            // An unset folder is named in the status bar only; it blocks input but adds nothing to
            // the dialog.
            statusBar()->showMessage(arNotSet);
            bOk = false;
            return;
        }
        // mkpath() also succeeds for a folder that is already there, and creates a missing one
        // with its parents. The "does not exist" message thus appears only when the folder could
        // not be created either.
        if (QDir().mkpath(cFolder) && QDir(cFolder).exists())
            return;
        // Separates this text from a version notice or from the other folder's message.
        if (!cMessage.isEmpty())
            cMessage += QLatin1Char('\n');
        cMessage += arMissing.arg(cFolder);
        bOk = false;
    };
    checkFolder(QStringLiteral("WorkReqDir"), tr("Work Request directory not set!"),
                tr("Work Request directory \"%1\" does not exist!\nPlease open settings and located the Work Request "
                   "directory."));
    checkFolder(QStringLiteral("LogDir"), tr("Data directory not set!"),
                tr("Data directory \"%1\" does not exist!\nPlease open settings and located the Data directory."));
    if (!cMessage.isEmpty())
        tnSystem::warningDialog(cMessage);
    return bOk;
}

void tcMainWindow::saveSettings()
{
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->setValue(QStringLiteral("configVersion"), tnSystem::versionString(false));
    // Each part writes into the same settings object. One that was not created is skipped, and its
    // stored values stay as they were.
    if (mpWorkRequest)
        mpWorkRequest->saveSettings(pSettings);
    if (mpPlaybackControls)
        mpPlaybackControls->writeSettings(pSettings);
    if (mpLogWindow)
        mpLogWindow->SaveSettings(*pSettings);
    if (mpSpotMeas)
        mpSpotMeas->saveSettings(pSettings);
    if (mpAlignControls)
        mpAlignControls->saveSettings(pSettings);
    // Forces the write now, so that the status read next includes a failure to reach the file.
    pSettings->sync();
    if (pSettings->status() != QSettings::NoError)
        tnSystem::warningDialog(
            tr("There was an error trying to save settings to file\n%1").arg(pSettings->fileName()));
}

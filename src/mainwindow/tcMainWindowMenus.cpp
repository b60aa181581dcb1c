// The main window's menus and actions, expert mode, and the handlers that open folders, files and small
// service windows.
#include "mainwindow/tcMainWindow.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>

#include "camera/tcPlaybackControls.h"
#include "core/tcEventLog.h"
#include "core/tcFileTail.h"
#include "core/tcPlatformData.h"
#include "core/tcReportForm.h"
#include "core/tnDesktop.h"
#include "core/tnMessageBoxes.h"
#include "devices/tcIndicator.h"
#include "screens/tcAlignControls.h"
#include "vision/tcCameraDialog.h"
#include "vision/tcImageFrame.h"
#include "vision/tcMilSettingsWidget.h"

// Builds the menu bar and switches its entries between normal and expert mode. Entries are made as
// named children of the window; createMenus collects the expert ones in a list, and
// applyExpertMode later enables or disables that list and finds some entries again by object name,
// so createMenus must run first and the names must agree. Most of the remaining handlers work out
// a path and pass it to openLocal, or open a small dialog.
QAction *tcMainWindow::addFormAction(QMenu *apMenu, const char *apName, const QString &arText)
{
    auto *pAction = new QAction(arText, this);
    pAction->setObjectName(QLatin1String(apName));
    apMenu->addAction(pAction);
    return pAction;
}

// Needs the camera dialog and the image frame, and the laser state set by initLaserMode, so
// createLightingParts comes before it. The View menu made here is the one createMarkupFrame adds
// its entry to, so that call comes after. All five menus are put on the bar; applyExpertMode then
// takes off those that normal mode does not show.
void tcMainWindow::createMenus()
{
    QMenuBar *pBar = menuBar();
    pBar->setObjectName(QStringLiteral("menuBar"));
    mpMenuFile = pBar->addMenu(tr("File"));
    mpMenuFile->setObjectName(QStringLiteral("menuFile"));
    mpMenuSetup = pBar->addMenu(tr("Setup"));
    mpMenuSetup->setObjectName(QStringLiteral("menuSetup"));
    mpMenuView = pBar->addMenu(tr("View"));
    mpMenuView->setObjectName(QStringLiteral("menuView"));
    mpPlotsMenu = pBar->addMenu(tr("Plots"));
    mpPlotsMenu->setObjectName(QStringLiteral("menuPlots"));
    mpMenuHelp = pBar->addMenu(tr("Help"));
    mpMenuHelp->setObjectName(QStringLiteral("menuHelp"));
    // The plot menu is rebuilt each time it is about to open, so nothing is added to it here.
    connect(mpPlotsMenu, &QMenu::aboutToShow, this, &tcMainWindow::buildPlotMenu);

    QAction *pAction = addFormAction(mpMenuFile, "actionOpen_WR_Folder", tr("Open Reports Folder"));
    pAction->setToolTip(pAction->text());
    connect(pAction, &QAction::triggered, this, &tcMainWindow::on_actionOpen_WR_Folder_triggered);
    QAction *pDataFolder = addFormAction(mpMenuFile, "actionOpen_Data_Files_Folder", tr("Open Data Files Folder"));
    pDataFolder->setToolTip(pDataFolder->text());
    connect(pDataFolder, &QAction::triggered, this, &tcMainWindow::on_actionOpen_Data_Files_Folder_triggered);
    QAction *pIni = addFormAction(mpMenuFile, "actionOpen_INI_file", tr("Open INI file"));
    connect(pIni, &QAction::triggered, this, &tcMainWindow::on_actionOpen_INI_file_triggered);
    mpMenuFile->addSeparator();
    pAction = addFormAction(mpMenuFile, "actionExit", tr("Exit"));
    // Through the window's close, which closes an open report first.
    connect(pAction, &QAction::triggered, this, &QWidget::close);

    QAction *pExpert = addFormAction(mpMenuSetup, "actionExpert_Mode", tr("Expert Mode"));
    pExpert->setCheckable(true);
    // Connected to triggered, not toggled: applyExpertMode sets the check mark itself, and
    // setChecked emits no triggered, so the handler is not entered again.
    connect(pExpert, &QAction::triggered, this, &tcMainWindow::CheckEnableExpert);
    QAction *pSettings = addFormAction(mpMenuSetup, "actionSettings", tr("Settings..."));
    connect(pSettings, &QAction::triggered, this, &tcMainWindow::ShowSettings);
    mpMenuSetup->addSeparator();
    pAction = addFormAction(mpMenuSetup, "actionDiameter_Verification", tr("Diameter Verification..."));
    connect(pAction, &QAction::triggered, this, &tcMainWindow::slot_diameterVerify);
    QAction *pCalSystem = addFormAction(mpMenuSetup, "actionCalibrate_Camera_Grid", tr("Calibrate System..."));
    pCalSystem->setToolTip(tr("Initiate System Calibration"));
    connect(pCalSystem, &QAction::triggered, this, &tcMainWindow::slot_calibrateCamera);
    connect(mpImageFrame, &tcImageFrame::doCameraCalibration, this, &tcMainWindow::slot_calibrateCamera);
    QAction *pCalStage = addFormAction(mpMenuSetup, "actionCalibrate_XY_Stage", tr("Calibrate XY Stage to Camera..."));
    connect(pCalStage, &QAction::triggered, this, &tcMainWindow::slot_calibrateXYStage);
    QAction *pMil = addFormAction(mpMenuSetup, "actionMIL_Settings", tr("MIL  Settings..."));
    connect(pMil, &QAction::triggered, this, &tcMainWindow::slot_showMilSettings);
    QAction *pPlayback = addFormAction(mpMenuSetup, "actionZAR_Record_Playback", tr("Record/Playback..."));
    pPlayback->setToolTip(tr("ZAR and camera Record/Playback controls window"));
    connect(pPlayback, &QAction::triggered, this, &tcMainWindow::slot_showZARPlayback);

    QAction *pGuide = addFormAction(mpMenuHelp, "actionUser_Guide", tr("User Guide"));
    connect(pGuide, &QAction::triggered, this, &tcMainWindow::slot_showUserGuide);
    mpMenuHelp->addSeparator();
    QAction *pShowLog = addFormAction(mpMenuHelp, "actionShow_Log_Window", tr("Show Log Window"));
    connect(pShowLog, &QAction::triggered, this, &tcMainWindow::ShowLog);
    QAction *pLogFile = addFormAction(mpMenuHelp, "actionOpen_Current_Log_File", tr("Open Current Log File"));
    connect(pLogFile, &QAction::triggered, this, &tcMainWindow::on_actionOpen_Current_Log_File_triggered);
    QAction *pLogFolder = addFormAction(mpMenuHelp, "actionOpen_Debug_Log_Folder", tr("Open Debug Log Folder"));
    connect(pLogFolder, &QAction::triggered, this, &tcMainWindow::on_actionOpen_Debug_Log_Folder_triggered);
    QAction *pAudit = addFormAction(mpMenuHelp, "actionOpen_Audit_Log_File", tr("Open Audit Log File"));
    pAudit->setToolTip(pAudit->text());
    connect(pAudit, &QAction::triggered, this, &tcMainWindow::on_actionOpen_Audit_Log_File_triggered);
    mpMenuHelp->addSeparator();
    pAction = addFormAction(mpMenuHelp, "actionAbout", tr("About"));
    connect(pAction, &QAction::triggered, this, &tcMainWindow::ShowAbout);
    QAction *pAboutQt = addFormAction(mpMenuHelp, "actionAbout_QT", tr("About QT"));
    connect(pAboutQt, &QAction::triggered, this, &tcMainWindow::onAboutQt);
    QAction *pLevels = addFormAction(mpMenuHelp, "actionDebug_Levels", tr("Debug Levels..."));
    connect(pLevels, &QAction::triggered, this, &tcMainWindow::on_actionDebug_Levels_triggered);
    pAction = addFormAction(mpMenuHelp, "actionScreenshot_Window", tr("Screenshot Window"));
    // A window shortcut by Qt's default, so it works while the main window is active, without
    // opening the menu.
    pAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+P")));
    connect(pAction, &QAction::triggered, this, &tcMainWindow::slot_screenshot);
    pAction = addFormAction(mpMenuHelp, "actionCreate_Bug_Report", tr("Create Bug Report"));
    pAction->setToolTip(tr("Create Debug Info File"));
    connect(pAction, &QAction::triggered, this, &tcMainWindow::saveDebugReport);
    QAction *pTail = addFormAction(mpMenuHelp, "actionTail_debug_log", tr("Tail debug log..."));
    connect(pTail, &QAction::triggered, this, &tcMainWindow::showLogFileViewer);

    // The imaging controls, the laser mode and the audit note are Setup entries made here, not in the form.
    QAction *pImaging = mpCameraDialog->getShowAction();
    mpMenuSetup->addAction(pImaging);
    auto *pLaser = new QAction(tr("Laser Mode"), this);
    pLaser->setObjectName(QStringLiteral("actionLaser_Mode"));
    pLaser->setCheckable(true);
    pLaser->setChecked(mcLaserMode.mbOn);
    // The click calls enableLaserMode, which emits laserMode, which sets the check mark through
    // the next connection. That ends there, because setChecked does not emit triggered. A change
    // of mode made elsewhere reaches the mark the same way.
    connect(pLaser, &QAction::triggered, this, &tcMainWindow::enableLaserMode);
    connect(this, &tcMainWindow::laserMode, pLaser, &QAction::setChecked);
    mpMenuSetup->addAction(pLaser);
    // The dialog gets the same action object, so its check mark and enabled state cannot differ
    // from the menu entry's.
    mpCameraDialog->setLaserModeAction(pLaser);
    auto *pNote = new QAction(tr("Add Event Log Entry"), this);
    pNote->setObjectName(QStringLiteral("actionAdd_Event_Log_Entry"));
    connect(pNote, &QAction::triggered, this, &tcMainWindow::addUserEventLog);
    mpMenuSetup->addAction(pNote);

    // Entries left out, such as Exit, Settings and Diameter Verification, stay usable in both
    // modes. Expert Mode itself must stay out too: once disabled on leaving the mode, it could not
    // be used to enter it again. A new expert entry has to be added here to be switched with the
    // rest.
    mcExpertActions = {pGuide,    pShowLog, pAboutQt, pLevels, pLogFolder, pDataFolder, pLogFile, pIni,
                       pCalStage, pPlayback, pCalSystem, pMil, pAudit,     pTail,       pImaging, pLaser, pNote};

    // Added as a permanent widget, so temporary status messages do not cover it. It stays empty
    // until applyExpertMode sets its text.
    mpExpertLabel = new QLabel(statusBar());
    mpExpertLabel->setObjectName(QStringLiteral("labelExpertMode"));
    statusBar()->addPermanentWidget(mpExpertLabel);
}

// Switching off needs no permission. A request to switch on that is not allowed becomes
// applyExpertMode(false), not a plain return, because Qt has already checked the clicked entry and
// the mark must be taken off again.
void tcMainWindow::CheckEnableExpert(bool abRequested)
{
    DBGLINE(1) << "tcMainWindow::CheckEnableExpert" << abRequested;
    applyExpertMode(abRequested && tcPlatformData::instance()->isExpertAllowed());
}

// Brings all that depends on the mode to the given state, whatever it was before, so calling it
// twice with the same value does no harm. It makes no permission check of its own;
// CheckEnableExpert does that for the menu entry.
void tcMainWindow::applyExpertMode(bool abOn)
{
    // The Show Markup Image action is not in mcExpertActions: it follows the expertModeSet signal
    // of this object.
    tcPlatformData::instance()->setExpertMode(abOn);
    mbInternal = abOn;
    setupTabs(abOn);
    // qAsConst makes the loop use const iterators, so a shared Qt container is not copied just to
    // be read.
    for (QAction *pAction : qAsConst(mcExpertActions))
        pAction->setEnabled(abOn);
    mpExpertLabel->setText(abOn ? tr("EXPERT MODE") : QString());
    // These six are hidden as well as disabled. The result of findChild is used directly, so each
    // name must match one given in createMenus; renaming an action there means renaming it here.
    for (const char *pName : {"actionDebug_Levels", "actionOpen_INI_file", "actionOpen_Data_Files_Folder",
                              "actionCalibrate_XY_Stage", "actionCalibrate_Camera_Grid", "actionMIL_Settings"})
        findChild<QAction *>(QLatin1String(pName))->setVisible(abOn);
    findChild<QAction *>(QStringLiteral("actionExpert_Mode"))->setChecked(abOn);
    // Gauge recording and playback are expert tools: leaving expert mode also closes their window.
    mpPlaybackControls->setZARGroupEnabled(abOn);
    if (!abOn)
        mpPlaybackControls->hide();
    // The align controls may be absent when the mode is applied, unlike the playback controls
    // above.
    if (mpAlignControls)
        mpAlignControls->setExpertMode(abOn);
    mpCameraDialog->setExpertMode(abOn);
    mpImageFrame->setExpertMode(abOn);
    flashMessage(tr("%1 expert mode").arg(abOn ? tr("Enabling") : tr("Disabling")));
    // Looked up at each call, so indicators added to the status bar since the last one are
    // included; one added afterwards keeps its own state until the next call.
    for (tcIndicator *pIndicator : statusBar()->findChildren<tcIndicator *>())
        pIndicator->setContextMenuEnabled(abOn);

    QMenuBar *pBar = menuBar();
    // Both are removed in either mode; removing an action that is not on the bar does nothing, and
    // the menus themselves live on. From File, Setup, View, Plots, Help, switching off leaves
    // File, Setup, Help. Since addAction appends, switching on again has to take Help off and add
    // it after the other two.
    pBar->removeAction(mpMenuView->menuAction());
    pBar->removeAction(mpPlotsMenu->menuAction());
    if (abOn) {
        // Help stays last: File, Setup, View, Plots, Help.
        pBar->removeAction(mpMenuHelp->menuAction());
        pBar->addAction(mpMenuView->menuAction());
        pBar->addAction(mpPlotsMenu->menuAction());
        pBar->addAction(mpMenuHelp->menuAction());
    }
}

// Does no check of its own on the path. Handlers that have something to say about an empty one,
// such as those for the logs, do so before calling.
void tcMainWindow::openLocal(const QString &arPath)
{
    DBGLINE(1) << "Opening" << arPath;
    // When nothing opens it, a box names the file for the operator to open by hand.
    tnSystem::openLocalFile(arPath);
}

void tcMainWindow::slot_showUserGuide()
{
    // The guide is built and installed beside the program; the setting names another one, or none when empty.
    const tpSettings pSettings = tcSettings::getSettings();
    // A missing key and an empty value differ: without the key the PDF beside the program is used,
    // while a key with an empty value ends the handler with no message.
    const QString cPath = pSettings->contains(QStringLiteral("userGuide"))
                              ? pSettings->value(QStringLiteral("userGuide")).toString()
                              : QCoreApplication::applicationDirPath() + QStringLiteral("/QEL4_UsersManual.pdf");
    if (cPath.isEmpty())
        return;
    // Only a document is handed to the desktop: a setting naming a program or folder opens nothing.
    const QFileInfo cInfo(cPath);
    // The suffix is what follows the last dot, compared without regard to case: "Guide.PDF"
    // passes, "guide.pdf.exe" has the suffix "exe" and gets the warning. A missing file fails
    // isFile and gets the same warning.
    if (!cInfo.isFile() || cInfo.suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) != 0) {
        tnSystem::warningDialog(tr("Unable to locate users manual at %1").arg(QDir::toNativeSeparators(cPath)));
        return;
    }
    // A relative path in the setting is resolved against the current directory, as isFile did
    // above.
    openLocal(cInfo.absoluteFilePath());
}

void tcMainWindow::on_actionOpen_WR_Folder_triggered()
{
    openLocal(tcSettings::getSettings()->value(QStringLiteral("WorkReqDir")).toString());
}

void tcMainWindow::on_actionOpen_Data_Files_Folder_triggered()
{
    openLocal(tcSettings::getSettings()->value(QStringLiteral("LogDir")).toString());
}

void tcMainWindow::on_actionOpen_INI_file_triggered()
{
    openLocal(tcSettings::applicationSettingsPath());
}

void tcMainWindow::on_actionOpen_Current_Log_File_triggered()
{
    if (mcLogFileName.isEmpty()) {
        tnSystem::warningDialog(tr("No log file!"));
        return;
    }
    openLocal(mcLogFileName);
}

void tcMainWindow::on_actionOpen_Debug_Log_Folder_triggered()
{
    // A dynamic property of the application object. If it was never set, the string is empty and
    // the box below appears.
    const QString cFolder = qApp->property("logFile").toString();
    if (cFolder.isEmpty()) {
        tnSystem::warningDialog(tr("No log folder!"));
        return;
    }
    openLocal(cFolder);
}

void tcMainWindow::on_actionOpen_Audit_Log_File_triggered()
{
    // Goes through tcReportForm, not openLocal as the other log entries do.
    tcReportForm::showFile(tcEventLog::instance()->fileName());
}

// Each call makes a new editor, and no pointer to it is kept.
void tcMainWindow::slot_showMilSettings()
{
    // A window of its own over the main window, gone when it is closed.
    auto *pEditor = new tcMilSettingsWidget(this);
    // Owned by the main window, whatever parent the editor takes for itself.
    pEditor->setParent(this, pEditor->windowFlags() | Qt::Window);
    // With no pointer kept, closing the window has to free the editor; otherwise each one would
    // stay until the main window goes. The show call must follow setParent, which hides the
    // widget.
    pEditor->setAttribute(Qt::WA_DeleteOnClose);
    pEditor->show();
    pEditor->adjustSize();
    pEditor->raise();
}

void tcMainWindow::onAboutQt()
{
    QMessageBox::aboutQt(this, tr("About Qt"));
}

// Blocks in a modal dialog. Cancel and an empty text log nothing; a text of blanks alone is not
// empty and is logged as typed.
void tcMainWindow::addUserEventLog()
{
    QInputDialog cDialog(this);
    cDialog.setWindowTitle(tr("User Event log entry"));
    cDialog.setLabelText(tr("Comment:"));
    cDialog.setInputMode(QInputDialog::TextInput);
    // Wide enough for its whole title beside the title bar's buttons (the dialog's layout sets its width from
    // the field's).
    if (auto *pField = cDialog.findChild<QLineEdit *>())
        pField->setMinimumWidth(cDialog.fontMetrics().horizontalAdvance(cDialog.windowTitle()) + 240);
    if (cDialog.exec() != QDialog::Accepted)
        return;
    const QString cText = cDialog.textValue();
    if (!cText.isEmpty())
        tcEventLog::log(tcEventLog::UserNote, cText);
}

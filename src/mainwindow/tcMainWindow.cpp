/*
 * Builds the main window, takes it through start-up and closes it down, and carries messages to
 * the operator. The constructor creates the parts, init() then loads the settings and starts the
 * devices, and closeEvent() and the destructor undo this in two stages. Messages pass through
 * flashMessage() or flashError() to the application log, the log window once it exists, and either
 * the splash screen or the status bar, depending on mbSplash.
 */
#include "mainwindow/tcMainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimerEvent>
#include <QVariant>

#include "core/tcLensType.h"
#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "core/tnSystem.h"
#include "camera/tcDeviceRegistry.h"
#include "core/tcLogWidget.h"
#include "core/tnMessageBoxes.h"
#include "devices/tcIndicator.h"
#include "engine/tcCalcEngine.h"
#include "engine/tcDataLogger.h"
#include "reports/tcWorkRequest.h"
#include "screens/tcWidgetWrQel.h"
#include "mainwindow/tcDevicePageDialogs.h"
#include "mainwindow/tcMeasurementCsv.h"
#include "plots/tcPlotManager.h"
#include "stage/tcXYCtrlInterface.h"
#include "vision/tcCameraDialog.h"
#include "vision/tcImageFrame.h"
#include "vision/tcXyImageDecorator.h"


// Creation order matters here: parts are made before the connect and arrange calls that use them,
// and expert mode is settled before the first part that may ask for it.
tcMainWindow::tcMainWindow(bool abInternal, QWidget *apParent)
    : QMainWindow(apParent), tcDebugSource("tcMainWindow"), mbInternal(abInternal)
{
    setObjectName(QStringLiteral("tcMainWindow"));
    qRegisterMetaType<tpLensType>("tpLensType");
    // The window system adds the application's name to every title: the version and the settings file say
    // which installation this is.
    setWindowTitle(QStringLiteral("%1 - %2")
                       .arg(tnSystem::versionString(true), QDir::toNativeSeparators(tcSettings::applicationSettingsPath())));

    createForm();
    createImageDisplay();
    statusBar()->setObjectName(QStringLiteral("statusBar"));

    tcPlatformData *pPlatform = tcPlatformData::instance();
    // Asking for internal mode is not enough: a user whose groups do not allow it gets a normal
    // window, and the platform data is told the reduced value.
    if (mbInternal && !pPlatform->isExpertAllowed()) {
        qWarning() << "Expert Mode not allowed...";
        mbInternal = false;
    }
    pPlatform->setExpertMode(mbInternal);
    createServiceWindows();
    connect(pPlatform, &tcPlatformData::error, this, &tcMainWindow::flashError);
    createScreenshotRequests();

    // The window owns the logger and the platform data only holds a plain pointer to it, which the
    // destructor takes back.
    mpDataLogger = std::make_unique<tcDataLogger>();
    pPlatform->setDataLogger(mpDataLogger.get());
    setupZAR();
    setupPlots();
    createReportScreen();
    createTrendTab();
    mnSecondTimer = startTimer(1000);

    // The stage console of the stage indicator's menu.
    auto *pPages = new tcDevicePageDialogs(this);

    createStageParts(pPages->createStageConsoleAction(tcDeviceRegistry::instance()->xyCtrl(), this));
    createMeasurementParts();
    connectReportScreen();
    createResultsPanel();
    connectResultsPanel();
    connectFormViews();
    connectTrendTab();
    createDiameterParts();
    routeDeviceLog(mpXYCtrl);

    createTemperatureIndicators();
    createLightingParts();
    createImageOverlays();
    createHousekeepingParts();
    createRecordingParts();

    createMenus();
    createCameraIndicator();
    arrangeStatusBar();
    createMarkupFrame();
    connectNotices();
    finishForm();
    createTabPages();
    // Only users of the expert group see the switch at all.
    findChild<QAction *>(QStringLiteral("actionExpert_Mode"))->setVisible(pPlatform->isExpertAllowed());
    // This comes last because it switches actions, tabs, menus and indicator menus, all of which
    // must exist by now.
    applyExpertMode(mbInternal);
}

// The question comes before any teardown, so a refusal leaves the window exactly as it was.
void tcMainWindow::closeEvent(QCloseEvent *apEvent)
{
    // An open report is closed on the way out: the operator is told that nothing is lost, and may stay.
    if (const tcWorkRequest *pReport = mpWorkRequest ? mpWorkRequest->workRequest() : nullptr) {
        // The text contains markup, so the report name and the path are escaped; a name with "<"
        // in it would otherwise be read as a tag.
        const QString cText =
            tr("The report \"%1\" is open. Exiting closes it: every measurement saved so far is already in its "
               "journal %2, and Open brings the report back.<br>Exit now?")
                .arg(mpWorkRequest->workRequestName().toHtmlEscaped(),
                     QDir::toNativeSeparators(pReport->fileName()).toHtmlEscaped());
        if (tnSystem::yesNoDialog(cText, QMessageBox::Yes) != QMessageBox::Yes) {
            apEvent->ignore();
            return;
        }
    }
    reparentDetachedPages();
    // Deletion is deferred until control is back in the event loop, so the plot manager stays
    // valid for the rest of this method.
    tcPlotManager::instance()->deleteLater();
    disconnect(mpTabs, nullptr, this, nullptr);
    // An open report is closed when the screen allows it.
    mpWorkRequest->closeIfAllowed();
    // Windows without a parent would keep the application running after the main window.
    mpLogWindow->close();
    mpCameraDialog->close();
    QMainWindow::closeEvent(apEvent);
    // Ends exec() in main() explicitly, even if some other top-level window is still open; main()
    // then destroys this window.
    QCoreApplication::quit();
}

// Runs while the platform data still exists, since main() shuts that down only after the window is
// gone. The calibration dialogs are closed first, before the camera, lighting and stage they work
// with are released.
tcMainWindow::~tcMainWindow()
{
    closeCalibrationDialogs();
    shutdownCamera();
    saveSettings();
    shutdownLighting();
    if (mpXYCtrl)
        mpXYCtrl->disconnectDevice();
    // Pages go with the window, and none of them hears of tab changes while the tabs are torn down.
    reparentDetachedPages();
    // With no receiver given, this cuts the tab widget's signals to all objects, whereas
    // closeEvent() cuts only those to this window.
    disconnect(mpTabs, nullptr, nullptr, nullptr);
    // The logger is destroyed with the members after this body; without this call the platform
    // data would keep a dangling pointer.
    tcPlatformData::instance()->setDataLogger(nullptr);
}

void tcMainWindow::init()
{
    // Despite its name, the property holds the log folder, which main() sets before the window is
    // made.
    const QString cLogFolder = qApp ? qApp->property("logFile").toString() : QString();
    if (!cLogFolder.isEmpty()) {
        flashMessage(tr("Application Log in:%1").arg(cLogFolder));
    }
    tpSettings pSettings = tcSettings::getSettings();
    // The platform data takes its settings first, before the window and the devices are set up
    // from the same file.
    tcPlatformData::instance()->loadSettings(pSettings);
    applySettings(pSettings);
    updateZARSettings();
    updateXYSettings();
    slot_updateLightingSettings();
    initCamera();
    initTemperatures();
    // Cleared last, so that messages from the steps above still go to the splash screen.
    mbSplash = false;
}

void tcMainWindow::parseCameraPlayback(const QString &arText, QString &arFolder, int &arIntervalMs)
{
    // The defaults are set first, so each early return below leaves the whole text as the folder
    // and 1000 ms as the interval.
    arFolder = arText;
    arIntervalMs = 1000;
    const int nColon = arText.lastIndexOf(QLatin1Char(':'));
    // A colon at index 1 after one letter is a drive prefix, not the interval separator.
    if (nColon < 0 || (nColon == 1 && arText.at(0).isLetter()))
        return;
    bool bNumber = false;
    // In "D:/cam:250" the last colon is at index 6, which gives folder "D:/cam" and 250 ms.
    // "run:abc" fails the conversion and stays whole.
    const int nInterval = arText.mid(nColon + 1).toInt(&bNumber);
    if (!bNumber)
        return;
    arFolder = arText.left(nColon);
    // Short, zero and negative intervals are raised to the minimum: "run:20" plays at 100 ms.
    arIntervalMs = qMax(100, nInterval);
}

// main() calls this once directly, because the log thread starts before the window is connected to
// it and the first file may already be open. Later files arrive through the queued signal.
void tcMainWindow::slot_logFileOpened(const QString &arFileName)
{
    mcLogFileName = arFileName;
    flashMessage(QStringLiteral("Log file %1 opened").arg(arFileName));
}

void tcMainWindow::flashMessage(const QString &arText)
{
    qInfo().noquote() << arText;
    showMessage(arText);
    // Messages can arrive before createServiceWindows() has run, when there is no log window yet.
    if (mpLogWindow)
        mpLogWindow->LogMessage(arText);
}

void tcMainWindow::flashError(const QString &arText)
{
    qWarning().noquote() << arText;
    showMessage(arText);
    if (mpLogWindow)
        mpLogWindow->LogError(arText);
}

void tcMainWindow::showMessage(const QString &arText)
{
    // mbSplash is true from construction on, but main() connects the splash screen only after the
    // constructor returns, so messages sent from within the constructor do not appear on it.
    if (mbSplash)
        emit splashMessage(arText, Qt::AlignRight, Qt::blue);
    else
        statusBar()->showMessage(arText, kFlashMs);
}

void tcMainWindow::showAlert(const QString &arText)
{
    // The error is logged before the dialog opens, so the record does not depend on the operator's
    // answer.
    flashError(arText);
    tnSystem::warningDialog(arText);
}

void tcMainWindow::notBuiltYet(const char *apDevice, const QString &arWhat)
{
    // One arg() call fills in both values, so a "%2" inside the device name would not be replaced
    // by the second text.
    qInfo().noquote() << QStringLiteral("%1 device is not built yet: %2").arg(QLatin1String(apDevice), arWhat);
}

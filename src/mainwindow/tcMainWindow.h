#pragma once

#include <QColor>
#include <QList>
#include <QPair>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

#include "core/tcDebugSource.h"
#include "core/tcSettings.h"
#include "core/tnSystem.h"
#include "core/tsDataZar.h"
#include "devices/tsTemperatureUpdate.h"
#include "core/tcLensType.h"
#include "core/tcMeasurement.h"
#include "mainwindow/tsLaserMode.h"

class QAction;
class QLabel;
class QTabWidget;
class tcCalcEngine;
class tcCameraDialog;
class tcCamInterface;
class tcDataLogger;
class tcImageFrame;
class tcXyImageDecorator;
class QTimerEvent;
class QCloseEvent;
class QKeyEvent;
class tcIndicator;
class tcLightingIface;
class tcKelmDevice;
class tcLogWidget;
class tcTempCtrlInterface;
class tcXYCtrlInterface;
class tcZARInterface;
class tcWidgetData;
class tcWidgetWrQel;
class tcAlignControls;
class tcWidgetGraph;
class tcImageAnalysisDlg;
class QMenu;
class QActionGroup;
class QProgressBar;
class tcLiveInfo;
class tcTabbedWidget;
class tcWidgetSpotMeas;
class tcMeasurementCsv;
class tcMeasurementRun;
class tcStageMoves;
class tcDiameterFitDlg;
class tcDiameterVerifyDialog;
class tcPlaybackControls;
class tcCameraCalDialog;
class tcXYCalDialog;
class tcQelResultsWidget;

// The application's main window: title, status bar and the tab set that the screens go into. Start-up creates
// exactly one (no parent), runs init() once and destroys it after the event loop. The devices and screens it
// will own arrive with their subsystems; until then their slots only log that the device is not built yet.
class tcMainWindow : public QMainWindow, public tcDebugSource
{
    Q_OBJECT
public:
    explicit tcMainWindow(bool abInternal, QWidget *apParent = nullptr);
    ~tcMainWindow() override;

    // Once, right after construction: platform data settings, device settings, device connections.
    void init();

    // The About text as an HTML table: version and libraries, every device's information, the lens-types file,
    // the system, build time, last calibration and diameter verification (tcMainWindowAbout.cpp).
    QString aboutText() const;
    // The screenshot's path, or empty when it could not be saved (the error is shown).
    QString saveScreenshot();

    QTabWidget *tabWidget() const { return mpTabs; }
    // The gauge pages (tcMainWindowPlots.cpp): tab pages, owned by the tab widget.
    tcWidgetGraph *widgetGraph() const { return mpWidgetGraph; }
    tcWidgetData *widgetData() const { return mpWidgetData; }
    tcImageAnalysisDlg *imageAnalysis() const { return mpImageAnalysis; }
    // The Plots menu (expert mode only), rebuilt from the plot manager's sources each time it opens.
    QMenu *plotsMenu() const { return mpPlotsMenu; }
    void buildPlotMenu();
    // Internal (expert) mode as granted: asked for and allowed by the user's groups.
    bool internalMode() const { return mbInternal; }
    // The file last given to slot_logFileOpened.
    const QString &logFileName() const { return mcLogFileName; }

    // Camera playback text: a folder, optionally ":" and a frame interval in ms (default 1000, at least 100).
    // A one-letter drive prefix ("C:") stays part of the folder; a suffix that is not a number is part of it too.
    static void parseCameraPlayback(const QString &arText, QString &arFolder, int &arIntervalMs);

    static constexpr int kFlashMs = 3000;

    // Form and expert mode (tcMainWindowMenus.cpp).
    // Switches every expert-only part of the window: actions, tabs, menus, indicator menus, the status label.
    void applyExpertMode(bool abOn);
    // The application menus in menu-bar order; View and Plots only in expert mode.
    QMenu *menuFile() const { return mpMenuFile; }
    QMenu *menuSetup() const { return mpMenuSetup; }
    QMenu *menuView() const { return mpMenuView; }
    QMenu *menuHelp() const { return mpMenuHelp; }
    QLabel *expertLabel() const { return mpExpertLabel; }
    // True while init() runs: messages go to the splash screen instead of the status bar.
    bool isSplashPhase() const { return mbSplash; }

    // The operator's screens (tcMainWindowReport.cpp): the work-request screen (the Report tab) and the
    // alignment panel (on the gauge graph page), both owned by the window's widgets.
    tcWidgetWrQel *workRequestScreen() const { return mpWorkRequest; }
    tcAlignControls *alignControls() const { return mpAlignControls; }
    tnSystem::teZARMode zarMode() const { return meZarMode; }

    // Settings (tcMainWindowSettings.cpp; the dialog: tcMainWindowSettingsDlg.cpp).
    // False when the installation is new or upgraded, or a data folder is missing; the findings are shown.
    bool checkConfiguration();
    void applySettings(tpSettings apSettings);
    void saveSettings();

    // Lighting (tcMainWindowLighting.cpp).
    // The current lighting controller (a child, replaced on new settings), or null.
    tcLightingIface *lighting() const { return mpLighting; }
    tcIndicator *lightingIndicator() const { return mpLightingIndicator; }
    tcCameraDialog *cameraDialog() const { return mpCameraDialog; }

    // Live image (tcMainWindowCamera.cpp): the frame beside the tabs, fed by the camera.
    tcImageFrame *imageFrame() const { return mpImageFrame; }
    tcIndicator *cameraIndicator() const { return mpCameraIndicator; }
    tcIndicator *xyIndicator() const { return mpXYIndicator; }
    const tsLaserMode &laserModeRecord() const { return mcLaserMode; }
    // For the instrument information page: "<b>Lighting Controller</b><br>" and the controller's
    // information; empty without a controller.
    QString lightingInfoText() const;

    // Thickness gauge (tcMainWindowGauge.cpp).
    tcIndicator *zarIndicator() const { return mpZarIndicator; }
    // The latest gauge scan and how many arrived, until the plots take them.
    tpDataZar lastZarData() const { return mpLastZarData; }
    qint64 zarScanCount() const { return mnZarScans; }
    // The measurement engine (a child) that every scan of the gauge reaches.
    tcCalcEngine *calcEngine() const { return mpCalcEngine; }

    // The form (tcMainWindowForm.cpp): the caption over the image, the live lens readouts, the area beside the
    // tabs that holds the lens result panel, the run's progress bar (hidden) and its state label.
    QLabel *imageTitle() const { return mpImageTitle; }
    tcLiveInfo *liveInfo() const { return mpLiveInfo; }
    QWidget *resultArea() const { return mpResultArea; }
    QProgressBar *progressBar() const { return mpProgressBar; }
    QLabel *stateLabel() const { return mpStateLabel; }

    // Tabs (tcMainWindowTabs.cpp): the pages in their fixed order (report, graph, trend, diameter fit, image
    // analysis, data); a page double-clicked out of the tabs is a window of its own until it is closed.
    QList<QWidget *> tabPages() const;
    void setupTabs(bool abExpert);
    // The View-menu entry of a page, or null.
    QAction *tabAction(QWidget *apPage) const;

    // Trend runs and the operator's measurement CSV (tcMainWindowTrend.cpp).
    tcWidgetSpotMeas *trendTab() const { return mpSpotMeas; }
    bool isLoggingMeasurements() const { return mbLogMeasurements; }
    QString measurementCsvPath() const;
    // The engine's markup pictures (expert mode), a window of its own.
    tcImageFrame *markupFrame() const { return mpMarkupFrame.get(); }
    // The open-file dialog of "Load Image" (start path); tests replace it.
    std::function<QString(const QString &arStart)> mfChooseImage;
    // The save dialog of the measurement CSV (start folder); tests replace it.
    std::function<QString(const QString &arFolder)> mfChooseMeasurementCsv;

    // Lens runs and stage moves (tcMainWindowMeasure.cpp): children.
    tcMeasurementRun *measurementRun() const { return mpMeasurementRun; }
    tcStageMoves *stageMoves() const { return mpStageMoves; }
    QPointF stagePosition() const;
    // The lens controller's result panel beside the image (tcMainWindowResults.cpp); null without widgets.
    tcQelResultsWidget *resultsPanel() const;

    // Diameter fit and verification (tcMainWindowDiameter.cpp): the fit view is a tab page; the verification
    // dialog is a window of its own while it is open (null otherwise).
    tcDiameterFitDlg *diameterFitView() const { return mpDiameterFit; }
    tcDiameterVerifyDialog *diameterVerifyDialog() const;
    // Housekeeping (tcMainWindowHousekeeping.cpp): the one-second duties, in their fixed order.
    void runHousekeeping();
    // Told the name of each duty as the tick runs it ("clock", "gauge", "temperatures", "camera",
    // "calibration", "alignment", "tempCtrl"); empty: nobody.
    void setHousekeepingObserver(std::function<void(const char *)> afObserver) { mfHousekeepingObserver = std::move(afObserver); }
    QLabel *clockLabel() const { return mpClockLabel; }
    tcIndicator *calibrationIndicator() const { return mpCalIndicator; }

    // Recording and playback (tcMainWindowRecording.cpp): the record/playback window (a tool window,
    // child of the main window), the threshold under which playback counts as fast.
    tcPlaybackControls *playbackControls() const { return mpPlaybackControls; }
    int fastPlaybackThreshold() const { return mnFastPlaybackMs; }

signals:
    // Progress during construction and initialisation; start-up shows it on the splash screen.
    void splashMessage(const QString &arText, int anAlignment = Qt::AlignLeft, const QColor &arColor = Qt::black);
    // The laser mode now in effect.
    void laserMode(bool abOn);

public slots:
    // Messages: the splash screen during start-up, the status bar afterwards, always the log window.
    void flashMessage(const QString &arText);
    void flashError(const QString &arText);
    // An error the operator must acknowledge.
    void showAlert(const QString &arText);
    // Form (tcMainWindowMenus.cpp).
    void CheckEnableExpert(bool abRequested);
    void slot_showUserGuide();
    void addUserEventLog();
    void on_actionOpen_WR_Folder_triggered();
    void on_actionOpen_Data_Files_Folder_triggered();
    void on_actionOpen_INI_file_triggered();
    void on_actionOpen_Current_Log_File_triggered();
    void on_actionOpen_Debug_Log_Folder_triggered();
    void on_actionOpen_Audit_Log_File_triggered();
    void onAboutQt();
    // The lens-detection parameters editor, a window of its own (expert mode).
    void slot_showMilSettings();
    // The settings dialog, modal; afterwards the settings are reapplied (tcMainWindowSettingsDlg.cpp).
    void ShowSettings();
    // The same, opened at the section a device asks for by name (its showSettings).
    void showSettingsSection(const QString &arSection);
    // Second position, home position, pixel scale and the engine's settings from the file.
    void updateMeasurementSettings();

    // Live image (tcMainWindowCamera.cpp).
    void OnCamConnect(bool abConnected, int aeMode);
    void OnCamImageReady(int anFrameNumber);
    // A camera error: shown, and the camera indicator warns with it.
    void onCamError(const QString &arText);
    // Applies the group "camera" and connects when "autoConnect" says so.
    void updateCameraSettings();
    void connectToCamera();
    void slot_logFileOpened(const QString &arFileName);
    void setCameraPlaybackDir(const QString &arText);

    // Thickness gauge (tcMainWindowGauge.cpp).
    void updateZARSettings();
    void OnZARConnect(bool abConnected);
    void startZAR(bool abStart);
    void EnableSLED(bool abOn);
    void EnableAlignment(bool abOn);
    void OnZARDataAvailable(tpDataZar apData);
    void onZARError(const QString &arText);
    void onPlaybackSpeed(int anSpeed);
    void setZARRecPlaybackMode(tnSystem::teZARMode aeMode, const QString &arFile);
    void slot_fastPlayback(bool abFast);
    void slot_loopPlayback(bool abLoop);
    // The gauge started delivering scans: the mode shows in the record/playback window; in playback the
    // window's beam position stands in for the stage.
    void on_zarStarted();
    // Shows the record/playback window with the camera attached.
    void slot_showZARPlayback();
    // The attribute browser of the camera (expert mode only).
    void showCameraControls();

    // The stage (tcMainWindowStage.cpp): applies the group "xyCtlr" and connects; the first connection of
    // the run sends the stage to the home position.
    void updateXYSettings();
    void OnXYConnect(bool abConnected);
    // "Reset Controllers": the indicator's mark cleared, both axes homed.
    void resetXYControllers();

    // Temperatures (tcMainWindowTemperatures.cpp): controller settings and status, the monitor's settings.
    void slot_updateTempCtrlSettings(tnSystem::teTempCtrlType aeKind);
    void slot_updateTempCtrl_status(tnSystem::teTempCtrlType aeKind);
    void updateTempRecSettings();

    // A notice from the engine the operator acknowledges; the engine goes on afterwards.
    void onGuiNotificationRequested(const QString &arText);
    // The image calibration changed: the live image redraws its scale.
    void onImageCalChanged();
    // What the audit log has to tell the operator: a folder it cannot make (critical), a file it cannot write.
    void showAuditNotices();
    // A PNG file shown on the live image and given to the engine in place of a camera frame.
    void slot_loadImage();

    // Tabs: a page window closed by the operator goes back into the tabs.
    void onTabbedWidgetClosed(QWidget *apPage);
    // The operator's measurement CSV: on asks for a file (a file of its own), off closes it.
    void onLogMeasurements(bool abOn);

    // About box and screenshots (tcMainWindowAbout.cpp).
    void ShowAbout();
    void slot_screenshot();

    // Service windows.
    void ShowLog();
    void showLogFileViewer();
    void on_actionDebug_Levels_triggered();
    // The archive's path, or empty when it could not be written.
    QString saveDebugReport();

    // Opens the diameter verification with the artifact's lens type; the one open already is raised instead.
    void slot_diameterVerify();

    // Lighting (tcMainWindowLighting.cpp).
    // Replaces the lighting controller by the kind that "Lighting/Controller" names and connects it.
    void slot_updateLightingSettings();
    void slot_lightingConnected();
    void slot_lightingCtrlBrightness_changed(int anBrightness);
    // Darkens the light and gives the camera the laser exposure while laser mode is on; restores both when
    // it ends (tcMainWindowLaser.cpp).
    void enableLaserMode(bool abOn);

    // Calibration (tcMainWindowCalibration.cpp): the camera against the dot grid, then the stage to the camera.
    void slot_calibrateCamera();
    void slot_calibrateXYStage();
    void slot_cameraCal_close();

protected:
    // The one-second timer: device states and retries.
    void timerEvent(QTimerEvent *apEvent) override;
    // Closing the window also closes the plot windows, which would otherwise keep the application running.
    void closeEvent(QCloseEvent *apEvent) override;
    // Keys of the window jog the stage through the alignment panel (tcMainWindowReport.cpp); the live image,
    // which has the window's focus, is watched so that its arrow keys do the same.
    void keyPressEvent(QKeyEvent *apEvent) override;
    bool eventFilter(QObject *apWatched, QEvent *apEvent) override;

private:
    // Status bar (tcMainWindowStatusBar.cpp): an indicator with the name, tag, picture and tooltip its object
    // name stands for, added to the status bar; the final left-to-right order once all exist.
    tcIndicator *createStatusIndicator(const char *apObjectName);
    void arrangeStatusBar();

    // Live image (tcMainWindowCamera.cpp).
    void createImageDisplay();
    void createCameraIndicator();
    void createImageOverlays();
    void initCamera();
    void shutdownCamera();
    // The one-second timer's part: reconnection, and the indicator from the camera's periodic status.
    void cameraTimerTick();
    tcIndicator *mpCameraIndicator = nullptr;                // child of the status bar
    bool mbCameraConnectedOnce = false;
    qint64 mnCameraFrames = 0;                               // frames popped since the last connection
    tcImageFrame *mpImageFrame = nullptr;                    // child, in the central splitter
    std::unique_ptr<tcXyImageDecorator> mpBeamIndicator;     // drawn on the frame, which does not own it
    QPointer<tcCamInterface> mpCamera;                       // the registry's camera, not owned

    // Thickness gauge (tcMainWindowGauge.cpp).
    void setupZAR();
    void zarTimerTick();
    // Connects to the configured gauge when not connected there (abAgain: in any case).
    void connectZAR(bool abAgain);
    // A stream that should run but brings no scans: reported once, then reconnected until scans come.
    void checkZarStream();
    void reconnectSilentZAR();
    // The gauge answered on a new connection: shown connected, the stream started again.
    void showZarAnswered();
    // A lost connection or a failed attempt: tried again after a short wait that doubles while attempts fail.
    void scheduleZarRetry();
    void onZARConnectFailed(const QString &arReason);
    // A running stream moves to the configured channel (tcMainWindowSettingsDlg.cpp).
    void followZarChannel();

    // Temperatures (tcMainWindowTemperatures.cpp).
    void createTemperatureIndicators();
    void initTemperatures();
    void retryLensHolderTempCtrl();
    QString temperatureAboutText() const;
    tcTempCtrlInterface *tempCtrlOfKind(tnSystem::teTempCtrlType aeKind) const;
    // The enabled sensors of "csTempRec" (channel, curve name), the first four only: the monitor reads
    // those and the temperature curves show them.
    static constexpr int cnMaxTemperatureSensors = 4;
    static QList<QPair<int, QString>> temperatureSensors();
    void slot_tempMonitorData(tpTemperatureUpdate apUpdate);
    void slot_tempMonitorConnected(bool abConnected, const QString &arReason);
    void slot_tempMonitorError(const QString &arText);
    tcIndicator *mpTempCtrlIndicator = nullptr;    // child of the status bar
    tcIndicator *mpTempMonitorIndicator = nullptr; // child of the status bar

    // Housekeeping (tcMainWindowHousekeeping.cpp).
    void createHousekeepingParts();
    void updateClock();
    void updateCalibrationIndicator();
    void updateGaugeLaserDisplay();
    QLabel *mpClockLabel = nullptr;          // status bar child
    tcIndicator *mpCalIndicator = nullptr;   // status bar child
    std::function<void(const char *)> mfHousekeepingObserver;

    // Recording and playback (tcMainWindowRecording.cpp).
    void createRecordingParts();
    // False with the reason shown when arFile is no gauge recording that can be played.
    bool checkPlaybackFile(const QString &arFile);
    // A recording the gauge had to give up on ends the record mode.
    void checkRecordingStopped();
    void pacePlayback();
    // The mode the gauge is really in (playback open, recording, else normal), shown on its indicator.
    tnSystem::teZARMode currentZarMode();
    tcPlaybackControls *mpPlaybackControls = nullptr; // child tool window
    int mnFastPlaybackMs = 100;

    void notBuiltYet(const char *apDevice, const QString &arWhat);
    void showMessage(const QString &arText);

    // Form (tcMainWindowMenus.cpp).
    void createMenus();
    QAction *addFormAction(QMenu *apMenu, const char *apName, const QString &arText);
    // Opens a local file or folder with the desktop's handler.
    void openLocal(const QString &arPath);
    QMenu *mpMenuFile = nullptr;  // menu bar children
    QMenu *mpMenuSetup = nullptr;
    QMenu *mpMenuView = nullptr;
    QMenu *mpMenuHelp = nullptr;
    QLabel *mpExpertLabel = nullptr; // status bar child
    QList<QAction *> mcExpertActions;
    bool mbSplash = true;

    // The operator's screens (tcMainWindowReport.cpp).
    void createReportScreen();
    void connectReportScreen();
    tcWidgetWrQel *mpWorkRequest = nullptr;    // tab page
    tcAlignControls *mpAlignControls = nullptr; // on the gauge graph page
    tnSystem::teZARMode meZarMode = tnSystem::eZARNormal;
    void createServiceWindows();
    void createScreenshotRequests();
    QString cameraInfoText() const;
    void routeDeviceLog(tcKelmDevice *apDevice);

    // Gauge pages and plots (tcMainWindowPlots.cpp).
    void setupPlots();
    void rebuildTemperatureCurves();

    // Lighting (tcMainWindowLighting.cpp).
    void createLightingParts();
    void shutdownLighting();
    void releaseLighting();

    bool mbInternal = false;
    QString mcLogFileName;
    QTabWidget *mpTabs = nullptr; // child: the central widget

    // Lighting.
    tcLightingIface *mpLighting = nullptr;        // child; closed before it is destroyed
    tcIndicator *mpLightingIndicator = nullptr;   // in the status bar
    tcCameraDialog *mpCameraDialog = nullptr;     // child window
    QAction *mpLightingReconnect = nullptr;       // child: "[Re]Connect"
    // Laser mode (tcMainWindowLaser.cpp).
    void initLaserMode();
    // Records the brightness and exposure that leaving laser mode restores.
    void captureNormalImaging();
    tsLaserMode mcLaserMode;

    int mnSecondTimer = -1;

    // Thickness gauge: the process's one interface (not owned), its indicator (status-bar child).
    QPointer<tcZARInterface> mpZar;
    tcIndicator *mpZarIndicator = nullptr;
    bool mbZarStartedOnce = false;
    tpDataZar mpLastZarData;
    qint64 mnZarScans = 0;
    bool mbZarStreamSilent = false;  // reported; ends with the next scan
    qint64 mnZarScansAtSilence = 0;
    QString mcZarSilence;
    bool mbZarResumeStream = false;  // the next connection starts the stream
    bool mbZarAwaitingAnswer = false; // connected, the gauge has not answered yet
    bool mbZarRetrying = false;       // a run of retries is on: its attempts leave the reason on the indicator
    int mnZarRetryMs = 0;             // the wait before the next retry of the run
    QTimer *mpZarRetry = nullptr;     // child
    QTimer *mpZarAnswerWait = nullptr; // child: how long a new connection may go unanswered
    tcCalcEngine *mpCalcEngine = nullptr; // child
    // The one CSV logger, without parent; registered with the platform data while the window lives.
    std::unique_ptr<tcDataLogger> mpDataLogger;

    // Gauge pages: tab pages.
    tcWidgetGraph *mpWidgetGraph = nullptr;
    tcWidgetData *mpWidgetData = nullptr;
    tcImageAnalysisDlg *mpImageAnalysis = nullptr;
    QMenu *mpPlotsMenu = nullptr; // menu bar child

    std::unique_ptr<tcLogWidget> mpLogWindow; // top-level window without parent
    // The stage (tcMainWindowStage.cpp).
    void createStageParts(QAction *apConsole);
    tcXYCtrlInterface *mpXYCtrl = nullptr;   // the registry's stage, kept for the window's life
    tcIndicator *mpXYIndicator = nullptr;    // child of the status bar
    bool mbXYConnectedOnce = false;
    bool mbXYHomePending = false; // the first connection's move home has not arrived yet
    // Form (tcMainWindowForm.cpp).
    void createForm();
    void connectFormViews();
    void finishForm();
    QLabel *mpImageTitle = nullptr;         // form children
    tcLiveInfo *mpLiveInfo = nullptr;
    QWidget *mpResultArea = nullptr;
    QProgressBar *mpProgressBar = nullptr;
    QLabel *mpStateLabel = nullptr;

    // Tabs (tcMainWindowTabs.cpp).
    void createTabPages();
    void detachTab(int anIndex);
    void reparentDetachedPages();
    QActionGroup *mpTabActions = nullptr; // child, made on first use
    // The diameter-fit view's page, once that view is built (null: no such tab).
    tcTabbedWidget *mpDiameterFitPage = nullptr;

    // Engine, logger and platform notices (tcMainWindowNotices.cpp).
    void connectNotices();

    // The markup window and images loaded from files (tcMainWindowMarkup.cpp).
    void createMarkupFrame();
    std::unique_ptr<tcImageFrame> mpMarkupFrame; // top-level window without parent

    // Trend runs and the measurement CSV (tcMainWindowTrend.cpp).
    void createTrendTab();
    void connectTrendTab();
    void writeMeasurementRow(tpMeasurement apMeasurement);
    tcWidgetSpotMeas *mpSpotMeas = nullptr; // tab page
    bool mbLogMeasurements = false;
    std::unique_ptr<tcMeasurementCsv> mpMeasurementCsv;

    // Lens runs and stage moves (tcMainWindowMeasure.cpp).
    void createMeasurementParts();
    tcMeasurementRun *mpMeasurementRun = nullptr; // child
    tcStageMoves *mpStageMoves = nullptr;         // child

    // Diameter fit and verification (tcMainWindowDiameter.cpp).
    void createDiameterParts();
    tcDiameterFitDlg *mpDiameterFit = nullptr; // tab page
    QPointer<tcDiameterVerifyDialog> mpDiameterVerify; // top-level, deletes itself when closed
    void createResultsPanel();
    void connectResultsPanel();
    // The lens controller learns when the camera's images, the gauge or the stage are lost and when they are back.
    void connectDeviceLoss();
    QPointer<tcQelResultsWidget> mpResultsPanel; // the lens controller's, placed in the window

    // Calibration (tcMainWindowCalibration.cpp): children; closed before the window's parts go.
    void closeCalibrationDialogs();
    QPointer<tcCameraCalDialog> mpCameraCalDialog;
    QPointer<tcXYCalDialog> mpXYCalDialog;
};

#include "mainwindow/tcMainWindow.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimerEvent>
#include <QVariant>

#include <opencv2/core/version.hpp>
#include <qwt_global.h>

#include "buildinfo.h"
#include "core/tcLensType.h"
#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "core/tnSystem.h"
#include "camera/tcDeviceRegistry.h"
#include "core/tcLogWidget.h"
#include "devices/tcIndicator.h"
#include "engine/tcCalcEngine.h"
#include "engine/tcDataLogger.h"
#include "mainwindow/tcDevicePageDialogs.h"
#include "stage/tcXYCtrlInterface.h"


tcMainWindow::tcMainWindow(bool abInternal, QWidget *apParent)
    : QMainWindow(apParent), tcDebugSource("tcMainWindow"), mbInternal(abInternal)
{
    setObjectName(QStringLiteral("tcMainWindow"));
    qRegisterMetaType<tpLensType>("tpLensType");
    setWindowTitle(QStringLiteral("%1 %2 - %3")
                       .arg(QGuiApplication::applicationDisplayName(), tnSystem::versionString(true),
                            QDir::toNativeSeparators(tcSettings::applicationSettingsPath())));

    mpTabs = new QTabWidget(this);
    mpTabs->setObjectName(QStringLiteral("tabWidget"));
    setCentralWidget(mpTabs);
    statusBar()->setObjectName(QStringLiteral("statusBar"));
    resize(1024, 768); // until the screens fill the tabs, a size the operator can work with

    tcPlatformData *lpPlatform = tcPlatformData::instance();
    if (mbInternal && !lpPlatform->isExpertAllowed()) {
        qWarning() << "Expert Mode not allowed...";
        mbInternal = false;
    }
    lpPlatform->setExpertMode(mbInternal);
    createServiceWindows();

    mpDataLogger = std::make_unique<tcDataLogger>();
    lpPlatform->setDataLogger(mpDataLogger.get());
    setupZAR();
    mnSecondTimer = startTimer(1000);

    // Device settings pages, each in a dialog of its own until the settings dialog hosts them.
    auto *lpPages = new tcDevicePageDialogs(this);

    mpXYCtrl = tcDeviceRegistry::instance()->xyCtrl();
    mpXYIndicator = new tcIndicator(QStringLiteral(":/Resources/xystage.png"), QStringLiteral("XY Stage"), QSize(), statusBar());
    statusBar()->addPermanentWidget(mpXYIndicator);
    mpXYIndicator->setActions({mpXYCtrl->deviceAction(), lpPages->createStageConsoleAction(mpXYCtrl, this)});
    mpXYCtrl->attachIndicator(mpXYIndicator);
    connect(mpXYCtrl, &tcXYCtrlInterface::motorOn, mpXYIndicator, [this](int, bool) {
        bool lbFirst = false, lbSecond = false;
        mpXYCtrl->isMoving(&lbFirst, &lbSecond);
        mpXYIndicator->setBlink(lbFirst || lbSecond);
    });
    connect(mpXYCtrl, &tcKelmDevice::error, this, [this](const QString &arText) { flashMessage(arText, true); });
    connect(mpXYCtrl, &tcXYCtrlInterface::positionUpdate, mpCalcEngine,
            [this](const QPointF &arPosition, bool) { mpCalcEngine->setPosition(arPosition); });
    routeDeviceLog(mpXYCtrl);

    createTemperatureIndicators();
    createLightingParts();

    lpPages->addSettingsMenu(menuBar(), {[this] { return mpXYCtrl; },
                                         [this] { return tempCtrlOfKind(tnSystem::eTempCtrlLensHolder); },
                                         [this] { return mpLighting; }});
    connect(lpPages, &tcDevicePageDialogs::sig_stageSettingsChanged, this, &tcMainWindow::updateXYSettings);
    connect(lpPages, &tcDevicePageDialogs::sig_tempCtrlSettingsChanged, this, &tcMainWindow::slot_updateTempCtrlSettings);
    connect(lpPages, &tcDevicePageDialogs::sig_lightSettingsChanged, this, &tcMainWindow::slot_updateLightingSettings);
}

void tcMainWindow::updateXYSettings()
{
    tpSettings lpSettings = tcSettings::getSettings();
    lpSettings->beginGroup(QStringLiteral("xyCtlr"));
    mpXYCtrl->loadSettings(lpSettings);
    lpSettings->endGroup();
    mpXYCtrl->loadAxisConfig(QString());
    if (!mpXYCtrl->isEnabled())
        mpXYCtrl->disconnectDevice();
    else if (!mpXYCtrl->isConnected())
        mpXYCtrl->Connect();
}

tcMainWindow::~tcMainWindow()
{
    saveSettings();
    shutdownLighting();
    if (mpXYCtrl)
        mpXYCtrl->disconnectDevice();
    tcPlatformData::instance()->setDataLogger(nullptr);
}

void tcMainWindow::init()
{
    const QString lcLogFolder = qApp ? qApp->property("logFile").toString() : QString();
    if (!lcLogFolder.isEmpty()) {
        const QString lcText = QStringLiteral("Application Log in:%1").arg(lcLogFolder);
        emit splashMessage(lcText);
        flashMessage(lcText);
    }
    tcPlatformData::instance()->loadSettings();
    updateZARSettings();
    updateXYSettings();
    slot_updateLightingSettings();
    notBuiltYet("Camera", QStringLiteral("settings not applied, not connected"));
    initTemperatures();
}

QString tcMainWindow::aboutText() const
{
    QString lcText;
    lcText += QStringLiteral("<b>RIZe4 Measurement System Tool</b><br>");
    lcText += QStringLiteral("Version %1<br>").arg(tnSystem::versionString(true).toHtmlEscaped());
    lcText += QStringLiteral("Qt %1<br>").arg(QString::fromLatin1(qVersion()));
    lcText += QStringLiteral("OpenCV %1<br>").arg(QStringLiteral(CV_VERSION));
    lcText += QStringLiteral("Qwt %1<br>").arg(QStringLiteral(QWT_VERSION_STR));
    lcText += QStringLiteral("Built %1 UTC<br>").arg(QStringLiteral(RIZE4_BUILD_DATE));
    const QDateTime lcCalibrated = tcPlatformData::instance()->calibrationDate();
    lcText += QStringLiteral("Last calibration: %1<br>")
                  .arg(lcCalibrated.isValid() ? QLocale::c().toString(lcCalibrated, tnSystem::dateFormat())
                                              : QStringLiteral("none"));
    lcText += temperatureAboutText();
    lcText += lightingInfoText();
    return lcText;
}

void tcMainWindow::parseCameraPlayback(const QString &arText, QString &arFolder, int &arIntervalMs)
{
    arFolder = arText;
    arIntervalMs = 1000;
    const int lnColon = arText.lastIndexOf(QLatin1Char(':'));
    // A colon at index 1 after one letter is a drive prefix, not the interval separator.
    if (lnColon < 0 || (lnColon == 1 && arText.at(0).isLetter()))
        return;
    bool lbNumber = false;
    const int lnInterval = arText.mid(lnColon + 1).toInt(&lbNumber);
    if (!lbNumber)
        return;
    arFolder = arText.left(lnColon);
    arIntervalMs = qMax(100, lnInterval);
}

void tcMainWindow::slot_logFileOpened(const QString &arFileName)
{
    mcLogFileName = arFileName;
    flashMessage(QStringLiteral("Log file %1 opened").arg(arFileName));
}

void tcMainWindow::setCameraPlaybackDir(const QString &arText)
{
    QString lcFolder;
    int lnInterval = 1000;
    parseCameraPlayback(arText, lcFolder, lnInterval);
    if (!QFileInfo(lcFolder).isDir()) {
        flashMessage(QStringLiteral("Directory %1 does not exist. Cannot set camera playback dir").arg(lcFolder), true);
        return;
    }
    notBuiltYet("Camera", QStringLiteral("no playback from %1 (frame interval %2 ms)").arg(lcFolder).arg(lnInterval));
}

void tcMainWindow::timerEvent(QTimerEvent *apEvent)
{
    if (apEvent->timerId() != mnSecondTimer) {
        QMainWindow::timerEvent(apEvent);
        return;
    }
    zarTimerTick();
    retryLensHolderTempCtrl();
    mpCalcEngine->setTempValues(tcPlatformData::instance()->temperatures());
}

void tcMainWindow::flashMessage(const QString &arText, bool abError)
{
    if (abError)
        qWarning().noquote() << arText;
    else
        qInfo().noquote() << arText;
    statusBar()->showMessage(arText, kFlashMs);
}

void tcMainWindow::notBuiltYet(const char *apDevice, const QString &arWhat)
{
    qInfo().noquote() << QStringLiteral("%1 device is not built yet: %2").arg(QLatin1String(apDevice), arWhat);
}

void tcMainWindow::saveSettings()
{
    tpSettings lpSettings = tcSettings::getSettings();
    lpSettings->setValue(QStringLiteral("configVersion"), tnSystem::versionString(false));
}

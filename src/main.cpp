// Process entry of the operator application: start-up, event loop and the shutdown order.
#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>

#include <memory>

#include "buildinfo.h"
#include "core/tcCommandLine.h"
#include "core/tcDebugSource.h"
#include "core/tcEventLog.h"
#include "core/tcFileLock.h"
#include "core/tcHiliteFilter.h"
#include "core/tcLogRotator.h"
#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "core/tcSplashScreen.h"
#include "core/tnStartup.h"
#include "core/tnSystem.h"
#include "mainwindow/tcMainWindow.h"
#include "platform/crash/tcCrashHandler.h"
#include "platform/posix/user.h"
#include "vision/tcMilApplication.h"
#include "platform/daq/tnDaq.h"

namespace {
// Pool tasks read the camera calibration that the platform data's shutdown deletes: give them this long to end.
constexpr int kPoolWaitMs = 5000;
constexpr int kSplashPauseMs = 500;

// Shows a refusal on the splash screen (and in the log) and pauses, so that it can be read.
void splashPause(tcSplashScreen &arSplash, const QString &arText)
{
    qWarning().noquote() << arText;
    arSplash.showStatus(arText, Qt::AlignLeft, Qt::black);
    QApplication::processEvents();
    QThread::msleep(kSplashPauseMs);
}

} // namespace

int main(int argc, char *argv[])
{
    // 1. Data root.
    const QString cDataRoot = tnSystem::dataRootPath();
    QDir().mkpath(cDataRoot);

    // 2. Crash reports, per version, before anything else can fail.
    const QString cCrashFolder = QStringLiteral("%1/crashdump/v%2.%3")
                                      .arg(cDataRoot, tnSystem::versionString(false))
                                      .arg(RIZE4_VERSION_BUILD);
    QDir().mkpath(cCrashFolder);
    tcCrashHandler::instance().install(cCrashFolder);

    // 3. Program base name: names the log files.
    const QString cBaseName = tcCommandLine::programBaseName(QString::fromLocal8Bit(argv[0]));

    // 4. Log rotator with its own thread; installs the message handler (debugger output only until step 15).
    std::unique_ptr<tcLogRotator> pRotator(new tcLogRotator(true));

    // 5. Data-acquisition library: revision and "return error codes only".
    float nRevision = 6.51f;
    tnDaq::declareRevision(&nRevision);
    tnDaq::setErrorHandling(0, 0);

    // 6.-7. Settings file and command line.
    QStringList cArguments;
    for (int i = 0; i < argc; ++i)
        cArguments << QString::fromLocal8Bit(argv[i]);
    tcCommandLine cOptions(cDataRoot + QStringLiteral("/%1.ini").arg(QStringLiteral("qel")));
    cOptions.parse(cArguments, []() { tcLogRotator::setPrefixInfo(false); });

    // 8.-9. From here on objects read their debug levels from the settings file.
    qInfo().noquote() << "Using INI file" << cOptions.iniFile();
    tcSettings::setApplicationSettingsPath(cOptions.iniFile());
    tcDebugSource::setSettingsProvider(tnSystem::debugSettingsProvider);

    // 10.-13. Application, audit log, settings held for the run, display name.
    std::unique_ptr<QApplication> pApp(new QApplication(argc, argv));
    QApplication::setApplicationDisplayName(QString::fromLatin1(tnSystem::appCaption));
    // One instance per settings file, before anything writes its files or opens its devices. (The settings
    // store's own lock, taken for each write, is "<settings file>.lock".)
    tcFileLock cInstanceLock(cOptions.iniFile() + QStringLiteral(".instance.lock"));
    if (!tnStartup::claimSettingsFile(cInstanceLock, cOptions.iniFile(), platform::currentUserName())) {
        pRotator.reset();
        pApp.reset();
        return 1;
    }
    tcEventLog::instance();
    tpSettings pSettings = tcSettings::getSettings();

    // 14. Log folder.
    const QString cLogDir = tcCommandLine::logFolder(
        pSettings->value(QStringLiteral("LogDir")).toString(),
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), QCoreApplication::applicationName());
    if (!QDir(cLogDir).exists())
        QDir().mkpath(cLogDir);

    // 15.-16. The first log file opens now.
    pRotator->setLogDir(cLogDir);
    pRotator->setBaseName(cBaseName);
    pRotator->start();
    tcLogRotator::setAddThreadId(cOptions.addThreadId());
    pApp->setProperty("logFile", cLogDir);

    // The platform data, made at the authorisation check below, owns the vision subsystem's calibration.
    tcMilApplication::installImaging();

    // 17. Queued signals carry the temperature-controller kind.
    qRegisterMetaType<tnSystem::teTempCtrlType>("tnSystem::teTempCtrlType");

    // 18. Splash.
    const QPixmap cPicture(QStringLiteral(":/Resources/splash_qel.png"));
    std::unique_ptr<tcSplashScreen> pSplash(new tcSplashScreen(
        tcSplashScreen::versionText(QCoreApplication::applicationName(), tnSystem::versionString(true)), cPicture));
    pSplash->show();
    QApplication::processEvents();

    // 19. Authorisation: refused users get the message, audit event 24 and exit code 1, before any device.
    if (!tnStartup::checkAuthorized(*tcPlatformData::instance())) {
        pSplash.reset();
        tcPlatformData::shutdown();
        pRotator.reset();
        pSettings.reset();
        pApp.reset();
        return 1;
    }

    // 20.-21. Due calibration and diameter verification: warnings only.
    tnStartup::warnDueDates(*tcPlatformData::instance());

    // 22.-25. Main window, its progress on the splash, initialisation.
    std::unique_ptr<tcMainWindow> pWindow(new tcMainWindow(cOptions.internal()));
    QObject::connect(pWindow.get(), &tcMainWindow::splashMessage, pSplash.get(), &tcSplashScreen::showStatus);
    QObject::connect(pRotator.get(), &tcLogRotator::logFileOpened, pWindow.get(),
                     &tcMainWindow::slot_logFileOpened, Qt::QueuedConnection);
    pWindow->init();
    pWindow->slot_logFileOpened(pRotator->currentFileName());

    // 26.-27. Playback from the command line, internal users only.
    if (!cOptions.playbackFile().isEmpty()) {
        if (cOptions.internal()) {
            pWindow->slot_loopPlayback(true);
            pWindow->setZARRecPlaybackMode(tnSystem::eZARPlayback, cOptions.playbackFile());
        } else {
            splashPause(*pSplash, QStringLiteral("Cannot start playback from command line."));
        }
    }
    if (!cOptions.cameraPlaybackDir().isEmpty()) {
        if (cOptions.internal())
            pWindow->setCameraPlaybackDir(cOptions.cameraPlaybackDir());
        else
            splashPause(*pSplash, QStringLiteral("Cannot start camera playback from command line."));
    }

    // 28. Highlight filter.
    QPointer<tcHiliteFilter> pHilite;
    if (cOptions.hilite()) {
        pHilite = new tcHiliteFilter(pApp.get());
        pHilite->setMainWindow(pWindow.get());
        pApp->installEventFilter(pHilite);
    }

    // 29.-30. Show the window; the splash goes when it is up.
    tnStartup::showMainWindow(pWindow.get());
    pSplash->finish(pWindow.get());
    qInfo() << "Start-up complete";

    // 31. Event loop.
    const int nExitCode = QApplication::exec();

    // 32. Shutdown, in this order.
    if (pHilite)
        pApp->removeEventFilter(pHilite);
    pWindow.reset();
    QThreadPool::globalInstance()->waitForDone(kPoolWaitMs);
    tcPlatformData::shutdown();
    QCoreApplication::processEvents();
    pRotator.reset();
    tnStartup::reportActiveThreads(*QThreadPool::globalInstance());
    pSplash.reset();
    pSettings.reset();
    pApp.reset();
    return nExitCode;
}

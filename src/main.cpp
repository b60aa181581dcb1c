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
#include <QTimer>

#include <memory>

#include "buildinfo.h"
#include "core/tcCommandLine.h"
#include "core/tcDebugSource.h"
#include "core/tcEventLog.h"
#include "core/tcHiliteFilter.h"
#include "core/tcLogRotator.h"
#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "core/tcSplashScreen.h"
#include "core/tnStartup.h"
#include "core/tnSystem.h"
#include "mainwindow/tcMainWindow.h"
#include "platform/crash/tcCrashHandler.h"
#include "platform/daq/tnDaq.h"

namespace {
// Pool tasks read the camera calibration that the platform data's shutdown deletes: give them this long to end.
constexpr int kPoolWaitMs = 5000;
constexpr int kSplashPauseMs = 500;
constexpr int kMaximizeDelayMs = 50;

// Shows a refusal on the splash screen (and in the log) and pauses, so that it can be read.
void splashPause(QSplashScreen &arSplash, const QString &arText)
{
    qWarning().noquote() << arText;
    arSplash.showMessage(arText, Qt::AlignLeft, Qt::black);
    QApplication::processEvents();
    QThread::msleep(kSplashPauseMs);
}

} // namespace

int main(int argc, char *argv[])
{
    // 1. Data root.
    const QString lcDataRoot = tnSystem::dataRootPath();
    QDir().mkpath(lcDataRoot);

    // 2. Crash reports, per version, before anything else can fail.
    const QString lcCrashFolder = QStringLiteral("%1/crashdump/v%2.%3")
                                      .arg(lcDataRoot, tnSystem::versionString(false))
                                      .arg(RIZE4_VERSION_BUILD);
    QDir().mkpath(lcCrashFolder);
    tcCrashHandler::instance().install(lcCrashFolder);

    // 3. Program base name: names the log files.
    const QString lcBaseName = tcCommandLine::programBaseName(QString::fromLocal8Bit(argv[0]));

    // 4. Log rotator with its own thread; installs the message handler (debugger output only until step 15).
    std::unique_ptr<tcLogRotator> lpRotator(new tcLogRotator(true));

    // 5. Data-acquisition library: revision and "return error codes only".
    float lnRevision = 6.51f;
    tnDaq::declareRevision(&lnRevision);
    tnDaq::setErrorHandling(0, 0);

    // 6.-7. Settings file and command line.
    QStringList lcArguments;
    for (int i = 0; i < argc; ++i)
        lcArguments << QString::fromLocal8Bit(argv[i]);
    tcCommandLine lcOptions(lcDataRoot + QStringLiteral("/%1.ini").arg(QStringLiteral("qel")));
    lcOptions.parse(lcArguments, []() { tcLogRotator::setPrefixInfo(false); });

    // 8.-9. From here on objects read their debug levels from the settings file.
    qInfo().noquote() << "Using INI file" << lcOptions.iniFile();
    tcSettings::setApplicationSettingsPath(lcOptions.iniFile());
    tcDebugSource::setSettingsProvider(tnSystem::debugSettingsProvider);

    // 10.-13. Application, audit log, settings held for the run, display name.
    std::unique_ptr<QApplication> lpApp(new QApplication(argc, argv));
    tcEventLog::instance();
    tpSettings lpSettings = tcSettings::getSettings();
    QApplication::setApplicationDisplayName(QString::fromLatin1(tnSystem::appCaption));

    // 14. Log folder.
    const QString lcLogDir = tcCommandLine::logFolder(
        lpSettings->value(QStringLiteral("LogDir")).toString(),
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), QCoreApplication::applicationName());
    if (!QDir(lcLogDir).exists())
        QDir().mkpath(lcLogDir);

    // 15.-16. The first log file opens now.
    lpRotator->setLogDir(lcLogDir);
    lpRotator->setBaseName(lcBaseName);
    lpRotator->start();
    tcLogRotator::setAddThreadId(lcOptions.addThreadId());
    lpApp->setProperty("logFile", lcLogDir);

    // 17. Queued signals carry the temperature-controller kind.
    qRegisterMetaType<tnSystem::teTempCtrlType>("tnSystem::teTempCtrlType");

    // 18. Splash.
    const QPixmap lcPicture(QStringLiteral(":/Resources/splash_qel.png"));
    std::unique_ptr<tcSplashScreen> lpSplash(new tcSplashScreen(
        tcSplashScreen::versionText(QCoreApplication::applicationName(), tnSystem::versionString(true)), lcPicture));
    lpSplash->show();
    QApplication::processEvents();

    // 19. Authorisation: refused users get the message, audit event 24 and exit code 1, before any device.
    if (!tnStartup::checkAuthorized(*tcPlatformData::instance())) {
        lpSplash.reset();
        tcPlatformData::shutdown();
        lpRotator.reset();
        lpSettings.reset();
        lpApp.reset();
        return 1;
    }

    // 20.-21. Due calibration and diameter verification: warnings only.
    tnStartup::warnDueDates(*tcPlatformData::instance());

    // 22.-25. Main window, its progress on the splash, initialisation.
    std::unique_ptr<tcMainWindow> lpWindow(new tcMainWindow(lcOptions.internal()));
    QObject::connect(lpWindow.get(), &tcMainWindow::splashMessage, lpSplash.get(), &QSplashScreen::showMessage);
    QObject::connect(lpRotator.get(), &tcLogRotator::logFileOpened, lpWindow.get(),
                     &tcMainWindow::slot_logFileOpened, Qt::QueuedConnection);
    lpWindow->init();
    lpWindow->slot_logFileOpened(lpRotator->currentFileName());

    // 26.-27. Playback from the command line, internal users only.
    if (!lcOptions.playbackFile().isEmpty()) {
        if (lcOptions.internal()) {
            lpWindow->slot_loopPlayback(true);
            lpWindow->setZARRecPlaybackMode(tnSystem::eZARPlayback, lcOptions.playbackFile());
        } else {
            splashPause(*lpSplash, QStringLiteral("Cannot start playback from command line."));
        }
    }
    if (!lcOptions.cameraPlaybackDir().isEmpty()) {
        if (lcOptions.internal())
            lpWindow->setCameraPlaybackDir(lcOptions.cameraPlaybackDir());
        else
            splashPause(*lpSplash, QStringLiteral("Cannot start camera playback from command line."));
    }

    // 28. Highlight filter.
    QPointer<tcHiliteFilter> lpHilite;
    if (lcOptions.hilite()) {
        lpHilite = new tcHiliteFilter(lpApp.get());
        lpHilite->setMainWindow(lpWindow.get());
        lpApp->installEventFilter(lpHilite);
    }

    // 29.-30. Show the window; the splash goes when it is up.
    if (lpSettings->groupValue(QStringLiteral("Application"), QStringLiteral("startMaximized"), false).toBool()) {
        tcMainWindow *lpShown = lpWindow.get();
        QTimer::singleShot(kMaximizeDelayMs, lpShown, [lpShown]() { lpShown->showMaximized(); });
    } else {
        lpWindow->show();
    }
    lpSplash->finish(lpWindow.get());
    qInfo() << "Start-up complete";

    // 31. Event loop.
    const int lnExitCode = QApplication::exec();

    // 32. Shutdown, in this order.
    if (lpHilite)
        lpApp->removeEventFilter(lpHilite);
    lpWindow.reset();
    QThreadPool::globalInstance()->waitForDone(kPoolWaitMs);
    tcPlatformData::shutdown();
    QCoreApplication::processEvents();
    lpRotator.reset();
    const int lnActive = QThreadPool::globalInstance()->activeThreadCount();
    if (lnActive > 0)
        qWarning() << "main" << lnActive << "Threads still active at exit!";
    lpSplash.reset();
    lpSettings.reset();
    lpApp.reset();
    return lnExitCode;
}

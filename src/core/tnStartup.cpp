/*
 * Guards the application's start, shows its window and takes stock of its threads at the end. Two
 * functions can refuse the start: they show a critical message and return false, and ending the
 * program is left to the caller. The others only inform or act, such as the due-date warnings,
 * which never block. Nothing is remembered between calls; the answers come from the lock, the
 * platform data and the settings.
 */
#include "core/tnStartup.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>

#include "core/tcFileLock.h"
#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "core/tnMessageBoxes.h"
#include "core/tnSystem.h"

namespace {
constexpr int kMaximizeDelayMs = 50;

// An overdue check outranks the early warning, so one check raises at most one box.
void warnDue(bool abValid, bool abWarn, int anDays, const QString &arDue, const char *apDueIn)
{
    if (!abValid)
        tnSystem::warningDialog(arDue);
    else if (abWarn)
        tnSystem::warningDialog(tnStartup::dueInText(apDueIn, anDays));
}
} // namespace

bool tnStartup::claimSettingsFile(tcFileLock &arLock, const QString &arSettingsFile, const QString &arOperator)
{
    if (arLock.tryLock(arOperator))
        return true;
    // An empty error text is taken to mean that the lock is held, so its holder is described;
    // otherwise the error itself becomes the message.
    const QString cWhy = arLock.errorString().isEmpty()
                             ? QStringLiteral("%1 is already running with this settings file: %2.")
                                   .arg(QLatin1String(tnSystem::appCaption), tcFileLock::describe(arLock.holder()))
                             : arLock.errorString();
    // The <br> makes this rich text, so the inserted parts are escaped: a "<" or "&" in a path
    // would otherwise be read as markup.
    tnSystem::criticalDialog(QStringLiteral("%1<br>Settings file: %2<br>This instance does not start.")
                                 .arg(cWhy.toHtmlEscaped(), QDir::toNativeSeparators(arSettingsFile).toHtmlEscaped()));
    return false;
}

bool tnStartup::checkAuthorized(const tcPlatformData &arData)
{
    // A refusal comes first (and is audited before any box waits); the groups the machine lacks say why.
    const bool bAuthorized = arData.isAuthorized();
    if (!bAuthorized)
        tnSystem::criticalDialog(QStringLiteral("You are not an authorized user of this application."));
    if (!arData.groupsNotice().isEmpty())
        tnSystem::criticalDialog(arData.groupsNotice());
    return bAuthorized;
}

void tnStartup::warnDueDates(const tcPlatformData &arData)
{
    bool bWarn = false;
    int nDays = 0;
    bool bValid = arData.calibrationValid(bWarn, &nDays);
    warnDue(bValid, bWarn, nDays, QStringLiteral("Instrument Calibration is Due."),
            QT_TRANSLATE_NOOP("main", "Instrument calibration is due in %1 day%2."));

    // Reset, so the calibration's outcome cannot carry over into the second check.
    bWarn = false;
    nDays = 0;
    bValid = arData.diamVerifyValid(bWarn, &nDays);
    warnDue(bValid, bWarn, nDays, QStringLiteral("Diameter Verification is Due."),
            QT_TRANSLATE_NOOP("main", "Diameter verification is due in %1 day%2."));
}

QString tnStartup::dueInText(const char *apFormat, int anDays)
{
    // Each arg() fills the lowest placeholder left, so the days must come before the ending: 1
    // gives "1 day", 3 gives "3 days".
    return QCoreApplication::translate("main", apFormat)
        .arg(anDays)
        .arg(anDays == 1 ? QString() : QStringLiteral("s"));
}

void tnStartup::showMainWindow(QWidget *apWindow)
{
    if (!apWindow)
        return;
    const bool bMaximized =
        tcSettings::getSettings()->groupValue(QStringLiteral("Application"), QStringLiteral("startMaximized")).toBool();
    if (!bMaximized) {
        apWindow->show();
        return;
    }
    // The window may be destroyed during the delay; the guarded pointer is then null and nothing
    // is shown.
    const QPointer<QWidget> pWindow(apWindow);
    QTimer::singleShot(kMaximizeDelayMs, apWindow, [pWindow]() {
        if (pWindow)
            pWindow->showMaximized();
    });
}

int tnStartup::reportActiveThreads(const QThreadPool &arPool)
{
    const int nActive = arPool.activeThreadCount();
    if (nActive > 0)
        qWarning() << "main" << nActive << "Threads still active at exit!";
    return nActive;
}

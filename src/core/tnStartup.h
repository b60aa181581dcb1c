#pragma once

#include <QString>

class QThreadPool;
class QWidget;
class tcFileLock;
class tcPlatformData;

// The checks of start-up: one instance per settings file, then the user checks between the splash screen and the
// main window.
namespace tnStartup
{
// Takes arLock (the lock of the instance using arSettingsFile) for this process and arOperator. False, after
// the critical message naming the instance that holds it (which also writes audit event 24), when another
// instance runs on the same settings file: its devices and reports are that instance's, and start-up then ends
// with exit code 1.
bool claimSettingsFile(tcFileLock &arLock, const QString &arSettingsFile, const QString &arOperator);

// False, after the critical message (which also writes audit event 24), when the user may not run the
// application; start-up then ends with exit code 1. Then, either way, the platform data's notice about groups
// this machine lacks, if any, as a critical message.
bool checkAuthorized(const tcPlatformData &arData);

// Warnings for a due or soon due instrument calibration and diameter verification; the user may work on.
void warnDueDates(const tcPlatformData &arData);

// "... due in %1 day%2.": the days, and "s" unless they are 1. apFormat is translated in the "main" context.
QString dueInText(const char *apFormat, int anDays);

// Shows the main window: maximised 50 ms later when "startMaximized" of the group "Application" is true (the
// window has settled its size by then), otherwise at once.
void showMainWindow(QWidget *apWindow);

// After the event loop: the warning with the number of the pool's threads that are still active, if any.
// Only reports; returns that number.
int reportActiveThreads(const QThreadPool &arPool);
} // namespace tnStartup

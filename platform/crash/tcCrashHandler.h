#pragma once

#include <QString>

// Writes a crash report when the process dies of a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT,
// SIGTRAP, SIGSYS): signal, code, fault address, backtrace and the memory map, one file per crash in the
// folder given to install. The handler runs on an alternate signal stack (of the installing thread) so that a
// stack overflow is reported too; the symbolized backtrace is made by a reporter thread of its own. Afterwards the signal is re-raised with its default action, so the process still dies of it and the
// parent (or the system's core handling) sees the real cause.
class tcCrashHandler
{
public:
    static tcCrashHandler &instance();

    // Installs the handler once; later calls keep the first folder and return false.
    // The folder is not created here (start-up does that); a report that cannot be written is reported on stderr.
    bool install(const QString &arDumpFolder);

    bool isInstalled() const;
    QString dumpFolder() const;

    // Report file name prefix and extension: "crash_<yyyyMMdd_HHmmss>_<pid>.txt".
    static const char *reportPrefix() { return "crash_"; }
    static const char *reportSuffix() { return ".txt"; }

    tcCrashHandler(const tcCrashHandler &) = delete;
    tcCrashHandler &operator=(const tcCrashHandler &) = delete;

private:
    tcCrashHandler() = default;
    ~tcCrashHandler() = default;
};

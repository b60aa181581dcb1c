#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// The program's command line and the log-folder rule, as start-up applies them.
//   -internal   internal (expert) mode requested     -adddbgtid  thread id in log lines (exact match only)
//   -inifile F  settings file                         -pbfile F   gauge playback file
//   -campb D[:ms] camera playback folder              -hilite     highlight filter
//   -shortdbg   no time stamp / location prefix in log lines
// An argument matches an option when it starts with the option (except -adddbgtid); the options are tried in
// the order above and the first match applies. A value option consumes the next argument and is ignored when it
// is the last one. Later options override earlier ones; anything else is ignored.
class tcCommandLine
{
public:
    explicit tcCommandLine(const QString &arDefaultIniFile);

    // arArguments[0] is the program path. Logs one info line per recognised option; afShortDebug runs at once
    // when -shortdbg is read, so the lines after it are already written without prefix.
    void parse(const QStringList &arArguments, const std::function<void()> &afShortDebug = {});

    bool internal() const { return mbInternal; }
    bool addThreadId() const { return mbAddThreadId; }
    bool hilite() const { return mbHilite; }
    bool shortDebug() const { return mbShortDebug; }
    const QString &iniFile() const { return mcIniFile; }
    const QString &playbackFile() const { return mcPlaybackFile; }
    const QString &cameraPlaybackDir() const { return mcCameraPlaybackDir; }

    // The program file's name up to its first ".".
    static QString programBaseName(const QString &arProgramPath);

    // Log folder from the root setting "LogDir": empty gives "<app data>/Kavro/qel/data/logs", where <app data>
    // is the user's application data location without its trailing "/<application name>" folder; otherwise
    // "/logs" is appended unless the text already ends with "logs" (case-sensitive).
    static QString logFolder(const QString &arLogDirSetting, const QString &arAppDataLocation,
                             const QString &arApplicationName);

private:
    QString mcIniFile;
    QString mcPlaybackFile;
    QString mcCameraPlaybackDir;
    bool mbInternal = false;
    bool mbAddThreadId = false;
    bool mbHilite = false;
    bool mbShortDebug = false;
};

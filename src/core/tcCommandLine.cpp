/*
 * Turns the start-up arguments into flags and paths in one left-to-right pass, and derives the log
 * folder from plain strings. The settings path given to the constructor stays in force unless
 * parse() reads another. parse() resets nothing first, so a second call would add to the results
 * of the first.
 */
#include "core/tcCommandLine.h"

#include <QDebug>
#include <QFileInfo>

tcCommandLine::tcCommandLine(const QString &arDefaultIniFile) : mcIniFile(arDefaultIniFile)
{
}

void tcCommandLine::parse(const QStringList &arArguments, const std::function<void()> &afShortDebug)
{
    const int nCount = arArguments.size();
    // The value of a value option: the next argument, or nothing when the option is the last argument.
    auto takeValue = [&](int &arIndex, QString &arTarget) {
        if (arIndex + 1 >= nCount)
            return false;
        // Advances the loop's own index, so the value is not examined as an option itself:
        // "-pbfile -hilite" names a file "-hilite" and leaves mbHilite false.
        arTarget = arArguments.at(++arIndex);
        return true;
    };

    for (int i = 1; i < nCount; ++i) {
        const QString &cArg = arArguments.at(i);
        if (cArg.startsWith(QLatin1String("-internal"))) {
            mbInternal = true;
            qInfo() << "Internal user selected...";
        } else if (cArg == QLatin1String("-adddbgtid")) {
            mbAddThreadId = true;
            qInfo() << "Adding Task ID to debug context info...";
        } else if (cArg.startsWith(QLatin1String("-inifile"))) {
            takeValue(i, mcIniFile);
        } else if (cArg.startsWith(QLatin1String("-pbfile"))) {
            if (takeValue(i, mcPlaybackFile))
                qInfo().noquote() << "Using Playback file" << mcPlaybackFile;
        } else if (cArg.startsWith(QLatin1String("-campb"))) {
            // Stored whole: a ":ms" suffix is still part of the text here.
            if (takeValue(i, mcCameraPlaybackDir))
                qInfo().noquote() << "Using Camera Playback dir" << mcCameraPlaybackDir;
        } else if (cArg.startsWith(QLatin1String("-hilite"))) {
            mbHilite = true;
            qInfo() << "Installing Hiliter";
        } else if (cArg.startsWith(QLatin1String("-shortdbg"))) {
            mbShortDebug = true;
            // The default argument is an empty std::function, and calling that would throw.
            if (afShortDebug)
                afShortDebug();
            qInfo() << "Removing debug prefix info";
        }
    }
}

QString tcCommandLine::programBaseName(const QString &arProgramPath)
{
    return QFileInfo(arProgramPath).baseName();
}

QString tcCommandLine::logFolder(const QString &arLogDirSetting, const QString &arAppDataLocation,
                                 const QString &arApplicationName)
{
    if (arLogDirSetting.isEmpty()) {
        QString cBase = arAppDataLocation;
        // Only the trailing application folder: removing every "/<name>" would also cut into folders such as
        // /home/qeluser when the program is called qel.
        const QString cAppFolder = QLatin1Char('/') + arApplicationName;
        // With an empty name the suffix would be a bare "/", hence the first test. For "qel",
        // "/home/u/share/qel" is cut to "/home/u/share" and gives
        // "/home/u/share/Kavro/qel/data/logs".
        if (!arApplicationName.isEmpty() && cBase.endsWith(cAppFolder))
            cBase.chop(cAppFolder.size());
        return cBase + QStringLiteral("/Kavro/%1/data/logs").arg(QStringLiteral("qel"));
    }
    // Compares text, not path parts: "/data/mylogs" is returned as it stands, while "/data/qel"
    // becomes "/data/qel/logs".
    if (arLogDirSetting.endsWith(QLatin1String("logs")))
        return arLogDirSetting;
    return arLogDirSetting + QStringLiteral("/logs");
}

#include "core/tcCommandLine.h"

#include <QDebug>
#include <QFileInfo>

tcCommandLine::tcCommandLine(const QString &arDefaultIniFile) : mcIniFile(arDefaultIniFile)
{
}

void tcCommandLine::parse(const QStringList &arArguments, const std::function<void()> &afShortDebug)
{
    const int lnCount = arArguments.size();
    // The value of a value option: the next argument, or nothing when the option is the last argument.
    auto takeValue = [&](int &arIndex, QString &arTarget) {
        if (arIndex + 1 >= lnCount)
            return false;
        arTarget = arArguments.at(++arIndex);
        return true;
    };

    for (int i = 1; i < lnCount; ++i) {
        const QString &lcArg = arArguments.at(i);
        if (lcArg.startsWith(QLatin1String("-internal"))) {
            mbInternal = true;
            qInfo() << "Internal user selected...";
        } else if (lcArg == QLatin1String("-adddbgtid")) {
            mbAddThreadId = true;
            qInfo() << "Adding Task ID to debug context info...";
        } else if (lcArg.startsWith(QLatin1String("-inifile"))) {
            takeValue(i, mcIniFile);
        } else if (lcArg.startsWith(QLatin1String("-pbfile"))) {
            if (takeValue(i, mcPlaybackFile))
                qInfo().noquote() << "Using Playback file" << mcPlaybackFile;
        } else if (lcArg.startsWith(QLatin1String("-campb"))) {
            if (takeValue(i, mcCameraPlaybackDir))
                qInfo().noquote() << "Using Camera Playback dir" << mcCameraPlaybackDir;
        } else if (lcArg.startsWith(QLatin1String("-hilite"))) {
            mbHilite = true;
            qInfo() << "Installing Hiliter";
        } else if (lcArg.startsWith(QLatin1String("-shortdbg"))) {
            mbShortDebug = true;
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
        QString lcBase = arAppDataLocation;
        // Only the trailing application folder: removing every "/<name>" would also cut into folders such as
        // /home/qeluser when the program is called qel.
        const QString lcAppFolder = QLatin1Char('/') + arApplicationName;
        if (!arApplicationName.isEmpty() && lcBase.endsWith(lcAppFolder))
            lcBase.chop(lcAppFolder.size());
        return lcBase + QStringLiteral("/Kavro/%1/data/logs").arg(QStringLiteral("qel"));
    }
    if (arLogDirSetting.endsWith(QLatin1String("logs")))
        return arLogDirSetting;
    return arLogDirSetting + QStringLiteral("/logs");
}

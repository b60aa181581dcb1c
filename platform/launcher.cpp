/*
 * Turns program names into absolute paths and starts programs as detached processes. The two
 * functions are independent: startDetached() makes its own checks for an absolute, existing,
 * executable file, so its path need not come from resolveExecutable(). Refusals and failed starts
 * leave through one lambda that logs, fills apError if given and returns false.
 */
#include "platform/launcher.h"

#include <QDebug>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace
{
bool isExecutableFile(const QFileInfo &arInfo)
{
    return arInfo.isAbsolute() && arInfo.exists() && arInfo.isFile() && arInfo.isExecutable();
}
} // namespace

QString tnLauncher::resolveExecutable(const QString &arProgram)
{
    if (arProgram.isEmpty())
        return QString();
    // Only a name without a slash is searched on PATH; "bin/tool" has one, so it reaches the check
    // below and fails as relative.
    if (!arProgram.contains(QLatin1Char('/')))
        return QStandardPaths::findExecutable(arProgram);
    const QFileInfo cInfo(arProgram);
    return isExecutableFile(cInfo) ? cInfo.absoluteFilePath() : QString();
}

bool tnLauncher::startDetached(const QString &arPath, const QStringList &arArguments, QString *apError,
                               qint64 *apPid)
{
    auto fail = [&](const QString &arWhy) {
        qWarning().noquote() << "tnLauncher::startDetached" << arPath << arArguments << "refused:" << arWhy;
        if (apError)
            *apError = arWhy;
        return false;
    };
    const QFileInfo cInfo(arPath);
    if (!cInfo.isAbsolute())
        return fail(QStringLiteral("not an absolute path"));
    if (!cInfo.exists() || !cInfo.isFile())
        return fail(QStringLiteral("no such file"));
    if (!cInfo.isExecutable())
        return fail(QStringLiteral("not executable"));

    QProcess cProcess;
    cProcess.setProgram(cInfo.absoluteFilePath());
    cProcess.setArguments(arArguments);
    // Keeps the started program from reading the launcher's own standard input.
    cProcess.setStandardInputFile(QProcess::nullDevice());
    qint64 nPid = 0;
    if (!cProcess.startDetached(&nPid))
        return fail(cProcess.errorString());
    qInfo().noquote() << "tnLauncher::startDetached" << cInfo.absoluteFilePath() << arArguments << "pid" << nPid;
    if (apPid)
        *apPid = nPid;
    return true;
}

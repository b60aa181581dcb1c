#include "core/tnBuildInfo.h"

#include "buildinfo.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

QString tnSystem::buildInformation()
{
    const QStringList cLines = {
        QStringLiteral("Working Copy Root Path: %1").arg(QStringLiteral(RIZE4_VCS_ROOT)),
        QStringLiteral("Repository: %1").arg(QStringLiteral(RIZE4_VCS_URL)),
        QStringLiteral("Revision: %1").arg(QStringLiteral(RIZE4_VCS_REVISION)),
        // The line stays for readers of the format; who made the commit is not recorded in the binary.
        QStringLiteral("Last Changed Author: not recorded"),
        QStringLiteral("Last Changed Rev: %1").arg(QStringLiteral(RIZE4_VCS_REVISION)),
        QStringLiteral("Last Changed Date: %1").arg(QStringLiteral(RIZE4_VCS_DATE)),
        QStringLiteral("Build Date: %1 UTC").arg(buildTimeText()),
        QStringLiteral("Compiler: %1").arg(QStringLiteral(RIZE4_COMPILER)),
        QStringLiteral("Build Type: %1").arg(QStringLiteral(RIZE4_BUILD_TYPE)),
    };
    return cLines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QDateTime tnSystem::buildTime()
{
    // The running program's own file, even when a newer build has replaced it on disk since it started.
    QFileInfo cProgram(QStringLiteral("/proc/self/exe"));
    if (!cProgram.exists() && QCoreApplication::instance())
        cProgram.setFile(QCoreApplication::applicationFilePath());
    const QDateTime cTime = cProgram.lastModified();
    return cTime.isValid() ? cTime.toUTC() : QDateTime();
}

QString tnSystem::buildTimeText()
{
    const QDateTime cTime = buildTime();
    return cTime.isValid() ? cTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QStringLiteral("unknown");
}

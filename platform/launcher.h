#pragma once

#include <QString>
#include <QStringList>

// Starts vendor and maintenance programs on demand: only an absolute path to an existing executable
// file, with an argument list, detached, never through a shell and never elevated. Every attempt is
// logged. Any thread.
namespace tnLauncher
{
// The absolute path of an executable: a bare program name is searched on PATH, an absolute path
// must name an existing executable file. Anything else (relative paths, missing files) gives "".
QString resolveExecutable(const QString &arProgram);

// False with apError filled when the path is refused or the program could not be started.
bool startDetached(const QString &arPath, const QStringList &arArguments, QString *apError = nullptr,
                   qint64 *apPid = nullptr);
} // namespace tnLauncher

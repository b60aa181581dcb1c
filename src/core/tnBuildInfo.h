#pragma once

#include <QDateTime>
#include <QString>

namespace tnSystem
{
// The build information text of the debug report: one "Key: value" item per line (working copy root,
// repository, revision, last change author, revision and date, build time, compiler, build type).
QString buildInformation();
// When the running program was built: the time its file was written by the linker, in UTC; invalid when
// the file cannot be read. Taken at run time, so that the build needs no time stamped into its configuration.
QDateTime buildTime();
// buildTime as "yyyy-MM-dd HH:mm:ss" (UTC), or "unknown".
QString buildTimeText();
} // namespace tnSystem

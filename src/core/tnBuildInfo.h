#pragma once

#include <QString>

namespace tnSystem
{
// The build information text of the debug report: one "Key: value" item per line (working copy root,
// repository, revision, last change author, revision and date, build time, compiler, build type).
QString buildInformation();
} // namespace tnSystem

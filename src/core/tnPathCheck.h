#pragma once

#include <QString>

// The one check for names that come from operators, files or the network before they become part of a
// path: no separators, no "..", no control characters, and the result stays inside its base folder.
namespace tnPathCheck
{
// True when arName can be one path component: not empty, no "/" or "\", not "." or "..", no "..",
// no control characters (C0, DEL, C1) and no line or paragraph separators.
bool isSafeName(const QString &arName);
// arFolder + "/" + arName when the name is safe and the cleaned result lies inside the cleaned folder;
// otherwise an empty text.
QString childPath(const QString &arFolder, const QString &arName);
} // namespace tnPathCheck

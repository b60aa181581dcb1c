#pragma once

#include <QString>

// Opening local files and folders with the programs of the desktop. GUI thread only.
namespace tnSystem
{
// Hands the file or folder to the program the desktop opens it with. When none takes it, a warning box names
// the file, so that the operator can open it by hand; false then.
bool openLocalFile(const QString &arPath);
// The text of that box: the file, and, on a machine without the desktop's file opener, that it is missing.
QString openFailureText(const QString &arPath);
} // namespace tnSystem

#pragma once

#include <QString>

namespace platform
{
// Account name of the process's effective user (the operator named in audit lines and reports).
// Never taken from the environment, which the user controls. Falls back to the numeric uid when
// the account database has no entry.
QString currentUserName();
} // namespace platform

#pragma once

#include <QtGlobal>

namespace platform
{
// Total physical memory in bytes; 0 when the system does not say.
quint64 totalPhysicalMemory();
} // namespace platform

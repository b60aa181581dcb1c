/*
 * Multiplies the number of physical pages by the page size, widening both first so that a 32-bit
 * long cannot overflow.
 */
#include "platform/posix/memory.h"

#include <unistd.h>

namespace platform
{
quint64 totalPhysicalMemory()
{
    const long nPages = sysconf(_SC_PHYS_PAGES);
    const long nPageSize = sysconf(_SC_PAGE_SIZE);
    if (nPages <= 0 || nPageSize <= 0)
        return 0;
    return static_cast<quint64>(nPages) * static_cast<quint64>(nPageSize);
}
} // namespace platform

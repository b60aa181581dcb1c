/*
 * Looks the effective uid up with the reentrant getpwuid_r and gives the number itself when no
 * name is found.
 */
#include "platform/posix/user.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace platform
{
QString currentUserName()
{
    const uid_t nUid = geteuid();
    long nSize = sysconf(_SC_GETPW_R_SIZE_MAX);
    if (nSize <= 0)
        nSize = 4096;
    std::vector<char> cBuffer(static_cast<size_t>(nSize));
    for (;;) {
        struct passwd sEntry;
        struct passwd *pResult = nullptr;
        const int nError = getpwuid_r(nUid, &sEntry, cBuffer.data(), cBuffer.size(), &pResult);
        // Growth stops at 1 MiB, eight doublings from 4096 bytes; a further ERANGE then ends in
        // the numeric uid.
        if (nError == ERANGE && cBuffer.size() < (1u << 20)) {
            cBuffer.resize(cBuffer.size() * 2);
            continue;
        }
        if (nError == 0 && pResult && pResult->pw_name && *pResult->pw_name)
            return QString::fromLocal8Bit(pResult->pw_name);
        return QString::number(nUid);
    }
}
} // namespace platform

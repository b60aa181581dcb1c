#include "platform/posix/groups.h"
#include "platform/posix/user.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace platform
{
namespace
{
// getgrent walks one process-wide cursor.
QMutex gcEnumerationMutex;

constexpr size_t kInitialBuffer = 4096;
constexpr size_t kMaxBuffer = 1u << 22;  // an entry larger than 4 MiB is refused rather than chased
constexpr int kMaxGroups = 65536;        // NGROUPS_MAX on Linux

// Runs a reentrant account lookup (getpwnam_r, getgrgid_r: afLookup(entry, buffer, size, result)),
// growing the buffer while it is too small, and hands the entry to afUse while the buffer it points
// into is alive; ENOENT when there is no entry.
template <typename tEntry, typename tLookup, typename tUse>
int lookUpEntry(tLookup afLookup, tUse afUse)
{
    std::vector<char> cBuffer(kInitialBuffer);
    for (;;) {
        tEntry cEntry{};
        tEntry *pResult = nullptr;
        const int nError = afLookup(&cEntry, cBuffer.data(), cBuffer.size(), &pResult);
        if (nError == ERANGE && cBuffer.size() < kMaxBuffer) {
            cBuffer.resize(cBuffer.size() * 2);
            continue;
        }
        if (nError != 0)
            return nError;
        if (!pResult)
            return ENOENT;
        afUse(cEntry);
        return 0;
    }
}

// The user's primary group id; ENOENT when the user has no entry.
int primaryGroupId(const QByteArray &arName, gid_t &arGid)
{
    return lookUpEntry<passwd>(
        [&](passwd *apEntry, char *apBuffer, size_t anSize, passwd **apResult) {
            return getpwnam_r(arName.constData(), apEntry, apBuffer, anSize, apResult);
        },
        [&](const passwd &arEntry) { arGid = arEntry.pw_gid; });
}

int groupName(gid_t anGid, QString &arName)
{
    return lookUpEntry<group>(
        [&](group *apEntry, char *apBuffer, size_t anSize, group **apResult) {
            return getgrgid_r(anGid, apEntry, apBuffer, anSize, apResult);
        },
        [&](const group &arEntry) { arName = QString::fromLocal8Bit(arEntry.gr_name); });
}

// A name with a NUL or a separator can name no account.
bool validUserName(const QString &arUser)
{
    if (arUser.isEmpty())
        return false;
    for (const QChar c : arUser)
        if (c.unicode() < 0x20 || c == QLatin1Char('/') || c == QLatin1Char(':'))
            return false;
    return true;
}

class tcSystemGroupDatabase final : public tiGroupDatabase
{
public:
    // The same name the audit log writes as the operator.
    QString currentUserName() override { return platform::currentUserName(); }

    tsGroupQuery primaryGroup(const QString &arUser) override
    {
        tsGroupQuery cQuery;
        if (!validUserName(arUser)) {
            cQuery.mnError = EINVAL;
            return cQuery;
        }
        gid_t nGid = 0;
        cQuery.mnError = primaryGroupId(arUser.toLocal8Bit(), nGid);
        if (cQuery.mnError != 0)
            return cQuery;
        QString cName;
        cQuery.mnError = groupName(nGid, cName);
        if (cQuery.mnError == 0)
            cQuery.mcNames << cName;
        return cQuery;
    }

    tsGroupQuery memberGroups(const QString &arUser) override
    {
        tsGroupQuery cQuery;
        if (!validUserName(arUser)) {
            cQuery.mnError = EINVAL;
            return cQuery;
        }
        const QByteArray cUser = arUser.toLocal8Bit();
        gid_t nPrimary = 0;
        cQuery.mnError = primaryGroupId(cUser, nPrimary);
        if (cQuery.mnError != 0)
            return cQuery;

        std::vector<gid_t> cGids(64);
        for (;;) {
            int nCount = static_cast<int>(cGids.size());
            if (getgrouplist(cUser.constData(), nPrimary, cGids.data(), &nCount) >= 0) {
                cGids.resize(static_cast<size_t>(nCount));
                break;
            }
            // -1 with the needed count in nCount; bounded so that a broken name service cannot make us loop.
            if (nCount <= static_cast<int>(cGids.size()) || nCount > kMaxGroups) {
                cQuery.mnError = nCount > kMaxGroups ? E2BIG : EIO;
                return cQuery;
            }
            cGids.resize(static_cast<size_t>(nCount));
        }
        for (const gid_t nGid : cGids) {
            if (nGid == nPrimary)
                continue;
            QString cName;
            // A group id without a name cannot match a configured group name.
            if (groupName(nGid, cName) == 0 && !cName.isEmpty() && !cQuery.mcNames.contains(cName))
                cQuery.mcNames << cName;
        }
        return cQuery;
    }

    tsGroupQuery allGroups() override
    {
        tsGroupQuery cQuery;
        QSet<QString> cSeen;
        QMutexLocker cLock(&gcEnumerationMutex);
        setgrent();
        for (;;) {
            errno = 0;
            const group *pEntry = getgrent();
            if (!pEntry) {
                // End of the database leaves errno 0 (or ENOENT with some name services).
                if (errno != 0 && errno != ENOENT)
                    cQuery.mnError = errno;
                break;
            }
            const QString cName = QString::fromLocal8Bit(pEntry->gr_name);
            // NIS and files may list a group twice.
            if (!cName.isEmpty() && !cSeen.contains(cName)) {
                cSeen.insert(cName);
                cQuery.mcNames << cName;
            }
            if (cQuery.mcNames.size() >= kMaxGroups) {
                cQuery.mnError = E2BIG;
                break;
            }
        }
        endgrent();
        return cQuery;
    }
};
} // namespace

std::unique_ptr<tiGroupDatabase> createSystemGroupDatabase()
{
    return std::make_unique<tcSystemGroupDatabase>();
}

QString groupErrorText(int anError)
{
    return QString::fromLocal8Bit(std::strerror(anError));
}
} // namespace platform

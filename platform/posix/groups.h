#pragma once

#include <QString>
#include <QStringList>

#include <memory>

namespace platform
{
// One answer of the group database: the names in the database's order, or a non-zero errno value when the
// lookup failed (names gathered before the failure may still be there).
struct tsGroupQuery
{
    int mnError = 0;
    QStringList mcNames;
};

// The operating system's users and groups as the rights check sees them. The account is always the
// process's own (its effective user id), never a name from the environment. Tests substitute a fake.
class tiGroupDatabase
{
public:
    virtual ~tiGroupDatabase() = default;

    // Name of the account the process runs as (its numeric id when the account has no entry).
    virtual QString currentUserName() = 0;
    // The user's primary group, from the user's own entry.
    virtual tsGroupQuery primaryGroup(const QString &arUser) = 0;
    // Every other group the user belongs to, as the name service resolves membership: a directory service
    // (sssd, winbind) also reports here the groups the user is in only through another group.
    virtual tsGroupQuery memberGroups(const QString &arUser) = 0;
    // Every group defined on this computer.
    virtual tsGroupQuery allGroups() = 0;
};

// The database of this computer: getpwuid_r, getpwnam_r, getgrouplist, getgrgid_r and getgrent.
std::unique_ptr<tiGroupDatabase> createSystemGroupDatabase();

// The system's text for an errno value.
QString groupErrorText(int anError);
} // namespace platform

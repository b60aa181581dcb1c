/*
 * Answers user and group lookups from one tsFakeGroups value instead of the system's database.
 * install() captures a copy of that value in a factory, so a later change to the caller's struct
 * has no effect. The two per-user lookups choose between a forced error, an unknown user and
 * success, while the enumeration hands back its error and its names together.
 */
#include "tcFakeGroupDatabase.h"

#include <cerrno>

QString tcFakeGroupDatabase::currentUserName()
{
    return mcGroups.mcUser;
}

platform::tsGroupQuery tcFakeGroupDatabase::primaryGroup(const QString &arUser)
{
    platform::tsGroupQuery cQuery;
    if (mcGroups.mnUserError != 0) {
        cQuery.mnError = mcGroups.mnUserError;
        // A failing lookup may leave names behind; they must not count.
        cQuery.mcNames << mcGroups.mcPrimary;
    } else if (arUser != mcGroups.mcUser) {
        // Without a forced error, a name other than mcUser gives ENOENT and an empty list.
        cQuery.mnError = ENOENT;
    } else {
        cQuery.mcNames << mcGroups.mcPrimary;
    }
    return cQuery;
}

platform::tsGroupQuery tcFakeGroupDatabase::memberGroups(const QString &arUser)
{
    platform::tsGroupQuery cQuery;
    if (mcGroups.mnUserError != 0) {
        cQuery.mnError = mcGroups.mnUserError;
        cQuery.mcNames = mcGroups.mcMemberGroups;
    } else if (arUser != mcGroups.mcUser) {
        cQuery.mnError = ENOENT;
    } else {
        cQuery.mcNames = mcGroups.mcMemberGroups;
    }
    return cQuery;
}

platform::tsGroupQuery tcFakeGroupDatabase::allGroups()
{
    platform::tsGroupQuery cQuery;
    cQuery.mnError = mcGroups.mnAllError;
    cQuery.mcNames = mcGroups.mcAllGroups;
    return cQuery;
}

void tcFakeGroupDatabase::install(const tsFakeGroups &arGroups)
{
    tcUserGroups::setDatabaseFactory([arGroups]() { return std::make_unique<tcFakeGroupDatabase>(arGroups); });
}

void tcFakeGroupDatabase::uninstall()
{
    tcUserGroups::setDatabaseFactory(tcUserGroups::tfDatabaseFactory());
}

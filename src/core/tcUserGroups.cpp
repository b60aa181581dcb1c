/*
 * Answers questions about accounts and groups by passing them to one group database, chosen when
 * the object is constructed. A factory has to be set before that point to take effect. A failed
 * query is logged as a warning; the two lookups per user then return an empty list, and
 * groupsForUser() joins their results.
 */
#include "core/tcUserGroups.h"

#include "core/tcSettings.h"

namespace
{
// Set by tests before the objects that use it exist; read on the GUI thread only.
tcUserGroups::tfDatabaseFactory gfFactory;
} // namespace

tcUserGroups::tcUserGroups(QObject *apParent) : QObject(apParent), tcDebugSource("tcUserGroups")
{
    // The name service of this computer answers every lookup (a directory behind it is configured in the
    // system, not here); the server only names where the lookups go in the diagnostics.
    mcServer = tcSettings::getSettings()->value(QStringLiteral("authServer")).toString();
    // A factory may return null; the system's database then takes its place.
    mpDatabase = gfFactory ? gfFactory() : platform::createSystemGroupDatabase();
    if (!mpDatabase)
        mpDatabase = platform::createSystemGroupDatabase();
}

tcUserGroups::~tcUserGroups() = default;

void tcUserGroups::setDatabaseFactory(tfDatabaseFactory afFactory)
{
    gfFactory = std::move(afFactory);
}

QString tcUserGroups::currentUserName()
{
    return mpDatabase->currentUserName();
}

QStringList tcUserGroups::allGroups()
{
    const platform::tsGroupQuery cQuery = mpDatabase->allGroups();
    // An error does not discard the result here: the names the query carries are still returned,
    // unlike in the lookups per user.
    if (cQuery.mnError != 0)
        qWarning() << "tcUserGroups::allGroups"
                   << "Error: " << cQuery.mnError << "Calling getgrent" << mcServer;
    DBGLINE(1) << "Local groups of this computer:" << cQuery.mcNames;
    return cQuery.mcNames;
}

QStringList tcUserGroups::globalGroupsForUser(const QString &arServer, const QString &arUser)
{
    const platform::tsGroupQuery cQuery = mpDatabase->primaryGroup(arUser);
    // The caller gets the same empty list for a failed lookup as for a user without a group; only
    // the warning tells them apart.
    if (cQuery.mnError != 0) {
        qWarning() << "tcUserGroups::globalGroupsForUser"
                   << "A system error has occurred:" << platform::groupErrorText(cQuery.mnError);
        return QStringList();
    }
    logGroups("Global group(s):", arServer, arUser, cQuery.mcNames);
    return cQuery.mcNames;
}

QStringList tcUserGroups::localGroupsForUser(const QString &arServer, const QString &arUser)
{
    const platform::tsGroupQuery cQuery = mpDatabase->memberGroups(arUser);
    if (cQuery.mnError != 0) {
        qWarning() << "tcUserGroups::localGroupsForUser"
                   << "A system error has occurred:" << cQuery.mnError;
        return QStringList();
    }
    logGroups("Local group(s):", arServer, arUser, cQuery.mcNames);
    return cQuery.mcNames;
}

QStringList tcUserGroups::groupsForUser(const QString &arUser)
{
    // If one lookup fails, the groups of the other are still returned, so the first entry is not
    // certain to be the primary group. Duplicates are not removed.
    return globalGroupsForUser(mcServer, arUser) + localGroupsForUser(mcServer, arUser);
}

void tcUserGroups::logGroups(const char *apHeading, const QString &arServer, const QString &arUser,
                             const QStringList &arGroups)
{
    // Below debug level 1 the loop over the groups is skipped altogether.
    if (debugLevel() < 1)
        return;
    DBGLINE(1) << "arServer=" << arServer << "arUser=" << arUser;
    DBGLINE(1) << apHeading;
    for (const QString &cGroup : arGroups)
        DBGLINE(1) << cGroup;
    DBGLINE(1) << "Entries enumerated:" << arGroups.size();
}

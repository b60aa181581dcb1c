#pragma once

#include <QString>
#include <QStringList>

#include "core/tcUserGroups.h"
#include "platform/posix/groups.h"

// A group database whose answers a test writes; install() makes every new tcUserGroups use a copy.
struct tsFakeGroups
{
    QString mcUser = QStringLiteral("operator1");
    QString mcPrimary = QStringLiteral("users");
    QStringList mcMemberGroups;
    QStringList mcAllGroups;
    int mnUserError = 0;   // failure of both user lookups (errno value)
    int mnAllError = 0;    // failure of the enumeration; mcAllGroups is still handed back as far as it got
};

class tcFakeGroupDatabase : public platform::tiGroupDatabase
{
public:
    explicit tcFakeGroupDatabase(const tsFakeGroups &arGroups) : mcGroups(arGroups) {}

    QString currentUserName() override;
    platform::tsGroupQuery primaryGroup(const QString &arUser) override;
    platform::tsGroupQuery memberGroups(const QString &arUser) override;
    platform::tsGroupQuery allGroups() override;

    static void install(const tsFakeGroups &arGroups);
    static void uninstall();

private:
    tsFakeGroups mcGroups;
};

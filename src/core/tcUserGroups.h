#pragma once

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

#include "core/tcDebugSource.h"
#include "platform/posix/groups.h"

// The user's groups and the groups of this computer, from the operating system's group database.
// Used once, on the GUI thread, while the platform data decides the user's rights.
class tcUserGroups : public QObject, public tcDebugSource
{
    Q_OBJECT
public:
    typedef std::function<std::unique_ptr<platform::tiGroupDatabase>()> tfDatabaseFactory;

    explicit tcUserGroups(QObject *apParent = nullptr);
    ~tcUserGroups() override;

    // The account the process runs as.
    QString currentUserName();

    QStringList allGroups();
    // The user's primary group.
    QStringList globalGroupsForUser(const QString &arServer, const QString &arUser);
    // Every other group of the user, including groups the name service resolves through another group.
    QStringList localGroupsForUser(const QString &arServer, const QString &arUser);
    // Global groups followed by local groups, on the configured server.
    QStringList groupsForUser(const QString &arUser);

    QString server() const { return mcServer; }

    // The database new objects use; an empty factory restores the system's.
    static void setDatabaseFactory(tfDatabaseFactory afFactory);

private:
    void logGroups(const char *apHeading, const QString &arServer, const QString &arUser, const QStringList &arGroups);

    QString mcServer;
    std::unique_ptr<platform::tiGroupDatabase> mpDatabase;
};

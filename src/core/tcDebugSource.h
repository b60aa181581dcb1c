#pragma once

#include <QDebug>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <functional>

#include "core/tcSettings.h"

// Logging mix-in: a source name, an instance id and a debug level. Every live source is in a
// process-wide registry (guarded by one mutex) that the debug-level dialog edits.
class tcDebugSource
{
public:
    typedef std::function<tpSettings()> tfSettingsProvider;

    tcDebugSource();
    explicit tcDebugSource(const char *apName);
    virtual ~tcDebugSource();

    tcDebugSource(const tcDebugSource &) = delete;
    tcDebugSource &operator=(const tcDebugSource &) = delete;

    virtual void setDebugLevel(int anLevel);
    int debugLevel() const { return mnDebugLevel.load(std::memory_order_relaxed); }
    const QString &debugName() const { return mcDebugName; }
    QString debugId() const;
    void setDebugId(const QString &arId);

    // Key in the group named after this source, in the application settings file.
    QVariant getSetting(const QString &arKey) const;

    static QStringList sourceNames();
    // Most recently registered first.
    static QList<tcDebugSource *> sourcesNamed(const QString &arName);
    static void setSettingsProvider(tfSettingsProvider afProvider);

    // Level changes from other threads (the debug-level dialog) go through the registry under its mutex, so a
    // source that is being destroyed meanwhile is never touched.
    // Applies a level to a registered source; false when the source is gone meanwhile.
    static bool setLevelIfRegistered(tcDebugSource *apSource, int anLevel);
    // Sets the level of every source with that name and id; returns how many were set.
    static int setDebugLevelOf(const QString &arName, const QString &arId, int anLevel);
    static void setAllDebugLevels(int anLevel);

    // A copy of one source's registry entry, safe to keep after the source is gone.
    struct tsSourceInfo
    {
        QString mcName;
        QString mcId;
        int mnLevel;
    };
    // Most recently registered first.
    static QList<tsSourceInfo> sourceInfos(const QString &arName);

    // "Class::method" from a compiler's pretty function name.
    static QByteArray functionName(const char *apPrettyFunction);

private:
    void readDebugLevel();
    void registerSource();
    void unregisterSource();

    QString mcDebugName;
    QString mcDebugId; // guarded by the registry mutex
    std::atomic<int> mnDebugLevel{0};
};

// Diagnostic line of level n, written when the source's level is at least n:
//   Class::method [ "name" n ] items...
// DBGLINE(n) inside members of a tcDebugSource subclass; DBGLINE_OF(source, n) elsewhere.
#define DBGLINE_OF(source, n)                                                                          \
    if ((source).debugLevel() < (n)) {                                                                  \
    } else                                                                                             \
        qDebug() << tcDebugSource::functionName(Q_FUNC_INFO).constData() << "[" << (source).debugName() \
                 << (n) << "]"
#define DBGLINE(n) DBGLINE_OF(*this, n)

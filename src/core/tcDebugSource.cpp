/*
 * Keeps the process-wide registry of debug sources and the level that decides whether a source
 * writes its diagnostic lines. Constructors enter an object under its name and the destructor
 * removes it, both under the registry mutex. Functions that change or copy a source's data for
 * another thread hold that mutex throughout, so the source cannot finish its destruction
 * meanwhile. The level itself is atomic and is read without the lock.
 */
#include "core/tcDebugSource.h"

#include <QMultiMap>
#include <QMutex>
#include <QMutexLocker>

namespace
{
struct tsRegistry
{
    QMutex mcMutex;
    // Several instances may share a name; the id tells them apart.
    QMultiMap<QString, tcDebugSource *> mcSources;
    tcDebugSource::tfSettingsProvider mfProvider;
};

// Constructed on first use so that sources created during static initialisation find it, and never
// destroyed, so that sources destroyed during static destruction still find it.
tsRegistry &registry()
{
    static tsRegistry *const spRegistry = new tsRegistry;
    return *spRegistry;
}

QString addressId(const void *apObject)
{
    return QString::number(reinterpret_cast<quintptr>(apObject), 16);
}
} // namespace

// Does not read the settings, so the level starts at 0.
tcDebugSource::tcDebugSource() : mcDebugName(QStringLiteral("tcDebugSource"))
{
    registerSource();
}

tcDebugSource::tcDebugSource(const char *apName) : mcDebugName(QString::fromLatin1(apName ? apName : ""))
{
    // Done before registering, so the registry first shows the source with its configured level.
    readDebugLevel();
    registerSource();
}

tcDebugSource::~tcDebugSource()
{
    unregisterSource();
}

void tcDebugSource::setDebugLevel(int anLevel)
{
    // Relaxed order is enough because no other data is published through the level.
    mnDebugLevel.store(anLevel, std::memory_order_relaxed);
}

QString tcDebugSource::debugId() const
{
    // The mutex is not recursive: code already holding it must read mcDebugId directly, as
    // sourceInfos() does.
    QMutexLocker cLock(&registry().mcMutex);
    return mcDebugId;
}

void tcDebugSource::setDebugId(const QString &arId)
{
    QString cId = arId;
    // The id "left side" is stored as "left_side", and setDebugLevelOf() compares with the stored
    // form.
    cId.replace(QLatin1Char(' '), QLatin1Char('_'));
    QMutexLocker cLock(&registry().mcMutex);
    mcDebugId = cId;
}

QVariant tcDebugSource::getSetting(const QString &arKey) const
{
    tpSettings cSettings = tcSettings::getSettings();
    if (mcDebugName.isEmpty())
        return cSettings->value(arKey);
    return cSettings->groupValue(mcDebugName, arKey);
}

void tcDebugSource::readDebugLevel()
{
    tfSettingsProvider fProvider;
    {
        QMutexLocker cLock(&registry().mcMutex);
        // Copied under the lock but called after its release; a provider that created a debug
        // source would otherwise deadlock in registerSource().
        fProvider = registry().mfProvider;
    }
    if (!fProvider)
        return;
    tpSettings cSettings = fProvider();
    if (!cSettings)
        return;
    // A source named "Camera" reads "Camera/debugLevel"; one without a name reads the top-level
    // key.
    const QString cKey = mcDebugName.isEmpty() ? QStringLiteral("debugLevel") : mcDebugName + QStringLiteral("/debugLevel");
    bool bOk = false;
    // One key per source, named at run time.
    const int nLevel = cSettings->storedValue(cKey, 0).toInt(&bOk);
    mnDebugLevel.store(bOk ? nLevel : 0, std::memory_order_relaxed);
}

void tcDebugSource::registerSource()
{
    QMutexLocker cLock(&registry().mcMutex);
    registry().mcSources.insert(mcDebugName, this);
    mcDebugId = addressId(this);
}

void tcDebugSource::unregisterSource()
{
    QMutexLocker cLock(&registry().mcMutex);
    // Removes just this name and pointer pair; other sources of the same name stay.
    registry().mcSources.remove(mcDebugName, this);
}

QStringList tcDebugSource::sourceNames()
{
    QMutexLocker cLock(&registry().mcMutex);
    return registry().mcSources.keys();
}

QList<tcDebugSource *> tcDebugSource::sourcesNamed(const QString &arName)
{
    // The lock ends on return, so the caller must ensure that the sources stay alive while it uses
    // the pointers.
    QMutexLocker cLock(&registry().mcMutex);
    // QMultiMap::values(key) lists the most recently inserted first.
    return registry().mcSources.values(arName);
}

void tcDebugSource::setSettingsProvider(tfSettingsProvider afProvider)
{
    QMutexLocker cLock(&registry().mcMutex);
    // Affects sources constructed afterwards; existing ones do not read their level again.
    registry().mfProvider = std::move(afProvider);
}

bool tcDebugSource::setLevelIfRegistered(tcDebugSource *apSource, int anLevel)
{
    QMutexLocker cLock(&registry().mcMutex);
    // Searches by pointer value, because looking up the name would mean reading a source that may
    // be gone.
    for (auto it = registry().mcSources.cbegin(); it != registry().mcSources.cend(); ++it) {
        if (it.value() == apSource) {
            // Qualified: the level lives in the base, safe while a subclass is being torn down.
            apSource->tcDebugSource::setDebugLevel(anLevel);
            return true;
        }
    }
    return false;
}

int tcDebugSource::setDebugLevelOf(const QString &arName, const QString &arId, int anLevel)
{
    QMutexLocker cLock(&registry().mcMutex);
    int nSet = 0;
    // Equal keys lie next to each other in the map, so the walk stops at the first different name.
    for (auto it = registry().mcSources.constFind(arName); it != registry().mcSources.cend() && it.key() == arName; ++it) {
        if (it.value()->mcDebugId == arId) {
            it.value()->tcDebugSource::setDebugLevel(anLevel);
            ++nSet;
        }
    }
    return nSet;
}

void tcDebugSource::setAllDebugLevels(int anLevel)
{
    QMutexLocker cLock(&registry().mcMutex);
    for (tcDebugSource *pSource : qAsConst(registry().mcSources))
        pSource->tcDebugSource::setDebugLevel(anLevel);
}

QList<tcDebugSource::tsSourceInfo> tcDebugSource::sourceInfos(const QString &arName)
{
    QMutexLocker cLock(&registry().mcMutex);
    QList<tsSourceInfo> cInfos;
    for (tcDebugSource *pSource : registry().mcSources.values(arName))
        cInfos.append({pSource->mcDebugName, pSource->mcDebugId, pSource->debugLevel()});
    return cInfos;
}

// Example: "virtual void tcFoo::bar(int) const" is cut at the parenthesis, then after the last
// space, giving "tcFoo::bar". For "QString *tcFoo::name()" the remaining asterisk is removed too.
QByteArray tcDebugSource::functionName(const char *apPrettyFunction)
{
    QByteArray cText(apPrettyFunction);
    const int nParen = cText.indexOf('(');
    if (nParen >= 0)
        cText.truncate(nParen);
    const int nSpace = cText.lastIndexOf(' ');
    if (nSpace >= 0)
        cText.remove(0, nSpace + 1);
    while (cText.startsWith('*') || cText.startsWith('&'))
        cText.remove(0, 1);
    return cText;
}

// getSettings() plus one read on a 500-key settings file: the cost every short-lived settings user pays.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include "core/tcSettings.h"

namespace
{
struct tsSettingsFixture
{
    QTemporaryDir mcDir;
    QStringList mcKeys;
    tsSettingsFixture()
    {
        const QString cPath = mcDir.filePath(QStringLiteral("qel.ini"));
        QFile cFile(cPath);
        if (!cFile.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(cPath));
        // 10 groups of 50 keys, as a settings file of the instrument holds.
        for (int g = 0; g < 10; ++g) {
            cFile.write(QStringLiteral("[group%1]\n").arg(g).toUtf8());
            for (int k = 0; k < 50; ++k) {
                cFile.write(QStringLiteral("key%1=%2\n").arg(k).arg(g * 1000 + k * 0.5).toUtf8());
                mcKeys.append(QStringLiteral("group%1/key%2").arg(g).arg(k));
            }
        }
        cFile.close();
        tcSettings::setApplicationSettingsPath(cPath);
    }
};

tsSettingsFixture &fixture()
{
    static tsSettingsFixture sFixture;
    return sFixture;
}
} // namespace

static void BM_GetSettingsAndRead(benchmark::State &state)
{
    const QStringList &rKeys = fixture().mcKeys;
    int i = 0;
    for (auto _ : state) {
        tpSettings cSettings = tcSettings::getSettings();
        benchmark::DoNotOptimize(cSettings->storedValue(rKeys.at(i), 0.0).toDouble());
        i = (i + 1) % rKeys.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetSettingsAndRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetSettingsAndRead)->Threads(8)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A read through the settings table: the lookup of the key's entry, the range check and the default.
static void BM_TableRead(benchmark::State &state)
{
    tpSettings cSettings = tcSettings::getSettings();
    cSettings->beginGroup(QStringLiteral("csTempRec"));
    for (auto _ : state)
        benchmark::DoNotOptimize(cSettings->value(QStringLiteral("ShowOnMain")).toInt());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TableRead)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

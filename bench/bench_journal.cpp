// Report journal: durable append latency, reopening a large journal and the memory of the loaded tree.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <malloc.h>
#include <memory>
#include <vector>

#include "core/tcMeasurement.h"
#include "reports/tcReportGroup.h"
#include "reports/tcReportLens.h"
#include "reports/tcReportMeasurement.h"
#include "reports/tcReportReader.h"
#include "reports/tcReportWriter.h"
#include "reports/tcWorkRequest.h"

#include "benchReports.h"

using namespace benchReports;

namespace
{
// Both the number of measurements asked for when the large journal is built and the divisor that
// turns heap growth into bytes per measurement, so the two stay in step when it changes.
constexpr int cnMeasurements = 10000;
// On the disk the journals live on, not in a memory file system.
QString benchFolder()
{
    // QTemporaryDir replaces the XXXXXX with a unique suffix, and the folder goes when the
    // QTemporaryDir does. The disk measured is therefore the one holding the working directory.
    return QDir::currentPath() + QStringLiteral("/bench_journal-XXXXXX");
}

// Times one writeItem call per iteration, with the tree building paused out. Each call is also
// clocked separately, because percentiles need the single samples and the library's own timing
// gives only a mean.
void BM_JournalAppendDurable(benchmark::State &arState)
{
    QTemporaryDir cDir(benchFolder());
    tcWorkRequest cRoot(cDir.path(), QStringLiteral("WR"));
    tcReportWriter cWriter;
    cWriter.writeItem(&cRoot, &cRoot);
    std::unique_ptr<tcReportGroup> pNewGroup(new tcReportGroup(QStringLiteral("G"), QString(), QString(), QDate(), tpLensType()));
    tcReportGroup *pGroup = pNewGroup.get();
    cRoot.addGroup(std::move(pNewGroup));
    cWriter.writeItem(&cRoot, pGroup);
    tcReportLens *pLens = nullptr;
    std::vector<double> vMs;
    int n = 0;
    for (auto _ : arState) {
        arState.PauseTiming();
        // True on the first pass, so pLens is set before its first use, and again after every
        // cnPerLens measurements. The increment happens here, so the first lens is named 1 and
        // savedResult counts from 1.
        if (n++ % cnPerLens == 0) {
            std::unique_ptr<tcReportLens> pNewLens(new tcReportLens);
            pNewLens->setName(QString::number(n));
            pLens = pNewLens.get();
            cRoot.addLens(std::move(pNewLens), pGroup);
            cWriter.writeItem(&cRoot, pLens);
        }
        std::unique_ptr<tcReportMeasurement> pItem(new tcReportMeasurement(savedResult(n)));
        // Taken before the move hands ownership to the tree; the writer needs the pointer
        // afterwards.
        tcReportMeasurement *pRaw = pItem.get();
        cRoot.addMeasurement(std::move(pItem), pLens);
        arState.ResumeTiming();
        const auto cStart = std::chrono::steady_clock::now();
        if (cWriter.writeItem(&cRoot, pRaw).isEmpty())
            arState.SkipWithError("append failed");
        vMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - cStart).count());
    }
    std::sort(vMs.begin(), vMs.end());
    arState.counters["p50_ms"] = vMs[vMs.size() / 2];
    // With 2000 sorted samples this is index 1980, leaving 19 slower ones above it; the median is
    // index 1000.
    arState.counters["p99_ms"] = vMs[std::min(vMs.size() - 1, vMs.size() * 99 / 100)];
    arState.counters["max_ms"] = vMs.back();
}
BENCHMARK(BM_JournalAppendDurable)->Iterations(2000)->Unit(benchmark::kMillisecond);

// A journal of 10 000 measurements, written at once (its appends are measured above).
QString bigJournal(const QString &arDir)
{
    tcWorkRequest cRoot(arDir, QStringLiteral("BIG"));
    cRoot.setName(QStringLiteral("BIG"));
    QByteArray cBytes;
    QDataStream cStream(&cBytes, QIODevice::WriteOnly);
    tcReportItem::prepareStream(cStream);
    tcReportWriter cWriter;
    // The root goes into the stream first, then each item as grow hands it over, all into one
    // buffer that reaches the disk in a single write.
    cWriter.writeItemTree(cStream, &cRoot);
    grow(cRoot, cnMeasurements, [&](tcReportItem *apItem) { cWriter.writeItemTree(cStream, apItem); });
    QFile cFile(cRoot.fileName());
    // A failed open or a short write gives an empty path instead of the name of a truncated
    // journal.
    if (!cFile.open(QIODevice::WriteOnly) || cFile.write(cBytes) != cBytes.size())
        return QString();
    return cRoot.fileName();
}

void BM_JournalReopen10k(benchmark::State &arState)
{
    QTemporaryDir cDir(benchFolder());
    const QString cPath = bigJournal(cDir.path());
    double nBytesPerMeasurement = 0.0;
    for (auto _ : arState) {
        const size_t nBefore = mallinfo2().uordblks;
        std::unique_ptr<tcWorkRequest> pRoot(new tcWorkRequest(QString(), QString()));
        {
            // The inner scope ends before the pause, so destroying the reader counts towards the
            // reopening time.
            tcReportReader cReader(pRoot.get());
            if (cReader.readRIzE4(cPath) <= 0)
                arState.SkipWithError("journal did not read");
        }
        arState.PauseTiming();
        // What stays: the tree alone, the reader and its copy of the file gone.
        nBytesPerMeasurement = double(mallinfo2().uordblks - nBefore) / cnMeasurements;
        // Frees the tree while the clock is stopped; left to the end of the loop body, its
        // destruction would be timed.
        pRoot.reset();
        arState.ResumeTiming();
    }
    arState.counters["bytes_per_measurement"] = nBytesPerMeasurement;
    arState.counters["journal_bytes"] = double(QFile(cPath).size());
}
BENCHMARK(BM_JournalReopen10k)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication cApp(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

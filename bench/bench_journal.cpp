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

namespace
{
constexpr int cnMeasurements = 10000;
constexpr int cnPerLens = 5;
constexpr int cnLensesPerGroup = 100;

// A lens result as the lens controller saves it: a fitted outline with its vertices, two ellipses.
tpMeasurement savedResult(int anIndex)
{
    tpMeasurement pRecord(new tcMeasurement(tcMeasurement::eFinal));
    tcMeasurement &r = *pRecord;
    r.meStatus = 1;
    r.mnBlockId = 3;
    r.mvActivePeaks = {QPointF(1.0, 1200), QPointF(1.5, 900), QPointF(2.7, 640), QPointF(3.1, 500)};
    r.mvTempValues = {{0, 35.0}, {1, 34.9}, {8, 21.1}, {9, 21.3}};
    r.mnLensRI = 1.43;
    r.mnSalineRI = 1.335;
    r.mnLensCT = 0.0875 + anIndex * 1e-6;
    r.mnPSag = 3.456;
    tcEllipse cMain(QPointF(0.1, -0.2), 12.5, 7.05, 7.0);
    cMain.resizeVertices(36);
    r.setEllipse(cMain, 0);
    r.setEllipse(tcEllipse(QPointF(0.1, -0.2), 0.0, 6.0, 5.95), 1);
    r.mnOOR = 0.1;
    r.mnBCE = 8.6;
    r.mnEdgeFlat = 0.05;
    r.mvOpdList = {0.5, 1.2, 0.4};
    r.mnFitScore = 97.5;
    r.mvLensDiameters = {12.0, 14.1};
    r.mvLayerThicknesses = {0.05, 0.0375};
    return pRecord;
}

// On the disk the journals live on, not in a memory file system.
QString benchFolder()
{
    return QDir::currentPath() + QStringLiteral("/bench_journal-XXXXXX");
}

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
        if (n++ % cnPerLens == 0) {
            std::unique_ptr<tcReportLens> pNewLens(new tcReportLens);
            pNewLens->setName(QString::number(n));
            pLens = pNewLens.get();
            cRoot.addLens(std::move(pNewLens), pGroup);
            cWriter.writeItem(&cRoot, pLens);
        }
        std::unique_ptr<tcReportMeasurement> pItem(new tcReportMeasurement(savedResult(n)));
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
    cWriter.writeItemTree(cStream, &cRoot);
    tcReportGroup *pGroup = nullptr;
    tcReportLens *pLens = nullptr;
    for (int i = 0; i < cnMeasurements; ++i) {
        if (i % (cnPerLens * cnLensesPerGroup) == 0) {
            std::unique_ptr<tcReportGroup> pNew(
                new tcReportGroup(QStringLiteral("Lot %1").arg(i), QString(), QStringLiteral("S"), QDate(), tpLensType()));
            pGroup = pNew.get();
            cRoot.addGroup(std::move(pNew));
            cWriter.writeItemTree(cStream, pGroup);
        }
        if (i % cnPerLens == 0) {
            std::unique_ptr<tcReportLens> pNew(new tcReportLens);
            pNew->setName(QString::number(i));
            pLens = pNew.get();
            cRoot.addLens(std::move(pNew), pGroup);
            cWriter.writeItemTree(cStream, pLens);
        }
        std::unique_ptr<tcReportMeasurement> pItem(new tcReportMeasurement(savedResult(i)));
        tcReportMeasurement *pRaw = pItem.get();
        cRoot.addMeasurement(std::move(pItem), pLens);
        cWriter.writeItemTree(cStream, pRaw);
    }
    QFile cFile(cRoot.fileName());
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
            tcReportReader cReader(pRoot.get());
            if (cReader.readRIzE4(cPath) <= 0)
                arState.SkipWithError("journal did not read");
        }
        arState.PauseTiming();
        // What stays: the tree alone, the reader and its copy of the file gone.
        nBytesPerMeasurement = double(mallinfo2().uordblks - nBefore) / cnMeasurements;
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

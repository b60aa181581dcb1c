// Measurement records: journal write and read-back rates, and peak gating per scan.

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QDataStream>

#include "core/tcMeasurement.h"
#include "reports/tcReportItem.h"

namespace
{
constexpr int cnRecords = 10000;

// Only mnIndex differs from record to record, so each one carries the same number of peaks,
// temperatures, diameters and comment characters and the rates are not mixed from small and large
// records.
tcMeasurement fullRecord(int anIndex)
{
    tcMeasurement cRecord(tcMeasurement::eFinal);
    cRecord.meStatus = 1;
    cRecord.mnIndex = anIndex;
    cRecord.mnBlockId = 3;
    cRecord.mnSequence = 0;
    cRecord.mvActivePeaks = {QPointF(1.0, 1200), QPointF(1.5, 900), QPointF(2.7, 640), QPointF(3.1, 500)};
    cRecord.mvTempValues = {{1, 35.0}, {2, 34.9}, {8, 21.1}, {9, 21.3}};
    cRecord.mnLensRI = 1.43;
    cRecord.mnSalineRI = 1.335;
    cRecord.mnLensCT = 0.0875;
    cRecord.mnPSag = 3.456;
    tcEllipse cMain(QPointF(0.1, -0.2), 12.5, 7.05, 7.0);
    cMain.resizeVertices(36);
    cRecord.setEllipse(cMain, 0);
    cRecord.setEllipse(tcEllipse(QPointF(0.1, -0.2), 0.0, 6.0, 5.95), 1);
    cRecord.mnOOR = 0.1;
    cRecord.mnBCE = 8.6;
    cRecord.mnEdgeFlat = 0.05;
    cRecord.mvOpdList = {0.5, 1.2, 0.4};
    cRecord.mcComment = QStringLiteral("accepted by the operator");
    cRecord.mnFitScore = 97.5;
    cRecord.mvLensDiameters = {12.0, 14.1};
    cRecord.mvLayerThicknesses = {0.05, 0.0375};
    return cRecord;
}

QByteArray journalOf(const QVector<tcMeasurement> &arRecords)
{
    // The stream writes straight into cBytes, so the write rate holds no disk time.
    // prepareStream() has to come before the first record, and BM_ReadRecords makes the same call,
    // because both ends of a QDataStream must agree on its settings.
    QByteArray cBytes;
    QDataStream cStream(&cBytes, QIODevice::WriteOnly);
    tcReportItem::prepareStream(cStream);
    for (const tcMeasurement &rRecord : arRecords)
        cStream << rRecord;
    return cBytes;
}

QVector<tcMeasurement> records()
{
    QVector<tcMeasurement> vRecords;
    vRecords.reserve(cnRecords);
    for (int i = 0; i < cnRecords; ++i)
        vRecords.append(fullRecord(i));
    return vRecords;
}

void BM_WriteRecords(benchmark::State &arState)
{
    // Built before the loop, so filling the 10000 records is not timed.
    const QVector<tcMeasurement> vRecords = records();
    for (auto _ : arState) {
        QByteArray cBytes = journalOf(vRecords);
        benchmark::DoNotOptimize(cBytes.data());
    }
    // Counted in records, not in passes: 3 iterations give 30000 items.
    arState.SetItemsProcessed(arState.iterations() * cnRecords);
}
BENCHMARK(BM_WriteRecords)->Unit(benchmark::kMillisecond);

void BM_ReadRecords(benchmark::State &arState)
{
    QByteArray cBytes = journalOf(records());
    for (auto _ : arState) {
        // A new buffer and stream in each iteration start at the first byte again with a clean
        // status.
        QBuffer cBuffer(&cBytes);
        cBuffer.open(QIODevice::ReadOnly);
        QDataStream cStream(&cBuffer);
        tcReportItem::prepareStream(cStream);
        for (int i = 0; i < cnRecords; ++i) {
            // Each read goes into a newly made record, so no list is left over from the one
            // before; the construction is part of the time.
            tcMeasurement cRecord(tcMeasurement::eNone);
            cStream >> cRecord;
            benchmark::DoNotOptimize(cRecord.mnPSag);
        }
        // QDataStream keeps its first error until it is reset, so one check after the last record
        // covers the whole pass.
        if (cStream.status() != QDataStream::Ok)
            arState.SkipWithError("read failed");
    }
    arState.SetItemsProcessed(arState.iterations() * cnRecords);
}
BENCHMARK(BM_ReadRecords)->Unit(benchmark::kMillisecond);

void BM_ApplyThresholds(benchmark::State &arState)
{
    tpDataZar pScan(new tsDataZar());
    pScan->scaling = 0.001;
    pScan->num_peaks = tsDataZar::cnMaxPeaks;
    for (int i = 0; i < tsDataZar::cnMaxPeaks; ++i) {
        pScan->peaks[i] = 400.0 + 250.0 * i;
        // The amplitudes repeat 100, 120, ... 220 every seven peaks, while the curve below lies
        // between 120 and 200, so there are values under, within and above its range.
        pScan->amplitudes[i] = float(100 + 20 * (i % 7));
    }
    // The shape the settings give: steps from 0 to 4096.
    const QVector<QPointF> vCurve{QPointF(0, 200), QPointF(1, 200),  QPointF(1, 150),
                                  QPointF(3, 150), QPointF(3, 120),  QPointF(4096, 120)};
    tcMeasurement cRecord(pScan, tcMeasurement::eNone);
    for (auto _ : arState) {
        // The same record is gated again in each iteration, so from the second one on it already
        // holds the results of the pass before.
        cRecord.applyThresholds(vCurve);
        benchmark::DoNotOptimize(cRecord.mvOpdList.constData());
    }
    arState.SetItemsProcessed(arState.iterations());
}
BENCHMARK(BM_ApplyThresholds);
} // namespace

BENCHMARK_MAIN();

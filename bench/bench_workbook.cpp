// Workbook export of a report of 5 000 measurements, against libxlsxwriter alone writing the same cells.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <memory>

#include <xlsxwriter.h>

#include "core/tcMeasurement.h"
#include "reports/tcFileIOExcel.h"
#include "reports/tcReportGroup.h"
#include "reports/tcReportLens.h"
#include "reports/tcReportMeasurement.h"
#include "reports/tcWorkRequest.h"

#include "benchReports.h"

using namespace benchReports;

namespace
{
constexpr int cnMeasurements = 5000;
constexpr int cnRawColumns = 83;

std::unique_ptr<tcWorkRequest> bigReport()
{
    std::unique_ptr<tcWorkRequest> pRoot(new tcWorkRequest(QString(), QStringLiteral("BIG")));
    grow(*pRoot, cnMeasurements, [](tcReportItem *) {});
    return pRoot;
}

void BM_WorkbookExport5000(benchmark::State &arState)
{
    std::unique_ptr<tcWorkRequest> pRoot = bigReport();
    QTemporaryDir cDir(QDir::currentPath() + QStringLiteral("/bench_workbook-XXXXXX"));
    int n = 0;
    for (auto _ : arState) {
        tcFileIOExcel cWriter;
        if (cWriter.write(cDir.path() + QStringLiteral("/BIG_%1.xlsx").arg(++n), pRoot.get()) != 0)
            arState.SkipWithError("export failed");
    }
}
BENCHMARK(BM_WorkbookExport5000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same cells: the raw sheet's row per measurement, a group sheet row per lens, the summary.
void BM_LibxlsxwriterAlone5000(benchmark::State &arState)
{
    QTemporaryDir cDir(QDir::currentPath() + QStringLiteral("/bench_workbook-XXXXXX"));
    int n = 0;
    for (auto _ : arState) {
        const QByteArray cPath = QFile::encodeName(cDir.path() + QStringLiteral("/alone_%1.xlsx").arg(++n));
        lxw_workbook *pBook = workbook_new(cPath.constData());
        lxw_format *pValue = workbook_add_format(pBook);
        format_set_num_format(pValue, "0.000");
        lxw_worksheet *pSummary = workbook_add_worksheet(pBook, "Report");
        for (lxw_row_t r = 0; r < 60; ++r)
            for (lxw_col_t c = 0; c < 10; ++c)
                worksheet_write_number(pSummary, r, c, r * 0.5 + c, nullptr);
        lxw_worksheet *pRaw = workbook_add_worksheet(pBook, "Raw Details");
        worksheet_set_column(pRaw, 0, cnRawColumns - 1, 18, pValue);
        for (lxw_col_t c = 0; c < cnRawColumns; ++c)
            worksheet_write_string(pRaw, 0, c, "Header", nullptr);
        lxw_datetime sWhen = {2026, 12, 17, 9, 30, 0};
        for (lxw_row_t r = 1; r <= cnMeasurements; ++r) {
            worksheet_write_string(pRaw, r, 0, "Lot 0.123.1", nullptr);
            for (lxw_col_t c = 1; c < 50; ++c)
                worksheet_write_number(pRaw, r, c, r * 0.001 + c, nullptr);
            worksheet_write_datetime(pRaw, r, 50, &sWhen, pValue);
            worksheet_write_datetime(pRaw, r, 51, &sWhen, pValue);
            for (lxw_col_t c = 52; c < 58; ++c)
                worksheet_write_string(pRaw, r, c, "-", nullptr);
        }
        for (int g = 0; g < cnMeasurements / (cnPerLens * cnLensesPerGroup); ++g) {
            lxw_worksheet *pGroup = workbook_add_worksheet(pBook, QStringLiteral("Group Lot %1 Data").arg(g).toUtf8().constData());
            for (lxw_row_t r = 8; r < 8 + cnLensesPerGroup + 5; ++r) {
                worksheet_write_string(pGroup, r, 0, "123", nullptr);
                for (lxw_col_t c = 1; c < 9; ++c)
                    worksheet_write_number(pGroup, r, c, r * 0.01 + c, nullptr);
            }
        }
        if (workbook_close(pBook) != LXW_NO_ERROR)
            arState.SkipWithError("libxlsxwriter failed");
    }
}
BENCHMARK(BM_LibxlsxwriterAlone5000)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication cApp(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Workbook export of a report of 5 000 measurements, against libxlsxwriter alone writing the very cells the
// export wrote (read back from it), so that the difference is the export's own work. With both run, the last
// line gives the export's CPU time as a multiple of the library's alone (the goal: at most 1.5); with
// --benchmark_repetitions=N each side's least CPU time of the N runs, steadier on a loaded machine.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <xlsxwriter.h>
#include <zip.h>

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

// Both benchmarks build their report with this same call, so the baseline's cells come from a
// report grown in the same way as the one exported.
std::unique_ptr<tcWorkRequest> bigReport()
{
    std::unique_ptr<tcWorkRequest> pRoot(new tcWorkRequest(QString(), QStringLiteral("BIG")));
    grow(*pRoot, cnMeasurements, [](tcReportItem *) {});
    return pRoot;
}

// The cells of one export, read back from its sheet parts, so that the baseline writes the very same cells.
struct tsCell
{
    lxw_row_t mnRow = 0;
    lxw_col_t mnColumn = 0;
    char meKind = 'n'; // n number, s text, f formula
    double mnNumber = 0.0;
    // The shared string for kind s, the formula for kind f; a number leaves it empty and uses
    // mnNumber.
    QByteArray mcText;
};
struct tsSheet
{
    QByteArray mcName;
    std::vector<tsCell> mvCells;
};

// Returns the whole part, or an empty array when it is missing, cannot be opened or reads short.
// An empty array makes QXmlStreamReader stop with an error, at which atEnd() is true, so the loops
// in exportedCells() still end. The archive stays open for the caller.
QByteArray zipPart(zip_t *apArchive, const char *apName)
{
    zip_stat_t sStat;
    zip_stat_init(&sStat);
    if (zip_stat(apArchive, apName, 0, &sStat) != 0)
        return QByteArray();
    QByteArray cBytes(int(sStat.size), '\0');
    zip_file_t *pFile = zip_fopen(apArchive, apName, 0);
    if (!pFile)
        return QByteArray();
    const zip_int64_t nRead = zip_fread(pFile, cBytes.data(), sStat.size);
    zip_fclose(pFile);
    return nRead == zip_int64_t(sStat.size) ? cBytes : QByteArray();
}

// "BC12" -> row 11, column 54.
void cellPosition(const QStringRef &arRef, lxw_row_t &arRow, lxw_col_t &arColumn)
{
    // Letters are digits of base 26 that run from 1 to 26, without a zero: B gives 2, then C gives
    // 2 * 26 + 3 = 55, and less one that is column 54. Z gives 25 and AA gives 26. Capital letters
    // are required.
    int nColumn = 0;
    int i = 0;
    for (; i < arRef.size() && arRef.at(i).isLetter(); ++i)
        nColumn = nColumn * 26 + (arRef.at(i).unicode() - 'A' + 1);
    arColumn = lxw_col_t(nColumn - 1);
    arRow = lxw_row_t(arRef.mid(i).toInt() - 1);
}

// Reads the shared strings first, because a text cell holds only an index into them, then the
// sheet names, then each sheet's cells in file order. The result is empty when the archive cannot
// be opened.
std::vector<tsSheet> exportedCells(const QString &arPath)
{
    std::vector<tsSheet> vSheets;
    int nError = 0;
    zip_t *pArchive = zip_open(QFile::encodeName(arPath).constData(), ZIP_RDONLY, &nError);
    if (!pArchive)
        return vSheets;
    QVector<QByteArray> vStrings;
    QXmlStreamReader cStrings(zipPart(pArchive, "xl/sharedStrings.xml"));
    // Appends one entry per si element, even for an empty text, since a cell finds its string by
    // position. Including child elements joins the runs of a formatted text.
    while (!cStrings.atEnd())
        if (cStrings.readNext() == QXmlStreamReader::StartElement && cStrings.name() == QLatin1String("si"))
            vStrings.append(cStrings.readElementText(QXmlStreamReader::IncludeChildElements).toUtf8());
    QXmlStreamReader cBook(zipPart(pArchive, "xl/workbook.xml"));
    while (!cBook.atEnd())
        if (cBook.readNext() == QXmlStreamReader::StartElement && cBook.name() == QLatin1String("sheet"))
            vSheets.push_back({cBook.attributes().value(QLatin1String("name")).toUtf8(), {}});
    for (size_t n = 0; n < vSheets.size(); ++n) {
        // Takes part n + 1 for the sheet listed at position n, which relies on the parts being
        // numbered in the order of the workbook's list.
        QXmlStreamReader cXml(zipPart(pArchive, QStringLiteral("xl/worksheets/sheet%1.xml").arg(n + 1).toUtf8().constData()));
        // Carries the position and kind from the c start tag to the f or v element inside it. A
        // cell with neither, such as one with only a format, is not recorded.
        tsCell cCell;
        while (!cXml.atEnd()) {
            if (cXml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (cXml.name() == QLatin1String("c")) {
                cCell = tsCell();
                cellPosition(cXml.attributes().value(QLatin1String("r")), cCell.mnRow, cCell.mnColumn);
                cCell.meKind = cXml.attributes().value(QLatin1String("t")) == QLatin1String("s") ? 's' : 'n';
            } else if (cXml.name() == QLatin1String("f")) {
                // The formula is stored here, and the changed kind makes the branch below pass
                // over the v element with its cached result, so the cell is not recorded twice.
                cCell.meKind = 'f';
                cCell.mcText = cXml.readElementText().toUtf8();
                vSheets[n].mvCells.push_back(cCell);
            } else if (cXml.name() == QLatin1String("v") && cCell.meKind != 'f') {
                const QString cValue = cXml.readElementText();
                // QVector::value() yields an empty text for an index outside the list instead of
                // failing.
                if (cCell.meKind == 's')
                    cCell.mcText = vStrings.value(cValue.toInt());
                else
                    cCell.mnNumber = cValue.toDouble();
                vSheets[n].mvCells.push_back(cCell);
            }
        }
    }
    // Closes the archive without writing anything back; it was opened for reading only.
    zip_discard(pArchive);
    return vSheets;
}

size_t cellCount(const std::vector<tsSheet> &arSheets)
{
    size_t n = 0;
    for (const tsSheet &rSheet : arSheets)
        n += rSheet.mvCells.size();
    return n;
}

void BM_WorkbookExport5000(benchmark::State &arState)
{
    std::unique_ptr<tcWorkRequest> pRoot = bigReport();
    QTemporaryDir cDir(QDir::currentPath() + QStringLiteral("/bench_workbook-XXXXXX"));
    int n = 0;
    for (auto _ : arState) {
        // A new writer and a new file name for each pass, BIG_1 to BIG_3, so no pass overwrites
        // the file of another.
        tcFileIOExcel cWriter;
        if (cWriter.write(cDir.path() + QStringLiteral("/BIG_%1.xlsx").arg(++n), pRoot.get()) != 0)
            arState.SkipWithError("export failed");
    }
    // Reading back and counting come after the loop and are not timed. The baseline reports the
    // same counter, so equal cell counts show that both sides wrote the same amount.
    arState.counters["cells"] = double(cellCount(exportedCells(cDir.path() + QStringLiteral("/BIG_1.xlsx"))));
}
BENCHMARK(BM_WorkbookExport5000)->Unit(benchmark::kMillisecond)->Iterations(3);

// libxlsxwriter alone writing exactly the export's cells (sheets, positions, texts, numbers and formulas),
// with one number format: the baseline the export's own work is measured against.
void BM_LibxlsxwriterAlone5000(benchmark::State &arState)
{
    std::unique_ptr<tcWorkRequest> pRoot = bigReport();
    QTemporaryDir cDir(QDir::currentPath() + QStringLiteral("/bench_workbook-XXXXXX"));
    std::vector<tsSheet> vSheets;
    {
        // The export and the reading back happen once, before the loop; the scope ends the writer
        // before the baseline is timed.
        tcFileIOExcel cWriter;
        const QString cExport = cDir.path() + QStringLiteral("/export.xlsx");
        if (cWriter.write(cExport, pRoot.get()) != 0) {
            arState.SkipWithError("export failed");
            return;
        }
        vSheets = exportedCells(cExport);
    }
    // Without this check the loop would time the writing of an empty workbook and give a
    // meaningless baseline.
    if (vSheets.empty()) {
        arState.SkipWithError("the export could not be read back");
        return;
    }
    int n = 0;
    for (auto _ : arState) {
        const QByteArray cPath = QFile::encodeName(cDir.path() + QStringLiteral("/alone_%1.xlsx").arg(++n));
        lxw_workbook *pBook = workbook_new(cPath.constData());
        // The workbook owns the format and the sheets; workbook_close() frees them, so nothing is
        // released here.
        lxw_format *pValue = workbook_add_format(pBook);
        format_set_num_format(pValue, "0.000");
        for (const tsSheet &rSheet : vSheets) {
            lxw_worksheet *pSheet = workbook_add_worksheet(pBook, rSheet.mcName.constData());
            for (const tsCell &rCell : rSheet.mvCells) {
                // Only numbers get the format; texts and formulas are written with none.
                if (rCell.meKind == 's')
                    worksheet_write_string(pSheet, rCell.mnRow, rCell.mnColumn, rCell.mcText.constData(), nullptr);
                else if (rCell.meKind == 'f')
                    worksheet_write_formula(pSheet, rCell.mnRow, rCell.mnColumn, rCell.mcText.constData(), nullptr);
                else
                    worksheet_write_number(pSheet, rCell.mnRow, rCell.mnColumn, rCell.mnNumber, pValue);
            }
        }
        // The file is assembled and compressed here, so the call must stay inside the timed loop.
        // It frees the workbook even when it fails, so pBook is not to be used afterwards.
        if (workbook_close(pBook) != LXW_NO_ERROR)
            arState.SkipWithError("libxlsxwriter failed");
    }
    arState.counters["cells"] = double(cellCount(vSheets));
}
BENCHMARK(BM_LibxlsxwriterAlone5000)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace

namespace
{
// The console's table, and each benchmark's least CPU time per iteration over its repetitions, by name.
class tcCpuReporter : public benchmark::ConsoleReporter
{
public:
    // Prints the usual table first and then notes the times. Failed runs are passed over, and so
    // are the aggregate rows, such as mean and stddev, that repetitions add.
    void ReportRuns(const std::vector<Run> &arRuns) override
    {
        ConsoleReporter::ReportRuns(arRuns);
        for (const Run &rRun : arRuns) {
            if (rRun.error_occurred || rRun.run_type != Run::RT_Iteration)
                continue;
            // The key is the bare function name, without the suffix that a fixed iteration count
            // adds to the printed name; main() looks the two up by that name.
            const auto it = mcCpu.find(rRun.run_name.function_name);
            if (it == mcCpu.end() || rRun.GetAdjustedCPUTime() < it->second)
                mcCpu[rRun.run_name.function_name] = rRun.GetAdjustedCPUTime();
        }
    }
    std::map<std::string, double> mcCpu;
};
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication cApp(argc, argv);
    benchmark::Initialize(&argc, argv);
    tcCpuReporter cReporter;
    benchmark::RunSpecifiedBenchmarks(&cReporter);
    const auto itExport = cReporter.mcCpu.find("BM_WorkbookExport5000");
    const auto itAlone = cReporter.mcCpu.find("BM_LibxlsxwriterAlone5000");
    // The line is left out when a filter or an error kept one side from running, and a zero time
    // is never divided by. Both benchmarks report in milliseconds, so the quotient has no unit:
    // 900 against 600 prints 1.50.
    if (itExport != cReporter.mcCpu.end() && itAlone != cReporter.mcCpu.end() && itAlone->second > 0)
        std::printf("CPU of the export / libxlsxwriter alone: %.2f x\n", itExport->second / itAlone->second);
    benchmark::Shutdown();
    return 0;
}

// PDF report of 100 lenses.

#include <benchmark/benchmark.h>

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

#include "reports/tcFileIOPdf.h"

#include "benchReports.h"

using namespace benchReports;

namespace
{
// Times tcFileIOPdf writing one report tree, which is grown once before the loop and written again
// in each iteration.
void BM_PdfReport100Lenses(benchmark::State &arState)
{
    tcWorkRequest cRoot(QString(), QStringLiteral("PDF"));
    cRoot.touch(QStringLiteral("2020.12.2"), QStringLiteral("ann"), QStringLiteral("QEL-7"));
    grow(cRoot, 100 * cnPerLens, [](tcReportItem *) {});
    // Placed under the working directory; the X's become a unique suffix, and the directory is
    // removed afterwards.
    QTemporaryDir cDir(QDir::currentPath() + QStringLiteral("/bench_pdf-XXXXXX"));
    int n = 0;
    for (auto _ : arState) {
        tcFileIOPdf cWriter;
        // The counter gives every iteration a new file. A nonzero result marks the benchmark as
        // failed.
        if (cWriter.write(cDir.path() + QStringLiteral("/PDF_%1.pdf").arg(++n), &cRoot) != 0)
            arState.SkipWithError("PDF not written");
    }
}
BENCHMARK(BM_PdfReport100Lenses)->Unit(benchmark::kMillisecond)->Iterations(5);
} // namespace

int main(int argc, char **argv)
{
    // Must precede QGuiApplication, which picks its platform on construction.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication cApp(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The measurement engine's scan path: a gauge scan posted to the GUI thread through a queued connection (as
// the main window receives it), then gating, path differences, the lens controller's record window and lens
// quantities, the PSag watch, the state machine and the queued relay of the result. Counters: scans per
// second of the GUI thread's CPU time, and the share of one core the path takes at the gauge's 19.8 scans/s.
// Arguments: 0 a lens measurement without the engine log, 1 a trend run writing every record to the log.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QSettings>
#include <QTemporaryDir>

#include <cstring>
#include <ctime>
#include <memory>

#include "core/tcLensType.h"
#include "core/tcSettings.h"
#include "engine/tcCalcEngine.h"
#include "engine/tcQelController.h"

namespace
{
constexpr int cnScans = 2000;
constexpr double cnGaugeRate = 19.8;

double threadCpuSeconds()
{
    timespec sTime;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &sTime);
    return double(sTime.tv_sec) + double(sTime.tv_nsec) * 1e-9;
}

// Stands in for the gauge interface: its signal reaches the engine queued.
class tcScanSource : public QObject
{
    Q_OBJECT
signals:
    void scan(tpDataZar apScan);
};

// A two-layer lens under the beam: window, saline, lens back and front, with a little noise on the sag.
QVector<tpDataZar> scans()
{
    QVector<tpDataZar> vScans;
    for (int i = 0; i < cnScans; ++i) {
        tpDataZar pScan(new tsDataZar);
        std::memset(pScan.data(), 0, sizeof(tsDataZar));
        pScan->scan_index = quint16(i);
        pScan->scaling = 0.001;
        const double vOpds[4] = {0.5, 0.26693 + 0.0001 * ((i * 7) % 5 - 2), 0.145, 0.070};
        double nPosition = 1.0;
        pScan->num_peaks = 5;
        for (int p = 0; p < 5; ++p) {
            pScan->peaks[p] = nPosition / 0.001;
            pScan->amplitudes[p] = 800.0f;
            if (p < 4)
                nPosition += vOpds[p];
        }
        pScan->num_samples = 4098;
        vScans.append(pScan);
    }
    return vScans;
}

tpLensType twoLayerLens(const QString &arFolder)
{
    const QString cPath = arFolder + QStringLiteral("/lenses.ini");
    {
        QSettings cFile(cPath, QSettings::IniFormat);
        cFile.beginGroup(QStringLiteral("Two Layer"));
        cFile.beginWriteArray(QStringLiteral("layers"));
        cFile.setArrayIndex(0);
        cFile.setValue(QStringLiteral("groupIndex"), 1.45);
        cFile.setArrayIndex(1);
        cFile.setValue(QStringLiteral("groupIndex"), 1.40);
        cFile.endArray();
        for (const char *pKey : {"CT Coeffs", "Sag Coeffs", "PSag OOR Coeffs", "Diameter Coeffs"})
            cFile.setValue(QLatin1String(pKey), QStringList{QStringLiteral("0"), QStringLiteral("1")});
        cFile.endGroup();
    }
    return tpLensType(new tcLensType(QStringLiteral("Two Layer"), tcSettings::getSettings(cPath)));
}

void BM_EngineScanPath(benchmark::State &arState)
{
    const bool bTrendLogged = arState.range(0) == 1;
    QTemporaryDir cDir;
    {
        QSettings cFile(cDir.path() + QStringLiteral("/qel.ini"), QSettings::IniFormat);
        cFile.setValue(QStringLiteral("logAll"), bTrendLogged);
        cFile.setValue(QStringLiteral("LogDir"), cDir.path());
    }
    tcSettings::setApplicationSettingsPath(cDir.path() + QStringLiteral("/qel.ini"));
    const QVector<tpDataZar> vScans = scans();
    tcCalcEngine cEngine;
    tcScanSource cSource;
    QObject::connect(&cSource, &tcScanSource::scan, &cEngine, &tcCalcEngine::onNewZarData, Qt::QueuedConnection);
    qint64 nResults = 0;
    // Lens results come as FINAL measurements, trend samples as trend measurements.
    QObject::connect(&cEngine, &tcCalcEngine::measurementComplete, &cEngine, [&nResults](tpMeasurement) { ++nResults; });
    QObject::connect(&cEngine, &tcCalcEngine::trendMeasurement, &cEngine, [&nResults](tpMeasurement) { ++nResults; });
    if (bTrendLogged) {
        cEngine.setWorkRequestName(QStringLiteral("bench"));
        cEngine.setTrendParameters(3600, 1, 1, 4, tcQelController::eSampleEveryResult);
        cEngine.start(tcCalcEngine::eTrendMode);
    } else {
        cEngine.setLensType(twoLayerLens(cDir.path()));
        cEngine.start(tcCalcEngine::eLensMode);
    }

    double nCpu = 0.0;
    for (auto _ : arState) {
        const double nStart = threadCpuSeconds();
        for (const tpDataZar &pScan : vScans) {
            emit cSource.scan(pScan);
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        nCpu += threadCpuSeconds() - nStart;
    }
    const double nScans = double(arState.iterations()) * cnScans;
    arState.counters["scans_per_cpu_s"] = nScans / nCpu;
    arState.counters["core_pct_at_19.8"] = 100.0 * cnGaugeRate * nCpu / nScans;
    arState.counters["results"] = double(nResults);
    arState.SetItemsProcessed(int64_t(nScans));
    cEngine.cancel();
    cEngine.setLogFile(QString());
}
BENCHMARK(BM_EngineScanPath)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication cApp(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#include "bench_engineScanPath.moc"

// Lens detection: accuracy on generated frames against their exact truth, and time per frame.
//
//   bench_lensDetection --frames DIR --diameter-mm D[,D2,...] --pixels-per-mm P
//       runs the detector on every PNG of DIR (name order) as the lens controller does and prints CSV
//       file,outline,cx,cy,major,minor,angle_deg,score,ms
//   bench_lensDetection --write-frames DIR [--count N] [--hard] [--seed S] [--diameter-mm D]
//       writes generated frames (frame_NNN.png) and their truth (truth.csv) for the mode above
//   bench_lensDetection [benchmark options]
//       accuracy figures on nominal and hard generated frames (standard error) and the timings

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMutex>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThreadPool>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <vector>

#include "tnLensFrames.h"
#include "core/tcLensType.h"
#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "vision/tcCircleFinder.h"

namespace
{
// Runs a tcCircleFinder over lens images and reports the outlines it finds and the time it takes.
// main picks one route: runFrames for a directory of PNGs, writeFrames to save rendered frames
// with their truth, or else the registered benchmarks. Each search goes through setUp, which
// writes the settings and lens type as ini files, and then detect, which runs the finder on the
// global thread pool and collects its signals. The ini files live in the directory behind gpDir,
// so main has to set that pointer before the first setUp. The platform data is one instance for
// the process, so the latest setUp decides the scale.
QTemporaryDir *gpDir = nullptr;
bool gbReportTimes = false; // --report-times: the detector logs the duration of each step

// CPU time of the whole process (all threads), milliseconds: a fair figure on a busy machine.
double processCpuMs()
{
    // The clock adds up all threads, so two threads busy for 10 ms count as 20 ms and the figure
    // can exceed the wall time.
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Takes the vector by value, so sorting leaves the caller's order alone. {4, 1, 3, 2} gives (2 +
// 3) / 2 = 2.5, {5, 1, 3} gives 3, and an empty vector gives 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0.0 : n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// The first three fields of /proc/loadavg ("?" where there is none).
QString loadAverage()
{
    QFile cFile(QStringLiteral("/proc/loadavg"));
    if (!cFile.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    // A line such as "0.52 0.58 0.59 1/467 12345" is cut to "0.52 0.58 0.59".
    return QString::fromLatin1(cFile.readLine()).section(QLatin1Char(' '), 0, 2);
}

// Settings and a lens type with the given nominal diameters; the camera uncalibrated at P px/mm.
tpLensType setUp(const QVector<double> &arDiameters, double anPpm)
{
    // Each call reuses the same two file names, so the values of an earlier call are overwritten.
    const QString cIni = gpDir->filePath(QStringLiteral("qel.ini"));
    {
        // The inner scope matters: QSettings writes its pending changes when it is destroyed, and
        // the file has to be complete before it is read back below.
        QSettings s(cIni, QSettings::IniFormat);
        s.setValue(QStringLiteral("pixelsPerMm"), anPpm);
        s.setValue(QStringLiteral("camera/pixelsPerMm"), anPpm);
        s.setValue(QStringLiteral("reportTimes"), gbReportTimes ? 1 : 0);
        s.setValue(QStringLiteral("MIL/reportTimes"), gbReportTimes ? 1 : 0);
    }
    tcSettings::setApplicationSettingsPath(cIni);
    const QString cLenses = gpDir->filePath(QStringLiteral("lenses.ini"));
    {
        QSettings s(cLenses, QSettings::IniFormat);
        s.beginGroup(QStringLiteral("Bench"));
        // The position in this array must match the position in arDiameters, because runFrames
        // looks up the found outlines by that index.
        s.beginWriteArray(QStringLiteral("diameters"), arDiameters.size());
        for (int i = 0; i < arDiameters.size(); ++i) {
            s.setArrayIndex(i);
            s.setValue(QStringLiteral("diameterMM"), arDiameters[i]);
        }
        s.endArray();
        s.endGroup();
    }
    tcPlatformData::instance()->loadSettings(tcSettings::getSettings());
    return tpLensType(new tcLensType(QStringLiteral("Bench"), tcSettings::getSettings(cLenses)));
}

// Copy of what one signal reported. Callers take a diameter as found when its index is present in
// the map that detect returns.
struct tsOutline
{
    bool mbFound = false;
    tcEllipse mcEllipse;
    double mnScore = 0;
};

// One search as the lens controller starts it; the outlines by diameter index and the wall time.
std::map<int, tsOutline> detect(tcCircleFinder &arFinder, const tpLensType &apLens, const QImage &arImage, double &arMs)
{
    std::map<int, tsOutline> cOut;
    QMutex cMutex;
    // The direct connection runs the lambda in the thread that emits, so results arrive without an
    // event loop, and the mutex keeps parallel outlines from changing the map at the same time.
    const QMetaObject::Connection c = QObject::connect(
        &arFinder, &tcCircleFinder::diameterFitData, &arFinder,
        [&](tpWedgeDataList apList) {
            // A null list leaves no entry, which callers read as not found.
            if (!apList)
                return;
            QMutexLocker cLock(&cMutex);
            // A second report for the same diameter index replaces the first.
            cOut[apList->mnDiameterIndex] = tsOutline{true, apList->mcEllipse, apList->mnModelScore};
        },
        Qt::DirectConnection);
    arFinder.mpLensType = apLens;
    // The time covers setImage and the search up to an idle pool, but not the connection set up
    // above.
    QElapsedTimer cTimer;
    cTimer.start();
    // If the finder refuses the image, no search starts: the map stays empty and the time is that
    // of the refused call.
    if (arFinder.setImage(arImage)) {
        // The pool deletes a runnable after its run unless auto-delete is off, so callers must
        // pass a finder with setAutoDelete(false). The wait that follows is for the whole global
        // pool, which includes work the finder itself may queue there.
        QThreadPool::globalInstance()->start(&arFinder, 0);
        QThreadPool::globalInstance()->waitForDone();
    }
    arMs = double(cTimer.nsecsElapsed()) / 1e6;
    // The finder outlives this call and is used again, while the lambda refers to the local map
    // and mutex. A connection left in place would write through dangling references on the next
    // search.
    QObject::disconnect(c);
    return cOut;
}

// Expects one byte per pixel, since exactly cols bytes are copied from each row. The result owns
// its pixels and does not depend on the matrix.
QImage toImage(const cv::Mat &arMat)
{
    QImage cImage(arMat.cols, arMat.rows, QImage::Format_Grayscale8);
    // Copied row by row because the two strides can differ: QImage pads lines to four bytes, so a
    // width of 1001 takes 1004 bytes per line.
    for (int y = 0; y < arMat.rows; ++y)
        memcpy(cImage.scanLine(y), arMat.ptr(y), size_t(arMat.cols));
    return cImage;
}

// Every readable image yields one CSV row per diameter, found or not. Messages and the summary go
// to stderr, so stdout holds nothing but CSV.
int runFrames(const QString &arDir, const QVector<double> &arDiameters, double anPpm)
{
    const tpLensType pLens = setUp(arDiameters, anPpm);
    tcCircleFinder cFinder;
    // The finder is a local object reused for all images, so the pool must not delete it.
    cFinder.setAutoDelete(false);
    QDir cDir(arDir);
    const QStringList cFiles = cDir.entryList(QStringList() << QStringLiteral("*.png") << QStringLiteral("*.PNG"), QDir::Files, QDir::Name);
    QTextStream cOut(stdout);
    cOut << "file,outline,cx,cy,major,minor,angle_deg,score,ms\n";
    const QString cLoadBefore = loadAverage();
    std::vector<double> vWall, vCpu;
    for (const QString &cFile : cFiles) {
        QImage cImage(cDir.filePath(cFile));
        if (cImage.isNull()) {
            // Such a file gets no rows and does not count in the medians.
            fprintf(stderr, "%s: not an image\n", qPrintable(cFile));
            continue;
        }
        // Converted before the clocks start, so the conversion is not part of the reported time.
        if (cImage.format() != QImage::Format_Grayscale8)
            cImage = cImage.convertToFormat(QImage::Format_Grayscale8);
        double rMs = 0;
        const double rCpu0 = processCpuMs();
        const std::map<int, tsOutline> cFound = detect(cFinder, pLens, cImage, rMs);
        vWall.push_back(rMs);
        vCpu.push_back(processCpuMs() - rCpu0);
        for (int i = 0; i < arDiameters.size(); ++i) {
            cOut << cFile << ',' << i << ',';
            const auto it = cFound.find(i);
            if (it != cFound.end()) {
                // The ellipse holds radii, while the CSV gives full axes in pixels as truth.csv
                // does: a radius of 600.5 is printed as 1201.0000.
                const tcEllipse &e = it->second.mcEllipse;
                cOut << QString::number(e.getCenter().x(), 'f', 4) << ',' << QString::number(e.getCenter().y(), 'f', 4) << ','
                     << QString::number(2 * e.getMajorRadius(), 'f', 4) << ',' << QString::number(2 * e.getMinorRadius(), 'f', 4)
                     << ',' << QString::number(e.getAngle(), 'f', 3) << ',' << QString::number(it->second.mnScore, 'f', 2) << ',';
            } else {
                // Six commas leave cx to score empty, so ms stays in the ninth column:
                // "frame_003.png,1,,,,,,12.34".
                cOut << ",,,,,,";
            }
            // The time belongs to the whole search and is repeated on each row of the frame, so
            // rows of one frame must not be added up.
            cOut << QString::number(rMs, 'f', 2) << '\n';
        }
        // Flushed after each image, so the finished rows are already out if a long run is stopped.
        cOut.flush();
    }
    // Wall time grows with the machine's load, CPU time much less: both, and the load they were taken under.
    if (!vWall.empty())
        fprintf(stderr, "%d frames: search median %.2f ms wall, %.2f ms CPU (all threads); load average %s before, %s after\n",
                int(vWall.size()), median(vWall), median(vCpu), qPrintable(cLoadBefore), qPrintable(loadAverage()));
    return 0;
}

// Frame i is drawn from seed anSeed + i, so runs of 10 frames from seeds 0 and 5 share the seeds 5
// to 9. The return value becomes the exit code of the program, 1 when the truth file cannot be
// opened.
int writeFrames(const QString &arDir, int anCount, bool abHard, unsigned anSeed, double anDiameterMm)
{
    QDir().mkpath(arDir);
    QFile cTruth(QDir(arDir).filePath(QStringLiteral("truth.csv")));
    if (!cTruth.open(QIODevice::WriteOnly | QIODevice::Text))
        return 1;
    QTextStream t(&cTruth);
    t << "file,cx,cy,major,minor,angle_deg,hard\n";
    for (int i = 0; i < anCount; ++i) {
        const tnLensFrames::tsLensSpec s = tnLensFrames::randomLens(anSeed + unsigned(i), abHard, anDiameterMm);
        // Padding to three digits (7 becomes frame_007.png) keeps name order, in which runFrames
        // lists the images, equal to index order up to 999.
        const QString cName = QStringLiteral("frame_%1.png").arg(i, 3, 10, QLatin1Char('0'));
        toImage(tnLensFrames::renderLens(s)).save(QDir(arDir).filePath(cName));
        t << cName << ',' << QString::number(s.mnCx, 'f', 4) << ',' << QString::number(s.mnCy, 'f', 4) << ','
          << QString::number(s.mnMajor, 'f', 4) << ',' << QString::number(s.mnMinor, 'f', 4) << ','
          << QString::number(s.mnAngle, 'f', 3) << ',' << (abHard ? 1 : 0) << '\n';
    }
    return 0;
}

// Accuracy over a set of generated frames: RMS errors of centre, mean diameter and out-of-roundness (pixels).
struct tsAccuracy
{
    // While accuracy loops, the error fields hold sums of squares and mnMs a sum. They become RMS
    // values and a mean only at its end.
    int mnFrames = 0, mnFailed = 0;
    double mnCentre = 0, mnDiameter = 0, mnOor = 0, mnMs = 0, mnMaxMs = 0;
};

// Rendering and setUp happen outside detect, so the times cover the search alone.
tsAccuracy accuracy(bool abHard, int anFrames, unsigned anSeed)
{
    tsAccuracy a;
    tcCircleFinder cFinder;
    cFinder.setAutoDelete(false);
    for (int i = 0; i < anFrames; ++i) {
        const tnLensFrames::tsLensSpec s = tnLensFrames::randomLens(anSeed + unsigned(i), abHard);
        // The axes are full diameters in pixels, so their mean over 152.7 px/mm is in mm. Axes of
        // 1840 and 1825 give 1832.5 / 152.7 = 12.0007, rounded below to a nominal 12.0; the
        // rounding moves the nominal by up to 0.05 mm from the true size.
        const double rNominal = (s.mnMajor + s.mnMinor) / 2 / 152.7;
        const tpLensType pLens = setUp(QVector<double>() << std::round(rNominal * 10) / 10, 152.7);
        double rMs = 0;
        const std::map<int, tsOutline> cFound = detect(cFinder, pLens, toImage(tnLensFrames::renderLens(s)), rMs);
        ++a.mnFrames;
        a.mnMs += rMs;
        a.mnMaxMs = std::max(a.mnMaxMs, rMs);
        // Only one diameter was set up, so its outline has index 0.
        const auto it = cFound.find(0);
        if (it == cFound.end()) {
            // A failed frame still counts in the times but adds nothing to the errors, so the RMS
            // figures have to be read together with the failure count.
            ++a.mnFailed;
            continue;
        }
        const tcEllipse &e = it->second.mcEllipse;
        const double dc = std::hypot(e.getCenter().x() - s.mnCx, e.getCenter().y() - s.mnCy);
        const double dd = e.getAveDiameter() - (s.mnMajor + s.mnMinor) / 2;
        // Difference of the axes, found minus true: radii of 920 and 915 give 10, and true axes of
        // 1838 and 1829 give 9, an error of 1 pixel.
        const double doo = 2 * (e.getMajorRadius() - e.getMinorRadius()) - (s.mnMajor - s.mnMinor);
        a.mnCentre += dc * dc;
        a.mnDiameter += dd * dd;
        a.mnOor += doo * doo;
    }
    // 40 frames with 2 failures divide by 38. The lower bound of 1 avoids a division by zero when
    // all frames fail, and the RMS values then read 0.
    const int n = std::max(1, a.mnFrames - a.mnFailed);
    a.mnCentre = std::sqrt(a.mnCentre / n);
    a.mnDiameter = std::sqrt(a.mnDiameter / n);
    a.mnOor = std::sqrt(a.mnOor / n);
    a.mnMs /= std::max(1, a.mnFrames);
    return a;
}

void BM_accuracy(benchmark::State &arState, bool abHard)
{
    tsAccuracy a;
    // Fixed seeds, 1000 to 1039 for nominal and 5000 to 5039 for hard frames with the registered
    // 40, so that two runs can be compared on the same set.
    for (auto _ : arState)
        a = accuracy(abHard, int(arState.range(0)), abHard ? 5000u : 1000u);
    arState.counters["frames"] = a.mnFrames;
    arState.counters["failed"] = a.mnFailed;
    arState.counters["centre_rms_px"] = a.mnCentre;
    arState.counters["diameter_rms_px"] = a.mnDiameter;
    arState.counters["oor_rms_px"] = a.mnOor;
    arState.counters["ms_per_frame"] = a.mnMs;
    arState.counters["max_ms"] = a.mnMaxMs;
}
// One iteration is enough, since another would only repeat the same seeds. The benchmark's own
// time includes rendering and setUp; ms_per_frame does not.
BENCHMARK_CAPTURE(BM_accuracy, nominal, false)->Arg(40)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_accuracy, hard, true)->Arg(40)->Iterations(1)->Unit(benchmark::kMillisecond);

// One outline of a nominal frame. An outline is searched by one thread; cpu_ms is the CPU time it took (all
// threads of the process), the time on one core.
void BM_detectOneOutline(benchmark::State &arState)
{
    const tnLensFrames::tsLensSpec s = tnLensFrames::randomLens(77, false, 12.0);
    const tpLensType pLens = setUp(QVector<double>() << 12.0, 152.7);
    const QImage cImage = toImage(tnLensFrames::renderLens(s));
    tcCircleFinder cFinder;
    cFinder.setAutoDelete(false);
    // Read after the frame is rendered and the lens type is set up, so neither enters cpu_ms.
    const double rCpu0 = processCpuMs();
    for (auto _ : arState) {
        double rMs = 0;
        benchmark::DoNotOptimize(detect(cFinder, pLens, cImage, rMs));
    }
    arState.counters["cpu_ms"] = (processCpuMs() - rCpu0) / double(arState.iterations());
}
BENCHMARK(BM_detectOneOutline)->Unit(benchmark::kMillisecond);

// Two outlines of one frame (12 mm and a 13.5 mm outline that is not there), in parallel.
void BM_detectTwoOutlines(benchmark::State &arState)
{
    const tnLensFrames::tsLensSpec s = tnLensFrames::randomLens(78, false, 12.0);
    const tpLensType pLens = setUp(QVector<double>() << 12.0 << 13.5, 152.7);
    const QImage cImage = toImage(tnLensFrames::renderLens(s));
    tcCircleFinder cFinder;
    cFinder.setAutoDelete(false);
    const double rCpu0 = processCpuMs();
    for (auto _ : arState) {
        double rMs = 0;
        benchmark::DoNotOptimize(detect(cFinder, pLens, cImage, rMs));
    }
    // Sums the work of both outlines, so it can exceed the wall time per iteration when they run
    // side by side.
    arState.counters["cpu_ms"] = (processCpuMs() - rCpu0) / double(arState.iterations());
}
BENCHMARK(BM_detectTwoOutlines)->Unit(benchmark::kMillisecond);

// Returns the word after the first match. A missing option, or one that ends the command line,
// gives a null string, which callers treat as not given.
QString argValue(int argc, char **argv, const char *apName)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (qstrcmp(argv[i], apName) == 0)
            return QString::fromLocal8Bit(argv[i + 1]);
    return QString();
}
} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication cApp(argc, argv);
    QTemporaryDir cDir;
    // cDir lives until main returns, so the pointer holds for every mode, and the directory is
    // removed at the end.
    gpDir = &cDir;
    qRegisterMetaType<tpWedgeDataList>("tpWedgeDataList");
    for (int i = 1; i < argc; ++i)
        gbReportTimes |= qstrcmp(argv[i], "--report-times") == 0;
    const QString cFrames = argValue(argc, argv, "--frames");
    const QString cWrite = argValue(argc, argv, "--write-frames");
    // --frames wins when both modes are given.
    if (!cFrames.isEmpty()) {
        QVector<double> vDiameters;
        // Empty parts are dropped, so "12,,13.5" gives two diameters and a missing option gives an
        // empty list, which is rejected below.
        for (const QString &d : argValue(argc, argv, "--diameter-mm").split(QLatin1Char(','), Qt::SkipEmptyParts))
            vDiameters << d.toDouble();
        bool bOk = false;
        const double rPpm = argValue(argc, argv, "--pixels-per-mm").toDouble(&bOk);
        // Written as !(rPpm > 0) so that NaN is refused too; rPpm <= 0 would let it pass.
        if (vDiameters.isEmpty() || !bOk || !(rPpm > 0)) {
            fprintf(stderr, "usage: %s --frames DIR --diameter-mm D[,D2,...] --pixels-per-mm P\n", argv[0]);
            return 2;
        }
        return runFrames(cFrames, vDiameters, rPpm);
    }
    if (!cWrite.isEmpty()) {
        const int nCount = argValue(argc, argv, "--count").isEmpty() ? 10 : argValue(argc, argv, "--count").toInt();
        bool bHard = false;
        for (int i = 1; i < argc; ++i)
            bHard |= qstrcmp(argv[i], "--hard") == 0;
        // Without --seed or --diameter-mm the empty string converts to 0, and that is what
        // writeFrames gets.
        return writeFrames(cWrite, nCount, bHard, argValue(argc, argv, "--seed").toUInt(),
                           argValue(argc, argv, "--diameter-mm").toDouble());
    }
    // Initialize takes out the options it knows and leaves others such as --report-times, which
    // was read above, without complaint.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

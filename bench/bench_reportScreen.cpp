// The work-request screen with a large report: opening a journal of 5 000 measurements until its tree is shown,
// and saving one more measurement into that open report (durable journal append and the tree's new row).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTreeView>

#include <memory>

#include "core/tcSettings.h"
#include "core/tnMessageBoxes.h"
#include "reports/tcReportWriter.h"
#include "reports/tcWorkRequest.h"
#include "screens/tcWidgetTestData.h"
#include "screens/tcWidgetWrQel.h"

#include "benchReports.h"

namespace
{
constexpr int cnMeasurements = 5000;

// Nobody answers boxes here: they are dismissed without being shown.
class tcNoBoxes : public tnSystem::tcMessageBoxPresenter
{
public:
    // Returns without running the box, so a caller goes on at once and no iteration can hang on a
    // modal loop.
    void present(QMessageBox &) override {}
};

// Writes the large report once and keeps the path that writeItem() returned. The settings path
// must be set before the first getSettings() here, so that the two folders are stored in the
// temporary qel.ini.
struct tsJournal
{
    // Made under the working directory, so the journal is timed on the file system the benchmark
    // is started from. The folder is removed when the object is destroyed at exit.
    QTemporaryDir mcDir{QDir::currentPath() + QStringLiteral("/bench_reportScreen-XXXXXX")};
    QString mcPath;

    tsJournal()
    {
        tcSettings::setApplicationSettingsPath(mcDir.filePath(QStringLiteral("qel.ini")));
        tcSettings::getSettings()->setValue(QStringLiteral("WorkReqDir"), mcDir.path());
        tcSettings::getSettings()->setValue(QStringLiteral("LogDir"), mcDir.path());
        tcWorkRequest cRoot(mcDir.path(), QStringLiteral("Big"));
        cRoot.setName(QStringLiteral("Big"));
        benchReports::grow(cRoot, cnMeasurements, [](tcReportItem *) {});
        tcReportWriter cWriter;
        mcPath = cWriter.writeItem(&cRoot, &cRoot);
    }
};

// Built at the first call and then shared by both benchmarks, so the measurements that the saving
// benchmark adds stay in the journal for whatever runs after it.
tsJournal &journal()
{
    static tsJournal sJournal;
    return sJournal;
}

// The replaced mfOpenReport returns the journal's path, so slot_openWorkRequest() gets its file
// without a dialog and opens the same report each time.
std::unique_ptr<tcWidgetWrQel> openScreen()
{
    std::unique_ptr<tcWidgetWrQel> pScreen(new tcWidgetWrQel(nullptr, nullptr));
    pScreen->resize(1200, 900);
    pScreen->show();
    pScreen->initializeUI();
    tcWidgetWrQel::tsDialogs sDialogs;
    sDialogs.mfOpenReport = [](const QString &) { return journal().mcPath; };
    pScreen->setDialogs(sDialogs);
    return pScreen;
}

void BM_OpenAndShow5000(benchmark::State &arState)
{
    // Called for its side effect: the journal is written and the settings are in place before the
    // first screen is built, outside the timed loop.
    journal();
    for (auto _ : arState) {
        std::unique_ptr<tcWidgetWrQel> pScreen = openScreen();
        pScreen->slot_openWorkRequest();
        // Until the tree has painted.
        pScreen->testData()->treeView()->repaint();
        QCoreApplication::processEvents();
        if (!pScreen->workRequest())
            arState.SkipWithError("journal not opened");
        // Tearing down a screen with thousands of rows is left out of the time, yet it is done
        // before the next screen opens.
        arState.PauseTiming();
        pScreen.reset();
        arState.ResumeTiming();
    }
}
BENCHMARK(BM_OpenAndShow5000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SaveOneMoreInto5000(benchmark::State &arState)
{
    journal();
    std::unique_ptr<tcWidgetWrQel> pScreen = openScreen();
    pScreen->slot_openWorkRequest();
    tcWidgetTestData *pTree = pScreen->testData();
    pTree->setActiveGroup(pScreen->workRequest()->groups().last());
    // Counts on with each iteration, so no two saves of one run share a lens ID: the first is
    // 100000, the next 100001.
    int nLens = 100000;
    for (auto _ : arState) {
        // Preparing the new lens is not timed; the time covers addMeasurement() and the events it
        // leaves behind.
        arState.PauseTiming();
        const QString cLens = QString::number(nLens++);
        pScreen->onNewLensId(cLens); // a new lens record as well, as the first save of a lens does
        arState.ResumeTiming();
        pScreen->addMeasurement(benchReports::savedResult(nLens), cLens);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_SaveOneMoreInto5000)->Unit(benchmark::kMillisecond)->Iterations(200);
} // namespace

int main(int argc, char **argv)
{
    // Only a default: a platform set in the environment wins. It must precede QApplication, which
    // loads the platform plugin in its constructor.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication cApp(argc, argv);
    tnSystem::setMessageBoxPresenter(std::make_shared<tcNoBoxes>());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

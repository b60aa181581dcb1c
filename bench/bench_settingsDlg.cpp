// The settings dialog: building it with every tab (each section loaded, the device pages embedded) and showing
// it until it has painted; target 300 ms.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "core/tnMessageBoxes.h"
#include "mainwindow/tcSettingsDlg.h"

namespace
{
// Nobody answers boxes here: they are dismissed without being shown.
class tcNoBoxes : public tnSystem::tcMessageBoxPresenter
{
public:
    // The box is never run, so a message raised while the dialog is built cannot stop the loop.
    void present(QMessageBox &) override {}
};

struct tsSettingsFile
{
    QTemporaryDir mcDir{QDir::currentPath() + QStringLiteral("/bench_settingsDlg-XXXXXX")};

    tsSettingsFile()
    {
        const QString cIni = mcDir.filePath(QStringLiteral("qel.ini"));
        tcSettings::setApplicationSettingsPath(cIni);
        // Written through plain QSettings, which stores its values at the latest when cFile is
        // destroyed at the end of this constructor, before a dialog reads them.
        QSettings cFile(cIni, QSettings::IniFormat);
        cFile.setValue(QStringLiteral("WorkReqDir"), mcDir.filePath(QStringLiteral("reports")));
        cFile.setValue(QStringLiteral("LogDir"), mcDir.filePath(QStringLiteral("data")));
        cFile.setValue(QStringLiteral("xyCtlr/enabled"), false);
        cFile.beginWriteArray(QStringLiteral("zar/threshold"), 10);
        // Gives offsets 2, 4, ... 20 with values 100 to 109. QSettings counts array entries from 1
        // in the file, so index 0 becomes zar/threshold/1.
        for (int i = 0; i < 10; ++i) {
            cFile.setArrayIndex(i);
            cFile.setValue(QStringLiteral("offset"), 2.0 * (i + 1));
            cFile.setValue(QStringLiteral("value"), 100 + i);
        }
        cFile.endArray();
        cFile.beginWriteArray(QStringLiteral("csTempRec/sensor"), 8);
        for (int i = 0; i < 8; ++i) {
            cFile.setArrayIndex(i);
            cFile.setValue(QStringLiteral("label"), QStringLiteral("Sensor %1").arg(i + 1));
        }
        cFile.endArray();
    }
};

void BM_BuildAndShowEveryTab(benchmark::State &arState)
{
    // Static, so the file is written once even when the benchmark is repeated, and its folder
    // lasts until exit.
    static tsSettingsFile sFile;
    // Called after the settings path is set and before the loop, so that work done at its first
    // call neither reads another file nor counts in the first iteration.
    tcPlatformData::instance();
    for (auto _ : arState) {
        auto pDialog = std::make_unique<tcSettingsDlg>(true);
        pDialog->show();
        pDialog->repaint();
        QCoreApplication::processEvents();
        // Closing is not timed. The second processEvents() delivers what closing has posted, which
        // would otherwise be charged to the next dialog.
        arState.PauseTiming();
        pDialog->reject();
        pDialog.reset();
        QCoreApplication::processEvents();
        arState.ResumeTiming();
    }
}
BENCHMARK(BM_BuildAndShowEveryTab)->Unit(benchmark::kMillisecond)->Iterations(20);
} // namespace

int main(int argc, char **argv)
{
    // Has to be set before QApplication is constructed, which picks the platform then; a value
    // from the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication cApp(argc, argv);
    tnSystem::setMessageBoxPresenter(std::make_shared<tcNoBoxes>());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

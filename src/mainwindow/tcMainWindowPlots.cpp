// The main window's plots: the Graph page follows every gauge scan, the Data page and the gauge trend chart
// the engine's measurement records, the temperature chart the configured channels; the image analysis page
// and the Plots menu of the plot manager's sources.
#include "mainwindow/tcMainWindow.h"

#include "core/tcMeasurement.h"
#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "devices/tcTempCtrlInterface.h"
#include "devices/tcZARInterface.h"
#include "engine/tcCalcEngine.h"
#include "plots/tcPlotManager.h"
#include "plots/tcPlotSource.h"
#include "plots/tcWidgetData.h"
#include "plots/tcWidgetGraph.h"
#include "vision/tcImageAnalysisDlg.h"
#include "vision/tcImageFrame.h"

#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>

// Feeds gauge scans and engine measurements to the plot widgets, and fills the Plots menu and the
// temperature curves on demand. Scans go straight to the graph over a queued connection, while a
// measurement goes first to the data widget and then to the shared plot manager. The gauge, engine
// and image frame have to exist before setupPlots() runs, because a null one leaves its part
// unconnected. buildPlotMenu() and rebuildTemperatureCurves() clear before they fill, so both can
// be called again.
void tcMainWindow::setupPlots()
{
    mpWidgetGraph = new tcWidgetGraph;
    mpWidgetData = new tcWidgetData;
    mpWidgetData->hideStepTestGroup();

    tcPlatformData *pPlatform = tcPlatformData::instance();
    // Set once by hand, since the signal connected next reports only later changes.
    mpWidgetGraph->setExpertMode(pPlatform->isExpertMode());
    connect(pPlatform, &tcPlatformData::expertModeSet, mpWidgetGraph, &tcWidgetGraph::setExpertMode);
    // Scans come from the gauge library's threads.
    if (mpZar)
        connect(mpZar, &tcZARInterface::zar_data_available, mpWidgetGraph, &tcWidgetGraph::slot_onChannelUpdate,
                Qt::QueuedConnection);
    mpWidgetGraph->slot_updateSettings();
    if (mpCalcEngine) {
        mpWidgetGraph->setThresholdPoints(mpCalcEngine->activeThresholds());
        connect(mpCalcEngine, &tcCalcEngine::newMeasurement, this, [this](tpMeasurement apMeasurement) {
            mpWidgetData->onZarData(apMeasurement);
            tcPlotManager::instance()->newMeasurement(apMeasurement);
        });
        connect(mpCalcEngine, &tcCalcEngine::trendMeasurement, this, [this](tpMeasurement apMeasurement) {
            // A trend signal may carry no measurement; it is dropped before either receiver sees
            // it.
            if (!apMeasurement)
                return;
            mpWidgetData->onZarData(apMeasurement);
            tcPlotManager::instance()->newMeasurement(apMeasurement);
        });
    }

    mpImageAnalysis = new tcImageAnalysisDlg;
    if (mpImageFrame)
        connect(mpImageFrame, &tcImageFrame::mousePosition, mpImageAnalysis, &tcImageAnalysisDlg::setMousePosition);
}

void tcMainWindow::buildPlotMenu()
{
    if (!mpPlotsMenu)
        return;
    // Actions the menu owns are deleted here, and their connections go with them, so a rebuild
    // leaves no duplicates.
    mpPlotsMenu->clear();
    for (tcPlotSource *pSource : tcPlotManager::instance()->sources()) {
        const QString cName = pSource->name();
        QAction *pAction = mpPlotsMenu->addAction(cName);
        pAction->setToolTip(tr("Show \"%1\" trend plot").arg(cName));
        pAction->setData(pSource->key());
        // The lambda keeps the key, not the source pointer, so a source that is gone by the time
        // of the click is not dereferenced here.
        const QUuid cKey = pSource->key();
        connect(pAction, &QAction::triggered, this, [cKey] { tcPlotManager::instance()->showPlot(cKey, true); });
    }
}

void tcMainWindow::rebuildTemperatureCurves()
{
    tcPlotManager *pManager = tcPlotManager::instance();
    pManager->clearTemperatureCurves();
    for (const QPair<int, QString> &rSensor : temperatureSensors())
        pManager->addTemperatureCurve(rSensor.first, rSensor.second);
    // Curve 8 has one owner: with both a cuvette and a lens holder controller present, only the
    // cuvette gets it.
    if (tempCtrlOfKind(tnSystem::eTempCtrlCuvette))
        pManager->addTemperatureCurve(8, tr("Cuvette TEC"));
    else if (tempCtrlOfKind(tnSystem::eTempCtrlLensHolder))
        pManager->addTemperatureCurve(8, tr("Lens Holder TEC"));
    // Tested separately, so curve 9 can appear beside curve 8 or without it.
    if (tempCtrlOfKind(tnSystem::eTempCtrlVial))
        pManager->addTemperatureCurve(9, tr("Vial TEC"));
}

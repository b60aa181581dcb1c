// The main window's gauge pages: the Graph page follows every gauge scan, the Data page the peaks of the
// engine's measurement records.
#include "mainwindow/tcMainWindow.h"

#include "core/tcMeasurement.h"
#include "core/tcPlatformData.h"
#include "devices/tcZARInterface.h"
#include "engine/tcCalcEngine.h"
#include "plots/tcWidgetData.h"
#include "plots/tcWidgetGraph.h"

#include <QTabWidget>

void tcMainWindow::setupPlots()
{
    mpWidgetGraph = new tcWidgetGraph;
    mpWidgetData = new tcWidgetData;
    mpWidgetData->hideStepTestGroup();
    mpTabs->addTab(mpWidgetGraph, mpWidgetGraph->windowTitle());
    mpTabs->addTab(mpWidgetData, mpWidgetData->windowTitle());

    tcPlatformData *pPlatform = tcPlatformData::instance();
    mpWidgetGraph->setExpertMode(pPlatform->isExpertMode());
    connect(pPlatform, &tcPlatformData::expertModeSet, mpWidgetGraph, &tcWidgetGraph::setExpertMode);
    // Scans come from the gauge library's threads.
    if (mpZar)
        connect(mpZar, &tcZARInterface::zar_data_available, mpWidgetGraph, &tcWidgetGraph::slot_onChannelUpdate,
                Qt::QueuedConnection);
    mpWidgetGraph->slot_updateSettings();
    if (mpCalcEngine) {
        mpWidgetGraph->setThresholdPoints(mpCalcEngine->activeThresholds());
        connect(mpCalcEngine, &tcCalcEngine::newMeasurement, mpWidgetData, &tcWidgetData::onZarData);
        connect(mpCalcEngine, &tcCalcEngine::trendMeasurement, mpWidgetData, [this](tpMeasurement apMeasurement) {
            if (apMeasurement)
                mpWidgetData->onZarData(apMeasurement);
        });
    }
}

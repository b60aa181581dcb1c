// The main window's gauge pages: the Graph page follows every gauge scan, the Data page the peaks.
#include "mainwindow/tcMainWindow.h"

#include "core/tcMeasurement.h"
#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "devices/tcZARInterface.h"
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

    tpSettings pSettings = tcSettings::getSettings();
    pSettings->beginGroup(QStringLiteral("zar"));
    mvScanThresholds = tnSystem::loadThresholdCurve(pSettings);
    pSettings->endGroup();
    mpWidgetGraph->setThresholdPoints(mvScanThresholds);
    mpWidgetGraph->slot_updateSettings();
}

void tcMainWindow::showScanPeaks(const tpDataZar &apData)
{
    // Until the measurement engine hands over its records, the Data page shows the scan's own peaks that pass
    // the threshold curve.
    if (!mpWidgetData)
        return;
    tpMeasurement pRaw(new tcMeasurement(apData, tcMeasurement::eNone));
    pRaw->applyThresholds(mvScanThresholds);
    mpWidgetData->onZarData(pRaw);
}

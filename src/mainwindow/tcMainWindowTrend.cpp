// Trend runs from the "Trend Data" tab: the tab gives the engine the run's parameters and asks for the start;
// the window starts and cancels the run, hands every trend measurement to the tab's CSV file and tells the tab
// when the run ends. Also the operator's measurement CSV: one row per measurement while it is switched on.
#include "mainwindow/tcMainWindow.h"

#include <QDir>
#include <QFileDialog>
#include <QTabWidget>

#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "engine/tcCalcEngine.h"
#include "engine/tcDataLogger.h"
#include "mainwindow/tcMeasurementCsv.h"
#include "mainwindow/tcMeasurementRun.h"
#include "screens/tcWidgetSpotMeas.h"

void tcMainWindow::createTrendTab()
{
    mpSpotMeas = new tcWidgetSpotMeas(nullptr, mpCalcEngine);
    mfChooseMeasurementCsv = [this](const QString &arFolder) {
        return QFileDialog::getSaveFileName(this, tr("Select File to save measurements..."), arFolder,
                                            tr("csv files (*.csv);; Text file (*.txt)"));
    };
}

void tcMainWindow::connectTrendTab()
{
    tcWidgetSpotMeas *pTab = mpSpotMeas;
    connect(pTab, &tcWidgetSpotMeas::sig_startSpotMeasure, mpMeasurementRun, &tcMeasurementRun::slot_startSpotMeasure);
    connect(pTab, &tcWidgetSpotMeas::sig_cancelMeasurement, mpMeasurementRun, &tcMeasurementRun::cancelMeasurement);
    connect(mpTabs, &QTabWidget::currentChanged, pTab, &tcWidgetSpotMeas::slot_updateSpotInfo);
    connect(mpCalcEngine, &tcCalcEngine::trendMeasurement, pTab, [pTab](tpMeasurement apMeasurement) {
        if (apMeasurement)
            pTab->logTrendMeasurement(apMeasurement, tcPlatformData::instance()->dataLogger());
    });
    connect(mpCalcEngine, &tcCalcEngine::measurementComplete, pTab, &tcWidgetSpotMeas::closeLog);
    // Every run's end, lens or trend, leaves the tab ready for the next trend run.
    connect(mpCalcEngine, &tcCalcEngine::QELMeasurementComplete, pTab, &tcWidgetSpotMeas::onTrendComplete);

    connect(mpCalcEngine, &tcCalcEngine::newMeasurement, this, &tcMainWindow::writeMeasurementRow);
    connect(mpCalcEngine, &tcCalcEngine::trendMeasurement, this, &tcMainWindow::writeMeasurementRow);
}

void tcMainWindow::onLogMeasurements(bool abOn)
{
    mbLogMeasurements = abOn;
    if (!abOn) {
        mpMeasurementCsv.reset();
        return;
    }
    const QString cFolder = tcSettings::getSettings()->value(QStringLiteral("LogDir")).toString();
    const QString cPath = mfChooseMeasurementCsv ? mfChooseMeasurementCsv(cFolder) : QString();
    // No file chosen: logging stays asked for, and a file opened before goes on receiving rows.
    if (cPath.isEmpty())
        return;
    auto pCsv = std::make_unique<tcMeasurementCsv>();
    if (!pCsv->open(cPath)) {
        flashError(tr("Unable to open the measurement file %1: %2")
                       .arg(QDir::toNativeSeparators(cPath), pCsv->errorString()));
        mpMeasurementCsv.reset();
        return;
    }
    mpMeasurementCsv = std::move(pCsv);
}

QString tcMainWindow::measurementCsvPath() const
{
    return mpMeasurementCsv ? mpMeasurementCsv->fileName() : QString();
}

void tcMainWindow::writeMeasurementRow(tpMeasurement apMeasurement)
{
    if (!mbLogMeasurements || !mpMeasurementCsv || !apMeasurement)
        return;
    if (!mpMeasurementCsv->writeRow(apMeasurement, apMeasurement->getPeaks(2))) {
        // One message, not one per measurement: the file is given up.
        flashError(tr("Unable to write the measurement file %1: %2")
                       .arg(QDir::toNativeSeparators(mpMeasurementCsv->fileName()), mpMeasurementCsv->errorString()));
        mpMeasurementCsv.reset();
    }
}

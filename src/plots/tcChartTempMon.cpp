/*
 * Draws temperatures as a strip chart and optionally logs them as comma-separated lines. A timer
 * calls tick about once a second; it appends the current readings to the curves of their channels,
 * writes a log line while a file is open, and redraws. A set mpLogFile means that logging is on,
 * and the check mark of mpLogAction is kept in step with it. The curves belong to mcCurves while
 * the chart works with plain pointers to them.
 */
#include "plots/tcChartTempMon.h"

#include "core/tcPlatformData.h"
#include "core/tnMessageBoxes.h"
#include "core/tnSystem.h"
#include "plots/tcStripChart.h"
#include "plots/tcStripCurve.h"
#include "plots/tnChartLog.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QLocale>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QTimerEvent>

tcChartTempMon::tcChartTempMon(QWidget *apParent) : QWidget(apParent), mcTitle(tr("Trend Chart: Temperature Data"))
{
    setObjectName(QStringLiteral("tcChartTempMon"));
    resize(879, 263);
    auto *pGrid = new QGridLayout(this);
    pGrid->setObjectName(QStringLiteral("gridLayout"));
    mpChart = new tcStripChart(this);
    mpChart->setObjectName(QStringLiteral("tempPlot"));
    pGrid->addWidget(mpChart, 0, 0);
    mpChart->setYLimits(20, 30);
    mpChart->setXRange(0, 100);
    mpChart->setLegendTitle(tr("Temps"));
    setWindowTitle(mcTitle);
    mnTimerId = startTimer(1000, Qt::CoarseTimer);
    mpLogAction = new QAction(tr("Log Data..."), this);
    mpLogAction->setCheckable(true);
    connect(mpLogAction, &QAction::toggled, this, &tcChartTempMon::logData);
    mpChart->setExtraContextActions({mpLogAction});
    mpChart->setLogActionVisible(false);    // The form's size leaves the chart too little room for its axis and legend: grown to what they ask for.
    resize(size().expandedTo(sizeHint()));
}

tcChartTempMon::~tcChartTempMon()
{
    killTimer(mnTimerId);
    // The chart must let go of the curves here: mcCurves is destroyed right after this body, but
    // the chart, a child widget, only later by the QWidget base.
    mpChart->resetData();
}

tcStripCurve *tcChartTempMon::curve(int anChannel) const
{
    const auto cIt = mcCurves.find(anChannel);
    return cIt == mcCurves.cend() ? nullptr : cIt->second.get();
}

void tcChartTempMon::addTemperatureCurve(int anChannel, const QString &arName)
{
    // The callers clear the set before adding one; a channel's curve stays until then.
    if (curve(anChannel))
        return;
    auto pCurve = std::make_unique<tcStripCurve>(0);
    pCurve->setTitle(arName);
    // Steps the hue by 36 degrees per channel, so colours repeat after ten. The second modulo
    // keeps negative channels in range: channel 9 gives 4, channel -2 gives 328.
    pCurve->setColor(QColor::fromHsv(((40 + 36 * anChannel) % 360 + 360) % 360, 200, 200, 255));
    QUuid cKey;
    mpChart->addCurve(pCurve.get(), cKey);
    mcCurves[anChannel] = std::move(pCurve);
}

void tcChartTempMon::clearTemperatureCurves()
{
    // The chart is emptied before the curves it points to are deleted.
    mpChart->resetData();
    mcCurves.clear();
}

void tcChartTempMon::timerEvent(QTimerEvent *apEvent)
{
    if (apEvent->timerId() == mnTimerId)
        tick();
    else
        QWidget::timerEvent(apEvent);
}

void tcChartTempMon::tick()
{
    const QMap<int, double> cTemperatures = tcPlatformData::instance()->temperatures();
    // One time for the whole tick, so the samples of all channels and the log line carry the same
    // stamp.
    const qint64 nNow = mpChart->now();
    for (auto cIt = cTemperatures.cbegin(); cIt != cTemperatures.cend(); ++cIt) {
        if (tcStripCurve *pCurve = curve(cIt.key()))
            pCurve->appendSample(nNow, cIt.value());
    }
    if (mpLogFile)
        writeLog(cTemperatures, nNow);
    // Unchecking the action ends the log through logData and stopLog. It comes after writeLog, so
    // the last reading is still written. An end time of 0 means no limit.
    if (mnLogEndMs > 0 && nNow >= mnLogEndMs)
        mpLogAction->setChecked(false);
    mpChart->replot();
}

void tcChartTempMon::writeLog(const QMap<int, double> &arTemperatures, qint64 anNow)
{
    QByteArray cOut;
    // The column names go into an empty file only; one that already has content gets none.
    if (mpLogFile->size() == 0) {
        cOut += "TimeStamp,";
        for (int nChannel = 0; nChannel < cnLogChannels; ++nChannel) {
            const tcStripCurve *pCurve = curve(nChannel);
            cOut += (pCurve ? pCurve->title().text() : QStringLiteral("T%1").arg(nChannel)).toUtf8() + ',';
        }
        cOut += '\n';
    }
    cOut += tnChartLog::timeStamp(anNow) + ',';
    for (int nChannel = 0; nChannel < cnLogChannels; ++nChannel) {
        const auto cIt = arTemperatures.constFind(nChannel);
        // A channel without a reading leaves its field empty, but the comma still follows, so
        // later columns keep their place.
        if (cIt != arTemperatures.cend())
            cOut += QByteArray::number(cIt.value(), 'f', 3);
        cOut += ',';
    }
    cOut += '\n';
    const QString cFailure = tnChartLog::append(*mpLogFile, cOut);
    if (!cFailure.isEmpty()) {
        // The path is fetched before stopLog, which sets mpLogFile to null. The title comes after
        // it, because stopLog restores the plain one.
        const QString cPath = QDir::toNativeSeparators(mpLogFile->fileName());
        stopLog();
        setWindowTitle(tr("%1 - Unable to write %2").arg(mcTitle, cPath));
        tnSystem::warningDialog(cFailure);
    }
}

bool tcChartTempMon::isLogging() const
{
    return !mpLogFile.isNull();
}

void tcChartTempMon::logData(bool abOn)
{
    if (!abOn) {
        stopLog();
        return;
    }
    if (mpLogFile)
        return;
    const QString cProposed =
        QStringLiteral("%1/temp_log_%2.csv")
            .arg(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                 QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("yyyyMMdd_HHmmss")));
    QString cPath;
    int nMinutes = 0;
    if (!tnChartLog::ask(this, cProposed, cPath, nMinutes)) {
        // Takes the check mark back without a second toggled signal, which would run logData
        // again.
        const QSignalBlocker cBlock(mpLogAction);
        mpLogAction->setChecked(false);
        return;
    }
    startLog(cPath, nMinutes);
}

// Opens the file and begins logging; returns false if a log is already running or the file cannot
// be opened. The end time and mpLogFile are set only after a successful open.
bool tcChartTempMon::startLog(const QString &arPath, int anMinutes)
{
    if (mpLogFile)
        return false;
    QString cFailure;
    QFile *pFile = tnChartLog::open(this, arPath, cFailure);
    if (!pFile) {
        {
            const QSignalBlocker cBlock(mpLogAction);
            mpLogAction->setChecked(false);
        }
        setWindowTitle(tr("%1 - Unable to open %2").arg(mcTitle, QDir::toNativeSeparators(arPath)));
        tnSystem::warningDialog(cFailure);
        return false;
    }
    // Each log has its own end: a restarted log is never stopped by the one before it.
    mnLogEndMs = tnChartLog::endMs(mpChart->now(), anMinutes);
    const QString cTitle =
        tr("%1 - logging to %2").arg(mcTitle, QDir::toNativeSeparators(arPath)) + tnChartLog::endText(mnLogEndMs);
    mpLogFile = pFile;
    setWindowTitle(cTitle);
    const QSignalBlocker cBlock(mpLogAction);
    // Sets the mark also when the log was started by a direct call and not through the menu.
    mpLogAction->setChecked(true);
    return true;
}

// Also works when no log is open: it then just resets title, end time and check mark.
void tcChartTempMon::stopLog()
{
    setWindowTitle(mcTitle);
    if (mpLogFile) {
        mpLogFile->close();
        mpLogFile->deleteLater();
        mpLogFile = nullptr;
    }
    mnLogEndMs = 0;
    const QSignalBlocker cBlock(mpLogAction);
    mpLogAction->setChecked(false);
}

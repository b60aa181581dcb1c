// Logging the chart's samples to a CSV file once a second, and saving the held samples.
#include "plots/tcStripChart.h"

#include "core/tnMessageBoxes.h"
#include "core/tnSystem.h"
#include "plots/tcStripCurve.h"
#include "plots/tnChartLog.h"
#include "plots/tnPlotCsv.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSignalBlocker>
#include <QStandardPaths>

#include <cmath>
#include <limits>

namespace
{
QString documentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}
} // namespace

// Empty while no log runs.
QString tcStripChart::logFileName() const
{
    return mpLogFile ? mpLogFile->fileName() : QString();
}

// Switching on while a log runs changes nothing: the current file goes on. Otherwise the user
// picks a path and a duration, and startLog does the rest.
void tcStripChart::logData(bool abOn)
{
    if (!abOn) {
        stopLog();
        return;
    }
    if (mpLogFile)
        return;
    QString cStem = debugId();
    // These characters are not allowed in Windows file names, and a slash would be taken as a
    // folder. An id "A/B: 1" becomes "A_B_ 1".
    for (QChar c : QStringLiteral("\\/:*?\"<>|"))
        cStem.replace(c, QLatin1Char('_'));
    // The three-argument arg() fills all places in one pass, so a "%1" inside the id is not
    // replaced again. The C locale keeps the digits plain whatever the user's language.
    const QString cProposed =
        QStringLiteral("%1/%2_chart_log_%3.csv")
            .arg(documentsFolder(), cStem, QLocale::c().toString(QDateTime::currentDateTime(), "yyyyMMdd_HHmmss"));
    QString cPath;
    int nMinutes = 0;
    if (!tnChartLog::ask(this, cProposed, cPath, nMinutes)) {
        // The button shows whether a log runs: none does.
        const QSignalBlocker cBlock(mpLogAction);
        mpLogAction->setChecked(false);
        return;
    }
    startLog(cPath, nMinutes);
}

// Returns false if a log already runs, which is left alone, or if the file cannot be opened. On
// success mpLogFile is set, which is what marks a log as running for the other methods.
bool tcStripChart::startLog(const QString &arPath, int anMinutes)
{
    if (mpLogFile)
        return false;
    QString cFailure;
    QFile *pFile = tnChartLog::open(this, arPath, cFailure);
    // The inner scope ends the signal block as soon as the button is released, before the title
    // changes and the dialog opens.
    if (!pFile) {
        {
            const QSignalBlocker cBlock(mpLogAction);
            mpLogAction->setChecked(false);
        }
        updateTitle(tr("- Unable to open %1").arg(QDir::toNativeSeparators(arPath)));
        tnSystem::warningDialog(cFailure);
        return false;
    }
    // The end is counted from here, after the file is open, so time spent in the file dialog does
    // not shorten the log.
    mnLogEndMs = tnChartLog::endMs(now(), anMinutes);
    const QString cStatus = tnChartLog::endText(mnLogEndMs);
    mpLogFile = pFile;
    qInfo() << "tcStripChart::logData" << windowTitle() << "logging to " << arPath;
    updateTitle(cStatus);
    // Columns are not numbered yet: the first logStep does it, so curves added before that step
    // still get one.
    mbLogNumbered = false;
    mcLogColumns.clear();
    mcLogLastTime.clear();
    const QSignalBlocker cBlock(mpLogAction);
    mpLogAction->setChecked(true);
    return true;
}

// With no log running this just resets the end time, the button and the title. Because it clears
// the title, a caller that wants to show an error there must set it afterwards.
void tcStripChart::stopLog()
{
    if (mpLogFile) {
        qInfo() << "tcStripChart::logData" << windowTitle() << "closing " << mpLogFile->fileName();
        mpLogFile->close();
        mpLogFile->deleteLater();
        mpLogFile = nullptr;
    }
    mnLogEndMs = 0;
    {
        const QSignalBlocker cBlock(mpLogAction);
        mpLogAction->setChecked(false);
    }
    updateTitle(QString());
}

// Numbers start at 1, as logStep reads 0 as "no column". The start mark of minus infinity makes
// all held samples count as new, so the first step writes the history already in the curves.
void tcStripChart::numberLogColumns()
{
    mcLogColumns.clear();
    mcLogLastTime.clear();
    int nColumn = 1;
    for (const auto &rList : qAsConst(mcCurves)) {
        for (tcStripCurve *pCurve : rList) {
            if (pCurve) {
                mcLogColumns.insert(pCurve, nColumn++);
                mcLogLastTime.insert(pCurve, -std::numeric_limits<double>::infinity());
            }
        }
    }
}

// One tick: collects the samples newer than each curve's mark, merges them into rows by time and
// appends them in a single write. A curve added after the numbering has no column and is skipped,
// so the columns of a file do not shift.
void tcStripChart::logStep()
{
    if (!mpLogFile)
        return;
    QByteArray cOut;
    if (!mbLogNumbered) {
        numberLogColumns();
        mbLogNumbered = true;
        // An existing file that is being continued already has content and gets no second header.
        if (mpLogFile->size() == 0) {
            cOut += "TimeStamp,";
            for (const auto &rList : qAsConst(mcCurves)) {
                for (tcStripCurve *pCurve : rList) {
                    if (pCurve)
                        cOut += pCurve->title().text().toUtf8();
                    cOut += ',';
                }
            }
            cOut += '\n';
        }
    }
    // Per whole millisecond, the value of each numbered column (NaN: no sample). Each curve continues after
    // the newest sample it has logged, so a sample stamped in the tick's own millisecond is not lost.
    const int nColumns = mcLogColumns.size();
    QMap<qint64, QVector<double>> cRows;
    for (const auto &rList : qAsConst(mcCurves)) {
        for (tcStripCurve *pCurve : rList) {
            const int nColumn = pCurve ? mcLogColumns.value(pCurve, 0) : 0;
            if (nColumn == 0 || pCurve->sampleCount() == 0)
                continue;
            double &rLogged = mcLogLastTime[pCurve];
            // The old mark is copied before it is raised, because the loop below still compares
            // with it. With samples at 1000, 1010 and 1020 and a mark of 1000, the mark becomes
            // 1020 and the loop takes 1020 and 1010.
            const double dLast = rLogged;
            rLogged = std::max(rLogged, pCurve->timeAt(pCurve->sampleCount() - 1));
            for (int i = pCurve->sampleCount() - 1; i >= 0 && pCurve->timeAt(i) > dLast; --i) {
                QVector<double> &rRow = cRows[qint64(pCurve->timeAt(i))];
                if (rRow.isEmpty())
                    rRow.fill(qQNaN(), nColumns);
                // The walk goes from newest to oldest, so of two samples in the same millisecond
                // the newer value is kept.
                if (std::isnan(rRow[nColumn - 1]))
                    rRow[nColumn - 1] = pCurve->valueAt(i);
            }
        }
    }
    // QMap iterates in ascending key order, which puts the rows in time order although the curves
    // were read backwards. Three columns with the second missing give "stamp,1.500,,2.000".
    for (auto cIt = cRows.cbegin(); cIt != cRows.cend(); ++cIt) {
        cOut += tnChartLog::timeStamp(cIt.key());
        for (double dValue : cIt.value()) {
            cOut += ',';
            if (!std::isnan(dValue))
                cOut += QByteArray::number(dValue, 'f', 3);
        }
        cOut += '\n';
    }
    // Added even when there were no new samples, so the file is written to on each step.
    cOut += '\n';
    const QString cFailure = tnChartLog::append(*mpLogFile, cOut);
    if (!cFailure.isEmpty()) {
        // The name is copied first because stopLog drops the file, and the title is set after it
        // because stopLog clears the title.
        const QString cPath = QDir::toNativeSeparators(mpLogFile->fileName());
        stopLog();
        updateTitle(tr("- Unable to write %1").arg(cPath));
        tnSystem::warningDialog(cFailure);
    }
}

void tcStripChart::slotSave()
{
    if (mcCurves.isEmpty())
        return;
    const QString cPath = tnPlotCsv::askFile(this);
    if (!cPath.isEmpty())
        saveTo(cPath);
}

// Writes one block of lines per curve list, without a header. Row j pairs the j-th held sample of
// each curve and carries the first curve's time, so curves are matched by position and not by
// time; the first curve also sets the number of rows.
bool tcStripChart::saveTo(const QString &arPath)
{
    QByteArray cOut;
    for (const auto &rList : qAsConst(mcCurves)) {
        if (rList.isEmpty() || !rList.first())
            continue;
        const tcStripCurve *pFirst = rList.first();
        for (int j = 0; j < pFirst->sampleCount(); ++j) {
            cOut += QByteArray::number(pFirst->timeAt(j), 'f', 3);
            for (const tcStripCurve *pCurve : rList) {
                if (!pCurve)
                    continue;
                cOut += ',';
                // A curve of the key with fewer samples leaves its field empty.
                if (j < pCurve->sampleCount())
                    cOut += QByteArray::number(pCurve->valueAt(j), 'f', mnSavePrecision);
            }
            cOut += '\n';
        }
    }
    return tnPlotCsv::save(arPath, cOut);
}

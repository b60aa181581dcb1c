// Logging the chart's samples to a CSV file once a second, and saving the held samples.
#include "plots/tcStripChart.h"

#include "core/tnMessageBoxes.h"
#include "core/tnSystem.h"
#include "plots/tcStripCurve.h"
#include "plots/tnPlotCsv.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLocale>
#include <QSignalBlocker>
#include <QStandardPaths>

#include <cmath>
#include <limits>

namespace
{
const char kFileFilter[] = "csv files (*.csv);; Text file (*.txt)";
constexpr int kMaxLogMinutes = 86400;

QString documentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}
} // namespace

QString tcStripChart::logFileName() const
{
    return mpLogFile ? mpLogFile->fileName() : QString();
}

void tcStripChart::logData(bool abOn)
{
    if (!abOn) {
        stopLog();
        return;
    }
    if (mpLogFile)
        return;
    QString cStem = debugId();
    for (QChar c : QStringLiteral("\\/:*?\"<>|"))
        cStem.replace(c, QLatin1Char('_'));
    const QString cProposed =
        QStringLiteral("%1/%2_chart_log_%3.csv")
            .arg(documentsFolder(), cStem, QLocale::c().toString(QDateTime::currentDateTime(), "yyyyMMdd_HHmmss"));
    const QString cPath = QFileDialog::getSaveFileName(this, tr("Select File to save data to..."), cProposed,
                                                       QLatin1String(kFileFilter));
    if (cPath.isEmpty()) {
        // The button shows whether a log runs: none does.
        const QSignalBlocker cBlock(mpLogAction);
        mpLogAction->setChecked(false);
        return;
    }
    const int nMinutes = QInputDialog::getInt(this, tr("Log for how long (0 == forever)"), tr("Minutes:"), 0, 0,
                                              kMaxLogMinutes, 1);
    startLog(cPath, nMinutes);
}

bool tcStripChart::startLog(const QString &arPath, int anMinutes)
{
    if (mpLogFile)
        return false;
    auto *pFile = new QFile(arPath, this);
    if (!pFile->open(QIODevice::WriteOnly | QIODevice::Append)) {
        const QString cError = pFile->errorString();
        delete pFile;
        {
            const QSignalBlocker cBlock(mpLogAction);
            mpLogAction->setChecked(false);
        }
        updateTitle(tr("- Unable to open %1").arg(QDir::toNativeSeparators(arPath)));
        tnSystem::warningDialog(tr("Unable to open file \"%1\"<br>%2").arg(QDir::toNativeSeparators(arPath), cError));
        return false;
    }
    const qint64 nNow = now();
    QString cStatus;
    mnLogEndMs = 0;
    if (anMinutes > 0) {
        // Timed by the chart's own tick against an end time: no 32-bit millisecond timer to overflow.
        mnLogEndMs = nNow + qint64(std::min(anMinutes, kMaxLogMinutes)) * 60000;
        cStatus = tr(" - End: %1").arg(QLocale::c().toString(QDateTime::fromMSecsSinceEpoch(mnLogEndMs), "hh:mm:ss a"));
    }
    mpLogFile = pFile;
    qInfo() << "tcStripChart::logData" << windowTitle() << "logging to " << arPath;
    updateTitle(cStatus);
    mbLogNumbered = false;
    mcLogColumns.clear();
    mcLogLastTime.clear();
    const QSignalBlocker cBlock(mpLogAction);
    mpLogAction->setChecked(true);
    return true;
}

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

void tcStripChart::logStep()
{
    if (!mpLogFile)
        return;
    QByteArray cOut;
    if (!mbLogNumbered) {
        numberLogColumns();
        mbLogNumbered = true;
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
            const double dLast = rLogged;
            rLogged = std::max(rLogged, pCurve->timeAt(pCurve->sampleCount() - 1));
            for (int i = pCurve->sampleCount() - 1; i >= 0 && pCurve->timeAt(i) > dLast; --i) {
                QVector<double> &rRow = cRows[qint64(pCurve->timeAt(i))];
                if (rRow.isEmpty())
                    rRow.fill(qQNaN(), nColumns);
                if (std::isnan(rRow[nColumn - 1]))
                    rRow[nColumn - 1] = pCurve->valueAt(i);
            }
        }
    }
    const QLocale cC = QLocale::c();
    for (auto cIt = cRows.cbegin(); cIt != cRows.cend(); ++cIt) {
        cOut += cC.toString(QDateTime::fromMSecsSinceEpoch(cIt.key()), tnSystem::dateTimeFormat()).toUtf8();
        for (double dValue : cIt.value()) {
            cOut += ',';
            if (!std::isnan(dValue))
                cOut += QByteArray::number(dValue, 'f', 3);
        }
        cOut += '\n';
    }
    cOut += '\n';
    if (mpLogFile->write(cOut) != cOut.size() || !mpLogFile->flush()) {
        const QString cPath = QDir::toNativeSeparators(mpLogFile->fileName());
        const QString cError = mpLogFile->errorString();
        stopLog();
        updateTitle(tr("- Unable to write %1").arg(cPath));
        tnSystem::warningDialog(tr("Unable to write to file \"%1\"<br>%2<br>Logging stopped.").arg(cPath, cError));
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

#pragma once
// Report trees for the report tests: built only through the tree's own operations.

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QString>

#include <memory>

#include "core/tcMeasurement.h"
#include "reports/tcReportGroup.h"
#include "reports/tcReportLens.h"
#include "reports/tcReportMeasurement.h"
#include "reports/tcWorkRequest.h"
#include "tcFileSizeLimit.h"

namespace reportfixtures
{
using ::tcFileSizeLimit;

// A saved lens result whose values all derive from anSeed, so that each one is recognisable.
inline tpMeasurement result(double anSeed)
{
    tpMeasurement pRecord(new tcMeasurement(tcMeasurement::eFinal));
    pRecord->meStatus = 1;
    pRecord->mnLensCT = 0.1 + anSeed / 1000.0;
    pRecord->mnPSag = 3.0 + anSeed / 100.0;
    pRecord->mnBCE = 8.0 + anSeed / 10.0;
    pRecord->mnEdgeFlat = 0.05;
    pRecord->mnOOR = 0.01 * anSeed;
    pRecord->mnFitScore = 90.0 + anSeed;
    pRecord->mvLensDiameters = {14.0 + anSeed / 10.0, 14.5 + anSeed / 10.0};
    pRecord->mvTempValues = {{0, 35.0 + anSeed}, {2, 21.0}};
    pRecord->mvActivePeaks = {QPointF(1.0, 1000.0), QPointF(1.5, 800.0)};
    pRecord->mvOpdList = {0.5};
    pRecord->mcTimestamp = QDateTime(QDate(2026, 12, 17), QTime(9, 30, 0), Qt::LocalTime);
    return pRecord;
}

inline tcReportGroup *addGroup(tcWorkRequest &arRoot, const QString &arName, const QString &arComment = QString())
{
    std::unique_ptr<tcReportGroup> pGroup(
        new tcReportGroup(arName, arComment, QStringLiteral("SL-1"), QDate(2027, 3, 1), tpLensType()));
    tcReportGroup *pRaw = pGroup.get();
    arRoot.addGroup(std::move(pGroup));
    return pRaw;
}

// Every measurement under a work request, over all its groups and lenses.
inline int measurementCount(const tcWorkRequest &arRoot)
{
    int n = 0;
    for (tcReportGroup *pGroup : arRoot.groups())
        for (tcReportLens *pLens : pGroup->lenses())
            n += pLens->childCount();
    return n;
}

inline tcReportLens *addLens(tcWorkRequest &arRoot, tcReportGroup *apGroup, const QString &arName)
{
    std::unique_ptr<tcReportLens> pLens(new tcReportLens);
    pLens->setName(arName);
    tcReportLens *pRaw = pLens.get();
    arRoot.addLens(std::move(pLens), apGroup);
    return pRaw;
}

inline tcReportMeasurement *addMeasurement(tcWorkRequest &arRoot, tcReportLens *apLens, double anSeed)
{
    std::unique_ptr<tcReportMeasurement> pItem(new tcReportMeasurement(result(anSeed)));
    tcReportMeasurement *pRaw = pItem.get();
    arRoot.addMeasurement(std::move(pItem), apLens);
    return pRaw;
}

// Runs a Python helper of the tests with arguments; its exit code (-1 when it did not finish) and output.
inline int runPython(const QString &arScript, const QStringList &arArgs, QByteArray *apOutput)
{
    QProcess cProcess;
    cProcess.start(QStringLiteral(RIZE4_PYTHON), QStringList() << arScript << arArgs);
    if (!cProcess.waitForFinished(120000)) {
        cProcess.kill();
        cProcess.waitForFinished();
        return -1;
    }
    if (apOutput)
        *apOutput = cProcess.readAllStandardOutput() + cProcess.readAllStandardError();
    return cProcess.exitStatus() == QProcess::NormalExit ? cProcess.exitCode() : -1;
}

// The records of a journal as the independent Python reader decodes them; empty when it failed.
inline QJsonArray decodeJournal(const QString &arPath, QByteArray *apOutput = nullptr)
{
    QByteArray cOutput;
    const int nCode = runPython(QStringLiteral(RIZE4_TESTS_DIR "/reports/journal_codec.py"),
                                {QStringLiteral("dump"), arPath}, &cOutput);
    if (apOutput)
        *apOutput = cOutput;
    return nCode == 0 ? QJsonDocument::fromJson(cOutput).array() : QJsonArray();
}
} // namespace reportfixtures

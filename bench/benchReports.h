#pragma once
// Report trees for the report benchmarks: lens results as the lens controller saves them.

#include <QDate>

#include <memory>

#include "core/tcMeasurement.h"
#include "reports/tcReportGroup.h"
#include "reports/tcReportLens.h"
#include "reports/tcReportMeasurement.h"
#include "reports/tcWorkRequest.h"

namespace benchReports
{
constexpr int cnPerLens = 5;
constexpr int cnLensesPerGroup = 100;

// A fitted outline with its vertices, two ellipses, four peaks and temperatures.
inline tpMeasurement savedResult(int anIndex)
{
    tpMeasurement pRecord(new tcMeasurement(tcMeasurement::eFinal));
    tcMeasurement &r = *pRecord;
    r.meStatus = 1;
    r.mnBlockId = 3;
    r.mvActivePeaks = {QPointF(1.0, 1200), QPointF(1.5, 900), QPointF(2.7, 640), QPointF(3.1, 500)};
    r.mvTempValues = {{0, 35.0}, {1, 34.9}, {8, 21.1}, {9, 21.3}};
    r.mnLensRI = 1.43;
    r.mnSalineRI = 1.335;
    r.mnLensCT = 0.0875 + anIndex * 1e-6;
    r.mnPSag = 3.456;
    tcEllipse cMain(QPointF(0.1, -0.2), 12.5, 7.05, 7.0);
    cMain.resizeVertices(36);
    r.setEllipse(cMain, 0);
    r.setEllipse(tcEllipse(QPointF(0.1, -0.2), 0.0, 6.0, 5.95), 1);
    r.mnOOR = 0.1;
    r.mnBCE = 8.6;
    r.mnEdgeFlat = 0.05;
    r.mvOpdList = {0.5, 1.2, 0.4};
    r.mnFitScore = 97.5;
    r.mvLensDiameters = {12.0, 14.1};
    r.mvLayerThicknesses = {0.05, 0.0375};
    return pRecord;
}

// Grows a report to anMeasurements measurements, five per lens and a hundred lenses per group; afAdded
// sees every item right after it was added (the journal benchmark appends it).
template <typename F>
void grow(tcWorkRequest &arRoot, int anMeasurements, F afAdded)
{
    tcReportGroup *pGroup = nullptr;
    tcReportLens *pLens = nullptr;
    for (int i = 0; i < anMeasurements; ++i) {
        if (i % (cnPerLens * cnLensesPerGroup) == 0) {
            std::unique_ptr<tcReportGroup> pNew(
                new tcReportGroup(QStringLiteral("Lot %1").arg(i), QString(), QStringLiteral("S"), QDate(), tpLensType()));
            pGroup = pNew.get();
            arRoot.addGroup(std::move(pNew));
            afAdded(pGroup);
        }
        if (i % cnPerLens == 0) {
            std::unique_ptr<tcReportLens> pNew(new tcReportLens);
            pNew->setName(QString::number(i));
            pLens = pNew.get();
            arRoot.addLens(std::move(pNew), pGroup);
            afAdded(pLens);
        }
        std::unique_ptr<tcReportMeasurement> pItem(new tcReportMeasurement(savedResult(i)));
        tcReportMeasurement *pRaw = pItem.get();
        arRoot.addMeasurement(std::move(pItem), pLens);
        afAdded(pRaw);
    }
}
} // namespace benchReports

#include "reports/tcFileIOVRD.h"

#include "reports/tcReportGroup.h"
#include "reports/tcReportLens.h"

#include <cmath>

tcFileIOVRD::tcFileIOVRD(QObject *apParent) : tcFileIOExcel(apParent)
{
    mcGroupSheetPattern = QStringLiteral("%1");
}

void tcFileIOVRD::writeRawDetailsSheet(tcXlsxDocument &arDoc)
{
    writeRawSheet(arDoc, QStringLiteral("RawData"));
}

int tcFileIOVRD::writeRawHeader(tcXlsxDocument &arDoc)
{
    writeRawHeaderRow(arDoc, 5, QStringLiteral("LensID"));
    return 6;
}

void tcFileIOVRD::writeRawRows(tcXlsxDocument &arDoc, int anRow, tcReportGroup *apGroup, tcReportLens *apLens,
                               tcReportItem *apMeasurement)
{
    arDoc.writeString(anRow, 1, apLens->name(), mpCount);
    writeRawValues(arDoc, anRow, apGroup, apLens, apMeasurement);
    // The base-curve radius from the row's own diameter, PSag and edge flat, " - " when it cannot be computed.
    // The value stored with it is the formula's, from the numbers written into those cells.
    const tcMeasurement &r = apMeasurement->measurement();
    const double nHalf = r.getLensDiameter(0) - 2.0 * r.mnEdgeFlat, nSag = r.getCorrectedPSag();
    const double nValue = nSag != 0.0 ? ((nHalf * nHalf / 4.0 + nSag * nSag) / 2.0) / nSag : std::nan("");
    const QString cRow = QString::number(anRow);
    arDoc.writeFormula(anRow, 6,
                       QStringLiteral("=IF(ISERROR((((((B%1 - 2*G%1)^2) /4) + D%1^2) /2) / D%1)%2\" - \"%2"
                                      "((((((B%1 - 2*G%1)^2) /4) + D%1^2) /2) / D%1))")
                           .replace(QLatin1String("%1"), cRow)
                           .replace(QLatin1String("%2"), mcLCListSeparator),
                       nValue, QStringLiteral(" - "));
}

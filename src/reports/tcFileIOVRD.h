#pragma once

#include "reports/tcFileIOExcel.h"

// The legacy workbook layout: group sheets named by the group alone, and the raw-data sheet "RawData"
// with its header in row 5, the lens name in column 1 and the BCE computed by a formula.
class tcFileIOVRD : public tcFileIOExcel
{
    Q_OBJECT
public:
    explicit tcFileIOVRD(QObject *apParent = nullptr);

protected:
    void writeRawDetailsSheet(tcXlsxDocument &arDoc) override;
    int writeRawHeader(tcXlsxDocument &arDoc) override;
    void writeRawRows(tcXlsxDocument &arDoc, int anRow, tcReportGroup *apGroup, tcReportLens *apLens,
                      tcReportItem *apMeasurement) override;
};

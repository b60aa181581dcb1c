/*
 * Wraps one measurement result as a node of the report tree; the values sit in the base class's
 * record, so only a version number is added to the journal here.
 */
#include "reports/tcReportMeasurement.h"

#include <QDataStream>

tcReportMeasurement::tcReportMeasurement() : tcReportItem(eMeasurement)
{
}

tcReportMeasurement::tcReportMeasurement(const tpMeasurement &apRecord) : tcReportItem(eMeasurement)
{
    if (!apRecord)
        return;
    measurement() = *apRecord;
    setComment(apRecord->getComment());
}

QString tcReportMeasurement::description() const
{
    return QStringLiteral("%1 %2").arg(typeName(type()), name());
}

void tcReportMeasurement::write(QDataStream &arStream)
{
    tcReportItem::write(arStream);
    arStream << snVersion;
}

void tcReportMeasurement::read(QDataStream &arStream)
{
    tcReportItem::read(arStream);
    quint32 nVersion = 0;
    // Consumes the trailing version, which leaves the stream at the next record's header.
    arStream >> nVersion;
}

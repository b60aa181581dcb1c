#pragma once

#include "reports/tcReportItem.h"

// One saved measurement: a copy of the lens controller's result.
class tcReportMeasurement : public tcReportItem
{
public:
    static constexpr quint32 snVersion = 0x01000000;

    tcReportMeasurement();
    // Copies the whole record and takes its comment; a null record leaves both as constructed.
    explicit tcReportMeasurement(const tpMeasurement &apRecord);

    QString description() const override;
    void write(QDataStream &arStream) override;
    void read(QDataStream &arStream) override;
};

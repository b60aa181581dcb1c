/*
 * Declares the tree node between a group and its measurements, which adds a lens type and a
 * separate trailing part of the journal record to what tcReportItem stores.
 */
#pragma once

#include "core/tcLensType.h"
#include "reports/tcReportItem.h"

class tcReportMeasurement;

// One lens; its record holds the average of its measurements.
class tcReportLens : public tcReportItem
{
public:
    // Versions only the lens's own fields; the shared part has snCmnVersion.
    static constexpr quint32 snVersion = 0x01000000;

    tcReportLens();

    tpLensType lensType() const { return mpLensType; }
    void setLensType(const tpLensType &apLensType) { mpLensType = apLensType; }

    // Reached through tcWorkRequest::addMeasurement.
    void addMeasurement(std::unique_ptr<tcReportMeasurement> apMeasurement, const QString &arOperator);

    QString description() const override;
    void update() override;
    void write(QDataStream &arStream) override;
    void read(QDataStream &arStream) override;

private:
    tpLensType mpLensType;
};

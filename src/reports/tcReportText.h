#pragma once

#include "reports/tcReportItem.h"

// A text-block record: read and skipped, never written by the system.
class tcReportText : public tcReportItem
{
public:
    static constexpr quint32 snVersion = 0x01000000;

    tcReportText();

    QString description() const override;

private:
    QString mcText; // never filled
};

#pragma once

#include "reports/tcReportItem.h"

// A journal-only record: the complete new comment of the item whose identifier is its parent identifier.
// Never placed in the tree.
class tcReportComment : public tcReportItem
{
public:
    static constexpr quint32 snVersion = 0x01000000;

    tcReportComment();

    QString description() const override;
    void write(QDataStream &arStream) override;
    void read(QDataStream &arStream) override;

private:
    QString mcText; // never filled
};

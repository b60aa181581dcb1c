#pragma once

#include <QDate>

#include "core/tcLensType.h"
#include "reports/tcReportItem.h"
#include "reports/tcReportLens.h"


// A group (lot) of lenses of one lens type, with the saline it was measured in.
class tcReportGroup : public tcReportItem
{
public:
    static constexpr quint32 snVersion = 0x01000000;

    tcReportGroup();
    tcReportGroup(const QString &arName, const QString &arComment, const QString &arSalineLot,
                  const QDate &arSalineExpiry, const tpLensType &apLensType);

    tpLensType lensType() const { return mpLensType; }
    QString salineLot() const { return mcSalineLot; }
    QDate salineExpiry() const { return mcSalineExpiry; }
    // After a read: the lens type the journal names for the group and the installation lacks; empty otherwise.
    QString missingLensType() const { return mcMissingLensType; }

    // Reached through tcWorkRequest::addLens.
    void addLens(std::unique_ptr<tcReportLens> apLens, const QString &arOperator);
    tcReportLens *findLensByName(const QString &arName) const;
    QList<tcReportLens *> lenses() const { return childrenAs<tcReportLens>(); }

    QString description() const override;
    void update() override;
    void write(QDataStream &arStream) override;
    void read(QDataStream &arStream) override;

private:
    tpLensType mpLensType;
    QString mcSalineLot;
    QDate mcSalineExpiry;
    QString mcMissingLensType;
};

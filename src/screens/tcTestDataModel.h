#pragma once

#include <QAbstractItemModel>
#include <QIcon>
#include <QStringList>

#include <memory>

#include "core/tcDebugSource.h"

class tcReportGroup;
class tcReportItem;
class tcReportLens;
class tcReportMeasurement;
class tcWorkRequest;

// The item model over an open report: groups are the top-level rows, lenses below them, measurements below
// the lenses, six columns of values. It reads the live tree on every request and caches nothing. The tree
// grows only through the add operations here, which announce each new row to the views before it exists.
// GUI thread only.
class tcTestDataModel : public QAbstractItemModel, public tcDebugSource
{
    Q_OBJECT
public:
    // The report is not owned and may be null.
    explicit tcTestDataModel(tcWorkRequest *apWorkRequest, QObject *apParent = nullptr);
    ~tcTestDataModel() override;

    QModelIndex index(int anRow, int anColumn, const QModelIndex &arParent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &arIndex) const override;
    int rowCount(const QModelIndex &arParent = QModelIndex()) const override;
    int columnCount(const QModelIndex &arParent = QModelIndex()) const override;
    QVariant data(const QModelIndex &arIndex, int anRole = Qt::DisplayRole) const override;
    QVariant headerData(int anSection, Qt::Orientation aeOrientation, int anRole = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &arIndex) const override;

    // Grow the tree (through the report's own operations) and announce the new row at the place it takes.
    tcReportGroup *addGroup(std::unique_ptr<tcReportGroup> apGroup);
    tcReportLens *addLens(std::unique_ptr<tcReportLens> apLens, tcReportGroup *apGroup);
    tcReportMeasurement *addMeasurement(std::unique_ptr<tcReportMeasurement> apMeasurement, tcReportLens *apLens);

    // Takes a measurement back out of its lens (its journal record could not be written) and re-averages.
    std::unique_ptr<tcReportItem> removeMeasurement(tcReportMeasurement *apMeasurement);

    // The column-0 index of the item, searched depth-first below arStart; invalid for null or the root.
    QModelIndex findIndex(const tcReportItem *apItem, const QModelIndex &arStart = QModelIndex()) const;
    // The group of a group, lens or measurement index; null otherwise.
    tcReportGroup *groupOf(const QModelIndex &arIndex) const;
    tcReportItem *itemOf(const QModelIndex &arIndex) const;
    // After a comment was edited: the name cells of every row below arParent (icons and tooltips) changed.
    void refreshComments(const QModelIndex &arParent = QModelIndex());

    void setDelimiter(const QString &arDelimiter) { mcDelimiter = arDelimiter; }
    QString delimiter() const { return mcDelimiter; }
    void setExpertMode(bool abOn) { mbExpert = abOn; }
    // Decimals of every value shown (the report precision): one precision for lens and measurement rows.
    void setPrecision(int anDecimals) { mnPrecision = anDecimals; }
    int precision() const { return mnPrecision; }
    QString dump() const;

private:
    QVariant groupData(const tcReportGroup *apGroup, int anColumn, int anRole) const;
    QVariant lensData(const tcReportItem *apLens, int anColumn, int anRole) const;
    QVariant measurementData(const tcReportItem *apMeasurement, int anColumn, int anRole) const;

    tcWorkRequest *mpWorkRequest; // not owned
    QStringList mcHeaders;
    QIcon mcCommentIcon;
    bool mbExpert = false;
    int mnPrecision = 3;
    QString fixed(double anValue) const;
    QString mcDelimiter = QStringLiteral("\n");
};

/*
 * Presents the report's item tree to Qt's views as rows and columns. An index carries a raw
 * pointer to its report item, so navigation and data() go straight from index to item, and an
 * index must not be used once its item is gone. data() drops the roles it does not serve and
 * passes the rest to one method for each kind of item. The methods that add or remove rows work
 * out the place first, change the tree between Qt's begin and end calls, and for a measurement
 * then signal the value cells of its lens as well.
 */
#include "screens/tcTestDataModel.h"

#include <QBrush>
#include <QTextStream>

#include "core/tcLensType.h"
#include "core/tcMeasurement.h"
#include "core/tnSystem.h"
#include "reports/tcReportGroup.h"
#include "reports/tcReportLens.h"
#include "reports/tcReportMeasurement.h"
#include "reports/tcWorkRequest.h"

namespace
{
// Must equal the number of texts in mcHeaders, because headerData() checks a section against this
// before it calls at(). Their order also has to match the column numbers in the switches of
// lensData() and measurementData(), where the last column is the default case.
const int kColumns = 6;
} // namespace

tcTestDataModel::tcTestDataModel(tcWorkRequest *apWorkRequest, QObject *apParent)
    : QAbstractItemModel(apParent), tcDebugSource("tcTestDataModel"), mpWorkRequest(apWorkRequest),
      mcHeaders({tr("Group/Lens"), tr("Diameter (mm)"), tr("ASag (mm)"), tr("PSag (mm)"), tr("CT (mm)"), tr("BCE")}),
      mcCommentIcon(QStringLiteral(":/Resources/comment_balloon.svg"))
{
}

tcTestDataModel::~tcTestDataModel() = default;

QString tcTestDataModel::fixed(double anValue) const
{
    // Fixed notation keeps trailing zeros, so with a precision of 3 the value 14.2 shows as
    // "14.200".
    return QString::number(anValue, 'f', mnPrecision);
}

tcReportItem *tcTestDataModel::itemOf(const QModelIndex &arIndex) const
{
    if (!arIndex.isValid())
        return nullptr;
    return static_cast<tcReportItem *>(arIndex.internalPointer());
}

QModelIndex tcTestDataModel::index(int anRow, int anColumn, const QModelIndex &arParent) const
{
    // Only cells of column 0 have children. rowCount() refuses other parents in the same way, and
    // the two must agree; the invalid root index passes because its column is -1.
    if (!mpWorkRequest || anRow < 0 || anColumn < 0 || anColumn >= kColumns || arParent.column() > 0)
        return QModelIndex();
    const tcReportItem *pParent = arParent.isValid() ? itemOf(arParent) : mpWorkRequest;
    tcReportItem *pChild = pParent ? pParent->child(anRow) : nullptr;
    DBGLINE(1) << "row=" << anRow << "column=" << anColumn << "parent=" << arParent
               << "parentItem->getName()=" << (pParent ? pParent->name() : QString())
               << "childItem->getName()=" << (pChild ? pChild->name() : QString());
    if (!pChild)
        return QModelIndex();
    return createIndex(anRow, anColumn, pChild);
}

QModelIndex tcTestDataModel::parent(const QModelIndex &arIndex) const
{
    const tcReportItem *pItem = itemOf(arIndex);
    if (!pItem)
        return QModelIndex();
    // Climbs one level for the parent and one more for the parent's row. For a measurement the
    // parent is its lens, and the row is the place of that lens in its group. The result is in
    // column 0, the only column that has children.
    tcReportItem *pParent = pItem->parent();
    // The root has no row: top-level groups have no parent index.
    if (!pParent || pParent == mpWorkRequest || !pParent->parent())
        return QModelIndex();
    return createIndex(pParent->parent()->indexOf(pParent), 0, pParent);
}

int tcTestDataModel::rowCount(const QModelIndex &arParent) const
{
    if (!mpWorkRequest || arParent.column() > 0)
        return 0;
    const tcReportItem *pParent = arParent.isValid() ? itemOf(arParent) : mpWorkRequest;
    // Measurements are leaves: their comments live inside them.
    if (!pParent || pParent->type() == tcReportItem::eMeasurement)
        return 0;
    return pParent->childCount();
}

int tcTestDataModel::columnCount(const QModelIndex &) const
{
    return kColumns;
}

QVariant tcTestDataModel::data(const QModelIndex &arIndex, int anRole) const
{
    const tcReportItem *pItem = itemOf(arIndex);
    if (!pItem)
        return QVariant();
    // Views ask for many more roles, such as font, alignment and check state. An invalid QVariant
    // leaves those to the view's defaults.
    if (anRole != Qt::DisplayRole && anRole != Qt::DecorationRole && anRole != Qt::ToolTipRole &&
        anRole != Qt::ForegroundRole)
        return QVariant();
    DBGLINE(1) << "index=" << tcReportItem::typeName(pItem->type()) << pItem->name();
    switch (pItem->type()) {
    case tcReportItem::eGroup:
        return groupData(static_cast<const tcReportGroup *>(pItem), arIndex.column(), anRole);
    case tcReportItem::eLens:
        return lensData(pItem, arIndex.column(), anRole);
    case tcReportItem::eMeasurement:
        return measurementData(pItem, arIndex.column(), anRole);
    default:
        return QVariant();
    }
}

QVariant tcTestDataModel::groupData(const tcReportGroup *apGroup, int anColumn, int anRole) const
{
    // A group may have no lens type; column 1 then says so in red, and its tooltip is empty.
    const tpLensType pType = apGroup->lensType();
    if (anColumn == 0) {
        if (anRole == Qt::DisplayRole)
            return apGroup->name();
        if (anRole == Qt::DecorationRole)
            return apGroup->comment().isEmpty() ? QVariant() : QVariant(mcCommentIcon);
        if (anRole == Qt::ToolTipRole)
            return apGroup->comment();
        return QVariant();
    }
    if (anColumn == 1) {
        if (anRole == Qt::DisplayRole)
            return pType ? pType->name() : tr("no lens");
        if (anRole == Qt::ToolTipRole)
            return pType ? pType->toString() : QString();
        if (anRole == Qt::ForegroundRole)
            return QBrush(pType ? Qt::black : Qt::red);
        return QVariant();
    }
    // Columns 2 to 5 of a group have an empty text, since the measured values belong to the rows
    // below it.
    return anRole == Qt::DisplayRole ? QVariant(QString()) : QVariant();
}

QVariant tcTestDataModel::lensData(const tcReportItem *apLens, int anColumn, int anRole) const
{
    const tcMeasurement &rRecord = apLens->measurement();
    if (anColumn == 0) {
        if (anRole == Qt::DisplayRole)
            return apLens->name();
        if (anRole == Qt::DecorationRole)
            return apLens->comment().isEmpty() ? QVariant() : QVariant(mcCommentIcon);
        if (anRole == Qt::ToolTipRole)
            return apLens->comment();
        return QVariant();
    }
    // The tooltip of a value cell repeats its text, so both roles share the switch below.
    if (anRole != Qt::DisplayRole && anRole != Qt::ToolTipRole)
        return QVariant();
    switch (anColumn) {
    case 1:
        return fixed(rRecord.getLensDiameter(0));
    case 2:
        return fixed(rRecord.getASag());
    case 3:
        return fixed(rRecord.getCorrectedPSag());
    case 4:
        return fixed(rRecord.getLensCT());
    default:
        return fixed(rRecord.mnBCE);
    }
}

QVariant tcTestDataModel::measurementData(const tcReportItem *apMeasurement, int anColumn, int anRole) const
{
    const tcMeasurement &rRecord = apMeasurement->measurement();
    const tcReportItem *pLens = apMeasurement->parent();
    const QString cLensName = pLens ? pLens->name() : QString();
    if (anColumn == 0) {
        // mnIndex counts from 0 but is shown from 1: the measurement with index 0 of lens "A7"
        // reads "A7.1".
        if (anRole == Qt::DisplayRole)
            return QStringLiteral("%1.%2").arg(cLensName).arg(rRecord.mnIndex + 1);
        if (anRole == Qt::DecorationRole)
            return apMeasurement->comment().isEmpty() ? QVariant() : QVariant(mcCommentIcon);
        if (anRole == Qt::ToolTipRole) {
            QString cTip = QStringLiteral("Lens: ") + cLensName + QStringLiteral(" Measurement: ") +
                           apMeasurement->name() + QLatin1Char('\n') + apMeasurement->comment();
            // Expert mode adds the whole record, as its stream operator writes it, below a dashed
            // line.
            if (mbExpert) {
                QString cDump;
                QTextStream cStream(&cDump);
                cStream << rRecord;
                cStream.flush();
                cTip += QStringLiteral("\n----------------\n") + QStringLiteral("\n") + QStringLiteral("\n") + cDump;
            }
            return cTip;
        }
        return QVariant();
    }
    if (anRole == Qt::DecorationRole)
        return QVariant();
    switch (anColumn) {
    // Lists each diameter of the measurement, one to a line with the default delimiter. A record
    // without diameters gives an empty cell.
    case 1: {
        QStringList cDiameters;
        for (double rDiameter : rRecord.mvLensDiameters)
            cDiameters << fixed(rDiameter);
        return cDiameters.join(mcDelimiter);
    }
    case 2:
        return fixed(rRecord.getASag());
    case 3:
        return fixed(rRecord.getCorrectedPSag());
    case 4: {
        QString cText = fixed(rRecord.getLensCT());
        // Layers are added only when there are at least two. A thickness of 0.35 with layers 0.1
        // and 0.25 and a delimiter of "/" reads "0.350[0.100/0.250]"; with one layer it stays
        // "0.350".
        if (rRecord.mvLayerThicknesses.size() > 1) {
            QStringList cLayers;
            for (double rLayer : rRecord.mvLayerThicknesses)
                cLayers << fixed(rLayer);
            cText += QStringLiteral("[") + cLayers.join(mcDelimiter) + QStringLiteral("]");
        }
        return cText;
    }
    default:
        return fixed(rRecord.mnBCE);
    }
}

QVariant tcTestDataModel::headerData(int anSection, Qt::Orientation aeOrientation, int anRole) const
{
    if (aeOrientation != Qt::Horizontal || anRole != Qt::DisplayRole || anSection < 0 || anSection >= kColumns)
        return QVariant();
    return mcHeaders.at(anSection);
}

Qt::ItemFlags tcTestDataModel::flags(const QModelIndex &arIndex) const
{
    // No index is editable: comments change outside the model, which then needs a call of
    // refreshComments().
    if (!arIndex.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

tcReportGroup *tcTestDataModel::addGroup(std::unique_ptr<tcReportGroup> apGroup)
{
    if (!mpWorkRequest || !apGroup)
        return nullptr;
    // Taken before the move, after which apGroup no longer holds the item.
    tcReportGroup *pGroup = apGroup.get();
    // A new group goes to the end; the lens re-sort that follows keeps every sorted group as it is.
    const int nRow = mpWorkRequest->childCount();
    beginInsertRows(QModelIndex(), nRow, nRow);
    mpWorkRequest->addGroup(std::move(apGroup));
    endInsertRows();
    return pGroup;
}

tcReportLens *tcTestDataModel::addLens(std::unique_ptr<tcReportLens> apLens, tcReportGroup *apGroup)
{
    if (!mpWorkRequest || !apLens || !apGroup)
        return nullptr;
    tcReportLens *pLens = apLens.get();
    // The group keeps its lenses in numeric-aware order (a stable sort of a sorted list): the new lens lands
    // after every lens it does not sort before.
    int nRow = 0;
    // Counts the lenses that the new one does not sort before. With lenses 1, 2 and 10, a new lens
    // 3 passes 1 and 2 but not 10 and gets row 2; a lens of equal name goes after its namesake.
    // The row announced here must be the one the report then uses, or the views get out of step
    // with the tree.
    for (const tcReportLens *pOther : apGroup->lenses())
        if (!tnSystem::versionLessThan(pLens->name(), pOther->name()))
            ++nRow;
    // The group must already be in this report. findIndex() gives an invalid index for a stranger,
    // and the views would take that for the top level.
    beginInsertRows(findIndex(apGroup), nRow, nRow);
    mpWorkRequest->addLens(std::move(apLens), apGroup);
    endInsertRows();
    return pLens;
}

tcReportMeasurement *tcTestDataModel::addMeasurement(std::unique_ptr<tcReportMeasurement> apMeasurement,
                                                     tcReportLens *apLens)
{
    if (!mpWorkRequest || !apMeasurement || !apLens)
        return nullptr;
    tcReportMeasurement *pMeasurement = apMeasurement.get();
    // Both the index and the row are read before the tree changes, as beginInsertRows() needs the
    // place the row is about to take. As with a group, the new row goes to the end.
    const QModelIndex cLens = findIndex(apLens);
    const int nRow = apLens->childCount();
    beginInsertRows(cLens, nRow, nRow);
    mpWorkRequest->addMeasurement(std::move(apMeasurement), apLens);
    endInsertRows();
    // The lens row shows the new average.
    emit dataChanged(index(cLens.row(), 1, cLens.parent()), index(cLens.row(), kColumns - 1, cLens.parent()));
    return pMeasurement;
}

// The caller owns the item returned; null comes back when the measurement is null or has no
// parent.
std::unique_ptr<tcReportItem> tcTestDataModel::removeMeasurement(tcReportMeasurement *apMeasurement)
{
    tcReportItem *pLens = apMeasurement ? apMeasurement->parent() : nullptr;
    if (!pLens)
        return nullptr;
    const QModelIndex cLens = findIndex(pLens);
    // The row can be found only while the measurement is still attached to its lens.
    const int nRow = pLens->indexOf(apMeasurement);
    beginRemoveRows(cLens, nRow, nRow);
    std::unique_ptr<tcReportItem> pTaken = pLens->detachChild(apMeasurement);
    endRemoveRows();
    // Runs once the row is gone, so the lens is brought up to date without it before its value
    // cells are announced. The signal starts at column 1 because the name cell holds no measured
    // value.
    pLens->update();
    emit dataChanged(index(cLens.row(), 1, cLens.parent()), index(cLens.row(), kColumns - 1, cLens.parent()));
    return pTaken;
}

QModelIndex tcTestDataModel::findIndex(const tcReportItem *apItem, const QModelIndex &arStart) const
{
    if (!apItem || apItem == mpWorkRequest || !mpWorkRequest)
        return QModelIndex();
    // Every item knows its parent: climb to the start instead of searching the whole tree below it.
    const tcReportItem *pStart = arStart.isValid() ? itemOf(arStart) : mpWorkRequest;
    // The climb starts at the parent, so an item is not found below itself. If it runs out of
    // parents without meeting the start, the item lies elsewhere and the result is invalid.
    const tcReportItem *pAncestor = apItem->parent();
    while (pAncestor && pAncestor != pStart) {
        DBGLINE(2) << "Item" << pAncestor->name() << "Child" << apItem->name();
        pAncestor = pAncestor->parent();
    }
    tcReportItem *pParent = apItem->parent();
    if (!pAncestor || !pParent)
        return QModelIndex();
    const int nRow = pParent->indexOf(apItem);
    return nRow < 0 ? QModelIndex() : createIndex(nRow, 0, const_cast<tcReportItem *>(apItem));
}

tcReportGroup *tcTestDataModel::groupOf(const QModelIndex &arIndex) const
{
    tcReportItem *pItem = itemOf(arIndex);
    // Ends at a group or at null, which is what makes the cast below correct.
    while (pItem && pItem->type() != tcReportItem::eGroup)
        pItem = pItem->parent();
    return static_cast<tcReportGroup *>(pItem);
}

void tcTestDataModel::refreshComments(const QModelIndex &arParent)
{
    // rowCount() is 0 for measurements, which ends the recursion. The early return also keeps the
    // signal below from asking for row -1.
    const int nRows = rowCount(arParent);
    if (nRows == 0)
        return;
    // Both corners of dataChanged() must share one parent, so each level sends its own signal
    // instead of one for the whole tree.
    emit dataChanged(index(0, 0, arParent), index(nRows - 1, 0, arParent),
                     {Qt::DisplayRole, Qt::DecorationRole, Qt::ToolTipRole});
    for (int nRow = 0; nRow < nRows; ++nRow)
        refreshComments(index(nRow, 0, arParent));
}

QString tcTestDataModel::dump() const
{
    QString cText = QStringLiteral("Parent Index %1,%2 = %3").arg(-1).arg(-1).arg(mpWorkRequest ? mpWorkRequest->name() : QStringLiteral("none"));
    // Covers the top-level rows only; a group with an empty name is shown as dashes.
    for (int nRow = 0; nRow < rowCount(); ++nRow) {
        const QString cName = data(index(nRow, 0)).toString();
        cText += QLatin1Char('\n') + (cName.isEmpty() ? QStringLiteral("---") : cName);
    }
    return cText;
}

/*
 * Feeds a table view with a list of peaks that is padded to a fixed height: rowCount() stays at 16
 * while data() returns nothing for rows past the end of mvRows. Changes of the list go through a
 * model reset, as the row count does not move, and a change of decimals only marks the number
 * columns.
 */
#include "plots/tcModelData.h"

tcModelData::tcModelData(QObject *apParent) : QAbstractTableModel(apParent) {}

int tcModelData::rowCount(const QModelIndex &arParent) const
{
    return arParent.isValid() ? 0 : cnFixedRows;
}

int tcModelData::columnCount(const QModelIndex &arParent) const
{
    return arParent.isValid() ? 0 : 5;
}

QVariant tcModelData::data(const QModelIndex &arIndex, int anRole) const
{
    const int nRow = arIndex.row();
    if (!arIndex.isValid() || nRow < 0 || nRow >= mvRows.size())
        return QVariant();
    const int nColumn = arIndex.column();
    if (anRole == Qt::TextAlignmentRole)
        return nColumn == 0 ? int(Qt::AlignCenter) : int(Qt::AlignRight | Qt::AlignVCenter);
    if (anRole != Qt::DisplayRole)
        return QVariant();
    const tsPeakRow &rRow = mvRows.at(nRow);
    switch (nColumn) {
    case 0:
        return QString::number(nRow + 1);
    case 1:
        return QString::number(rRow.mdPosition, 'f', mnDecimals);
    case 2:
        return QString::number(rRow.mdAmplitude, 'f', mnDecimals);
    case 3:
        // The first row has no previous peak, so its difference is left blank instead of showing
        // 0.
        return nRow == 0 ? QString() : QString::number(rRow.mdOpd, 'f', mnDecimals);
    default:
        return QString();
    }
}

QVariant tcModelData::headerData(int anSection, Qt::Orientation aeOrientation, int anRole) const
{
    if (anRole != Qt::DisplayRole)
        return QVariant();
    if (aeOrientation == Qt::Vertical)
        return anSection;
    switch (anSection) {
    case 0:
        return tr("No.");
    case 1:
        return tr("Peak Position");
    case 2:
        return tr("Amplitude");
    case 3:
        return tr("OPD");
    default:
        return QVariant();
    }
}

bool tcModelData::removeRows(int anRow, int anCount, const QModelIndex &)
{
    if (anCount <= 0 || anRow < 0 || anRow + anCount > cnFixedRows)
        return false;
    beginResetModel();
    mvRows.clear();
    endResetModel();
    return true;
}

void tcModelData::setRows(const QVector<tsPeakRow> &arRows)
{
    beginResetModel();
    // Rows past the sixteenth are dropped, so mvRows fits the rows reported to the view.
    mvRows = arRows.mid(0, cnFixedRows);
    endResetModel();
}

void tcModelData::setDecimals(int anDecimals)
{
    // Clamped to 0 to 6, so 9 becomes 6. Column 0 holds the row number and does not depend on it.
    mnDecimals = qBound(0, anDecimals, 6);
    if (!mvRows.isEmpty())
        emit dataChanged(index(0, 1), index(cnFixedRows - 1, 3), {Qt::DisplayRole});
}

/*
 * Presents a list of shared lens types as a read-only table for a view or a sorting proxy. Rows
 * enter through append and leave through removeRows, both of which announce the change so that
 * attached views stay in step. The data method turns one lens into a text or number per column,
 * and its column numbers must match the order of the titles in headerData.
 */
#include "vision/tcLensTableModel.h"

#include <QStringList>

#include <algorithm>

namespace
{
// Fixed three decimals: (0.5, -1.25) becomes "0.500,-1.250".
QString pairText(const QPointF &arPair)
{
    return QStringLiteral("%1,%2").arg(arPair.x(), 0, 'f', 3).arg(arPair.y(), 0, 'f', 3);
}
} // namespace

tcLensTableModel::tcLensTableModel(QObject *apParent) : QAbstractTableModel(apParent)
{
}

void tcLensTableModel::append(const QVector<tpLensType> &arLenses)
{
    // An empty list would announce a range whose last row lies before its first.
    if (arLenses.isEmpty())
        return;
    // The last row is inclusive: adding 2 lenses to 3 announces rows 3 to 4.
    beginInsertRows(QModelIndex(), mvLenses.size(), mvLenses.size() + arLenses.size() - 1);
    mvLenses += arLenses;
    endInsertRows();
}

int tcLensTableModel::rowCount(const QModelIndex &) const
{
    return mvLenses.size();
}

int tcLensTableModel::columnCount(const QModelIndex &) const
{
    return cnColumns;
}

QVariant tcLensTableModel::data(const QModelIndex &arIndex, int anRole) const
{
    if (!arIndex.isValid() || arIndex.row() >= mvLenses.size() || arIndex.column() >= cnColumns)
        return QVariant();
    // Only the name column is aligned left.
    if (anRole == Qt::TextAlignmentRole)
        return int((arIndex.column() == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
    if (anRole != Qt::DisplayRole)
        return QVariant();
    const tpLensType &pLens = mvLenses.at(arIndex.row());
    // A null entry keeps its row but shows blank cells.
    if (!pLens)
        return QVariant();
    switch (arIndex.column()) {
    case 0:
        return pLens->name();
    case 1: {
        QStringList cDiameters;
        // All diameters share one cell, as in "70.000,75.000", so this column holds text.
        for (int n = 0; n < pLens->diameterCount(); ++n)
            cDiameters << QString::number(pLens->getDiameterMM(n), 'f', 3);
        return cDiameters.join(QLatin1Char(','));
    }
    case 2:
        // A lens without layer entries is shown as having one layer.
        return std::max(1, pLens->layerCount());
    case 3:
        // Layer 0 is read only if it exists; the 0.0 keeps the cell numeric for sorting.
        return pLens->layerCount() > 0 ? pLens->getGroupIndex(0) : 0.0;
    case 4:
        return pLens->getEdgeFlatMM();
    case 5:
        return pLens->getMaxCTMM();
    case 6:
        return pLens->getOORToleranceMM();
    case 7:
        return pairText(pLens->getDiameterCoeffs());
    case 8:
        return pairText(pLens->getSagCoeffs());
    case 9:
        return pairText(pLens->getCTCoeffs());
    case 10:
        return pairText(pLens->getPSagOORCoeffs());
    default:
        return QVariant();
    }
}

QVariant tcLensTableModel::headerData(int anSection, Qt::Orientation aeOrientation, int anRole) const
{
    if (anRole != Qt::DisplayRole)
        return QVariant();
    // Rows are numbered from 0.
    if (aeOrientation == Qt::Vertical)
        return QString::number(anSection);
    // Same order as the cases in data(). The array is sized by cnColumns, so a new column needs a
    // title here, or its pointer would be null.
    static const char *const capHeaders[cnColumns] = {"Name",      "Diameter",    "# Layers",     "R.I.",
                                                      "Edge Flat", "Max CT",      "Max OOR",      "Dia. Coeffs",
                                                      "ASag. Coeffs", "CT. Coeffs", "PSag. Coeffs"};
    if (anSection < 0 || anSection >= cnColumns)
        return QVariant();
    return tr(capHeaders[anSection]);
}

bool tcLensTableModel::removeRows(int anRow, int anCount, const QModelIndex &arParent)
{
    // All or nothing: with 5 rows, removing 2 from row 3 is accepted, and from row 4 refused.
    if (anCount <= 0 || anRow < 0 || anRow + anCount > rowCount(arParent))
        return false;
    beginRemoveRows(arParent, anRow, anRow + anCount - 1);
    mvLenses.remove(anRow, anCount);
    endRemoveRows();
    return true;
}

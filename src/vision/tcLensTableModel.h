#pragma once

#include <QAbstractTableModel>
#include <QVector>

#include "core/tcLensType.h"

// The lens types of the lens-types file, one row each in file order, one column per defining value.
// Columns 2 to 6 hold numbers so that sorting by them is numeric.
class tcLensTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int cnColumns = 11;

    explicit tcLensTableModel(QObject *apParent = nullptr);

    // Appends the lens types as rows, in one insertion.
    void append(const QVector<tpLensType> &arLenses);

    int rowCount(const QModelIndex &arParent = QModelIndex()) const override;
    int columnCount(const QModelIndex &arParent = QModelIndex()) const override;
    QVariant data(const QModelIndex &arIndex, int anRole = Qt::DisplayRole) const override;
    QVariant headerData(int anSection, Qt::Orientation aeOrientation, int anRole = Qt::DisplayRole) const override;
    bool removeRows(int anRow, int anCount, const QModelIndex &arParent = QModelIndex()) override;

private:
    QVector<tpLensType> mvLenses;
};

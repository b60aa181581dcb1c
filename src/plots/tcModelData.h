#pragma once

#include <QAbstractTableModel>
#include <QVector>

// The peaks of the latest measurement: always 16 rows, the first ones filled. GUI thread only.
class tcModelData : public QAbstractTableModel
{
    Q_OBJECT
public:
    struct tsPeakRow
    {
        double mdPosition; // mm of optical path
        double mdAmplitude;
        double mdOpd; // position minus the previous row's; 0 in the first row
    };
    static constexpr int cnFixedRows = 16;

    explicit tcModelData(QObject *apParent = nullptr);

    int rowCount(const QModelIndex &arParent = QModelIndex()) const override;
    int columnCount(const QModelIndex &arParent = QModelIndex()) const override;
    QVariant data(const QModelIndex &arIndex, int anRole = Qt::DisplayRole) const override;
    QVariant headerData(int anSection, Qt::Orientation aeOrientation, int anRole = Qt::DisplayRole) const override;
    // Refuses anything but a range inside the fixed rows; then empties the whole list.
    bool removeRows(int anRow, int anCount, const QModelIndex &arParent = QModelIndex()) override;

    void setRows(const QVector<tsPeakRow> &arRows);
    int filledRows() const { return mvRows.size(); }
    void setDecimals(int anDecimals);
    int decimals() const { return mnDecimals; }

private:
    QVector<tsPeakRow> mvRows;
    int mnDecimals = 3;
};

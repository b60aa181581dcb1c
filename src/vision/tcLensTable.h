#pragma once

#include <QVector>
#include <QWidget>

#include "core/tcLensType.h"

class QLabel;
class QTableView;
class tcLensTableModel;

// Every lens type of the loaded lens-types file in a sortable table, under a caption naming the file, its
// version and the number of types. Follows the platform data's lens-type reloads. GUI thread only.
class tcLensTable : public QWidget
{
    Q_OBJECT
public:
    explicit tcLensTable(QWidget *apParent = nullptr);

    QLabel *caption() const { return mpCaption; }
    QTableView *view() const { return mpView; }
    tcLensTableModel *model() const { return mpModel; }

public slots:
    void reload();
    void setLenses(const QVector<tpLensType> &avData);

private:
    QLabel *mpCaption;                  // child
    QTableView *mpView;                 // child
    tcLensTableModel *mpModel = nullptr; // child; replaced with its proxy by setLenses
};

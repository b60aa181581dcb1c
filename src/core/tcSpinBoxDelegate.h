/*
 * Declares the hooks through which an item view creates, fills, places and reads back the editor
 * of a cell. The limit belongs to the editor, so a model value outside it stays until that cell is
 * edited.
 */
#pragma once

#include <QStyledItemDelegate>

// Edits an integer cell with a frameless spin box limited to 0..100.
class tcSpinBoxDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit tcSpinBoxDelegate(QObject *apParent = nullptr);

    QWidget *createEditor(QWidget *apParent, const QStyleOptionViewItem &arOption,
                          const QModelIndex &arIndex) const override;
    void setEditorData(QWidget *apEditor, const QModelIndex &arIndex) const override;
    void setModelData(QWidget *apEditor, QAbstractItemModel *apModel, const QModelIndex &arIndex) const override;
    void updateEditorGeometry(QWidget *apEditor, const QStyleOptionViewItem &arOption,
                              const QModelIndex &arIndex) const override;
};

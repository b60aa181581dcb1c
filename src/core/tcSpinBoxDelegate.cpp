/*
 * Edits a model cell in a spin box: the value is read from the edit role into the editor, and the
 * editor's value is written back to the same role when the view commits.
 */
#include "core/tcSpinBoxDelegate.h"

#include <QSpinBox>

tcSpinBoxDelegate::tcSpinBoxDelegate(QObject *apParent) : QStyledItemDelegate(apParent) {}

QWidget *tcSpinBoxDelegate::createEditor(QWidget *apParent, const QStyleOptionViewItem &,
                                         const QModelIndex &) const
{
    auto *pEditor = new QSpinBox(apParent);
    pEditor->setFrame(false);
    // setValue() clamps to this range: a cell holding 150 opens as 100, and 100 is written if the
    // edit is committed.
    pEditor->setRange(0, 100);
    return pEditor;
}

void tcSpinBoxDelegate::setEditorData(QWidget *apEditor, const QModelIndex &arIndex) const
{
    // A cell whose value does not convert to an integer opens as 0.
    if (auto *pSpin = qobject_cast<QSpinBox *>(apEditor))
        pSpin->setValue(arIndex.model()->data(arIndex, Qt::EditRole).toInt());
}

void tcSpinBoxDelegate::setModelData(QWidget *apEditor, QAbstractItemModel *apModel, const QModelIndex &arIndex) const
{
    auto *pSpin = qobject_cast<QSpinBox *>(apEditor);
    if (!pSpin)
        return;
    // Text typed but not yet committed with Return still counts.
    pSpin->interpretText();
    apModel->setData(arIndex, pSpin->value(), Qt::EditRole);
}

void tcSpinBoxDelegate::updateEditorGeometry(QWidget *apEditor, const QStyleOptionViewItem &arOption,
                                             const QModelIndex &) const
{
    apEditor->setGeometry(arOption.rect);
}

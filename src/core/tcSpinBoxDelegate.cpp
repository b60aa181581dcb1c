#include "core/tcSpinBoxDelegate.h"

#include <QSpinBox>

tcSpinBoxDelegate::tcSpinBoxDelegate(QObject *apParent) : QStyledItemDelegate(apParent) {}

QWidget *tcSpinBoxDelegate::createEditor(QWidget *apParent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    QSpinBox *pEditor = new QSpinBox(apParent);
    pEditor->setFrame(false);
    pEditor->setRange(0, 100);
    return pEditor;
}

void tcSpinBoxDelegate::setEditorData(QWidget *apEditor, const QModelIndex &arIndex) const
{
    QSpinBox *pBox = static_cast<QSpinBox *>(apEditor);
    pBox->setValue(arIndex.model()->data(arIndex, Qt::EditRole).toInt());
}

void tcSpinBoxDelegate::setModelData(QWidget *apEditor, QAbstractItemModel *apModel, const QModelIndex &arIndex) const
{
    QSpinBox *pBox = static_cast<QSpinBox *>(apEditor);
    // A typed value counts even when the cell is left without Return.
    pBox->interpretText();
    apModel->setData(arIndex, pBox->value(), Qt::EditRole);
}

void tcSpinBoxDelegate::updateEditorGeometry(QWidget *apEditor, const QStyleOptionViewItem &arOption,
                                             const QModelIndex &) const
{
    apEditor->setGeometry(arOption.rect);
}

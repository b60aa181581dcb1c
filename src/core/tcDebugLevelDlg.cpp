/*
 * Shows the registered debug sources as a two-level tree, names on top and one row per instance
 * below, and writes edited levels back to the registry. refill() merges the registry's current
 * state into the tree when the dialog is shown and after a level change. A double click on a level
 * cell records its row in mpEditedItem and opens the editor; a change signal counts as an edit
 * just for that row. Slots that change levels request the refill through the event loop instead of
 * calling it.
 */
#include "core/tcDebugLevelDlg.h"

#include "core/tcDebugSource.h"
#include "core/tcSpinBoxDelegate.h"
#include "ui_tcDebugLevelDlg.h"

#include <QTreeWidget>


tcDebugLevelDlg::tcDebugLevelDlg(QWidget *apParent) : QDialog(apParent), mpUi(new Ui::tcDebugLevelDlg)
{
    mpUi->setupUi(this);
    mpUi->treeWidget->setItemDelegateForColumn(1, new tcSpinBoxDelegate(this));
    connect(mpUi->treeWidget, &QTreeWidget::itemDoubleClicked, this, &tcDebugLevelDlg::treeItemDoubleClicked);
    connect(mpUi->treeWidget, &QTreeWidget::itemChanged, this, &tcDebugLevelDlg::treeItemChanged);
    connect(mpUi->pushButtonClearAll, &QPushButton::clicked, this, &tcDebugLevelDlg::clearAll);
}

tcDebugLevelDlg::~tcDebugLevelDlg() = default;

void tcDebugLevelDlg::showEvent(QShowEvent *apEvent)
{
    refill();
    QDialog::showEvent(apEvent);
}

void tcDebugLevelDlg::queueRefill()
{
    // Not from inside the tree's own change notification; several requests give one refill.
    if (mbRefillQueued)
        return;
    // refill() clears the flag as it starts, so a request made after that queues a new run.
    mbRefillQueued = true;
    QMetaObject::invokeMethod(this, &tcDebugLevelDlg::refill, Qt::QueuedConnection);
}

void tcDebugLevelDlg::clearAll()
{
    tcDebugSource::setAllDebugLevels(0);
    queueRefill();
}

void tcDebugLevelDlg::treeItemDoubleClicked(QTreeWidgetItem *apItem, int anColumn)
{
    // Name rows only expand or collapse (the tree does that itself).
    if (anColumn != 1 || !apItem || !apItem->parent())
        return;
    // Recorded before the editor opens, because treeItemChanged() ignores changes to other rows.
    mpEditedItem = apItem;
    mpUi->treeWidget->editItem(apItem, 1);
}

void tcDebugLevelDlg::treeItemChanged(QTreeWidgetItem *apItem, int anColumn)
{
    // Changes made by refill() are not edits.
    if (!apItem || apItem != mpEditedItem)
        return;
    bool bOk = false;
    int nLevel = apItem->text(anColumn).toInt(&bOk);
    // Text that is not a number counts as level 0, for example "abc".
    if (!bOk)
        nLevel = 0;
    QTreeWidgetItem *pParent = apItem->parent();
    if (pParent)
        tcDebugSource::setDebugLevelOf(pParent->text(0), apItem->text(0), nLevel);
    mpEditedItem = nullptr;
    queueRefill();
}

void tcDebugLevelDlg::refill()
{
    mbRefillQueued = false;
    mpEditedItem = nullptr;
    QTreeWidget *pTree = mpUi->treeWidget;
    // With sorting on, insertions and text changes could move rows while the loops below walk them
    // by index.
    pTree->setSortingEnabled(false);

    QStringList cNames = tcDebugSource::sourceNames();
    // The registry gives one name per source, so two sources sharing a name list it twice.
    cNames.removeDuplicates();
    for (const QString &rName : qAsConst(cNames)) {
        QTreeWidgetItem *pNameRow = nullptr;
        for (int i = 0; i < pTree->topLevelItemCount() && !pNameRow; ++i) {
            if (pTree->topLevelItem(i)->text(0) == rName)
                pNameRow = pTree->topLevelItem(i);
        }
        if (!pNameRow) {
            pNameRow = new QTreeWidgetItem(pTree, QStringList(rName));
            pNameRow->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        }

        // Copies taken under the registry lock: a source may die on its own thread meanwhile.
        for (const tcDebugSource::tsSourceInfo &rInfo : tcDebugSource::sourceInfos(rName)) {
            const QString cLevel = QString::number(rInfo.mnLevel);
            QTreeWidgetItem *pRow = nullptr;
            for (int i = 0; i < pNameRow->childCount() && !pRow; ++i) {
                if (pNameRow->child(i)->text(0) == rInfo.mcId)
                    pRow = pNameRow->child(i);
            }
            if (pRow) {
                pRow->setText(1, cLevel);
            } else {
                pRow = new QTreeWidgetItem(pNameRow, QStringList{rInfo.mcId, cLevel});
                pRow->setFlags(Qt::ItemIsEnabled | Qt::ItemIsEditable);
                // Only a newly added row opens its group; updating existing rows leaves a group
                // the operator collapsed closed.
                if (rInfo.mnLevel != 0)
                    pNameRow->setExpanded(true);
            }
        }
    }

    pTree->setSortingEnabled(true);
    pTree->sortByColumn(0, Qt::AscendingOrder);
    pTree->resizeColumnToContents(0);
}

#include "core/tcDebugLevelDlg.h"

#include "core/tcDebugSource.h"
#include "core/tcSpinBoxDelegate.h"
#include "ui_tcDebugLevelDlg.h"

#include <QMap>
#include <QTreeWidget>

namespace
{
// Each instance row keeps the sources it stands for, as addresses that are only ever compared
// (never dereferenced): a source may be destroyed on its own thread while the dialog is open.
constexpr int cnSourcesRole = Qt::UserRole;

QVariantList addressesOf(const QList<tcDebugSource *> &arSources)
{
    QVariantList cList;
    for (tcDebugSource *pSource : arSources)
        cList.append(QVariant::fromValue(reinterpret_cast<quintptr>(pSource)));
    return cList;
}
} // namespace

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
    mbRefillQueued = true;
    QMetaObject::invokeMethod(this, &tcDebugLevelDlg::refill, Qt::QueuedConnection);
}

void tcDebugLevelDlg::clearAll()
{
    QStringList cNames = tcDebugSource::sourceNames();
    cNames.removeDuplicates();
    for (const QString &rName : qAsConst(cNames)) {
        for (tcDebugSource *pSource : tcDebugSource::sourcesNamed(rName))
            tcDebugSource::setLevelIfRegistered(pSource, 0);
    }
    queueRefill();
}

void tcDebugLevelDlg::treeItemDoubleClicked(QTreeWidgetItem *apItem, int anColumn)
{
    // Name rows only expand or collapse (the tree does that itself).
    if (anColumn != 1 || !apItem || !apItem->parent())
        return;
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
    if (!bOk)
        nLevel = 0;
    QTreeWidgetItem *pParent = apItem->parent();
    if (pParent) {
        const QVariantList cRowSources = apItem->data(0, cnSourcesRole).toList();
        for (tcDebugSource *pSource : tcDebugSource::sourcesNamed(pParent->text(0))) {
            if (cRowSources.contains(QVariant::fromValue(reinterpret_cast<quintptr>(pSource))))
                tcDebugSource::setLevelIfRegistered(pSource, nLevel);
        }
    }
    mpEditedItem = nullptr;
    queueRefill();
}

void tcDebugLevelDlg::refill()
{
    mbRefillQueued = false;
    mpEditedItem = nullptr;
    QTreeWidget *pTree = mpUi->treeWidget;
    pTree->setSortingEnabled(false);

    QStringList cNames = tcDebugSource::sourceNames();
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

        // Sources sharing an id share a row. Reading id and level of a listed source races with its
        // destruction on another thread; the registry offers no snapshot of them under its lock.
        QMap<QString, QList<tcDebugSource *>> cById;
        QMap<QString, int> cLevelById;
        for (tcDebugSource *pSource : tcDebugSource::sourcesNamed(rName)) {
            const QString cId = pSource->debugId();
            if (!cById.contains(cId))
                cLevelById.insert(cId, pSource->debugLevel());
            cById[cId].append(pSource);
        }

        // Rows of sources that are gone keep their last level but stand for nothing any more.
        for (int i = 0; i < pNameRow->childCount(); ++i) {
            QTreeWidgetItem *pChild = pNameRow->child(i);
            if (!cById.contains(pChild->text(0)))
                pChild->setData(0, cnSourcesRole, QVariantList());
        }
        for (auto it = cById.cbegin(); it != cById.cend(); ++it) {
            const QString cLevel = QString::number(cLevelById.value(it.key()));
            QTreeWidgetItem *pRow = nullptr;
            for (int i = 0; i < pNameRow->childCount() && !pRow; ++i) {
                if (pNameRow->child(i)->text(0) == it.key())
                    pRow = pNameRow->child(i);
            }
            if (pRow) {
                pRow->setText(1, cLevel);
            } else {
                pRow = new QTreeWidgetItem(pNameRow, QStringList{it.key(), cLevel});
                pRow->setFlags(Qt::ItemIsEnabled | Qt::ItemIsEditable);
                if (cLevelById.value(it.key()) != 0)
                    pNameRow->setExpanded(true);
            }
            pRow->setData(0, cnSourcesRole, addressesOf(it.value()));
        }
    }

    pTree->setSortingEnabled(true);
    pTree->sortByColumn(0, Qt::AscendingOrder);
    pTree->resizeColumnToContents(0);
}

/*
 * Shows the platform data's lens types in a sortable table under a caption. The constructor builds
 * the widgets and fills them through reload, which runs again whenever the platform data signals
 * lensTypesChanged. With a lens file configured, reload writes the caption and passes the list to
 * setLenses, which puts a fresh model and sorting proxy behind the view.
 */
#include "vision/tcLensTable.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSortFilterProxyModel>
#include <QTableView>

#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "vision/tcLensTableModel.h"

tcLensTable::tcLensTable(QWidget *apParent) : QWidget(apParent)
{
    auto *pLayout = new QGridLayout(this);
    pLayout->setSpacing(0);
    pLayout->setContentsMargins(0, 0, 0, 0);
    mpCaption = new QLabel(this);
    mpCaption->setObjectName(QStringLiteral("label"));
    mpCaption->setTextFormat(Qt::PlainText);
    pLayout->addWidget(mpCaption, 0, 0);
    mpView = new QTableView(this);
    mpView->setObjectName(QStringLiteral("tableView"));
    mpView->setSortingEnabled(true);
    mpView->setAlternatingRowColors(true);
    mpView->setSelectionMode(QAbstractItemView::NoSelection);
    pLayout->addWidget(mpView, 1, 0);
    connect(tcPlatformData::instance(), &tcPlatformData::lensTypesChanged, this, &tcLensTable::reload);
    // Last, because reload writes to the caption and the view.
    reload();
}

void tcLensTable::reload()
{
    const QString cFile = tcSettings::getSettings()->value(QStringLiteral("lensesFile")).toString();
    if (!cFile.isEmpty()) {
        tcPlatformData *pPlatform = tcPlatformData::instance();
        const QVector<tpLensType> vLenses = pPlatform->lensTypes();
        mpCaption->setText(
            tr("%1 v: %2 [%3 lens types]").arg(cFile, pPlatform->lensTypesVersion()).arg(vLenses.size()));
        setLenses(vLenses);
    } else {
        mpCaption->setText(tr("No Lens File Configured."));
    }
    // After the rows are in, since the widths are taken from the contents.
    mpView->resizeColumnsToContents();
}

void tcLensTable::setLenses(const QVector<tpLensType> &avData)
{
    // The proxy is the model's child and goes with it; the view is given the new one first.
    tcLensTableModel *pOld = mpModel;
    mpModel = new tcLensTableModel(this);
    auto *pProxy = new QSortFilterProxyModel(mpModel);
    pProxy->setSourceModel(mpModel);
    mpView->setModel(pProxy);
    delete pOld;
    // Filled after the proxy is attached; the model's insert signals carry the rows through to the
    // view.
    mpModel->append(avData);
}

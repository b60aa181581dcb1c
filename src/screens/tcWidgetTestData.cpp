/*
 * Shows one report as a tree and takes in its new groups, lenses and measurements.
 * setWorkRequest() builds a fresh model for each report; the add methods hand the item to that
 * model, then move the selection or expand rows. The active group and lens are the shared state: a
 * lens goes into the active group, a measurement into that group's lens of the same name. So the
 * order is report, group, lens, measurement, and an addition that comes too early is refused with
 * sig_flashError.
 */
#include "screens/tcWidgetTestData.h"

#include <algorithm>

#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QTreeView>

#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "core/tnWindows.h"
#include "reports/tcReportGroup.h"
#include "reports/tcReportLens.h"
#include "reports/tcReportMeasurement.h"
#include "reports/tcWorkRequest.h"
#include "screens/tcSizeHintCacheDelegate.h"
#include "screens/tcTestDataModel.h"

tcWidgetTestData::tcWidgetTestData(QWidget *apParent) : QWidget(apParent), tcDebugSource("tcWidgetTestData")
{
    setObjectName(QStringLiteral("tcWidgetTestData"));
    QFont cFont = font();
    cFont.setPointSize(12);
    setFont(cFont);
    auto *pLayout = new QGridLayout(this);
    pLayout->setObjectName(QStringLiteral("gridLayout"));
    pLayout->setSpacing(0);
    pLayout->setContentsMargins(0, 0, 0, 0);
    mpGroupBox = new QGroupBox(tr("No Active Group"), this);
    mpGroupBox->setObjectName(QStringLiteral("groupBox"));
    mpGroupBox->setFlat(true);
    pLayout->addWidget(mpGroupBox, 0, 0);
    auto *pInner = new QGridLayout(mpGroupBox);
    pInner->setObjectName(QStringLiteral("gridLayout_2"));
    mpTreeView = new QTreeView(mpGroupBox);
    mpTreeView->setObjectName(QStringLiteral("treeView"));
    mpTreeView->setSelectionBehavior(QAbstractItemView::SelectRows);
    mpTreeView->setSelectionMode(QAbstractItemView::SingleSelection);
    // Every new row lays the page out again: the rows' sizes are measured once.
    mpTreeView->setItemDelegate(new tcSizeHintCacheDelegate(mpTreeView));
    // Headers, names and values are never cut: each column is as wide as its content in view (measuring every
    // row of a large report at each new row would slow down saving).
    mpTreeView->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    mpTreeView->header()->setResizeContentsPrecision(0);
    pInner->addWidget(mpTreeView, 0, 0);
    connect(mpTreeView, &QTreeView::clicked, this, &tcWidgetTestData::viewItemClicked);
    connect(mpTreeView, &QTreeView::doubleClicked, this, &tcWidgetTestData::viewItemDoubleClicked);
    // Installs a model without a report, so mpModel is set from here on. It needs the group box
    // and the tree view, so it comes after both.
    setWorkRequest(nullptr);
}

// The report belongs to the work-request screen: the view never deletes it.
tcWidgetTestData::~tcWidgetTestData() = default;

void tcWidgetTestData::setWorkRequest(tcWorkRequest *apWorkRequest)
{
    mpGroupBox->setTitle(tr("No Active Group"));
    auto *pModel = new tcTestDataModel(apWorkRequest, this);
    const QString cDelimiter =
        tcSettings::getSettings()->groupValue(QStringLiteral("Application"), QStringLiteral("delimiterText")).toString();
    // An empty setting falls back to a line break, as in delimiterChanged().
    pModel->setDelimiter(cDelimiter.isEmpty() ? QStringLiteral("\n") : cDelimiter);
    pModel->setPrecision(tcSettings::getSettings()->value(QStringLiteral("reportPrecision")).toInt());
    tcPlatformData *pPlatform = tcPlatformData::instance();
    pModel->setExpertMode(pPlatform->isExpertMode());
    // The model is the receiver, so the connection ends when the model is deleted with the next
    // report.
    connect(pPlatform, &tcPlatformData::expertModeSet, pModel, &tcTestDataModel::setExpertMode);
    mpTreeView->setModel(pModel);
    // Each column at least as wide as its title: the view scrolls sideways rather than cutting a title.
    QHeaderView *pHeader = mpTreeView->header();
    for (int n = 0; n < pHeader->count(); ++n)
        pHeader->resizeSection(n, std::max(pHeader->sectionSize(n), pHeader->sectionSizeHint(n)));
    // The old model goes only after the view has changed to the new one, so the view never holds a
    // deleted model. On the first call mpModel is null and the delete does nothing.
    delete mpModel;
    mpModel = pModel;
    mpWorkRequest = apWorkRequest;
    // Both point into the report shown before. They are dropped here without groupSelected or
    // itemSelected, unlike in the setters.
    mpActiveGroup = nullptr;
    mpActiveLens = nullptr;
    if (apWorkRequest) {
        DBGLINE(1) << apWorkRequest->dumpTree(0);
        DBGLINE(1) << mpModel->dump();
    } else {
        DBGLINE(1) << "Null Work Request";
    }
}

// Takes ownership; a refused group is destroyed with the argument. An added group becomes the
// active one, which also clears the active lens.
tcReportGroup *tcWidgetTestData::addGroup(std::unique_ptr<tcReportGroup> apGroup)
{
    if (!mpWorkRequest) {
        emit sig_flashError(tr("Trying to add group with no Report"));
        return nullptr;
    }
    tcReportGroup *pGroup = mpModel->addGroup(std::move(apGroup));
    setActiveGroup(pGroup);
    return pGroup;
}

tcReportLens *tcWidgetTestData::addLens(std::unique_ptr<tcReportLens> apLens)
{
    if (!mpWorkRequest) {
        emit sig_flashError(tr("Trying to add measurement with no Report"));
        return nullptr;
    }
    if (!mpActiveGroup) {
        emit sig_flashError(tr("Unable to add lens as no group is selected"));
        return nullptr;
    }
    tcReportLens *pLens = mpModel->addLens(std::move(apLens), mpActiveGroup);
    setActiveLens(pLens);
    return pLens;
}

// Chooses the lens by the measurement's name within the active group, not by mpActiveLens, and
// leaves the active lens as it is.
int tcWidgetTestData::addMeasurement(std::unique_ptr<tcReportMeasurement> apMeasurement)
{
    if (!mpWorkRequest) {
        emit sig_flashError(tr("Trying to add measurement with no Report"));
        return -1;
    }
    // No active group, a null measurement and an unknown name all end as a null lens, and so in
    // the same refusal.
    tcReportLens *pLens = mpActiveGroup && apMeasurement ? mpActiveGroup->findLensByName(apMeasurement->name()) : nullptr;
    if (!pLens) {
        emit sig_flashError(tr("Unable to add measurement as no lens is selected"));
        return -1;
    }
    tcReportMeasurement *pMeasurement = mpModel->addMeasurement(std::move(apMeasurement), pLens);
    // Read after the addition, so the new measurement counts: a lens that held two answers 3.
    const int nCount = pLens->childCount();
    const QModelIndex cLens = mpModel->findIndex(pLens);
    if (mpModel->findIndex(pMeasurement, cLens).isValid())
        mpTreeView->expand(cLens);
    return nCount;
}

void tcWidgetTestData::removeMeasurement(tcReportMeasurement *apMeasurement)
{
    if (mpModel)
        mpModel->removeMeasurement(apMeasurement);
}

tcReportGroup *tcWidgetTestData::findGroup(const QUuid &arUuid) const
{
    if (!mpWorkRequest)
        return nullptr;
    for (tcReportGroup *pGroup : mpWorkRequest->groups())
        if (pGroup->uuid() == arUuid)
            return pGroup;
    return nullptr;
}

// Null means no active group. The active lens is cleared too, since it belonged to the earlier
// choice, and groupSelected goes out on every call, with a null id when there is no group.
void tcWidgetTestData::setActiveGroup(tcReportGroup *apGroup)
{
    mpActiveGroup = apGroup;
    mpActiveLens = nullptr;
    mpTreeView->clearSelection();
    mpGroupBox->setTitle(tr("No Active Group"));
    mpGroupBox->setToolTip(QString());
    if (apGroup) {
        mpTreeView->setCurrentIndex(mpModel->findIndex(apGroup));
        // The name is as long as the operator typed it: the title never widens the window.
        mpGroupBox->setTitle(tnWindows::elidedName(apGroup->name()));
        mpGroupBox->setToolTip(apGroup->name());
    }
    emit groupSelected(apGroup ? apGroup->uuid() : QUuid());
}

void tcWidgetTestData::setActiveLens(tcReportLens *apLens)
{
    mpActiveLens = apLens;
    mpTreeView->clearSelection();
    const QModelIndex cGroup = mpModel->findIndex(mpActiveGroup);
    // The lens is looked up under the active group. When it is null or not found there, the
    // group's row becomes the current one instead.
    QModelIndex cLens = mpModel->findIndex(apLens, cGroup);
    if (!cLens.isValid())
        cLens = cGroup;
    mpTreeView->setCurrentIndex(cLens);
    mpTreeView->expand(cGroup);
    mpTreeView->expand(cLens);
    mpTreeView->scrollTo(cLens);
    emit itemSelected(apLens ? apLens->uuid() : QUuid());
}

void tcWidgetTestData::refreshComments()
{
    mpModel->refreshComments();
}

// A click makes a lens active but not a group: that takes a double click. Either way the item's id
// is announced.
void tcWidgetTestData::viewItemClicked(const QModelIndex &arIndex)
{
    tcReportItem *pItem = mpModel->itemOf(arIndex);
    if (!pItem) {
        DBGLINE(1) << "tcWidgetTestData::viewItemClicked" << "]Item not found for index";
        return;
    }
    DBGLINE(1) << pItem->description();
    if (pItem->type() == tcReportItem::eLens)
        setActiveLens(static_cast<tcReportLens *>(pItem));
    emit itemSelected(pItem->uuid());
}

void tcWidgetTestData::viewItemDoubleClicked(const QModelIndex &arIndex)
{
    const tcReportItem *pItem = mpModel->itemOf(arIndex);
    if (!pItem)
        return;
    // The click may land in any column, but rows are expanded through their first one, where a
    // tree's children hang by Qt's convention.
    const QModelIndex cFirst = arIndex.sibling(arIndex.row(), 0);
    if (pItem->type() == tcReportItem::eGroup) {
        mpTreeView->expand(cFirst);
        tcReportGroup *pGroup = mpModel->groupOf(cFirst);
        DBGLINE(1) << (pGroup ? pGroup->description() : QStringLiteral("no group"));
        setActiveGroup(pGroup);
    } else if (pItem->type() == tcReportItem::eLens) {
        // A lens is only expanded here: the first click of the double click has already made it
        // active.
        DBGLINE(1) << pItem->description();
        mpTreeView->expand(cFirst);
    }
}

void tcWidgetTestData::delimiterChanged(const QString &arText)
{
    if (mpModel)
        mpModel->setDelimiter(arText.isEmpty() ? QStringLiteral("\n") : arText);
}

/*
 * Shows a camera's attributes as a tree and reads, writes or executes the selected one without
 * waiting for the camera. Tree items carry an index into the record list, and the selection is a
 * pointer into that list, so the list may be overwritten in place but not replaced without a new
 * tree. Each exchange is a pair of functions: the first runs on the control thread with copies and
 * shared holders, the second comes back here and fills the widgets. An answer for the tree first
 * compares the tree's number, one for the editor the selected record. A write is followed by a
 * fresh enumeration, then by reading the values.
 */
#include "camera/tcCameraControls.h"

#include <QComboBox>
#include <QDateTime>
#include <QDebug>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "camera/tcCamInterface.h"
#include "camera/tcCameraData.h"
#include "core/tcPlatformData.h"
#include "core/tcReportForm.h"

namespace
{
// The stretch below the content takes the spare height, so a single field or button stays at the
// top of its page. The stack owns the page and the page owns the content, so nothing has to be
// deleted by hand. Without content the page is simply empty.
QWidget *page(QStackedWidget *apStack, const char *apName, QWidget *apContent = nullptr)
{
    auto *pPage = new QWidget(apStack);
    pPage->setObjectName(QLatin1String(apName));
    auto *pLayout = new QVBoxLayout(pPage);
    pLayout->setContentsMargins(0, 0, 0, 0);
    if (apContent) {
        apContent->setParent(pPage);
        pLayout->addWidget(apContent);
    }
    pLayout->addStretch();
    apStack->addWidget(pPage);
    return pPage;
}
} // namespace

// The pages exist only after buildForm, so the page is chosen after it. The acquire button starts
// in the camera's present state: opened during an acquisition it is already pressed, and the first
// click then stops. Without a camera it starts released.
tcCameraControls::tcCameraControls(tcCamInterface *apCamera, QWidget *apParent) : QWidget(apParent), mpCamera(apCamera)
{
    buildForm();
    mpStack->setCurrentWidget(mpPageBlank);
    mpAcquire->setChecked(mpCamera && mpCamera->isAcquiring());
}

tcCameraControls::~tcCameraControls() = default;

// The slots and object names follow Qt's on_object_signal pattern, but the connections are made by
// hand at the end. Calling connectSlotsByName as well would run each of these slots twice for one
// signal.
void tcCameraControls::buildForm()
{
    setObjectName(QStringLiteral("tcCameraControls"));
    setWindowTitle(tr("Camera Controls"));
    resize(506, 358);
    auto *pSplitter = new QSplitter(Qt::Horizontal, this);
    mpTree = new QTreeWidget(pSplitter);
    mpTree->setObjectName(QStringLiteral("treeWidgetAttrs"));
    mpTree->setColumnCount(2);
    mpTree->setHeaderLabels({tr("Attribute"), tr("Value")});
    mpTree->setEditTriggers(QAbstractItemView::NoEditTriggers);

    auto *pRight = new QWidget(pSplitter);
    auto *pRightLayout = new QVBoxLayout(pRight);
    auto makeButton = [pRight](const char *apName, const QString &arText) {
        auto *pButton = new QPushButton(arText, pRight);
        pButton->setObjectName(QLatin1String(apName));
        return pButton;
    };
    mpGet = makeButton("pushButtonGet", tr("Get"));
    mpSet = makeButton("pushButtonSet", tr("Set"));
    auto *pGetSet = new QHBoxLayout;
    pGetSet->addWidget(mpGet);
    pGetSet->addWidget(mpSet);
    pRightLayout->addLayout(pGetSet);

    mpStack = new QStackedWidget(pRight);
    mpStack->setObjectName(QStringLiteral("stackedWidget"));
    mpPageBlank = page(mpStack, "pageBlank");
    mpValue = new QLineEdit;
    mpValue->setObjectName(QStringLiteral("lineEditValue"));
    mpPageEdit = page(mpStack, "pageEdit", mpValue);
    mpBoolValue = new QPushButton(tr("Click to Enable"));
    mpBoolValue->setObjectName(QStringLiteral("pushButtonValue"));
    mpBoolValue->setCheckable(true);
    mpPageBool = page(mpStack, "pageBool", mpBoolValue);
    mpExe = new QPushButton(tr("Execute"));
    mpExe->setObjectName(QStringLiteral("pushButtonExe"));
    mpPageCmd = page(mpStack, "pageCmd", mpExe);
    mpEnumValue = new QComboBox;
    mpEnumValue->setObjectName(QStringLiteral("comboBoxValue"));
    mpPageEnum = page(mpStack, "pageEnum", mpEnumValue);
    pRightLayout->addWidget(mpStack);

    mpLimits = new QGroupBox(pRight);
    mpLimits->setObjectName(QStringLiteral("groupBoxLimits"));
    mpLimits->setFlat(true);
    auto *pLimits = new QGridLayout(mpLimits);
    int nRow = 0;
    // Each tuple holds a caption, the address of the label member to fill and that label's object
    // name, so the three rows are built alike. The row number moves on only after the value label
    // was placed beside its caption.
    for (auto [pText, ppLabel, pName] : {std::make_tuple("Min:", &mpMin, "labelMin"), std::make_tuple("Max:", &mpMax, "labelMax"),
                                        std::make_tuple("Inc:", &mpInc, "labelInc")}) {
        pLimits->addWidget(new QLabel(tr(pText), mpLimits), nRow, 0);
        *ppLabel = new QLabel(mpLimits);
        (*ppLabel)->setObjectName(QLatin1String(pName));
        pLimits->addWidget(*ppLabel, nRow++, 1);
    }
    pRightLayout->addWidget(mpLimits);
    mpType = new QLabel(pRight);
    mpType->setObjectName(QStringLiteral("labelAttrType"));
    pRightLayout->addWidget(mpType);
    mpReport = makeButton("pushButtonReport", tr("Report"));
    mpAcquire = makeButton("pushButtonAcquire", tr("Acquire"));
    mpAcquire->setCheckable(true);
    pRightLayout->addWidget(mpReport);
    pRightLayout->addWidget(mpAcquire);
    pRightLayout->addStretch();
    mpResult = new QLineEdit(pRight);
    mpResult->setObjectName(QStringLiteral("lineEditRes"));
    mpResult->setReadOnly(true);

    auto *pLayout = new QVBoxLayout(this);
    pLayout->addWidget(pSplitter);
    pLayout->addWidget(mpResult);

    connect(mpGet, &QPushButton::clicked, this, &tcCameraControls::on_pushButtonGet_clicked);
    connect(mpSet, &QPushButton::clicked, this, &tcCameraControls::on_pushButtonSet_clicked);
    connect(mpExe, &QPushButton::clicked, this, &tcCameraControls::on_pushButtonExe_clicked);
    connect(mpTree, &QTreeWidget::currentItemChanged, this, &tcCameraControls::on_treeWidgetAttrs_currentItemChanged);
    // Connected to clicked and not to toggled: setChecked in the constructor then only changes the
    // button's look and does not start or stop the camera.
    connect(mpAcquire, &QPushButton::clicked, this, &tcCameraControls::on_pushButtonAcquire_clicked);
    connect(mpReport, &QPushButton::clicked, this, &tcCameraControls::on_pushButtonReport_clicked);
    connect(mpTree, &QTreeWidget::itemExpanded, this, &tcCameraControls::on_treeWidgetAttrs_itemExpanded);
}

QString tcCameraControls::typeName(int anType)
{
    switch (anType) {
    case tnImaqdx::eU32:
        return tr("32 bit integer");
    case tnImaqdx::eI64:
        return tr("64 bit integer");
    case tnImaqdx::eF64:
        return tr("Floating point value");
    case tnImaqdx::eString:
        return tr("String");
    case tnImaqdx::eEnum:
        return tr("Enumeration");
    case tnImaqdx::eBool:
        return tr("Boolean");
    case tnImaqdx::eCommand:
        return tr("Command");
    case tnImaqdx::eBlob:
        return tr("Data blob");
    default:
        return tr("None");
    }
}

// The name sits in an array of fixed size that may be full to its last byte with no terminator, so
// the length is bounded by cnStringSize.
QString tcCameraControls::recordName(const tnImaqdx::tsAttributeInformation &arRecord)
{
    return QString::fromLatin1(arRecord.Name, int(qstrnlen(arRecord.Name, tnImaqdx::cnStringSize)));
}

// Replaces the records and builds the tree from their names. Names with the same leading parts
// share items: "A::B::C" and "A::B::D" give one A, one B below it, and the two leaves C and D.
// Only the names are filled in here; the value column is filled by refreshValues.
void tcCameraControls::setAttributes(std::vector<tnImaqdx::tsAttributeInformation> acRecords, quint32 anSession,
                                     const QString &arRoot, int anVisibility)
{
    mcRecords = std::move(acRecords);
    mnSession = anSession;
    mcRoot = arRoot;
    mnVisibility = anVisibility;
    // The list this pointer went into has just been replaced, so it is reset before the tree is
    // cleared: clearing can signal a change of the current item, and that slot must not meet a
    // stale record. The raised number makes answers still on their way to the old items be
    // dropped, as those items are deleted here.
    mpCurrent = nullptr;
    ++mnTree;
    mpTree->clear();
    for (size_t i = 0; i < mcRecords.size(); ++i) {
        const QStringList cParts = recordName(mcRecords[i]).split(QStringLiteral("::"));
        qDebug().noquote() << QStringLiteral("(%1)").arg(cParts.join(QStringLiteral(", ")));
        QTreeWidgetItem *pItem = nullptr;
        for (int nPart = 0; nPart < cParts.size(); ++nPart) {
            const QString &rPart = cParts.at(nPart);
            QTreeWidgetItem *pFound = nullptr;
            const int nCount = pItem ? pItem->childCount() : mpTree->topLevelItemCount();
            // Siblings are searched by their text, at the top level for the first part and below
            // the item found before for the later parts. Whole parts are compared, with their
            // case.
            for (int c = 0; c < nCount && !pFound; ++c) {
                QTreeWidgetItem *pChild = pItem ? pItem->child(c) : mpTree->topLevelItem(c);
                if (pChild->text(0) == rPart)
                    pFound = pChild;
            }
            if (!pFound) {
                pFound = pItem ? new QTreeWidgetItem(pItem) : new QTreeWidgetItem(mpTree);
                pFound->setText(0, rPart);
            }
            // Only the last part stands for a record: for record 5 named "A::B::C", A and B get -1
            // and C gets 5. Readers of this number check its range, so -1 means there is no record
            // behind the item.
            pFound->setData(0, Qt::UserRole, nPart + 1 == cParts.size() ? int(i) : -1);
            pItem = pFound;
        }
    }
    mpType->clear();
}

bool tcCameraControls::enumItems(tcCamInterface *apCamera, const QString &arName, std::vector<tnImaqdx::tsEnumItem> &arItems)
{
    arItems.clear();
    return apCamera && apCamera->enumerateAttributeValues(arName, arItems) == 0;
}

// The type of the empty variant says what kind of value is wanted, and tcCameraData::GetFeature
// picks the library's type from it; an enumeration gives an Int and is so read as a 32 bit number.
// The status goes out separately, because the text alone does not tell a failure from a string
// value. Without a camera the status is eInvalidSession.
QString tcCameraControls::valueText(tcCamInterface *apCamera, const tnImaqdx::tsAttributeInformation &arRecord, int *apStatus)
{
    const QString cName = recordName(arRecord);
    QVariant cValue(QVariant::Type(tcCameraData::variantType(arRecord.Type)));
    const int nStatus = apCamera ? apCamera->GetFeature(cName, cValue) : tnImaqdx::eInvalidSession;
    if (apStatus)
        *apStatus = nStatus;
    if (nStatus == tnImaqdx::eNotReadable) {
        qDebug().noquote() << QStringLiteral("%1:<unreadable>").arg(cName);
        return QString();
    }
    if (nStatus != 0)
        return QStringLiteral("Error %1\n").arg(apCamera ? apCamera->errorText(nStatus) : QString());
    switch (arRecord.Type) {
    case tnImaqdx::eU32:
    case tnImaqdx::eI64:
    case tnImaqdx::eF64:
    case tnImaqdx::eString:
        return cValue.toString();
    case tnImaqdx::eEnum: {
        const quint32 nValue = cValue.toUInt();
        std::vector<tnImaqdx::tsEnumItem> cItems;
        // A listing that fails, or that has no entry for the value, still leaves the bare number
        // to show.
        if (enumItems(apCamera, cName, cItems) && nValue < cItems.size())
            return QString::fromLatin1(cItems[nValue].Name, int(qstrnlen(cItems[nValue].Name, tnImaqdx::cnStringSize)));
        return QString::number(nValue);
    }
    case tnImaqdx::eBool:
        return cValue.toBool() ? QStringLiteral("T") : QStringLiteral("F");
    case tnImaqdx::eCommand:
        return QString();
    case tnImaqdx::eBlob:
        return QStringLiteral("blob data");
    default:
        return QString();
    }
}

// Walks from the iterator's position to the end of the tree and takes items without children;
// hidden ones are skipped, those in a collapsed branch are not. The records are copied, as the job
// must not read a list that this thread may change meanwhile. Both lists grow together, so text i
// belongs to item i.
void tcCameraControls::refreshValues(QTreeWidgetItemIterator &arIterator)
{
    // Read on the camera's control thread, shown when all are in; a tree built again meanwhile is left alone.
    QList<QTreeWidgetItem *> cItems;
    auto pRecords = std::make_shared<std::vector<tnImaqdx::tsAttributeInformation>>();
    for (; *arIterator; ++arIterator) {
        QTreeWidgetItem *pItem = *arIterator;
        if (pItem->isHidden() || pItem->childCount() > 0)
            continue;
        const int nIndex = pItem->data(0, Qt::UserRole).toInt();
        if (nIndex >= 0 && size_t(nIndex) < mcRecords.size()) {
            cItems << pItem;
            pRecords->push_back(mcRecords[size_t(nIndex)]);
        } else {
            // An item without a record gets its dashes at once, even when there is no camera to
            // ask.
            pItem->setText(1, QStringLiteral("----"));
        }
    }
    if (cItems.isEmpty() || !mpCamera)
        return;
    auto pTexts = std::make_shared<QStringList>();
    const quint64 nTree = mnTree;
    tcCamInterface *pCamera = mpCamera;
    mpCamera->request(this, [pCamera, pRecords, pTexts] {
        for (const tnImaqdx::tsAttributeInformation &rRecord : *pRecords)
            *pTexts << valueText(pCamera, rRecord);
    }, [this, cItems, pTexts, nTree] {
        // The captured items are plain pointers and are gone once the tree is built again, so the
        // number is compared before one of them is touched.
        if (nTree != mnTree)
            return;
        for (int i = 0; i < cItems.size() && i < pTexts->size(); ++i)
            cItems.at(i)->setText(1, pTexts->at(i));
    });
}

// Brings the records up to date, with flags such as Readable and Writable, and then the values.
// The job works on a copy that starts with the present records, so an entry the enumeration does
// not write keeps its former content.
void tcCameraControls::refreshRecords()
{
    // Enumerated again into a copy of the same size (never more records than it holds), on the camera's
    // control thread; the values are read after.
    if (!mpCamera)
        return;
    auto pRecords = std::make_shared<std::vector<tnImaqdx::tsAttributeInformation>>(mcRecords);
    const quint32 nSession = mnSession;
    const QByteArray cRoot = mcRoot.toLatin1();
    const int nVisibility = mnVisibility;
    const quint64 nTree = mnTree;
    mpCamera->request(this, [pRecords, nSession, cRoot, nVisibility] {
        if (pRecords->empty())
            return;
        quint32 nCount = quint32(pRecords->size());
        tnImaqdx::enumerateAttributes(nSession, pRecords->data(), &nCount, cRoot.isEmpty() ? nullptr : cRoot.constData(),
                                      tnImaqdx::teVisibility(nVisibility));
    }, [this, pRecords, nTree] {
        // A new tree may have been set meanwhile. It can have the same number of records by
        // chance, so the size alone would not show it; the size test in turn keeps the copy below
        // within the list.
        if (nTree != mnTree || pRecords->size() != mcRecords.size())
            return;
        // In place: the selected record stays where it is.
        std::copy(pRecords->cbegin(), pRecords->cend(), mcRecords.begin());
        QTreeWidgetItemIterator cIterator(mpTree);
        refreshValues(cIterator);
    });
}

// Needs mpCurrent to point at arRecord already: editValue takes the type from it, and the answer
// below is compared with it. The page and buttons change at once, while limits and enumeration
// entries follow with the answer. Commands have neither Get nor Set, only the execute button.
void tcCameraControls::prepareEditor(const tnImaqdx::tsAttributeInformation &arRecord)
{
    mpGet->setEnabled(arRecord.Readable != 0 && arRecord.Type != tnImaqdx::eCommand);
    mpSet->setEnabled(arRecord.Writable != 0 && arRecord.Type != tnImaqdx::eCommand);
    mpType->setText(typeName(arRecord.Type));
    bool bLimits = false;
    switch (arRecord.Type) {
    case tnImaqdx::eU32:
    case tnImaqdx::eI64:
        mpStack->setCurrentWidget(mpPageEdit);
        mpValue->setPlaceholderText(tr("<Enter an integer value>"));
        bLimits = true;
        break;
    case tnImaqdx::eF64:
        mpStack->setCurrentWidget(mpPageEdit);
        mpValue->setPlaceholderText(tr("<Enter an real value>"));
        bLimits = true;
        break;
    case tnImaqdx::eString:
        mpStack->setCurrentWidget(mpPageEdit);
        mpValue->setPlaceholderText(tr("<Enter a string value>"));
        break;
    case tnImaqdx::eEnum:
        // Emptied at once, so the entries of the attribute selected before are not on offer until
        // the new ones arrive.
        mpEnumValue->clear();
        mpStack->setCurrentWidget(mpPageEnum);
        break;
    case tnImaqdx::eBool:
        mpStack->setCurrentWidget(mpPageBool);
        break;
    case tnImaqdx::eCommand:
        mpStack->setCurrentWidget(mpPageCmd);
        break;
    case tnImaqdx::eBlob:
        bLimits = true;
        break;
    default:
        mpStack->setCurrentWidget(mpPageBlank);
        break;
    }
    mpLimits->setVisible(bLimits);
    for (QLabel *pLabel : {mpMin, mpMax, mpInc})
        pLabel->clear();
    if (!mpCamera || (!bLimits && arRecord.Type != tnImaqdx::eEnum))
        return;
    // The items and limits are read on the camera's control thread, and shown while the record is selected.
    struct tsEditor
    {
        std::vector<tnImaqdx::tsEnumItem> mcItems;
        QVariant macLimits[3];
    };
    auto pEditor = std::make_shared<tsEditor>();
    const QString cName = recordName(arRecord);
    // Used for its type: an int for integer attributes and a double for floating point ones, so
    // the limits are asked for in the matching type. It is taken here because the job must not
    // touch widgets.
    const QVariant cEdit = editValue();
    const bool bEnum = arRecord.Type == tnImaqdx::eEnum;
    const tnImaqdx::tsAttributeInformation *pRecord = &arRecord;
    tcCamInterface *pCamera = mpCamera;
    mpCamera->request(this, [pCamera, pEditor, cName, cEdit, bEnum] {
        if (bEnum) {
            enumItems(pCamera, cName, pEditor->mcItems);
            return;
        }
        for (QVariant &rLimit : pEditor->macLimits)
            rLimit = cEdit;
        pCamera->GetFeatureMin(cName, pEditor->macLimits[0]);
        pCamera->GetFeatureMax(cName, pEditor->macLimits[1]);
        pCamera->GetFeatureIncrement(cName, pEditor->macLimits[2]);
    }, [this, pEditor, pRecord, bEnum] {
        // The record's address stands for the selection. refreshRecords overwrites the list in
        // place, so the address survives a refresh, while selecting something else changes
        // mpCurrent and drops this answer.
        if (mpCurrent != pRecord)
            return;
        if (bEnum) {
            // The item's value is stored as the entry's data. Get finds the entry by it and
            // editValue returns it for writing, so the position in the box plays no part.
            for (const tnImaqdx::tsEnumItem &rItem : pEditor->mcItems)
                mpEnumValue->addItem(QString::fromLatin1(rItem.Name, int(qstrnlen(rItem.Name, tnImaqdx::cnStringSize))),
                                     rItem.Value);
            return;
        }
        mpMin->setText(pEditor->macLimits[0].toString());
        mpMax->setText(pEditor->macLimits[1].toString());
        mpInc->setText(pEditor->macLimits[2].toString());
    });
}

// The variant's type matters as much as its content, since tcCameraData::SetFeature derives the
// library's type from it: a double is written as eF64, the uint of an enumeration as eU32.
// Executing a command means writing the 1 given here. With nothing selected the variant is
// invalid.
QVariant tcCameraControls::editValue() const
{
    if (!mpCurrent)
        return QVariant();
    switch (mpCurrent->Type) {
    case tnImaqdx::eF64:
        return mpValue->text().toDouble();
    case tnImaqdx::eString:
        return mpValue->text();
    case tnImaqdx::eEnum:
        return mpEnumValue->currentData().toUInt();
    case tnImaqdx::eBool:
        return mpBoolValue->isChecked();
    case tnImaqdx::eCommand:
        return 1;
    case tnImaqdx::eU32:
    case tnImaqdx::eI64:
        return mpValue->text().toInt();
    default:
        return QVariant();
    }
}

// Selects the record, prepares its editor and, for an item without children, reads the value at
// once. The order counts for enumerations: the entries are asked for first and the value second,
// so the value can find its entry when the answers come in that order.
void tcCameraControls::on_treeWidgetAttrs_currentItemChanged(QTreeWidgetItem *apCurrent, QTreeWidgetItem *)
{
    mpResult->clear();
    mpValue->clear();
    if (!apCurrent)
        return;
    if (!mcRecords.empty()) {
        const int nIndex = apCurrent->data(0, Qt::UserRole).toInt();
        if (nIndex >= 0 && size_t(nIndex) < mcRecords.size()) {
            mpCurrent = &mcRecords[size_t(nIndex)];
            prepareEditor(*mpCurrent);
        } else {
            // An inner item holds -1, so nothing is selected; answers still due for the record
            // before are then dropped too.
            mpCurrent = nullptr;
        }
    }
    if (apCurrent->childCount() == 0)
        on_pushButtonGet_clicked();
}

void tcCameraControls::on_pushButtonGet_clicked()
{
    QTreeWidgetItem *pItem = mpTree->currentItem();
    if (!pItem || mcRecords.empty())
        return;
    if (!mpCurrent || !mpCurrent->Readable || !mpCamera) {
        mpResult->setText(tr("No readable attribute selected"));
        return;
    }
    const int nIndex = pItem->data(0, Qt::UserRole).toInt();
    if (nIndex < 0 || size_t(nIndex) >= mcRecords.size())
        return;
    // Read on the camera's control thread; shown while the record is still the selected one.
    const QString cName = recordName(*mpCurrent);
    const int nType = mpCurrent->Type;
    const tnImaqdx::tsAttributeInformation *pRecord = mpCurrent;
    auto pValue = std::make_shared<QVariant>(QVariant::Type(tcCameraData::variantType(nType)));
    auto pResult = std::make_shared<QString>();
    tcCamInterface *pCamera = mpCamera;
    mpCamera->request(this, [pCamera, cName, pValue, pResult] {
        // An empty result text stands for success, so it is written only on failure. The error
        // text is fetched in the same job, before a later job on this thread can replace the last
        // status.
        if (pCamera->GetFeature(cName, *pValue) != 0)
            *pResult = QStringLiteral("GET ") + cName + QLatin1Char(':') + pCamera->lastErrorText();
    }, [this, pRecord, nType, pValue, pResult, cName] {
        if (mpCurrent != pRecord)
            return;
        if (pResult->isEmpty()) {
            switch (nType) {
            case tnImaqdx::eU32:
            case tnImaqdx::eI64:
            case tnImaqdx::eF64:
            case tnImaqdx::eString:
                mpValue->setText(pValue->toString());
                break;
            case tnImaqdx::eEnum: {
                // A value without an entry gives -1, and the box then keeps the entry it shows.
                const int nEntry = mpEnumValue->findData(pValue->toUInt());
                if (nEntry >= 0)
                    mpEnumValue->setCurrentIndex(nEntry);
                break;
            }
            case tnImaqdx::eBool:
                mpBoolValue->setChecked(pValue->toBool());
                break;
            default:
                break;
            }
            *pResult = QStringLiteral("GET ") + cName + QStringLiteral(": OK");
        }
        mpResult->setText(*pResult);
    });
}

// Common end of Set and Execute. Outside expert mode, or without a record or camera, only a
// message is shown and the records are refreshed at once. After a write the refresh waits for the
// answer, so the values are read after the change and not before it.
void tcCameraControls::writeCurrent()
{
    QString cResult = tr("No attribute selected");
    if (!tcPlatformData::instance()->isExpertMode()) {
        // The window may be open from before expert mode ended: the camera is not changed then.
        cResult = tr("Writing camera attributes needs expert mode");
    } else if (mpCurrent && mpCamera) {
        // Written on the camera's control thread; the answer and the values read after it come back here.
        const QString cName = recordName(*mpCurrent);
        // Taken from the widgets now: by the time the job runs the user may have typed something
        // else or selected another attribute.
        const QVariant cValue = editValue();
        auto pResult = std::make_shared<QString>();
        tcCamInterface *pCamera = mpCamera;
        mpCamera->request(this, [pCamera, cName, cValue, pResult] {
            if (pCamera->SetFeature(cName, cValue) == 0)
                *pResult = QStringLiteral("SET ") + cName + QStringLiteral(": OK");
            else
                *pResult = QStringLiteral("SET ") + cName + QLatin1Char(':') + pCamera->lastErrorText();
        }, [this, pResult] {
            mpResult->setText(*pResult);
            refreshRecords();
        });
        return;
    }
    mpResult->setText(cResult);
    refreshRecords();
}

void tcCameraControls::on_pushButtonSet_clicked()
{
    if (mpTree->currentItem())
        writeCurrent();
}

// Executing goes the same way as Set, with the value 1 from editValue. The test of the type keeps
// this button from writing to an ordinary attribute.
void tcCameraControls::on_pushButtonExe_clicked()
{
    if (mpTree->currentItem() && mpCurrent && mpCurrent->Type == tnImaqdx::eCommand)
        writeCurrent();
}

void tcCameraControls::on_pushButtonAcquire_clicked()
{
    if (!mpCamera)
        return;
    // A checkable button has already changed its state when clicked arrives, so checked means that
    // the user has just asked for a start.
    if (mpAcquire->isChecked())
        mpCamera->startAcquire();
    else
        mpCamera->stopAcquire();
    refreshRecords();
}

// The iterator starts at the expanded item but does not stop at the end of its branch, so the
// values of the items that follow in the tree are read again too.
void tcCameraControls::on_treeWidgetAttrs_itemExpanded(QTreeWidgetItem *apItem)
{
    QTreeWidgetItemIterator cIterator(apItem);
    refreshValues(cIterator);
}

// A readable attribute gives a line such as "Width: 640", a failed read "Width: Error" with the
// reason, and an attribute that is not readable is left out. The choice follows the status and not
// the text. Without a camera or records the text is empty, and showReport then opens no window.
QString tcCameraControls::reportText(tcCamInterface *apCamera, const QString &arHeading,
                                     const std::vector<tnImaqdx::tsAttributeInformation> &arRecords)
{
    if (!apCamera || arRecords.empty())
        return QString();
    QString cText = arHeading;
    cText += QStringLiteral("Attributes:\n-----------\n");
    for (const tnImaqdx::tsAttributeInformation &rRecord : arRecords) {
        int nStatus = 0;
        const QString cValue = valueText(apCamera, rRecord, &nStatus);
        if (nStatus == 0)
            cText += recordName(rRecord) + QStringLiteral(": ") + cValue + QLatin1Char('\n');
        else if (nStatus != tnImaqdx::eNotReadable)
            cText += QStringLiteral("%1: Error %2\n").arg(recordName(rRecord), apCamera->errorText(nStatus));
    }
    return cText;
}

// The heading is put together before the job is queued, so its time is that of the click and not
// that of the last value read. The job gets its own copy of the records, which a refresh meanwhile
// does not alter.
void tcCameraControls::on_pushButtonReport_clicked()
{
    if (!mpCamera || mcRecords.empty())
        return;
    // Every value is read on the camera's control thread; the report opens when the text is complete.
    const QString cHeading =
        QDateTime::currentDateTime().toString() + QLatin1Char('\n') + mpCamera->deviceInfo() + QLatin1Char('\n');
    auto pRecords = std::make_shared<const std::vector<tnImaqdx::tsAttributeInformation>>(mcRecords);
    auto pText = std::make_shared<QString>();
    tcCamInterface *pCamera = mpCamera;
    mpCamera->request(this, [pCamera, cHeading, pRecords, pText] { *pText = reportText(pCamera, cHeading, *pRecords); },
                      [this, pText] { showReport(*pText); });
}

// The window deletes itself when closed. mpLastReport is a guarded pointer and becomes null at
// that moment, so it never points at a closed report that is gone.
void tcCameraControls::showReport(const QString &arText)
{
    if (arText.isEmpty())
        return;
    auto *pReport = new tcReportForm(this);
    pReport->setAttribute(Qt::WA_DeleteOnClose);
    pReport->SetTitle(tr("Camera attribute Report"));
    pReport->SetText(arText);
    mpLastReport = pReport;
    // Modal without a nested event loop: the camera's queued signals keep flowing meanwhile.
    pReport->setModal(true);
    pReport->show();
}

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

#include "camera/tcCamInterface.h"
#include "camera/tcCameraData.h"
#include "core/tcPlatformData.h"
#include "core/tcReportForm.h"

namespace
{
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

tcCameraControls::tcCameraControls(tcCamInterface *apCamera, QWidget *apParent) : QWidget(apParent), mpCamera(apCamera)
{
    buildForm();
    mpStack->setCurrentWidget(mpPageBlank);
    mpAcquire->setChecked(mpCamera && mpCamera->isAcquiring());
}

tcCameraControls::~tcCameraControls() = default;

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

QString tcCameraControls::recordName(const tnImaqdx::tsAttributeInformation &arRecord)
{
    return QString::fromLatin1(arRecord.Name, int(qstrnlen(arRecord.Name, tnImaqdx::cnStringSize)));
}

void tcCameraControls::setAttributes(std::vector<tnImaqdx::tsAttributeInformation> acRecords, quint32 anSession,
                                     const QString &arRoot, int anVisibility)
{
    mcRecords = std::move(acRecords);
    mnSession = anSession;
    mcRoot = arRoot;
    mnVisibility = anVisibility;
    mpCurrent = nullptr;
    mpTree->clear();
    for (size_t i = 0; i < mcRecords.size(); ++i) {
        const QStringList cParts = recordName(mcRecords[i]).split(QStringLiteral("::"));
        qDebug().noquote() << QStringLiteral("(%1)").arg(cParts.join(QStringLiteral(", ")));
        QTreeWidgetItem *pItem = nullptr;
        for (int nPart = 0; nPart < cParts.size(); ++nPart) {
            const QString &rPart = cParts.at(nPart);
            QTreeWidgetItem *pFound = nullptr;
            const int nCount = pItem ? pItem->childCount() : mpTree->topLevelItemCount();
            for (int c = 0; c < nCount && !pFound; ++c) {
                QTreeWidgetItem *pChild = pItem ? pItem->child(c) : mpTree->topLevelItem(c);
                if (pChild->text(0) == rPart)
                    pFound = pChild;
            }
            if (!pFound) {
                pFound = pItem ? new QTreeWidgetItem(pItem) : new QTreeWidgetItem(mpTree);
                pFound->setText(0, rPart);
            }
            pFound->setData(0, Qt::UserRole, nPart + 1 == cParts.size() ? int(i) : -1);
            pItem = pFound;
        }
    }
    mpType->clear();
}

bool tcCameraControls::enumItems(const QString &arName, std::vector<tnImaqdx::tsEnumItem> &arItems) const
{
    arItems.clear();
    return mpCamera && mpCamera->enumerateAttributeValues(arName, arItems) == 0;
}

QString tcCameraControls::valueText(const tnImaqdx::tsAttributeInformation &arRecord, int *apStatus)
{
    const QString cName = recordName(arRecord);
    QVariant cValue(QVariant::Type(tcCameraData::variantType(arRecord.Type)));
    const int nStatus = mpCamera ? mpCamera->GetFeature(cName, cValue) : tnImaqdx::eInvalidSession;
    if (apStatus)
        *apStatus = nStatus;
    if (nStatus == tnImaqdx::eNotReadable) {
        qDebug().noquote() << QStringLiteral("%1:<unreadable>").arg(cName);
        return QString();
    }
    if (nStatus != 0)
        return QStringLiteral("Error %1\n").arg(mpCamera ? mpCamera->errorText(nStatus) : QString());
    switch (arRecord.Type) {
    case tnImaqdx::eU32:
    case tnImaqdx::eI64:
    case tnImaqdx::eF64:
    case tnImaqdx::eString:
        return cValue.toString();
    case tnImaqdx::eEnum: {
        const quint32 nValue = cValue.toUInt();
        std::vector<tnImaqdx::tsEnumItem> cItems;
        if (enumItems(cName, cItems) && nValue < cItems.size())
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

void tcCameraControls::refreshValues(QTreeWidgetItemIterator &arIterator)
{
    for (; *arIterator; ++arIterator) {
        QTreeWidgetItem *pItem = *arIterator;
        if (pItem->isHidden() || pItem->childCount() > 0)
            continue;
        const int nIndex = pItem->data(0, Qt::UserRole).toInt();
        pItem->setText(1, nIndex >= 0 && size_t(nIndex) < mcRecords.size() ? valueText(mcRecords[size_t(nIndex)])
                                                                          : QStringLiteral("----"));
    }
}

void tcCameraControls::refreshRecords()
{
    // Enumerated again into the same array: never more records than it holds.
    if (!mcRecords.empty()) {
        quint32 nCount = quint32(mcRecords.size());
        const QByteArray cRoot = mcRoot.toLatin1();
        tnImaqdx::enumerateAttributes(mnSession, mcRecords.data(), &nCount, cRoot.isEmpty() ? nullptr : cRoot.constData(),
                                      tnImaqdx::teVisibility(mnVisibility));
    }
    QTreeWidgetItemIterator cIterator(mpTree);
    refreshValues(cIterator);
}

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
    case tnImaqdx::eEnum: {
        mpEnumValue->clear();
        std::vector<tnImaqdx::tsEnumItem> cItems;
        if (enumItems(recordName(arRecord), cItems))
            for (const tnImaqdx::tsEnumItem &rItem : cItems)
                mpEnumValue->addItem(QString::fromLatin1(rItem.Name, int(qstrnlen(rItem.Name, tnImaqdx::cnStringSize))),
                                     rItem.Value);
        mpStack->setCurrentWidget(mpPageEnum);
        break;
    }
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
    if (bLimits && mpCamera) {
        const QString cName = recordName(arRecord);
        const QVariant cEdit = editValue();
        QVariant cValue = cEdit;
        mpCamera->GetFeatureMin(cName, cValue);
        mpMin->setText(cValue.toString());
        cValue = cEdit;
        mpCamera->GetFeatureMax(cName, cValue);
        mpMax->setText(cValue.toString());
        cValue = cEdit;
        mpCamera->GetFeatureIncrement(cName, cValue);
        mpInc->setText(cValue.toString());
    }
}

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
    QString cResult = tr("No readable attribute selected");
    if (mpCurrent && mpCurrent->Readable) {
        const int nIndex = pItem->data(0, Qt::UserRole).toInt();
        if (nIndex < 0 || size_t(nIndex) >= mcRecords.size())
            return;
        const QString cName = recordName(*mpCurrent);
        QVariant cValue(QVariant::Type(tcCameraData::variantType(mpCurrent->Type)));
        if (mpCamera->GetFeature(cName, cValue) != 0) {
            cResult = QStringLiteral("GET ") + cName + QLatin1Char(':') + mpCamera->lastErrorText();
        } else {
            switch (mpCurrent->Type) {
            case tnImaqdx::eU32:
            case tnImaqdx::eI64:
            case tnImaqdx::eF64:
            case tnImaqdx::eString:
                mpValue->setText(cValue.toString());
                break;
            case tnImaqdx::eEnum: {
                const int nEntry = mpEnumValue->findData(cValue.toUInt());
                if (nEntry >= 0)
                    mpEnumValue->setCurrentIndex(nEntry);
                break;
            }
            case tnImaqdx::eBool:
                mpBoolValue->setChecked(cValue.toBool());
                break;
            default:
                break;
            }
            cResult = QStringLiteral("GET ") + cName + QStringLiteral(": OK");
        }
    }
    mpResult->setText(cResult);
}

void tcCameraControls::writeCurrent()
{
    QString cResult = tr("No attribute selected");
    if (!tcPlatformData::instance()->isExpertMode()) {
        // The window may be open from before expert mode ended: the camera is not changed then.
        cResult = tr("Writing camera attributes needs expert mode");
    } else if (mpCurrent && mpCamera) {
        const QString cName = recordName(*mpCurrent);
        if (mpCamera->SetFeature(cName, editValue()) == 0)
            cResult = QStringLiteral("SET ") + cName + QStringLiteral(": OK");
        else
            cResult = QStringLiteral("SET ") + cName + QLatin1Char(':') + mpCamera->lastErrorText();
    }
    mpResult->setText(cResult);
    refreshRecords();
}

void tcCameraControls::on_pushButtonSet_clicked()
{
    if (mpTree->currentItem())
        writeCurrent();
}

void tcCameraControls::on_pushButtonExe_clicked()
{
    if (mpTree->currentItem() && mpCurrent && mpCurrent->Type == tnImaqdx::eCommand)
        writeCurrent();
}

void tcCameraControls::on_pushButtonAcquire_clicked()
{
    if (!mpCamera)
        return;
    if (mpAcquire->isChecked())
        mpCamera->startAcquire();
    else
        mpCamera->stopAcquire();
    refreshRecords();
}

void tcCameraControls::on_treeWidgetAttrs_itemExpanded(QTreeWidgetItem *apItem)
{
    QTreeWidgetItemIterator cIterator(apItem);
    refreshValues(cIterator);
}

QString tcCameraControls::reportText()
{
    if (!mpCamera || mcRecords.empty())
        return QString();
    QString cText = QDateTime::currentDateTime().toString() + QLatin1Char('\n');
    cText += mpCamera->deviceInfo() + QLatin1Char('\n');
    cText += QStringLiteral("Attributes:\n-----------\n");
    for (const tnImaqdx::tsAttributeInformation &rRecord : mcRecords) {
        int nStatus = 0;
        const QString cValue = valueText(rRecord, &nStatus);
        if (nStatus == 0)
            cText += recordName(rRecord) + QStringLiteral(": ") + cValue + QLatin1Char('\n');
        else if (nStatus != tnImaqdx::eNotReadable)
            cText += QStringLiteral("%1: Error %2\n").arg(recordName(rRecord), mpCamera->errorText(nStatus));
    }
    return cText;
}

void tcCameraControls::on_pushButtonReport_clicked()
{
    const QString cText = reportText();
    if (cText.isEmpty())
        return;
    auto *pReport = new tcReportForm(this);
    pReport->setAttribute(Qt::WA_DeleteOnClose);
    pReport->SetTitle(tr("Camera attribute Report"));
    pReport->SetText(cText);
    mpLastReport = pReport;
    // Modal without a nested event loop: the camera's queued signals keep flowing meanwhile.
    pReport->setModal(true);
    pReport->show();
}

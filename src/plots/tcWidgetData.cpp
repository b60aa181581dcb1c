/*
 * Builds the data page and feeds its table. A measurement passes through onZarData, which turns
 * peaks into rows, then setRows, the model and the view. The pause flag stops just that entrance:
 * setRows, clear and the position fields still take effect while paused. The number of decimals is
 * read from the settings at start and written back whenever the spin box changes.
 */
#include "plots/tcWidgetData.h"

#include "core/tcSettings.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QVBoxLayout>

namespace
{
// Read-only stops typing, while setText from code still works and the user can select and copy the
// value.
QLineEdit *makeReadOnly(QWidget *apParent, const char *apName)
{
    auto *pEdit = new QLineEdit(apParent);
    pEdit->setObjectName(QLatin1String(apName));
    pEdit->setReadOnly(true);
    return pEdit;
}

QLabel *makeLabel(QWidget *apParent, const char *apName, const QString &arText)
{
    auto *pLabel = new QLabel(arText, apParent);
    pLabel->setObjectName(QLatin1String(apName));
    return pLabel;
}
} // namespace

tcWidgetData::tcWidgetData(QWidget *apParent) : tcTabbedWidget(apParent)
{
    setObjectName(QStringLiteral("tcWidgetData"));
    setWindowTitle(tr("Data"));
    resize(1060, 700);
    auto *pLayout = new QVBoxLayout(this);

    // Made without a parent; addLayout later hands it to the page's layout, which then owns it.
    auto *pBeam = new QHBoxLayout;
    pBeam->addWidget(makeLabel(this, "label_4", tr("Beam Position X")));
    mpBeamX = makeReadOnly(this, "lineEditBeamPosX");
    pBeam->addWidget(mpBeamX);
    pBeam->addWidget(makeLabel(this, "label_5", tr("Beam Position Y")));
    mpBeamY = makeReadOnly(this, "lineEditBeamPosY");
    pBeam->addWidget(mpBeamY);
    mpPause = new QPushButton(tr("Pause"), this);
    mpPause->setObjectName(QStringLiteral("pushButtonPause"));
    mpPause->setCheckable(true);
    pBeam->addWidget(mpPause);
    pLayout->addLayout(pBeam);

    mpTable = new QTableView(this);
    mpTable->setObjectName(QStringLiteral("tableViewData"));
    pLayout->addWidget(mpTable, 1);

    auto *pBottom = new QHBoxLayout;
    pBottom->addWidget(makeLabel(this, "label", tr("Decimal Precision")));
    mpPrecision = new QSpinBox(this);
    mpPrecision->setObjectName(QStringLiteral("spinBoxDecPresision"));
    mpPrecision->setRange(0, 6);
    pBottom->addWidget(mpPrecision);
    pBottom->addWidget(makeLabel(this, "label_2", tr("Lens Center X")));
    mpLensX = makeReadOnly(this, "lineEditLensCenterX");
    pBottom->addWidget(mpLensX);
    pBottom->addWidget(makeLabel(this, "label_3", tr("Lens Center Y")));
    mpLensY = makeReadOnly(this, "lineEditLensCenterY");
    pBottom->addWidget(mpLensY);
    pLayout->addLayout(pBottom);

    mpStepTest = new QGroupBox(tr("Measurement step test vectors"), this);
    mpStepTest->setObjectName(QStringLiteral("groupBoxStepTest"));
    mpStepTest->setCheckable(true);
    // While unchecked, the group box keeps the button inside it disabled.
    mpStepTest->setChecked(false);
    auto *pStepLayout = new QHBoxLayout(mpStepTest);
    auto *pAdd = new QPushButton(tr("Add Measurement File DEBUG/TEST"), mpStepTest);
    pAdd->setObjectName(QStringLiteral("pushButtonAddMeasure"));
    pStepLayout->addWidget(pAdd);
    pLayout->addWidget(mpStepTest);

    mpModel = new tcModelData(this);
    // The model has to be set before the widths, since a header without a model has no sections to
    // size.
    mpTable->setModel(mpModel);
    mpTable->verticalHeader()->hide();
    const int nWidths[] = {60, 120, 120, 120};
    for (int i = 0; i < 4; ++i)
        mpTable->setColumnWidth(i, nWidths[i]);
    mpTable->horizontalHeader()->setStretchLastSection(true);
    mpTable->horizontalHeader()->setFrameStyle(QFrame::Box | QFrame::Plain);

    connect(mpPause, &QPushButton::toggled, this, &tcWidgetData::pauseButtonClicked);
    const int nPrecision = tcSettings::getSettings()->value(QStringLiteral("dataPrecision")).toInt();
    // The model is set directly and the spin box is connected last, so loading the stored value
    // does not run setPrecision and write it back.
    mpModel->setDecimals(nPrecision);
    mpPrecision->setValue(nPrecision);
    connect(mpPrecision, QOverload<int>::of(&QSpinBox::valueChanged), this, &tcWidgetData::setPrecision);
}

tcWidgetData::~tcWidgetData() = default;

// Sets the flag and the caption but not the button's checked state, so a direct call leaves the
// button as it was. Rows already shown stay in the table.
void tcWidgetData::pauseButtonClicked(bool anOn)
{
    mbPaused = anOn;
    mpPause->setText(anOn ? tr("Resume") : tr("Pause"));
}

// Measurements that arrive while paused are dropped, not queued; after resuming, the next one
// fills the table. A null measurement or one without peaks empties it.
void tcWidgetData::onZarData(const tpMeasurement &apMeasurement)
{
    if (mbPaused)
        return;
    QVector<tcModelData::tsPeakRow> cRows;
    if (apMeasurement) {
        const QVector<QPointF> cPeaks = apMeasurement->getPeaks(tcMeasurement::eMillimetres);
        const int nCount = std::min(cPeaks.size(), tcModelData::cnFixedRows);
        // The third value is the distance in x from the previous peak, 0 for the first. Peaks at
        // 1.0, 3.5 and 6.0 give 0, 2.5 and 2.5. Peaks beyond cnFixedRows are left out.
        for (int i = 0; i < nCount; ++i)
            cRows.append({cPeaks[i].x(), cPeaks[i].y(), i == 0 ? 0.0 : cPeaks[i].x() - cPeaks[i - 1].x()});
    }
    setRows(cRows);
}

// An empty list takes a path of its own: removeRows over the full fixed height in place of
// setRows.
void tcWidgetData::setRows(const QVector<tcModelData::tsPeakRow> &arRows)
{
    if (arRows.isEmpty())
        mpModel->removeRows(0, tcModelData::cnFixedRows);
    else
        mpModel->setRows(arRows);
}

void tcWidgetData::clear()
{
    setRows({});
}

// Three decimals regardless of the precision box, which acts on the table's model alone.
void tcWidgetData::setXyPosition(const QPointF &arPosition)
{
    mpBeamX->setText(QString::number(arPosition.x(), 'f', 3));
    mpBeamY->setText(QString::number(arPosition.y(), 'f', 3));
}

void tcWidgetData::setLensCenter(const QPointF &arPosition)
{
    mpLensX->setText(QString::number(arPosition.x(), 'f', 3));
    mpLensY->setText(QString::number(arPosition.y(), 'f', 3));
}

void tcWidgetData::hideStepTestGroup()
{
    mpStepTest->hide();
}

// Stores under the same key the constructor reads, so the choice survives a restart.
void tcWidgetData::setPrecision(int anDecimals)
{
    mpModel->setDecimals(anDecimals);
    tcSettings::getSettings()->setValue(QStringLiteral("dataPrecision"), anDecimals);
}

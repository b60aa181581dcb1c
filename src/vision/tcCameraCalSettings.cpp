/*
 * Edits the target description and image-cleaning values that tcCameraCalibration reads back from
 * the shared settings. The constructor builds the rows, ties each value widget to a key and hides
 * the rows users need not see; loadSettings and saveSettings then move the widgets' values inside
 * one settings group. The page can stand alone with its own OK and Cancel, or sit in a dialog that
 * hides those buttons and calls saveSettings itself. Group and key names are the contract between
 * the two classes.
 */
#include "vision/tcCameraCalSettings.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QSpinBox>

#include "core/tcPlatformData.h"
#include "core/tnSystem.h"

namespace
{
// tcCameraCalibration::loadSettings opens a group of the same name, so a change here has to be
// made there too.
const char *const kGroup = "CameraCalibration";
// A target type whose geometry is not edited here (never offered; a stored value may name it).
const int kFixedTargetType = 1368;
} // namespace

tcCameraCalSettings::tcCameraCalSettings(QWidget *apParent) : tcSettingsWidget(0, apParent)
{
    setObjectName(QStringLiteral("tcCameraCalSettings"));
    setWindowTitle(tr("Camera Calibration Settings"));
    resize(245, 320);
    auto *pGrid = new QGridLayout(this);
    pGrid->setObjectName(QStringLiteral("gridLayout"));

    // Puts the label in column 0 and the widget in column 1. The buddy link set here is used again
    // below to find the widget that belongs to a hidden label.
    auto addRow = [this, pGrid](int anRow, const char *apLabelName, const QString &arText, QWidget *apWidget) {
        auto *pLabel = new QLabel(arText, this);
        pLabel->setObjectName(QLatin1String(apLabelName));
        pLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        pLabel->setBuddy(apWidget);
        pGrid->addWidget(pLabel, anRow, 0);
        pGrid->addWidget(apWidget, anRow, 1);
        return pLabel;
    };
    // The range is left at QDoubleSpinBox's default of 0 to 99.99, to which values are clamped;
    // five decimals keep 0.00001 mm apart.
    auto mmBox = [this](const char *apName) {
        auto *pBox = new QDoubleSpinBox(this);
        pBox->setObjectName(QLatin1String(apName));
        pBox->setDecimals(5);
        pBox->setSuffix(QStringLiteral(" mm"));
        return pBox;
    };
    // Unless a range is set afterwards, the box has QSpinBox's default of 0 to 99.
    auto countBox = [this](const char *apName) {
        auto *pBox = new QSpinBox(this);
        pBox->setObjectName(QLatin1String(apName));
        return pBox;
    };

    mpTargetType = new QComboBox(this);
    mpTargetType->setObjectName(QStringLiteral("comboBoxTargetType"));
    // onTargetTypeChanged compares the item data, here 1, and not the position in the list.
    mpTargetType->addItem(tr("Circle Grid"), 1);
    addRow(1, "labelCalTarget", tr("Calibration Target:"), mpTargetType);
    mpOffsetX = mmBox("doubleSpinBoxXoff");
    QLabel *pOffsetX = addRow(2, "labelOffsetX", tr("Offset X:"), mpOffsetX);
    mpOffsetY = mmBox("doubleSpinBoxYoff");
    QLabel *pOffsetY = addRow(3, "labelOffsetY", tr("Offset Y:"), mpOffsetY);
    mpPointDiameter = mmBox("doubleSpinBoxPointDiameter");
    addRow(4, "labelTargetSize", tr("Target size"), mpPointDiameter);
    mpSpacingX = mmBox("doubleSpinBoxXspacing");
    addRow(5, "labelSpacing", tr("Spacing:"), mpSpacingX);
    mpSpacingY = mmBox("doubleSpinBoxYspacing");
    QLabel *pSpacingY = addRow(6, "labelSpacingY", tr("Spacing Y:"), mpSpacingY);
    mpColumns = countBox("spinBoxNumColumns");
    QLabel *pCols = addRow(8, "labelCols", tr("Numer of Columns:"), mpColumns);
    mpRows = countBox("spinBoxNumRows");
    QLabel *pRows = addRow(9, "labelRows", tr("Number of Rows:"), mpRows);
    mpElementSize = countBox("spinBoxElementSize");
    // doCalibration uses at most 3 of this size and at most 1 of the iterations below, so the
    // initial 13 and 3 act as 3 and 1.
    mpElementSize->setRange(1, 20);
    mpElementSize->setValue(13);
    addRow(10, "labelElementSize", tr("Element Size"), mpElementSize);
    mpIterations = countBox("spinBoxIterations");
    mpIterations->setRange(0, 15);
    mpIterations->setValue(3);
    // The text replaces the lowest value, 0, and doCalibration skips the cleaning step at 0.
    mpIterations->setSpecialValueText(tr("Disabled"));
    addRow(11, "labelIterations", tr("Iterations"), mpIterations);
    mpInfo = new QLabel(this);
    mpInfo->setObjectName(QStringLiteral("labelInfo"));
    // This row shows a date and takes no input, so its label gets no buddy to move the focus to.
    addRow(13, "labelInfoStatic", tr("Last Calibrated:"), mpInfo)->setBuddy(nullptr);
    mpButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    mpButtons->setObjectName(QStringLiteral("buttonBox"));
    pGrid->addWidget(mpButtons, 14, 0, 1, 2);
    setTabOrder(mpOffsetX, mpOffsetY);
    setTabOrder(mpOffsetY, mpPointDiameter);
    setTabOrder(mpPointDiameter, mpSpacingX);
    setTabOrder(mpSpacingX, mpSpacingY);
    setTabOrder(mpSpacingY, mpColumns);
    setTabOrder(mpColumns, mpRows);

    // Not shown, but loaded and saved: the engine ignores the offsets and finds the counts itself.
    for (QLabel *pLabel : {pRows, pOffsetY, pSpacingY, pOffsetX, pCols}) {
        // Label and field are hidden explicitly, so they stay hidden when the page is shown. The
        // hidden row spacing still matters: its stored value is passed to the grid fit as the
        // distance between rows.
        pLabel->hide();
        pLabel->buddy()->hide();
    }

    // These keys are the ones tcCameraCalibration::loadSettings reads, apart from the two offsets,
    // which it sets to zero. Renaming a key on one side would cut the link without an error.
    setupSettingsWidget(mpTargetType, "calTarget");
    setupSettingsWidget(mpOffsetX, "offsetX_mm");
    setupSettingsWidget(mpOffsetY, "offsetY_mm");
    setupSettingsWidget(mpPointDiameter, "diameter_mm");
    setupSettingsWidget(mpSpacingX, "colSpacing_mm");
    setupSettingsWidget(mpSpacingY, "rowSpacing_mm");
    setupSettingsWidget(mpColumns, "numCols");
    setupSettingsWidget(mpRows, "numRows");
    setupSettingsWidget(mpElementSize, "elementSize");
    setupSettingsWidget(mpIterations, "iterations");

    connect(mpButtons, &QDialogButtonBox::accepted, this, [this]() {
        saveSettings(tcSettings::getSettings());
        close();
    });
    connect(mpButtons, &QDialogButtonBox::rejected, this, &QWidget::close);
    // Connected last. Adding the first item already changes the current index, and the handler
    // would then run on widgets that do not exist yet.
    connect(mpTargetType, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &tcCameraCalSettings::onTargetTypeChanged);
}

tcCameraCalSettings::~tcCameraCalSettings() = default;

// An index of -1 has no item data and converts to 0, so it counts as a type whose geometry can be
// edited.
void tcCameraCalSettings::onTargetTypeChanged(int anIndex)
{
    const bool bFixed = mpTargetType->itemData(anIndex).toInt() == kFixedTargetType;
    for (QWidget *pWidget : std::initializer_list<QWidget *>{mpOffsetX, mpOffsetY, mpPointDiameter, mpSpacingX, mpSpacingY,
                                                             mpRows, mpColumns, mpElementSize, mpIterations})
        pWidget->setEnabled(!bFixed);
}

void tcCameraCalSettings::loadSettings(tpSettings apSettings)
{
    tpSettings cSettings = apSettings ? apSettings : tcSettings::getSettings();
    // The settings object is shared, so the group must be closed again at the end; left open, it
    // would prefix the keys of whoever uses the object next.
    cSettings->beginGroup(QLatin1String(kGroup));
    tcSettingsWidget::loadSettings(mpTargetType, cSettings);
    tcSettingsWidget::loadSettings(mpOffsetX, cSettings);
    tcSettingsWidget::loadSettings(mpOffsetY, cSettings);
    tcSettingsWidget::loadSettings(mpPointDiameter, cSettings);
    tcSettingsWidget::loadSettings(mpSpacingX, cSettings);
    tcSettingsWidget::loadSettings(mpSpacingY, cSettings);
    tcSettingsWidget::loadSettings(mpColumns, cSettings);
    tcSettingsWidget::loadSettings(mpRows, cSettings);
    tcSettingsWidget::loadSettings(mpElementSize, cSettings);
    tcSettingsWidget::loadSettings(mpIterations, cSettings);
    cSettings->endGroup();
    const QDateTime cDate = tcPlatformData::instance()->calibrationDate();
    // The C locale gives the date the same wording whatever language the system uses.
    mpInfo->setText(cDate.isValid() ? QLocale::c().toString(cDate, tnSystem::dateTimeFormat()) : tr("not calibrated"));
}

// Stores the hidden rows as well, so their values survive a round trip through the page. A null
// argument means the application's settings.
void tcCameraCalSettings::saveSettings(tpSettings apSettings)
{
    tpSettings cSettings = apSettings ? apSettings : tcSettings::getSettings();
    cSettings->beginGroup(QLatin1String(kGroup));
    tcSettingsWidget::saveSettings(mpTargetType, cSettings);
    // The boxes are saved in two loops because a braced list in a range-based for needs a single
    // pointer type.
    for (QDoubleSpinBox *pBox : {mpOffsetX, mpOffsetY, mpPointDiameter, mpSpacingX, mpSpacingY})
        tcSettingsWidget::saveSettings(pBox, cSettings);
    for (QSpinBox *pBox : {mpColumns, mpRows, mpElementSize, mpIterations})
        tcSettingsWidget::saveSettings(pBox, cSettings);
    cSettings->endGroup();
}

void tcCameraCalSettings::setEditable(bool abEditable)
{
    for (QWidget *pWidget : std::initializer_list<QWidget *>{mpPointDiameter, mpSpacingX, mpSpacingY, mpRows, mpColumns,
                                                             mpElementSize, mpIterations})
        pWidget->setEnabled(abEditable);
    // With one target type on offer there is nothing to choose, so the box stays disabled even on
    // an editable page.
    mpTargetType->setEnabled(abEditable && mpTargetType->count() > 1);
}

// tcCameraCalDialog hides the buttons, because there the page is stored when a calibration is
// started.
void tcCameraCalSettings::showButtons(bool abShow)
{
    mpButtons->setVisible(abShow);
}

double tcCameraCalSettings::pointDiameter() const
{
    return mpPointDiameter->value();
}

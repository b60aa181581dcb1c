// The settings dialog's "Temp Recorder" tab: the temperature monitor's group "csTempRec" with its eight
// sensors and their live temperatures. Enabling and renaming a sensor are written at once.
#include "mainwindow/tcSettingsDlg.h"
#include "mainwindow/tcSettingsDlgForm.h"

#include "core/tcStoredNotes.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace
{
constexpr int cnSensors = 8;
// The message text in applyFourSensorRule() spells this limit out as a literal 4, so the two have
// to change together.
constexpr int cnMaxEnabledSensors = 4;
// The order must match the header labels set in slot_TempMonitorChanged(). eColCount is the number
// of columns, not a column, and eColLabel comes last because the table stretches its last section.
enum teSensorColumn { eColEnabled = 0, eColOffset, eColMin, eColMax, eColCurrent, eColLabel, eColCount };
// Plausible bounds of thermocouple readings and their offsets, in degrees Celsius.
constexpr double crMinTemperature = -273.15;
constexpr double crMaxTemperature = 2000.0;
constexpr double crMaxOffset = 100.0;

// Rows count from 0 but labels from 1: row 0 gives "Channel 1".
QString defaultLabel(int anRow)
{
    return QStringLiteral("Channel %1").arg(anRow + 1);
}

// Keeps the number twice: as the visible text the user can edit, and under Qt::UserRole as the
// value writeTempRecSettings() reads back. Both must start out equal, or an untouched cell would
// be saved as something else.
QTableWidgetItem *numberItem(double arValue)
{
    // Six significant digits hide the tail left by saving as float: 99.9 comes back as about
    // 99.9000015 and still shows "99.9". QString::number() writes a decimal point whatever the
    // locale, which the C-locale parsing on saving relies on.
    const QString cText = QString::number(arValue, 'g', 6);
    auto *pItem = new QTableWidgetItem(cText);
    pItem->setData(Qt::UserRole, cText);
    return pItem;
}
// A live temperature: shown, never edited.
QTableWidgetItem *currentItem(const QString &arText)
{
    auto *pItem = new QTableWidgetItem(arText);
    pItem->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    pItem->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return pItem;
}
} // namespace

// Creates the widgets, fills them from the settings and connects the signals last, so that the
// first fill can't run the change handlers and write settings back while they are being read.
QWidget *tcSettingsDlg::buildTempRecTab()
{
    using tnSettingsDlg::named;
    tsForm &rForm = *mpForm;
    rForm.tabTemp = named<QWidget>(this, "tabTemp");
    auto *pPageLayout = new QVBoxLayout(rForm.tabTemp);
    rForm.groupBoxTEMP = named<QGroupBox>(rForm.tabTemp, "groupBoxTEMP");
    rForm.groupBoxTEMP->setTitle(tr("Temperature Recorder Settings"));
    rForm.groupBoxTEMP->setCheckable(true);
    pPageLayout->addWidget(rForm.groupBoxTEMP);
    QGroupBox *pGroup = rForm.groupBoxTEMP;
    auto *pLayout = new QVBoxLayout(pGroup);

    auto *pTop = new QHBoxLayout;
    pTop->addWidget(new QLabel(tr("Monitor: "), pGroup));
    rForm.comboBoxMonitor = named<QComboBox>(pGroup, "comboBoxMonitor");
    pTop->addWidget(rForm.comboBoxMonitor);
    rForm.pushButtonLaunchConfig = named<QPushButton>(pGroup, "pushButtonLaunchConfig");
    rForm.pushButtonLaunchConfig->setText(tr("Launch Config"));
    pTop->addWidget(rForm.pushButtonLaunchConfig);
    rForm.label_Number = named<QLabel>(pGroup, "label_Number");
    rForm.label_Number->setText(tr("  Unit Number:"));
    pTop->addWidget(rForm.label_Number);
    rForm.spinBoxUnitNum = named<QSpinBox>(pGroup, "spinBoxUnitNum");
    rForm.spinBoxUnitNum->setRange(0, 99);
    pTop->addWidget(rForm.spinBoxUnitNum);
    rForm.label_deviceId = named<QLabel>(pGroup, "label_deviceId");
    rForm.label_deviceId->setText(tr("Task Id:"));
    pTop->addWidget(rForm.label_deviceId);
    rForm.lineEditTaskId = named<QLineEdit>(pGroup, "lineEditTaskId");
    rForm.lineEditTaskId->setToolTip(tr("Task name provided must match task name on configured unit"));
    pTop->addWidget(rForm.lineEditTaskId);
    pTop->addStretch(1);
    pLayout->addLayout(pTop);

    rForm.labelTable = named<QLabel>(pGroup, "labelTable");
    rForm.labelTable->setText(tr("Sensors:"));
    pLayout->addWidget(rForm.labelTable);
    rForm.tableWidgetSensors = named<QTableWidget>(pGroup, "tableWidgetSensors");
    pLayout->addWidget(rForm.tableWidgetSensors, 1);

    auto *pChannels = new QFormLayout;
    rForm.comboBoxShowOnMain = named<QComboBox>(pGroup, "comboBoxShowOnMain");
    rForm.comboBoxShowOnMain->setToolTip(tr("Select Temperature to display on main window"));
    auto *pShowLabel = named<QLabel>(pGroup, "label_29");
    pShowLabel->setText(tr("Lens Holder Channel"));
    pChannels->addRow(pShowLabel, rForm.comboBoxShowOnMain);
    rForm.comboBoxAirTemp = named<QComboBox>(pGroup, "comboBoxAirTemp");
    rForm.comboBoxAirTemp->setToolTip(tr("Select Temperature to display on main window"));
    auto *pAirLabel = named<QLabel>(pGroup, "labelAirTemp");
    pAirLabel->setText(tr("Air Temperature Channel:"));
    pChannels->addRow(pAirLabel, rForm.comboBoxAirTemp);
    pLayout->addLayout(pChannels);

    // The item data 0 is the id stored as "monitorId". The entry must exist before
    // readTempRecSettings() looks that id up.
    rForm.comboBoxMonitor->addItem(tr("MCC Device"), 0);
    readTempRecSettings(tcSettings::getSettings());

    // The overload without parameters is chosen on purpose: with the bool one,
    // QGroupBox::clicked(bool) would pass its checked state as abDirty, and unticking the group
    // would clear the changed flag.
    auto dirty = qOverload<>(&tcSettingsDlg::slot_TempRecSettingsDirty);
    connect(rForm.comboBoxMonitor, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &tcSettingsDlg::slot_TempMonitorChanged);
    connect(rForm.lineEditTaskId, &QLineEdit::editingFinished, this, dirty);
    connect(rForm.spinBoxUnitNum, qOverload<int>(&QSpinBox::valueChanged), this, dirty);
    // Offsets are checked against -100 to 100 and both thresholds against -273.15 to 2000. Ticks
    // and labels hold no number and go straight on to the changed flag.
    connect(rForm.tableWidgetSensors, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *apItem) {
        if (apItem->column() == eColOffset)
            checkNumberCell(apItem, -crMaxOffset, crMaxOffset, false);
        else if (apItem->column() == eColMin || apItem->column() == eColMax)
            checkNumberCell(apItem, crMinTemperature, crMaxTemperature, false);
        slot_TempRecSettingsDirty();
    });
    // clicked, like activated on the two channel boxes below, comes only from the user, so setting
    // these widgets from code doesn't mark the tab as changed.
    connect(rForm.groupBoxTEMP, &QGroupBox::clicked, this, dirty);
    connect(rForm.comboBoxShowOnMain, qOverload<int>(&QComboBox::activated), this, dirty);
    connect(rForm.comboBoxAirTemp, qOverload<int>(&QComboBox::activated), this, dirty);
    connect(rForm.pushButtonLaunchConfig, &QPushButton::clicked, this, &tcSettingsDlg::slot_pushButtonLaunchConfig_clicked);
    // QTableWidget emits itemChanged before cellChanged for the same edit, so the four-sensor rule
    // has already run when this slot saves the ticks.
    connect(rForm.tableWidgetSensors, &QTableWidget::cellChanged, this, &tcSettingsDlg::TempRecTableChanged);
    return rForm.tabTemp;
}

void tcSettingsDlg::readTempRecSettings(tpSettings apSettings)
{
    tsForm &rForm = *mpForm;
    apSettings->beginGroup(QStringLiteral("csTempRec"));
    // A missing id converts to 0, the entry's own id. An unknown one makes findData() return -1,
    // which is raised to index 0 below.
    const int nMonitor = rForm.comboBoxMonitor->findData(apSettings->value(QStringLiteral("monitorId")).toInt());
    {
        // The table is built once below, not once more by the index change.
        const QSignalBlocker cBlock(rForm.comboBoxMonitor);
        rForm.comboBoxMonitor->setCurrentIndex(std::max(nMonitor, 0));
    }
    mpStoredNotes->show(rForm.spinBoxUnitNum, apSettings, QStringLiteral("unitNum"));
    rForm.lineEditTaskId->setText(apSettings->value(QStringLiteral("taskId")).toString());
    mcInstaCalExe = apSettings->value(QStringLiteral("instaCalExe")).toString();
    mcNIMaxExe = apSettings->value(QStringLiteral("NIMaxExe")).toString();
    rForm.groupBoxTEMP->setChecked(apSettings->value(QStringLiteral("enabled")).toBool());
    const int nShowOnMain = apSettings->value(QStringLiteral("ShowOnMain")).toInt();
    const int nAirTemp = apSettings->value(QStringLiteral("AirTempIndex")).toInt();
    // The group has to be closed before the table is rebuilt: slot_TempMonitorChanged() opens
    // "csTempRec" itself, and on the same settings object the names would nest as
    // csTempRec/csTempRec.
    apSettings->endGroup();

    slot_TempMonitorChanged(rForm.comboBoxMonitor->currentIndex());
    // Runs after the rebuild, which empties and refills both boxes. They then hold nine entries,
    // so 0 to 8 are valid; a stored -1 or 9 falls back to 0, the prompt entry.
    auto select = [](QComboBox *apBox, int anIndex) {
        apBox->setCurrentIndex(anIndex >= 0 && anIndex < apBox->count() ? anIndex : 0);
    };
    select(rForm.comboBoxShowOnMain, nShowOnMain);
    select(rForm.comboBoxAirTemp, nAirTemp);
    rForm.groupBoxTEMP->setEnabled(mbExpert);
    rForm.tabTemp->setEnabled(mbExpert);
    // Must stay last, because the rebuild above sets the flag to true although nothing was edited.
    mbTempRecChanged = false;
}

// Rebuilds the sensor table and both channel boxes from the stored "sensor" array, not from the
// cells shown before. The index argument is unused.
void tcSettingsDlg::slot_TempMonitorChanged(int)
{
    tsForm &rForm = *mpForm;
    rForm.label_Number->show();
    rForm.spinBoxUnitNum->show();
    rForm.label_deviceId->hide();
    rForm.lineEditTaskId->hide();

    QTableWidget *pTable = rForm.tableWidgetSensors;
    {
        // Each setItem() would otherwise raise the change signals, and their handlers would save a
        // half-filled table over the array being read here.
        const QSignalBlocker cBlock(pTable);
        pTable->clear();
        pTable->setColumnCount(eColCount);
        pTable->setHorizontalHeaderLabels({tr("Enabled"), tr("Offset"), tr("Min."), QStringLiteral("Max."),
                                           QStringLiteral("Curr."), tr("Label")});
        pTable->setRowCount(cnSensors);
        tpSettings pSettings = tcSettings::getSettings();
        pSettings->beginGroup(QStringLiteral("csTempRec"));
        // The stored array may be shorter than the table. With a size of 3, rows 3 to 7 keep the
        // defaults: unticked, offset 0, limits 0 and 99.9, labels "Channel 4" to "Channel 8".
        const int nSize = pSettings->beginReadArray(QStringLiteral("sensor"));
        for (int nRow = 0; nRow < cnSensors; ++nRow) {
            pTable->setRowHeight(nRow, 20);
            bool bEnabled = false;
            double rOffset = 0.0;
            double rMin = 0.0;
            double rMax = 99.9;
            QString cLabel = defaultLabel(nRow);
            if (nRow < nSize) {
                pSettings->setArrayIndex(nRow);
                bEnabled = pSettings->value(QStringLiteral("enabled")).toBool();
                auto finite = [](double arValue, double arDefault) { return std::isfinite(arValue) ? arValue : arDefault; };
                rOffset = finite(pSettings->value(QStringLiteral("offset")).toDouble(), 0.0);
                rMin = finite(pSettings->value(QStringLiteral("minThresh")).toDouble(), 0.0);
                rMax = finite(pSettings->value(QStringLiteral("maxThresh")).toDouble(), 99.9);
                cLabel = pSettings->value(QStringLiteral("label")).toString();
            }
            auto *pEnabled = new QTableWidgetItem;
            pEnabled->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
            pEnabled->setCheckState(bEnabled ? Qt::Checked : Qt::Unchecked);
            pTable->setItem(nRow, eColEnabled, pEnabled);
            pTable->setItem(nRow, eColOffset, numberItem(rOffset));
            pTable->setItem(nRow, eColMin, numberItem(rMin));
            pTable->setItem(nRow, eColMax, numberItem(rMax));
            pTable->setItem(nRow, eColLabel, new QTableWidgetItem(cLabel));
        }
        pSettings->endArray();
        pSettings->endGroup();

        // Entry 0 is the prompt, so sensor row n sits at index n + 1. TempRecTableChanged() and
        // the stored "ShowOnMain" and "AirTempIndex" depend on this shift.
        for (QComboBox *pBox : {rForm.comboBoxShowOnMain, rForm.comboBoxAirTemp}) {
            pBox->clear();
            pBox->addItem(tr("Select Temperature channel"));
            for (int nRow = 0; nRow < cnSensors; ++nRow)
                pBox->addItem(pTable->item(nRow, eColLabel)->text());
        }
        pTable->resizeColumnsToContents();
        // The column has no items until the next OnTempMonitorData(), so fitting to contents saw
        // only its header; the fixed width leaves room for readings.
        pTable->setColumnWidth(eColCurrent, 80);
        pTable->horizontalHeader()->setStretchLastSection(true);
    }
    // Called after the blocker's scope has ended, so that a tick removed here is reported like any
    // other edit.
    applyFourSensorRule();
    mbTempRecChanged = true;
}

// Keeps the first four ticked rows in table order, not in the order of ticking: with rows 1 to 4
// ticked, ticking row 0 unticks row 4.
void tcSettingsDlg::applyFourSensorRule()
{
    tsForm &rForm = *mpForm;
    QTableWidget *pTable = rForm.tableWidgetSensors;
    int nChecked = 0;
    for (int nRow = 0; nRow < pTable->rowCount(); ++nRow) {
        QTableWidgetItem *pItem = pTable->item(nRow, eColEnabled);
        if (!pItem || pItem->checkState() != Qt::Checked)
            continue;
        // Once connected, unticking re-enters this method through itemChanged. The inner pass
        // finds one tick fewer, which ends the recursion, and may reset the label to "Sensors:".
        // This pass still counts the removed tick, so it sets the warning last and the warning
        // stays until the next change.
        if (++nChecked > cnMaxEnabledSensors)
            pItem->setCheckState(Qt::Unchecked); // raises the table's change signals, like an edit
    }
    rForm.labelTable->setText(nChecked > cnMaxEnabledSensors ? tr("Maximum of 4 sensors can be enabled!") : tr("Sensors:"));
}

void tcSettingsDlg::slot_TempRecSettingsDirty(bool abDirty)
{
    // Comes before the assignment because unticking a row can call back into the dirty handling;
    // this way abDirty has the last word.
    applyFourSensorRule();
    mbTempRecChanged = abDirty;
}

// Follows edits of single cells. Offset and limit edits save nothing here, but a tick or a new
// label writes the whole group, including such edits still pending.
void tcSettingsDlg::TempRecTableChanged(int row, int column)
{
    tsForm &rForm = *mpForm;
    if (column == eColLabel) {
        const QString cLabel = rForm.tableWidgetSensors->item(row, column)->text();
        rForm.comboBoxShowOnMain->setItemText(row + 1, cLabel);
        rForm.comboBoxAirTemp->setItemText(row + 1, cLabel);
    }
    if (column == eColEnabled || column == eColLabel) {
        writeTempRecSettings(tcSettings::getSettings());
        // Emitted after the write, so that receivers reading the settings find the new values.
        emit sig_TempRecSettingsChanged();
    }
}

void tcSettingsDlg::writeTempRecSettings(tpSettings apSettings)
{
    tsForm &rForm = *mpForm;
    QTableWidget *pTable = rForm.tableWidgetSensors;
    apSettings->beginGroup(QStringLiteral("csTempRec"));
    apSettings->setValue(QStringLiteral("taskId"), rForm.lineEditTaskId->text());
    // Stores the entry's id rather than its index, matching the findData() lookup on reading.
    apSettings->setValue(QStringLiteral("monitorId"), rForm.comboBoxMonitor->currentData().toInt());
    apSettings->setValue(QStringLiteral("unitNum"), rForm.spinBoxUnitNum->value());
    // Neither path has a widget on this tab; the members carry the values from
    // readTempRecSettings() through to the next write.
    apSettings->setValue(QStringLiteral("instaCalExe"), mcInstaCalExe);
    apSettings->setValue(QStringLiteral("NIMaxExe"), mcNIMaxExe);
    // A cell holds its last checked number (typos are refused as typed); an emptied cell counts as 0.
    auto number = [pTable](int anRow, int anColumn) {
        // Reads the checked value, not the cell's text. A missing item or an empty string gives 0.
        const QTableWidgetItem *pItem = pTable->item(anRow, anColumn);
        return pItem ? QLocale::c().toFloat(pItem->data(Qt::UserRole).toString()) : 0.0f;
    };
    apSettings->beginWriteArray(QStringLiteral("sensor"), pTable->rowCount());
    for (int nRow = 0; nRow < pTable->rowCount(); ++nRow) {
        apSettings->setArrayIndex(nRow);
        const QTableWidgetItem *pEnabled = pTable->item(nRow, eColEnabled);
        apSettings->setValue(QStringLiteral("enabled"), pEnabled && pEnabled->checkState() == Qt::Checked);
        apSettings->setValue(QStringLiteral("offset"), number(nRow, eColOffset));
        apSettings->setValue(QStringLiteral("minThresh"), number(nRow, eColMin));
        apSettings->setValue(QStringLiteral("maxThresh"), number(nRow, eColMax));
        const QTableWidgetItem *pLabel = pTable->item(nRow, eColLabel);
        apSettings->setValue(QStringLiteral("label"), pLabel ? pLabel->text() : defaultLabel(nRow));
    }
    apSettings->endArray();
    apSettings->setValue(QStringLiteral("ShowOnMain"), rForm.comboBoxShowOnMain->currentIndex());
    apSettings->setValue(QStringLiteral("AirTempIndex"), rForm.comboBoxAirTemp->currentIndex());
    // Outside expert mode the group box is disabled, and the stored switch is left untouched.
    if (mbExpert)
        apSettings->setValue(QStringLiteral("enabled"), rForm.groupBoxTEMP->isChecked());
    apSettings->endGroup();
}

// Shows one update in the "Curr." column. Rows without a value in it, or every row when the update
// is null, show "----", so no old reading stays behind.
void tcSettingsDlg::OnTempMonitorData(tpTemperatureUpdate apUpdate)
{
    QTableWidget *pTable = mpForm->tableWidgetSensors;
    // Live readings are not edits: without the blocker, each setItem() would mark the tab as
    // changed.
    const QSignalBlocker cBlock(pTable);
    QVector<bool> cShown(pTable->rowCount(), false);
    if (apUpdate) {
        for (const tsTempValue &rValue : apUpdate->mcValues) {
            // Channels are row numbers from 0. One outside the table is skipped, as it would also
            // index past the end of cShown.
            if (rValue.mnChannel < 0 || rValue.mnChannel >= pTable->rowCount())
                continue;
            // Pads to seven characters with three decimals: 23.5 becomes " 23.500" before the
            // degree sign and C. Longer numbers widen the text instead of being cut.
            const QString cText = QStringLiteral("%1%2C").arg(double(rValue.mrValue), 7, 'f', 3, QLatin1Char(' ')).arg(QChar(0x00B0));
            // The table owns its items and deletes the one replaced. If a channel occurs twice in
            // an update, the later value stays.
            pTable->setItem(rValue.mnChannel, eColCurrent, currentItem(cText));
            cShown[rValue.mnChannel] = true;
        }
    }
    for (int nRow = 0; nRow < pTable->rowCount(); ++nRow)
        if (!cShown.at(nRow))
            pTable->setItem(nRow, eColCurrent, currentItem(QStringLiteral("----")));
}

void tcSettingsDlg::slot_pushButtonLaunchConfig_clicked()
{
    // The tab counts as changed only if the launch call reports success.
    if (launchExternalApp(this, mcInstaCalExe, QStringLiteral("inscal32.exe"), tr("MCC Insta-Cal Application")))
        slot_TempRecSettingsDirty();
}

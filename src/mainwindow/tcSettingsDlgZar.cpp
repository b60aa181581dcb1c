// The settings dialog's "ZAR" tab: the gauge's group "zar" with its peak threshold table, the gauge
// vendor's configuration program and the laser switch; also the launcher of configuration programs.
#include "mainwindow/tcSettingsDlg.h"
#include "mainwindow/tcSettingsDlgForm.h"

#include "core/tcStoredNotes.h"

#include <QCheckBox>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

#include "camera/tcDeviceRegistry.h"
#include "core/tcEventLog.h"
#include "core/tnMessageBoxes.h"
#include "devices/tcZARInterface.h"
#include "platform/launcher.h"

namespace
{
// Row count of the table. Stored entries past the tenth are not read, and rows left blank are
// dropped on saving.
constexpr int cnThresholdRows = 10;
// Bounds of a threshold row: the curve's distances end at 4096; thresholds are gauge amplitude counts.
constexpr double crMaxThresholdOffset = 4096.0;
// Thresholds run from 1 up to this bound, because 0 marks an absent entry when the table is read
// and written.
constexpr double crMaxThresholdValue = 65535.0;
} // namespace

// Builds the page in a fixed order: widgets first, then their contents through readZarSettings,
// and the signal connections last. Ranges are set before the values arrive, so the spin boxes
// already have their limits when they are filled.
QWidget *tcSettingsDlg::buildZarTab()
{
    using tnSettingsDlg::named;
    tsForm &rForm = *mpForm;
    auto *pPage = named<QWidget>(this, "tabZAR");
    auto *pPageLayout = new QVBoxLayout(pPage);
    rForm.groupBoxZAR = named<QGroupBox>(pPage, "groupBoxZAR");
    rForm.groupBoxZAR->setTitle(tr("ZAR Settings"));
    // The check mark in the group's title stands for the "enabled" setting. Qt disables the
    // widgets inside while it is off.
    rForm.groupBoxZAR->setCheckable(true);
    pPageLayout->addWidget(rForm.groupBoxZAR);
    pPageLayout->addStretch(1);

    auto *pGroupLayout = new QHBoxLayout(rForm.groupBoxZAR);
    auto *pForm = new QFormLayout;
    pGroupLayout->addLayout(pForm);
    rForm.lineEdit_zarIPaddr = named<QLineEdit>(rForm.groupBoxZAR, "lineEdit_zarIPaddr");
    rForm.lineEdit_zarIPaddr->setInputMask(QStringLiteral("000.000.000.000"));
    pForm->addRow(tr("IP Addr:"), rForm.lineEdit_zarIPaddr);
    rForm.spinBoxZARPort = named<QSpinBox>(rForm.groupBoxZAR, "spinBoxZARPort");
    rForm.spinBoxZARPort->setRange(1, 65535);
    pForm->addRow(tr("Port:"), rForm.spinBoxZARPort);
    rForm.spinBoxZARChannel = named<QSpinBox>(rForm.groupBoxZAR, "spinBoxZARChannel");
    rForm.spinBoxZARChannel->setRange(1, 8);
    rForm.spinBoxZARChannel->setToolTip(tr("ZAR channel connected"));
    pForm->addRow(tr("Channel:"), rForm.spinBoxZARChannel);
    rForm.doubleSpinBoxZARGain = named<QDoubleSpinBox>(rForm.groupBoxZAR, "doubleSpinBoxZARGain");
    rForm.doubleSpinBoxZARGain->setDecimals(2);
    rForm.doubleSpinBoxZARGain->setRange(1.0, 11.0);
    pForm->addRow(tr("Gain:"), rForm.doubleSpinBoxZARGain);
    rForm.checkBoxZAREnableLaser = named<QCheckBox>(rForm.groupBoxZAR, "checkBoxZAREnableLaser");
    rForm.checkBoxZAREnableLaser->setText(tr("Enable Laser at Startup"));
    pForm->addRow(rForm.checkBoxZAREnableLaser);
    // This box offers no choice: readZarSettings ticks, disables and hides it together with its
    // label, and writeZarSettings does not consult it.
    rForm.checkBoxHighGain = named<QCheckBox>(rForm.groupBoxZAR, "checkBoxHighGain");
    rForm.labelHighGain = named<QLabel>(rForm.groupBoxZAR, "labelHighGain");
    rForm.labelHighGain->setText(tr("High Gain"));
    pForm->addRow(rForm.labelHighGain, rForm.checkBoxHighGain);
    auto *pButtons = new QHBoxLayout;
    rForm.pushButtonLaunchB157App = named<QPushButton>(rForm.groupBoxZAR, "pushButtonLaunchB157App");
    rForm.pushButtonLaunchB157App->setText(tr("Launch Config"));
    rForm.pushButtonZarLaser = named<QPushButton>(rForm.groupBoxZAR, "pushButtonZarLaser");
    rForm.pushButtonZarLaser->setText(tr("Laser Control"));
    pButtons->addWidget(rForm.pushButtonLaunchB157App);
    pButtons->addWidget(rForm.pushButtonZarLaser);
    pForm->addRow(pButtons);

    auto *pTableLayout = new QVBoxLayout;
    pTableLayout->addWidget(new QLabel(tr("Thresholds:"), rForm.groupBoxZAR));
    rForm.tableWidgetZARThresholds = named<QTableWidget>(rForm.groupBoxZAR, "tableWidgetZARThresholds");
    pTableLayout->addWidget(rForm.tableWidgetZARThresholds);
    pGroupLayout->addLayout(pTableLayout, 1);

    // Runs before the connections below, so the first filling raises no change slots.
    readZarSettings(tcSettings::getSettings());

    // Picks the overload without arguments, so the signals' own values are dropped. With the bool
    // overload, unticking a box would pass false as abDirty and clear the change mark instead of
    // setting it.
    auto dirty = qOverload<>(&tcSettingsDlg::slot_ZarSettingsDirty);
    // The signal clicked reports the user's action and not setChecked, so a reload does not pass
    // through here. The spin boxes' valueChanged does fire on a reload, which is why
    // readZarSettings resets the mark at its end.
    connect(rForm.checkBoxZAREnableLaser, &QCheckBox::clicked, this, dirty);
    connect(rForm.doubleSpinBoxZARGain, qOverload<double>(&QDoubleSpinBox::valueChanged), this, dirty);
    connect(rForm.lineEdit_zarIPaddr, &QLineEdit::editingFinished, this, dirty);
    connect(rForm.spinBoxZARPort, qOverload<int>(&QSpinBox::valueChanged), this, dirty);
    // Column 0 takes a distance from 0 to 4096, fractions allowed; column 1 takes a whole number
    // from 1 to 65535. Storing the accepted text in checkNumberCell raises itemChanged once more.
    // The nested pass stores an equal value, which Qt does not report, so the recursion ends
    // there.
    connect(rForm.tableWidgetZARThresholds, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *apItem) {
        if (apItem->column() == 0)
            checkNumberCell(apItem, 0.0, crMaxThresholdOffset, false);
        else
            checkNumberCell(apItem, 1.0, crMaxThresholdValue, true);
        slot_ZarSettingsDirty();
    });
    connect(rForm.groupBoxZAR, &QGroupBox::clicked, this, dirty);
    connect(rForm.spinBoxZARChannel, qOverload<int>(&QSpinBox::valueChanged), this, dirty);
    connect(rForm.pushButtonLaunchB157App, &QPushButton::clicked, this, &tcSettingsDlg::slot_pushButtonLaunchB157App_clicked);
    connect(rForm.pushButtonZarLaser, &QPushButton::clicked, this, &tcSettingsDlg::slot_pushButtonZarLaser_clicked);
    return pPage;
}

// Fills the tab from the group "zar" and clears the change mark. Missing keys read as Qt's
// defaults: false for the switches, an empty text for the address and the program path, and no
// rows for the table.
void tcSettingsDlg::readZarSettings(tpSettings apSettings)
{
    tsForm &rForm = *mpForm;
    apSettings->beginGroup(QStringLiteral("zar"));
    rForm.checkBoxZAREnableLaser->setChecked(apSettings->value(QStringLiteral("laserOn")).toBool());
    mpStoredNotes->show(rForm.doubleSpinBoxZARGain, apSettings, QStringLiteral("gain"));
    rForm.checkBoxHighGain->setChecked(true);
    rForm.checkBoxHighGain->setEnabled(false);
    rForm.checkBoxHighGain->hide();
    rForm.labelHighGain->hide();
    mpStoredNotes->show(rForm.spinBoxZARPort, apSettings, QStringLiteral("port"));
    mpStoredNotes->show(rForm.spinBoxZARChannel, apSettings, QStringLiteral("channel"));
    rForm.lineEdit_zarIPaddr->setText(apSettings->value(QStringLiteral("address")).toString());
    // The path has no widget of its own. It is kept in this member, which launchExternalApp may
    // fill or clear, and writeZarSettings saves it from there.
    mcZarConfigApp = apSettings->value(QStringLiteral("configApp")).toString();

    QTableWidget *pTable = rForm.tableWidgetZARThresholds;
    {
        // Keeps the refill from being taken for user edits. On a reload the table is already
        // connected, and without the block filling the cells would run checkNumberCell and mark
        // the tab as changed.
        const QSignalBlocker cBlock(pTable);
        // This removes the header labels along with the cells, so the labels are set anew on each
        // read.
        pTable->clear();
        pTable->setColumnCount(2);
        pTable->setHorizontalHeaderLabels({tr("< N mm"), tr("Threshold")});
        pTable->setRowCount(cnThresholdRows);
        for (int i = 0; i < cnThresholdRows; ++i)
            pTable->setRowHeight(i, 20);
        pTable->horizontalHeader()->setStretchLastSection(true);
        const int nSize = apSettings->beginReadArray(QStringLiteral("threshold"));
        // Entry i goes into row i, so an entry skipped below leaves a blank row in its place.
        for (int i = 0; i < std::min(nSize, cnThresholdRows); ++i) {
            apSettings->setArrayIndex(i);
            const double rOffset = apSettings->value(QStringLiteral("offset")).toDouble();
            const int nValue = apSettings->value(QStringLiteral("value")).toInt();
            // Written as a negation so that a NaN distance is skipped too; isfinite then catches
            // infinity. A value that is missing or not a number reads as 0 and is skipped as well.
            // For example, offset 12.5 with value 300 is shown, offset -1 is not.
            if (!(rOffset > -1) || nValue == 0 || !std::isfinite(rOffset))
                continue;
            // Six significant digits: 1234.567 becomes 1234.57. Since writeZarSettings parses the
            // cell text, the shortened number is what gets saved later.
            const QString cOffset = QString::number(rOffset, 'g', 6);
            const QString cValue = QString::number(nValue);
            auto *pOffset = new QTableWidgetItem(cOffset);
            // The user role holds the last good text of the cell, which checkNumberCell puts back
            // after a wrong entry.
            pOffset->setData(Qt::UserRole, cOffset);
            auto *pValue = new QTableWidgetItem(cValue);
            pValue->setData(Qt::UserRole, cValue);
            pTable->setItem(i, 0, pOffset);
            pTable->setItem(i, 1, pValue);
        }
        apSettings->endArray();
        pTable->resizeColumnsToContents();
    }
    rForm.groupBoxZAR->setChecked(apSettings->value(QStringLiteral("enabled")).toBool());
    // Outside expert mode the whole group can be seen but not operated.
    rForm.groupBoxZAR->setEnabled(mbExpert);
    apSettings->endGroup();
    // Must stay last: on a reload the spin boxes above may already have reported their new values
    // to the change slot.
    mbZarChanged = false;
}

// Writes the tab's values whether or not they changed; just the gain is compared first, because a
// change of it goes to the event log. The change mark is left as it is.
void tcSettingsDlg::writeZarSettings(tpSettings apSettings)
{
    tsForm &rForm = *mpForm;
    apSettings->beginGroup(QStringLiteral("zar"));
    apSettings->setValue(QStringLiteral("laserOn"), rForm.checkBoxZAREnableLaser->isChecked());
    // A missing gain reads as 0, which is below the spin box's minimum of 1. The log entry then
    // names 0 as the old gain.
    const double rOldGain = apSettings->value(QStringLiteral("gain")).toDouble();
    const double rNewGain = rForm.doubleSpinBoxZARGain->value();
    if (!tnSettingsDlg::sameValue(rOldGain, rNewGain)) {
        apSettings->setValue(QStringLiteral("gain"), rNewGain);
        tcEventLog::log(tcEventLog::ZARGainChanged, QStringLiteral("ZAR gain changed from %1 to %2").arg(rOldGain).arg(rNewGain));
    }
    // A constant, independent of the hidden High Gain box.
    apSettings->setValue(QStringLiteral("gain_bits"), 3);
    apSettings->setValue(QStringLiteral("channel"), rForm.spinBoxZARChannel->value());
    apSettings->setValue(QStringLiteral("port"), rForm.spinBoxZARPort->value());
    apSettings->setValue(QStringLiteral("address"), rForm.lineEdit_zarIPaddr->text());
    apSettings->setValue(QStringLiteral("configApp"), mcZarConfigApp);

    QTableWidget *pTable = rForm.tableWidgetZARThresholds;
    // A shorter table must not leave old entries behind the new size.
    apSettings->remove(QStringLiteral("threshold"));
    // No size is given, so QSettings derives it from the highest index written. That fits here, as
    // the number of usable rows is known only after the loop.
    apSettings->beginWriteArray(QStringLiteral("threshold"));
    int nEntry = 0;
    for (int i = 0; i < pTable->rowCount(); ++i) {
        // The item is null for a cell that was never filled. The fallbacks below then leave the ok
        // flag false, and the row is skipped.
        const QTableWidgetItem *pOffset = pTable->item(i, 0);
        const QTableWidgetItem *pValue = pTable->item(i, 1);
        // Cells hold checked numbers only; an emptied cell leaves its row out.
        bool bOffset = false;
        bool bValue = false;
        // Parsed in the C locale, matching QString::number, which made the text. With the user's
        // locale a decimal point could be misread.
        const double rOffset = pOffset ? QLocale::c().toDouble(pOffset->text().trimmed(), &bOffset) : -1.0;
        const int nValue = pValue ? QLocale::c().toInt(pValue->text().trimmed(), &bValue) : 0;
        if (!bOffset || !bValue || rOffset <= -1 || nValue == 0)
            continue;
        // Counts the stored entries, not the rows, so gaps close up: with rows 0 and 2 filled,
        // entries 0 and 1 are written, and the next read shows them in rows 0 and 1. The rows keep
        // their table order and are not sorted by distance.
        apSettings->setArrayIndex(nEntry++);
        apSettings->setValue(QStringLiteral("offset"), rOffset);
        apSettings->setValue(QStringLiteral("value"), nValue);
    }
    apSettings->endArray();
    // Without expert mode the stored switch stays untouched, in line with the group being disabled
    // in readZarSettings.
    if (mbExpert)
        apSettings->setValue(QStringLiteral("enabled"), rForm.groupBoxZAR->isChecked());
    apSettings->endGroup();
}

// Accepts or reverts one edited cell. Good text is remembered in the user role; bad text is
// replaced by the last remembered one, and a warning names the limits. Both bounds belong to the
// range.
void tcSettingsDlg::checkNumberCell(QTableWidgetItem *apItem, double arMin, double arMax, bool abInteger)
{
    const QString cText = apItem->text().trimmed();
    if (cText.isEmpty()) {
        // An emptied cell is allowed and means no entry. The remembered text goes too, so a later
        // wrong entry falls back to blank and not to the old number.
        apItem->setData(Qt::UserRole, QString());
        return;
    }
    bool bOk = false;
    // With abInteger a text such as 12.5 fails to parse as a whole number and is rejected, not
    // rounded.
    const double rValue = abInteger ? double(QLocale::c().toInt(cText, &bOk)) : QLocale::c().toDouble(cText, &bOk);
    if (bOk && std::isfinite(rValue) && rValue >= arMin && rValue <= arMax) {
        apItem->setData(Qt::UserRole, cText);
        return;
    }
    const QString cGood = apItem->data(Qt::UserRole).toString();
    {
        // Stops the restored text from coming back here through itemChanged. If a threshold cell
        // held 250 and 70000 is typed, it shows 250 again before the warning opens.
        const QSignalBlocker cBlock(apItem->tableWidget());
        apItem->setText(cGood);
    }
    // The texts go in through one arg call, so a %1 typed by the user is not taken for a place
    // marker. Six digits show both upper bounds, 4096 and 65535, in full.
    tnSystem::warningDialog(tr("\"%1\" is not a valid number here: enter %2 from %3 to %4.")
                                .arg(cText, abInteger ? tr("a whole number") : tr("a number"),
                                     QString::number(arMin, 'g', 6), QString::number(arMax, 'g', 6)));
}

void tcSettingsDlg::slot_ZarSettingsDirty(bool abDirty)
{
    mbZarChanged = abDirty;
}

void tcSettingsDlg::slot_pushButtonLaunchB157App_clicked()
{
    // True means that the path was changed and has to be saved, not that the program was started.
    if (launchExternalApp(this, mcZarConfigApp, QStringLiteral("Bristol 157 ZAR.exe"), tr("Bristol 157 ZAR Application")))
        slot_ZarSettingsDirty();
}

// Finds the program if arPath is empty, checks it, asks the operator and starts it. arPath is both
// input and output: it receives a path found or chosen here and is cleared when the path is
// unusable or the start fails. The return value tells the caller to save the path.
bool tcSettingsDlg::launchExternalApp(QWidget *apParent, QString &arPath, const QString &arFileName,
                                      const QString &arDisplayName)
{
    bool bChanged = false;
    if (arPath.isEmpty()) {
        // Searches the directories of the PATH variable and yields an empty string when nothing is
        // found; the file dialog is the next resort.
        arPath = QStandardPaths::findExecutable(arFileName);
        bChanged = !arPath.isEmpty();
    }
    if (arPath.isEmpty()) {
        // Programs here carry no ".exe", so every file is offered.
        const QString cChosen = QFileDialog::getOpenFileName(
            apParent, tr("Enter location of %1 application").arg(arDisplayName), QString(), tr("Programs (*)"));
        // Here arPath is still empty, as it was on entry, so there is nothing to save.
        if (cChosen.isEmpty())
            return false;
        arPath = cChosen;
        bChanged = true;
    }
    // Only an absolute path to an existing executable; it is handed on exactly as stored.
    const QFileInfo cInfo(arPath);
    if (!cInfo.isAbsolute() || !cInfo.isFile() || !cInfo.isExecutable()) {
        tnSystem::warningDialog(tr("There was an error trying to start the %2.\n%1").arg(arPath, arDisplayName));
        // Forgetting the path makes the next attempt search and ask again instead of failing on
        // the same entry.
        arPath.clear();
        return true;
    }
    if (!tnSystem::okCancelDialog(tr("Start the %1?\n%2").arg(arDisplayName, arPath))) {
        qInfo().noquote() << "tcSettingsDlg::launchExternalApp" << arPath << "not started: declined";
        // Declining the start does not discard a path that was just found or chosen: bChanged
        // still has it saved.
        return bChanged;
    }
    QString cError;
    if (tnLauncher::startDetached(arPath, QStringList(), &cError))
        return bChanged;
    tnSystem::warningDialog(tr("Unable to start %3.\n%1:%2").arg(arPath, cError, arDisplayName));
    arPath.clear();
    return true;
}

// Asks before switching the gauge's laser source, since other systems may depend on it. Without a
// connected gauge it just says so.
void tcSettingsDlg::slot_pushButtonZarLaser_clicked()
{
    tcZARInterface *pZar = tcDeviceRegistry::instance()->zar();
    if (!pZar || !pZar->isConnected()) {
        tnSystem::infoDialog(tr("Gauge is not connected..."));
        return;
    }
    QString cText = tr("There may be other systems using this Gauge.<br>Do not change the laser source state without "
                       "verifying with other systems.<br>Click Cancel if you are not sure.");
    if (pZar->isLaserOn())
        cText += tr("<br><hr>Gauge is reporting laser is <b>ON</b>.<br>");
    QMessageBox cBox(QMessageBox::Warning, QGuiApplication::applicationDisplayName(), cText, QMessageBox::Cancel);
    QPushButton *pOn = cBox.addButton(tr("ON"), QMessageBox::ActionRole);
    QPushButton *pOff = cBox.addButton(tr("OFF"), QMessageBox::ActionRole);
    // Makes Enter choose Cancel, so switching the laser takes a deliberate click on ON or OFF.
    cBox.setDefaultButton(QMessageBox::Cancel);
    tnSystem::presentMessageBox(cBox);
    // Cancelling or closing the box matches neither button, and the laser state stays as it is.
    if (cBox.clickedButton() == pOn)
        pZar->setSLED(true);
    else if (cBox.clickedButton() == pOff)
        pZar->setSLED(false);
}

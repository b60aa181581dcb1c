/*
 * Lets an operator view and edit the stored XY stage settings and calibration points in a dialog.
 * Values go from the settings store into the widgets, are changed there through slots that raise
 * mbChanged, and are copied back by writeSettings. The port names remembered at load are carried
 * along, so a port that is absent now is not lost. The device is asked for its connection state,
 * and for a CONEX its backlash, and the page follows its connected signal. Outside expert mode the
 * controller group is locked, and the Connect buttons and the vendor program do nothing.
 */
#include "stage/tcXYCtrlWidget.h"

#include "core/tcSettings.h"
#include "core/tnMessageBoxes.h"
#include "core/tnPortCombo.h"
#include "core/tnSystem.h"
#include "platform/launcher.h"
#include "stage/tcXYCtrlInterface.h"
#include "ui_tcXYCtrlWidget.h"

#include <QDebug>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QRectF>
#include <QStandardPaths>
#include <QTableWidgetItem>
#include <cmath>

namespace
{
// Group name as it stands in the stored settings; another spelling would leave the saved values
// unread.
const char *const gaGroup = "xyCtlr";
const char *const gaCalGroup = "CameraCalibration";
// Sets the table rows, the size of the stored array and the number of defaults, so caDefaults must
// change along with it.
constexpr int gnCalPoints = 3;
// Upper end of the four limit spin boxes; their lower end is 0.
constexpr double gnTravel = 25.0;
// Controller types (tcXYCtrlInterface::teType) as stored under "type".
constexpr int gnESP301 = 0;
constexpr int gnConex = 1;

// A calibration cell holds a stage position in mm: C-locale decimal, finite.
bool parseMillimetres(const QString &arText, double *apValue = nullptr)
{
    // The C locale fixes the decimal point whatever the system language, so " 12.5 " gives 12.5
    // after trimming. apValue is written on failure too, so callers must test the result first.
    bool bOk = false;
    const double nValue = QLocale::c().toDouble(arText.trimmed(), &bOk);
    if (apValue)
        *apValue = nValue;
    // Text such as "inf" can pass the number parse, so the finite test is needed to keep it out of
    // the calibration.
    return bOk && std::isfinite(nValue);
}
} // namespace

// The order matters: fill the lists, load the settings, show the real connection state, and attach
// the Connect handlers last. With the slots connected earlier, the load itself could switch
// controllers and send half-loaded limits to the stage.
tcXYCtrlWidget::tcXYCtrlWidget(tcXYCtrlInterface *apXYCtrl, bool abExpert, QWidget *apParent)
    : QDialog(apParent), mpUi(new Ui::tcXYCtrlWidget), mpXYCtrl(apXYCtrl), mbExpert(abExpert)
{
    Q_ASSERT(mpXYCtrl);
    mpUi->setupUi(this);

    tnPortCombo::fill(mpUi->comboBoxXYPort_X);
    tnPortCombo::fill(mpUi->comboBoxXYPort_Y);
    // The type number travels as item data, which is what loading and saving use, so entries can
    // be reordered or renamed without touching stored settings.
    mpUi->comboBoxXYType->addItem(QStringLiteral("Newport ESP-301"), int(gnESP301));
    mpUi->comboBoxXYType->addItem(QStringLiteral("Newport CONEX"), int(gnConex));

    mpUi->tableWidgetCalPoints->setColumnCount(2);
    mpUi->tableWidgetCalPoints->setRowCount(gnCalPoints);
    mpUi->tableWidgetCalPoints->setHorizontalHeaderLabels({QStringLiteral("X"), QStringLiteral("Y")});
    mpUi->tableWidgetCalPoints->setColumnWidth(0, 60);
    mpUi->tableWidgetCalPoints->setColumnWidth(1, 60);
    // Without scroll bars every point must show.
    tnSystem::keepRowsInView(mpUi->tableWidgetCalPoints, gnCalPoints);

    mpUi->groupBoxXY->setEnabled(mbExpert);
    mpUi->labelXYInitFile->setVisible(mbExpert);
    mpUi->lineEditXYInitFile->setVisible(mbExpert);
    mpUi->toolButtonXYInitFileBrowse->setVisible(mbExpert);
    mpUi->pushButtonHome1->hide();
    mpUi->pushButtonHome2->hide();

    // Must follow the filling of the combo boxes, since a stored type or port can only be selected
    // among existing entries.
    readSettings();

    connect(mpUi->pushButtonLaunchConfig, &QPushButton::clicked, this, &tcXYCtrlWidget::slot_pushButtonLaunchConfig_clicked);
    connect(mpUi->groupBoxXY, &QGroupBox::clicked, this, &tcXYCtrlWidget::slot_groupBoxXY_clicked);
    connect(mpUi->comboBoxXYType, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &tcXYCtrlWidget::slot_comboType_currentIndexChanged);
    connect(mpUi->comboBoxXYPort_X, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &tcXYCtrlWidget::slot_comboPortX_currentIndexChanged);
    connect(mpUi->comboBoxXYPort_Y, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &tcXYCtrlWidget::slot_comboPortY_currentIndexChanged);
    connect(mpUi->toolButtonXYInitFileBrowse, &QToolButton::clicked, this,
            &tcXYCtrlWidget::slot_toolButtonXYInitFileBrowse_clicked);
    connect(mpUi->pushButtonHome1, &QPushButton::clicked, this, &tcXYCtrlWidget::slot_pushButtonHome1_clicked);
    connect(mpUi->pushButtonHome2, &QPushButton::clicked, this, &tcXYCtrlWidget::slot_pushButtonHome2_clicked);
    // All four boxes share one slot, because each limit bounds its opposite and the stage takes
    // the limits as one rectangle.
    for (QDoubleSpinBox *pBox : {mpUi->doubleSpinBoxXMin, mpUi->doubleSpinBoxYMin, mpUi->doubleSpinBoxXMax,
                                 mpUi->doubleSpinBoxYMax})
        connect(pBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &tcXYCtrlWidget::slot_limitsChanged);
    // The check boxes use clicked, which setChecked does not emit, so only the operator's action
    // marks the page as changed.
    auto fChanged = [this]() { mbChanged = true; };
    connect(mpUi->checkBoxInvertX, &QCheckBox::clicked, this, fChanged);
    connect(mpUi->checkBoxInvertY, &QCheckBox::clicked, this, fChanged);
    connect(mpUi->tableWidgetCalPoints, &QTableWidget::itemChanged, this, &tcXYCtrlWidget::onCalItemChanged);

    // readSettings has just unchecked both buttons through the type slot, so the real state is
    // taken from the device after it.
    mpUi->pushButtonConnect1->setChecked(mpXYCtrl->isControllerOpen(0));
    mpUi->pushButtonConnect2->setChecked(mpXYCtrl->isControllerOpen(1));
    // The buttons start or stop their controller only when they change after this point.
    connect(mpUi->pushButtonConnect1, &QPushButton::toggled, this, [this](bool abOn) {
        if (mbExpert)
            mpXYCtrl->enableController(0, abOn);
    });
    connect(mpUi->pushButtonConnect2, &QPushButton::toggled, this, [this](bool abOn) {
        if (mbExpert)
            mpXYCtrl->enableController(1, abOn);
    });
    connect(mpXYCtrl, &tcXYCtrlInterface::connected, this, &tcXYCtrlWidget::onConnected);

    // readSettings raised the flag through the type slot, but loading alone is no edit.
    mbChanged = false;
}

// Defined here because the header only forward-declares the Ui class, and unique_ptr needs the
// full type to delete it.
tcXYCtrlWidget::~tcXYCtrlWidget() = default;

// Loads both settings groups into the widgets and resets the port bookkeeping. It can write as
// well: a calibration array of the wrong size is replaced in the store at once, without waiting
// for writeSettings.
void tcXYCtrlWidget::readSettings()
{
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->beginGroup(QLatin1String(gaGroup));

    // A missing key reads as 0 and selects the ESP-301. A number without an entry, such as 5,
    // gives index -1: the current selection stays and both stored ports remain empty.
    const int nTypeIndex = mpUi->comboBoxXYType->findData(pSettings->value(QStringLiteral("type")).toInt());
    if (nTypeIndex >= 0)
        mpUi->comboBoxXYType->setCurrentIndex(nTypeIndex);
    mcStoredPortX.clear();
    mcStoredPortY.clear();
    const int nType = pSettings->value(QStringLiteral("type")).toInt();
    // An ESP-301 has a single port, kept in the X member; a CONEX has one port per axis.
    if (nType == gnESP301) {
        mcStoredPortX = pSettings->value(QStringLiteral("port")).toString();
    } else if (nType == gnConex) {
        mcStoredPortX = pSettings->value(QStringLiteral("portX")).toString();
        mcStoredPortY = pSettings->value(QStringLiteral("portY")).toString();
    }
    tnPortCombo::select(mpUi->comboBoxXYPort_X, mcStoredPortX);
    tnPortCombo::select(mpUi->comboBoxXYPort_Y, mcStoredPortY);
    // Cleared after the selections, because selecting can run the port slots once they are
    // connected, and a selection made by loading must not count as the operator's choice.
    mbPortXTouched = false;
    mbPortYTouched = false;

    mpUi->doubleSpinBoxBacklash1->setValue(pSettings->value(QStringLiteral("backlash1")).toDouble());
    mpUi->doubleSpinBoxBacklash2->setValue(pSettings->value(QStringLiteral("backlash2")).toDouble());
    // Called directly because setCurrentIndex emits nothing for an unchanged index, and during
    // construction the slot is not connected yet. It must come after the backlash values, which it
    // replaces for a CONEX.
    slot_comboType_currentIndexChanged(mpUi->comboBoxXYType->currentIndex());

    mpUi->groupBoxXY->setChecked(pSettings->value(QStringLiteral("enabled")).toBool());
    mpUi->groupBoxXY->setEnabled(mbExpert);

    // The full range is set before the values, as a spin box clamps to its current range: with an
    // upper end of 10 left over, a stored 20 would become 10.
    for (QDoubleSpinBox *pBox : {mpUi->doubleSpinBoxXMin, mpUi->doubleSpinBoxYMin, mpUi->doubleSpinBoxXMax,
                                 mpUi->doubleSpinBoxYMax})
        pBox->setRange(0.0, gnTravel);
    mpUi->doubleSpinBoxXMin->setValue(pSettings->value(QStringLiteral("xMin")).toDouble());
    mpUi->doubleSpinBoxYMin->setValue(pSettings->value(QStringLiteral("yMin")).toDouble());
    mpUi->doubleSpinBoxXMax->setValue(pSettings->value(QStringLiteral("xLimit")).toDouble());
    mpUi->doubleSpinBoxYMax->setValue(pSettings->value(QStringLiteral("yLimit")).toDouble());

    mpUi->doubleSpinBoxJogSpeed->setValue(pSettings->value(QStringLiteral("speed")).toDouble());
    mpUi->lineEditXYInitFile->setText(pSettings->value(QStringLiteral("xyInitFile")).toString());
    mpUi->checkBoxInvertX->setChecked(pSettings->value(QStringLiteral("invertX")).toBool());
    mpUi->checkBoxInvertY->setChecked(pSettings->value(QStringLiteral("invertY")).toBool());
    pSettings->endGroup();

    QTableWidget *pTable = mpUi->tableWidgetCalPoints;
    // Held to the end of the method, so that filling the cells does not run onCalItemChanged.
    const QSignalBlocker cBlock(pTable);
    pTable->clearContents();
    pSettings->beginGroup(QLatin1String(gaCalGroup));
    int nSize = pSettings->beginReadArray(QStringLiteral("xycal"));
    // A missing array has size 0 and is replaced too. The read array must be closed before the
    // write array is opened; the second beginReadArray then reports 3 entries for the loop below.
    if (nSize != gnCalPoints) {
        pSettings->endArray();
        qWarning() << "tcXYCtrlWidget::readSettings"
                   << tr("default calibration points have only %1 entries when %2 are required. Setting default values...")
                          .arg(nSize)
                          .arg(gnCalPoints);
        // Three corners of a square with 10 mm sides, so the points do not lie on one line.
        const QPointF caDefaults[gnCalPoints] = {{5.0, 15.0}, {5.0, 5.0}, {15.0, 5.0}};
        pSettings->remove(QStringLiteral("xycal"));
        pSettings->beginWriteArray(QStringLiteral("xycal"), gnCalPoints);
        for (int i = 0; i < gnCalPoints; ++i) {
            pSettings->setArrayIndex(i);
            pSettings->setValue(QStringLiteral("x"), caDefaults[i].x());
            pSettings->setValue(QStringLiteral("y"), caDefaults[i].y());
        }
        pSettings->endArray();
        nSize = pSettings->beginReadArray(QStringLiteral("xycal"));
    }
    for (int i = 0; i < nSize && i < gnCalPoints; ++i) {
        pSettings->setArrayIndex(i);
        const double naValues[2] = {pSettings->value(QStringLiteral("x")).toDouble(),
                                    pSettings->value(QStringLiteral("y")).toDouble()};
        for (int c = 0; c < 2; ++c) {
            // Six significant digits: 12.3456789 becomes "12.3457". writeSettings saves the cell
            // text, so the rounded number goes back to the store even if the cell was not edited.
            const QString cText = QString::number(naValues[c], 'g', 6);
            auto *pItem = new QTableWidgetItem(cText);
            pItem->setData(Qt::UserRole, cText); // the last valid text, restored over a typo
            pTable->setItem(i, c, pItem);
        }
        pTable->setRowHeight(i, 24);
    }
    pSettings->endArray();
    // The utility path is kept in the calibration group, so it is read before endGroup.
    mcConfigApp = pSettings->value(QStringLiteral("configApp")).toString();
    pSettings->endGroup();
    pTable->adjustSize();
    pTable->viewport()->adjustSize();
}

// Chooses the port name to save. With "COM7" stored but not in the list, the selection has no
// data: untouched, "COM7" is returned; once the operator has changed the selection, the empty
// choice is taken. A selected port wins in either case.
QString tcXYCtrlWidget::portToWrite(QComboBox *apCombo, const QString &arStored, bool abTouched) const
{
    const QString cSelected = apCombo->currentData().toString();
    // A stored port that is absent here (unplugged adapter, another machine's file) stays stored.
    if (cSelected.isEmpty() && !abTouched)
        return arStored;
    return cSelected;
}

// Copies the widgets to the store and leaves mbChanged as it is. Only the port keys of the
// selected type are written; those of the other type keep their stored values.
void tcXYCtrlWidget::writeSettings()
{
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->beginGroup(QLatin1String(gaGroup));
    const int nType = mpUi->comboBoxXYType->currentData().toInt();
    pSettings->setValue(QStringLiteral("type"), nType);
    if (nType == gnESP301) {
        pSettings->setValue(QStringLiteral("port"), portToWrite(mpUi->comboBoxXYPort_X, mcStoredPortX, mbPortXTouched));
    } else if (nType == gnConex) {
        pSettings->setValue(QStringLiteral("portX"), portToWrite(mpUi->comboBoxXYPort_X, mcStoredPortX, mbPortXTouched));
        pSettings->setValue(QStringLiteral("portY"), portToWrite(mpUi->comboBoxXYPort_Y, mcStoredPortY, mbPortYTouched));
    }
    pSettings->setValue(QStringLiteral("xMin"), mpUi->doubleSpinBoxXMin->value());
    pSettings->setValue(QStringLiteral("yMin"), mpUi->doubleSpinBoxYMin->value());
    pSettings->setValue(QStringLiteral("xLimit"), mpUi->doubleSpinBoxXMax->value());
    pSettings->setValue(QStringLiteral("yLimit"), mpUi->doubleSpinBoxYMax->value());
    pSettings->setValue(QStringLiteral("speed"), mpUi->doubleSpinBoxJogSpeed->value());
    pSettings->setValue(QStringLiteral("backlash1"), mpUi->doubleSpinBoxBacklash1->value());
    pSettings->setValue(QStringLiteral("backlash2"), mpUi->doubleSpinBoxBacklash2->value());
    pSettings->setValue(QStringLiteral("xyInitFile"), mpUi->lineEditXYInitFile->text());
    pSettings->setValue(QStringLiteral("invertX"), mpUi->checkBoxInvertX->isChecked());
    pSettings->setValue(QStringLiteral("invertY"), mpUi->checkBoxInvertY->isChecked());
    // For non-experts the stored value is left alone, as they cannot operate the disabled group
    // box.
    if (mbExpert)
        pSettings->setValue(QStringLiteral("enabled"), mpUi->groupBoxXY->isChecked());
    pSettings->endGroup();

    QTableWidget *pTable = mpUi->tableWidgetCalPoints;
    pSettings->beginGroup(QLatin1String(gaCalGroup));
    // Removing the old array first leaves no entries behind from a longer one.
    pSettings->remove(QStringLiteral("xycal"));
    pSettings->beginWriteArray(QStringLiteral("xycal"), pTable->rowCount());
    for (int i = 0; i < pTable->rowCount(); ++i) {
        pSettings->setArrayIndex(i);
        // Cells hold checked numbers only (onCalItemChanged); the text is what the operator sees.
        const QTableWidgetItem *pX = pTable->item(i, 0);
        const QTableWidgetItem *pY = pTable->item(i, 1);
        // Trimmed because the check on editing accepts surrounding blanks. The null test covers a
        // cell that has no item.
        pSettings->setValue(QStringLiteral("x"), pX ? pX->text().trimmed() : QString());
        pSettings->setValue(QStringLiteral("y"), pY ? pY->text().trimmed() : QString());
    }
    pSettings->endArray();
    pSettings->setValue(QStringLiteral("configApp"), mcConfigApp);
    pSettings->endGroup();
}

// Accepts or rolls back one edited cell. Qt::UserRole holds the last accepted text, and the
// comparison is by text, so changing "5" to "5.0" counts as an edit.
void tcXYCtrlWidget::onCalItemChanged(QTableWidgetItem *apItem)
{
    const QString cLastGood = apItem->data(Qt::UserRole).toString();
    // Also ends the nested call: setData at the end of this method emits itemChanged again, this
    // time with the text and its stored copy equal.
    if (apItem->text() == cLastGood)
        return;
    if (!parseMillimetres(apItem->text())) {
        // A typo must never be stored as a calibration point (it would read back as 0 mm).
        const QString cTyped = apItem->text();
        {
            const QSignalBlocker cBlock(mpUi->tableWidgetCalPoints);
            apItem->setText(cLastGood);
        }
        // Both texts go through one arg call, so a typed "%2" is shown as typed instead of being
        // replaced by the previous value.
        tnSystem::warningDialog(tr("Calibration point value \"%1\" is not a number of millimetres; the previous value "
                                   "%2 is kept.")
                                    .arg(cTyped, cLastGood));
        return;
    }
    apItem->setData(Qt::UserRole, apItem->text());
    mbChanged = true;
}

void tcXYCtrlWidget::slot_pushButtonLaunchConfig_clicked()
{
    if (!mbExpert)
        return; // vendor programs are started in expert mode only
    // True can also mean that a path which failed to start was emptied, and that has to be saved
    // as well.
    if (launchUtility(this, mcConfigApp, QStringLiteral("Newport.CONEXCC.StandAlone.exe"), tr("CONEXCC Utility 64 bit")))
        mbChanged = true;
}

void tcXYCtrlWidget::slot_groupBoxXY_clicked(bool)
{
    mbChanged = true;
}

// Adapts the page to the chosen type and releases both Connect buttons, which belonged to the
// earlier selection. In expert mode unchecking a checked button emits toggled, and that calls
// enableController with false.
void tcXYCtrlWidget::slot_comboType_currentIndexChanged(int)
{
    const int nType = mpUi->comboBoxXYType->currentData().toInt();
    mpUi->pushButtonConnect1->setChecked(false);
    mpUi->pushButtonConnect2->setChecked(false);
    if (nType == gnESP301) {
        mpUi->comboBoxXYPort_Y->hide();
        mpUi->label_portY->hide();
        mpUi->pushButtonConnect2->hide();
        mpUi->label_portX->setText(tr("Port"));
        mpUi->doubleSpinBoxBacklash1->setEnabled(true);
        mpUi->doubleSpinBoxBacklash2->setEnabled(true);
    } else if (nType == gnConex) {
        mpUi->comboBoxXYPort_Y->show();
        mpUi->label_portY->show();
        mpUi->pushButtonConnect2->show();
        mpUi->label_portX->setText(tr("X Port"));
        mpUi->label_portY->setText(tr("Y Port"));
        // CONEX controllers keep their backlash themselves; the page shows what they report.
        mpUi->doubleSpinBoxBacklash1->setEnabled(false);
        mpUi->doubleSpinBoxBacklash2->setEnabled(false);
        // Axis numbers are 1 and 2 here and in home, while isControllerOpen and enableController
        // count from 0. The values shown here also go into the backlash keys when the page is
        // saved.
        mpUi->doubleSpinBoxBacklash1->setValue(mpXYCtrl->backlash(1));
        mpUi->doubleSpinBoxBacklash2->setValue(mpXYCtrl->backlash(2));
        mpUi->labelSNX->setText(mpXYCtrl->partNumber(1));
        mpUi->labelSNY->setText(mpXYCtrl->partNumber(2));
    }
    mbChanged = true;
}

// Releases the Connect button, since the open connection was made with the earlier port. The
// touched flag lets portToWrite store an empty selection.
void tcXYCtrlWidget::slot_comboPortX_currentIndexChanged(int)
{
    mpUi->pushButtonConnect1->setChecked(false);
    mbPortXTouched = true;
    mbChanged = true;
}

void tcXYCtrlWidget::slot_comboPortY_currentIndexChanged(int)
{
    mpUi->pushButtonConnect2->setChecked(false);
    mbPortYTouched = true;
    mbChanged = true;
}

void tcXYCtrlWidget::slot_toolButtonXYInitFileBrowse_clicked()
{
    const QString cFile = QFileDialog::getOpenFileName(this, tr("Select XY Initialization File"),
                                                       mpUi->lineEditXYInitFile->text(),
                                                       QStringLiteral("Ini files (*.ini);;Text files (*.txt)"));
    // Cancel gives an empty name; the old path stays and the page is not marked as changed.
    if (cFile.isEmpty())
        return;
    mpUi->lineEditXYInitFile->setText(cFile);
    mbChanged = true;
}

// The request is dropped without a message while isConnected is false. The constructor hides both
// Home buttons.
void tcXYCtrlWidget::slot_pushButtonHome1_clicked()
{
    if (mpXYCtrl->isConnected())
        mpXYCtrl->home(1);
}

void tcXYCtrlWidget::slot_pushButtonHome2_clicked()
{
    if (mpXYCtrl->isConnected())
        mpXYCtrl->home(2);
}

// Bounds each minimum by its maximum and the reverse, then passes the limits to the stage at once.
// With X from 5 to 20, the minimum can next be set from 0 to 20 and the maximum from 5 to 25.
void tcXYCtrlWidget::slot_limitsChanged()
{
    const double nXMin = mpUi->doubleSpinBoxXMin->value();
    const double nYMin = mpUi->doubleSpinBoxYMin->value();
    const double nXMax = mpUi->doubleSpinBoxXMax->value();
    const double nYMax = mpUi->doubleSpinBoxYMax->value();
    {
        // Narrowing a range may clamp a value; the rectangle below is built from the values read above.
        const QSignalBlocker cB1(mpUi->doubleSpinBoxXMin), cB2(mpUi->doubleSpinBoxYMin), cB3(mpUi->doubleSpinBoxXMax),
            cB4(mpUi->doubleSpinBoxYMax);
        // With signals on, a value clamped by setRange would call this slot again from inside
        // itself.
        mpUi->doubleSpinBoxXMin->setRange(0.0, nXMax);
        mpUi->doubleSpinBoxYMin->setRange(0.0, nYMax);
        mpUi->doubleSpinBoxXMax->setRange(nXMin, gnTravel);
        mpUi->doubleSpinBoxYMax->setRange(nYMin, gnTravel);
    }
    mpXYCtrl->setLimits(QRectF(QPointF(nXMin, nYMin), QPointF(nXMax, nYMax)));
    mbChanged = true;
}

// The signal's flag does not tell which controller changed, so each one is asked. If a button
// changes here in expert mode, its toggled handler calls enableController with the state just
// read.
void tcXYCtrlWidget::onConnected(bool)
{
    mpUi->pushButtonConnect1->setChecked(mpXYCtrl->isControllerOpen(0));
    mpUi->pushButtonConnect2->setChecked(mpXYCtrl->isControllerOpen(1));
}

// Tries the given path, then the system search path, then the operator's choice. A failed start
// empties arPath and returns true, so the next call searches afresh; cancelling the dialog returns
// false with arPath still empty.
bool tcXYCtrlWidget::launchUtility(QWidget *apParent, QString &arPath, const QString &arExeName,
                                   const QString &arDisplayName)
{
    bool bChanged = false;
    if (arPath.isEmpty()) {
        arPath = QStandardPaths::findExecutable(arExeName);
        bChanged = !arPath.isEmpty();
    }
    if (arPath.isEmpty()) {
        const QString cChosen = QFileDialog::getOpenFileName(
            apParent, tr("Enter location of %1 application").arg(arDisplayName), QString(), QStringLiteral("Programs (*)"));
        if (cChosen.isEmpty())
            return false;
        arPath = QFileInfo(cChosen).absoluteFilePath();
        bChanged = true;
    }
    // A stored path can be out of date, for instance after the program was moved, so it is tested
    // before the start.
    const QFileInfo cInfo(arPath);
    if (cInfo.isFile() && cInfo.isExecutable()) {
        // Absolute path, argument list, no shell, no elevation.
        QString cError;
        if (tnLauncher::startDetached(cInfo.absoluteFilePath(), QStringList(), &cError))
            return bChanged;
        tnSystem::warningDialog(tr("Unable to start %3.\n%1:%2").arg(arPath, cError, arDisplayName));
    } else {
        tnSystem::warningDialog(tr("There was an error trying to start the %2.\n%1").arg(arPath, arDisplayName));
    }
    arPath.clear();
    return true;
}

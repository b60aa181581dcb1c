/*
 * Loads the lighting settings into the page's fields and writes them back on request. The
 * constructor fills the lists, connects the fields and then calls readSettings(), which shows the
 * common values and leaves the chosen controller's own to readControllerSettings(). Edits only set
 * mbDirty, while choosing another controller also switches the visible groups and loads that
 * controller's values. Loading a field can fire the same slots as an edit, so the load methods
 * reset their flags after filling. writeSettings() stores the common group and the group of the
 * selected controller.
 */
#include "devices/tcLightingWidget.h"

#include "core/tcEventLog.h"
#include "core/tcStoredNotes.h"
#include "core/tnPortCombo.h"
#include "devices/tcLightingIface.h"
#include "ui_tcLightingWidget.h"

#include <QAction>
#include <QLocale>
#include <QStandardPaths>
#include <QtMath>

namespace
{
// Each name is the item data in the controller list, the stored value of "Controller" and the
// ending of that controller's settings group. Changing one cuts the page off from settings already
// stored.
const char *const gaGardasoft = "Gardasoft";
const char *const gaAdvIllum = "AdvIllum";
const char *const gaMcc = "MCCGpio";

QString controllerGroup(const QString &arController)
{
    return QStringLiteral("Lighting%1").arg(arController);
}

QString shortest(double arValue)
{
    // Uses the fewest digits that still read back as the same double, with a decimal point
    // whatever the system's language: 55.5 gives "55.5", not a long tail of digits.
    return QLocale::c().toString(arValue, 'g', QLocale::FloatingPointShortest);
}
} // namespace

tcLightingWidget::tcLightingWidget(tcLightingIface *apLighting, bool abExpert, QWidget *apParent)
    : tcSettingsWidget(abExpert ? 1 : 0, apParent), mpUi(new Ui::tcLightingWidget), mpLighting(apLighting)
{
    mpUi->setupUi(this);
    // The lists are filled before the signals are connected, so the index changes this causes do
    // not reach the slots.
    mpUi->comboBox_ctrl->addItem(QStringLiteral("Gardasoft"), QLatin1String(gaGardasoft));
    mpUi->comboBox_ctrl->addItem(QStringLiteral("Advanced Illumination"), QLatin1String(gaAdvIllum));
    mpUi->comboBox_ctrl->addItem(QStringLiteral("MCC Gpio"), QLatin1String(gaMcc));
    tnPortCombo::fill(mpUi->comboBox_advIllumPort);

    // Disabling the group box also disables the fields inside it. writeSettings() matches this by
    // storing "enabled" in expert mode only.
    mpUi->groupBox_enable->setEnabled(isExpert());
    mpUi->label_ctrlInitFile->hide();
    mpUi->lineEdit_ctrlInitFile->hide();
    mpUi->toolButton_ctrlInitFile->hide();

    // clicked comes from the operator only, not from setChecked(), so loading the settings does
    // not run this slot.
    connect(mpUi->groupBox_enable, &QGroupBox::clicked, this, &tcLightingWidget::slot_groupBox_enable_changed);
    connect(mpUi->lineEdit_gardasoftIPaddr, &QLineEdit::editingFinished, this,
            &tcLightingWidget::slot_lineEdit_gardasoftIPaddr_finished);
    connect(mpUi->spinBox_gardasoftCurrentRating, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &tcLightingWidget::slot_spinBox_gardasoftCurrentRating_valueChanged);
    connect(mpUi->comboBox_advIllumPort, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &tcLightingWidget::slot_comboBox_addIllumPort_changed);
    connect(mpUi->spinBox_MccPort, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &tcLightingWidget::slot_spinBox_MccPort_changed);
    connect(mpUi->doubleSpinBoxDefaultIllumination, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &tcLightingWidget::slot_defaultIllumination_changed);
    connect(mpUi->comboBox_ctrl, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &tcLightingWidget::slot_comboBox_ctrl_changed);

    // Blocks typing and stepping but not setValue(), so a rating can still be loaded into the
    // field.
    mpUi->spinBox_gardasoftCurrentRating->setReadOnly(true);

    // The configuration action starts the controller's vendor program: expert mode only.
    QAction *pConfig = (mpLighting && isExpert()) ? mpLighting->deviceAction() : nullptr;
    // A missing lighting object and a controller without an action end here too, and the button is
    // hidden.
    if (pConfig)
        mpUi->toolButtonConfig->setDefaultAction(pConfig);
    else
        mpUi->toolButtonConfig->hide();

    // Comes after the connections, so loading may run the slots; readSettings() clears mbDirty at
    // its end to undo that.
    readSettings();
}

tcLightingWidget::~tcLightingWidget() = default;

// Shows the group of one controller and hides the other two. A name that matches none of the three
// changes nothing, so the groups stay as they were.
void tcLightingWidget::applyVisibility(const QString &arController)
{
    if (arController == QLatin1String(gaGardasoft)) {
        mpUi->groupBox_Mcc->hide();
        mpUi->groupBox_gardasoft->show();
        mpUi->groupBox_advIllumination->hide();
        mpUi->groupBoxMisc->show();
    } else if (arController == QLatin1String(gaAdvIllum)) {
        mpUi->groupBox_Mcc->hide();
        mpUi->groupBox_gardasoft->hide();
        mpUi->groupBox_advIllumination->show();
        mpUi->groupBoxMisc->show();
    } else if (arController == QLatin1String(gaMcc)) {
        mpUi->groupBox_Mcc->show();
        mpUi->groupBox_gardasoft->hide();
        mpUi->groupBox_advIllumination->hide();
        mpUi->groupBoxMisc->hide();
    }
}

void tcLightingWidget::readSettings()
{
    tpSettings pSettings = tcSettings::getSettings();
    const int nBoard = pSettings->groupValue(QStringLiteral("csTempRec"), QStringLiteral("unitNum")).toInt();
    mpUi->labelMccBoardId->setText(nBoard == -1 ? tr("board Number must be configured on Temperature Monitor Tab")
                                                : tr("board Number (%1) configured on Temperature Monitor Tab").arg(nBoard));

    tcStoredNotes *pNotes = storedNotes();
    pSettings->beginGroup(QStringLiteral("Lighting"));
    const QString cController = pSettings->value(QStringLiteral("Controller")).toString();
    mpUi->groupBox_enable->setChecked(pSettings->value(QStringLiteral("enabled")).toBool());
    pNotes->show(mpUi->doubleSpinBoxDefaultIllumination, pSettings, QStringLiteral("value"));
    pSettings->endGroup();
    // The group is closed and this handle released before readControllerSettings() fetches its own
    // and opens another group.
    pSettings.reset();

    // A controller this page does not offer stays selected in the file: none is shown, none written.
    const int nIndex = mpUi->comboBox_ctrl->findData(cController);
    // If the index changes, slot_comboBox_ctrl_changed() runs at once and already loads the
    // controller. If it stays the same, no signal comes, so the explicit calls below are needed;
    // in the first case they merely repeat the load.
    mpUi->comboBox_ctrl->setCurrentIndex(nIndex);
    if (nIndex < 0)
        pNotes->noteNoChoice(mpUi->comboBox_ctrl, QStringLiteral("Controller"), cController);
    else
        pNotes->note(mpUi->comboBox_ctrl, QString());
    applyVisibility(cController);
    readControllerSettings(cController);

    // Has to stay last: filling the fields above can run the slots that set this flag, and the
    // page would then count as changed without any edit.
    mbDirty = false;
}

void tcLightingWidget::readControllerSettings(const QString &arController)
{
    tpSettings pSettings = tcSettings::getSettings();
    // Only the shown controller's fields say what they cannot show.
    tcStoredNotes *pNotes = storedNotes();
    // Clears the notes of all three fields first, so that none is left over from the controller
    // shown before.
    for (QWidget *pField : std::initializer_list<QWidget *>{mpUi->lineEdit_gardasoftIPaddr,
                                                            mpUi->spinBox_gardasoftCurrentRating, mpUi->spinBox_MccPort})
        pNotes->note(pField, QString());
    pSettings->beginGroup(controllerGroup(arController));
    const QString cInitFile = pSettings->value(QStringLiteral("ControllerInitFile")).toString();
    QString cDefaultName;
    if (arController == QLatin1String(gaGardasoft)) {
        pNotes->show(mpUi->lineEdit_gardasoftIPaddr, pSettings, QStringLiteral("IP"));
        pNotes->show(mpUi->spinBox_gardasoftCurrentRating, pSettings, QStringLiteral("CurrentRating"));
        cDefaultName = QStringLiteral("LightingGardasoft.ini");
    } else if (arController == QLatin1String(gaAdvIllum)) {
        mcStoredAdvIllumPort = pSettings->value(QStringLiteral("port")).toString();
        tnPortCombo::select(mpUi->comboBox_advIllumPort, mcStoredAdvIllumPort);
        // Has to follow select(), which can change the index and so run the slot that sets this
        // flag. Set earlier, it could make a mere load look like the operator's choice.
        mbAdvIllumPortTouched = false;
        cDefaultName = QStringLiteral("LightingAdvIllum.ini");
    } else if (arController == QLatin1String(gaMcc)) {
        pNotes->show(mpUi->spinBox_MccPort, pSettings, QStringLiteral("port"));
    }
    pSettings->endGroup();
    // Without a stored path the field gets a default, for Gardasoft one ending in
    // "/LightingGardasoft.ini". The field is hidden, but writeSettings() stores its text, so the
    // default enters the settings at the first write.
    mpUi->lineEdit_ctrlInitFile->setText(
        cInitFile.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/') + cDefaultName
                            : cInitFile);
}

// Leaves mbDirty as it is; within this class only readSettings() clears it.
void tcLightingWidget::writeSettings()
{
    const QString cController = mpUi->comboBox_ctrl->currentData().toString();
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->beginGroup(QStringLiteral("Lighting"));
    if (!cController.isEmpty())
        pSettings->setValue(QStringLiteral("Controller"), cController);
    const double nOld = pSettings->value(QStringLiteral("value")).toDouble();
    const double nNew = mpUi->doubleSpinBoxDefaultIllumination->value();
    // The tolerance is relative, about one part in 10^12, so rounding noise from the spin box is
    // not logged as a change: 50 and 50.00000000001 count as equal. Going from 0 to 0.5 counts as
    // a change, and a missing value reads as 0.
    if (!qFuzzyCompare(nOld, nNew)) {
        tcEventLog::log(tcEventLog::IlluminationChanged,
                        QStringLiteral("Illumination setting Changed from %1 to %2").arg(shortest(nOld), shortest(nNew)));
        pSettings->setValue(QStringLiteral("value"), nNew);
    }
    if (isExpert())
        pSettings->setValue(QStringLiteral("enabled"), mpUi->groupBox_enable->isChecked());
    pSettings->endGroup();
    // With no controller selected the common values above are still saved, but no controller's
    // group is touched.
    if (cController.isEmpty())
        return;

    pSettings->beginGroup(controllerGroup(cController));
    pSettings->setValue(QStringLiteral("ControllerInitFile"), mpUi->lineEdit_ctrlInitFile->text());
    if (cController == QLatin1String(gaGardasoft)) {
        // An empty masked field reads back as its separators; store it as empty.
        const QString cIp = mpUi->lineEdit_gardasoftIPaddr->text();
        pSettings->setValue(QStringLiteral("IP"), cIp == QLatin1String("...") ? QString() : cIp);
        pSettings->setValue(QStringLiteral("CurrentRating"), mpUi->spinBox_gardasoftCurrentRating->value());
    } else if (cController == QLatin1String(gaAdvIllum)) {
        QString cPort = mpUi->comboBox_advIllumPort->currentData().toString();
        // An empty choice has two meanings, told apart by the flag. With "COM7" stored, no port
        // selected and the list untouched, "COM7" is written back; if the operator chose an entry
        // without data, the empty text is stored.
        if (cPort.isEmpty() && !mbAdvIllumPortTouched)
            cPort = mcStoredAdvIllumPort; // absent on this machine: keep it
        pSettings->setValue(QStringLiteral("port"), cPort);
    } else if (cController == QLatin1String(gaMcc)) {
        pSettings->setValue(QStringLiteral("port"), mpUi->spinBox_MccPort->value());
    }
    pSettings->endGroup();
}

void tcLightingWidget::slot_groupBox_enable_changed(bool)
{
    mbDirty = true;
}

void tcLightingWidget::slot_comboBox_ctrl_changed(int)
{
    const QString cController = mpUi->comboBox_ctrl->currentData().toString();
    applyVisibility(cController);
    // Reads from the store, not from earlier edits: an address typed for one controller and not
    // yet written is replaced by the stored one when the operator switches away and back.
    readControllerSettings(cController);
    mbDirty = true;
}

void tcLightingWidget::slot_lineEdit_gardasoftIPaddr_finished()
{
    // Pressing Return gets here even with the address unchanged, so mbDirty means that the page
    // may differ from the store, not that it does.
    mbDirty = true;
}

void tcLightingWidget::slot_spinBox_gardasoftCurrentRating_valueChanged(int)
{
    mbDirty = true;
}

void tcLightingWidget::slot_comboBox_addIllumPort_changed(int)
{
    // Set by any index change, including one made by select() during a load, which is why
    // readControllerSettings() resets it afterwards.
    mbAdvIllumPortTouched = true;
    mbDirty = true;
}

void tcLightingWidget::slot_spinBox_MccPort_changed(int)
{
    mbDirty = true;
}

void tcLightingWidget::slot_defaultIllumination_changed(double)
{
    // Only marks the page. Whether the value really changed is decided in writeSettings() against
    // the store, so going from 40 to 50 and back to 40 logs nothing.
    mbDirty = true;
}

/*
 * Shows one temperature controller's stored settings and live readings, and passes the operator's
 * edits on to the device. Every register exchange goes through the device's request(), which runs
 * it on the exchange thread and hands the result back on the GUI thread, so the page does not wait
 * on the line. Filling comes in a fixed order: stored settings first, then the controller's own
 * values, then the signal connections, so that filling the page does not count as an edit. A
 * one-second timer, started once the device is connected, refreshes the readings. writeSettings()
 * stores what the page shows, but leaves out values it never learned.
 */
#include "devices/tcTempCtrlWidget.h"

#include "core/tcEventLog.h"
#include "core/tcReportForm.h"
#include "core/tcStoredNotes.h"
#include "core/tnMessageBoxes.h"
#include "core/tnPortCombo.h"
#include "devices/tcTempCtrlInterface.h"
#include "ui_tcTempCtrlWidget.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLocale>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTextStream>
#include <QTimerEvent>
#include <cmath>

namespace
{
// The models on offer. A stored model outside this list leaves the combo box without a selection,
// and writeSettings() then leaves the stored name alone.
const QStringList gcModels = {QStringLiteral("5R6-900"), QStringLiteral("5R6-912")};
constexpr int gnRefreshMs = 1000;

// One register read as it comes back from the device's exchange thread.
struct tsReading
{
    // Stays false unless the getter reports an answer, so a default reading counts as a failed
    // one.
    bool mbOk = false;
    double mdValue = 0.0;
};

// Kinds whose set point writeSettings() stores and logs. For another kind an edited set point
// still goes to the controller, but the stored "SetTemp" is not changed.
bool keepsSetPoint(tnSystem::teTempCtrlType aeKind)
{
    return aeKind == tnSystem::eTempCtrlCuvette || aeKind == tnSystem::eTempCtrlLensHolder;
}
} // namespace

tcTempCtrlWidget::tcTempCtrlWidget(tcTempCtrlInterface *apDevice, bool abExpert, QWidget *apParent)
    : tcSettingsWidget(abExpert ? 1 : 0, apParent), mpUi(new Ui::tcTempCtrlWidget), mpDevice(apDevice),
      meKind(apDevice->kind())
{
    mpUi->setupUi(this);
    mpUi->groupBox_main->setTitle(tr("%1 Settings").arg(displayName()));

    mpUi->comboBox_model->addItems(gcModels);
    tnPortCombo::fill(mpUi->comboBox_port);

    // Has to come before readSettings(): a QDoubleSpinBox starts with a maximum of 99.99 and would
    // clamp a larger stored or read value.
    for (QDoubleSpinBox *pBox : {mpUi->doubleSpinBox_setTemp, mpUi->doubleSpinBox_P, mpUi->doubleSpinBox_I,
                                 mpUi->doubleSpinBox_D, mpUi->doubleSpinBox_voltage})
        pBox->setRange(0.0, 1000.0);

    const bool bExpert = isExpert();
    mpUi->pushButton_showSettings->setVisible(bExpert);
    mpUi->label_ctrlInitFile->setVisible(bExpert);
    mpUi->lineEdit_ctrlInitFile->setVisible(bExpert);
    mpUi->toolButton_ctrlInitFile->setVisible(bExpert);
    mpUi->groupBoxRegisters->setEnabled(bExpert);

    // The order matters: loadControllerValues() looks at the set point box to decide whether to
    // write the set point or read it, so the stored value must be in place by then.
    readSettings();
    loadControllerValues();

    mpUi->comboBox_port->setEnabled(bExpert);
    mpUi->groupBox_main->setEnabled(bExpert);

    // Connected only after the boxes are filled. Wired earlier, selecting the stored port or model
    // would already call Connect() and mark the page as changed.
    connect(mpDevice, &tcTempCtrlInterface::sig_updateTempCtrl_status, this, &tcTempCtrlWidget::slot_updateTempCtrl_status);
    connect(mpUi->groupBox_main, &QGroupBox::clicked, this, &tcTempCtrlWidget::slot_groupBox_main_clicked);
    connect(mpUi->comboBox_model, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &tcTempCtrlWidget::slot_comboModel_currentIndexChanged);
    connect(mpUi->comboBox_port, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &tcTempCtrlWidget::slot_comboPort_currentIndexChanged);
    connect(mpUi->toolButton_ctrlInitFile, &QToolButton::clicked, this, &tcTempCtrlWidget::slot_toolButton_ctrlInitFile_clicked);
    for (QDoubleSpinBox *pBox : {mpUi->doubleSpinBox_setTemp, mpUi->doubleSpinBox_P, mpUi->doubleSpinBox_I,
                                 mpUi->doubleSpinBox_D, mpUi->doubleSpinBox_voltage})
        connect(pBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &tcTempCtrlWidget::slot_doubleSpinBox_changed);
    connect(mpUi->pushButton_showSettings, &QPushButton::clicked, this, &tcTempCtrlWidget::slot_pushButton_showSettings);
    connect(mpUi->lineEdit_normStatus, &QLineEdit::editingFinished, this, [this]() { mbChanged = true; });
    connect(mpUi->pushButtonRegWrite, &QPushButton::clicked, this, &tcTempCtrlWidget::slot_writeRegister);
    connect(mpUi->pushButtonRegRead, &QPushButton::clicked, this, &tcTempCtrlWidget::slot_readRegister);
    connect(mpUi->checkBox_outputEnable, &QCheckBox::clicked, this, &tcTempCtrlWidget::slot_outputEnable);
    connect(mpDevice, &tcTempCtrlInterface::connected, this, &tcTempCtrlWidget::slot_connected);
    // From here on readIntoBox() lets a read value raise valueChanged. The reads queued above took
    // the earlier state with them and stay quiet although their answers arrive later.
    mbWired = true;

    // Fills the status and reading fields at once, also without a connection, when no refresh
    // timer has been started.
    slot_updateTempCtrl_status(meKind);
    slot_updateTempCtrl_values(meKind);
}

tcTempCtrlWidget::~tcTempCtrlWidget()
{
    // A dump still under way would write its file after the page had removed it: the device removes the
    // file once the dump is done.
    if (mbDumpPending && mpDumpFile) {
        const QString cPath = mpDumpFile->fileName();
        mpDumpFile->setAutoRemove(false);
        // Requests run in turn, so the removal comes after the dump queued earlier. The receiver
        // is the device and the path is a copy, because the page no longer exists when this runs.
        mpDevice->request(mpDevice, [cPath] { return QFile::remove(cPath); }, [](bool) {});
    }
}

QString tcTempCtrlWidget::groupName() const
{
    return tcTempCtrlInterface::groupName(meKind);
}

QString tcTempCtrlWidget::displayName() const
{
    return tcTempCtrlInterface::displayName(meKind);
}

// Empty until a dump has been asked for, since the temporary file is created on the first request
// and then reused.
QString tcTempCtrlWidget::dumpFileName() const
{
    return mpDumpFile ? mpDumpFile->fileName() : QString();
}

void tcTempCtrlWidget::readSettings()
{
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->beginGroup(groupName());
    // A model this page does not offer is shown as none and kept, so that saving an unrelated edit never switches
    // the controller's scaling.
    storedNotes()->show(mpUi->comboBox_model, pSettings, QStringLiteral("Model"));
    QString cInitFile = pSettings->value(QStringLiteral("ControllerInitFile")).toString();
    // With no file stored, the path falls back to one named after the settings group in the
    // application data directory. The next writeSettings() stores that path like a chosen one.
    if (cInitFile.isEmpty())
        cInitFile = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/%1.ini").arg(groupName());
    mpUi->lineEdit_ctrlInitFile->setText(cInitFile);
    mpUi->groupBox_main->setChecked(pSettings->value(QStringLiteral("enabled")).toBool());
    // Remembered apart from the combo box, which may have no entry for a port that is absent now.
    // writeSettings() falls back on it as long as the operator has not touched the selection.
    mcStoredPort = pSettings->value(QStringLiteral("port")).toString();
    mbPortTouched = false;
    tnPortCombo::select(mpUi->comboBox_port, mcStoredPort);
    mpUi->lineEdit_normStatus->setText(pSettings->value(QStringLiteral("NormalStatus")).toString());
    mpUi->checkBox_outputEnable->setCheckState(pSettings->value(QStringLiteral("OutputEnabled")).toBool() ? Qt::Checked
                                                                                                               : Qt::Unchecked);
    // No set point (0) leaves the controller's own.
    storedNotes()->show(mpUi->doubleSpinBox_setTemp, pSettings, QStringLiteral("SetTemp"));
    pSettings->endGroup();
    mpUi->groupBox_main->setEnabled(isExpert());
}

// Queues one getter on the exchange thread and puts its answer into the box on the GUI thread. The
// exchange part captures only the device pointer and the getter, never the page, which may be
// closed before its turn comes.
void tcTempCtrlWidget::readIntoBox(QDoubleSpinBox *apBox, double (tcTempCtrlInterface::*apGetter)(bool &))
{
    tcTempCtrlInterface *pDevice = mpDevice;
    // Taken when the read is asked for, not when it is answered: the constructor's reads come back
    // after mbWired is set. Without this, their setValue() would reach
    // slot_doubleSpinBox_changed(), write the value back to the controller and mark the page as
    // changed.
    const bool bQuiet = !mbWired;
    mpDevice->request(
        this,
        [pDevice, apGetter] {
            tsReading sRead;
            sRead.mdValue = (pDevice->*apGetter)(sRead.mbOk);
            return sRead;
        },
        [this, apBox, bQuiet](const tsReading &arRead) {
            // A blocker on a null pointer blocks nothing, so one line serves both the quiet and
            // the normal case.
            const QSignalBlocker cBlock(bQuiet ? apBox : nullptr);
            if (arRead.mbOk) {
                apBox->setValue(arRead.mdValue);
                // writeSettings() stores the PID and voltage boxes only if they are in this set,
                // so a box that was neither read nor edited cannot overwrite its stored value.
                mcKnownValues.insert(apBox);
            } else {
                apBox->clear(); // an unanswered read shows nothing rather than a stale number
            }
        });
}

void tcTempCtrlWidget::readOutputEnable()
{
    // One read at a time: the refresh asks every second, a silent controller answers in seconds.
    if (mbOutputReadPending)
        return;
    mbOutputReadPending = true;
    tcTempCtrlInterface *pDevice = mpDevice;
    // Snapshot of the write counter. If it is 3 here and a click makes it 4 before the answer
    // arrives, the answer may describe the state before the click and is dropped.
    const int nWrites = mnOutputWrites;
    mpDevice->request(
        this,
        [pDevice] {
            tsReading sRead;
            sRead.mdValue = pDevice->getOutputEnable(sRead.mbOk);
            return sRead;
        },
        [this, nWrites](const tsReading &arRead) {
            // Cleared before the counter check, so that a dropped answer does not block later
            // reads.
            mbOutputReadPending = false;
            if (nWrites != mnOutputWrites)
                return; // the operator switched meanwhile
            // Three outcomes: on, off, or the partial mark when the read failed. Setting the state
            // from code does not emit clicked, so this does not trigger a write through
            // slot_outputEnable().
            mpUi->checkBox_outputEnable->setCheckState(
                arRead.mbOk ? (arRead.mdValue != 0.0 ? Qt::Checked : Qt::Unchecked) : Qt::PartiallyChecked);
        });
}

// Runs from the constructor and again each time the device reports a connection. Without a
// connection it does nothing, and the boxes keep what readSettings() put there.
void tcTempCtrlWidget::loadControllerValues()
{
    if (!mpDevice->isConnected())
        return;
    // A reconnection comes through here again; without this the earlier timer would go on beside
    // the new one, with its id forgotten.
    if (mnTimerId)
        killTimer(mnTimerId);
    mnTimerId = startTimer(gnRefreshMs, Qt::CoarseTimer);

    const double dSetTemp = mpUi->doubleSpinBox_setTemp->value();
    // A set point above 0 is the operator's and is written: 25.0 in the box leads to
    // setTemp(25.0). With 0 in the box, the controller's own set point is read into it instead.
    if (dSetTemp > 0.0) {
        tcTempCtrlInterface *pDevice = mpDevice;
        mpDevice->request(this, [pDevice, dSetTemp] { return pDevice->setTemp(dSetTemp); }, [](bool) {});
    } else {
        readIntoBox(mpUi->doubleSpinBox_setTemp, &tcTempCtrlInterface::getTemp);
    }
    readIntoBox(mpUi->doubleSpinBox_P, &tcTempCtrlInterface::getPropBW);
    readIntoBox(mpUi->doubleSpinBox_I, &tcTempCtrlInterface::getIntGain);
    readIntoBox(mpUi->doubleSpinBox_D, &tcTempCtrlInterface::getDevGain);
    readIntoBox(mpUi->doubleSpinBox_voltage, &tcTempCtrlInterface::getSwitchVolt);
    readOutputEnable();
}

void tcTempCtrlWidget::slot_groupBox_main_clicked(bool)
{
    mbChanged = true;
}

void tcTempCtrlWidget::slot_comboModel_currentIndexChanged(int)
{
    // The model is set before Connect(), so that a connection started here already works with it.
    // Without a selected port only the model changes.
    mpDevice->setModel(mpUi->comboBox_model->currentText());
    const QString cPort = mpUi->comboBox_port->currentData().toString();
    if (!cPort.isEmpty())
        mpDevice->Connect(cPort);
    mbChanged = true;
}

void tcTempCtrlWidget::slot_comboPort_currentIndexChanged(int)
{
    // Tells writeSettings() that an empty port is now the operator's choice and not just a stored
    // port missing from the list.
    mbPortTouched = true;
    const QString cPort = mpUi->comboBox_port->currentData().toString();
    if (!cPort.isEmpty())
        mpDevice->Connect(cPort);
    mbChanged = true;
}

void tcTempCtrlWidget::slot_toolButton_ctrlInitFile_clicked()
{
    if (!isExpert())
        return;
    const QString cFile = QFileDialog::getOpenFileName(this, tr("Select %1 Initialization File").arg(displayName()),
                                                       mpUi->lineEdit_ctrlInitFile->text(),
                                                       QStringLiteral("Ini files (*.ini);;Text files (*.txt)"));
    // An empty name means the dialog was cancelled. A chosen file is only noted in the field here;
    // nothing is sent to the controller.
    if (cFile.isEmpty())
        return;
    mpUi->lineEdit_ctrlInitFile->setText(cFile);
    mbChanged = true;
}

// Shared by all five value boxes: the sender decides which setter is queued. The result is
// ignored, so an unconfirmed write leaves the new number in the box.
void tcTempCtrlWidget::slot_doubleSpinBox_changed(double arValue)
{
    auto *pBox = qobject_cast<QDoubleSpinBox *>(sender());
    bool (tcTempCtrlInterface::*pSetter)(double) = nullptr;
    if (pBox == mpUi->doubleSpinBox_setTemp)
        pSetter = &tcTempCtrlInterface::setTemp;
    else if (pBox == mpUi->doubleSpinBox_P)
        pSetter = &tcTempCtrlInterface::setPropBW;
    else if (pBox == mpUi->doubleSpinBox_I)
        pSetter = &tcTempCtrlInterface::setIntGain;
    else if (pBox == mpUi->doubleSpinBox_D)
        pSetter = &tcTempCtrlInterface::setDevGain;
    else if (pBox == mpUi->doubleSpinBox_voltage)
        pSetter = &tcTempCtrlInterface::setSwitchVolt;
    if (pSetter) {
        tcTempCtrlInterface *pDevice = mpDevice;
        mpDevice->request(this, [pDevice, pSetter, arValue] { return (pDevice->*pSetter)(arValue); }, [](bool) {});
    }
    // An edited value counts as known even if the controller never answered a read, so
    // writeSettings() will store it.
    if (pBox)
        mcKnownValues.insert(pBox);
    mbChanged = true;
}

void tcTempCtrlWidget::slot_outputEnable()
{
    mbChanged = true;
    // The partial mark only shows an unanswered read (and makes the box tristate); a click means
    // on or off, so a click that lands on the partial state switches on, as the operator sees it.
    QCheckBox *pBox = mpUi->checkBox_outputEnable;
    if (pBox->checkState() == Qt::PartiallyChecked)
        pBox->setCheckState(Qt::Checked);
    pBox->setTristate(false);
    // Raised before the write is queued. Reads already under way hold the old count and are
    // dropped, while reads asked for later run after the write and report its effect.
    ++mnOutputWrites;
    tcTempCtrlInterface *pDevice = mpDevice;
    // Read here because the lambda runs on the exchange thread, where widgets must not be touched.
    const bool bOn = pBox->isChecked();
    mpDevice->request(this, [pDevice, bOn] { return pDevice->setOutputEnable(bOn); }, [](bool) {});
}

// Reloads everything on a new connection. A lost one needs no reload: the status slot blanks the
// readings the next time it runs without a connection.
void tcTempCtrlWidget::slot_connected(bool abConnected)
{
    if (!abConnected)
        return;
    loadControllerValues();
    slot_updateTempCtrl_status(meKind);
    slot_updateTempCtrl_values(meKind);
}

// Shows the alarm bits and asks for the output state, or blanks the readings and locks the
// settings box while there is no connection. The signal carries a kind, and one that is not this
// page's is ignored.
void tcTempCtrlWidget::slot_updateTempCtrl_status(tnSystem::teTempCtrlType aeKind)
{
    if (aeKind != meKind)
        return;
    if (!mpDevice->isConnected()) {
        mpUi->lineEdit_currStatus->setText(QStringLiteral("<not connected>"));
        mpUi->lineEdit_currTemp->clear();
        mpUi->lineEdit_currVoltage->clear();
        mpUi->lineEdit_currOutput->clear();
        mpUi->groupBox_settings->setEnabled(false);
        return;
    }
    mpUi->groupBox_settings->setEnabled(isExpert());
    // At least two hexadecimal digits, padded with zeros: 5 shows as 0x05 and 31 as 0x1f.
    mpUi->lineEdit_currStatus->setText(QStringLiteral("0x%1").arg(mpDevice->alarmBits(), 2, 16, QLatin1Char('0')));
    readOutputEnable();
}

// Takes the readings the device stored at its last poll, so no exchange is started. After a poll
// that missed the temperature, temperature() still gives the last good value, and that is what
// appears here.
void tcTempCtrlWidget::slot_updateTempCtrl_values(tnSystem::teTempCtrlType aeKind)
{
    if (aeKind != meKind)
        return;
    if (!mpDevice->isConnected()) {
        mpUi->lineEdit_currTemp->clear();
        mpUi->lineEdit_currVoltage->clear();
        mpUi->lineEdit_currOutput->clear();
        return;
    }
    mpUi->lineEdit_currTemp->setText(QStringLiteral("%1").arg(mpDevice->temperature(), 0, 'f', 3));
    mpUi->lineEdit_currVoltage->setText(QStringLiteral("%1").arg(mpDevice->voltage(), 0, 'f', 3));
    mpUi->lineEdit_currOutput->setText(QStringLiteral("%1%").arg(mpDevice->outputPercent(), 0, 'f', 2));
}

void tcTempCtrlWidget::timerEvent(QTimerEvent *apEvent)
{
    // Timers other than the refresh belong to the base class and are passed on.
    if (apEvent->timerId() != mnTimerId) {
        tcSettingsWidget::timerEvent(apEvent);
        return;
    }
    if (mpDevice->isConnected()) {
        slot_updateTempCtrl_values(meKind);
        slot_updateTempCtrl_status(meKind);
    }
}

// Both buttons are switched together because reading and writing share one value field, and a late
// answer to one would overwrite the other's.
void tcTempCtrlWidget::setRegisterButtonsEnabled(bool abEnabled)
{
    mpUi->pushButtonRegRead->setEnabled(abEnabled);
    mpUi->pushButtonRegWrite->setEnabled(abEnabled);
}

void tcTempCtrlWidget::slot_readRegister()
{
    if (!isExpert())
        return; // raw register access is for experts only, whatever the form shows
    mpUi->lineEditRegVal->clear();
    // Only the first two characters are used as the register code. The array is captured by copy
    // below, which keeps the pointer from constData() valid while the exchange runs.
    const QByteArray cCode = mpUi->lineEditRegAddr->text().left(2).toLatin1();
    // One register exchange at a time; the field stays empty until the answer (or its absence) is known.
    setRegisterButtonsEnabled(false);
    tcTempCtrlInterface *pDevice = mpDevice;
    mpDevice->request(
        this,
        [pDevice, cCode] {
            tsReading sRead;
            sRead.mdValue = pDevice->readCmd(sRead.mbOk, cCode.constData());
            return sRead;
        },
        [this](const tsReading &arRead) {
            setRegisterButtonsEnabled(true);
            // The register value is an int carried in a double, which holds every 32-bit integer
            // exactly, so converting it back loses nothing.
            mpUi->lineEditRegVal->setText(arRead.mbOk ? QString::number(qint64(arRead.mdValue))
                                                      : QStringLiteral("ERROR"));
        });
}

void tcTempCtrlWidget::slot_writeRegister()
{
    if (!isExpert())
        return;
    const QByteArray cCode = mpUi->lineEditRegAddr->text().left(2).toLatin1();
    bool bNumber = false;
    // Decimal only: "0x10", "1A", an empty field or a number beyond the int range all fail the
    // conversion and end in the error below.
    const int nValue = mpUi->lineEditRegVal->text().trimmed().toInt(&bNumber, 10);
    // A typo must not reach a register as 0 (for the set point that is 0 degrees).
    if (!bNumber) {
        mpUi->lineEditRegVal->setText(tr("ERROR"));
        return;
    }
    setRegisterButtonsEnabled(false);
    tcTempCtrlInterface *pDevice = mpDevice;
    mpDevice->request(
        this, [pDevice, cCode, nValue] { return pDevice->writeCmd(cCode.constData(), nValue); },
        [this](bool abConfirmed) {
            setRegisterButtonsEnabled(true);
            // A confirmed write leaves the typed number standing; only a failure replaces it.
            if (!abConfirmed)
                mpUi->lineEditRegVal->setText(tr("ERROR"));
        });
}

void tcTempCtrlWidget::slot_pushButton_showSettings()
{
    if (!isExpert())
        return;
    // A private file (owner-only, unpredictable name) kept for the page's life, removed with it.
    if (!mpDumpFile) {
        mpDumpFile.reset(new QTemporaryFile(QDir::tempPath() + QStringLiteral("/qel.XXXXXX")));
        if (!mpDumpFile->open()) {
            tnSystem::warningDialog(tr("Unable to open temp file \"%1\"").arg(mpDumpFile->fileTemplate()));
            // Dropping the object lets the next click try again; otherwise the check above would
            // take the unopened file for a usable one.
            mpDumpFile.reset();
            return;
        }
        // Closing keeps both the file and its name, since QTemporaryFile removes it only when the
        // object is destroyed. The dump then opens it by path from the exchange thread.
        mpDumpFile->close();
    }
    // Sixty-one reads: seconds with a slow controller, minutes with a silent one until the link drops.
    if (mbDumpPending)
        return;
    mbDumpPending = true;
    mpUi->pushButton_showSettings->setEnabled(false);
    const QString cPath = mpDumpFile->fileName();
    tcTempCtrlInterface *pDevice = mpDevice;
    mpDevice->request(
        this,
        [pDevice, cPath] {
            pDevice->readAndWriteAllSettingsToFile(cPath);
            return true;
        },
        [this, cPath](bool) {
            mbDumpPending = false;
            mpUi->pushButton_showSettings->setEnabled(true);
            showDump(cPath);
        });
}

void tcTempCtrlWidget::showDump(const QString &arPath)
{
    QFile cFile(arPath);
    if (!cFile.open(QIODevice::ReadOnly | QIODevice::Text)) {
        tnSystem::warningDialog(tr("Unable to open temp file \"%1\"").arg(arPath));
        return;
    }
    QTextStream cStream(&cFile);
    tcReportForm cViewer(this);
    cViewer.SetTitle(tr("%1 Settings").arg(displayName()));
    cViewer.SetText(cStream.readAll());
    cViewer.exec();
}

void tcTempCtrlWidget::writeSettings()
{
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->beginGroup(groupName());
    // Index -1 means the stored model is not on offer; skipping the write keeps it.
    if (mpUi->comboBox_model->currentIndex() >= 0)
        pSettings->setValue(QStringLiteral("Model"), mpUi->comboBox_model->currentText());
    pSettings->setValue(QStringLiteral("ControllerInitFile"), mpUi->lineEdit_ctrlInitFile->text());
    pSettings->setValue(QStringLiteral("enabled"), mpUi->groupBox_main->isChecked());
    QString cPort = mpUi->comboBox_port->currentData().toString();
    // With COM5 stored but absent and the selection untouched, COM5 is written back. If the
    // operator picked the empty entry, the empty port is stored.
    if (cPort.isEmpty() && !mbPortTouched)
        cPort = mcStoredPort; // the stored port is absent on this machine: keep it
    pSettings->setValue(QStringLiteral("port"), cPort);
    const struct
    {
        const char *mpKey;
        QDoubleSpinBox *mpBox;
    } caValues[] = {{"PID-P", mpUi->doubleSpinBox_P},
                    {"PID-I", mpUi->doubleSpinBox_I},
                    {"PID-D", mpUi->doubleSpinBox_D},
                    {"SwitchVoltage", mpUi->doubleSpinBox_voltage}};
    for (const auto &rValue : caValues) {
        if (mcKnownValues.contains(rValue.mpBox))
            pSettings->setValue(QLatin1String(rValue.mpKey), rValue.mpBox->value());
    }
    pSettings->setValue(QStringLiteral("NormalStatus"), mpUi->lineEdit_normStatus->text());
    // The partial mark stands for a failed read and not for a choice, so the stored state stays as
    // it was.
    if (mpUi->checkBox_outputEnable->checkState() != Qt::PartiallyChecked)
        pSettings->setValue(QStringLiteral("OutputEnabled"), mpUi->checkBox_outputEnable->checkState() == Qt::Checked);

    if (keepsSetPoint(meKind)) {
        const double nOld = pSettings->value(QStringLiteral("SetTemp")).toDouble();
        const double nNew = mpUi->doubleSpinBox_setTemp->value();
        // Compared at the spin box's resolution: a stored 25.001 shown as 25.00 is no change.
        const double nScale = std::pow(10.0, mpUi->doubleSpinBox_setTemp->decimals());
        // With two decimals the scale is 100: 25.001 and 25.00 both round to 2500 and nothing is
        // written, while 25.01 gives 2501 and is stored and logged. A missing setting reads as 0.
        if (std::round(nNew * nScale) != std::round(nOld * nScale)) {
            pSettings->setValue(QStringLiteral("SetTemp"), nNew);
            tcEventLog::log(tcEventLog::LensHolderTempChanged,
                            QStringLiteral("Set point Changed from %1 to %2").arg(nOld).arg(nNew));
        }
    }
    pSettings->endGroup();
}

// The settings dialog on its own (devices from the registry, none connected): every section written and
// shown again, the question at close, the archive of a file that changed (and none of one that did not),
// refused typos, immediate sensor writes, live temperatures, expert-only parts, data-folder checks, the
// program launcher, a failed write and the password button.
#include "mainwindow/tcSettingsDlg.h"

#include "camera/tcCameraSettings.h"
#include "vision/tcCameraCalSettings.h"
#include "core/tcEventLog.h"
#include "core/tcPasswordStore.h"
#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "devices/tcLightingWidget.h"
#include "devices/tcTempCtrlWidget.h"
#include "engine/tcLiveInfo.h"
#include "stage/tcXYCtrlWidget.h"
#include "tnBoxAnswerer.h"
#include "tnPageTest.h"

#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include "tcFileSizeLimit.h"

using tnPageTest::child;
using tnPageTest::store;
using tnPageTest::stored;

// Lets addColumn() and QFETCH carry a button in a QVariant, as answers() and launcher() do. The
// macro specializes a Qt template, so it stands outside the namespaces and ahead of the first use.
Q_DECLARE_METATYPE(QMessageBox::StandardButton)

namespace
{
// Records the dialog's change signals by name, in the order they come.
class tcSignalLog : public QObject
{
public:
    explicit tcSignalLog(tcSettingsDlg &arDialog)
    {
        // Generic because the signals differ in their parameters; sig_tempCtrlSettingsChanged, for
        // one, carries a controller type. The slot takes no arguments and so fits them all. The
        // log is the context object of the connections, so they end with it. The name is kept as a
        // pointer, which suits the string literals passed below.
        auto add = [this, &arDialog](auto apSignal, const char *apName) {
            connect(&arDialog, apSignal, this, [this, apName]() { mcNames << QLatin1String(apName); });
        };
        // Recorded although no test expects it: the tests compare the complete list of names, so
        // an unwanted reload of the lens types makes them fail.
        add(&tcSettingsDlg::sig_loadLensTypes, "lensTypes");
        add(&tcSettingsDlg::sig_zarSettingsChanged, "zar");
        add(&tcSettingsDlg::sig_TempRecSettingsChanged, "tempRec");
        add(&tcSettingsDlg::sig_xySettingsChanged, "xy");
        add(&tcSettingsDlg::sig_camSettingsChanged, "cam");
        add(&tcSettingsDlg::sig_tempCtrlSettingsChanged, "tempCtrl");
        add(&tcSettingsDlg::sig_lightSettingsChanged, "light");
        add(&tcSettingsDlg::sig_instSettingsChanged, "inst");
        add(&tcSettingsDlg::sig_measurementSettingsChanged, "measurement");
        add(&tcSettingsDlg::sig_appSettingsChanged, "app");
    }
    QStringList mcNames;
};

// The folder lies in the build tree and not in the temporary folder, so the pictures remain after
// the run for someone to look at. RIZE4_BIN_DIR must be a string literal set by the build, since
// it is joined to the rest at compile time. An existing folder is fine for mkpath().
QString screenshotFolder()
{
    const QString cFolder = QStringLiteral(RIZE4_BIN_DIR "/Testing/screenshots");
    QDir().mkpath(cFolder);
    return cFolder;
}
} // namespace

class tst_settingsDlg : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void everySectionRoundTrips();
    void answers_data();
    void answers();
    void nothingChangedWritesNothing();
    void unchangedAuditedValuesAreNotRewritten();
    void typosRefused_data();
    void typosRefused();
    void sensorTableWritesAtOnce();
    void liveTemperatures();
    void expertOnlyParts();
    void dataFolderRows();
    void newAuditFileRecordedInBoth();
    void listSeparator_data();
    void listSeparator();
    void nextDueDates_data();
    void nextDueDates();
    void launcher_data();
    void launcher();
    void failedWriteKeepsTheOldFile();
    void screenshotOfEveryTab();
    void passwordButtonChangesThePassword();
    void storedValuesOutsideAField_data();
    void storedValuesOutsideAField();
    void temperatureChannelsAsTheMainWindowReadsThem_data();
    void temperatureChannelsAsTheMainWindowReadsThem();
    void configuredPortsNotListed();

private:
    // A missing folder gives an empty list as well, so isEmpty() means "nothing archived" whether
    // or not the folder was ever made.
    QStringList archived() const { return QDir(mcDir.filePath("ini_archive")).entryList(QDir::Files); }
    // An installation whose settings file holds what a first dialog adds to it (the stage's default calibration
    // points), with no archive and no audit line yet.
    void settle()
    {
        { tcSettingsDlg cFirst(true); }
        // Writes the additions to disk before the archive and the audit file are removed, so a
        // later dialog finds them in the file and has nothing of its own to add.
        tcSettings::getSettings()->sync();
        QDir(mcDir.filePath("ini_archive")).removeRecursively();
        QFile::remove(mcDir.filePath("audit.log"));
    }
    // Gives an empty text when the file does not exist. A check that something is absent from the
    // trail therefore also passes when no trail was written.
    QString auditText() const
    {
        QFile cFile(mcDir.filePath("audit.log"));
        return cFile.open(QIODevice::ReadOnly) ? QString::fromUtf8(cFile.readAll()) : QString();
    }
    // Answers the next boxes with the given buttons (Cancel once they run out) and keeps their texts.
    void answerWith(QList<QMessageBox::StandardButton> acButtons)
    {
        // Each call starts the count of boxes anew, so a test can compare mcBoxes.size() with the
        // boxes since its last answerWith().
        mcBoxes.clear();
        // The lambda is mutable because it uses up its own copy of the list, one button for each
        // box.
        tnTest::setMessageBoxAnswerer([this, acButtons](QMessageBox &arBox) mutable {
            mcBoxes << arBox.text();
            const QMessageBox::StandardButton eButton = acButtons.isEmpty() ? QMessageBox::Cancel : acButtons.takeFirst();
            // A box without the wanted button gives null here and is closed instead. NoButton
            // always ends this way, which is how the "box closed" row of answers_data() is made.
            if (QAbstractButton *pButton = arBox.button(eButton))
                pButton->click();
            else
                arBox.close();
        });
    }

    // One folder serves all the tests. init() renews only the settings file, the archive and the
    // audit file; other files and folders made by one test are still there for the next.
    QTemporaryDir mcDir;
    QStringList mcBoxes;
};

void tst_settingsDlg::initTestCase()
{
    // QSignalSpy can store the argument of sig_tempCtrlSettingsChanged only when its type is
    // registered under this name; everySectionRoundTrips() reads it back from the spy.
    qRegisterMetaType<tnSystem::teTempCtrlType>("tnSystem::teTempCtrlType");
    QVERIFY(mcDir.isValid());
    tcSettings::setApplicationSettingsPath(mcDir.filePath("qel.ini"));
    // The platform data made here, so that its notice about the groups of this machine comes now.
    QVERIFY(tnTest::takePlatformDataNotice());
}

void tst_settingsDlg::init()
{
    QDir(mcDir.filePath("ini_archive")).removeRecursively();
    QFile::remove(mcDir.filePath("audit.log"));
    {
        // The braces matter: the destructor of this object writes the file, and only then can the
        // sync below bring the shared settings up to date. clear() removes whatever the previous
        // test stored.
        QSettings cFile(mcDir.filePath("qel.ini"), QSettings::IniFormat);
        cFile.clear();
        cFile.setValue("configVersion", 1);
        cFile.setValue("auditLogFilename", mcDir.filePath("audit.log"));
        cFile.setValue("WorkReqDir", mcDir.filePath("reports"));
        cFile.setValue("LogDir", mcDir.filePath("data"));
        cFile.setValue("xyCtlr/enabled", false);
        // The gain of 5 and the index of 1.33465 are the old values that the audit lines in
        // everySectionRoundTrips() name.
        cFile.setValue("zar/gain", 5.0);
        cFile.setValue("refractiveIndex", 1.33465);
        // Values other than the pages' defaults: loading them is no edit.
        cFile.setValue("camera/PacketSize", 4500);
        cFile.setValue("CameraCalibration/diameter_mm", 0.3);
    }
    tcSettings::getSettings()->sync(); // the shared cache takes the file written behind its back
    // The log is a single shared object that remembers its file between tests, and
    // newAuditFileRecordedInBoth() moves it. Setting it here brings it back even after a test that
    // stopped halfway.
    tcEventLog::instance()->setFileName(mcDir.filePath("audit.log"));
    // With no buttons listed, a box that a test did not expect is answered with Cancel instead of
    // blocking, and its text is kept.
    answerWith({});
}

void tst_settingsDlg::cleanup()
{
    tnTest::setMessageBoxAnswerer(nullptr);
}

void tst_settingsDlg::everySectionRoundTrips()
{
    {
        // The dialog lives in its own block, so it is gone before the file is read back.
        tcSettingsDlg cDialog(true);
        tcSignalLog cLog(cDialog);
        QSignalSpy cTempCtrl(&cDialog, &tcSettingsDlg::sig_tempCtrlSettingsChanged);
        QCOMPARE(cDialog.windowTitle(), QStringLiteral("Settings - %1").arg(mcDir.filePath("qel.ini")));
        auto *pTabs = child<QTabWidget>(cDialog, "tabWidget");
        QStringList cTitles;
        for (int i = 0; i < pTabs->count(); ++i)
            cTitles << pTabs->tabText(i);
        // Fixes the titles and their order. These are not the names used in changedSections(): the
        // tab "Lens Holder Temp Controller" is the section "Lens Holder TEC".
        QCOMPARE(cTitles, QStringList({"ZAR", "Temp Recorder", "XY Axis Controller", "Lens Holder Temp Controller",
                                       "Camera", "Camera Calibration", "Lighting", "Measurement", "Instrument", "Application"}));
        QVERIFY(!cDialog.hasChanges());
        QVERIFY(cDialog.changedSections().isEmpty());

        // Gauge.
        child<QLineEdit>(cDialog, "lineEdit_zarIPaddr")->setText("10.1.2.3");
        child<QSpinBox>(cDialog, "spinBoxZARChannel")->setValue(3);
        child<QDoubleSpinBox>(cDialog, "doubleSpinBoxZARGain")->setValue(5.5);
        auto *pThresholds = child<QTableWidget>(cDialog, "tableWidgetZARThresholds");
        // Rows 0 and 2 are filled and row 1 stays empty. Saving closes the gap: the array gets
        // size 2, and the 8 and 200 of row 2 are stored as entry 2, since QSettings numbers array
        // entries from 1.
        pThresholds->setItem(0, 0, new QTableWidgetItem("2.5"));
        pThresholds->setItem(0, 1, new QTableWidgetItem("300"));
        pThresholds->setItem(2, 0, new QTableWidgetItem("8"));
        pThresholds->setItem(2, 1, new QTableWidgetItem("200"));
        // Temperature recorder (not the immediate columns).
        child<QSpinBox>(cDialog, "spinBoxUnitNum")->setValue(2);
        // Row 1, column 1 is the offset of the second sensor, stored as csTempRec/sensor/2/offset.
        child<QTableWidget>(cDialog, "tableWidgetSensors")->item(1, 1)->setText("0.25");
        child<QComboBox>(cDialog, "comboBoxShowOnMain")->setCurrentIndex(2);
        // setCurrentIndex() does not emit activated(), which Qt keeps for a choice by the user, so
        // the signal is sent by hand.
        emit child<QComboBox>(cDialog, "comboBoxShowOnMain")->activated(2);
        // Embedded pages.
        child<QDoubleSpinBox>(*cDialog.stagePage(), "doubleSpinBoxXMax")->setValue(12.0);
        child<QSpinBox>(*cDialog.cameraPage(), "spinBoxPacketSize")->setValue(5000);
        child<QDoubleSpinBox>(*cDialog.cameraCalPage(), "doubleSpinBoxPointDiameter")->setValue(0.35);
        child<QDoubleSpinBox>(*cDialog.tempCtrlPage(), "doubleSpinBox_setTemp")->setValue(30.0);
        child<QDoubleSpinBox>(*cDialog.lightingPage(), "doubleSpinBoxDefaultIllumination")->setValue(55.0);
        // Measurement and folders.
        child<QSpinBox>(cDialog, "spinBoxMeasNave")->setValue(9);
        child<QDoubleSpinBox>(cDialog, "doubleSpinBoxSalineRI")->setValue(1.3347);
        // click() and not setChecked(), because only a click also emits clicked().
        child<QCheckBox>(cDialog, "checkBoxLogMeasurements")->click();
        child<QLineEdit>(cDialog, "lineEditWorkReqDir")->setText(mcDir.filePath("reports2"));
        // Typed into the row, not chosen with its browse button: no change of its own.
        child<QLineEdit>(cDialog, "lineEditLensFile")->setText(mcDir.filePath("lenses.ini"));
        // Instrument.
        child<QLineEdit>(cDialog, "lineEditInstrumentId")->setText("QEL-7");
        // setText() does not emit editingFinished(); without this line the field would hold the
        // text but the dialog would not have been told that the edit is complete.
        emit child<QLineEdit>(cDialog, "lineEditInstrumentId")->editingFinished();
        child<QDoubleSpinBox>(cDialog, "doubleSpinBoxDiamterCoe1")->setValue(0.5);
        // Application.
        child<QCheckBox>(cDialog, "checkBoxPDF")->click();
        child<QLineEdit>(cDialog, "lineEditExpertGroup")->setText("lensexperts");
        emit child<QLineEdit>(cDialog, "lineEditExpertGroup")->editingFinished();

        // The sections come in an order of their own, with Instrument ahead of Measurement
        // although the tabs have them the other way round. Joining both lists makes a failure
        // print them whole.
        QCOMPARE(cDialog.changedSections().join(','),
                 QStringList({"ZAR", "Temp Recorder", "XY Axis Controller", "Camera", "Camera Calibration", "Lens Holder TEC",
                              "Lighting", "Instrument", "Measurement", "Application"}).join(','));
        answerWith({QMessageBox::Yes});
        QVERIFY(cDialog.applyChanges());
        QCOMPARE(cDialog.result(), int(QDialog::Accepted));
        QCOMPARE(mcBoxes.size(), 1);
        // The question lists each section after a bullet, U+2022, under its section name and not
        // its tab title.
        QVERIFY(mcBoxes.first().contains(QStringLiteral("%1 Lens Holder TEC<br>").arg(QChar(0x2022))));
        // Ten changed sections give nine signals: "cam" comes once although both Camera and Camera
        // Calibration were edited. The order is part of the check.
        QCOMPARE(cLog.mcNames,
                 QStringList({"zar", "tempRec", "xy", "cam", "tempCtrl", "light", "inst", "measurement", "app"}));
        QCOMPARE(cTempCtrl.size(), 1);
        QCOMPARE(cTempCtrl.first().first().value<tnSystem::teTempCtrlType>(), tnSystem::eTempCtrlLensHolder);
        // Applying does not clear the flag. It tells whether this dialog was ever edited, not
        // whether something is still unsaved.
        QVERIFY(cDialog.hasChanges());
    }

    // What reached the file, read by another reader.
    QCOMPARE(stored("zar/address").toString(), QStringLiteral("10.1.2.3"));
    QCOMPARE(stored("zar/channel").toInt(), 3);
    QCOMPARE(stored("zar/gain").toDouble(), 5.5);
    QCOMPARE(stored("zar/gain_bits").toInt(), 3);
    // The two filled rows were stored without the empty one between them.
    QCOMPARE(stored("zar/threshold/size").toInt(), 2);
    QCOMPARE(stored("zar/threshold/2/offset").toDouble(), 8.0);
    QCOMPARE(stored("zar/threshold/2/value").toInt(), 200);
    QCOMPARE(stored("csTempRec/unitNum").toInt(), 2);
    // One row was edited, yet all eight sensors are written, the untouched ones with their default
    // labels such as "Channel 8".
    QCOMPARE(stored("csTempRec/sensor/size").toInt(), 8);
    QCOMPARE(stored("csTempRec/sensor/2/offset").toDouble(), 0.25);
    QCOMPARE(stored("csTempRec/sensor/8/label").toString(), QStringLiteral("Channel 8"));
    QCOMPARE(stored("csTempRec/ShowOnMain").toInt(), 2);
    QCOMPARE(stored("xyCtlr/xLimit").toDouble(), 12.0);
    QCOMPARE(stored("camera/PacketSize").toInt(), 5000);
    QCOMPARE(stored("CameraCalibration/diameter_mm").toDouble(), 0.35);
    QCOMPARE(stored("TempCtrlWetCell/SetTemp").toDouble(), 30.0);
    QCOMPARE(stored("numAve").toInt(), 9);
    QCOMPARE(stored("refractiveIndex").toDouble(), 1.3347);
    QCOMPARE(stored("logAll").toBool(), true);
    QCOMPARE(stored("WorkReqDir").toString(), mcDir.filePath("reports2"));
    // Applying made the folder, which did not exist when its path was typed.
    QVERIFY(QFileInfo(mcDir.filePath("reports2")).isDir());
    QVERIFY(!stored("lensesFile").isValid()); // its own flag is set only by choosing a file
    // No field for this was touched: a changed section is written whole, with the values its other
    // fields show.
    QCOMPARE(stored("peak_optimizer/numAve").toInt(), 3);
    QCOMPARE(stored("instrument/instrumentId").toString(), QStringLiteral("QEL-7"));
    QCOMPARE(stored("instrument/DiamVerifyDiamCoeff1").toDouble(), 0.5);
    // The coefficient is stored twice, once as a number under instrument and once in this
    // comma-separated text, where the second coefficient keeps its 1. Both have to follow an edit.
    QCOMPARE(stored("Diameter Verify/Diameter Coeffs").toString(), QStringLiteral("0.5,1"));
    QCOMPARE(stored("Diameter Verify/coeff/size").toInt(), 4);
    QCOMPARE(stored("Application/genPDFReport").toBool(), true);
    QCOMPARE(stored("Application/expertGroup").toString(), QStringLiteral("lensexperts"));
    QCOMPARE(stored("Application/reportFormat").toString(), QStringLiteral("Legacy"));

    const QString cAudit = auditText();
    // Each audited value is recorded with its old and its new value. The id was not stored before,
    // so its old value reads "Undefined"; the diameter coefficient is written with three decimals.
    QVERIFY2(cAudit.contains("ZAR gain changed from 5 to 5.5"), qPrintable(cAudit));
    QVERIFY(cAudit.contains("Saline RI Changed from 1.33465 to 1.3347"));
    QVERIFY(cAudit.contains("Instrument ID changed from Undefined to QEL-7"));
    QVERIFY(cAudit.contains("Diameter verify diameter coefficient 1 changed from 0.000 to 0.500"));

    // A new dialog shows what was written.
    tcSettingsDlg cAgain(true);
    QCOMPARE(child<QLineEdit>(cAgain, "lineEdit_zarIPaddr")->text(), QStringLiteral("10.1.2.3"));
    QCOMPARE(child<QSpinBox>(cAgain, "spinBoxZARChannel")->value(), 3);
    QCOMPARE(child<QDoubleSpinBox>(cAgain, "doubleSpinBoxZARGain")->value(), 5.5);
    auto *pThresholds = child<QTableWidget>(cAgain, "tableWidgetZARThresholds");
    // The threshold typed into row 2 comes back in row 1, because it was stored as entry 2. Row 2
    // then has no item at all, hence the null check below.
    QCOMPARE(pThresholds->item(1, 0)->text(), QStringLiteral("8"));
    QVERIFY(!pThresholds->item(2, 0));
    QCOMPARE(child<QSpinBox>(cAgain, "spinBoxUnitNum")->value(), 2);
    QCOMPARE(child<QTableWidget>(cAgain, "tableWidgetSensors")->item(1, 1)->text(), QStringLiteral("0.25"));
    QCOMPARE(child<QComboBox>(cAgain, "comboBoxShowOnMain")->currentText(), QStringLiteral("Channel 2"));
    QCOMPARE(child<QDoubleSpinBox>(*cAgain.stagePage(), "doubleSpinBoxXMax")->value(), 12.0);
    QCOMPARE(child<QSpinBox>(*cAgain.cameraPage(), "spinBoxPacketSize")->value(), 5000);
    QCOMPARE(child<QDoubleSpinBox>(*cAgain.cameraCalPage(), "doubleSpinBoxPointDiameter")->value(), 0.35);
    QCOMPARE(child<QDoubleSpinBox>(*cAgain.lightingPage(), "doubleSpinBoxDefaultIllumination")->value(), 55.0);
    QCOMPARE(child<QSpinBox>(cAgain, "spinBoxMeasNave")->value(), 9);
    QCOMPARE(child<QDoubleSpinBox>(cAgain, "doubleSpinBoxSalineRI")->value(), 1.3347);
    QVERIFY(child<QCheckBox>(cAgain, "checkBoxLogMeasurements")->isChecked());
    QCOMPARE(child<QLineEdit>(cAgain, "lineEditInstrumentId")->text(), QStringLiteral("QEL-7"));
    QVERIFY(child<QCheckBox>(cAgain, "checkBoxPDF")->isChecked());
    QCOMPARE(child<QLineEdit>(cAgain, "lineEditExpertGroup")->text(), QStringLiteral("lensexperts"));
    // Filling the fields from the file must not count as an edit, or each opening of the dialog
    // would end in a question.
    QVERIFY(!cAgain.hasChanges());
    QVERIFY(cAgain.changedSections().isEmpty());
}

void tst_settingsDlg::answers_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    // The value applyChanges() returns, which means "the dialog may close" and not "the changes
    // were written": for No it is true although nothing is stored.
    QTest::addColumn<bool>("applied");
    QTest::addColumn<bool>("stillOpen");
    QTest::newRow("No") << QMessageBox::No << true << false;
    QTest::newRow("Cancel") << QMessageBox::Cancel << false << true;
    QTest::newRow("box closed") << QMessageBox::NoButton << false << true;
}

void tst_settingsDlg::answers()
{
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(bool, applied);
    QFETCH(bool, stillOpen);
    tcSettingsDlg cDialog(true);
    tcSignalLog cLog(cDialog);
    cDialog.show();
    child<QSpinBox>(cDialog, "spinBoxZARChannel")->setValue(4);
    child<QSpinBox>(*cDialog.cameraPage(), "spinBoxPacketSize")->setValue(6000);
    answerWith({answer});
    QCOMPARE(cDialog.applyChanges(), applied);
    QCOMPARE(cDialog.isVisible(), stillOpen);
    QVERIFY2(mcBoxes.size() == 1, qPrintable(mcBoxes.join('|')));
    // Only the two edited sections are named, in the fixed section order, each on a line of its
    // own.
    QVERIFY(mcBoxes.first().contains(QStringLiteral("%1 ZAR<br>%1 Camera<br>").arg(QChar(0x2022))));
    QVERIFY(cLog.mcNames.isEmpty());
    QVERIFY(!stored("zar/channel").isValid());
    // Still the value from init(), while the gauge channel, which init() does not store, has no
    // key at all.
    QCOMPARE(stored("camera/PacketSize").toInt(), 4500);
    QVERIFY(archived().isEmpty());
    // Declining does not undo the edits, so the dialog goes on reporting them after No as well as
    // after Cancel.
    QVERIFY(cDialog.hasChanges());
    if (stillOpen) {
        // The edits stay for a second look; the window's close button asks again.
        QCOMPARE(child<QSpinBox>(cDialog, "spinBoxZARChannel")->value(), 4);
        answerWith({QMessageBox::Yes});
        cDialog.close();
        QVERIFY(!cDialog.isVisible());
        // Exactly one question for the second attempt: answerWith() cleared the box of the first.
        QCOMPARE(mcBoxes.size(), 1);
        QCOMPARE(stored("zar/channel").toInt(), 4);
        // The log has been running since the first attempt, so this also shows that the refused
        // attempt sent no signal.
        QCOMPARE(cLog.mcNames, QStringList({"zar", "cam"}));
    }
}

void tst_settingsDlg::nothingChangedWritesNothing()
{
    // Otherwise the stage's default points, added by the first dialog on a fresh file, would
    // change the file and leave an archive without any edit.
    settle();
    tcSettingsDlg cDialog(true);
    tcSignalLog cLog(cDialog);
    cDialog.show();
    child<QPushButton>(cDialog, "pushButtonClose")->click();
    // With nothing edited the close button asks no question, and the dialog still ends as
    // accepted.
    QVERIFY(mcBoxes.isEmpty());
    QVERIFY(cLog.mcNames.isEmpty());
    QCOMPARE(cDialog.result(), int(QDialog::Accepted));
    // The file did not change: no archive, and the trail does not say it changed.
    QVERIFY(archived().isEmpty());
    // 26 is the code field of the "Settings file Changed" line that
    // unchangedAuditedValuesAreNotRewritten() looks for.
    QVERIFY2(!auditText().contains(",26,"), qPrintable(auditText()));
}

void tst_settingsDlg::unchangedAuditedValuesAreNotRewritten()
{
    // An edit undone again: the section is written, the audited values stay as stored and nothing is recorded;
    // the copy in the archive is the file as it was before the write.
    store("instrument/DiamVerifyNominalMM", 9.5);
    tcSettingsDlg cDialog(true);
    auto *pGain = child<QDoubleSpinBox>(cDialog, "doubleSpinBoxZARGain");
    // Going to 6 and back to 5 marks the gauge section as changed although the value ends as
    // stored. The audit must compare values and not rely on that mark. The nominal diameter below
    // does the same for the instrument section.
    pGain->setValue(6.0);
    pGain->setValue(5.0);
    auto *pNominal = child<QDoubleSpinBox>(cDialog, "doubleSpinBoxNominalDiameter");
    pNominal->setValue(9.6);
    pNominal->setValue(9.5);
    // This edit does change the file, so there must be exactly one archive and one line that names
    // it.
    child<QSpinBox>(cDialog, "spinBoxZARPort")->setValue(50001);
    answerWith({QMessageBox::Yes});
    QVERIFY(cDialog.applyChanges());
    const QString cAudit = auditText();
    QCOMPARE(cAudit.count(",26,Settings file Changed - Settings archived to " + mcDir.filePath("ini_archive/")), 1);
    QVERIFY(!cAudit.contains("ZAR gain changed"));
    QVERIFY(!cAudit.contains("Nominal diameter changed"));
    QVERIFY(!cAudit.contains("Instrument ID changed")); // "Undefined" is the stored default
    QCOMPARE(stored("zar/port").toInt(), 50001);
    // The interval was not stored before. It is written with the 1 its field shows, because the
    // instrument section is saved as a whole.
    QCOMPARE(stored("instrument/calIntervalDays").toInt(), 1);
    QCOMPARE(stored("Diameter Verify/diameterMM").toDouble(), 9.5);
    QCOMPARE(archived().size(), 1);
    // The copy shows the state before the write: it has no port yet and still the gain from
    // init().
    QSettings cArchive(mcDir.filePath("ini_archive/" + archived().first()), QSettings::IniFormat);
    QVERIFY(!cArchive.contains("zar/port"));
    QCOMPARE(cArchive.value("zar/gain").toDouble(), 5.0);
}

void tst_settingsDlg::typosRefused_data()
{
    QTest::addColumn<QString>("table");
    // The columns are those of the table widget. For thresholds 0 is the offset and 1 the value;
    // for sensors 1 is the offset, 2 the minimum and 3 the maximum.
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::newRow("threshold offset: letters") << "tableWidgetZARThresholds" << 0 << "abc";
    // A decimal comma has to be refused rather than read as something else, such as 1 or 15.
    QTest::newRow("threshold offset: decimal comma") << "tableWidgetZARThresholds" << 0 << "1,5";
    QTest::newRow("threshold offset: nan") << "tableWidgetZARThresholds" << 0 << "nan";
    QTest::newRow("threshold offset: negative") << "tableWidgetZARThresholds" << 0 << "-3";
    QTest::newRow("threshold value: fraction") << "tableWidgetZARThresholds" << 1 << "1.5";
    QTest::newRow("threshold value: too large") << "tableWidgetZARThresholds" << 1 << "70000";
    // Letters, infinity and a temperature below -273.15 °C are refused in the sensor table, so not
    // only the form of the text counts but also its range.
    QTest::newRow("sensor offset: letters") << "tableWidgetSensors" << 1 << "x1";
    QTest::newRow("sensor max: infinite") << "tableWidgetSensors" << 3 << "inf";
    QTest::newRow("sensor min: below absolute zero") << "tableWidgetSensors" << 2 << "-300";
}

void tst_settingsDlg::typosRefused()
{
    QFETCH(QString, table);
    QFETCH(int, column);
    QFETCH(QString, text);
    {
        QSettings cFile(mcDir.filePath("qel.ini"), QSettings::IniFormat);
        // One entry for each table, so that row 0 holds an item the test can spoil. Array index 0
        // is written under the key part "1", which is why the checks at the end read threshold/1
        // and sensor/1.
        cFile.beginWriteArray("zar/threshold", 1);
        cFile.setArrayIndex(0);
        cFile.setValue("offset", 4.0);
        cFile.setValue("value", 250);
        cFile.endArray();
        cFile.beginWriteArray("csTempRec/sensor", 1);
        cFile.setArrayIndex(0);
        cFile.setValue("offset", 0.5);
        cFile.setValue("minThresh", 10.0);
        cFile.setValue("maxThresh", 40.0);
        cFile.endArray();
    }
    // The file was written through a separate QSettings object; the shared settings have to read
    // it again before the dialog loads.
    tcSettings::getSettings()->sync();
    tcSettingsDlg cDialog(true);
    auto *pTable = cDialog.findChild<QTableWidget *>(table);
    QTableWidgetItem *pItem = pTable->item(0, column);
    const QString cBefore = pItem->text();
    // Setting the text triggers the check at once, while the dialog is open and before anything is
    // applied.
    pItem->setText(text);
    // One box only: putting the old text back changes the item a second time and must not raise
    // another complaint.
    QCOMPARE(mcBoxes.size(), 1);
    QVERIFY2(mcBoxes.first().contains(QStringLiteral("\"%1\" is not a valid number").arg(text)), qPrintable(mcBoxes.first()));
    QCOMPARE(pItem->text(), cBefore);

    answerWith({QMessageBox::Yes});
    // The refused text must leave no trace, so applying afterwards still finds the numbers written
    // at the top of the test.
    QVERIFY(cDialog.applyChanges());
    if (table == QLatin1String("tableWidgetZARThresholds")) {
        QCOMPARE(stored("zar/threshold/1/offset").toDouble(), 4.0);
        QCOMPARE(stored("zar/threshold/1/value").toInt(), 250);
    } else {
        QCOMPARE(stored("csTempRec/sensor/1/offset").toDouble(), 0.5);
        QCOMPARE(stored("csTempRec/sensor/1/minThresh").toDouble(), 10.0);
        QCOMPARE(stored("csTempRec/sensor/1/maxThresh").toDouble(), 40.0);
    }
}

void tst_settingsDlg::sensorTableWritesAtOnce()
{
    tcSettingsDlg cDialog(true);
    tcSignalLog cLog(cDialog);
    auto *pTable = child<QTableWidget>(cDialog, "tableWidgetSensors");
    auto *pShow = child<QComboBox>(cDialog, "comboBoxShowOnMain");
    // Eight sensors and, at index 0, the prompt that stands for no choice.
    QCOMPARE(pShow->count(), 9);
    QCOMPARE(pShow->itemText(0), QStringLiteral("Select Temperature channel"));

    // Column 5 is the label. Table row 2 is entry 3 of both channel lists, because of the prompt
    // at index 0, and also sensor 3 in the file. It is stored, and signalled once, without
    // applyChanges().
    pTable->item(2, 5)->setText("Holder");
    QCOMPARE(pShow->itemText(3), QStringLiteral("Holder"));
    QCOMPARE(child<QComboBox>(cDialog, "comboBoxAirTemp")->itemText(3), QStringLiteral("Holder"));
    QCOMPARE(stored("csTempRec/sensor/3/label").toString(), QStringLiteral("Holder"));
    QCOMPARE(cLog.mcNames, QStringList({"tempRec"}));

    // Tries to enable five sensors. Rows 0 to 3 are accepted and stored as sensors 1 to 4; row 4
    // is the fifth, so its check mark is taken back and the label says why.
    for (int nRow = 0; nRow < 5; ++nRow)
        pTable->item(nRow, 0)->setCheckState(Qt::Checked);
    QCOMPARE(pTable->item(4, 0)->checkState(), Qt::Unchecked);
    QCOMPARE(child<QLabel>(cDialog, "labelTable")->text(), QStringLiteral("Maximum of 4 sensors can be enabled!"));
    QCOMPARE(stored("csTempRec/sensor/4/enabled").toBool(), true);
    // toBool() gives false for a missing key too, so this accepts both a stored false and no
    // entry.
    QCOMPARE(stored("csTempRec/sensor/5/enabled").toBool(), false);

    // These writes stay whatever the answer at close.
    answerWith({QMessageBox::No});
    QVERIFY(cDialog.applyChanges());
    QCOMPARE(stored("csTempRec/sensor/3/label").toString(), QStringLiteral("Holder"));
    QCOMPARE(stored("csTempRec/sensor/1/enabled").toBool(), true);
}

void tst_settingsDlg::liveTemperatures()
{
    tcSettingsDlg cDialog(false);
    auto *pTable = child<QTableWidget>(cDialog, "tableWidgetSensors");
    auto pUpdate = tpTemperatureUpdate::create();
    // The first number is the table row, counted from 0. Channel 9 lies beyond the eight rows and
    // must be passed over without harm. The other two values are exact in a float, so the texts
    // below do not depend on rounding.
    pUpdate->mcValues = {{0, "a", 23.5f}, {2, "b", -1.25f}, {9, "c", 50.0f}};
    cDialog.OnTempMonitorData(pUpdate);
    // Three decimals, padded to seven characters: 23.5 becomes " 23.500" and -1.25 becomes "
    // -1.250", so the points stay in line.
    QCOMPARE(pTable->item(0, 4)->text(), QStringLiteral(" 23.500%1C").arg(QChar(0x00B0)));
    QCOMPARE(pTable->item(2, 4)->text(), QStringLiteral(" -1.250%1C").arg(QChar(0x00B0)));
    // Rows that got no reading keep the dashes, also row 7, which lies nearest to the ignored
    // channel.
    QCOMPARE(pTable->item(1, 4)->text(), QStringLiteral("----"));
    QCOMPARE(pTable->item(7, 4)->text(), QStringLiteral("----"));
    QVERIFY(!(pTable->item(0, 4)->flags() & Qt::ItemIsEditable));
    QVERIFY(!cDialog.hasChanges()); // a display, not an edit
}

void tst_settingsDlg::expertOnlyParts()
{
    // Both switches are on when the dialog loads. Their keys are removed later, so that a write of
    // the loaded state would show.
    store("csTempRec/enabled", true);
    store("zar/enabled", true);
    tcSettingsDlg cDialog(false);
    for (const char *pName : {"groupBox_folders", "groupBoxZAR", "groupBoxTEMP", "groupBoxMeasurement", "groupBoxInstrument"})
        QVERIFY2(!child<QWidget>(cDialog, pName)->isEnabled(), pName);
    QVERIFY(!child<QWidget>(cDialog, "tabApp")->isEnabled());
    QVERIFY(!cDialog.cameraPage()->isEnabled());
    QVERIFY(!child<QWidget>(*cDialog.cameraCalPage(), "doubleSpinBoxPointDiameter")->isEnabled());
    // isHidden() and not isVisible(): the dialog is not shown in this test, so isVisible() would
    // be false for each of its widgets.
    QVERIFY(child<QToolButton>(cDialog, "toolButtonScreen")->isHidden());
    // The group names of the application section change only in expert mode.
    auto *pGroup = child<QLineEdit>(cDialog, "lineEditAppGroup");
    pGroup->setText("everyone");
    // Sent by hand because setText() does not emit it. Even with the edit completed, the dialog
    // must ignore it outside expert mode.
    emit pGroup->editingFinished();
    QVERIFY(!cDialog.hasChanges());
    // A gauge edit is written, but never the enabled switch that only experts see.
    child<QSpinBox>(cDialog, "spinBoxZARPort")->setValue(50002);
    child<QSpinBox>(cDialog, "spinBoxUnitNum")->setValue(3);
    QCOMPARE(cDialog.changedSections(), QStringList({"ZAR", "Temp Recorder"}));
    // Takes the switches out of the file while the dialog is open. If the dialog wrote them with
    // its sections, the keys would be back after applyChanges().
    QSettings cFile(mcDir.filePath("qel.ini"), QSettings::IniFormat);
    cFile.remove("zar/enabled");
    cFile.remove("csTempRec/enabled");
    cFile.sync();
    // Without this the shared settings could still hold the removed keys, and the checks below
    // would find them.
    tcSettings::getSettings()->sync();
    answerWith({QMessageBox::Yes});
    QVERIFY(cDialog.applyChanges());
    QCOMPARE(stored("zar/port").toInt(), 50002);
    QVERIFY(!stored("zar/enabled").isValid());
    QVERIFY(!stored("csTempRec/enabled").isValid());
    QVERIFY(!stored("Application/applicationGroup").isValid());

    tcSettingsDlg cExpert(true);
    QVERIFY(child<QWidget>(cExpert, "groupBoxZAR")->isEnabled());
    QVERIFY(!child<QToolButton>(cExpert, "toolButtonScreen")->isHidden());
    QCOMPARE(child<QToolButton>(cExpert, "toolButtonScreen")->defaultAction()->toolTip(),
             QStringLiteral("Save an image of all settings tabs to disk"));
}

void tst_settingsDlg::dataFolderRows()
{
    // A path below a plain file cannot become a folder: the stored folder stays and the operator is told.
    QFile cBlocker(mcDir.filePath("plainfile"));
    QVERIFY(cBlocker.open(QIODevice::WriteOnly));
    cBlocker.close();
    tcSettingsDlg cDialog(true);
    child<QLineEdit>(cDialog, "lineEditWorkReqDir")->setText(mcDir.filePath("plainfile/reports"));
    child<QLineEdit>(cDialog, "lineEditLogDir")->setText(mcDir.filePath("new/data"));
    // Setting a text from code emits neither textEdited() nor editingFinished(), so the section is
    // marked as changed by calling the slot directly.
    cDialog.slot_MeasurementSettingsDirty();
    // The first answer is for the question at close, the second for the box about the folder that
    // could not be made.
    answerWith({QMessageBox::Yes, QMessageBox::Ok});
    QVERIFY(cDialog.applyChanges());
    // The two rows are handled separately: the refused folder keeps its stored path, while the
    // other one is created with its parent folder and stored.
    QCOMPARE(stored("WorkReqDir").toString(), mcDir.filePath("reports"));
    QCOMPARE(stored("LogDir").toString(), mcDir.filePath("new/data"));
    QVERIFY(QFileInfo(mcDir.filePath("new/data")).isDir());
    QCOMPARE(mcBoxes.size(), 2);
    QVERIFY(mcBoxes.last().contains("Unable to set Work request direcotry :"));

    // Empty rows show (and make) the default folders without counting as an edit.
    QSettings cFile(mcDir.filePath("qel.ini"), QSettings::IniFormat);
    // Removes the stored folder so that the next dialog has to fall back on its default.
    cFile.remove("WorkReqDir");
    cFile.sync();
    tcSettings::getSettings()->sync();
    tcSettingsDlg cDefaults(true);
    const QString cShown = child<QLineEdit>(cDefaults, "lineEditWorkReqDir")->text();
    // Only the end of the path is compared, because its beginning depends on the machine and the
    // user.
    QVERIFY2(cShown.endsWith("/Kavro/qel/Reports"), qPrintable(cShown));
    // Showing the default already makes the folder; no applyChanges() is needed for it.
    QVERIFY(QFileInfo(cShown).isDir());
    QVERIFY(!cDefaults.hasChanges());
}

void tst_settingsDlg::newAuditFileRecordedInBoth()
{
    const QString cOld = mcDir.filePath("audit.log");
    const QString cNew = mcDir.filePath("logs/audit2.log");
    tcSettingsDlg cDialog(true);
    child<QLineEdit>(cDialog, "lineEditAuditLogFile")->setText(cNew);
    // Typing a path from code marks nothing, so the section is declared changed here, as in
    // dataFolderRows().
    cDialog.slot_MeasurementSettingsDirty();
    answerWith({QMessageBox::Yes});
    QVERIFY(cDialog.applyChanges());
    QCOMPARE(stored("auditLogFilename").toString(), cNew);
    QCOMPARE(tcEventLog::instance()->fileName(), cNew);
    // Both files must hold the same "old -> new" text, so a reader of the old trail learns where
    // it goes on, and a reader of the new one where it came from.
    const QString cDetail = QStringLiteral("%1 -> %2").arg(cOld, cNew);
    for (const QString &cPath : {cOld, cNew}) {
        QFile cFile(cPath);
        QVERIFY2(cFile.open(QIODevice::ReadOnly), qPrintable(cPath));
        QVERIFY2(QString::fromUtf8(cFile.readAll()).contains(cDetail), qPrintable(cPath));
    }
    // Puts the shared log back on the file the other tests use, since it does not end with this
    // test.
    tcEventLog::instance()->setFileName(cOld);
}

void tst_settingsDlg::listSeparator_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("placeholder");
    // German numbers use the comma as decimal point, so a list needs the semicolon; with a decimal
    // point the comma is free to separate.
    QTest::newRow("decimal comma") << "de_DE" << ";";
    QTest::newRow("decimal point") << "en_US" << ",";
}

void tst_settingsDlg::listSeparator()
{
    QFETCH(QString, lang);
    QFETCH(QString, placeholder);
    store("LANG", lang);
    store("Application/listSeparator", "|");
    tcSettingsDlg cDialog(true);
    auto *pEdit = child<QLineEdit>(cDialog, "lineEditListSeparator");
    // The placeholder shows what the language suggests, the text what is stored. The stored "|"
    // differs from both suggestions, so the two cannot be mixed up.
    QCOMPARE(pEdit->placeholderText(), placeholder);
    QCOMPARE(pEdit->text(), QStringLiteral("|"));
    // An emptied field keeps the stored separator.
    pEdit->clear();
    emit pEdit->editingFinished();
    answerWith({QMessageBox::Yes});
    QVERIFY(cDialog.applyChanges());
    QCOMPARE(stored("Application/listSeparator").toString(), QStringLiteral("|"));
    // The application section was indeed written, which shows that the separator survived a save
    // and not merely an unchanged file.
    QCOMPARE(stored("Application/reportFormat").toString(), QStringLiteral("Legacy"));
}

void tst_settingsDlg::nextDueDates_data()
{
    QTest::addColumn<int>("interval");
    QTest::addColumn<bool>("due");
    QTest::newRow("due today") << 10 << true;
    QTest::newRow("due tomorrow") << 11 << false;
}

void tst_settingsDlg::nextDueDates()
{
    QFETCH(int, interval);
    QFETCH(bool, due);
    // Ten days and one minute ago. An interval of 10 days makes the due moment one minute past, so
    // it counts as due; 11 days puts it almost a day ahead.
    const QDateTime cLast = QDateTime::currentDateTime().addDays(-10).addSecs(-60);
    store("instrument/calDate", cLast);
    // The stored interval of 365 leaves room for 60 days of warning, so both fields start with
    // values that go together.
    store("instrument/calIntervalDays", 365);
    store("instrument/calDueWarnDays", 60);
    tcSettingsDlg cDialog(true);
    auto *pInterval = child<QSpinBox>(cDialog, "spinBoxCalibrationInterval");
    pInterval->setValue(interval);
    // The warning time may not exceed the interval: shortening the interval from 365 to 10 pulls
    // the 60 down to 10 as well, and to 11 in the other row.
    QCOMPARE(child<QSpinBox>(cDialog, "spinBoxCalibrationWarnDays")->value(), interval);
    // The C locale gives English month names whatever the language of the machine.
    const QString cDate = QLocale::c().toString(cLast.addDays(interval), "dd-MMM-yyyy");
    const QString cText = child<QLabel>(cDialog, "labelNextCalDate")->text();
    QCOMPARE(cText.contains("color:#aa0000"), due);
    QVERIFY2(cText.contains(cDate), qPrintable(cText));
    // No date of a diameter verification is stored, so the label asks for one instead of showing a
    // date.
    QVERIFY(child<QLabel>(cDialog, "labelNextDVDate")->text().contains("Diameter Verification Required"));
}

void tst_settingsDlg::launcher_data()
{
    QTest::addColumn<QString>("program");   // relative to the temporary folder; "" names no program
    QTest::addColumn<bool>("executable");
    QTest::addColumn<QMessageBox::StandardButton>("confirm");
    QTest::addColumn<bool>("started");
    QTest::addColumn<QString>("message");
    // The name holds spaces, a semicolon and an accented letter. Passed through a shell it would
    // be split and partly run as another command; the script is started only if the path is used
    // as it is.
    QTest::newRow("confirmed") << "odd dir/cfg;true é.sh" << true << QMessageBox::Ok << true << "Start the";
    QTest::newRow("declined") << "cfg.sh" << true << QMessageBox::Cancel << false << "Start the";
    QTest::newRow("not executable") << "cfg.sh" << false << QMessageBox::Ok << false << "There was an error trying";
    QTest::newRow("missing") << "gone.sh" << false << QMessageBox::Ok << false << "There was an error trying";
}

void tst_settingsDlg::launcher()
{
    QFETCH(QString, program);
    QFETCH(bool, executable);
    QFETCH(QMessageBox::StandardButton, confirm);
    QFETCH(bool, started);
    QFETCH(QString, message);
    const QString cMarker = mcDir.filePath("started");
    // The rows share one folder, so a marker left by the row before would look like a started
    // program.
    QFile::remove(cMarker);
    const QString cPath = mcDir.filePath(program);
    QDir().mkpath(QFileInfo(cPath).absolutePath());
    // The "gone" row keeps its path but gets no file. The other rows write theirs anew, and
    // "cfg.sh" changes from executable to plain between two rows, so the permissions are set each
    // time.
    if (!program.startsWith("gone")) {
        QFile cScript(cPath);
        QVERIFY(cScript.open(QIODevice::WriteOnly));
        // The script records its own path and the number of its arguments, for example
        // "/tmp/x/cfg.sh|0". This shows both which file ran and that nothing was added to the
        // call.
        cScript.write(QStringLiteral("#!/bin/sh\necho \"$0|$#\" > '%1'\n").arg(cMarker).toUtf8());
        cScript.close();
        cScript.setPermissions(executable ? QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                          : QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    QString cStored = cPath;
    // The first button answers the first box, which is the confirmation or the error; Ok stands
    // ready for one more.
    answerWith({confirm, QMessageBox::Ok});
    // cStored goes in as the configured path and may be changed by the call. The result tells
    // whether it was: true, with the path emptied, for a program that cannot be run; false when it
    // was started or declined.
    const bool bChanged = tcSettingsDlg::launchExternalApp(nullptr, cStored, "cfg.sh", "Test Configurator");
    QVERIFY2(mcBoxes.first().contains(message), qPrintable(mcBoxes.join('|')));
    if (started) {
        QVERIFY(!bChanged);
        QCOMPARE(cStored, cPath);
        // The program runs on its own, so the test has to wait for it. The size is checked because
        // the shell creates the file before echo has written to it; existence alone could be too
        // early.
        QTRY_VERIFY(QFileInfo(cMarker).size() > 0);
        QFile cOut(cMarker);
        QVERIFY(cOut.open(QIODevice::ReadOnly));
        // The very path, unchanged, and no argument.
        QCOMPARE(QString::fromUtf8(cOut.readAll()).trimmed(), cPath + "|0");
    } else {
        QVERIFY(!QFileInfo::exists(cMarker));
        // A declined start keeps the path, since nothing is wrong with it. Only a missing or
        // non-executable program is forgotten.
        QCOMPARE(bChanged, executable ? false : true);
        QCOMPARE(cStored.isEmpty(), !executable);
    }
}

void tst_settingsDlg::failedWriteKeepsTheOldFile()
{
    // Makes the user's edit the only difference to the file, so that the comparison at the end is
    // about the failed write alone.
    settle();
    tcSettingsDlg cDialog(true);
    // Writes out what may still be pending from the dialog's start, so that the bytes read next
    // are the true state before the attempt.
    tcSettings::getSettings()->sync();
    const QByteArray cBefore = [this]() {
        QFile cFile(mcDir.filePath("qel.ini"));
        return cFile.open(QIODevice::ReadOnly) ? cFile.readAll() : QByteArray();
    }();
    QVERIFY(!cBefore.isEmpty());
    child<QSpinBox>(cDialog, "spinBoxZARChannel")->setValue(5);
    answerWith({QMessageBox::Yes, QMessageBox::Ok, QMessageBox::Ok});
    // No file may grow beyond a few bytes: the backup and the new file cannot be written (this works for root too).
    bool bApplied = false;
    {
        // The limit lasts for this block only. The result is therefore kept in a variable and
        // checked below, when output of the test itself is no longer held back.
        const tcFileSizeLimit cLimit(16);
        QVERIFY(cLimit.isSet());
        bApplied = cDialog.applyChanges();
    }
    // True although the write failed: the dialog may close, and the operator learns of the failure
    // from the box.
    QVERIFY(bApplied);
    // The file stayed as it was: nothing to archive.
    QVERIFY2(!mcBoxes.join('|').contains("Unable to create backup settings file"), qPrintable(mcBoxes.join('|')));
    QVERIFY(mcBoxes.last().startsWith("There was an error trying to save settings to file"));
    QVERIFY(archived().isEmpty());
    QFile cFile(mcDir.filePath("qel.ini"));
    QVERIFY(cFile.open(QIODevice::ReadOnly));
    // Compared byte by byte, so a shortened or half-written file would be noticed.
    QCOMPARE(cFile.readAll(), cBefore);
}

void tst_settingsDlg::screenshotOfEveryTab()
{
    tcSettingsDlg cDialog(true);
    cDialog.show();
    // Sizes are final only once the window is on the screen; measuring earlier would compare
    // widths from before the layout.
    QVERIFY(QTest::qWaitForWindowExposed(&cDialog));
    auto *pTabs = child<QTabWidget>(cDialog, "tabWidget");
    // Every tab's title shows whole at the dialog's size.
    QVERIFY(pTabs->tabBar()->width() >= pTabs->tabBar()->sizeHint().width());
    const QString cFolder = screenshotFolder();
    for (int i = 0; i < pTabs->count(); ++i) {
        // Only the page in front is laid out and drawn, so each tab is brought forward before it
        // is measured and photographed.
        pTabs->setCurrentIndex(i);
        QCoreApplication::processEvents(); // the page's layout, asked for when it is shown
        QString cName = pTabs->tabText(i);
        cName.replace(' ', '_');
        QVERIFY(cDialog.grab().save(QStringLiteral("%1/settingsDlg_%2.png").arg(cFolder, cName)));
        // Every label and button fits; a table that cannot scroll shows all its rows, and keeps room for them
        // whatever the font and the window's size.
        QStringList cCut = tnPageTest::cutTexts(cDialog);
        // A line edit scrolls and so never shows that its text is too long. The text width is
        // measured instead, and must leave 4 pixels of the content width free.
        for (QLineEdit *pEdit : pTabs->currentWidget()->findChildren<QLineEdit *>()) {
            const int nText = pEdit->fontMetrics().horizontalAdvance(pEdit->displayText());
            if (pEdit->isVisibleTo(&cDialog) && nText > pEdit->contentsRect().width() - 4)
                cCut << QStringLiteral("%1: text %2 > %3").arg(pEdit->objectName()).arg(nText).arg(pEdit->contentsRect().width() - 4);
        }
        for (QTableView *pTable : pTabs->currentWidget()->findChildren<QTableView *>()) {
            const int nRows = pTable->model()->rowCount();
            // Only tables whose vertical scroll bar is switched off are held to this, since the
            // others can be scrolled to their hidden rows. Tables without rows have no last row to
            // measure.
            if (!pTable->isVisibleTo(&cDialog) || pTable->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff || nRows == 0)
                continue;
            // Top of the last row plus its height is its lower edge; beyond the viewport the row
            // would be cut with no way to reach it.
            if (pTable->rowViewportPosition(nRows - 1) + pTable->rowHeight(nRows - 1) > pTable->viewport()->height())
                cCut << pTable->objectName() + ": rows out of view";
            // The minimum height must hold the header, the frame at top and bottom and all the
            // rows. With a header of 24, a frame of 1 and 8 rows of 30 that is 24 + 2 + 240 = 266
            // pixels. It is checked apart from the current height, which may be enough only
            // because the window is large.
            const int nNeeded = pTable->horizontalHeader()->sizeHint().height() + 2 * pTable->frameWidth() +
                                nRows * pTable->verticalHeader()->defaultSectionSize();
            if (pTable->minimumHeight() < nNeeded)
                cCut << QStringLiteral("%1: room for rows %2 < %3").arg(pTable->objectName()).arg(pTable->minimumHeight()).arg(nNeeded);
        }
        // Reported once for each tab, so one failure lists all the cut texts and tables of that
        // page.
        QVERIFY2(cCut.isEmpty(), qPrintable(pTabs->tabText(i) + ": " + cCut.join(", ")));
    }
    const QImage cAll = cDialog.allTabsImage();
    // After the loop the last tab is the current one. A picture taller than its page and the
    // folders box together shows that the pages were put below each other and not only the visible
    // one drawn.
    QVERIFY(cAll.height() > child<QWidget>(cDialog, "groupBox_folders")->height() + pTabs->currentWidget()->height());
    QVERIFY(cAll.save(cFolder + "/settingsDlg_allTabs.png"));
    cDialog.reject();
}

// The button runs the change-password dialog; an accepted change replaces the stored password.
void tst_settingsDlg::passwordButtonChangesThePassword()
{
    // There has to be an old password, because the dialog asks for it before it accepts a new one.
    QVERIFY(tcPasswordStore::storePassword(tcSettings::getSettings(), QStringLiteral("first")));
    tcSettingsDlg cDialog(false);
    auto *pButton = child<QPushButton>(cDialog, "pushButtonPassword");
    QCOMPARE(pButton->text(), QStringLiteral("Change Password..."));
    bool bSeen = false;
    // Queued before the click, because mouseClick() does not return while the modal dialog is
    // open. The timer fires inside that dialog's own event loop and fills it in from there.
    QTimer::singleShot(0, this, [&bSeen]() {
        QWidget *pModal = QApplication::activeModalWidget();
        QVERIFY(pModal);
        QCOMPARE(pModal->objectName(), QStringLiteral("tcNewPasswordDialog"));
        // A failed check in here leaves only the lambda. The flag is set after the checks, so the
        // test body can tell that they were reached and passed.
        bSeen = true;
        tnPageTest::enterNewPassword(*pModal, QStringLiteral("first"), QStringLiteral("second"));
    });
    QTest::mouseClick(pButton, Qt::LeftButton);
    QVERIFY(bSeen);
    // Both directions are checked: the new password is accepted and the old one no longer is.
    QVERIFY(tcPasswordStore::checkPassword(tcSettings::getSettings(), QStringLiteral("second")));
    QVERIFY(!tcPasswordStore::checkPassword(tcSettings::getSettings(), QStringLiteral("first")));
    // Nothing else of the dialog counts as changed.
    QVERIFY(!cDialog.hasChanges());
}

// A field shows the stored value, or says that it cannot: the verification interval of a year fits its field; a
// value outside a field's range is marked on the field and listed in the dialog. Applying the page keeps what fits.
void tst_settingsDlg::storedValuesOutsideAField_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value"); // invalid: the key is not stored
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("shown"); // a list's text, empty when it shows no choice
    QTest::addColumn<bool>("said");
    QTest::addColumn<QString>("edit"); // another spin box of the field's page, stepped up before applying
    QTest::addColumn<QVariant>("written"); // stored after applying that edit; invalid: not looked at
    const QString cInterval = "spinBoxCalibrationInterval";
    QTest::newRow("interval of a year") << "instrument/diamVerifyIntervalDays" << QVariant(365) << "spinBoxDVInterval"
                                        << QVariant(365) << false << cInterval << QVariant(365);
    // 0 lies below the smallest value of the field, so the field shows 1 and the difference is
    // announced. The next row also shows 1 but says nothing, because no stored value is hidden
    // there.
    QTest::newRow("interval 0") << "instrument/diamVerifyIntervalDays" << QVariant(0) << "spinBoxDVInterval" << QVariant(1)
                                << true << cInterval << QVariant(1);
    QTest::newRow("interval unset") << "instrument/calIntervalDays" << QVariant() << "spinBoxCalibrationInterval"
                                    << QVariant(1) << false << "spinBoxDVInterval" << QVariant(1);
    // Outside the settings table's range: refused, the table's default shown.
    QTest::newRow("precision above") << "reportPrecision" << QVariant(12) << "spinBoxReportDecPlaces" << QVariant(3) << true
                                     << cInterval << QVariant();
    QTest::newRow("optimizer average") << "peak_optimizer/numAve" << QVariant(20) << "spinBoxPeakAve" << QVariant(10)
                                       << true << cInterval << QVariant();
    QTest::newRow("gauge channel") << "zar/channel" << QVariant(9) << "spinBoxZARChannel" << QVariant(8) << true
                                   << cInterval << QVariant();
    // The text cannot be read as a number. The 1.33465 shown is the default and not the value from
    // init(), which this row has overwritten.
    QTest::newRow("saline index no number") << "refractiveIndex" << QVariant("abc") << "doubleSpinBoxSalineRI"
                                            << QVariant(1.33465) << true << cInterval << QVariant();
    QTest::newRow("second point beyond travel") << "offCenterX" << QVariant(40.0) << "doubleSpinBoxOffCenterX"
                                                << QVariant(25.0) << true << cInterval << QVariant();
    QTest::newRow("second point inside") << "offCenterX" << QVariant(2.5) << "doubleSpinBoxOffCenterX" << QVariant(2.5)
                                         << false << cInterval << QVariant();
    // The device pages.
    QTest::newRow("exposure below the field") << "camera/exposureValue" << QVariant(5) << "spinBoxExposureUs"
                                              << QVariant(10) << true << "spinBoxPacketSize" << QVariant(10);
    // A spin box takes the nearest value it can hold: 20000 is shown as 9000, and a later save of
    // the page stores 9000. The notice is the only sign of the old value.
    QTest::newRow("packet size above the field") << "camera/PacketSize" << QVariant(20000) << "spinBoxPacketSize"
                                                 << QVariant(9000) << true << "spinBoxRoiX" << QVariant(9000);
    QTest::newRow("frame rate inside") << "camera/frameRateFPS" << QVariant(20) << "spinBoxFrameIntervalMs" << QVariant(20)
                                       << false << "spinBoxPacketSize" << QVariant(20);
    // A list behaves differently from a spin box: with no matching entry it shows no choice, and a
    // save leaves the stored 1368 alone.
    QTest::newRow("calibration target not offered") << "CameraCalibration/calTarget" << QVariant(1368)
                                                    << "comboBoxTargetType" << QVariant(QString()) << true
                                                    << "spinBoxElementSize" << QVariant(1368);
    QTest::newRow("calibration rows above the field") << "CameraCalibration/numRows" << QVariant(120) << "spinBoxNumRows"
                                                      << QVariant(99) << true << "spinBoxElementSize" << QVariant(99);
    QTest::newRow("lighting controller not offered") << "Lighting/Controller" << QVariant("Halogen") << "comboBox_ctrl"
                                                     << QVariant(QString()) << true << "doubleSpinBoxDefaultIllumination"
                                                     << QVariant("Halogen");
    QTest::newRow("lamp rating above the field") << "LightingGardasoft/CurrentRating" << QVariant(500)
                                                 << "spinBox_gardasoftCurrentRating" << QVariant(350) << true
                                                 << "doubleSpinBoxDefaultIllumination" << QVariant(350);
    // A host name does not fit the address field, which shows just its three dots. Saving the page
    // then leaves an empty address, unlike the lists, which keep what they cannot show.
    QTest::newRow("lamp address a host name") << "LightingGardasoft/IP" << QVariant("lamp.local")
                                              << "lineEdit_gardasoftIPaddr" << QVariant("...") << true
                                              << "doubleSpinBoxDefaultIllumination" << QVariant(QString());
    QTest::newRow("lamp address") << "LightingGardasoft/IP" << QVariant("10.1.2.3") << "lineEdit_gardasoftIPaddr"
                                  << QVariant("10.1.2.3") << false << "doubleSpinBoxDefaultIllumination"
                                  << QVariant("10.1.2.3");
    QTest::newRow("controller model not offered") << "TempCtrlWetCell/Model" << QVariant("5R6-999") << "comboBox_model"
                                                  << QVariant(QString()) << true << "doubleSpinBox_voltage"
                                                  << QVariant("5R6-999");
    QTest::newRow("set point above the field") << "TempCtrlWetCell/SetTemp" << QVariant(1500.0) << "doubleSpinBox_setTemp"
                                               << QVariant(1000.0) << true << "doubleSpinBox_voltage" << QVariant(1000.0);
}

void tst_settingsDlg::storedValuesOutsideAField()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(QString, field);
    QFETCH(QVariant, shown);
    QFETCH(bool, said);
    QFETCH(QString, edit);
    QFETCH(QVariant, written);
    // A row with an invalid value leaves the key out of the file, which is the "unset" case.
    if (value.isValid())
        store(key, value);
    tcSettingsDlg cDialog(true);
    // Looked up as a plain widget because the rows name fields of four kinds; the casts below pick
    // the right way to read each.
    QWidget *pField = cDialog.findChild<QWidget *>(field);
    QVERIFY(pField);
    if (auto *pBox = qobject_cast<QSpinBox *>(pField))
        QCOMPARE(pBox->value(), shown.toInt());
    else if (auto *pDouble = qobject_cast<QDoubleSpinBox *>(pField))
        QCOMPARE(pDouble->value(), shown.toDouble());
    else if (auto *pCombo = qobject_cast<QComboBox *>(pField))
        QCOMPARE(pCombo->currentText(), shown.toString());
    else
        QCOMPARE(qobject_cast<QLineEdit *>(pField)->text(), shown.toString());
    QLabel *pNotice = child<QLabel>(cDialog, "labelStoredNotice");
    // The notice names only the last part of the key, for example "PacketSize" for
    // camera/PacketSize.
    const QString cName = key.section('/', -1);
    QCOMPARE(pNotice->isVisibleTo(&cDialog), said);
    // The quotes around the value are optional, so numbers and texts both match. Name and value
    // are escaped, since the dots in "lamp.local" would otherwise match any character.
    const QRegularExpression cSaid(QStringLiteral("\"%1\" is stored as \"?%2\"?")
                                       .arg(QRegularExpression::escape(cName), QRegularExpression::escape(value.toString())));
    QCOMPARE(pNotice->text().contains(cSaid), said);
    // The field carries the same words as the notice in the dialog, and a field that shows its
    // stored value has no tooltip at all.
    QCOMPARE(pField->toolTip(), said ? pNotice->text() : QString());
    // Qt sets this attribute when a widget is given a palette of its own, which is how the marking
    // of the field can be seen from outside.
    QCOMPARE(pField->testAttribute(Qt::WA_SetPalette), said);

    // Another edit on the field's page: what the field holds is written, a list without a choice keeps the stored value.
    auto *pEdit = child<QAbstractSpinBox>(cDialog, edit.toLatin1().constData());
    // Changes the neighbour as an arrow key would, which makes its page count as edited. A box
    // already at its maximum would not move, so the "edit" column must name one that can still go
    // up.
    pEdit->stepBy(1);
    answerWith({QMessageBox::Yes});
    QVERIFY(cDialog.applyChanges());
    // Compared as text, because a value read back from an INI file comes as a string while the row
    // holds a number.
    if (written.isValid())
        QCOMPARE(stored(key).toString(), written.toString());
}

// The main window's readouts and the dialog's channel lists read the same keys the same way.
void tst_settingsDlg::temperatureChannelsAsTheMainWindowReadsThem_data()
{
    QTest::addColumn<QVariant>("lens");
    QTest::addColumn<QVariant>("air");
    QTest::newRow("both unset") << QVariant() << QVariant();
    QTest::newRow("lens only") << QVariant(2) << QVariant();
    QTest::newRow("both") << QVariant(1) << QVariant(3);
}

void tst_settingsDlg::temperatureChannelsAsTheMainWindowReadsThem()
{
    QFETCH(QVariant, lens);
    QFETCH(QVariant, air);
    // Three enabled sensors, so that each channel used in the rows exists and may be chosen. Array
    // entries start at 1 in the file.
    store("csTempRec/sensor/size", 3);
    for (int n = 1; n <= 3; ++n)
        store(QStringLiteral("csTempRec/sensor/%1/enabled").arg(n), true);
    if (lens.isValid())
        store("csTempRec/ShowOnMain", lens);
    if (air.isValid())
        store("csTempRec/AirTempIndex", air);
    tcSettingsDlg cDialog(true);
    // The readout panel reads the same settings object as the dialog, with no dialog in between,
    // so a difference can only come from how the keys are read.
    tcLiveInfo cInfo;
    cInfo.loadSettings(tcSettings::getSettings());
    // Entry 0 of a list is "no sensor", entry k is sensor k - 1.
    QCOMPARE(child<QComboBox>(cDialog, "comboBoxShowOnMain")->currentIndex() - 1, cInfo.lensChannel());
    QCOMPARE(child<QComboBox>(cDialog, "comboBoxAirTemp")->currentIndex() - 1, cInfo.airChannel());
    // The stored number counts from 1 and the channel from 0: 2 gives channel 1. An unset value
    // converts to 0 and so gives -1, no sensor.
    QCOMPARE(cInfo.lensChannel(), lens.toInt() - 1);
    QCOMPARE(cInfo.airChannel(), air.toInt() - 1);
    // Whether the recorder is enabled is not stored here, so this compares the default that each
    // side assumes.
    QCOMPARE(child<QGroupBox>(cDialog, "groupBoxTEMP")->isChecked(),
             cInfo.findChild<QLineEdit *>("lineEditCuvetteTemp")->isEnabled());
}

// Ports the system does not list (pseudo-terminals of the simulator, a port unplugged) stay the current choice.
void tst_settingsDlg::configuredPortsNotListed()
{
    store("xyCtlr/type", 1); // CONEX: one port per axis
    store("xyCtlr/portX", "pts/71");
    store("xyCtlr/portY", "pts/72");
    store("TempCtrlWetCell/port", "pts/73");
    tcSettingsDlg cDialog(true);
    auto *pXY = cDialog.findChild<tcXYCtrlWidget *>();
    auto *pTempCtrl = cDialog.findChild<tcTempCtrlWidget *>();
    QVERIFY(pXY && pTempCtrl);
    // Two fields of the stage and one of the temperature controller, as each page fills its list
    // itself.
    const QList<std::pair<QComboBox *, QString>> cCombos{{child<QComboBox>(*pXY, "comboBoxXYPort_X"), "pts/71"},
                                                          {child<QComboBox>(*pXY, "comboBoxXYPort_Y"), "pts/72"},
                                                          {child<QComboBox>(*pTempCtrl, "comboBox_port"), "pts/73"}};
    for (const auto &rCombo : cCombos) {
        // The bare port name is kept in the item's data and the remark only in its text. Code that
        // needs the port must take the data, or the remark would become part of the name.
        QCOMPARE(rCombo.first->currentData().toString(), rCombo.second);
        QCOMPARE(rCombo.first->currentText(), rCombo.second + " (not listed)");
    }
    // Showing is no edit: nothing to apply.
    QVERIFY(!pXY->mbChanged);
    QVERIFY(!pTempCtrl->mbChanged);
}

QTEST_MAIN(tst_settingsDlg)
#include "tst_settingsDlg.moc"

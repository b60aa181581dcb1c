// The stage settings page: what it shows, what a save writes, and what acts on the stage at once.
#include "core/tcSettings.h"
#include "core/tnMessageBoxes.h"
#include "stage/tcXYCtrlInterface.h"
#include "stage/tcXYCtrlWidget.h"

#include "tnPageTest.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>
#include "tnBoxAnswerer.h"

using tnPageTest::child;
using tnPageTest::store;
using tnPageTest::stored;

// Runs the stage settings page against a throwaway settings file and checks three outcomes: what
// the widgets show, what the stage object receives at once, and what a save leaves in the store. A
// test seeds the store first and only then builds a tcXYCtrlInterface and a tcXYCtrlWidget on top
// of it, because the page reads its settings while it is constructed. It then drives child widgets
// found by object name and reads the result back through stored(). Message boxes are answered by a
// hook that collects their texts in mcBoxes, so tests can also assert that a box did or did not
// appear.
class tst_xyCtrlWidget : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test recognises these four slots by name: the TestCase pair runs once around the whole
    // run, while init and cleanup run around each test function and around each data row.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void defaultsWithoutGroup();
    void loadShowsStoredValues();
    // Qt Test pairs a slot ending in _data with the test of the same name, so the two must be
    // renamed together.
    void calibrationArrayReplacedUnlessThree_data();
    void calibrationArrayReplacedUnlessThree();
    void maxLimitAppliesAtOnce();
    void calibrationTypoRefused_data();
    void calibrationTypoRefused();
    void absentPortKept();
    void operatorPage();
    void typeSwitchLayout();
    void launchConfigMissingProgram();

private:
    // Writes anCount points in which x is 1.5 + i and y is 10.25 + i, so three points are (1.5,
    // 10.25), (2.5, 11.25) and (3.5, 12.25). QSettings numbers array entries from 1 in the stored
    // keys, so index 0 here is read back as xycal/1/x.
    void storeCalPoints(int anCount)
    {
        tpSettings pSettings = tcSettings::getSettings();
        pSettings->beginGroup(QStringLiteral("CameraCalibration"));
        pSettings->beginWriteArray(QStringLiteral("xycal"), anCount);
        for (int i = 0; i < anCount; ++i) {
            pSettings->setArrayIndex(i);
            pSettings->setValue(QStringLiteral("x"), 1.5 + i);
            pSettings->setValue(QStringLiteral("y"), 10.25 + i);
        }
        // The array was opened inside the group, so it has to be closed first.
        pSettings->endArray();
        pSettings->endGroup();
    }

    // A member, so the directory outlives all tests; it is deleted along with the test object.
    QTemporaryDir mcDir;
    // Texts of the boxes raised since the last init(), in order of appearance.
    QStringList mcBoxes;
};

void tst_xyCtrlWidget::initTestCase()
{
    qRegisterMetaType<tcIndicator::teStatus>("tcIndicator::teStatus");
    QVERIFY(mcDir.isValid());
    // Has to happen before any test touches the settings, so that they all work on the temporary
    // file.
    tcSettings::setApplicationSettingsPath(mcDir.filePath(QStringLiteral("qel.ini")));
}

void tst_xyCtrlWidget::init()
{
    // Each test and data row starts without stored values. The result is ignored because the file
    // may not exist yet.
    QFile::remove(mcDir.filePath(QStringLiteral("qel.ini")));
    mcBoxes.clear();
    // Closing the box from the hook lets a modal call return; otherwise the run would wait for a
    // user. The text is recorded before the close.
    tnTest::setMessageBoxAnswerer([this](QMessageBox &arBox) {
        mcBoxes << arBox.text();
        arBox.close();
    });
}

void tst_xyCtrlWidget::cleanup()
{
    // Drops the lambda, which holds a pointer to this object.
    tnTest::setMessageBoxAnswerer(nullptr);
}

void tst_xyCtrlWidget::defaultsWithoutGroup()
{
    // Only the xyCtlr group is left out here. Three valid points keep the page from replacing the
    // calibration array, which is tested separately.
    storeCalPoints(3);
    tcXYCtrlInterface cStage;
    tcXYCtrlWidget cPage(&cStage, true);
    // isVisible() is false for children of a window that has not been shown, so the visibility
    // checks below depend on this call.
    cPage.show();
    QCOMPARE(child<QComboBox>(cPage, "comboBoxXYType")->currentText(), QStringLiteral("Newport CONEX"));
    QCOMPARE(child<QComboBox>(cPage, "comboBoxXYPort_X")->currentText(), QStringLiteral("Select a COM port"));
    QCOMPARE(child<QComboBox>(cPage, "comboBoxXYPort_Y")->currentText(), QStringLiteral("Select a COM port"));
    QCOMPARE(child<QDoubleSpinBox>(cPage, "doubleSpinBoxXMin")->value(), 0.0);
    QCOMPARE(child<QDoubleSpinBox>(cPage, "doubleSpinBoxXMax")->value(), 25.0);
    QCOMPARE(child<QDoubleSpinBox>(cPage, "doubleSpinBoxYMax")->value(), 25.0);
    QCOMPARE(child<QDoubleSpinBox>(cPage, "doubleSpinBoxJogSpeed")->value(), 1.0);
    QVERIFY(!child<QDoubleSpinBox>(cPage, "doubleSpinBoxBacklash1")->isEnabled());
    QCOMPARE(child<QDoubleSpinBox>(cPage, "doubleSpinBoxBacklash1")->value(), cStage.backlash(1));
    QVERIFY(!child<QCheckBox>(cPage, "checkBoxInvertX")->isChecked());
    QVERIFY(!child<QGroupBox>(cPage, "groupBoxXY")->isChecked());
    QVERIFY(child<QLabel>(cPage, "label_portY")->isVisible());
    QCOMPARE(child<QLabel>(cPage, "label_portX")->text(), QStringLiteral("X Port"));
    QVERIFY(!child<QPushButton>(cPage, "pushButtonHome1")->isVisible());
    // Filling the widgets during load must not count as an edit by the user.
    QVERIFY(!cPage.mbChanged);
}

// Nearly every stored value differs from the default checked in defaultsWithoutGroup(), so a
// setting that was not read would show up. Type 0 is the layout with a single port, hence the
// hidden Y widgets and the plain "Port" label.
void tst_xyCtrlWidget::loadShowsStoredValues()
{
    store(QStringLiteral("xyCtlr/type"), 0);
    store(QStringLiteral("xyCtlr/backlash1"), 0.0125);
    store(QStringLiteral("xyCtlr/backlash2"), 0.5);
    store(QStringLiteral("xyCtlr/enabled"), true);
    store(QStringLiteral("xyCtlr/xMin"), 2.0);
    store(QStringLiteral("xyCtlr/yLimit"), 30.0); // outside the travel: shown clamped
    store(QStringLiteral("xyCtlr/speed"), 2.5);
    store(QStringLiteral("xyCtlr/invertY"), true);
    storeCalPoints(3);
    tcXYCtrlInterface cStage;
    tcXYCtrlWidget cPage(&cStage, true);
    cPage.show();
    QCOMPARE(child<QComboBox>(cPage, "comboBoxXYType")->currentText(), QStringLiteral("Newport ESP-301"));
    QVERIFY(!child<QLabel>(cPage, "label_portY")->isVisible());
    QVERIFY(!child<QPushButton>(cPage, "pushButtonConnect2")->isVisible());
    QCOMPARE(child<QLabel>(cPage, "label_portX")->text(), QStringLiteral("Port"));
    QVERIFY(child<QDoubleSpinBox>(cPage, "doubleSpinBoxBacklash1")->isEnabled());
    QCOMPARE(child<QDoubleSpinBox>(cPage, "doubleSpinBoxBacklash1")->value(), 0.0125);
    QCOMPARE(child<QDoubleSpinBox>(cPage, "doubleSpinBoxBacklash2")->value(), 0.5);
    QVERIFY(child<QGroupBox>(cPage, "groupBoxXY")->isChecked());
    QCOMPARE(child<QDoubleSpinBox>(cPage, "doubleSpinBoxXMin")->value(), 2.0);
    QCOMPARE(child<QDoubleSpinBox>(cPage, "doubleSpinBoxYMax")->value(), 25.0);
    QCOMPARE(child<QDoubleSpinBox>(cPage, "doubleSpinBoxJogSpeed")->value(), 2.5);
    QVERIFY(child<QCheckBox>(cPage, "checkBoxInvertY")->isChecked());
    auto *pTable = child<QTableWidget>(cPage, "tableWidgetCalPoints");
    QCOMPARE(pTable->item(0, 0)->text(), QStringLiteral("1.5"));
    // Third row, y column: 10.25 + 2 = 12.25.
    QCOMPARE(pTable->item(2, 1)->text(), QStringLiteral("12.25"));
    QVERIFY(!cPage.mbChanged);
}

void tst_xyCtrlWidget::calibrationArrayReplacedUnlessThree_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("none") << 0;
    QTest::newRow("two") << 2;
    QTest::newRow("four") << 4;
}

void tst_xyCtrlWidget::calibrationArrayReplacedUnlessThree()
{
    QFETCH(int, count);
    // For a count of 0 nothing is written, so that row covers a missing array rather than one of
    // size zero.
    if (count)
        storeCalPoints(count);
    // Must be registered before the page is built, since the warning comes from the constructor.
    // The test also fails if the message never arrives.
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable(QStringLiteral("tcXYCtrlWidget::readSettings \"default calibration points have only %1 "
                                                   "entries when 3 are required. Setting default values...\"")
                                        .arg(count)));
    tcXYCtrlInterface cStage;
    tcXYCtrlWidget cPage(&cStage, true);
    // Written at load, whether or not the page is saved.
    QCOMPARE(stored(QStringLiteral("CameraCalibration/xycal/size")).toInt(), 3);
    QCOMPARE(stored(QStringLiteral("CameraCalibration/xycal/1/x")).toDouble(), 5.0);
    QCOMPARE(stored(QStringLiteral("CameraCalibration/xycal/1/y")).toDouble(), 15.0);
    QCOMPARE(stored(QStringLiteral("CameraCalibration/xycal/3/x")).toDouble(), 15.0);
    // Matters for the row with four points: the old fourth entry has to be gone, not merely hidden
    // behind a size of 3.
    QVERIFY(!stored(QStringLiteral("CameraCalibration/xycal/4/x")).isValid());
    auto *pTable = child<QTableWidget>(cPage, "tableWidgetCalPoints");
    QCOMPARE(pTable->item(0, 1)->text(), QStringLiteral("15"));
    QCOMPARE(pTable->item(2, 0)->text(), QStringLiteral("15"));
}

void tst_xyCtrlWidget::maxLimitAppliesAtOnce()
{
    storeCalPoints(3);
    tcXYCtrlInterface cStage;
    tcXYCtrlWidget cPage(&cStage, true);
    child<QDoubleSpinBox>(cPage, "doubleSpinBoxXMax")->setValue(10.0);
    QCOMPARE(cStage.xLimit(), 10.0); // before anything is saved
    QCOMPARE(cStage.xMin(), 0.0);
    QCOMPARE(cStage.yLimit(), 25.0);
    // The new maximum also caps the matching minimum box, so the range cannot be inverted.
    QCOMPARE(child<QDoubleSpinBox>(cPage, "doubleSpinBoxXMin")->maximum(), 10.0);
    QVERIFY(cPage.mbChanged);
    QVERIFY(!stored(QStringLiteral("xyCtlr/xLimit")).isValid());

    child<QDoubleSpinBox>(cPage, "doubleSpinBoxYMax")->setValue(12.5);
    // Y Min's own upper bound is already 12.5, so the spin box turns 20.0 into 12.5 before the
    // stage sees it. In return, 12.5 becomes the lowest value Y Max accepts.
    child<QDoubleSpinBox>(cPage, "doubleSpinBoxYMin")->setValue(20.0); // above Y Max: held at it
    QCOMPARE(cStage.yLimit(), 12.5);
    QCOMPARE(cStage.yMin(), 12.5);
    QCOMPARE(child<QDoubleSpinBox>(cPage, "doubleSpinBoxYMax")->minimum(), 12.5);

    cPage.writeSettings();
    QCOMPARE(stored(QStringLiteral("xyCtlr/xLimit")).toDouble(), 10.0);
    QCOMPARE(stored(QStringLiteral("xyCtlr/yMin")).toDouble(), 12.5);
}

void tst_xyCtrlWidget::calibrationTypoRefused_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("storedX"); // what the row's x holds after saving
    QTest::addColumn<bool>("refused");
    QTest::newRow("number") << "7.25" << "7.25" << false;
    QTest::newRow("negative") << "-1.5" << "-1.5" << false;
    QTest::newRow("letter o") << "1o.5" << "1.5" << true;
    // Reading this as 1.5 would leave the same stored text as refusing it; the message box and the
    // change flag tell the two apart.
    QTest::newRow("comma") << "1,5" << "1.5" << true;
    QTest::newRow("empty") << "" << "1.5" << true;
    QTest::newRow("not finite") << "nan" << "1.5" << true;
}

void tst_xyCtrlWidget::calibrationTypoRefused()
{
    QFETCH(QString, typed);
    QFETCH(QString, storedX);
    QFETCH(bool, refused);
    storeCalPoints(3);
    tcXYCtrlInterface cStage;
    tcXYCtrlWidget cPage(&cStage, true);
    auto *pTable = child<QTableWidget>(cPage, "tableWidgetCalPoints");
    // Setting the text emits the table's change signal just as a finished edit does. A refused
    // entry must raise exactly one box, so putting the old text back must not trigger a second.
    pTable->item(0, 0)->setText(typed);
    QCOMPARE(mcBoxes.size(), refused ? 1 : 0);
    if (refused)
        QVERIFY2(mcBoxes.first().contains(QStringLiteral("not a number")), qPrintable(mcBoxes.first()));
    QCOMPARE(pTable->item(0, 0)->text(), storedX);
    // A refused entry leaves the page unchanged, as the cell is back at its loaded value.
    QCOMPARE(cPage.mbChanged, !refused);
    cPage.writeSettings();
    QCOMPARE(stored(QStringLiteral("CameraCalibration/xycal/1/x")).toString(), storedX);
    QCOMPARE(stored(QStringLiteral("CameraCalibration/xycal/1/y")).toString(), QStringLiteral("10.25"));
}

// Ports that are not present must survive a load and save. The list entry shows a suffixed text
// but carries the bare name as item data, and it is the bare name that must reach the store.
void tst_xyCtrlWidget::absentPortKept()
{
    storeCalPoints(3);
    store(QStringLiteral("xyCtlr/type"), 1);
    store(QStringLiteral("xyCtlr/portX"), QStringLiteral("ttyGONE1"));
    store(QStringLiteral("xyCtlr/portY"), QStringLiteral("ttyGONE2"));
    store(QStringLiteral("xyCtlr/port"), QStringLiteral("ttyESP"));
    {
        tcXYCtrlInterface cStage;
        tcXYCtrlWidget cPage(&cStage, true);
        // Not listed on this machine, still the current choice.
        QCOMPARE(child<QComboBox>(cPage, "comboBoxXYPort_X")->currentData().toString(), QStringLiteral("ttyGONE1"));
        QCOMPARE(child<QComboBox>(cPage, "comboBoxXYPort_Y")->currentText(), QStringLiteral("ttyGONE2 (not listed)"));
        // Edits something unrelated to the ports, so the save below has a real change to write.
        child<QDoubleSpinBox>(cPage, "doubleSpinBoxJogSpeed")->setValue(3.0);
        cPage.writeSettings();
    }
    QCOMPARE(stored(QStringLiteral("xyCtlr/portX")).toString(), QStringLiteral("ttyGONE1"));
    QCOMPARE(stored(QStringLiteral("xyCtlr/portY")).toString(), QStringLiteral("ttyGONE2"));
    QCOMPARE(stored(QStringLiteral("xyCtlr/port")).toString(), QStringLiteral("ttyESP")); // other layout untouched

    // An operator's explicit choice of "Select a COM port" clears the port.
    tcXYCtrlInterface cStage;
    // The first page is destroyed by now, so this one loads what that save left behind.
    tcXYCtrlWidget cPage(&cStage, true);
    auto *pPortY = child<QComboBox>(cPage, "comboBoxXYPort_Y");
    // Adds an entry by hand because the ports listed depend on the machine. Selecting it and then
    // index 0 imitates a user who picks a port and then deselects it; X is not touched and must
    // keep its name.
    pPortY->addItem(QStringLiteral("ttyS9:test"), QStringLiteral("ttyS9"));
    pPortY->setCurrentIndex(pPortY->count() - 1);
    pPortY->setCurrentIndex(0);
    cPage.writeSettings();
    QCOMPARE(stored(QStringLiteral("xyCtlr/portX")).toString(), QStringLiteral("ttyGONE1"));
    QCOMPARE(stored(QStringLiteral("xyCtlr/portY")).toString(), QString());
}

void tst_xyCtrlWidget::operatorPage()
{
    storeCalPoints(3);
    store(QStringLiteral("xyCtlr/enabled"), false);
    store(QStringLiteral("CameraCalibration/configApp"), QStringLiteral("/nonexistent/conex"));
    tcXYCtrlInterface cStage;
    tcXYCtrlWidget cPage(&cStage, false);
    cPage.show();
    QVERIFY(!child<QGroupBox>(cPage, "groupBoxXY")->isEnabled());
    QVERIFY(!child<QLineEdit>(cPage, "lineEditXYInitFile")->isVisible());
    QVERIFY(!child<QLabel>(cPage, "labelXYInitFile")->isVisible());
    // The launcher refuses in code, not only through the disabled button.
    cPage.slot_pushButtonLaunchConfig_clicked();
    // The configured program does not exist, so an attempted start would have raised a box, as in
    // launchConfigMissingProgram().
    QVERIFY(mcBoxes.isEmpty());
    // setChecked() works from code even on a disabled group box, so this shows that
    // writeSettings() itself holds back the change when the page was built with false.
    child<QGroupBox>(cPage, "groupBoxXY")->setChecked(true);
    cPage.writeSettings();
    QCOMPARE(stored(QStringLiteral("xyCtlr/enabled")).toBool(), false);
    QCOMPARE(stored(QStringLiteral("CameraCalibration/configApp")).toString(), QStringLiteral("/nonexistent/conex"));
}

void tst_xyCtrlWidget::typeSwitchLayout()
{
    storeCalPoints(3);
    tcXYCtrlInterface cStage;
    tcXYCtrlWidget cPage(&cStage, true);
    cPage.show();
    auto *pType = child<QComboBox>(cPage, "comboBoxXYType");
    // Looks the type up by its item data, so the test does not depend on the order of the list.
    pType->setCurrentIndex(pType->findData(0));
    QVERIFY(cPage.mbChanged);
    QVERIFY(!child<QComboBox>(cPage, "comboBoxXYPort_Y")->isVisible());
    QVERIFY(child<QDoubleSpinBox>(cPage, "doubleSpinBoxBacklash2")->isEnabled());
    QVERIFY(!child<QPushButton>(cPage, "pushButtonConnect1")->isChecked());
    // Switching back must undo the layout fully: the Y port returns and the backlash box is
    // disabled again.
    pType->setCurrentIndex(pType->findData(1));
    QVERIFY(child<QComboBox>(cPage, "comboBoxXYPort_Y")->isVisible());
    QVERIFY(!child<QDoubleSpinBox>(cPage, "doubleSpinBoxBacklash2")->isEnabled());
    cPage.writeSettings();
    QCOMPARE(stored(QStringLiteral("xyCtlr/type")).toInt(), 1);
}

void tst_xyCtrlWidget::launchConfigMissingProgram()
{
    storeCalPoints(3);
    store(QStringLiteral("CameraCalibration/configApp"), QStringLiteral("/nonexistent/Newport.CONEXCC.StandAlone.exe"));
    store(QStringLiteral("xyCtlr/enabled"), true); // an unchecked group box disables the button
    tcXYCtrlInterface cStage;
    tcXYCtrlWidget cPage(&cStage, true);
    child<QPushButton>(cPage, "pushButtonLaunchConfig")->click();
    // Comparing the whole list checks the number of boxes as well as the text.
    QCOMPARE(mcBoxes, QStringList(QStringLiteral("There was an error trying to start the CONEXCC Utility 64 bit.\n"
                                                 "/nonexistent/Newport.CONEXCC.StandAlone.exe")));
    // A failed start drops the path from the page, which counts as a change, and the next save
    // then stores it as empty.
    QVERIFY(cPage.mbChanged);
    cPage.writeSettings();
    QCOMPARE(stored(QStringLiteral("CameraCalibration/configApp")).toString(), QString());
}

void tst_xyCtrlWidget::cleanupTestCase()
{
    // A line edit's clear button fades in with an unparented animation that frees itself when it
    // ends; let the last ones end before the process does.
    QTest::qWait(500);
}

// Supplies main() with the application object that widgets require. The moc file is included below
// because the Q_OBJECT class is defined in a source file rather than a header.
QTEST_MAIN(tst_xyCtrlWidget)
#include "tst_xyCtrlWidget.moc"

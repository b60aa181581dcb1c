// The "QEL Results" panel: state colours and the save gate, the limits on out-of-roundness and lens
// temperature at, just inside and just outside each limit, values that are no number, and the save flow.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <cmath>
#include <limits>

#include "core/tcCameraCalibrationIface.h"
#include "core/tcPlatformData.h"
#include "core/tnSystem.h"
#include "engine/tcCalcEngine.h"
#include "engine/tcLiveInfo.h"
#include "engine/tcQelController.h"
#include "engine/tcQelResultsWidget.h"
#include "engineFixtures.h"
#include "tcFakeGroupDatabase.h"
#include "tnBoxAnswerer.h"

namespace
{
const double cnNaN = std::numeric_limits<double>::quiet_NaN();

// Stands in for the lens detection: the last lens outline, whose out-of-roundness the panel checks.
class tcLensController : public tcQelController
{
public:
    tcLensController() : tcQelController(nullptr) {}
    void setOor(double anOor)
    {
        QMutexLocker cLock(&mcLensDataMutex);
        mcLastData.mcEllipse = tcEllipse(QPointF(0, 0), 0.0, 5.0 + anOor / 2.0, 5.0);
    }
    // The outline's diameters, which the panel copies into the result it shows.
    void setDiameters(const QVector<double> &arDiameters)
    {
        QMutexLocker cLock(&mcLensDataMutex);
        mcLastData.mvLensDiameters = arDiameters;
    }
};

QColor statusColour(tcQelResultsWidget &arPanel)
{
    return arPanel.findChild<QLabel *>("labelStatus")->palette().color(QPalette::Active, QPalette::Window);
}

QString text(tcQelResultsWidget &arPanel, const char *apName)
{
    if (QLineEdit *pEdit = arPanel.findChild<QLineEdit *>(apName))
        return pEdit->text();
    return arPanel.findChild<QLabel *>(apName)->text();
}

QPushButton *button(tcQelResultsWidget &arPanel, const char *apName)
{
    return arPanel.findChild<QPushButton *>(apName);
}

QColor textColour(tcQelResultsWidget &arPanel, const char *apName)
{
    return arPanel.findChild<QLineEdit *>(apName)->palette().color(QPalette::Active, QPalette::Text);
}
} // namespace

class tst_QelResultsWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void stateColours_data();
    void stateColours();
    void limits_data();
    void limits();
    void oorJudgedOnEveryResult_data();
    void oorJudgedOnEveryResult();
    void badSalineIndexWarns_data();
    void badSalineIndexWarns();
    void notCalibrated();
    void valuesThatAreNoNumber();
    void saveFlow();
    void centreRequestWaitsForAStableLens();
    void lensLostWhileSettled();
    void clearAndReport();
    void savedLeavesTheCursorInLensId();
    void centreNeedsACalibration();
    void savedUntilTheLensChanges_data();
    void savedUntilTheLensChanges();
    void surfaceCountMismatchIsNamed();
    void lostDeviceIsNamed_data();
    void lostDeviceIsNamed();

private:
    // A panel with group, lens type and lens ID filled in, and a held result.
    void fill(tcQelResultsWidget &arPanel);

    QTemporaryDir mcDir;
    QString mcIni;
    tpLensType mpLensType;
    QStringList mlAsked;
};

void tst_QelResultsWidget::initTestCase()
{
    QVERIFY(mcDir.isValid());
    mcIni = mcDir.filePath("qel.ini");
    tcSettings::setApplicationSettingsPath(mcIni);
    {
        QSettings cSettings(mcIni, QSettings::IniFormat);
        cSettings.setValue("Application/applicationGroup", "lensops");
        cSettings.setValue("Application/expertGroup", "lensexperts");
    }
    tsFakeGroups cGroups;
    cGroups.mcMemberGroups = QStringList{"lensops"};
    cGroups.mcAllGroups = QStringList{"users", "lensops", "lensexperts"};
    tcFakeGroupDatabase::install(cGroups);
    installFakeCalibration();

    const QString cTypes = mcDir.filePath("lenstypes.ini");
    {
        QSettings cFile(cTypes, QSettings::IniFormat);
        cFile.setValue("Test Lens/OOR Tolerance MM", 0.25);
        cFile.setValue("Test Lens/Max CT MM", 0.6);
    }
    mpLensType = tpLensType(new tcLensType("Test Lens", tcSettings::getSettings(cTypes)));
    QCOMPARE(mpLensType->getOORToleranceMM(), 0.25);
}

void tst_QelResultsWidget::init()
{
    gbFakeCalibrated = true;
    mlAsked.clear();
    QSettings cSettings(mcIni, QSettings::IniFormat);
    cSettings.remove("force_lens_ok");
    cSettings.remove("autoCenter");
    cSettings.remove("csTempRec");
    // A result settles within three readings.
    cSettings.setValue("maxPSagSpan", 0.001);
}

void tst_QelResultsWidget::cleanup()
{
    tnTest::setMessageBoxAnswerer(nullptr);
}

void tst_QelResultsWidget::fill(tcQelResultsWidget &arPanel)
{
    arPanel.setGroupName("Group 1");
    arPanel.setLensType(mpLensType);
    arPanel.lensIdEdit()->setText("L-0001");
    tpMeasurement pResult(new tcMeasurement(tcMeasurement::eFinal));
    pResult->setCorrectedPSag(1.234);
    pResult->setLensCT(0.2);
    pResult->mnBCE = 8.5;
    arPanel.setMeasurement(pResult);
}

void tst_QelResultsWidget::stateColours_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("withType");
    QTest::addColumn<bool>("trend");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("save");
    QTest::addColumn<bool>("centre");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("lensId");
    const QColor cYellow(Qt::yellow), cGray(Qt::gray);
    QTest::newRow("no lens") << 0 << true << false << QString() << tnSystem::errorColor() << "NO LENS" << false << false
                             << ":NO LENS" << "L-0001";
    QTest::newRow("no lens, no type") << 0 << false << false << QString() << cGray << "NO LENS" << false << false
                                      << ":NO LENS:LENS TYPE" << "L-0001";
    QTest::newRow("found") << 1 << true << false << QString() << tnSystem::warningColor() << "LENS FOUND" << false
                           << true << ":WAIT DIAM..." << "L-0001";
    QTest::newRow("stable") << 2 << true << false << QString() << cYellow << "LENS STABLE" << false << true
                            << "WAIT PSAG..." << "L-0001";
    QTest::newRow("ok to save") << 3 << true << false << QString() << tnSystem::okColor() << "OK TO SAVE" << true
                                << true << "" << "L-0001";
    QTest::newRow("ok but trend") << 3 << true << true << QString() << tnSystem::okColor() << "OK TO SAVE" << false
                                  << true << ":MEASURING TREND" << "L-0001";
    // A result that cannot be saved is not shown as ready: the status names what the save still needs.
    QTest::newRow("ok, no type") << 3 << false << false << QString() << tnSystem::warningColor()
                                 << "SAVE NEEDS LENS TYPE" << false << false << ":LENS TYPE" << "L-0001";
    QTest::newRow("ok, no lens ID") << 3 << true << false << QString() << tnSystem::warningColor()
                                    << "SAVE NEEDS LENS ID" << false << true << "LENS ID:" << "";
    QTest::newRow("no gauge signal") << 3 << true << false << "No ZAR Signal" << tnSystem::errorColor()
                                     << "No ZAR Signal" << true << true << "" << "L-0001";
    QTest::newRow("text in state 0") << 0 << true << false << "No ZAR Signal" << tnSystem::errorColor()
                                     << "No ZAR Signal" << false << false << ":No ZAR" << "L-0001";
}

void tst_QelResultsWidget::stateColours()
{
    QFETCH(int, state);
    QFETCH(bool, withType);
    QFETCH(bool, trend);
    QFETCH(QString, message);
    QFETCH(QColor, colour);
    QFETCH(QString, status);
    QFETCH(bool, save);
    QFETCH(bool, centre);
    QFETCH(QString, hint);
    QFETCH(QString, lensId);
    tcLensController cController;
    tcQelResultsWidget &rPanel = *cController.resultsPanel();
    fill(rPanel);
    if (!withType)
        rPanel.setLensType(tpLensType());
    rPanel.lensIdEdit()->setText(lensId);
    rPanel.setLensState(state, trend, message);
    QCOMPARE(statusColour(rPanel), colour);
    QCOMPARE(text(rPanel, "labelStatus"), status);
    QCOMPARE(button(rPanel, "pushButtonSave")->isEnabled(), save);
    QCOMPARE(button(rPanel, "pushButtonCenterBeam")->isEnabled(), centre);
    QCOMPARE(text(rPanel, "labelSaveInfo"), save ? QString() : hint);
    QCOMPARE(rPanel.lensState(), state);
}

void tst_QelResultsWidget::limits_data()
{
    QTest::addColumn<double>("oor");
    QTest::addColumn<float>("temperature");
    QTest::addColumn<QStringList>("questions");
    QTest::addColumn<QString>("tempText");
    const QString cTemp("Temperature out of bounds, Save anyway?");
    const QString cOor("OOR value exceeds threshold, Save anyway?");
    // OOR limit 0.25 mm; lens temperature limits 20.0 to 25.0 C. Binary fractions keep "at" exactly at.
    const double nStep = 1.0 / 1024.0;
    QTest::newRow("inside both") << 0.125 << 22.5f << QStringList() << QString("22.50\u00B0C");
    QTest::newRow("OOR at limit") << 0.25 << 22.5f << QStringList() << QString("22.50\u00B0C");
    QTest::newRow("OOR just inside") << 0.25 - nStep << 22.5f << QStringList() << QString("22.50\u00B0C");
    QTest::newRow("OOR just outside") << 0.25 + nStep << 22.5f << QStringList{cOor} << QString("22.50\u00B0C");
    QTest::newRow("OOR no number") << cnNaN << 22.5f << QStringList{cOor} << QString("22.50\u00B0C");
    QTest::newRow("temperature at minimum") << 0.125 << 20.0f << QStringList() << QString("20.00\u00B0C");
    QTest::newRow("temperature just inside minimum") << 0.125 << 20.01f << QStringList() << QString("20.01\u00B0C");
    QTest::newRow("temperature just below minimum") << 0.125 << 19.99f << QStringList{cTemp} << QString("19.99\u00B0C");
    QTest::newRow("temperature at maximum") << 0.125 << 25.0f << QStringList() << QString("25.00\u00B0C");
    QTest::newRow("temperature just inside maximum") << 0.125 << 24.99f << QStringList() << QString("24.99\u00B0C");
    QTest::newRow("temperature just above maximum") << 0.125 << 25.01f << QStringList{cTemp} << QString("25.01\u00B0C");
    QTest::newRow("temperature no number") << 0.125 << std::numeric_limits<float>::quiet_NaN() << QStringList{cTemp}
                                           << QString("-");
    QTest::newRow("no sensor reading") << 0.125 << -273.0f << QStringList{cTemp} << QString("----  ");
    QTest::newRow("both outside") << 0.5 << 30.0f << QStringList{cTemp, cOor} << QString("30.00\u00B0C");
}

void tst_QelResultsWidget::limits()
{
    QFETCH(double, oor);
    QFETCH(float, temperature);
    QFETCH(QStringList, questions);
    QFETCH(QString, tempText);
    {
        QSettings cSettings(mcIni, QSettings::IniFormat);
        cSettings.setValue("csTempRec/enabled", true);
        cSettings.setValue("csTempRec/ShowOnMain", 1);
        cSettings.setValue("csTempRec/sensor/size", 1);
        cSettings.setValue("csTempRec/sensor/1/enabled", true);
        cSettings.setValue("csTempRec/sensor/1/minThresh", 20.0);
        cSettings.setValue("csTempRec/sensor/1/maxThresh", 25.0);
    }
    tcLensController cController;
    tcQelResultsWidget &rPanel = *cController.resultsPanel();
    tcLiveInfo cInfo;
    cInfo.loadSettings(tcSettings::getSettings());
    QCOMPARE(cInfo.minimumTemperature(), 20.0);
    QCOMPARE(cInfo.maximumTemperature(), 25.0);
    cInfo.setOorThreshold(mpLensType->getOORToleranceMM());
    // The live panel reports through the lens controller, which the result panel follows.
    connect(&cInfo, &tcLiveInfo::cuvetteTempStatus, &cController, &tcQelController::cuvetteTempStatus);

    fill(rPanel);
    cController.setOor(oor);
    // OK TO SAVE whatever the limits say: the limits are asked about at the save.
    rPanel.setLensState(3, false, QString());
    tpTemperatureUpdate pUpdate(new tsTemperatureUpdate);
    pUpdate->mcValues.append(tsTempValue{0, "Lens", temperature});
    cInfo.onTempData(pUpdate);
    cInfo.setOor(cController.getOOR());
    QCOMPARE(cInfo.findChild<QLineEdit *>("lineEditCuvetteTemp")->text(), tempText);

    const bool bTempOk = !questions.contains("Temperature out of bounds, Save anyway?");
    const bool bOorOk = !questions.contains("OOR value exceeds threshold, Save anyway?");
    QCOMPARE(rPanel.isTemperatureOk(), bTempOk);
    QCOMPARE(rPanel.isOorOk(), bOorOk);
    QCOMPARE(rPanel.findChild<QLabel *>("labelTempBad")->isHidden(), bTempOk);
    const QColor cOk(0, 204, 0), cError(255, 51, 51);
    QCOMPARE(cInfo.findChild<QLineEdit *>("lineEditCuvetteTemp")->palette().color(QPalette::Text),
             bTempOk ? cOk : cError);
    QCOMPARE(cInfo.findChild<QLineEdit *>("lineEditOOR")->palette().color(QPalette::Text), bOorOk ? cOk : cError);

    QCOMPARE(rPanel.findChild<QLabel *>("labelOorBad")->isHidden(), bOorOk);
    QCOMPARE(statusColour(rPanel), tnSystem::okColor());
    QVERIFY(button(rPanel, "pushButtonSave")->isEnabled());

    QSignalSpy cSaved(&rPanel, &tcQelResultsWidget::saveMeasurement);
    connect(&rPanel, &tcQelResultsWidget::saveMeasurement, &rPanel, [&rPanel](tpMeasurement apM) {
        rPanel.measurementSaved(apM, true);
    });
    tnTest::setMessageBoxAnswerer([this](QMessageBox &arBox) {
        mlAsked << arBox.text();
        QCOMPARE(arBox.defaultButton(), arBox.button(QMessageBox::No));
        arBox.button(QMessageBox::No)->click();
    });
    button(rPanel, "pushButtonSave")->click();
    QCOMPARE(mlAsked, questions.mid(0, 1)); // No stops at the first question
    QCOMPARE(cSaved.count(), questions.isEmpty() ? 1 : 0);
    if (questions.isEmpty())
        return;
    // No leaves the hint as it was; Yes to every question saves.
    QVERIFY(button(rPanel, "pushButtonSave")->isEnabled());
    mlAsked.clear();
    tnTest::setMessageBoxAnswerer([this](QMessageBox &arBox) {
        mlAsked << arBox.text();
        arBox.button(QMessageBox::Yes)->click();
    });
    button(rPanel, "pushButtonSave")->click();
    QCOMPARE(mlAsked, questions);
    QCOMPARE(cSaved.count(), 1);
    QVERIFY(!button(rPanel, "pushButtonSave")->isEnabled());
    QCOMPARE(text(rPanel, "labelSaveInfo"), QString("SAVED"));
}

// Without any lens temperature (no temperature monitor) the out-of-roundness is still judged at the save: every
// result the controller publishes judges the outline it was measured on.
void tst_QelResultsWidget::oorJudgedOnEveryResult_data()
{
    QTest::addColumn<double>("oor");
    QTest::addColumn<QStringList>("questions");
    QTest::newRow("inside") << 0.125 << QStringList();
    QTest::newRow("outside") << 0.5 << QStringList{"OOR value exceeds threshold, Save anyway?"};
}

void tst_QelResultsWidget::oorJudgedOnEveryResult()
{
    QFETCH(double, oor);
    QFETCH(QStringList, questions);
    tcLensController cController;
    tcQelResultsWidget &rPanel = *cController.resultsPanel();
    fill(rPanel);
    rPanel.setLensState(3, false, QString());
    cController.setOor(oor);
    tpMeasurement pResult(new tcMeasurement(tcMeasurement::eFinal));
    pResult->setCorrectedPSag(1.5);
    pResult->setLensCT(0.2);
    rPanel.setMeasurement(pResult);
    QCOMPARE(rPanel.isOorOk(), questions.isEmpty());
    QCOMPARE(rPanel.findChild<QLabel *>("labelOorBad")->isHidden(), questions.isEmpty());

    QSignalSpy cSaved(&rPanel, &tcQelResultsWidget::saveMeasurement);
    tnTest::setMessageBoxAnswerer([this](QMessageBox &arBox) {
        mlAsked << arBox.text();
        arBox.button(QMessageBox::No)->click();
    });
    button(rPanel, "pushButtonSave")->click();
    QCOMPARE(mlAsked, questions);
    QCOMPARE(cSaved.count(), questions.isEmpty() ? 1 : 0);
}

// A saline index that cannot be right is replaced by the default, and the operator is told by the panel.
void tst_QelResultsWidget::badSalineIndexWarns_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("shown");
    QTest::newRow("zero") << QVariant(0.0) << "0";
    QTest::newRow("no number") << QVariant("n/a") << "0";
}

void tst_QelResultsWidget::badSalineIndexWarns()
{
    QFETCH(QVariant, value);
    QFETCH(QString, shown);
    tcSettings::getSettings()->setValue("refractiveIndex", value);
    QList<QMessageBox::Icon> lIcons;
    tnTest::setMessageBoxAnswerer([this, &lIcons](QMessageBox &arBox) {
        mlAsked << arBox.text();
        lIcons << arBox.icon();
        arBox.done(QMessageBox::Ok);
    });
    const QString cText = "Bad saline RI value (" + shown +
                          ")<br>Correct in settings before continuing!<br>Using default value of 1.33465";
    QTest::ignoreMessage(QtWarningMsg, cText.toUtf8().constData());
    {
        tcLensController cController;
        QCOMPARE(cController.salineRI(), tcQelController::cnDefaultSalineRI);
        // The read itself opens no box: the panel shows the warning once the read is done.
        QVERIFY(mlAsked.isEmpty());
        QTRY_COMPARE(mlAsked, QStringList{cText});
    }
    tcSettings::getSettings()->remove("refractiveIndex");
    QCOMPARE(mlAsked, QStringList{cText});
    QCOMPARE(lIcons, QList<QMessageBox::Icon>{QMessageBox::Warning});
}

void tst_QelResultsWidget::notCalibrated()
{
    gbFakeCalibrated = false;
    tcLensController cController;
    tcQelResultsWidget &rPanel = *cController.resultsPanel();
    fill(rPanel);
    rPanel.setLensState(3, false, QString());
    QVERIFY(!button(rPanel, "pushButtonSave")->isEnabled());
    QVERIFY(text(rPanel, "labelSaveInfo").contains("SYSTEM NOT CALIBRATED"));
    QCOMPARE(text(rPanel, "labelStatus"), QString("SAVE NEEDS CALIBRATION"));
    QCOMPARE(statusColour(rPanel), tnSystem::warningColor());
    // Outline lengths are pixels: the diameter says so, a BCE from it is no length and is not shown, and no
    // stage move is taken from a pixel position; the button says why.
    QCOMPARE(text(rPanel, "labelDiameter"), QString("Diam (px)"));
    tpMeasurement pPixels(new tcMeasurement(tcMeasurement::eFinal));
    pPixels->setCorrectedPSag(0.2);
    pPixels->setLensCT(0.1);
    cController.setDiameters({1832.417});
    pPixels->mnBCE = 131130.129;
    rPanel.setMeasurement(pPixels);
    QCOMPARE(text(rPanel, "lineEditBCE"), QString("-----"));
    QPushButton *pCentre = button(rPanel, "pushButtonCenterBeam");
    QVERIFY(!pCentre->isEnabled());
    QCOMPARE(pCentre->toolTip(), tcPlatformData::uncalibratedMoveText());
    QVERIFY(pCentre->toolTip().contains("not calibrated"));
    // Not even the debug override gets past it.
    tcSettings::getSettings()->setValue("force_lens_ok", true);
    rPanel.setLensState(0, false, QString());
    QVERIFY(!button(rPanel, "pushButtonSave")->isEnabled());
    gbFakeCalibrated = true;
    rPanel.lensIdEdit()->clear();
    rPanel.setLensState(0, false, QString());
    QVERIFY(button(rPanel, "pushButtonSave")->isEnabled());
    // Calibrated again: millimetres, and a BCE once the result has a diameter.
    emit tcPlatformData::instance()->calibrationChanged();
    QCOMPARE(text(rPanel, "labelDiameter"), QString("Diam (mm)"));
    QVERIFY(button(rPanel, "pushButtonCenterBeam")->toolTip().isEmpty());
    cController.setDiameters({14.0});
    pPixels->mnBCE = 105.725;
    rPanel.setMeasurement(pPixels);
    QCOMPARE(text(rPanel, "lineEditBCE"), QString("105.725"));
    cController.setDiameters({});
    rPanel.setMeasurement(pPixels);
    QCOMPARE(text(rPanel, "lineEditBCE"), QString("-----"));
    QCOMPARE(rPanel.lensState(), 3);
}

void tst_QelResultsWidget::valuesThatAreNoNumber()
{
    tcLensController cController;
    tcQelResultsWidget &rPanel = *cController.resultsPanel();
    const double nInf = std::numeric_limits<double>::infinity();
    rPanel.setDiameter(cnNaN, true);
    QCOMPARE(text(rPanel, "lineEditDaimeter"), QString("-"));
    rPanel.setDiameter(0.0, true);
    QCOMPARE(text(rPanel, "lineEditDaimeter"), QString("-----"));
    rPanel.setDiameter(6.12345, true);
    QCOMPARE(text(rPanel, "lineEditDaimeter"), QString("6.123"));
    rPanel.setPSag(nInf, true);
    QCOMPARE(text(rPanel, "lineEditPSag"), QString("-"));
    rPanel.setCt(cnNaN, true);
    QCOMPARE(text(rPanel, "lineEditCT"), QString("-"));
    rPanel.setCt(0.0, true);
    QCOMPARE(text(rPanel, "lineEditCT"), QString("-----"));
    rPanel.setBce(-0.5, true);
    QCOMPARE(text(rPanel, "lineEditBCE"), QString("-0.500"));
    rPanel.setBce(-nInf, true);
    QCOMPARE(text(rPanel, "lineEditBCE"), QString("-"));

    // A span within its limit by the flag, but no number: shown as "-", in the error colour, never ok.
    rPanel.setPSagSpan(0.0005, true);
    QCOMPARE(text(rPanel, "lineEditPSagSpan"), QString("0.0005"));
    QCOMPARE(textColour(rPanel, "lineEditPSagSpan"), QColor(0, 204, 0));
    rPanel.setPSagSpan(cnNaN, true);
    QCOMPARE(text(rPanel, "lineEditPSagSpan"), QString("-"));
    QCOMPARE(textColour(rPanel, "lineEditPSagSpan"), QColor(255, 51, 51));
    QVERIFY(!rPanel.findChild<QLineEdit *>("lineEditPSagSpan")->isEnabled());
    rPanel.setPSagSpan(0.002, false);
    QCOMPARE(textColour(rPanel, "lineEditPSagSpan"), QColor(255, 51, 51));
}

void tst_QelResultsWidget::saveFlow()
{
    tcLensController cController;
    tcQelResultsWidget &rPanel = *cController.resultsPanel();
    QSignalSpy cNewId(&rPanel, &tcQelResultsWidget::newLensId);
    QSignalSpy cSaved(&rPanel, &tcQelResultsWidget::saveMeasurement);

    // Without a held result: nothing is handed over, Save goes off.
    rPanel.setGroupName("Group 1");
    rPanel.setLensType(mpLensType);
    rPanel.lensIdEdit()->setText("L-0001");
    rPanel.setLensState(3, false, QString());
    button(rPanel, "pushButtonSave")->click();
    QCOMPARE(cSaved.count(), 0);
    QCOMPARE(text(rPanel, "labelSaveInfo"), QString("SAVED"));

    // The report stands in here: it takes the result or refuses it (a failed append).
    bool bReportTakes = false;
    connect(&rPanel, &tcQelResultsWidget::saveMeasurement, &rPanel, [&rPanel, &bReportTakes](tpMeasurement apM) {
        rPanel.measurementSaved(apM, bReportTakes);
    });
    fill(rPanel);
    rPanel.setLensState(3, false, QString());
    // Refused: the result stays held, Save stays on and the controller still offers it.
    button(rPanel, "pushButtonSave")->click();
    QCOMPARE(cSaved.count(), 1);
    QVERIFY(button(rPanel, "pushButtonSave")->isEnabled());
    QVERIFY(text(rPanel, "labelSaveInfo") != QString("SAVED"));
    QVERIFY(cController.lensState() != int(eLensFound));
    QVERIFY(rPanel.heldMeasurement());
    // A confirmation for some other result changes nothing.
    rPanel.measurementSaved(tpMeasurement(new tcMeasurement), true);
    QVERIFY(button(rPanel, "pushButtonSave")->isEnabled());
    cSaved.clear();
    cNewId.clear();
    rPanel.setGroupName("Group 1");
    bReportTakes = true;
    button(rPanel, "pushButtonSave")->click();
    QCOMPARE(cNewId.count(), 1);
    QCOMPARE(cNewId.takeFirst().at(0).toString(), QString("L-0001"));
    QCOMPARE(cSaved.count(), 1);
    QCOMPARE(cSaved.first().at(0).value<tpMeasurement>(), rPanel.heldMeasurement());
    QCOMPARE(cSaved.takeFirst().at(1).toString(), QString("L-0001"));
    QCOMPARE(cController.lensState(), int(eLensFound)); // the controller waits for the next lens
    QVERIFY(!button(rPanel, "pushButtonSave")->isEnabled());

    // The same lens ID again: no new lens; after a group change it is new again.
    rPanel.setLensState(3, false, QString());
    button(rPanel, "pushButtonSave")->click();
    QCOMPARE(cNewId.count(), 0);
    QCOMPARE(cSaved.count(), 1);
    rPanel.setGroupName("Group 2");
    rPanel.setLensState(3, false, QString());
    button(rPanel, "pushButtonSave")->click();
    QCOMPARE(cNewId.count(), 1);

    // An ID the screen refuses: cleared, Save off, the message shown.
    tnTest::setMessageBoxAnswerer([this](QMessageBox &arBox) {
        mlAsked << arBox.text();
        arBox.close();
    });
    rPanel.setLensState(3, false, QString());
    rPanel.setLensIdOk(false, "Lens ID already used");
    QCOMPARE(mlAsked, QStringList{"Lens ID already used"});
    QVERIFY(rPanel.lensIdEdit()->text().isEmpty());
    QVERIFY(!button(rPanel, "pushButtonSave")->isEnabled());
    QCOMPARE(text(rPanel, "labelSaveInfo"), QString("LENS IDLENS !OK"));
    // And a blank ID at Save is refused with a warning, as is one of blanks only, which would name no lens.
    mlAsked.clear();
    rPanel.slot_saveClicked();
    QCOMPARE(mlAsked, QStringList{"Cannot save measurement, Lens ID is blank"});
    QCOMPARE(cSaved.count(), 2);
    rPanel.lensIdEdit()->setText(" \t ");
    rPanel.setLensState(3, false, QString());
    QVERIFY(!button(rPanel, "pushButtonSave")->isEnabled());
    QCOMPARE(text(rPanel, "labelStatus"), QString("SAVE NEEDS LENS ID"));
    mlAsked.clear();
    rPanel.slot_saveClicked();
    QCOMPARE(mlAsked, QStringList{"Cannot save measurement, Lens ID is blank"});
    QCOMPARE(cSaved.count(), 2);
    QCOMPARE(cNewId.count(), 1);
}

void tst_QelResultsWidget::centreRequestWaitsForAStableLens()
{
    tcLensController cController;
    tcQelResultsWidget &rPanel = *cController.resultsPanel();
    fill(rPanel);
    QSignalSpy cCentre(&rPanel, &tcQelResultsWidget::centerBeam);
    rPanel.setLensState(1, false, QString());
    button(rPanel, "pushButtonCenterBeam")->click();
    QCOMPARE(cCentre.count(), 0);
    rPanel.setLensState(2, false, QString());
    QCOMPARE(cCentre.count(), 1);
    rPanel.setLensState(2, false, QString());
    QCOMPARE(cCentre.count(), 1);
    // Lens lost in between: the request is dropped.
    rPanel.setLensState(1, false, QString());
    rPanel.slot_centerBeam();
    rPanel.setLensState(0, false, QString());
    rPanel.setLensState(2, false, QString());
    QCOMPARE(cCentre.count(), 1);
}

// A search that misses the settled lens takes the controller back to waiting for a stable outline. The panel
// follows it: had it kept LENS STABLE, a Center Beam in that gap would only move the stage and the measurement
// would never start. Once the lens is stable again, the click starts it.
void tst_QelResultsWidget::lensLostWhileSettled()
{
    tcCalcEngine cEngine;
    cEngine.setLensType(twoLayerLens());
    tcQelController *pLens = cEngine.lensController();
    tcQelResultsWidget *pPanel = pLens->resultsPanel();
    QVERIFY(pPanel);
    pPanel->setGroupName("Group 1");
    QPushButton *pCenterBeam = button(*pPanel, "pushButtonCenterBeam");
    const auto detect = [pLens](bool abFound) {
        pLens->beginDetection();
        if (abFound)
            pLens->addDiameterFit(0, tcEllipse(QPointF(1.0, 2.0), 0.0, 3.0, 3.0), 95.0, 6.0);
        pLens->finishDetection();
    };
    cEngine.start(tcCalcEngine::eLensMode);
    detect(true);
    QCOMPARE(pLens->currentStateName(), QString("Lens Settled"));
    QCOMPARE(pPanel->lensState(), int(eLensStable));
    QVERIFY(pCenterBeam->isEnabled());

    QSignalSpy cLensState(pLens, qOverload<teLensDetectState>(&tcQelController::lensState));
    detect(false);
    cEngine.onNewZarData(makeScan(1, 0, positionsFromOpds({0.5, 0.26693, 0.145, 0.070})));
    QCOMPARE(pLens->currentStateName(), QString("Wait for diam stability"));
    QCOMPARE(pPanel->lensState(), int(eNoLens));
    QCOMPARE(pLens->lensState(), int(eNoLens));
    QVERIFY(!cLensState.isEmpty());
    QCOMPARE(cLensState.last().first().value<teLensDetectState>(), eNoLens);
    QVERIFY(!pCenterBeam->isEnabled());

    detect(true);
    QCOMPARE(pLens->currentStateName(), QString("Lens Settled"));
    QCOMPARE(pPanel->lensState(), int(eLensStable));
    QSignalSpy cMoves(&cEngine, &tcCalcEngine::moveToPosition);
    QVERIFY(pCenterBeam->isEnabled());
    pCenterBeam->click();
    QCOMPARE(cMoves.size(), 1);
    QCOMPARE(pLens->currentStateName(), QString("Locating lens center"));
}

void tst_QelResultsWidget::clearAndReport()
{
    tcLensController cController;
    tcQelResultsWidget &rPanel = *cController.resultsPanel();
    fill(rPanel);
    rPanel.setDiameter(6.0, true);
    rPanel.clearValues(false);
    QCOMPARE(text(rPanel, "lineEditPSag"), QString("-----"));
    QCOMPARE(text(rPanel, "lineEditDaimeter"), QString("6.000"));
    rPanel.clearValues(true);
    QCOMPARE(text(rPanel, "lineEditDaimeter"), QString("-----"));
    rPanel.closeReport("WR1");
    QVERIFY(text(rPanel, "lineEditGroup").isEmpty());
    QVERIFY(rPanel.lensIdEdit()->text().isEmpty());
    QVERIFY(!button(rPanel, "pushButtonSave")->isEnabled());
    QVERIFY(!button(rPanel, "pushButtonCenterBeam")->isEnabled());
    QCOMPARE(text(rPanel, "labelSaveInfo"), QString("NO REPORT"));
    for (const char *pIcon : {"labelTempBad", "labelOorBad"}) {
        QVERIFY2(!rPanel.findChild<QLabel *>(pIcon)->pixmap(Qt::ReturnByValue).isNull(), pIcon);
    }
}

// Lens after lens: once a result is saved the next ID is typed at once, over the last one.
void tst_QelResultsWidget::savedLeavesTheCursorInLensId()
{
    tcLensController cController;
    tcQelResultsWidget &rPanel = *cController.resultsPanel();
    QWidget cWindow;
    QVBoxLayout *pLayout = new QVBoxLayout(&cWindow);
    QLineEdit *pOther = new QLineEdit(&cWindow);
    pLayout->addWidget(pOther);
    rPanel.setParent(&cWindow);
    pLayout->addWidget(&rPanel);
    cWindow.show();
    QApplication::setActiveWindow(&cWindow);
    QVERIFY(QTest::qWaitForWindowActive(&cWindow));
    fill(rPanel);
    connect(&rPanel, &tcQelResultsWidget::saveMeasurement, &rPanel,
            [&rPanel](tpMeasurement apM) { rPanel.measurementSaved(apM, true); });
    rPanel.setLensState(3, false, QString());
    QPushButton *pSave = button(rPanel, "pushButtonSave");
    pSave->setFocus();
    QVERIFY(pSave->isEnabled());
    QTest::mouseClick(pSave, Qt::LeftButton);
    QVERIFY(!pSave->isEnabled());
    QTRY_VERIFY(rPanel.lensIdEdit()->hasFocus());
    QCOMPARE(rPanel.lensIdEdit()->selectedText(), QString("L-0001"));
    rPanel.setParent(nullptr); // the controller owns it
}

// On an uncalibrated camera the outline centre is a pixel position: Center Beam moves nothing and says why.
void tst_QelResultsWidget::centreNeedsACalibration()
{
    gbFakeCalibrated = false;
    tcCalcEngine cEngine;
    cEngine.setLensType(twoLayerLens());
    tcQelController *pLens = cEngine.lensController();
    tcQelResultsWidget *pPanel = pLens->resultsPanel();
    pPanel->setGroupName("Group 1");
    cEngine.start(tcCalcEngine::eLensMode);
    pLens->beginDetection();
    pLens->addDiameterFit(0, tcEllipse(QPointF(1029.25, 1024.0), 0.0, 900.0, 900.0), 95.0, 1800.0);
    pLens->finishDetection();
    QCOMPARE(pPanel->lensState(), int(eLensStable));
    QVERIFY(!button(*pPanel, "pushButtonCenterBeam")->isEnabled());

    QSignalSpy cMoves(&cEngine, &tcCalcEngine::moveToPosition);
    QSignalSpy cErrors(&cEngine, &tcCalcEngine::errString);
    pLens->requestMoveToCenter();
    QCOMPARE(cMoves.size(), 0);
    QCOMPARE(cErrors.size(), 1);
    QCOMPARE(cErrors.first().first().toString(), tcPlatformData::uncalibratedMoveText());
    QCOMPARE(pLens->currentStateName(), QString("Lens Settled"));

    gbFakeCalibrated = true;
    pLens->requestMoveToCenter();
    QCOMPARE(cMoves.size(), 1);
    QCOMPARE(pLens->currentStateName(), QString("Locating lens center"));
}

namespace
{
const QVector<double> cvOneLayerOpds{0.5, 0.26693, 0.145};
const QVector<double> cvTwoLayerOpds{0.5, 0.26693, 0.145, 0.070};
const tcEllipse cLens(QPointF(1.0, 2.0), 0.0, 3.0, 3.0);

// The engine measuring with its lens controller and panel (lens type, group and lens ID given), and the lens in
// place driven as lens detection, the gauge and the stage would: searches, scans and arrivals.
struct tsLensRig
{
    tcCalcEngine mcEngine;
    tcQelController *mpLens;
    tcQelResultsWidget &mrPanel;
    QVector<double> mvOpds; // the path differences the gauge sees
    quint16 mnScan = 0;

    explicit tsLensRig(const tsLensOptions &arType = tsLensOptions(), const QVector<double> &arOpds = cvTwoLayerOpds)
        : mpLens(mcEngine.lensController()), mrPanel(*mpLens->resultsPanel()), mvOpds(arOpds)
    {
        mcEngine.setLensType(twoLayerLens(arType));
        mrPanel.setGroupName("Group 1");
        mrPanel.lensIdEdit()->setText("L-0001");
        mcEngine.start(tcCalcEngine::eLensMode);
    }
    void scan() { mcEngine.onNewZarData(makeScan(mnScan++, 0, positionsFromOpds(mvOpds))); }
    // A lens search (an invalid outline: none found) with a scan while it runs.
    void search(const tcEllipse &arOutline)
    {
        mpLens->beginDetection();
        scan();
        if (arOutline.getMajorRadius() > 0.0)
            mpLens->addDiameterFit(0, arOutline, 95.0, arOutline.getMajorRadius() + arOutline.getMinorRadius());
        mpLens->finishDetection();
    }
    // A search and a scan after it, anCount times.
    void watch(const tcEllipse &arOutline, int anCount)
    {
        for (int i = 0; i < anCount; ++i) {
            search(arOutline);
            scan();
        }
    }
    // Center Beam pressed on the settled lens, and the stage at its centre.
    void centre()
    {
        mrPanel.findChild<QPushButton *>("pushButtonCenterBeam")->click();
        mcEngine.atPosition(cLens.getCenter());
    }
    // Searches and scans until the result is OK TO SAVE, ten at most.
    void measure()
    {
        for (int i = 0; i < 10 && mrPanel.lensState() != eOkToSave; ++i)
            watch(cLens, 1);
    }
};
} // namespace

void tst_QelResultsWidget::savedUntilTheLensChanges_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("status");
    QTest::newRow("the lens stays") << "none" << "SAVED";
    QTest::newRow("another lens") << "other" << "LENS FOUND";
    QTest::newRow("the lens taken away") << "away" << "NO LENS";
    QTest::newRow("Center Beam again") << "centre" << "LENS STABLE";
}

// After Save the panel says SAVED, and keeps saying it while the same lens lies there, until another lens is
// put in place or a new measurement starts.
void tst_QelResultsWidget::savedUntilTheLensChanges()
{
    QFETCH(QString, change);
    QFETCH(QString, status);
    tsLensRig sLens;
    tcQelResultsWidget &rPanel = sLens.mrPanel;
    connect(&rPanel, &tcQelResultsWidget::saveMeasurement, &rPanel,
            [&rPanel](tpMeasurement apM) { rPanel.measurementSaved(apM, true); });
    sLens.watch(cLens, 3);
    QCOMPARE(rPanel.lensState(), int(eLensStable));
    sLens.centre();
    sLens.measure();
    QCOMPARE(rPanel.lensState(), int(eOkToSave));
    QPushButton *pSave = button(rPanel, "pushButtonSave");
    QVERIFY(pSave->isEnabled());
    pSave->click();
    QCOMPARE(text(rPanel, "labelStatus"), QString("SAVED"));
    QCOMPARE(statusColour(rPanel), tnSystem::okColor());
    QCOMPARE(text(rPanel, "labelSaveInfo"), QString("SAVED"));

    // The same lens, seen again and again: still SAVED; Save stays off, Center Beam measures it again.
    sLens.watch(cLens, 5);
    QCOMPARE(text(rPanel, "labelStatus"), QString("SAVED"));
    QVERIFY(!pSave->isEnabled());
    QVERIFY(button(rPanel, "pushButtonCenterBeam")->isEnabled());

    if (change == "other") {
        sLens.watch(tcEllipse(QPointF(4.0, 2.5), 0.0, 3.2, 3.1), 1);
    } else if (change == "away") {
        sLens.watch(tcEllipse(), 1);
    } else if (change == "centre") {
        button(rPanel, "pushButtonCenterBeam")->click();
        sLens.scan();
    }
    QCOMPARE(text(rPanel, "labelStatus"), status);
}

// A lens of two layers under a lens type of one: the gauge sees one surface more than the type has. The panel
// says so, steadily, and the status bar is told why, never of a CT of 0 out of spec.
void tst_QelResultsWidget::surfaceCountMismatchIsNamed()
{
    tsLensOptions sOneLayer;
    sOneLayer.mnLayers = 1;
    tsLensRig sLens(sOneLayer, cvOneLayerOpds);
    QCOMPARE(sLens.mpLens->peaksRequired(), 4);
    tcQelResultsWidget &rPanel = sLens.mrPanel;
    QSignalSpy cErrors(&sLens.mcEngine, &tcCalcEngine::errString);
    sLens.watch(cLens, 3);
    QCOMPARE(rPanel.lensState(), int(eLensStable));
    sLens.centre();

    sLens.mvOpds = cvTwoLayerOpds;
    QStringList lShown;
    for (int i = 0; i < 6; ++i) {
        sLens.scan();
        lShown << text(rPanel, "labelStatus");
        sLens.search(cLens);
        lShown << text(rPanel, "labelStatus");
    }
    lShown.removeDuplicates();
    QCOMPARE(lShown, QStringList{"5 SURFACES, EXPECTED 4"});
    QCOMPARE(statusColour(rPanel), tnSystem::errorColor());
    QVERIFY(!button(rPanel, "pushButtonSave")->isEnabled());
    QStringList lErrors;
    for (const QList<QVariant> &rArgs : qAsConst(cErrors))
        lErrors << rArgs.first().toString();
    QCOMPARE(lErrors, QStringList{"5 surfaces found where lens type \"Two Layer\" expects 4: is it the lens type of "
                                  "this lens?"});

    // The lens of the lens type: the measurement goes on to its result.
    sLens.mvOpds = cvOneLayerOpds;
    sLens.measure();
    QCOMPARE(rPanel.lensState(), int(eOkToSave));
    QCOMPARE(text(rPanel, "labelStatus"), QString("OK TO SAVE"));
}

void tst_QelResultsWidget::lostDeviceIsNamed_data()
{
    QTest::addColumn<int>("lost"); // teDevice bits
    QTest::addColumn<QString>("status");
    QTest::newRow("no images") << int(tcQelController::eCameraDevice) << "NO CAMERA IMAGE";
    QTest::newRow("no gauge") << int(tcQelController::eGaugeDevice) << "NO GAUGE";
    QTest::newRow("no stage") << int(tcQelController::eStageDevice) << "NO STAGE";
    QTest::newRow("images and gauge") << int(tcQelController::eCameraDevice | tcQelController::eGaugeDevice)
                                      << "NO CAMERA IMAGE, NO GAUGE";
}

// A stable lens, then the camera's images, the gauge or the stage are lost: the panel leaves LENS STABLE for the
// name of what is missing, and Center Beam neither shows enabled nor moves the stage until it is back.
void tst_QelResultsWidget::lostDeviceIsNamed()
{
    QFETCH(int, lost);
    QFETCH(QString, status);
    const tcQelController::teDevice aeDevices[] = {tcQelController::eCameraDevice, tcQelController::eGaugeDevice,
                                                   tcQelController::eStageDevice};
    tsLensRig sLens;
    tcQelResultsWidget &rPanel = sLens.mrPanel;
    sLens.watch(cLens, 3);
    QCOMPARE(text(rPanel, "labelStatus"), QString("LENS STABLE"));
    QPushButton *pCentre = button(rPanel, "pushButtonCenterBeam");
    QVERIFY(pCentre->isEnabled());

    QSignalSpy cMoves(&sLens.mcEngine, &tcCalcEngine::moveToPosition);
    for (tcQelController::teDevice eDevice : aeDevices)
        sLens.mpLens->setDeviceLost(eDevice, (lost & eDevice) != 0);
    QCOMPARE(text(rPanel, "labelStatus"), status);
    QCOMPARE(statusColour(rPanel), tnSystem::errorColor());
    QVERIFY(!pCentre->isEnabled());
    // What the scans and an earlier press would still bring: no move, and the name stays.
    sLens.scan();
    rPanel.slot_centerBeam();
    sLens.mpLens->requestMoveToCenter();
    QCOMPARE(cMoves.size(), 0);
    QCOMPARE(text(rPanel, "labelStatus"), status);
    QVERIFY(!pCentre->isEnabled());

    // Back: the gauge and the stage by their own word, the camera's images with the next frame.
    sLens.mcEngine.setLightingOn(0); // the test frame is not searched
    sLens.mcEngine.setImage(QImage(4, 4, QImage::Format_Grayscale8));
    QVERIFY(!sLens.mpLens->isDeviceLost(tcQelController::eCameraDevice));
    sLens.mpLens->setDeviceLost(tcQelController::eGaugeDevice, false);
    sLens.mpLens->setDeviceLost(tcQelController::eStageDevice, false);
    sLens.watch(cLens, 1);
    QCOMPARE(text(rPanel, "labelStatus"), QString("LENS STABLE"));
    QVERIFY(pCentre->isEnabled());
    pCentre->click();
    QCOMPARE(cMoves.size(), 1);
}

QTEST_MAIN(tst_QelResultsWidget)
#include "tst_qelResultsWidget.moc"

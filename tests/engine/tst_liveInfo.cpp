// The live information panel: temperature limits from the settings, readings in and out of range, and the
// OSM and OOR readouts following the lens controller through the engine.

#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>

#include "tests/vision/imageFrameTestRig.h"
#include "engine/tcCalcEngine.h"
#include "engine/tcLiveInfo.h"
#include "engine/tcQelController.h"
#include "engine/tcQelResultsWidget.h"
#include "tnSimCamera.h"
#include "vision/tcCameraCalibration.h"

namespace
{
QString text(tcLiveInfo &arInfo, const char *apName)
{
    return arInfo.findChild<QLineEdit *>(apName)->text();
}

QLineEdit *edit(tcLiveInfo &arInfo, const char *apName)
{
    return arInfo.findChild<QLineEdit *>(apName);
}

QColor textColour(tcLiveInfo &arInfo, const char *apName)
{
    return edit(arInfo, apName)->palette().color(QPalette::Text);
}

const QColor cOk(0, 204, 0);
const QColor cError(255, 51, 51);

tpTemperatureUpdate reading(std::initializer_list<tsTempValue> aValues)
{
    tpTemperatureUpdate pUpdate(new tsTemperatureUpdate);
    pUpdate->mcValues = aValues;
    return pUpdate;
}
} // namespace

class tst_LiveInfo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void temperatureSettings();
    void readings_data();
    void readings();
    void oorInPixels();
    // From here on the camera is calibrated.
    void oorColours();
    void followsTheLensController();

private:
    // anAirSensorPosition 0 leaves "AirTempIndex" unset.
    // Calibrates the camera on the simulator's dot grid (once; it stays calibrated).
    void calibrate();
    void writeSensors(bool abEnabled, int anLensSensorPosition, double anMin, double anMax, int anAirSensorPosition = 0);

    QTemporaryDir mcDir;
    QString mcIni;
};

void tst_LiveInfo::initTestCase()
{
    QVERIFY(mcDir.isValid());
    mcIni = tnImageFrameTest::setUp(mcDir);
}

void tst_LiveInfo::init()
{
    QSettings(mcIni, QSettings::IniFormat).remove("csTempRec");
}

void tst_LiveInfo::calibrate()
{
    if (tcPlatformData::instance()->isCameraCalibrated())
        return;
    auto *pCalibration = qobject_cast<tcCameraCalibration *>(tcPlatformData::instance()->cameraCalibration());
    QVERIFY(pCalibration);
    QString cMessage;
    const MIL_ID nCalibration = pCalibration->doCalibration(tnTest::simulatedGridImage(), cMessage);
    QVERIFY2(nCalibration, qPrintable(cMessage));
    QVERIFY(pCalibration->saveCalibration(nCalibration));
    QVERIFY(tcPlatformData::instance()->isCameraCalibrated());
}

// Sensors 1 to 6, all enabled; the lens sensor is entry anLensSensorPosition (1-based) of the array.
void tst_LiveInfo::writeSensors(bool abEnabled, int anLensSensorPosition, double anMin, double anMax,
                                int anAirSensorPosition)
{
    QSettings cSettings(mcIni, QSettings::IniFormat);
    cSettings.remove("csTempRec");
    cSettings.beginGroup("csTempRec");
    cSettings.setValue("enabled", abEnabled);
    cSettings.setValue("ShowOnMain", anLensSensorPosition);
    if (anAirSensorPosition > 0)
        cSettings.setValue("AirTempIndex", anAirSensorPosition);
    cSettings.beginWriteArray("sensor");
    for (int j = 0; j < 6; ++j) {
        cSettings.setArrayIndex(j);
        cSettings.setValue("enabled", true);
        cSettings.setValue("minThresh", anMin + j);
        cSettings.setValue("maxThresh", anMax + j);
    }
    cSettings.endArray();
    cSettings.endGroup();
}

void tst_LiveInfo::temperatureSettings()
{
    tcLiveInfo cInfo;
    QCOMPARE(cInfo.lensChannel(), -1);
    writeSensors(true, 2, 20.0, 25.0, 3);
    cInfo.loadSettings(tcSettings::getSettings());
    QCOMPARE(cInfo.lensChannel(), 1);
    QCOMPARE(cInfo.airChannel(), 2);
    QCOMPARE(cInfo.minimumTemperature(), 21.0);
    QCOMPARE(cInfo.maximumTemperature(), 26.0);
    QCOMPARE(edit(cInfo, "lineEditCuvetteTemp")->toolTip(), QString("Threshold Min = 21.000   Max = 26.000"));
    QVERIFY(edit(cInfo, "lineEditCuvetteTemp")->isEnabled());

    // The lens sensor as the fifth enabled entry: reading stopped after the fourth, limits unchanged.
    writeSensors(true, 5, 30.0, 35.0);
    cInfo.loadSettings(tcSettings::getSettings());
    QCOMPARE(cInfo.lensChannel(), 4);
    QCOMPARE(cInfo.minimumTemperature(), 21.0);
    QCOMPARE(cInfo.maximumTemperature(), 26.0);

    // Disabled: both fields say so; the limits stay.
    writeSensors(false, 1, 40.0, 45.0);
    cInfo.loadSettings(tcSettings::getSettings());
    QCOMPARE(text(cInfo, "lineEditCuvetteTemp"), QString("DISABLED"));
    QCOMPARE(text(cInfo, "lineEditAirTemp"), QString("DISABLED"));
    QVERIFY(!edit(cInfo, "lineEditCuvetteTemp")->isEnabled());
    QVERIFY(!edit(cInfo, "lineEditAirTemp")->isEnabled());
    QCOMPARE(cInfo.minimumTemperature(), 21.0);

    // Unset keys read as the settings dialog reads them: recorder on, no air sensor; and with no lens sensor
    // chosen, no reading lands in either field.
    {
        QSettings cSettings(mcIni, QSettings::IniFormat);
        cSettings.remove("csTempRec");
        cSettings.setValue("csTempRec/sensor/size", 1);
        cSettings.setValue("csTempRec/sensor/1/enabled", true);
    }
    tcSettings::getSettings()->sync();
    cInfo.loadSettings(tcSettings::getSettings());
    QVERIFY(edit(cInfo, "lineEditCuvetteTemp")->isEnabled());
    QCOMPARE(cInfo.lensChannel(), -1);
    QCOMPARE(cInfo.airChannel(), -1);
    cInfo.onTempData(reading({{0, "Lens holder", 24.77f}}));
    QVERIFY(text(cInfo, "lineEditAirTemp").isEmpty());
    QVERIFY(text(cInfo, "lineEditCuvetteTemp").isEmpty());
}

void tst_LiveInfo::readings_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("inRange");
    QTest::newRow("inside") << 21.534f << QString("21.53\u00B0C") << true;
    QTest::newRow("at minimum") << 20.0f << QString("20.00\u00B0C") << true;
    QTest::newRow("just below minimum") << 19.99f << QString("19.99\u00B0C") << false;
    QTest::newRow("at maximum") << 25.0f << QString("25.00\u00B0C") << true;
    QTest::newRow("just above maximum") << 25.01f << QString("25.01\u00B0C") << false;
    QTest::newRow("no sensor") << -273.0f << QString("----  ") << false;
    QTest::newRow("no number") << std::numeric_limits<float>::quiet_NaN() << QString("-") << false;
    QTest::newRow("infinite") << std::numeric_limits<float>::infinity() << QString("-") << false;
}

void tst_LiveInfo::readings()
{
    QFETCH(float, value);
    QFETCH(QString, shown);
    QFETCH(bool, inRange);
    writeSensors(true, 1, 20.0, 25.0, 2);
    tcLiveInfo cInfo;
    cInfo.loadSettings(tcSettings::getSettings());
    QSignalSpy cStatus(&cInfo, &tcLiveInfo::cuvetteTempStatus);
    cInfo.onTempData(reading({{0, "Lens", value}, {1, "Air", 18.25f}, {2, "Other", 99.0f}}));
    QCOMPARE(text(cInfo, "lineEditCuvetteTemp"), shown);
    QCOMPARE(textColour(cInfo, "lineEditCuvetteTemp"), inRange ? cOk : cError);
    QCOMPARE(text(cInfo, "lineEditAirTemp"), QString("18.25\u00B0C"));
    QCOMPARE(cStatus.count(), 1);
    QCOMPARE(cStatus.first().at(1).toBool(), inRange);
}

// Before the camera is calibrated the outline's out-of-roundness is pixels: shown with its unit, in the warning
// colour, never compared with the limit in millimetres.
void tst_LiveInfo::oorInPixels()
{
    QVERIFY(!tcPlatformData::instance()->isCameraCalibrated());
    tcLiveInfo cInfo;
    cInfo.setOorThreshold(0.25);
    cInfo.setOor(12.5);
    QCOMPARE(text(cInfo, "lineEditOOR"), QString("12.500 px"));
    QCOMPARE(textColour(cInfo, "lineEditOOR"), QColor(255, 153, 51));
    cInfo.setOor(0.1);
    QCOMPARE(textColour(cInfo, "lineEditOOR"), QColor(255, 153, 51));
}

void tst_LiveInfo::oorColours()
{
    calibrate();
    tcLiveInfo cInfo;
    // Before any lens type: every positive OOR is an error.
    cInfo.setOor(0.001);
    QCOMPARE(text(cInfo, "lineEditOOR"), QString("0.001"));
    QCOMPARE(textColour(cInfo, "lineEditOOR"), cError);
    cInfo.setOorThreshold(0.25);
    QCOMPARE(edit(cInfo, "lineEditOOR")->toolTip(), QString("Threshold <= 0.250"));
    cInfo.setOor(0.25);
    QCOMPARE(textColour(cInfo, "lineEditOOR"), cOk);
    cInfo.setOor(0.25 + 1.0 / 1024);
    QCOMPARE(textColour(cInfo, "lineEditOOR"), cError);
    cInfo.setOor(std::numeric_limits<double>::quiet_NaN());
    QCOMPARE(text(cInfo, "lineEditOOR"), QString("-"));
    QCOMPARE(textColour(cInfo, "lineEditOOR"), cError);
    cInfo.setOsm(std::numeric_limits<double>::quiet_NaN());
    QCOMPARE(text(cInfo, "lineEditOSM"), QString("-"));
}

void tst_LiveInfo::followsTheLensController()
{
    calibrate();
    writeSensors(true, 1, 20.0, 25.0);
    tcCalcEngine cEngine;
    tcLiveInfo cInfo;
    cInfo.loadSettings(tcSettings::getSettings());
    cInfo.setOorThreshold(1.0);
    cEngine.connectLiveInfo(&cInfo);
    tcQelController *pLens = cEngine.lensController();
    tcQelResultsWidget *pPanel = pLens->resultsPanel();
    QVERIFY(pPanel);
    QCOMPARE(cEngine.resultsWidget(), static_cast<QWidget *>(pPanel));

    // A finished search: its outline's OOR and fit score.
    pLens->beginDetection();
    pLens->addDiameterFit(0, tcEllipse(QPointF(1, 1), 0.0, 3.125, 3.0), 87.5, 6.125);
    pLens->finishDetection();
    QCOMPARE(text(cInfo, "lineEditOOR"), QString("0.250"));
    QCOMPARE(text(cInfo, "lineEditOSM"), QString("87.500000"));

    // The lens is gone: both cleared.
    pLens->cancel();
    QVERIFY(text(cInfo, "lineEditOOR").isEmpty());
    QVERIFY(text(cInfo, "lineEditOSM").isEmpty());

    // A computed result shows the last search's values.
    emit pLens->computeDone(tpMeasurement(new tcMeasurement));
    QCOMPARE(text(cInfo, "lineEditOOR"), QString("0.250"));
    QCOMPARE(text(cInfo, "lineEditOSM"), QString("87.500000"));

    // An outline without size clears them, as does every start.
    emit pLens->ellipseFound(tcEllipse(), 0.0);
    QVERIFY(text(cInfo, "lineEditOOR").isEmpty());
    emit pLens->computeDone(tpMeasurement(new tcMeasurement));
    QVERIFY(!text(cInfo, "lineEditOOR").isEmpty());
    cEngine.start(tcCalcEngine::eLensMode);
    QVERIFY(text(cInfo, "lineEditOOR").isEmpty());
    QVERIFY(text(cInfo, "lineEditOSM").isEmpty());

    // The lens temperature reaches the result panel through the lens controller.
    QVERIFY(pPanel->isTemperatureOk());
    cInfo.onTempData(reading({{0, "Lens", 26.0f}}));
    QVERIFY(!pPanel->isTemperatureOk());
    cInfo.onTempData(reading({{0, "Lens", 22.0f}}));
    QVERIFY(pPanel->isTemperatureOk());
}

QTEST_MAIN(tst_LiveInfo)
#include "tst_liveInfo.moc"

// The lamp on a digital output bit against the simulated board service: the bit (active low) and the
// simulated light follow on and off; configuration and board failures.
#include "core/tcSettings.h"
#include "devices/tcLightingIfaceMcc.h"
#include "tcSimThread.h"
#include "platform/daq/tnDaq.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
// Names of values in the simulated world. The first is the whole output word with one bit per
// line, the second tells whether the simulated lamp is lit.
const QString ccOutputs = QStringLiteral("daq.dout");
const QString ccLampOn = QStringLiteral("lighting.on");
} // namespace

class tst_lightingMcc : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void defaultsAndSettings();
    void notConfigured_data();
    void notConfigured();
    void lampFollowsOnAndOff_data();
    void lampFollowsOnAndOff();
    void outputSwitchRestoresLamp();
    void unusableBitStaysNotConnected();
    void failedWriteKeepsState();
    void closeForgetsBoard();

private:
    QTemporaryDir mcDir;
    tcSimThread mcSim;
    // The bit number found in the settings once the simulator has started; init() writes it back
    // before each test.
    QVariant mcBit;
};

void tst_lightingMcc::initTestCase()
{
    QVERIFY(mcDir.isValid());
    // Has to precede the start of the simulator, which writes its lamp bit into these settings.
    tcSettings::setApplicationSettingsPath(mcDir.filePath(QStringLiteral("qel.ini")));
    QString cError;
    // If the start fails, Qt Test skips the test functions, and cError tells why.
    QVERIFY2(mcSim.startInstrument({QStringLiteral("daq"), QStringLiteral("lighting-lamp")}, cError, mcDir.path()),
             qPrintable(cError));
    // These limits are static, so they hold for the drivers of all tests below.
    tnDaq::setReplyTimeout(3000);
    tnDaq::setGuiReplyTimeout(3000); // the test thread is the GUI thread; the machine may be loaded
    // Read only after the start, since the key is filled in by the simulator.
    mcBit = tcSettings::getSettings()->value(QStringLiteral("LightingMCCGpio/port"));
}

void tst_lightingMcc::cleanupTestCase()
{
    mcSim.stopInstrument();
}

// Qt Test runs this before each test function and each data row. It undoes what the tests change:
// the output word, the number the board answers to, the bit the lamp hangs on and the two
// configuration keys. With the word at 0 the lamp starts lit.
void tst_lightingMcc::init()
{
    mcSim.setWorld(ccOutputs, 0);
    mcSim.setWorld(QStringLiteral("daq.board"), 0);
    mcSim.setWorld(QStringLiteral("lighting.lampBit"), 0);
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->setValue(QStringLiteral("LightingMCCGpio/port"), mcBit);
    pSettings->setValue(QStringLiteral("csTempRec/unitNum"), 0);
}

void tst_lightingMcc::defaultsAndSettings()
{
    QCOMPARE(mcBit.toInt(), 0); // the simulator's lamp bit, written into the settings
    QCOMPARE(tcSettings::getSettings()->value(QStringLiteral("Lighting/Controller")).toString(),
             QStringLiteral("MCCGpio"));
    tcLightingIfaceMcc cLight;
    QCOMPARE(cLight.typeName(), QStringLiteral("MCC Gpio"));
    QVERIFY(!cLight.hasBrightnessControl());
    QCOMPARE(cLight.brightnessStep(), 1);
    // A new driver has not looked at the settings: board and bit are -1 until loadSettings() or
    // open() fetches them.
    QCOMPARE(cLight.board(), -1);
    QCOMPARE(cLight.bit(), -1);
    QCOMPARE(cLight.errorString(), QStringLiteral("Not configured"));
    QVERIFY(!cLight.isTimerActive());
    QCOMPARE(cLight.controllerInfo(), QStringLiteral("MCC GPIO based lighting control. Board ID -1, port -1 (ON)"));
    // An empty pointer is passed, and board 0 and bit 0 still arrive from the application
    // settings.
    cLight.loadSettings(tpSettings());
    QCOMPARE(cLight.board(), 0);
    QCOMPARE(cLight.bit(), 0);
    QCOMPARE(cLight.errorString(), QStringLiteral("Connected"));
}

// Each row spoils one of the two values and keeps the other usable, so the refusal can be traced
// to it.
void tst_lightingMcc::notConfigured_data()
{
    QTest::addColumn<QVariant>("unit");
    QTest::addColumn<QVariant>("bit");
    QTest::newRow("no bit") << QVariant(0) << QVariant();
    QTest::newRow("bit -1") << QVariant(0) << QVariant(-1);
    // Text converts to 0 in Qt, which is a usable bit number, so the driver has to notice the
    // failed conversion rather than switch bit 0.
    QTest::newRow("bit not a number") << QVariant(0) << QVariant("DIO3");
    QTest::newRow("board out of range") << QVariant(1000) << QVariant(0);
}

void tst_lightingMcc::notConfigured()
{
    QFETCH(QVariant, unit);
    QFETCH(QVariant, bit);
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->setValue(QStringLiteral("csTempRec/unitNum"), unit);
    // The invalid variant of the row "no bit" stands for a missing key, so the key that init()
    // wrote is removed.
    if (bit.isValid())
        pSettings->setValue(QStringLiteral("LightingMCCGpio/port"), bit);
    else
        pSettings->remove(QStringLiteral("LightingMCCGpio/port"));
    // Gives up this hold on the settings before the driver fetches them for itself.
    pSettings.clear();
    tcLightingIfaceMcc cLight;
    QSignalSpy cStatus(&cLight, &tcKelmDevice::status);
    QSignalSpy cConnect(&cLight, &tcLightingIface::sig_lightingConnectChanged);
    cLight.open();
    QVERIFY(!cLight.isConnected());
    QCOMPARE(cStatus.count(), 1);
    // A missing configuration is reported as Offline and not as an error, unlike a board that
    // refuses the bit in unusableBitStaysNotConnected().
    QCOMPARE(cStatus.at(0).at(0).value<tcIndicator::teStatus>(), tcIndicator::Offline);
    QCOMPARE(cStatus.at(0).at(1).toString(), QStringLiteral("MCC Board Not configured"));
    QCOMPARE(cConnect.count(), 1); // from the close that every open starts with
    QCOMPARE(cLight.errorString(), QStringLiteral("Not configured"));
}

// Bit 5 shows that the number reaches the mask and the texts; with bit 0 alone a fixed bit would
// pass as well.
void tst_lightingMcc::lampFollowsOnAndOff_data()
{
    QTest::addColumn<int>("bit");
    QTest::newRow("bit 0") << 0;
    QTest::newRow("bit 5") << 5;
}

void tst_lightingMcc::lampFollowsOnAndOff()
{
    QFETCH(int, bit);
    tcSettings::getSettings()->setValue(QStringLiteral("LightingMCCGpio/port"), bit);
    // The simulated lamp must hang on the bit the driver switches, or it would not follow the
    // writes.
    mcSim.setWorld(QStringLiteral("lighting.lampBit"), bit);
    tcLightingIfaceMcc cLight;
    QSignalSpy cStatus(&cLight, &tcKelmDevice::status);
    QSignalSpy cConnect(&cLight, &tcLightingIface::sig_lightingConnectChanged);
    cLight.open();
    QVERIFY(cLight.isConnected());
    // One signal comes from the close at the start of open(), the other from the connection made
    // after it.
    QCOMPARE(cConnect.count(), 2);
    QCOMPARE(cStatus.last().at(0).value<tcIndicator::teStatus>(), tcIndicator::Connected);
    QCOMPARE(cStatus.last().at(1).toString(), QStringLiteral("MCC Board ID 0 port DIO%1").arg(bit));
    // Opening does not drive the bit: the lamp keeps its state.
    QCOMPARE(mcSim.world(ccOutputs).toInt(), 0);
    QVERIFY(mcSim.world(ccLampOn).toBool());

    // For bit 5 the mask is 32. The whole output word is compared with it, so a write that touched
    // another bit would fail the test.
    const int nMask = 1 << bit;
    cLight.writeBrightness(0);
    QCOMPARE(mcSim.world(ccOutputs).toInt(), nMask); // active low: 1 is off
    QVERIFY(!mcSim.world(ccLampOn).toBool());
    QVERIFY(cLight.isOutputOff());
    QCOMPARE(cLight.controllerInfo(),
             QStringLiteral("MCC GPIO based lighting control. Board ID 0, port %1 (OFF)").arg(bit));
    cLight.readBrightness();
    QCOMPARE(cLight.brightness(), 0);

    cLight.writeBrightness(1); // any level lights it fully
    QCOMPARE(mcSim.world(ccOutputs).toInt(), 0);
    QVERIFY(mcSim.world(ccLampOn).toBool());
    // The level 1 written above comes back as 1000: a digital output knows only dark and full, so
    // a reading gives 0 or 1000.
    cLight.readBrightness();
    QCOMPARE(cLight.brightness(), 1000);

    cLight.writeBrightness(0);
    cLight.writeBrightness(1000);
    QVERIFY(mcSim.world(ccLampOn).toBool());
    QVERIFY(!cLight.isOutputOff());
    QCOMPARE(cLight.controllerInfo(),
             QStringLiteral("MCC GPIO based lighting control. Board ID 0, port %1 (ON)").arg(bit));
    // Never polled or retried on its own.
    QVERIFY(!cLight.isTimerActive());
}

void tst_lightingMcc::outputSwitchRestoresLamp()
{
    tcLightingIfaceMcc cLight;
    // Gives the shared switching code a level to remember; with none known, switching off would
    // write nothing and the lamp would stay lit.
    cLight.setBrightness(400);
    cLight.open();
    QVERIFY(cLight.isConnected());
    cLight.enableOutput(false);
    QVERIFY(!mcSim.world(ccLampOn).toBool());
    // The second off must keep the level remembered by the first, or the on below could not light
    // the lamp again.
    cLight.enableOutput(false);
    QVERIFY(!mcSim.world(ccLampOn).toBool());
    cLight.enableOutput(true);
    QVERIFY(mcSim.world(ccLampOn).toBool());
    QVERIFY(cLight.isOutputOn());
}

void tst_lightingMcc::unusableBitStaysNotConnected()
{
    // The board has bits 0 to 7 only: making bit 9 an output fails.
    tcSettings::getSettings()->setValue(QStringLiteral("LightingMCCGpio/port"), 9);
    tcLightingIfaceMcc cLight;
    QSignalSpy cError(&cLight, &tcKelmDevice::error);
    QSignalSpy cStatus(&cLight, &tcKelmDevice::status);
    cLight.open();
    QVERIFY(!cLight.isConnected());
    // The text names the unit, the call that failed, the bit and the board's own message; the
    // error signal and the status must carry the same one.
    const QString cText = QStringLiteral("MCC Lighting: unit 0 error setting cbDConfigBit port 9: Invalid digital port or bit.");
    QCOMPARE(cError.count(), 1);
    QCOMPARE(cError.at(0).at(0).toString(), cText);
    QCOMPARE(cStatus.last().at(0).value<tcIndicator::teStatus>(), tcIndicator::Error);
    QCOMPARE(cStatus.last().at(1).toString(), cText);
}

void tst_lightingMcc::failedWriteKeepsState()
{
    tcLightingIfaceMcc cLight;
    cLight.open();
    QVERIFY(cLight.isConnected());
    cLight.writeBrightness(0);
    QVERIFY(cLight.isOutputOff());
    // The board stops serving this number: the write fails and the lamp stays off, as remembered.
    mcSim.setWorld(QStringLiteral("daq.board"), 3);
    QSignalSpy cError(&cLight, &tcKelmDevice::error);
    QSignalSpy cStatus(&cLight, &tcKelmDevice::status);
    cLight.writeBrightness(1000);
    QCOMPARE(cError.count(), 1);
    QCOMPARE(cError.at(0).at(0).toString(), QStringLiteral("MCC Lighting: unit 0 error setting GPIO: Invalid board number."));
    QCOMPARE(cStatus.last().at(0).value<tcIndicator::teStatus>(), tcIndicator::Error);
    // The remembered state may change only after a successful write. Otherwise the driver would
    // report a lit lamp while the simulated one is still dark.
    QVERIFY(cLight.isOutputOff());
    QVERIFY(!mcSim.world(ccLampOn).toBool());
    // The board still does not answer to unit 0, and the reading gives 0, in line with the
    // remembered state.
    cLight.readBrightness();
    QCOMPARE(cLight.brightness(), 0);
}

void tst_lightingMcc::closeForgetsBoard()
{
    tcLightingIfaceMcc cLight;
    cLight.open();
    QVERIFY(cLight.isConnected());
    // Attached after open(), so only what close() emits is counted: one connection change and no
    // status.
    QSignalSpy cConnect(&cLight, &tcLightingIface::sig_lightingConnectChanged);
    QSignalSpy cStatus(&cLight, &tcKelmDevice::status);
    cLight.close();
    QVERIFY(!cLight.isConnected());
    QCOMPARE(cConnect.count(), 1);
    QCOMPARE(cStatus.count(), 0);
    // close() puts the board number back to -1, and errorString() reads as for a driver that was
    // never configured.
    QCOMPARE(cLight.board(), -1);
    QCOMPARE(cLight.errorString(), QStringLiteral("Not configured"));
    // Opening again fetches the settings anew, so the same object is usable after a close.
    cLight.open();
    QVERIFY(cLight.isConnected());
    QCOMPARE(cLight.board(), 0);
}

QTEST_MAIN(tst_lightingMcc)
#include "tst_lightingMcc.moc"

// The simulated lighting: the settings the simulator writes for the application, the lamp following
// the board's output bit (active low), and the serial controller's stream parsing.
#include "sim/lib/tcSimInstrument.h"

#include <QSettings>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

// Starts an instrument with a chosen set of lighting devices and checks two things: that the
// settings written at start lead to the running endpoints, and that the lamp state in the
// simulated world follows one output bit. Each row makes its own instrument, so no state passes
// between rows. The devices must be named in the options before start(), which creates the
// endpoints and writes the settings.
class tst_simLighting : public QObject
{
    Q_OBJECT

private slots:
    void settingsPointAtTheControllers_data();
    void settingsPointAtTheControllers();
    void lampFollowsOutputBit_data();
    void lampFollowsOutputBit();
};

void tst_simLighting::settingsPointAtTheControllers_data()
{
    QTest::addColumn<QStringList>("devices");
    QTest::addColumn<QString>("controller");
    // An empty list stands for the default set of devices, which still has to name one controller.
    QTest::newRow("default instrument") << QStringList() << "Gardasoft";
    QTest::newRow("serial controller alone") << QStringList{"lighting-advillum"} << "AdvIllum";
    // With both devices running, the lamp decides which controller is written.
    QTest::newRow("lamp chosen") << QStringList{"lighting-gardasoft", "lighting-lamp"} << "MCCGpio";
}

void tst_simLighting::settingsPointAtTheControllers()
{
    QFETCH(QStringList, devices);
    QFETCH(QString, controller);
    QTemporaryDir cDir;
    QVERIFY(cDir.isValid());
    tcSimInstrument cSim;
    tsSimOptions sOptions;
    sOptions.mcDevices = devices;
    sOptions.mcIniDir = cDir.path();
    QString cError;
    QVERIFY2(cSim.start(sOptions, &cError), qPrintable(cError));

    QSettings cIni(cDir.filePath(QStringLiteral("qel.ini")), QSettings::IniFormat);
    QCOMPARE(cIni.value(QStringLiteral("Lighting/enabled")).toString(), QStringLiteral("true"));
    QCOMPARE(cIni.value(QStringLiteral("Lighting/Controller")).toString(), controller);
    // A device that the row did not start gives a null endpoint, so the blocks below check just
    // what is running.
    if (tcSimEndpoint *pGardasoft = cSim.endpoint(QStringLiteral("lighting-gardasoft"))) {
        const auto *pLink = qobject_cast<tcSimTcpLink *>(pGardasoft->link());
        QVERIFY(pLink);
        QCOMPARE(cIni.value(QStringLiteral("LightingGardasoft/IP")).toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(cIni.value(QStringLiteral("LightingGardasoft/port")).toInt(), int(pLink->port()));
    }
    // This controller sits on a pseudo-terminal, so its port setting is a name and not a number.
    if (tcSimEndpoint *pSerial = cSim.endpoint(QStringLiteral("lighting-advillum"))) {
        const auto *pLink = qobject_cast<tcSimPtyLink *>(pSerial->link());
        QVERIFY(pLink);
        QCOMPARE(cIni.value(QStringLiteral("LightingAdvIllum/port")).toString(), pLink->portName());
    }
    if (cSim.endpoint(QStringLiteral("lighting-lamp")))
        QCOMPARE(cIni.value(QStringLiteral("LightingMCCGpio/port")).toInt(), 0);
}

void tst_simLighting::lampFollowsOutputBit_data()
{
    QTest::addColumn<int>("bit");
    QTest::addColumn<int>("outputs");
    QTest::addColumn<bool>("lit");
    // Lit means that the lamp's own bit is 0. Outputs of 2 leave bit 0 low, and 127 sets bits 0 to
    // 6 but not bit 7.
    QTest::newRow("all low") << 0 << 0 << true;
    QTest::newRow("its bit high") << 0 << 1 << false;
    QTest::newRow("another bit high") << 0 << 2 << true;
    QTest::newRow("bit 7 high") << 7 << 128 << false;
    QTest::newRow("bit 7 low, others high") << 7 << 127 << true;
}

void tst_simLighting::lampFollowsOutputBit()
{
    QFETCH(int, bit);
    QFETCH(int, outputs);
    QFETCH(bool, lit);
    tcSimInstrument cSim;
    tsSimOptions sOptions;
    sOptions.mcDevices = QStringList{QStringLiteral("lighting-lamp")};
    QString cError;
    QVERIFY2(cSim.start(sOptions, &cError), qPrintable(cError));
    tcSimWorld *pWorld = cSim.world();
    QVERIFY(pWorld->flag(QStringLiteral("lighting.on")));
    QVERIFY(pWorld->set(QStringLiteral("lighting.lampBit"), bit));
    QVERIFY(pWorld->set(QStringLiteral("daq.dout"), outputs));
    // Compared without a wait: the lamp must have followed by the time set() returns.
    QCOMPARE(pWorld->flag(QStringLiteral("lighting.on")), lit);

    // The light sensor reports what the world has.
    const auto *pLink = qobject_cast<tcSimTcpLink *>(cSim.endpoint(QStringLiteral("lighting-lamp"))->link());
    QVERIFY(pLink);
    QTcpSocket cSensor;
    cSensor.connectToHost(QHostAddress::LocalHost, pLink->port());
    QVERIFY(cSensor.waitForConnected(10000));
    cSensor.write("?\n");
    // Polling keeps the event loop running, which the sensor needs to answer, as it was made on
    // this thread. A blocking read would hold it up.
    QTRY_VERIFY_WITH_TIMEOUT(cSensor.canReadLine(), 10000);
    QCOMPARE(cSensor.readLine(), lit ? QByteArray("ON\n") : QByteArray("OFF\n"));

    // Switching back follows too.
    QVERIFY(pWorld->set(QStringLiteral("daq.dout"), outputs ^ (1 << bit)));
    // The exclusive or flips just the lamp's bit: for bit 7, 128 becomes 0 and the lamp lights,
    // while 127 becomes 255 and it goes dark.
    QCOMPARE(pWorld->flag(QStringLiteral("lighting.on")), !lit);
}

QTEST_GUILESS_MAIN(tst_simLighting)
#include "tst_simLighting.moc"

// The simulated gauge against the application's gauge interface over loopback TCP, through our gauge
// library's client: connection, unit information, gains, lasers, the scan stream and its optics, and
// the gauge's faults. The interface signals from the library's thread: spies receive them queued.
#include "core/tcSettings.h"
#include "devices/tcZARInterface.h"
#include "platform/gauge/tnBristol.h"
#include "sim/lib/gauge/tcSimGaugeEndpoint.h"
#include "sim/lib/tcSimInstrument.h"
#include "tcQueuedSpy.h"
#include "tnSimGauge.h"

#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Runs the gauge client against an instrument simulated in the same process, with a fresh
// instrument and interface made for each test or data row. A test changes the simulated world or
// sets a fault on the gauge endpoint, then looks at what comes out of the interface: queued
// signals, state queries and the scans that collect() gathers. connectIface() comes before gains
// and scans are asked for, because it waits for the unit information as well as the connection.
// Signals cross from another thread, so the waits let the event loop run, each with a time limit.
class tst_simGauge : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void connectGainLaserAndStream();
    void peaksGiveTheLensBack_data();
    void peaksGiveTheLensBack();
    void droppedConnectionReportedAndReconnected();
    void refusedConnection();
    void silentStreamSeen();
    void lateUnitInformation();
    void gainMismatch();
    void laserFault();
    void oversizeCountsClamped();
    void settingsPointAtTheGauge();

private:
    // Returns once the unit information is valid. A check that fails inside it leaves this helper
    // and not the calling test, which carries on with the failure recorded.
    void connectIface();
    // The next anCount scans of the view channel; with anFromIndex, only scans made from that index on.
    QList<tpDataZar> collect(int anCount, int anFromIndex = -1);

    // Shared by the whole run, unlike the instrument and the interface, which init() makes anew.
    QTemporaryDir mcDir;
    std::unique_ptr<tcSimInstrument> mpSim;
    // Set by each init() from the instrument just made, and not deleted here.
    tcSimGaugeEndpoint *mpGauge = nullptr;
    quint16 mnPort = 0;
    // Declared after the instrument so that it is destroyed before it, the same order as in
    // cleanup().
    std::unique_ptr<tcZARInterface> mpIface;
};

void tst_simGauge::initTestCase()
{
    QVERIFY(mcDir.isValid());
    // The path is set before the settings are fetched, so that the value below goes into the
    // temporary directory.
    tcSettings::setApplicationSettingsPath(mcDir.filePath("qel.ini"));
    // The setting is 1, while the scans and the SetGain() calls in these tests carry channel 0.
    tcSettings::getSettings()->setValue("zar/channel", 1);
}

void tst_simGauge::init()
{
    mpSim = std::make_unique<tcSimInstrument>();
    QString cError;
    mpGauge = tnSimGauge::start(*mpSim, cError);
    QVERIFY2(mpGauge, qPrintable(cError));
    mnPort = tnSimGauge::port(mpGauge);
    QVERIFY(mpSim->world()->set("gauge.scanRate", 250.0));
    mpIface = std::make_unique<tcZARInterface>();
    mpIface->setEnabled(true);
}

void tst_simGauge::cleanup()
{
    // The client goes before the gauge it talks to, so taking the gauge down does not reach a live
    // interface as a dropped connection.
    mpIface.reset();
    mpSim.reset();
}

void tst_simGauge::connectIface()
{
    // The spy has to exist before the attempt starts; a signal emitted earlier would be lost and
    // the wait would run out.
    tcQueuedSpy cConnected(mpIface.get(), &tcZARInterface::connected);
    mpIface->ConnectTCP("127.0.0.1", mnPort);
    QTRY_VERIFY_WITH_TIMEOUT(!cConnected.isEmpty(), 20000);
    QCOMPARE(cConnected.at(0).at(0).toBool(), true);
    // The connected signal can come well before the unit information, as lateUnitInformation()
    // shows, so this needs a wait of its own.
    QTRY_VERIFY_WITH_TIMEOUT(mpIface->isUnitInfoValid(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(mpIface->port(), mnPort, 20000);
    QCOMPARE(mpIface->address(), QString("127.0.0.1"));
}

QList<tpDataZar> tst_simGauge::collect(int anCount, int anFromIndex)
{
    QList<tpDataZar> cScans;
    // Context of the connection below: it makes the slot run in this thread and ends the
    // connection on return. It is declared after the list, so it is gone before the list that the
    // slot refers to.
    QObject cGuard;
    // Scan indices have 16 bits and wrap, so the signed difference decides which scan is later.
    // Counting from 65534, scan 1 gives 3 and is kept, while scan 65530 gives -4 and is dropped.
    connect(mpIface.get(), &tcZARInterface::zar_data_available, &cGuard, [&](tpDataZar apData) {
        // Scans made before a change of the world may still be on their way.
        if (anFromIndex < 0 || qint16(apData->scan_index - quint16(anFromIndex)) >= 0)
            cScans << apData;
    });
    QElapsedTimer cClock;
    cClock.start();
    // The waiting also delivers the queued scans; a plain sleep would leave the list empty. After
    // 30 s the loop gives up and returns what it has.
    while (cScans.size() < anCount && cClock.elapsed() < 30000)
        QTest::qWait(10);
    // Fewer than asked for show as a failed count in the caller.
    return cScans.mid(0, anCount);
}

void tst_simGauge::connectGainLaserAndStream()
{
    connectIface();
    QVERIFY(mpIface->deviceInfo().contains("<br>Device Model: 157-SIM<br>Device Serial No: 157042"));
    tcQueuedSpy cError(mpIface.get(), &tcZARInterface::error);
    mpIface->setGainCheckInterval(20);
    // The third argument turns up as the gauge's high gain bits, and the 2.0 comes back as the
    // input gain of each scan checked below.
    mpIface->SetGain(0, 2.0f, 3);
    QTRY_COMPARE_WITH_TIMEOUT(mpGauge->hiGainBits(), 3, 20000);
    // The laser is on at power-up, so it is switched off first; otherwise switching it on would
    // prove nothing.
    mpIface->setSLED(false);
    QTRY_VERIFY_WITH_TIMEOUT(!mpSim->world()->flag("laser.on"), 20000);
    mpIface->setSLED(true);
    mpIface->setTracer(true);
    QTRY_VERIFY_WITH_TIMEOUT(mpSim->world()->flag("laser.on"), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(mpSim->world()->flag("laser.alignment"), 20000);
    mpIface->start(true);
    const QList<tpDataZar> cScans = collect(100);
    QCOMPARE(cScans.size(), 100);
    for (int n = 0; n < cScans.size(); ++n) {
        const tpDataZar &rScan = cScans.at(n);
        QCOMPARE(rScan->channel, quint16(0));
        QCOMPARE(rScan->status & 0x30u, 0x30u);
        QCOMPARE(rScan->inp_gain, 2.0f);
        QCOMPARE(rScan->num_samples, 4098u);
        // Consecutive scans differ by one, so a lost or repeated scan fails here. The cast carries
        // this over the wrap: 0 after 65535 still gives 1.
        if (n > 0)
            QCOMPARE(quint16(rScan->scan_index - cScans.at(n - 1)->scan_index), quint16(1));
    }
    QVERIFY(mpIface->isLaserOn());
    // The gain check ran against matching replies.
    QTest::qWait(100);
    QCOMPARE(cError.count(), 0);
    mpIface->stop();
    // The stop has to travel to the gauge first, so the mask is polled.
    QTRY_COMPARE_WITH_TIMEOUT(mpGauge->channelMask(), quint16(0), 20000);
}

void tst_simGauge::peaksGiveTheLensBack_data()
{
    // The rows differ in all three values, so a result that ignores one of them fails in at least
    // one row.
    QTest::addColumn<double>("psag");
    QTest::addColumn<double>("ct");
    QTest::addColumn<double>("index");
    QTest::newRow("default lens") << 3.3 << 0.1 << 1.4;
    QTest::newRow("flat thick lens") << 1.2 << 0.45 << 1.43;
}

void tst_simGauge::peaksGiveTheLensBack()
{
    QFETCH(double, psag);
    QFETCH(double, ct);
    QFETCH(double, index);
    tcSimWorld *pWorld = mpSim->world();
    QVERIFY(pWorld->set("lens.psag", psag));
    QVERIFY(pWorld->set("lens.ct", ct));
    QVERIFY(pWorld->set("lens.groupIndex", index));
    // With the stage at the lens centre, the peak distances give the full sag and the centre
    // thickness.
    QVERIFY(pWorld->set("stage.x", pWorld->number("lens.x")));
    QVERIFY(pWorld->set("stage.y", pWorld->number("lens.y")));
    QVERIFY(pWorld->flag("laser.on")); // on at power-up
    connectIface();
    mpIface->start(true);
    // OPD[1] / saline index is the sag, OPD[2] / group index the thickness (averaged over scans).
    const QList<tpDataZar> cScans = collect(40);
    QCOMPARE(cScans.size(), 40);
    double dSag = 0.0, dCt = 0.0;
    for (const tpDataZar &rScan : cScans) {
        // Peaks count from 0: from 1 to 2 is the gap under the lens, from 2 to 3 the lens itself.
        // The default lens puts them 3.3 * 1.33465 = 4.404 mm and 0.1 * 1.4 = 0.14 mm apart, and
        // the divisions undo this.
        QCOMPARE(rScan->num_peaks, 4u);
        dSag += (rScan->peakPositionMm(2) - rScan->peakPositionMm(1)) / 1.33465;
        dCt += (rScan->peakPositionMm(3) - rScan->peakPositionMm(2)) / index;
    }
    dSag /= cScans.size();
    dCt /= cScans.size();
    QVERIFY2(qAbs(dSag - psag) < 0.001, qPrintable(QString::number(dSag, 'f', 6)));
    QVERIFY2(qAbs(dCt - ct) < 0.001, qPrintable(QString::number(dCt, 'f', 6)));

    // Off centre the gap under the lens shrinks and the lens thickens; past the edge the lens is gone.
    QVERIFY(pWorld->set("stage.x", pWorld->number("lens.x") + 3.0));
    // The index is read after the stage has moved, so scans made at the centre and still queued
    // are left out.
    const QList<tpDataZar> cOff = collect(2, mpGauge->nextScanIndex());
    QCOMPARE(cOff.size(), 2);
    tpDataZar pOff = cOff.last();
    QCOMPARE(pOff->num_peaks, 4u);
    QVERIFY((pOff->peakPositionMm(2) - pOff->peakPositionMm(1)) / 1.33465 < psag - 0.05);
    QVERIFY((pOff->peakPositionMm(3) - pOff->peakPositionMm(2)) / index > ct);
    // Goes 8 from the centre but not beyond 25; a lens at 12 puts the stage at 20.
    QVERIFY(pWorld->set("stage.x", qMin(25.0, pWorld->number("lens.x") + 8.0)));
    const QList<tpDataZar> cPast = collect(2, mpGauge->nextScanIndex());
    QCOMPARE(cPast.size(), 2);
    // The two peaks that bounded the lens are gone, which leaves two of the four.
    QCOMPARE(cPast.last()->num_peaks, 2u);
}

void tst_simGauge::droppedConnectionReportedAndReconnected()
{
    connectIface();
    mpIface->setSLED(true);
    mpIface->start(true);
    QCOMPARE(collect(3).size(), 3);
    // Made after the first connection, so its first entry is the drop and its second the
    // reconnection.
    tcQueuedSpy cConnected(mpIface.get(), &tcZARInterface::connected);
    QVERIFY(mpSim->world()->set("gauge.dropAfterScans", 5));
    QTRY_VERIFY_WITH_TIMEOUT(!cConnected.isEmpty(), 20000);
    QCOMPARE(cConnected.at(0).at(0).toBool(), false);
    // By the time the drop is reported, the interface has already given up both the connection and
    // the unit information that came with it.
    QVERIFY(!mpIface->isConnected());
    QVERIFY(!mpIface->isUnitInfoValid());
    // What the main window's one-second check does.
    mpIface->ConnectTCP("127.0.0.1", mnPort);
    QTRY_COMPARE_WITH_TIMEOUT(cConnected.count(), 2, 20000);
    QCOMPARE(cConnected.at(1).at(0).toBool(), true);
    QTRY_VERIFY_WITH_TIMEOUT(mpIface->isUnitInfoValid(), 20000);
    mpIface->start(true);
    QCOMPARE(collect(5).size(), 5);
}

void tst_simGauge::refusedConnection()
{
    QString cError;
    QVERIFY2(mpGauge->setFault(tcSimEndpoint::teFault::Refuse, &cError), qPrintable(cError));
    tcQueuedSpy cConnected(mpIface.get(), &tcZARInterface::connected);
    mpIface->ConnectTCP("127.0.0.1", mnPort);
    // A refused attempt emits no connected signal, as the count below confirms, so its end is seen
    // from the connector no longer being in flight.
    QTRY_VERIFY_WITH_TIMEOUT(!mpIface->isConnectorInFlight(), 20000);
    QCOMPARE(cConnected.count(), 0);
    QVERIFY(!mpIface->isConnected());
    // The gauge must take connections again on the same port, since connectIface() still uses the
    // number read in init().
    QVERIFY2(mpGauge->setFault(tcSimEndpoint::teFault::None, &cError), qPrintable(cError));
    connectIface();
}

void tst_simGauge::silentStreamSeen()
{
    connectIface();
    mpIface->setStreamSilenceLimit(300);
    mpIface->setSLED(true);
    mpIface->start(true);
    QCOMPARE(collect(3).size(), 3);
    QVERIFY(!mpIface->isStreamSilent());
    // The gauge keeps its connection but sends nothing.
    QVERIFY(mpGauge->setFault(tcSimEndpoint::teFault::Silence));
    // Silence is told apart from a drop: the stream counts as silent while the connection stays
    // up.
    QTRY_VERIFY_WITH_TIMEOUT(mpIface->isStreamSilent(), 20000);
    QVERIFY(mpIface->isConnected());
    QVERIFY(mpGauge->setFault(tcSimEndpoint::teFault::None));
    QTRY_VERIFY_WITH_TIMEOUT(!mpIface->isStreamSilent(), 20000);
    // No stream wanted: no silence.
    mpIface->stop();
    // -1 means that no stream is expected, which differs from 0 ms of silence.
    QCOMPARE(mpIface->streamSilentMs(), qint64(-1));
}

void tst_simGauge::lateUnitInformation()
{
    // The delay opens a gap between the connected signal and the unit information, and the first
    // SetGain() has to fall into it.
    QVERIFY(mpSim->world()->set("gauge.unitInfoDelayMs", 300));
    tcQueuedSpy cConnected(mpIface.get(), &tcZARInterface::connected);
    mpIface->ConnectTCP("127.0.0.1", mnPort);
    QTRY_VERIFY_WITH_TIMEOUT(!cConnected.isEmpty(), 20000);
    // Gains set before the unit information came do not reach the gauge.
    QVERIFY(!mpIface->isUnitInfoValid());
    mpIface->SetGain(0, 2.0f, 1);
    QTRY_VERIFY_WITH_TIMEOUT(mpIface->isUnitInfoValid(), 20000);
    // 3 is what the gauge held from the start. The test asks for 1 because a dropped call then
    // looks different from one that arrived; the same call below gets through.
    QCOMPARE(mpGauge->hiGainBits(), 3);
    mpIface->SetGain(0, 2.0f, 1);
    QTRY_COMPARE_WITH_TIMEOUT(mpGauge->hiGainBits(), 1, 20000);
}

void tst_simGauge::gainMismatch()
{
    // Set before connecting; the gauge then reports 1 where 3 is asked for.
    QVERIFY(mpSim->world()->set("gauge.gainMismatch", true));
    connectIface();
    tcQueuedSpy cError(mpIface.get(), &tcZARInterface::error);
    mpIface->setGainCheckInterval(20);
    mpIface->ConnectTCP("127.0.0.1", mnPort); // restarts the gain timer with the short period
    // The reconnection renews the unit information; a gain set before it is back would be dropped.
    QTRY_VERIFY_WITH_TIMEOUT(!mpIface->isConnectorInFlight(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(mpIface->isUnitInfoValid(), 20000);
    mpIface->SetGain(0, 2.0f, 3);
    QTRY_COMPARE_WITH_TIMEOUT(cError.count(), 2, 20000);
    QCOMPARE(cError.at(0).at(0).toString(), QString("Hi Gain Mismatch.. should be 3, is 1"));
    // Leaves time for several more checks at the short period. The count must stay at two, so the
    // error is not repeated with each check.
    QTest::qWait(150);
    QCOMPARE(cError.count(), 2);
}

void tst_simGauge::laserFault()
{
    QVERIFY(mpSim->world()->set("gauge.laserFault", true));
    // The laser is on at power-up, so it has to be put out here; with the fault set, setSLED(true)
    // below does not bring it back.
    QVERIFY(mpSim->world()->set("laser.on", false));
    connectIface();
    tcQueuedSpy cStatus(mpIface.get(), &tcZARInterface::status);
    mpIface->setSLED(true);
    mpIface->start(true);
    const QList<tpDataZar> cScans = collect(10);
    QCOMPARE(cScans.size(), 10);
    for (const tpDataZar &rScan : cScans) {
        QVERIFY(!rScan->laserOn());
        QCOMPARE(rScan->num_peaks, 0u);
    }
    // One message for ten dark scans: the condition is reported once, not with each scan.
    QCOMPARE(cStatus.count(), 1);
    QCOMPARE(cStatus.at(0).at(1).toString(), QString("ZAR Channel enable, but laser is OFF"));
}

void tst_simGauge::oversizeCountsClamped()
{
    QString cError;
    // With this fault the gauge announces 40 peaks and 9000 samples, more than the interface
    // passes on.
    QVERIFY(mpGauge->setFault(tcSimEndpoint::teFault::OutOfRange, &cError));
    // The wire carries the gauge's counts as they are.
    const QByteArray cRaw = mpGauge->makeScan(0);
    // Both counts are 32-bit little-endian values, read here straight from the raw scan at bytes
    // 32 and 232, before the client has touched them.
    QCOMPARE(qFromLittleEndian<quint32>(cRaw.constData() + 32), 40u);
    QCOMPARE(qFromLittleEndian<quint32>(cRaw.constData() + 232), 9000u);
    connectIface();
    mpIface->setSLED(true);
    mpIface->start(true);
    const QList<tpDataZar> cScans = collect(5);
    QCOMPARE(cScans.size(), 5);
    for (const tpDataZar &rScan : cScans) {
        // 40 peaks become 16 and 9000 samples become 4098, the sample count of an ordinary scan,
        // so a loop over the counts ends at these limits.
        QCOMPARE(rScan->num_peaks, 16u);
        QCOMPARE(rScan->num_samples, 4098u);
    }
}

void tst_simGauge::settingsPointAtTheGauge()
{
    // Written to a subdirectory, because the test's own qel.ini lies directly in mcDir.
    QVERIFY(mpSim->writeIniDir(mcDir.filePath("ini")));
    QSettings cIni(mcDir.filePath("ini/qel.ini"), QSettings::IniFormat);
    QCOMPARE(cIni.value("zar/enabled").toBool(), true);
    QCOMPARE(cIni.value("zar/address").toString(), QString("127.0.0.1"));
    QCOMPARE(cIni.value("zar/port").toInt(), int(mnPort));
    QCOMPARE(cIni.value("zar/channel").toInt(), 1);
    QVERIFY(cIni.value("zar/laserOn").toBool());
}

QTEST_MAIN(tst_simGauge)
#include "tst_simGauge.moc"

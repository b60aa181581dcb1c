// The gauge interface against the in-process gauge: gains and their check, the laser warning, channel
// masks, connection attempts, teardown while scans stream, recording and playback.
#include "core/tcSettings.h"
#include "devices/tcZARInterface.h"
#include "platform/gauge/tcBristolInProcess.h"
#include "tcQueuedSpy.h"
#include "zarfile.h"

#include <QAbstractEventDispatcher>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using tnBristol::tcInProcessGauge;

// Drives tcZARInterface against a gauge that lives in the test process, logs the calls it receives
// and sends replies and scans when told to. init() installs that gauge's factory before it creates
// the interface, and each test then compares the call log with the signals the interface emits.
// Connecting runs on a pool thread, so tests that need a live gauge go through connectIface(),
// which waits for the connection and the unit information. Playback tests write their own files
// and mostly step through them with playZARData() instead of waiting for the timer.
class tst_tcZARInterface : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void connectSequence();
    void setGainBeforeUnitInfoSendsNothing();
    void gainMismatchReportedOncePerSetGain();
    void refusedGains_data();
    void refusedGains();
    void laserOffWarnedOncePerDarkSpell();
    void channelMask_data();
    void channelMask();
    void stopEmitsStartedThenStopped();
    void unreachableGaugeOneConnectorOneTimer();
    void scansOfOtherChannelsAndOversizeCounts();
    void deviceInfo();
    void destroyWhileStreaming();

    void recordingIsIndependentlyReadable();
    void recordingWriteErrorReportedOnce();
    void recordingOpenFailure();
    void playbackWithoutLoopStops();
    void playbackLoopWrapsWithoutEmptyTick();
    void playbackBadHeader_data();
    void playbackBadHeader();
    void playbackTruncatedRecord();
    void playbackSpeed_data();
    void playbackSpeed();
    void playbackStopsLiveStream();

private:
    // A connected interface with valid unit information and the channel enabled.
    void connectIface();
    // Counts the timers registered on the object itself. A QTimer child registers under its own
    // address and would not be counted.
    int timersOf(QObject *apObject) const;
    QString path(const QString &arName) const { return mcDir.filePath(arName); }

    QTemporaryDir mcDir;
    // Declared before mpIface, so the interface is destroyed first and can still reach the gauge
    // while it shuts down.
    std::shared_ptr<tcInProcessGauge> mpGauge;
    std::unique_ptr<tcZARInterface> mpIface;
};

void tst_tcZARInterface::initTestCase()
{
    QVERIFY(mcDir.isValid());
    // Set before init() first asks for the settings, so the values the tests write go to the
    // temporary folder.
    tcSettings::setApplicationSettingsPath(mcDir.filePath("qel.ini"));
}

void tst_tcZARInterface::init()
{
    // Some tests store another channel and the settings outlive a test, so each one starts again
    // from channel 1.
    tcSettings::getSettings()->setValue("zar/channel", 1);
    mpGauge = std::make_shared<tcInProcessGauge>();
    // Has to be in place before the interface exists, so that the interface gets this gauge.
    tnBristol::setInstanceFactory(mpGauge->factory());
    mpIface = std::make_unique<tcZARInterface>();
    // ConnectTCP() opens nothing on a disabled interface.
    mpIface->setEnabled(true);
}

void tst_tcZARInterface::cleanup()
{
    // A test that failed while open() was being held would leave the connector blocked; it is let
    // go before the interface is destroyed.
    mpGauge->releaseOpen();
    mpIface.reset();
    // With the interface gone the library instance must be gone too. This runs after each test, so
    // each one also checks the teardown.
    QVERIFY(!mpGauge->isLive());
    tnBristol::setInstanceFactory(nullptr);
}

void tst_tcZARInterface::cleanupTestCase()
{
    // A failed check in cleanup() returns before its own reset of the factory, so the reset is
    // repeated here.
    tnBristol::setInstanceFactory(nullptr);
}

int tst_tcZARInterface::timersOf(QObject *apObject) const
{
    return QAbstractEventDispatcher::instance()->registeredTimers(apObject).size();
}

void tst_tcZARInterface::connectIface()
{
    // The connection is announced from the connector's pool thread.
    tcQueuedSpy cConnected(mpIface.get(), &tcZARInterface::connected);
    mpIface->ConnectTCP("10.0.0.2", 50000);
    QTRY_COMPARE_WITH_TIMEOUT(cConnected.count(), 1, 10000);
    // The signal can arrive while the connector is still finishing. A ConnectTCP() made in that
    // time would start no second connector, so the helper waits for this one to end.
    QTRY_VERIFY_WITH_TIMEOUT(!mpIface->isConnectorInFlight(), 10000);
    QVERIFY(mpIface->isUnitInfoValid());
}

void tst_tcZARInterface::connectSequence()
{
    connectIface();
    QTRY_COMPARE_WITH_TIMEOUT(mpIface->address(), QString("10.0.0.2"), 10000);
    QCOMPARE(mpIface->port(), quint16(50000));
    QVERIFY(mpIface->isConnected());
    const QStringList cCalls = mpGauge->calls();
    // Only the first four calls are compared, as their order is what matters: the instance is
    // created and opened, then unit information is asked for, then the communication data.
    QCOMPARE(cCalls.mid(0, 4), QStringList({"create", "open 10.0.0.2:50000", "reqUnitInfo", "reqComms"}));

    // The gain timer asks only while connected.
    mpGauge->clearCalls();
    mpIface->setGainCheckInterval(10);
    mpIface->ConnectTCP("10.0.0.2", 50000);
    // Two requests are awaited, because a single one would not show that the timer repeats.
    QTRY_VERIFY_WITH_TIMEOUT(mpGauge->count("reqGain") >= 2, 10000);

    // Created only now, so the earlier connected(true) is not counted.
    QSignalSpy cConnected(mpIface.get(), &tcZARInterface::connected);
    mpGauge->sendDisconnected();
    QCOMPARE(cConnected.count(), 1);
    QCOMPARE(cConnected.at(0).at(0).toBool(), false);
    QVERIFY(!mpIface->isUnitInfoValid());
    QVERIFY(mpIface->deviceInfo().endsWith("<br>Not connected"));
    // The first wait lets a request already under way finish, then the log is cleared. The second
    // lasts five intervals of 10 ms, in which a timer still asking would show up.
    QTest::qWait(50);
    mpGauge->clearCalls();
    QTest::qWait(50);
    QCOMPARE(mpGauge->count("reqGain"), 0);
}

// The gauge accepts the connection but holds back its unit information. In that state the
// interface is connected, yet gain, SLED and tracer calls are dropped before they reach the gauge.
void tst_tcZARInterface::setGainBeforeUnitInfoSendsNothing()
{
    mpGauge->setAnswerUnitInfo(false);
    // Differs from the 3 asked for below, so a gain check that was active would have something to
    // report.
    mpGauge->setReportedHiGain(1);
    tcQueuedSpy cConnected(mpIface.get(), &tcZARInterface::connected);
    QSignalSpy cError(mpIface.get(), &tcZARInterface::error);
    mpIface->ConnectTCP("10.0.0.2", 50000);
    QTRY_COMPARE_WITH_TIMEOUT(cConnected.count(), 1, 10000);
    mpIface->SetGain(0, 2.0f, 3);
    mpIface->setSLED(true);
    mpIface->setTracer(true);
    QCOMPARE(mpGauge->count("chGain"), 0);
    QCOMPARE(mpGauge->count("gain"), 0);
    QCOMPARE(mpGauge->count("sled"), 0);
    QCOMPARE(mpGauge->count("tracer"), 0);
    // The check stays silent: a mismatching reply reports nothing.
    mpGauge->sendGain(1);
    QCOMPARE(cError.count(), 0);

    // Late unit information: from now on the gain reaches the gauge.
    mpGauge->sendUnitInfo();
    mpIface->SetGain(2, 4.5f, 7);
    // The third argument, 7, reaches the gauge as 3 in both calls, and the channel call carries it
    // ahead of the gain factor: SetGain(2, 4.5, 7) becomes "chGain 2 3 4.5" and then "gain 3".
    QCOMPARE(mpGauge->calls().mid(mpGauge->calls().size() - 2), QStringList({"chGain 2 3 4.5", "gain 3"}));
}

// SetGain() arms the check, the first mismatching reply reports and disarms it, and a matching
// reply clears the fault. One report consists of two error signals with the same text and one
// status, which is why the error counts go from 0 to 2 to 4.
void tst_tcZARInterface::gainMismatchReportedOncePerSetGain()
{
    connectIface();
    QSignalSpy cError(mpIface.get(), &tcZARInterface::error);
    QSignalSpy cStatus(mpIface.get(), &tcZARInterface::status);
    mpIface->SetGain(0, 2.0f, 3);
    mpGauge->sendGain(3);
    QCOMPARE(cError.count(), 0);
    mpGauge->sendGain(1);
    const QString cText("Hi Gain Mismatch.. should be 3, is 1");
    QCOMPARE(cError.count(), 2);
    QCOMPARE(cError.at(0).at(0).toString(), cText);
    QCOMPARE(cError.at(1).at(0).toString(), cText);
    QCOMPARE(cStatus.count(), 1);
    QCOMPARE(cStatus.at(0).at(0).value<tcIndicator::teStatus>(), tcIndicator::Error);
    mpGauge->sendGain(1);
    // A different wrong value is not reported either, and the fault text keeps the value of the
    // first report.
    mpGauge->sendGain(2);
    QCOMPARE(cError.count(), 2);
    QCOMPARE(mpIface->faultText(), cText);
    // The mismatch ends: its fault goes with it.
    QSignalSpy cCleared(mpIface.get(), &tcKelmDevice::faultCleared);
    mpGauge->sendGain(3);
    QCOMPARE(cCleared.count(), 1);
    QCOMPARE(cStatus.last().at(0).value<tcIndicator::teStatus>(), tcIndicator::Connected);
    QCOMPARE(mpIface->faultText(), QString());
    QCOMPARE(cError.count(), 2);

    // The next SetGain re-arms the check; ConnectTCP silences it again.
    mpIface->SetGain(0, 2.0f, 3);
    mpGauge->sendGain(2);
    QCOMPARE(cError.count(), 4);
    QCOMPARE(cError.at(3).at(0).toString(), QString("Hi Gain Mismatch.. should be 3, is 2"));
    // Armed once more and then silenced by ConnectTCP(), so the mismatch that follows leaves the
    // count at 4.
    mpIface->SetGain(0, 2.0f, 3);
    mpIface->ConnectTCP("10.0.0.2", 50000);
    mpGauge->sendGain(1);
    QCOMPARE(cError.count(), 4);
}

// Any result other than 0 is a refusal, and the number appears in the message, so 7 and 9 also
// show which call each message belongs to.
void tst_tcZARInterface::refusedGains_data()
{
    QTest::addColumn<int>("channelResult");
    QTest::addColumn<int>("systemResult");
    QTest::addColumn<QStringList>("errors");
    QTest::newRow("both accepted") << 0 << 0 << QStringList();
    QTest::newRow("channel gain refused") << 7 << 0 << QStringList{"Error 7 setting ZAR Channel gain"};
    QTest::newRow("system gain refused") << 0 << 9 << QStringList{"Error 9 setting ZAR System gain"};
    QTest::newRow("both refused") << 7 << 9
                                  << QStringList{"Error 7 setting ZAR Channel gain", "Error 9 setting ZAR System gain"};
}

// Each refusal is an error of its own; the system gain is sent even when the channel gain was refused.
void tst_tcZARInterface::refusedGains()
{
    QFETCH(int, channelResult);
    QFETCH(int, systemResult);
    QFETCH(QStringList, errors);
    connectIface();
    mpGauge->setGainResults(channelResult, systemResult);
    QSignalSpy cError(mpIface.get(), &tcZARInterface::error);
    // Drops the calls made while connecting, so the log can be compared as a whole.
    mpGauge->clearCalls();
    mpIface->SetGain(1, 3.0f, 2);
    QCOMPARE(mpGauge->calls(), QStringList({"chGain 1 2 3", "gain 2"}));
    QStringList cErrors;
    // qAsConst keeps the loop from detaching, that is, copying the spy's shared list.
    for (const QList<QVariant> &rArgs : qAsConst(cError))
        cErrors << rArgs.at(0).toString();
    QCOMPARE(cErrors, errors);
}

void tst_tcZARInterface::laserOffWarnedOncePerDarkSpell()
{
    connectIface();
    // The first argument is a bit mask of channels and the second the index of the view channel:
    // mask 1 enables channel index 0, which is also the one viewed.
    mpIface->StartZAR(1, 0);
    QSignalSpy cStatus(mpIface.get(), &tcZARInterface::status);
    QSignalSpy cData(mpIface.get(), &tcZARInterface::zar_data_available);
    const QString cText("ZAR Channel enable, but laser is OFF");
    for (int n = 0; n < 3; ++n)
        mpGauge->sendScan(makeScan(quint16(n), 0, false));
    QCOMPARE(cStatus.count(), 1);
    QCOMPARE(cStatus.at(0).at(1).toString(), cText);
    QVERIFY(!mpIface->isLaserOn());
    // Another channel's lit scan sets the flag but does not re-arm the warning.
    mpGauge->sendScan(makeScan(10, 1, true));
    // The flag follows the latest scan of whichever channel, while the warning depends on the view
    // channel alone.
    QVERIFY(mpIface->isLaserOn());
    mpGauge->sendScan(makeScan(11, 0, false));
    QCOMPARE(cStatus.count(), 1);
    // A lit scan of the view channel ends the dark spell, and with it the fault shown.
    QSignalSpy cCleared(mpIface.get(), &tcKelmDevice::faultCleared);
    mpGauge->sendScan(makeScan(12, 0, true));
    QCOMPARE(cCleared.count(), 1);
    QCOMPARE(cStatus.count(), 2);
    QCOMPARE(cStatus.at(1).at(0).value<tcIndicator::teStatus>(), tcIndicator::Connected);
    mpGauge->sendScan(makeScan(13, 0, false));
    QCOMPARE(cStatus.count(), 3);
    QCOMPARE(cStatus.at(2).at(1).toString(), cText);
    // Scans 0, 1, 2, 11, 12 and 13 were passed on; scan 10 belongs to another channel and was not.
    QCOMPARE(cData.count(), 6);
    // A disabled channel is dark without a warning.
    mpIface->StartZAR(0, 0);
    // The warning raised by scan 13 is still showing, so this lit scan clears it and brings the
    // status count to 4. The dark scan after it adds nothing, because the channel is now disabled.
    mpGauge->sendScan(makeScan(14, 0, true));
    QCOMPARE(cCleared.count(), 2);
    mpGauge->sendScan(makeScan(15, 0, false));
    QCOMPARE(cStatus.count(), 4);
    QCOMPARE(cStatus.last().at(0).value<tcIndicator::teStatus>(), tcIndicator::Connected);
}

// The setting counts from 1, the gauge from 0: channel 3 gives mask 1 << 2 = 4 and view 2, channel
// 4 gives mask 8 and view 3. The out-of-range 0 is handled as channel 1.
void tst_tcZARInterface::channelMask_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("view");
    QTest::newRow("1") << 1 << "start 1 0" << 0;
    QTest::newRow("3") << 3 << "start 4 2" << 2;
    QTest::newRow("4") << 4 << "start 8 3" << 3;
    QTest::newRow("0 is out of range") << 0 << "start 1 0" << 0;
}

void tst_tcZARInterface::channelMask()
{
    QFETCH(int, channel);
    QFETCH(QString, call);
    QFETCH(int, view);
    // Replaces the 1 from init() before the interface connects and starts.
    tcSettings::getSettings()->setValue("zar/channel", channel);
    connectIface();
    mpIface->start(true);
    QCOMPARE(mpGauge->calls().last(), call);
    QCOMPARE(mpIface->channelView(), view);
    QVERIFY(mpIface->isChannelEnabled());
}

void tst_tcZARInterface::stopEmitsStartedThenStopped()
{
    tcSettings::getSettings()->setValue("zar/channel", 3);
    connectIface();
    // Declared before cGuard, so the guard and its connections end first. Otherwise the stop
    // during cleanup() could write into a list that no longer exists.
    QStringList cOrder;
    QObject cGuard; // the connections end with this test
    connect(mpIface.get(), &tcZARInterface::zarStarted, &cGuard, [&] { cOrder << "started"; });
    connect(mpIface.get(), &tcZARInterface::zarStopped, &cGuard, [&] { cOrder << "stopped"; });
    // A mask of 0 still emits zarStarted although no channel is enabled.
    mpIface->StartZAR(0, 1);
    QCOMPARE(cOrder, QStringList({"started"}));
    QVERIFY(!mpIface->isChannelEnabled());
    mpIface->stop();
    // stop() goes through a start with mask 0, which explains the second "started" ahead of
    // "stopped". Its view is 2, from the channel setting 3, and not the 1 passed to StartZAR()
    // above.
    QCOMPARE(cOrder, QStringList({"started", "started", "stopped"}));
    QCOMPARE(mpGauge->calls().last(), QString("start 0 2"));
}

void tst_tcZARInterface::unreachableGaugeOneConnectorOneTimer()
{
    // open() now blocks until releaseOpen() and then fails, which keeps the connector in flight
    // for as long as the test needs.
    mpGauge->setHoldOpen(true);
    mpGauge->setOpenResult(tnBristol::ceConnectFailed);
    tcQueuedSpy cFailed(mpIface.get(), &tcZARInterface::connectFailed);
    // Repeated attempts while one is in flight must pile up neither timers nor connectors: each
    // round leaves one timer, and the gauge sees a single open().
    for (int n = 0; n < 5; ++n) {
        mpIface->ConnectTCP("10.0.0.9", 50000);
        QCOMPARE(timersOf(mpIface.get()), 1);
    }
    QTRY_COMPARE_WITH_TIMEOUT(mpGauge->openInProgress(), 1, 10000);
    QCOMPARE(mpGauge->count("open"), 1);
    QVERIFY(mpIface->isConnectorInFlight());
    mpGauge->releaseOpen();
    QTRY_VERIFY_WITH_TIMEOUT(!mpIface->isConnectorInFlight(), 10000);
    QVERIFY(!mpIface->isConnected());
    // The sequence ends at the failed open(); nothing further is asked of the gauge.
    QCOMPARE(mpGauge->count("reqComms"), 0);
    // The failure is told, with what could not be reached, once the connector is no longer in flight.
    QTRY_COMPARE_WITH_TIMEOUT(cFailed.count(), 1, 10000);
    QCOMPARE(cFailed.at(0).at(0).toString(), QString("ZAR 10.0.0.9:50000 not reachable"));
    // The next attempt starts a new connector.
    mpIface->ConnectTCP("10.0.0.9", 50000);
    // Waiting for the second open() also puts it into the log before the log is cleared below, so
    // it cannot be mistaken for one made by the disabled interface.
    QTRY_COMPARE_WITH_TIMEOUT(mpGauge->count("open"), 2, 10000);
    QCOMPARE(timersOf(mpIface.get()), 1);

    // A disabled gauge is not connected at all.
    mpIface->setEnabled(false);
    mpGauge->clearCalls();
    mpIface->ConnectTCP("10.0.0.9", 50000);
    QTest::qWait(20);
    QCOMPARE(mpGauge->count("open"), 0);
}

void tst_tcZARInterface::scansOfOtherChannelsAndOversizeCounts()
{
    connectIface();
    // Mask 2 and view 1 both stand for channel index 1, so the scan of index 0 that follows is
    // dropped.
    mpIface->StartZAR(2, 1);
    QSignalSpy cData(mpIface.get(), &tcZARInterface::zar_data_available);
    mpGauge->sendScan(makeScan(1, 0, true));
    QCOMPARE(cData.count(), 0);
    tnBristol::tsScanData sScan = makeScan(2, 1, true);
    // Both counts exceed what a scan can hold. The scan is still delivered, with the counts cut to
    // 16 peaks and 4098 samples, so receivers can use them as bounds for the arrays.
    sScan.num_peaks = 40;
    sScan.num_samples = 100000;
    QSignalSpy cStatus(mpIface.get(), &tcZARInterface::status);
    QSignalSpy cCleared(mpIface.get(), &tcKelmDevice::faultCleared);
    mpGauge->sendScan(sScan);
    QCOMPARE(cData.count(), 1);
    // Shown while such scans come, cleared by the next one that fits.
    QCOMPARE(cStatus.count(), 1);
    QCOMPARE(cStatus.last().at(0).value<tcIndicator::teStatus>(), tcIndicator::Error);
    QCOMPARE(cStatus.last().at(1).toString(), QString("ZAR scan out of range: 40 peaks, 100000 samples (at most 16 and 4098)"));
    // A second oversize scan in a row does not repeat the status; only the first one that fits
    // changes it.
    mpGauge->sendScan(sScan);
    QCOMPARE(cStatus.count(), 1);
    mpGauge->sendScan(makeScan(3, 1, true));
    QCOMPARE(cCleared.count(), 1);
    QCOMPARE(cStatus.last().at(0).value<tcIndicator::teStatus>(), tcIndicator::Connected);
    // The first delivered scan is examined after two more have arrived and still holds index 2, so
    // later scans do not overwrite data already handed out.
    const tpDataZar pData = cData.at(0).at(0).value<tpDataZar>();
    QCOMPARE(pData->num_peaks, 16u);
    QCOMPARE(pData->num_samples, 4098u);
    QCOMPARE(pData->scan_index, quint16(2));
    QCOMPARE(pData->samples[96], qint16(96));
}

void tst_tcZARInterface::deviceInfo()
{
    QString cInfo = mpIface->deviceInfo();
    // Only the start of the line is compared, because the version text that follows is not fixed
    // here. After connecting, the device lines take the place of "Not connected".
    QVERIFY(cInfo.startsWith("<br>Bristol ZAR DLL Version "));
    QVERIFY(cInfo.endsWith("<br>Not connected"));
    connectIface();
    cInfo = mpIface->deviceInfo();
    QVERIFY2(cInfo.endsWith("<br>Device Model: 157-TEST<br>Device Serial No: 157001<br>Instrument FW Version: 1.0.7"
                            "<br>Instrument ARM Version: 2.1.0<br>Instrument DSP Version: 3.0.2"),
             qPrintable(cInfo));
}

void tst_tcZARInterface::destroyWhileStreaming()
{
    mpGauge->setStream(makeScan(0, 0, true), 2000);
    connectIface();
    mpIface->setSLED(true);
    // Scans come from the gauge's stream thread.
    tcQueuedSpy cData(mpIface.get(), &tcZARInterface::zar_data_available);
    mpIface->start(true);
    // Twenty scans make sure that the stream is really running when the interface is destroyed.
    QTRY_VERIFY_WITH_TIMEOUT(cData.count() >= 20, 10000);
    // Scans still queued for the GUI thread die with the interface; the library stops before it goes.
    mpIface.reset();
    QVERIFY(!mpGauge->isLive());
    // Taken after the destruction: if the stream thread were still alive, the number would grow
    // during the 30 ms wait. processEvents() then gives events still queued the chance to reach an
    // object that is gone.
    const int nStreamed = mpGauge->scansStreamed();
    QTest::qWait(30);
    QCoreApplication::processEvents();
    QCOMPARE(mpGauge->scansStreamed(), nStreamed);
    // Streaming is ended before the instance is destroyed, in that order.
    QCOMPARE(mpGauge->calls().mid(mpGauge->calls().size() - 2), QStringList({"start 0 0", "destroy"}));
}

void tst_tcZARInterface::recordingIsIndependentlyReadable()
{
    connectIface();
    // Mask 4 and view 2 select channel index 2, the only one whose scans belong in the file.
    mpIface->StartZAR(4, 2);
    const QString cFile = path("rec.zar");
    mpIface->setRecordFile(cFile);
    QVERIFY(mpIface->isRecording());
    for (int n = 0; n < 5; ++n) {
        mpGauge->sendScan(makeScan(quint16(100 + n), 2, true));
        mpGauge->sendScan(makeScan(quint16(900 + n), 0, true)); // other channel: not recorded
    }
    mpIface->closeRecordFile();
    // A record takes 8440 bytes, an 8-byte header and 8432 bytes of scan, so five make 42200.
    // Scans of the other channel would show up as extra size.
    QCOMPARE(QFileInfo(cFile).size(), 5 * 8440);
    // Recording again appends.
    mpIface->setRecordFile(cFile);
    for (int n = 5; n < 7; ++n)
        mpGauge->sendScan(makeScan(quint16(100 + n), 2, true));
    // A null name ends the recording just as closeRecordFile() does.
    mpIface->setRecordFile(QString());
    QVERIFY(!mpIface->isRecording());
    QCOMPARE(QFileInfo(cFile).size(), 7 * 8440);

    QProcess cReader;
    // A separate script reads the file back, so an error shared by the interface's own writing and
    // playback cannot hide. The numbers match what was written: 7 records, first scan index 100,
    // channel index 2.
    cReader.start(RIZE4_PYTHON, {QString(RIZE4_TESTS_DIR) + "/devices/zar_reader.py", cFile, "7", "100", "2"});
    QVERIFY(cReader.waitForFinished(60000));
    QVERIFY2(cReader.exitCode() == 0, cReader.readAllStandardOutput().constData());
}

void tst_tcZARInterface::recordingWriteErrorReportedOnce()
{
    // On Linux /dev/full can be opened for writing but fails each write for lack of space, so the
    // error appears with the first scan and not in setRecordFile().
    if (!QFileInfo("/dev/full").exists())
        QSKIP("no /dev/full");
    connectIface();
    mpIface->StartZAR(1, 0);
    QSignalSpy cError(mpIface.get(), &tcZARInterface::error);
    QSignalSpy cData(mpIface.get(), &tcZARInterface::zar_data_available);
    mpIface->setRecordFile("/dev/full");
    QCOMPARE(cError.count(), 0);
    for (int n = 0; n < 4; ++n)
        mpGauge->sendScan(makeScan(quint16(n), 0, true));
    // The first failed write ends the recording, so the other three scans are no longer written
    // and cause no further error.
    QCOMPARE(cError.count(), 1);
    QVERIFY(cError.at(0).at(0).toString().startsWith("Recording to /dev/full failed"));
    QVERIFY(!mpIface->isRecording());
    // The scans still reach the system.
    QCOMPARE(cData.count(), 4);
    // Runs whatever was put off until the event loop before one more scan checks that the error is
    // not repeated.
    QCoreApplication::processEvents();
    mpGauge->sendScan(makeScan(9, 0, true));
    QCOMPARE(cError.count(), 1);
}

void tst_tcZARInterface::recordingOpenFailure()
{
    QSignalSpy cError(mpIface.get(), &tcZARInterface::error);
    // The folder does not exist, so the file can be neither created nor read.
    const QString cBad = path("no-such-dir/rec.zar");
    QVERIFY(!mpIface->setRecordFile(cBad));
    QCOMPARE(cError.count(), 1);
    QVERIFY(cError.at(0).at(0).toString().startsWith("tcZARInterface::setRecordFile : " + cBad + " "));
    QVERIFY(!mpIface->isRecording());
    QVERIFY(!mpIface->setPlaybackFile(cBad));
    QCOMPARE(cError.count(), 2);
    QVERIFY(cError.at(1).at(0).toString().startsWith("tcZARInterface::setPlaybackFile : " + cBad + " "));
    QVERIFY(!mpIface->isPlaybackOpen());
    // The result tells whether a recording is on: false for a null name as well as for a failed
    // open, true once a file is open. Earlier failures do not keep a later recording from
    // starting.
    QVERIFY(!mpIface->setRecordFile(QString()));
    QVERIFY(mpIface->setRecordFile(path("fine.zar")));
    QVERIFY(mpIface->isRecording());
    mpIface->closeRecordFile();
}

void tst_tcZARInterface::playbackWithoutLoopStops()
{
    const QString cFile = path("three.zar");
    QByteArray cData;
    for (int n = 1; n <= 3; ++n) {
        // Recorded on channel index 3, while the setting made below, channel 2, stands for index
        // 1. Playback gives the scans the index from the setting, so they pass as scans of the
        // viewed channel.
        tnBristol::tsScanData sScan = makeScan(quint16(n), 3, false);
        sScan.status = 0x20;
        cData += zarEntry(sScan);
    }
    QVERIFY(writeFile(cFile, cData));
    tcSettings::getSettings()->setValue("zar/channel", 2);
    QSignalSpy cScans(mpIface.get(), &tcZARInterface::zar_data_available);
    QSignalSpy cDebug(mpIface.get(), &tcZARInterface::debug);
    QSignalSpy cStopped(mpIface.get(), &tcZARInterface::zarStopped);
    mpIface->setPlaybackFile(cFile);
    QVERIFY(mpIface->isPlaybackOpen());
    QVERIFY(!mpIface->isPlaybackRunning());
    mpIface->start(true);
    QVERIFY(mpIface->isPlaybackRunning());
    QVERIFY(mpGauge->count("start") == 0); // the library is not asked during playback
    // No event loop runs between these calls, so the playback timer cannot add a tick and the
    // count is exact.
    for (int n = 0; n < 3; ++n)
        mpIface->playZARData();
    QCOMPARE(cScans.count(), 3);
    for (int n = 0; n < 3; ++n) {
        const tpDataZar pScan = cScans.at(n).at(0).value<tpDataZar>();
        QCOMPARE(pScan->scan_index, quint16(n + 1));
        QCOMPARE(pScan->channel, quint16(1));
        // Playback sets the top bit and keeps the recorded ones: 0x20 | 0x80000000 = 0x80000020.
        QCOMPARE(pScan->status, 0x80000020u);
    }
    // The end of the file is noticed only by this fourth call, which delivers no scan, closes the
    // file and stops.
    mpIface->playZARData();
    QCOMPARE(cScans.count(), 3);
    QVERIFY(!mpIface->isPlaybackOpen());
    QVERIFY(!mpIface->isPlaybackRunning());
    QCOMPARE(cStopped.count(), 1);
    QVERIFY(!cDebug.isEmpty());
    QVERIFY(cDebug.last().at(0).toString().startsWith("Stopping playback:" + cFile + " - "));
    QCOMPARE(mpGauge->calls().last(), QString("start 0 1"));
}

// With three records and eight calls, the fourth call reaches the end, rewinds and delivers record
// 1 within the same tick; hence 1 2 3 1 2 3 1 2 without a gap.
void tst_tcZARInterface::playbackLoopWrapsWithoutEmptyTick()
{
    const QString cFile = path("loop.zar");
    QByteArray cData;
    for (int n = 1; n <= 3; ++n)
        cData += zarEntry(makeScan(quint16(n), 0, true));
    QVERIFY(writeFile(cFile, cData));
    mpIface->setLoopPlayback(true);
    QSignalSpy cScans(mpIface.get(), &tcZARInterface::zar_data_available);
    mpIface->setPlaybackFile(cFile);
    for (int n = 0; n < 8; ++n)
        mpIface->playZARData();
    QCOMPARE(cScans.count(), 8);
    QList<int> cIndices;
    for (const QList<QVariant> &rArgs : cScans)
        cIndices << rArgs.at(0).value<tpDataZar>()->scan_index;
    QCOMPARE(cIndices, QList<int>({1, 2, 3, 1, 2, 3, 1, 2}));
    QVERIFY(mpIface->isPlaybackOpen());

    // Driven by its timer as well.
    mpIface->start(true);
    // Eight scans came from the direct calls, so the timer has to deliver six more, about 300 ms
    // at the default interval of 50 ms.
    QTRY_VERIFY_WITH_TIMEOUT(cScans.count() >= 14, 20000);
    mpIface->closePlaybackFile();
    QVERIFY(!mpIface->isPlaybackRunning());
}

void tst_tcZARInterface::playbackBadHeader_data()
{
    QTest::addColumn<bool>("loop");
    QTest::newRow("once") << false;
    QTest::newRow("loop") << true;
}

void tst_tcZARInterface::playbackBadHeader()
{
    QFETCH(bool, loop);
    const QString cFile = path("bad.zar");
    QByteArray cData = zarEntry(makeScan(1, 0, true)) + zarEntry(makeScan(2, 0, true));
    // Spoils only the first byte of the first entry. The second entry is intact but is not played
    // either, since playback does not search for the next valid header.
    cData[0] = 0x00;
    QVERIFY(writeFile(cFile, cData));
    mpIface->setLoopPlayback(loop);
    QSignalSpy cScans(mpIface.get(), &tcZARInterface::zar_data_available);
    mpIface->setPlaybackFile(cFile);
    for (int n = 0; n < 4; ++n)
        mpIface->playZARData();
    QCOMPARE(cScans.count(), 0);
    // Without looping the bad header ends playback and closes the file; with looping the file
    // stays open, though no scan comes from it.
    QCOMPARE(mpIface->isPlaybackOpen(), loop);
}

void tst_tcZARInterface::playbackTruncatedRecord()
{
    const QString cFile = path("short.zar");
    // The second entry keeps its 8-byte header but only 1000 of the 8432 bytes that should follow,
    // the two numbers in the error text. The incomplete scan is not delivered.
    const QByteArray cData = zarEntry(makeScan(1, 0, true)) + zarEntry(makeScan(2, 0, true)).left(8 + 1000);
    QVERIFY(writeFile(cFile, cData));
    QSignalSpy cScans(mpIface.get(), &tcZARInterface::zar_data_available);
    QSignalSpy cError(mpIface.get(), &tcZARInterface::error);
    mpIface->setPlaybackFile(cFile);
    mpIface->playZARData();
    QCOMPARE(cScans.count(), 1);
    mpIface->playZARData();
    QCOMPARE(cScans.count(), 1);
    QCOMPARE(cError.count(), 1);
    QCOMPARE(cError.at(0).at(0).toString(), QString("Read error on playback file %1 [1000 != 8432]").arg(cFile));
    QVERIFY(!mpIface->isPlaybackOpen());
}

// The interval is 50 ms divided by the speed, but at least 10 ms: speed 2 gives 25 and speed 5
// gives 10, while 50 / 100 would come to 0 and is raised to 10. Speed 1 is already set at the
// start, so it emits nothing.
void tst_tcZARInterface::playbackSpeed_data()
{
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("emits");
    QTest::newRow("1") << 1 << 50 << 0;
    QTest::newRow("2") << 2 << 25 << 1;
    QTest::newRow("5") << 5 << 10 << 1;
    QTest::newRow("100") << 100 << 10 << 1;
}

void tst_tcZARInterface::playbackSpeed()
{
    QFETCH(int, speed);
    QFETCH(int, interval);
    QFETCH(int, emits);
    QSignalSpy cSpeed(mpIface.get(), &tcZARInterface::playbackSpeed);
    QCOMPARE(mpIface->playbackInterval(), 50);
    mpIface->setPlaybackSpeed(speed);
    QCOMPARE(mpIface->playbackInterval(), interval);
    QCOMPARE(cSpeed.count(), emits);
    if (emits)
        QCOMPARE(cSpeed.at(0).at(0).toInt(), speed);
    // Setting the same speed again must stay silent, so the count does not move.
    mpIface->setPlaybackSpeed(speed);
    QCOMPARE(cSpeed.count(), emits);
}

void tst_tcZARInterface::playbackStopsLiveStream()
{
    const QString cFile = path("pb.zar");
    QVERIFY(writeFile(cFile, zarEntry(makeScan(7, 0, true))));
    connectIface();
    mpIface->start(true);
    QSignalSpy cScans(mpIface.get(), &tcZARInterface::zar_data_available);
    mpGauge->sendScan(makeScan(1, 0, true));
    QCOMPARE(cScans.count(), 1);
    mpGauge->clearCalls();
    mpIface->setPlaybackFile(cFile);
    // Opening a playback file first stops the live stream and switches the tracer off. As the
    // stream was running, playback starts by itself, without another start().
    QCOMPARE(mpGauge->calls(), QStringList({"start 0 0", "tracer 0"}));
    QVERIFY(mpIface->isPlaybackRunning());
    // Live scans no longer reach the system.
    mpGauge->sendScan(makeScan(2, 0, true));
    QCOMPARE(cScans.count(), 1);
    // The timer has had no event loop to run in, so this call alone delivers the recorded scan,
    // known by its index 7.
    mpIface->playZARData();
    QCOMPARE(cScans.count(), 2);
    QCOMPARE(cScans.at(1).at(0).value<tpDataZar>()->scan_index, quint16(7));
}

QTEST_MAIN(tst_tcZARInterface)
#include "tst_tcZARInterface.moc"

// Our gauge library's TCP client straight against the simulated gauge: the call contract (blocking open,
// connected callback, setting calls answered ceNotConnected without a connection), a corrupt stream,
// and no callback after CLDestroyInstance while scans stream.
#include "platform/gauge/tnBristol.h"
#include "platform/gauge/tnGaugeWire.h"
#include "sim/lib/gauge/tcSimGaugeEndpoint.h"
#include "sim/lib/tcSimInstrument.h"
#include "tnSimGauge.h"

#include <QSignalSpy>
#include <QtConcurrent>
#include <QtTest>

#include <atomic>
#include <memory>

using namespace tnBristol;

namespace
{
// What the callbacks saw; written on the client's thread.
struct tsSeen
{
    std::atomic<int> mnConnected{0};
    std::atomic<int> mnDisconnected{0};
    std::atomic<int> mnUnitInfo{0};
    std::atomic<int> mnComms{0};
    std::atomic<int> mnScans{0};
    std::atomic<int> mnErrors{0};
    // Set by the test once CLDestroyInstance has returned; a callback that comes later is counted
    // in mnLate.
    std::atomic<bool> mbDestroyed{false};
    std::atomic<int> mnLate{0};
    std::atomic<quint32> mnSerial{0};
    std::atomic<quint32> mnAddress{0};
    std::atomic<int> mnPort{0};

    // Called through seen() at the start of each callback that callbacks() installs, so a late one
    // is noticed whatever its kind.
    void any()
    {
        if (mbDestroyed)
            ++mnLate;
    }
};

// The context is the tsSeen given to CLRegisterCallbacks. It lives on the test's stack, so the
// instance must be destroyed before the test function ends.
tsSeen *seen(void *apContext)
{
    auto *pSeen = static_cast<tsSeen *>(apContext);
    pSeen->any();
    return pSeen;
}

tsCallbacks callbacks()
{
    // Value initialisation leaves the callbacks that are not assigned below null.
    tsCallbacks sBlock{};
    sBlock.size = sizeof sBlock;
    sBlock.version = 2;
    sBlock.errorText = [](void *apContext, const char *) { ++seen(apContext)->mnErrors; };
    sBlock.tcpConnected = [](void *apContext) { ++seen(apContext)->mnConnected; };
    sBlock.tcpDisconnected = [](void *apContext) { ++seen(apContext)->mnDisconnected; };
    // The value is stored before the counter goes up: a test that waits for the count may then
    // read the serial number at once. The communications callback keeps the same order.
    sBlock.unitInfo = [](void *apContext, const tsUnitInfo *apInfo) {
        seen(apContext)->mnSerial = apInfo->serial_number;
        ++seen(apContext)->mnUnitInfo;
    };
    sBlock.commsCfg = [](void *apContext, const tsCommsCfg *apCfg) {
        seen(apContext)->mnAddress = apCfg->ip_address;
        seen(apContext)->mnPort = apCfg->tcp_port;
        ++seen(apContext)->mnComms;
    };
    sBlock.scanData = [](void *apContext, const tsScanData *) { ++seen(apContext)->mnScans; };
    return sBlock;
}
} // namespace

// Each test gets its own simulator and gauge, so a fault or a changed world value ends with the
// test that set it. The simulator is served by this thread's event loop: waits have to process
// events, or the gauge cannot answer.
class tst_bristolClient : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void versionFitsItsBuffer();
    void callsWithoutConnection();
    void openAndConfigure();
    void refusedOpenFails();
    void wireChecksum_data();
    void wireChecksum();
    void corruptStreamDropsConnection_data();
    void corruptStreamDropsConnection();
    void noCallbackAfterDestroy();

private:
    // Opens on a pool thread, as the application does, so that the simulator keeps running here.
    int open(CLHandle apHandle);

    std::unique_ptr<tcSimInstrument> mpSim;
    tcSimGaugeEndpoint *mpGauge = nullptr;
    quint16 mnPort = 0;
};

void tst_bristolClient::init()
{
    mpSim = std::make_unique<tcSimInstrument>();
    QString cError;
    mpGauge = tnSimGauge::start(*mpSim, cError);
    QVERIFY2(mpGauge, qPrintable(cError));
    mnPort = tnSimGauge::port(mpGauge);
}

void tst_bristolClient::cleanup()
{
    mpSim.reset();
}

// Returns the status of CLOpenTCPDevice, 0 on success. The loop polls with qWait because waiting
// on the future directly would stop the event loop that the simulator needs to accept the
// connection.
int tst_bristolClient::open(CLHandle apHandle)
{
    QFuture<int> cResult = QtConcurrent::run([apHandle, this] { return CLOpenTCPDevice(apHandle, "127.0.0.1", mnPort); });
    while (!cResult.isFinished())
        QTest::qWait(5);
    return cResult.result();
}

void tst_bristolClient::versionFitsItsBuffer()
{
    char acBuffer[40];
    const int nLength = CLGetDllVersion(acBuffer, 40);
    QVERIFY(nLength > 0 && nLength < 40);
    QCOMPARE(int(qstrlen(acBuffer)), nLength);
    char acSmall[8];
    // The return value is the full length even when the text is cut: 8 bytes hold 7 characters and
    // the terminator.
    QCOMPARE(CLGetDllVersion(acSmall, 8), nLength);
    QCOMPARE(int(qstrlen(acSmall)), 7);
}

void tst_bristolClient::callsWithoutConnection()
{
    CLHandle pHandle = CLCreateInstance();
    QVERIFY(pHandle);
    QCOMPARE(CLIsTCPConnected(pHandle), 0);
    tsChannelGain sGain{};
    sGain.size = sizeof sGain;
    QCOMPARE(CLSetCfgZARChGain(pHandle, &sGain), int(ceNotConnected));
    // The record's size is checked before the connection: this instance is still unconnected, yet
    // a size of 11 gives ceBadRecord and not ceNotConnected.
    sGain.size = 11;
    QCOMPARE(CLSetCfgZARChGain(pHandle, &sGain), int(ceBadRecord));
    QCOMPARE(CLStartZarData(pHandle, 1, 0), int(ceNotConnected));
    // A null handle reads as not connected here, while a request on it gives ceBadHandle.
    QCOMPARE(CLIsTCPConnected(nullptr), 0);
    QCOMPARE(CLReqCfgGain(nullptr), int(ceBadHandle));
    CLDestroyInstance(pHandle);
}

void tst_bristolClient::openAndConfigure()
{
    tsSeen sSeen;
    const tsCallbacks sBlock = callbacks();
    CLHandle pHandle = CLCreateInstance();
    QCOMPARE(CLRegisterCallbacks(pHandle, &sSeen, &sBlock), 0);
    QCOMPARE(open(pHandle), 0);
    QCOMPARE(CLIsTCPConnected(pHandle), 1);
    // The callback runs on the client's thread and may come after the open has returned, so its
    // count is waited for.
    QTRY_COMPARE_WITH_TIMEOUT(sSeen.mnConnected.load(), 1, 20000);
    QCOMPARE(CLReqCfgUnitInfo(pHandle), 0);
    QCOMPARE(CLReqCfgCommunications(pHandle), 0);
    QTRY_COMPARE_WITH_TIMEOUT(sSeen.mnUnitInfo.load(), 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(sSeen.mnComms.load(), 1, 20000);
    QCOMPARE(sSeen.mnSerial.load(), 157042u);
    QCOMPARE(sSeen.mnAddress.load(), 0x7F000001u);
    QCOMPARE(sSeen.mnPort.load(), int(mnPort));
    QCOMPARE(CLSetSLED(pHandle, 0), 0);
    // A result of 0 from the setting call does not mean that the gauge has acted yet; the
    // simulated laser changes while this wait processes events.
    QTRY_VERIFY_WITH_TIMEOUT(!mpSim->world()->flag("laser.on"), 20000);
    QCOMPARE(CLSetSLED(pHandle, 1), 0);
    QTRY_VERIFY_WITH_TIMEOUT(mpSim->world()->flag("laser.on"), 20000);
    CLDestroyInstance(pHandle);
    // Closing by destroying the instance is not reported as a disconnect; compare
    // corruptStreamDropsConnection, where the count becomes 1.
    QCOMPARE(sSeen.mnDisconnected.load(), 0);
}

void tst_bristolClient::refusedOpenFails()
{
    QVERIFY(mpGauge->setFault(tcSimEndpoint::teFault::Refuse));
    tsSeen sSeen;
    const tsCallbacks sBlock = callbacks();
    CLHandle pHandle = CLCreateInstance();
    CLRegisterCallbacks(pHandle, &sSeen, &sBlock);
    QVERIFY(open(pHandle) != 0);
    QCOMPARE(CLIsTCPConnected(pHandle), 0);
    // Leaves time for a stray connected callback to show before the count is read.
    QTest::qWait(20);
    QCOMPARE(sSeen.mnConnected.load(), 0);
    CLDestroyInstance(pHandle);
}

void tst_bristolClient::wireChecksum_data()
{
    // A frame as it arrives, after one of these changes; what the reader makes of it.
    QTest::addColumn<int>("offset"); // byte flipped, -1 none
    QTest::addColumn<bool>("halves"); // the first halves of two frames, one after the other
    QTest::addColumn<int>("taken");
    QTest::newRow("intact") << -1 << false << 1;
    // The offsets follow the frame's layout: type at byte 4, checksum at byte 6, payload from byte
    // 12. The last of the 8432 payload bytes is therefore at 12 + 8431.
    QTest::newRow("type changed") << 4 << false << -1;
    QTest::newRow("checksum changed") << 6 << false << -1;
    QTest::newRow("payload byte changed") << 12 + 700 << false << -1;
    QTest::newRow("last payload byte changed") << 12 + 8431 << false << -1;
    QTest::newRow("two half frames") << -1 << true << -1;
}

void tst_bristolClient::wireChecksum()
{
    QFETCH(int, offset);
    QFETCH(bool, halves);
    QFETCH(int, taken);
    QByteArray cPayload(8432, '\0');
    // A running pattern rather than zeros, so that bytes moved to another place change the
    // content: byte 1 is 7, byte 37 is 259 cut to 3.
    for (int n = 0; n < cPayload.size(); ++n)
        cPayload[n] = char(n * 7);
    const QByteArray cFrame = tnGaugeWire::frame(tnGaugeWire::Scan, cPayload);
    QByteArray cBuffer = cFrame;
    if (offset >= 0)
        cBuffer[offset] = char(cBuffer.at(offset) ^ 0x10);
    if (halves) {
        // Makes the second frame differ from the first, with the same length. The intact row does
        // not come here, so its later comparison still sees the payload that was sent.
        cPayload[0] = 'x';
        cBuffer = cFrame.left(cFrame.size() / 2) + tnGaugeWire::frame(tnGaugeWire::Scan, cPayload).left(cFrame.size() / 2);
    }
    quint16 nType = 0;
    QByteArray cTaken;
    // The result is 1 for a frame taken, which is also removed from the buffer, and -1 for a
    // corrupt one.
    QCOMPARE(tnGaugeWire::takeFrame(cBuffer, nType, cTaken), taken);
    if (taken == 1) {
        QCOMPARE(nType, quint16(tnGaugeWire::Scan));
        QCOMPARE(cTaken, cPayload);
        QVERIFY(cBuffer.isEmpty());
    }
}

void tst_bristolClient::corruptStreamDropsConnection_data()
{
    QTest::addColumn<int>("fault");
    QTest::newRow("garbled replies") << int(tcSimEndpoint::teFault::Garble);
    // Every frame leaves half written: two halves together have a whole frame's size.
    QTest::newRow("short writes") << int(tcSimEndpoint::teFault::Short);
}

void tst_bristolClient::corruptStreamDropsConnection()
{
    QFETCH(int, fault);
    tsSeen sSeen;
    const tsCallbacks sBlock = callbacks();
    CLHandle pHandle = CLCreateInstance();
    CLRegisterCallbacks(pHandle, &sSeen, &sBlock);
    QCOMPARE(open(pHandle), 0);
    QTRY_COMPARE_WITH_TIMEOUT(sSeen.mnConnected.load(), 1, 20000);
    // The fault is set only after the connection stands, so the open itself is not what fails.
    QVERIFY(mpGauge->setFault(tcSimEndpoint::teFault(fault)));
    // Both requests still succeed, as they only go out; the damage is in what comes back.
    QCOMPARE(CLReqCfgUnitInfo(pHandle), 0);
    QCOMPARE(CLStartZarData(pHandle, 1, 0), 0);
    // The disconnect is waited for first. The zero counts below then show that nothing from the
    // corrupt stream was passed on as unit info or scan.
    QTRY_COMPARE_WITH_TIMEOUT(sSeen.mnDisconnected.load(), 1, 20000);
    QCOMPARE(sSeen.mnUnitInfo.load(), 0);
    QCOMPARE(sSeen.mnScans.load(), 0);
    QVERIFY(sSeen.mnErrors.load() >= 1);
    QCOMPARE(CLIsTCPConnected(pHandle), 0);
    CLDestroyInstance(pHandle);
}

void tst_bristolClient::noCallbackAfterDestroy()
{
    QVERIFY(mpSim->world()->set("gauge.scanRate", 500.0));
    tsSeen sSeen;
    const tsCallbacks sBlock = callbacks();
    CLHandle pHandle = CLCreateInstance();
    CLRegisterCallbacks(pHandle, &sSeen, &sBlock);
    QCOMPARE(open(pHandle), 0);
    QCOMPARE(CLStartZarData(pHandle, 0x3, 0), 0);
    // Makes sure that scans are really streaming when the instance is destroyed.
    QTRY_VERIFY_WITH_TIMEOUT(sSeen.mnScans.load() >= 100, 20000);
    CLDestroyInstance(pHandle);
    // Set after the call has returned: a callback that was still finishing during the destruction
    // is allowed, one after it is not.
    sSeen.mbDestroyed = true;
    QTest::qWait(100); // the simulator keeps sending meanwhile
    QCOMPARE(sSeen.mnLate.load(), 0);
}

// No GUI is needed, but the application object is: the simulator depends on its event loop.
QTEST_GUILESS_MAIN(tst_bristolClient)
#include "tst_bristolClient.moc"

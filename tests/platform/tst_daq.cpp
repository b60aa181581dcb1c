// The board layer against the simulator's board service.
#include "platform/daq/tnDaq.h"
#include "sim/lib/tcSimInstrument.h"
#include "tcSimThread.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <memory>

// Drives the tnDaq functions against a simulated board and compares return codes, buffers and the
// simulator's own state. Every test gets a fresh simulator: init() starts it and enters its
// address for board 0, and cleanup() drops both. Tests steer the simulator with JSON commands,
// which set world values or switch on a fault, and then see the effect through tnDaq calls. Board
// addresses and time-outs outlive a single test, so init() sets the time-outs anew, and tests that
// use other board numbers clear them at their end.
class tst_daq : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void revisionAndErrorHandling();
    void boardAddress_data();
    void boardAddress();
    void scanReadsWorldTemperatures();
    void scaleSetting();
    void boardInformation();
    void digitalOutput();
    void injectedReadError();
    void faults_data();
    void faults();
    void unreachableBoard();
    void silentBoardHoldsUpNoOtherCaller();
    void errorTexts();

private:
    std::unique_ptr<tcSimThread> mpSim;
};

void tst_daq::init()
{
    mpSim.reset(new tcSimThread);
    QString cError;
    QVERIFY2(mpSim->startInstrument({QStringLiteral("daq")}, cError), qPrintable(cError));
    // The address can be asked for only after the service has been started above.
    QVERIFY(tnDaq::setBoardAddress(0, mpSim->address(QStringLiteral("daq"))));
    // Some tests shorten or lengthen the time-outs, so both are put back to three seconds before
    // each test.
    tnDaq::setReplyTimeout(3000);
    tnDaq::setGuiReplyTimeout(3000); // the test thread is the GUI thread; the machine may be loaded
}

void tst_daq::cleanup()
{
    mpSim.reset();
    // An empty address removes the entry; otherwise board 0 would keep pointing at a service that
    // is gone, or at the closed port of unreachableBoard().
    tnDaq::setBoardAddress(0, QString());
}

void tst_daq::revisionAndErrorHandling()
{
    float rRevision = 6.51f;
    QCOMPARE(tnDaq::declareRevision(&rRevision), 0);
    QCOMPARE(tnDaq::declaredRevision(), 6.51f);
    QCOMPARE(tnDaq::setErrorHandling(0, 0), 0);
    QVERIFY(tnDaq::errorsReturnedOnly());
}

void tst_daq::boardAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("loopback") << "127.0.0.1:5000" << true;
    // The address itself contains colons, so only a split at the last one gives ::1 and port 5000.
    QTest::newRow("ipv6 loopback") << "::1:5000" << true;
    QTest::newRow("no port") << "127.0.0.1" << false;
    QTest::newRow("port 0") << "127.0.0.1:0" << false;
    // Ports end at 65535.
    QTest::newRow("port too large") << "127.0.0.1:70000" << false;
    // Only numeric addresses are accepted, so a name is refused even with a valid port.
    QTest::newRow("host name") << "example.org:5000" << false;
    QTest::newRow("empty") << "" << false;
}

void tst_daq::boardAddress()
{
    QFETCH(QString, address);
    QFETCH(bool, accepted);
    QCOMPARE(tnDaq::setBoardAddress(7, address), accepted);
    // A refused address must not be stored: the entry is empty exactly when the call returned
    // false.
    QCOMPARE(tnDaq::boardAddress(7).isEmpty(), !accepted);
    tnDaq::setBoardAddress(7, QString());
    QVERIFY(tnDaq::boardAddress(7).isEmpty());
    // The address is one that was accepted above, so the refusal comes from the board number.
    QVERIFY(!tnDaq::setBoardAddress(100, QStringLiteral("127.0.0.1:5000")));
}

void tst_daq::scanReadsWorldTemperatures()
{
    QVERIFY(mpSim->control(QStringLiteral(R"({"cmd":"set","name":"temp.lensHolder","value":20.0})")));
    QVERIFY(mpSim->control(QStringLiteral(R"({"cmd":"set","name":"temp.saline","value":30.25})")));
    QVERIFY(mpSim->control(QStringLiteral(R"({"cmd":"set","name":"temp.ambient","value":21.5})")));
    float aValues[8];
    std::memset(aValues, 0, sizeof aValues);
    // Both channel limits are inclusive: 0 to 7 fills all eight values. Channel 0 shows the lens
    // holder, 1 the saline and the remaining six the ambient temperature.
    QCOMPARE(tnDaq::tInScan(0, 0, 7, tnDaq::ceCelsius, aValues, tnDaq::ceWaitForNewData), 0);
    QCOMPARE(aValues[0], 20.0f);
    QCOMPARE(aValues[1], 30.25f);
    for (int n = 2; n < 8; ++n)
        QCOMPARE(aValues[n], 21.5f);
    // Part of the channels, and the channel limits.
    float aTwo[2] = {0, 0};
    QCOMPARE(tnDaq::tInScan(0, 1, 2, tnDaq::ceCelsius, aTwo, 0), 0);
    // The buffer starts at the first channel asked for, so channel 1 lands in aTwo[0], not in
    // aTwo[1].
    QCOMPARE(aTwo[0], 30.25f);
    // Channel 8 is one past the last, and below it -1 is one before the first. Either makes the
    // whole scan fail, although the other channels are valid.
    QCOMPARE(tnDaq::tInScan(0, 0, 8, tnDaq::ceCelsius, aValues, 0), int(tnDaq::eBadChannel));
    QCOMPARE(tnDaq::tInScan(0, -1, 7, tnDaq::ceCelsius, aValues, 0), int(tnDaq::eBadChannel));
    // A board number that is configured but not served.
    QVERIFY(tnDaq::setBoardAddress(1, mpSim->address(QStringLiteral("daq"))));
    // Board 1 leads to the same service, which answers for board 0 but not for this number.
    // Without an address, as checked below, the caller gets the same error code.
    QCOMPARE(tnDaq::tInScan(1, 0, 7, tnDaq::ceCelsius, aValues, 0), int(tnDaq::eBadBoard));
    tnDaq::setBoardAddress(1, QString());
    QCOMPARE(tnDaq::tInScan(1, 0, 7, tnDaq::ceCelsius, aValues, 0), int(tnDaq::eBadBoard));
}

void tst_daq::scaleSetting()
{
    // Starts at a value that is neither scale, so a call that returns 0 without writing the result
    // is noticed.
    int nScale = -1;
    QCOMPARE(tnDaq::getConfig(tnDaq::ceBoardInfo, 0, 0, tnDaq::ceTempScaleItem, &nScale), 0);
    QCOMPARE(nScale, tnDaq::ceCelsius);
    QVERIFY(mpSim->control(QStringLiteral(R"({"cmd":"set","name":"daq.fahrenheit","value":true})")));
    QCOMPARE(tnDaq::getConfig(tnDaq::ceBoardInfo, 0, 0, tnDaq::ceTempScaleItem, &nScale), 0);
    QCOMPARE(nScale, tnDaq::ceFahrenheit);
    QCOMPARE(tnDaq::getConfig(tnDaq::ceBoardInfo, 0, 0, 12345, &nScale), int(tnDaq::eBadConfigItem));
    // Readings asked in Celsius stay Celsius whatever the board's own setting.
    QVERIFY(mpSim->control(QStringLiteral(R"({"cmd":"set","name":"temp.lensHolder","value":25.0})")));
    float aValue[1] = {0};
    QCOMPARE(tnDaq::tInScan(0, 0, 0, tnDaq::ceCelsius, aValue, 0), 0);
    QCOMPARE(aValue[0], 25.0f);
    QCOMPARE(tnDaq::tInScan(0, 0, 0, tnDaq::ceFahrenheit, aValue, 0), 0);
    // 25 degrees Celsius are 25 * 9 / 5 + 32 = 77 degrees Fahrenheit.
    QCOMPARE(aValue[0], 77.0f);
}

void tst_daq::boardInformation()
{
    char aText[tnDaq::ceBoardNameLength];
    QCOMPARE(tnDaq::getBoardName(0, aText), 0);
    QCOMPARE(QByteArray(aText), QByteArray("E-TC"));
    // The length goes in as the size of the buffer and comes back as the length of the text: six
    // pairs of digits and five colons make 17, without the terminator.
    int nLength = tnDaq::ceBoardNameLength;
    QCOMPARE(tnDaq::getConfigString(tnDaq::ceBoardInfo, 0, 0, tnDaq::ceMacAddressItem, aText, &nLength), 0);
    QCOMPARE(QByteArray(aText), QByteArray("00:80:2F:52:49:5A"));
    QCOMPARE(nLength, 17);
    // A small buffer takes what fits, terminated.
    char aSmall[6];
    nLength = int(sizeof aSmall);
    QCOMPARE(tnDaq::getConfigString(tnDaq::ceBoardInfo, 0, 0, tnDaq::ceFirmwareItem, aSmall, &nLength), 0);
    QCOMPARE(QByteArray(aSmall), QByteArray("2.02"));
}

void tst_daq::digitalOutput()
{
    // Reads the output bits from the simulator's world instead of through tnDaq, so a write that
    // is reported as done but never arrives is noticed.
    auto bits = [this] { return mpSim->call([this] { return mpSim->instrument()->world()->value(QStringLiteral("daq.dout")).toInt(); }); };
    // A bit has to be configured as output first. The same call succeeds once dConfigBit() has
    // been made.
    QCOMPARE(tnDaq::dBitOut(0, tnDaq::ceAuxPort, 3, 1), int(tnDaq::eBitNotOutput));
    QCOMPARE(tnDaq::dConfigBit(0, tnDaq::ceAuxPort, 3, tnDaq::ceDigitalOut), 0);
    QCOMPARE(tnDaq::dBitOut(0, tnDaq::ceAuxPort, 3, 1), 0);
    // Bit 3 alone gives 1 << 3 = 8.
    QCOMPARE(bits(), 8);
    QCOMPARE(tnDaq::dBitOut(0, tnDaq::ceAuxPort, 3, 0), 0);
    QCOMPARE(bits(), 0);
    QCOMPARE(tnDaq::dConfigBit(0, tnDaq::ceAuxPort, 9, tnDaq::ceDigitalOut), int(tnDaq::eBadDigitalBit));
    // A wrong port is reported with the same code as a wrong bit number.
    QCOMPARE(tnDaq::dBitOut(0, 2, 3, 1), int(tnDaq::eBadDigitalBit));
}

void tst_daq::injectedReadError()
{
    // The value counts the scans that fail: with 1, the first scan below fails and the second one
    // succeeds.
    QVERIFY(mpSim->control(QStringLiteral(R"({"cmd":"set","name":"daq.readErrors","value":1})")));
    float aValues[8];
    QCOMPARE(tnDaq::tInScan(0, 0, 7, tnDaq::ceCelsius, aValues, 0), int(tnDaq::eReadFailed));
    QCOMPARE(tnDaq::tInScan(0, 0, 7, tnDaq::ceCelsius, aValues, 0), 0);
}

void tst_daq::faults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("error");
    QTest::newRow("silence") << "silence" << int(tnDaq::eNoResponse);
    // A reply that stops too early counts as no response. Only a garbled one is reported as a bad
    // reply.
    QTest::newRow("short") << "short" << int(tnDaq::eNoResponse);
    QTest::newRow("garble") << "garble" << int(tnDaq::eBadReply);
    QTest::newRow("drop") << "drop" << int(tnDaq::eNoResponse);
    QTest::newRow("refuse") << "refuse" << int(tnDaq::eNoResponse);
    QTest::newRow("out of range") << "out-of-range" << int(tnDaq::eOutOfRange);
}

void tst_daq::faults()
{
    QFETCH(QString, fault);
    QFETCH(int, error);
    tnDaq::setReplyTimeout(300);
    QVERIFY(mpSim->control(QStringLiteral(R"({"cmd":"fault","endpoint":"daq","fault":"%1"})").arg(fault)));
    // Known values in the buffer show whether a failed scan has written to it.
    float aValues[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    QCOMPARE(tnDaq::tInScan(0, 0, 7, tnDaq::ceCelsius, aValues, 0), error);
    // Nothing of a failed scan reaches the caller's buffer.
    QCOMPARE(aValues[7], 8.0f);
    // The board recovers when the fault ends.
    QVERIFY(mpSim->control(QStringLiteral(R"({"cmd":"fault","endpoint":"daq","fault":"none"})")));
    // The same board number works again without its address being set anew, so a failed call
    // leaves no lasting state behind.
    QCOMPARE(tnDaq::tInScan(0, 0, 7, tnDaq::ceCelsius, aValues, 0), 0);
}

void tst_daq::unreachableBoard()
{
    // A port that nobody listens on any more.
    QTcpServer cServer;
    QVERIFY(cServer.listen(QHostAddress::LocalHost));
    // The system picked a free port; the number is kept because it cannot be read after close().
    const quint16 nPort = cServer.serverPort();
    cServer.close();
    QVERIFY(tnDaq::setBoardAddress(0, QStringLiteral("127.0.0.1:%1").arg(nPort)));
    tnDaq::setReplyTimeout(300);
    int nScale = 0;
    QCOMPARE(tnDaq::getConfig(tnDaq::ceBoardInfo, 0, 0, tnDaq::ceTempScaleItem, &nScale), int(tnDaq::eNoResponse));
}

// Puts a worker thread on a silent board and checks from the GUI thread that neither a call to
// another board nor one to the same board waits for that worker.
void tst_daq::silentBoardHoldsUpNoOtherCaller()
{
    // Board 1 takes connections (the kernel accepts them) but never answers.
    QTcpServer cSilent;
    QVERIFY(cSilent.listen(QHostAddress::LocalHost));
    QVERIFY(tnDaq::setBoardAddress(1, QStringLiteral("127.0.0.1:%1").arg(cSilent.serverPort())));
    // Long enough for the worker to be still waiting while the GUI thread makes all its calls.
    const int nWorkerTimeout = 8000;
    tnDaq::setReplyTimeout(nWorkerTimeout);
    tnDaq::setGuiReplyTimeout(40);

    // A worker scan waits on the silent board.
    std::atomic<int> nWorkerResult{-1};
    std::unique_ptr<QThread> pWorker(QThread::create([&nWorkerResult] {
        float aValues[8];
        nWorkerResult = tnDaq::tInScan(1, 0, 7, tnDaq::ceCelsius, aValues, 0);
    }));
    pWorker->start();
    // The connection proves that the worker is inside its scan. Without this wait the calls below
    // could run before the scan starts and would show nothing.
    QVERIFY(cSilent.waitForNewConnection(5000));

    // Meanwhile the GUI thread switches an output bit on the healthy board: done while the scan still waits.
    QCOMPARE(tnDaq::dConfigBit(0, tnDaq::ceAuxPort, 2, tnDaq::ceDigitalOut), 0);
    QCOMPARE(tnDaq::dBitOut(0, tnDaq::ceAuxPort, 2, 1), 0);
    QCOMPARE(nWorkerResult.load(), -1);

    // The GUI thread asking the silent board gives up after its own short time-out, not the worker's.
    QElapsedTimer cClock;
    cClock.start();
    char aName[tnDaq::ceBoardNameLength];
    // This is the board the worker is still waiting on, so the call would take seconds if it had
    // to queue behind that scan.
    QCOMPARE(tnDaq::getBoardName(1, aName), int(tnDaq::eNoResponse));
    // The limit of 4000 ms lies far above the 40 ms of the GUI thread, which leaves room for a
    // loaded machine, and well below the worker's 8000 ms.
    QVERIFY2(cClock.elapsed() < nWorkerTimeout / 2, qPrintable(QString::number(cClock.elapsed())));
    QCOMPARE(nWorkerResult.load(), -1);

    // The worker must end before this function does, since it writes to a local variable by
    // reference.
    QVERIFY(pWorker->wait(2 * nWorkerTimeout));
    QCOMPARE(nWorkerResult.load(), int(tnDaq::eNoResponse));
    tnDaq::setBoardAddress(1, QString());
}

void tst_daq::errorTexts()
{
    char aText[tnDaq::ceErrTextLength];
    QCOMPARE(tnDaq::getErrMsg(tnDaq::eBadBoard, aText), 0);
    QCOMPARE(QByteArray(aText), QByteArray("Invalid board number."));
    // An unknown code is no failure of the call: it returns 0 and puts the number into the text.
    QCOMPARE(tnDaq::getErrMsg(4711, aText), 0);
    QCOMPARE(QByteArray(aText), QByteArray("Unknown error 4711"));
}

QTEST_GUILESS_MAIN(tst_daq)
#include "tst_daq.moc"

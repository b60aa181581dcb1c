// tcSerialDevice against the simulator's pseudo-terminal peer.
#include "devices/tcSerialDevice.h"
#include "platform/serial/tcWaitCanceller.h"
#include "sim/lib/tcSimLink.h"

#include <QSignalSpy>
#include <QtTest>

#include <cstring>
#include <fcntl.h>
#include <memory>
#include <stdlib.h>
#include <thread>
#include <unistd.h>

// Runs tcSerialDevice on a pseudo-terminal whose other end the test holds, and fixes the result
// codes of its open, read and write calls. Before each test init() opens a fresh peer and creates
// a port that is still closed, so a test that needs a line opens it itself through portPath().
// Bytes then go in from the peer, and the checks look at the returned number, the buffer and
// whether the port is still open. The hang-up test makes a pseudo-terminal of its own, because it
// has to close the far end at a chosen moment.
class tst_tcSerialDevice : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void devicePath_data();
    void devicePath();
    void openMissing_data();
    void openMissing();
    void openHeldByAnotherOpener();
    void openNotATerminal();
    void openUnsupportedRate();
    void readStringResults_data();
    void readStringResults();
    void readStringSilenceTimesOut();
    void readStringPartialReplyKept();
    void readStringZeroMaximum();
    void readReturnsWhatCameAfterTimeout();
    void readWithoutLimitWaitsForAll();
    void writeReachesPeer();
    void shortWriteIsFailure();
    void closeTwiceHarmless();
    void hangUpIsErrorAtOnce_data();
    void hangUpIsErrorAtOnce();
    void cancelEndsWaits();
    void timeOfDay();

private:
    // Returns a temporary, so a pointer from portPath().constData() is valid only until the end of
    // the full expression that contains the open() call.
    QByteArray portPath() const { return mpPeer->address().toLocal8Bit(); }

    // Declared before mpPort, so that plain member destruction would also drop the port before the
    // peer, in the order cleanup() uses.
    std::unique_ptr<tcSimPtyLink> mpPeer;
    std::unique_ptr<tcSerialDevice> mpPort;
};

// Qt Test runs this before each data row as well, so no row sees bytes or an open port left by the
// one before.
void tst_tcSerialDevice::init()
{
    mpPeer.reset(new tcSimPtyLink);
    QString cError;
    // A failure returns before mpPort is set; Qt Test then skips the test function, so no test
    // meets the null port.
    QVERIFY2(mpPeer->open(&cError), qPrintable(cError));
    mpPort.reset(new tcSerialDevice);
}

void tst_tcSerialDevice::cleanup()
{
    // The port goes first, so its destructor still runs with the far end in place.
    mpPort.reset();
    mpPeer.reset();
}

// A relative name gets /dev/ put in front, so "pts/3" becomes "/dev/pts/3"; an absolute path under
// /dev stays as it is.
void tst_tcSerialDevice::devicePath_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::newRow("name under /dev") << "ttyUSB0" << "/dev/ttyUSB0";
    QTest::newRow("pts") << "pts/3" << "/dev/pts/3";
    QTest::newRow("absolute /dev") << "/dev/ttyS0" << "/dev/ttyS0";
    QTest::newRow("other folder") << "/tmp/ttyS0" << "";
    QTest::newRow("parent step") << "../etc/passwd" << "";
    // This path begins with /dev/ but resolves to /etc/passwd, so a check of the prefix alone
    // would not be enough.
    QTest::newRow("parent inside /dev") << "/dev/../etc/passwd" << "";
    QTest::newRow("empty part") << "pts//3" << "";
    QTest::newRow("windows form") << "\\\\.\\COM3" << "";
    QTest::newRow("control character") << "tty\nS0" << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("bare /dev/") << "/dev/" << "";
}

void tst_tcSerialDevice::devicePath()
{
    QFETCH(QString, name);
    QFETCH(QString, path);
    QCOMPARE(tcSerialDevice::devicePath(name), path);
}

// The last two names lead to a file that normally exists, yet the answer must be the -1 of a
// missing device, not the -3 that /dev/null gets: such names are turned down, not opened and
// examined.
void tst_tcSerialDevice::openMissing_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("no such device") << QByteArray("ttyRIZE4_NO_SUCH_PORT");
    QTest::newRow("no such pts") << QByteArray("/dev/pts/999999");
    QTest::newRow("file outside /dev") << QByteArray("/etc/passwd");
    QTest::newRow("escape from /dev") << QByteArray("/dev/../etc/passwd");
}

void tst_tcSerialDevice::openMissing()
{
    QFETCH(QByteArray, name);
    // QCOMPARE wants the same type on both sides, hence the cast on the results of open() and
    // writeString() throughout.
    QCOMPARE(int(mpPort->open(name.constData(), 19200)), -1);
    QVERIFY(!mpPort->isOpen());
}

void tst_tcSerialDevice::openHeldByAnotherOpener()
{
    QCOMPARE(int(mpPort->open(portPath().constData(), 19200)), 1);
    // A local object, so it is gone before cleanup() removes the peer.
    tcSerialDevice cSecond;
    QCOMPARE(int(cSecond.open(portPath().constData(), 19200)), -2);
    QVERIFY(!cSecond.isOpen());
    // The port is free again once the first opener closes it.
    mpPort->close();
    QCOMPARE(int(cSecond.open(portPath().constData(), 19200)), 1);
}

// After -1 and -2 the port is not open, but after -3 it is, so a caller that gets -3 still has a
// handle to close.
void tst_tcSerialDevice::openNotATerminal()
{
    // A device that exists but has no line settings; the handle stays open until close.
    QCOMPARE(int(mpPort->open("/dev/null", 19200)), -3);
    QVERIFY(mpPort->isOpen());
    mpPort->close();
    QVERIFY(!mpPort->isOpen());
}

// 12345 is no standard line rate. The second open() shows that the refused one, once closed,
// leaves nothing behind that would block the port.
void tst_tcSerialDevice::openUnsupportedRate()
{
    QCOMPARE(int(mpPort->open(portPath().constData(), 12345)), -5);
    mpPort->close();
    QCOMPARE(int(mpPort->open(portPath().constData(), 115200)), 1);
}

// Each row reads with a maximum of 12. The end character counts towards it and is kept in the
// text, so 11 letters and '\r' give 12, while 12 letters without an end give -3. A limit of 0
// means no time limit: of the 14 bytes "ABCDEFGHIJKLMN" the first 12 are taken and the call
// returns without waiting for an end character.
void tst_tcSerialDevice::readStringResults_data()
{
    QTest::addColumn<QByteArray>("incoming");
    QTest::addColumn<quint32>("limit");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("12 bytes without end") << QByteArray("ABCDEFGHIJKL") << 2000u << -3 << QByteArray("ABCDEFGHIJKL");
    QTest::newRow("12 bytes without end, no limit") << QByteArray("ABCDEFGHIJKLMN") << 0u << -3
                                                    << QByteArray("ABCDEFGHIJKL");
    QTest::newRow("end as 12th byte") << QByteArray("ABCDEFGHIJK\r") << 2000u << 12 << QByteArray("ABCDEFGHIJK\r");
    QTest::newRow("end as 12th byte, no limit") << QByteArray("ABCDEFGHIJK\r") << 0u << 12
                                                << QByteArray("ABCDEFGHIJK\r");
    QTest::newRow("short reply, rest stays") << QByteArray("OK\rNEXT") << 2000u << 3 << QByteArray("OK\r");
}

void tst_tcSerialDevice::readStringResults()
{
    QFETCH(QByteArray, incoming);
    QFETCH(quint32, limit);
    QFETCH(int, result);
    QFETCH(QByteArray, text);
    QCOMPARE(int(mpPort->open(portPath().constData(), 19200)), 1);
    // Written only after open(), because a terminal treats bytes by the settings in force when
    // they arrive, and could otherwise turn '\r' into '\n'.
    QVERIFY(mpPeer->write(incoming));
    // Room for the maximum of 12, the terminator at index 12 and four guard bytes.
    QByteArray cBuffer(12 + 1 + 4, '#');
    QCOMPARE(mpPort->readString(cBuffer.data(), '\r', 12, limit), result);
    // Always terminated right after the bytes read, also after -3.
    QCOMPARE(cBuffer.at(text.size()), '\0');
    QCOMPARE(QByteArray(cBuffer.constData()), text);
    // Index 13 is the first guard byte; it changes if readString() writes past its terminator.
    QCOMPARE(cBuffer.at(13), '#');
}

void tst_tcSerialDevice::readStringSilenceTimesOut()
{
    QCOMPARE(int(mpPort->open(portPath().constData(), 19200)), 1);
    char aBuffer[33];
    // The filler makes sure that the zero checked below was written by readString() and was not
    // there by chance.
    std::memset(aBuffer, '#', sizeof aBuffer);
    QCOMPARE(mpPort->readString(aBuffer, '\r', 32, 300), 0);
    QCOMPARE(aBuffer[0], '\0');
}

// The result is 0 although 7 bytes came, the same as for silence. Only the text in the buffer
// tells the two cases apart.
void tst_tcSerialDevice::readStringPartialReplyKept()
{
    QCOMPARE(int(mpPort->open(portPath().constData(), 19200)), 1);
    QVERIFY(mpPeer->write("1TS0000"));
    char aBuffer[65];
    QCOMPARE(mpPort->readString(aBuffer, '\n', 64, 300), 0);
    QCOMPARE(QByteArray(aBuffer), QByteArray("1TS0000"));
}

void tst_tcSerialDevice::readStringZeroMaximum()
{
    QCOMPARE(int(mpPort->open(portPath().constData(), 19200)), 1);
    QVERIFY(mpPeer->write("X\r"));
    // With a maximum of 0 the buffer needs room for the terminator alone. The maximum is reached
    // before an end character can be taken, so the result is -3, with a time limit or without.
    char aBuffer[1] = {'#'};
    QCOMPARE(mpPort->readString(aBuffer, '\r', 0, 500), -3);
    QCOMPARE(aBuffer[0], '\0');
    QCOMPARE(mpPort->readString(aBuffer, '\r', 0, 0), -3);
}

// Unlike readString(), read() returns the number of bytes that came before the limit ran out: 3 of
// the 1024 asked for, then 0 once the line is silent.
void tst_tcSerialDevice::readReturnsWhatCameAfterTimeout()
{
    QCOMPARE(int(mpPort->open(portPath().constData(), 19200)), 1);
    QVERIFY(mpPeer->write("abc"));
    QByteArray cBuffer(1024, '\0');
    QCOMPARE(mpPort->read(cBuffer.data(), 1024, 300), 3);
    QCOMPARE(cBuffer.left(3), QByteArray("abc"));
    QCOMPARE(mpPort->read(cBuffer.data(), 1024, 100), 0);
}

void tst_tcSerialDevice::readWithoutLimitWaitsForAll()
{
    QCOMPARE(int(mpPort->open(portPath().constData(), 19200)), 1);
    QVERIFY(mpPeer->write("0123456789"));
    // Exactly 10 bytes, since read() adds no terminator; the comparison therefore passes the
    // length explicitly.
    char aBuffer[10];
    QCOMPARE(mpPort->read(aBuffer, 10, 0), 10);
    QCOMPARE(QByteArray(aBuffer, 10), QByteArray("0123456789"));
}

void tst_tcSerialDevice::writeReachesPeer()
{
    QCOMPARE(int(mpPort->open(portPath().constData(), 19200)), 1);
    QSignalSpy cSpy(mpPeer.get(), &tcSimLink::received);
    QCOMPARE(int(mpPort->writeString("1PR0.5\r\n")), 1);
    QByteArray cGot;
    // The peer may report the text in several pieces, so each poll joins all pieces received so
    // far. The macro runs the event loop between polls, which lets the peer read at all. The inner
    // parentheses are needed because == binds tighter than the assignment.
    QTRY_VERIFY_WITH_TIMEOUT((cGot = [&] {
                                 QByteArray c;
                                 for (const auto &rArgs : cSpy)
                                     c += rArgs.at(0).toByteArray();
                                 return c;
                             }()) == "1PR0.5\r\n",
                             10000);
    QVERIFY(mpPort->flush());
}

void tst_tcSerialDevice::shortWriteIsFailure()
{
    QCOMPARE(int(mpPort->open(portPath().constData(), 19200)), 1);
    // Nobody drains the peer while this call blocks, so the line fills up before the text is out.
    mpPort->setWriteTimeout(200);
    // 4 MiB is far more than a pseudo-terminal buffers, so part of the text is left over when the
    // write timeout ends. A partial write gives -1, not a count.
    const QByteArray cHuge(4 * 1024 * 1024, 'x');
    QCOMPARE(int(mpPort->writeString(cHuge.constData())), -1);
    mpPort->close();
    QCOMPARE(int(mpPort->writeString("x")), -1);
}

// On a closed port both reads give -2, which sets this case apart from the 0 of a silent line.
void tst_tcSerialDevice::closeTwiceHarmless()
{
    QCOMPARE(int(mpPort->open(portPath().constData(), 19200)), 1);
    mpPort->close();
    mpPort->close();
    QVERIFY(!mpPort->isOpen());
    char aBuffer[4];
    QCOMPARE(mpPort->readString(aBuffer, '\r', 3, 50), -2);
    QCOMPARE(mpPort->read(aBuffer, 3, 50), -2);
    QVERIFY(!mpPort->flush());
}

// The far side goes away (a USB adapter unplugged; here the pseudo-terminal's master closes): the line then
// polls readable and reads nothing. That is an error at once, not a read spinning until its time limit, and
// the port is closed so that the device can be opened again when it comes back.
void tst_tcSerialDevice::hangUpIsErrorAtOnce_data()
{
    QTest::addColumn<int>("delayMs"); // -1: gone before the read
    QTest::addColumn<QByteArray>("lastWords");
    QTest::addColumn<bool>("readString");
    QTest::newRow("gone before read") << -1 << QByteArray() << false;
    QTest::newRow("gone before readString") << -1 << QByteArray() << true;
    QTest::newRow("gone during read") << 100 << QByteArray() << false;
    QTest::newRow("gone during readString") << 100 << QByteArray() << true;
    QTest::newRow("bytes, then gone during read") << 100 << QByteArray("ab") << false;
    QTest::newRow("bytes, then gone during readString") << 100 << QByteArray("ab") << true;
}

void tst_tcSerialDevice::hangUpIsErrorAtOnce()
{
    QFETCH(int, delayMs);
    QFETCH(QByteArray, lastWords);
    QFETCH(bool, readString);
    // O_CLOEXEC keeps a child process from inheriting the master; an inherited copy would hold the
    // line open after the close below. O_NOCTTY keeps the terminal from becoming the controlling
    // one of the test.
    const int nMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(nMaster >= 0);
    QVERIFY(::grantpt(nMaster) == 0 && ::unlockpt(nMaster) == 0);
    // ptsname() returns a static buffer that a later call may overwrite, so the name is copied at
    // once.
    const QByteArray cPath(::ptsname(nMaster));
    // The port has to be opened while the master still exists, also in the rows where the master
    // is gone before the read.
    QCOMPARE(int(mpPort->open(cPath.constData(), 19200)), 1);

    auto goAway = [nMaster, lastWords] {
        if (!lastWords.isEmpty() && ::write(nMaster, lastWords.constData(), size_t(lastWords.size())) < 0)
            return;
        ::close(nMaster);
    };
    std::thread cPeer;
    if (delayMs < 0)
        goAway();
    else
        cPeer = std::thread([delayMs, goAway] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            goAway();
        });
    // The far side leaves after 100 ms at the latest and the check allows 15 s. That gives a slow
    // machine plenty of room, yet a read that waits out its 30 s still fails.
    const quint32 nLimitMs = 30000;
    QElapsedTimer cClock;
    cClock.start();
    char aBuffer[1025] = {};
    const int nResult = readString ? mpPort->readString(aBuffer, '^', 1024, nLimitMs)
                                   : mpPort->read(aBuffer, 1024, nLimitMs);
    const qint64 nElapsed = cClock.elapsed();
    // Joined before the first check: a failing check returns from the function, and destroying a
    // thread that is still joinable ends the program.
    if (cPeer.joinable())
        cPeer.join();
    // The rows with "ab" expect -2 too, so bytes received before the hang-up do not turn the
    // result into a count.
    QCOMPARE(nResult, -2);
    QVERIFY2(nElapsed < nLimitMs / 2, qPrintable(QStringLiteral("%1 ms").arg(nElapsed)));
    QVERIFY(!mpPort->isOpen());
    QCOMPARE(int(mpPort->writeString("x")), -1);
}

// Another thread gives the port up while a read waits on a silent line: the read fails at once instead of
// waiting out its limit, and so does every later one until the canceller is reset.
void tst_tcSerialDevice::cancelEndsWaits()
{
    tcWaitCanceller cCanceller;
    QVERIFY(cCanceller.fd() >= 0);
    QCOMPARE(int(mpPort->open(portPath().constData(), 19200)), 1);
    mpPort->setCanceller(&cCanceller);
    const quint32 nLimitMs = 30000;
    // The 100 ms let the read below start waiting first. Should cancel() come earlier all the
    // same, the result does not change, because the cancelled state lasts until reset().
    std::thread cOther([&cCanceller] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cCanceller.cancel();
    });
    QElapsedTimer cClock;
    cClock.start();
    char aBuffer[13] = {};
    const int nResult = mpPort->readString(aBuffer, '^', 12, nLimitMs);
    const qint64 nElapsed = cClock.elapsed();
    cOther.join();
    QCOMPARE(nResult, -2);
    QVERIFY2(nElapsed < nLimitMs / 2, qPrintable(QStringLiteral("%1 ms").arg(nElapsed)));
    // A read that waited on the silent line would return 0 after 30 s; -2 shows that the port is
    // still cancelled.
    QCOMPARE(mpPort->read(aBuffer, 12, nLimitMs), -2);
    // Reset: the port waits again, and reads what comes.
    cCanceller.reset();
    QVERIFY(mpPeer->write("ab^"));
    QCOMPARE(mpPort->readString(aBuffer, '^', 12, 5000), 3);
    // Cancelling gives the same -2 as a hang-up but leaves the port open, so reading goes on
    // without a new open().
    QVERIFY(mpPort->isOpen());
}

void tst_tcSerialDevice::timeOfDay()
{
    qint32 nSeconds = 0;
    // Starts outside the valid range, so a call that leaves it untouched fails the checks below.
    qint32 nMicro = -1;
    const qint64 nBefore = QDateTime::currentSecsSinceEpoch();
    QCOMPARE(tcSerialDevice::timeOfDay(nSeconds, nMicro), 0);
    // The clock is read before and after the call, so a second that ticks over in between does not
    // break the test.
    QVERIFY(nSeconds >= nBefore && nSeconds <= QDateTime::currentSecsSinceEpoch());
    QVERIFY(nMicro >= 0 && nMicro < 1000000);
    QCOMPARE(nMicro % 1000, 0); // millisecond resolution
}

QTEST_GUILESS_MAIN(tst_tcSerialDevice)
#include "tst_tcSerialDevice.moc"

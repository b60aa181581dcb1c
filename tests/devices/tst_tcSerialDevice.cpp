// tcSerialDevice against the simulator's pseudo-terminal peer.
#include "devices/tcSerialDevice.h"
#include "sim/lib/tcSimLink.h"

#include <QSignalSpy>
#include <QtTest>

#include <cstring>
#include <memory>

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
    void timeOfDay();

private:
    QByteArray portPath() const { return mpPeer->address().toLocal8Bit(); }

    std::unique_ptr<tcSimPtyLink> mpPeer;
    std::unique_ptr<tcSerialDevice> mpPort;
};

void tst_tcSerialDevice::init()
{
    mpPeer.reset(new tcSimPtyLink);
    QString cError;
    QVERIFY2(mpPeer->open(&cError), qPrintable(cError));
    mpPort.reset(new tcSerialDevice);
}

void tst_tcSerialDevice::cleanup()
{
    mpPort.reset();
    mpPeer.reset();
}

void tst_tcSerialDevice::devicePath_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::newRow("name under /dev") << "ttyUSB0" << "/dev/ttyUSB0";
    QTest::newRow("pts") << "pts/3" << "/dev/pts/3";
    QTest::newRow("absolute /dev") << "/dev/ttyS0" << "/dev/ttyS0";
    QTest::newRow("other folder") << "/tmp/ttyS0" << "";
    QTest::newRow("parent step") << "../etc/passwd" << "";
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
    QCOMPARE(int(mpPort->open(name.constData(), 19200)), -1);
    QVERIFY(!mpPort->isOpen());
}

void tst_tcSerialDevice::openHeldByAnotherOpener()
{
    QCOMPARE(int(mpPort->open(portPath().constData(), 19200)), 1);
    tcSerialDevice cSecond;
    QCOMPARE(int(cSecond.open(portPath().constData(), 19200)), -2);
    QVERIFY(!cSecond.isOpen());
    // The port is free again once the first opener closes it.
    mpPort->close();
    QCOMPARE(int(cSecond.open(portPath().constData(), 19200)), 1);
}

void tst_tcSerialDevice::openNotATerminal()
{
    // A device that exists but has no line settings; the handle stays open until close.
    QCOMPARE(int(mpPort->open("/dev/null", 19200)), -3);
    QVERIFY(mpPort->isOpen());
    mpPort->close();
    QVERIFY(!mpPort->isOpen());
}

void tst_tcSerialDevice::openUnsupportedRate()
{
    QCOMPARE(int(mpPort->open(portPath().constData(), 12345)), -5);
    mpPort->close();
    QCOMPARE(int(mpPort->open(portPath().constData(), 115200)), 1);
}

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
    QVERIFY(mpPeer->write(incoming));
    QByteArray cBuffer(12 + 1 + 4, '#');
    QCOMPARE(mpPort->readString(cBuffer.data(), '\r', 12, limit), result);
    // Always terminated right after the bytes read, also after -3.
    QCOMPARE(cBuffer.at(text.size()), '\0');
    QCOMPARE(QByteArray(cBuffer.constData()), text);
    QCOMPARE(cBuffer.at(13), '#');
}

void tst_tcSerialDevice::readStringSilenceTimesOut()
{
    QCOMPARE(int(mpPort->open(portPath().constData(), 19200)), 1);
    char aBuffer[33];
    std::memset(aBuffer, '#', sizeof aBuffer);
    QCOMPARE(mpPort->readString(aBuffer, '\r', 32, 300), 0);
    QCOMPARE(aBuffer[0], '\0');
}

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
    char aBuffer[1] = {'#'};
    QCOMPARE(mpPort->readString(aBuffer, '\r', 0, 500), -3);
    QCOMPARE(aBuffer[0], '\0');
    QCOMPARE(mpPort->readString(aBuffer, '\r', 0, 0), -3);
}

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
    const QByteArray cHuge(4 * 1024 * 1024, 'x');
    QCOMPARE(int(mpPort->writeString(cHuge.constData())), -1);
    mpPort->close();
    QCOMPARE(int(mpPort->writeString("x")), -1);
}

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

void tst_tcSerialDevice::timeOfDay()
{
    qint32 nSeconds = 0;
    qint32 nMicro = -1;
    const qint64 nBefore = QDateTime::currentSecsSinceEpoch();
    QCOMPARE(tcSerialDevice::timeOfDay(nSeconds, nMicro), 0);
    QVERIFY(nSeconds >= nBefore && nSeconds <= QDateTime::currentSecsSinceEpoch());
    QVERIFY(nMicro >= 0 && nMicro < 1000000);
    QCOMPARE(nMicro % 1000, 0); // millisecond resolution
}

QTEST_GUILESS_MAIN(tst_tcSerialDevice)
#include "tst_tcSerialDevice.moc"

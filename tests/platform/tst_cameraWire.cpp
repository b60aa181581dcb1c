// The camera framing, byte by byte against its layout: the library and the simulated service share this one
// definition, so only the written layout can tell a change of the wire.
#include "platform/camera/tnCameraWire.h"
#include "sim/lib/camera/tnSimCameraWire.h"

#include <QtTest>

class tst_cameraWire : public QObject
{
    Q_OBJECT

private slots:
    void headerLayout();
    void takeFrame_data();
    void takeFrame();
    void serviceSeesTheSameDefinition();
};

void tst_cameraWire::headerLayout()
{
    const QByteArray cFrame = tnCameraWire::frame(tnCameraWire::GetAttr | tnCameraWire::cnReplyBit, 0x01020304u,
                                                  QByteArray("\xAA\xBB", 2));
    // "RZC1", type u16, zero u16, request id u32, payload length u32 (little-endian), then the payload.
    const QByteArray cExpected = QByteArray("RZC1", 4) + QByteArray("\x84\x00", 2) + QByteArray("\x00\x00", 2) +
                                 QByteArray("\x04\x03\x02\x01", 4) + QByteArray("\x02\x00\x00\x00", 4) +
                                 QByteArray("\xAA\xBB", 2);
    QCOMPARE(cFrame.toHex(' '), cExpected.toHex(' '));
    QCOMPARE(tnCameraWire::cnHeaderSize, 16);
    QCOMPARE(tnCameraWire::cnSlotHeader, 64);
    QCOMPARE(int(tnCameraWire::Frame), 0x90);
    QCOMPARE(int(tnCameraWire::FrameError), 0x91);
    QCOMPARE(int(tnCameraWire::Attach), 0x0C);
}

void tst_cameraWire::takeFrame_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("result");
    const QByteArray cWhole = tnCameraWire::frame(tnCameraWire::Open, 7, QByteArray("abc"));
    QTest::newRow("whole") << cWhole << 1;
    QTest::newRow("header cut") << cWhole.left(10) << 0;
    QTest::newRow("payload cut") << cWhole.left(17) << 0;
    QByteArray cMagic = cWhole;
    cMagic[0] = 'X';
    QTest::newRow("bad magic") << cMagic << -1;
    QByteArray cZero = cWhole;
    cZero[6] = 1;
    QTest::newRow("reserved not zero") << cZero << -1;
}

void tst_cameraWire::takeFrame()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, result);
    // A whole message is followed by the next one, which stays in the buffer.
    const QByteArray cNext = tnCameraWire::frame(tnCameraWire::Close, 8);
    QByteArray cBuffer = result == 1 ? bytes + cNext : bytes;
    quint16 nType = 0;
    quint32 nId = 0;
    QByteArray cPayload;
    QCOMPARE(tnCameraWire::takeFrame(cBuffer, nType, nId, cPayload), result);
    if (result == 1) {
        QCOMPARE(int(nType), int(tnCameraWire::Open));
        QCOMPARE(nId, 7u);
        QCOMPARE(cPayload, QByteArray("abc"));
        QCOMPARE(cBuffer, cNext);
    } else if (result == 0) {
        QCOMPARE(cBuffer, bytes);
    }
}

void tst_cameraWire::serviceSeesTheSameDefinition()
{
    QCOMPARE(tnSimCameraWire::cnMagic, tnCameraWire::cnMagic);
    QCOMPARE(tnSimCameraWire::frame(tnSimCameraWire::Start, 3), tnCameraWire::frame(tnCameraWire::Start, 3));
}

QTEST_GUILESS_MAIN(tst_cameraWire)
#include "tst_cameraWire.moc"

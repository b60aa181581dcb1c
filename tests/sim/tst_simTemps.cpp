// The simulated temperature controller and board service on their own, through a plain serial port and
// the board layer: the protocol details a device class relies on, and the simulated physics.
#include "devices/tcSerialDevice.h"
#include "sim/lib/tcSimInstrument.h"
#include "sim/lib/tcSimTempCtrl.h"
#include "tcSimThread.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Talks to the simulated temperature controller in raw frames over a serial port, while the
// instrument runs in a thread of its own because the port's reads block. frame() builds a request,
// exchange() sends it and waits for the reply, and readRegister() turns the reply's value field
// into a number. Changes to the simulated world go through the control channel or call(), not
// straight from the test thread.
class tst_simTemps : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void badChecksumIsRefused();
    void replyFormat_data();
    void replyFormat();
    void temperatureFollowsSetPoint();
    void iniDirPointsAtTheDevices();

private:
    QByteArray exchange(const QByteArray &arFrame);
    static QByteArray frame(const QByteArray &arCode, qint32 anValue);
    int readRegister(const QByteArray &arCode);

    std::unique_ptr<tcSimThread> mpSim;
    std::unique_ptr<tcSerialDevice> mpPort;
};

void tst_simTemps::init()
{
    mpSim.reset(new tcSimThread);
    QString cError;
    QVERIFY2(mpSim->startInstrument({"tempctrl900", "daq"}, cError), qPrintable(cError));
    mpPort.reset(new tcSerialDevice);
    // open() returns 1 on success. The temporary byte array with the name lives until the call is
    // over.
    QCOMPARE(int(mpPort->open(mpSim->portName("tempctrl900").toLocal8Bit().constData(), 19200)), 1);
}

void tst_simTemps::cleanup()
{
    // The port is closed before the simulator that holds its other end goes away.
    mpPort.reset();
    mpSim.reset();
}

QByteArray tst_simTemps::frame(const QByteArray &arCode, qint32 anValue)
{
    // The cast gives negative values their two's complement form: -500 becomes fffffe0c, and 2500
    // is padded to 000009c4. The checksum covers these twelve characters, without the leading
    // star.
    const QByteArray cBody = "00" + arCode + QByteArray::number(quint32(anValue), 16).rightJustified(8, '0');
    return "*" + cBody + tcSimTempCtrl::checksum(cBody) + "\r";
}

QByteArray tst_simTemps::exchange(const QByteArray &arFrame)
{
    // A failed write and a read that brings nothing both return an empty array, so callers check
    // the size.
    if (mpPort->writeString(arFrame.constData()) != 1)
        return QByteArray();
    // A reply has 12 characters: the star, eight digits, two of checksum and the closing ^. The
    // buffer holds one more.
    char aReply[13];
    const int nRead = mpPort->readString(aReply, '^', 12, 5000);
    return nRead > 0 ? QByteArray(aReply, nRead) : QByteArray();
}

int tst_simTemps::readRegister(const QByteArray &arCode)
{
    const QByteArray cReply = exchange(frame(arCode, 0));
    // Parsed as unsigned and then cast, since fffffe0c does not fit a signed parse but turns into
    // -500 this way. A reply of the wrong length gives -999999.
    return cReply.size() == 12 ? int(cReply.mid(1, 8).toUInt(nullptr, 16)) : -999999;
}

void tst_simTemps::badChecksumIsRefused()
{
    QByteArray cFrame = frame("10", 2500);
    // Position 13 is the first checksum digit, after the star and twelve characters. The choice
    // between 0 and 1 makes sure that the digit really changes.
    cFrame[13] = cFrame.at(13) == '0' ? '1' : '0';
    QCOMPARE(exchange(cFrame).mid(0, 9), QByteArray("*XXXXXXXX"));
    // Nothing was taken.
    QCOMPARE(readRegister("40"), 2500);
}

void tst_simTemps::replyFormat_data()
{
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("field");
    QTest::newRow("write echoes") << QByteArray("10") << 2600 << QByteArray("00000a28");
    QTest::newRow("negative echoes") << QByteArray("10") << -500 << QByteArray("fffffe0c");
    QTest::newRow("version") << QByteArray("00") << 0 << QByteArray("00000302");
}

void tst_simTemps::replyFormat()
{
    QFETCH(QByteArray, code);
    QFETCH(int, value);
    QFETCH(QByteArray, field);
    const QByteArray cReply = exchange(frame(code, value));
    QCOMPARE(cReply.size(), 12);
    QCOMPARE(cReply.at(0), '*');
    QCOMPARE(cReply.mid(1, 8), field);
    // In a reply the checksum covers the eight digits alone; there is no address or code as in a
    // request.
    QCOMPARE(cReply.mid(9, 2), tcSimTempCtrl::checksum(field));
    QCOMPARE(cReply.at(11), '^');
}

void tst_simTemps::temperatureFollowsSetPoint()
{
    // Holder and room start equal at 22 degrees, so a later rise can come just from the
    // controller.
    QVERIFY(mpSim->control(R"({"cmd":"set","name":"temp.lensHolder","value":22.0})"));
    QVERIFY(mpSim->control(R"({"cmd":"set","name":"temp.ambient","value":22.0})"));
    // 5R6-900: hundredths of a degree.
    QVERIFY(qAbs(readRegister("01") - 2200) <= 5);
    exchange(frame("10", 3000));
    // The set point is 30.00 degrees; passing 23.00 is proof enough and saves waiting for it to
    // settle.
    QTRY_VERIFY_WITH_TIMEOUT(readRegister("01") > 2300, 30000);
    QVERIFY(readRegister("04") > 0);
    // Output off: back towards the room.
    exchange(frame("1d", 0));
    const int nWarm = readRegister("01");
    // Half a degree down is within reach: the holder was above 23 degrees and the room is at 22.
    QTRY_VERIFY_WITH_TIMEOUT(readRegister("01") < nWarm - 50, 30000);
    QCOMPARE(readRegister("04"), 0);
    // The board's lens-holder channel sees the same temperature.
    const double dHolder = mpSim->call([this] { return mpSim->instrument()->world()->number("temp.lensHolder"); });
    // Still between the room and the set point of 30.
    QVERIFY(dHolder > 22.0 && dHolder < 30.0);
}

void tst_simTemps::iniDirPointsAtTheDevices()
{
    QTemporaryDir cDir;
    QVERIFY(cDir.isValid());
    QString cError;
    // Runs in the simulator's thread, where the instrument lives; the captured references stay
    // valid because the result is waited for.
    QVERIFY2(mpSim->call([&] { return mpSim->instrument()->writeIniDir(cDir.path(), &cError); }), qPrintable(cError));
    QSettings cIni(cDir.filePath("qel.ini"), QSettings::IniFormat);
    QCOMPARE(cIni.value("TempCtrlWetCell/enabled").toBool(), true);
    QCOMPARE(cIni.value("TempCtrlWetCell/port").toString(), mpSim->portName("tempctrl900"));
    QCOMPARE(cIni.value("TempCtrlWetCell/Model").toString(), QStringLiteral("5R6-900"));
    QCOMPARE(cIni.value("csTempRec/enabled").toBool(), true);
    QCOMPARE(cIni.value("csTempRec/boardAddress").toString(), mpSim->address("daq"));
    QCOMPARE(cIni.value("csTempRec/sensor/size").toInt(), 8);
}

QTEST_GUILESS_MAIN(tst_simTemps)
#include "tst_simTemps.moc"

// The simulator's frame: world model, endpoints on a pseudo-terminal and loopback TCP, faults, the
// control channel, and the rize4-sim program with the settings files it writes.
#include "core/tcSettings.h"
#include "devices/tcSerialDevice.h"
#include "sim/lib/tcSimInstrument.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

namespace
{
// Line-based JSON client of the control channel.
class tcControlClient
{
public:
    // Waits up to ten seconds and returns false if no connection comes about. The wait also works
    // with the simulator in this thread, because the system completes the TCP handshake for a
    // listening socket before the listener accepts it.
    bool connectTo(quint16 anPort)
    {
        mcSocket.connectToHost(QHostAddress::LocalHost, anPort);
        return mcSocket.waitForConnected(10000);
    }
    // Sends one request and waits for one answer line, so requests go strictly one after another.
    // With no complete line after ten seconds the parse fails or finds nothing and an empty object
    // comes back; its "ok" then reads as false, as for a refused request.
    QJsonObject ask(const QByteArray &arLine)
    {
        // The newline ends the request, so arLine must not contain one itself.
        mcSocket.write(arLine + '\n');
        QElapsedTimer cClock;
        cClock.start();
        // The simulator may run in this thread: wait with the event loop turning.
        while (!mcSocket.canReadLine() && cClock.elapsed() < 10000)
            QTest::qWait(5);
        return QJsonDocument::fromJson(mcSocket.readLine()).object();
    }
    // Compact output matters: the indented form spreads over several lines, and each would go out
    // as a request of its own.
    QJsonObject ask(const QJsonObject &arRequest) { return ask(QJsonDocument(arRequest).toJson(QJsonDocument::Compact)); }

    // One connection serves all calls of ask(), so a test can check that the channel survives an
    // earlier bad request.
    QTcpSocket mcSocket;
};

// Names the fault by its text form, as the control channel takes it; tests that hold the endpoint
// itself use teFault instead.
QJsonObject faultRequest(const QString &arEndpoint, const QString &arFault)
{
    return QJsonObject{{"cmd", "fault"}, {"endpoint", arEndpoint}, {"fault", arFault}};
}

// The name must belong to an existing endpoint, since the result is used without a check. A
// pseudo-terminal endpoint gives 0 here.
quint16 tcpPortOf(tcSimInstrument &arSim, const QString &arName)
{
    return arSim.endpoint(arName)->link()->tcpPort();
}
} // namespace

// Qt Test runs the private slots as tests, in the order declared, and feeds each one from the slot
// of the same name with _data, if there is one. Tests up to installationTakesCameraScale mostly
// build a tcSimInstrument in this process, so their waits have to turn the event loop; the program
// tests start rize4-sim as a separate process and see only its output, files and connections.
class tst_simFrame : public QObject
{
    Q_OBJECT

private slots:
    void worldChecksValues_data();
    void worldChecksValues();
    void worldSignalsOnlyChanges();
    void ptyEndpointEchoesThroughSerialPort();
    void tcpEndpointFaults();
    void refusedAndDroppedConnections();
    void controlChannel_data();
    void controlChannel();
    void controlChannelWorldAndReceived();
    void unknownOptionsRefused();
    void programWritesSettingsAndStopsCleanly();
    void installationTakesCameraScale_data();
    void installationTakesCameraScale();
    void programStopsOnSignal_data();
    void programStopsOnSignal();
    void programHelpAndBadArguments_data();
    void programHelpAndBadArguments();

private:
    // Starts with default options, which provide the endpoints "echo" on a pseudo-terminal and
    // "echo-tcp" on TCP that the tests rely on.
    void startSim(tcSimInstrument &arSim)
    {
        QString cError;
        QVERIFY2(arSim.start(tsSimOptions(), &cError), qPrintable(cError));
    }
};

void tst_simFrame::worldChecksValues_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("stage in travel") << "stage.x" << QVariant(3.5) << true;
    QTest::newRow("stage beyond travel") << "stage.x" << QVariant(25.5) << false;
    // Numbers given as text must pass, because start options carry world values as text, as
    // installationTakesCameraScale does with "130.5".
    QTest::newRow("stage as text number") << "stage.y" << QVariant("7.25") << true;
    QTest::newRow("stage not a number") << "stage.y" << QVariant("far") << false;
    QTest::newRow("brightness whole") << "lighting.brightness" << QVariant(1000) << true;
    // A whole-number value refuses 10.5 rather than rounding it.
    QTest::newRow("brightness fraction") << "lighting.brightness" << QVariant(10.5) << false;
    QTest::newRow("brightness negative") << "lighting.brightness" << QVariant(-1) << false;
    QTest::newRow("laser true") << "laser.on" << QVariant(true) << true;
    QTest::newRow("laser text") << "laser.on" << QVariant("true") << true;
    QTest::newRow("laser bad text") << "laser.on" << QVariant("maybe") << false;
    // NaN needs its own row: it compares false with both limits, so a plain "below minimum or
    // above maximum" test would let it through.
    QTest::newRow("not a number") << "temp.ambient" << QVariant(qQNaN()) << false;
    QTest::newRow("undeclared") << "stage.z" << QVariant(1.0) << false;
}

void tst_simFrame::worldChecksValues()
{
    QFETCH(QString, name);
    QFETCH(QVariant, value);
    QFETCH(bool, accepted);
    tcSimWorld cWorld;
    // Taken before set() because both outcomes are judged against it: an accepted value must keep
    // this type, so text such as "7.25" may not be stored as text, and a refused one must leave
    // this value in place.
    const QVariant cBefore = cWorld.value(name);
    QString cError;
    QCOMPARE(cWorld.set(name, value, &cError), accepted);
    // The error text is filled exactly when the value is refused.
    QCOMPARE(cError.isEmpty(), accepted);
    if (accepted)
        QCOMPARE(cWorld.value(name).userType(), cBefore.userType()); // stored in the declared type
    else
        QCOMPARE(cWorld.value(name), cBefore);
}

void tst_simFrame::worldSignalsOnlyChanges()
{
    tcSimWorld cWorld;
    QSignalSpy cSpy(&cWorld, &tcSimWorld::valueChanged);
    cWorld.setStagePosition(1.0, 2.0);
    // One signal for each coordinate. The count of 2 holds only while the start position differs
    // from 1.0 in x and from 2.0 in y.
    QCOMPARE(cSpy.count(), 2);
    cWorld.setStagePosition(1.0, 2.0);
    // Setting the same position again adds no signal, so the count stays at 2.
    QCOMPARE(cSpy.count(), 2);
    QCOMPARE(cWorld.stageX(), 1.0);
    QCOMPARE(cWorld.stageY(), 2.0);
    // A later declaration of an existing name keeps its value.
    cWorld.declare("stage.x", 9.0, 0.0, 25.0);
    QCOMPARE(cWorld.stageX(), 1.0);
}

void tst_simFrame::ptyEndpointEchoesThroughSerialPort()
{
    tcSimInstrument cSim;
    startSim(cSim);
    tcSimEndpoint *pEcho = cSim.endpoint("echo");
    QVERIFY(pEcho);
    QCOMPARE(pEcho->link()->kind(), QString("pty"));
    // portName() is the address without its "/dev/" prefix.
    QCOMPARE("/dev/" + pEcho->link()->portName(), pEcho->link()->address());
    QCOMPARE(pEcho->link()->tcpPort(), quint16(0));

    tcSerialDevice cPort;
    const QByteArray cPath = pEcho->link()->address().toLocal8Bit();
    // The device class reports success as 1, not as zero.
    QCOMPARE(int(cPort.open(cPath.constData(), 19200)), 1);
    QCOMPARE(int(cPort.writeString("hello\n")), 1);
    // Waits for the request before reading: this macro turns the event loop, which an endpoint
    // living in this thread needs to take the line and answer it.
    QTRY_COMPARE_WITH_TIMEOUT(pEcho->received(), QByteArray("hello\n"), 10000);
    // Room for the 32 characters asked of readString() and a terminating zero, as the buffer is
    // read as a C string below.
    char aBuffer[33];
    // The count includes the end character: five letters and the newline make 6.
    QCOMPARE(cPort.readString(aBuffer, '\n', 32, 5000), 6);
    QCOMPARE(QByteArray(aBuffer), QByteArray("hello\n"));

    // Garbled: same length, end character kept, content altered.
    QVERIFY(pEcho->setFault(tcSimEndpoint::teFault::Garble));
    QCOMPARE(int(cPort.writeString("status\n")), 1);
    // received() keeps growing across requests and faults, so the earlier "hello\n" is still in
    // front.
    QTRY_COMPARE_WITH_TIMEOUT(pEcho->received(), QByteArray("hello\nstatus\n"), 10000);
    QCOMPARE(cPort.readString(aBuffer, '\n', 32, 5000), 7);
    QVERIFY(QByteArray(aBuffer) != "status\n");

    // Silence: the request arrives, nothing answers.
    QVERIFY(pEcho->setFault(tcSimEndpoint::teFault::Silence));
    // Clearing lets the next check match "ping\n" alone.
    pEcho->clearReceived();
    QCOMPARE(int(cPort.writeString("ping\n")), 1);
    QTRY_COMPARE_WITH_TIMEOUT(pEcho->received(), QByteArray("ping\n"), 10000);
    // The request has already arrived by now, so the 0 after 200 ms means no answer, not a late
    // delivery.
    QCOMPARE(cPort.readString(aBuffer, '\n', 32, 200), 0);

    // The port can be closed and opened again (the simulator keeps the terminal alive).
    cPort.close();
    QVERIFY(pEcho->setFault(tcSimEndpoint::teFault::None));
    // The same path must still lead to the endpoint after close(); a terminal created anew could
    // have another name.
    QCOMPARE(int(cPort.open(cPath.constData(), 19200)), 1);
    QCOMPARE(int(cPort.writeString("again\n")), 1);
    // Checks only the end, since nothing cleared the buffer after "ping\n".
    QTRY_VERIFY_WITH_TIMEOUT(pEcho->received().endsWith("again\n"), 10000);
    QCOMPARE(cPort.readString(aBuffer, '\n', 32, 5000), 6);
}

void tst_simFrame::tcpEndpointFaults()
{
    tcSimInstrument cSim;
    startSim(cSim);
    const quint16 nPort = tcpPortOf(cSim, "echo-tcp");
    QVERIFY(nPort != 0);
    QTcpSocket cSocket;
    cSocket.connectToHost(QHostAddress::LocalHost, nPort);
    QVERIFY(cSocket.waitForConnected(10000));
    // Sends arLine and collects the reply until anExpected bytes are there or ten seconds have
    // passed. The loop tests its condition last, so even an expected size of 0 turns the event
    // loop once and picks up an answer that came too early.
    auto exchange = [&](const QByteArray &arLine, int anExpected) {
        cSocket.write(arLine);
        QByteArray cGot;
        QElapsedTimer cClock;
        cClock.start();
        do {
            QTest::qWait(5);
            cGot += cSocket.readAll();
        } while (cGot.size() < anExpected && cClock.elapsed() < 10000);
        return cGot;
    };
    QCOMPARE(exchange("abc\n", 4), QByteArray("abc\n"));
    // Two lines in one packet and one line split over two are framed correctly.
    QCOMPARE(exchange("x\ny\n", 4), QByteArray("x\ny\n"));
    // Without an end character the endpoint must hold "par" back; the next call completes it to
    // "part\n", 5 bytes.
    QCOMPARE(exchange("par", 0), QByteArray());
    QCOMPARE(exchange("t\n", 5), QByteArray("part\n"));
    QVERIFY(cSim.endpoint("echo-tcp")->setFault(tcSimEndpoint::teFault::Short));
    // Of the 9 bytes sent, 4 come back, without the end character, so a reader waiting for the
    // newline would not find one.
    QCOMPARE(exchange("12345678\n", 4), QByteArray("1234"));
    QVERIFY(cSim.endpoint("echo-tcp")->setFault(tcSimEndpoint::teFault::OutOfRange));
    // The reply is longer than the request, 9 bytes for 4, and keeps its newline: the line is well
    // formed and only the number is absurd.
    QCOMPARE(exchange("1.5\n", 9), QByteArray("9.99e+99\n"));
}

void tst_simFrame::refusedAndDroppedConnections()
{
    tcSimInstrument cSim;
    startSim(cSim);
    tcSimEndpoint *pEcho = cSim.endpoint("echo-tcp");
    // Read once and used for all three connections: the endpoint must listen on the same port
    // again after Refuse.
    const quint16 nPort = tcpPortOf(cSim, "echo-tcp");

    QTcpSocket cSocket;
    cSocket.connectToHost(QHostAddress::LocalHost, nPort);
    QVERIFY(cSocket.waitForConnected(10000));
    QVERIFY(pEcho->setFault(tcSimEndpoint::teFault::Drop));
    // Drop acts on a connection that is already open, without any request being sent.
    QTRY_COMPARE_WITH_TIMEOUT(cSocket.state(), QAbstractSocket::UnconnectedState, 10000);

    QVERIFY(pEcho->setFault(tcSimEndpoint::teFault::Refuse));
    QTcpSocket cRefused;
    cRefused.connectToHost(QHostAddress::LocalHost, nPort);
    QVERIFY(!cRefused.waitForConnected(10000));
    // waitForConnected() is also false after a timeout; the error code shows that the connection
    // was actively refused.
    QCOMPARE(cRefused.error(), QAbstractSocket::ConnectionRefusedError);

    // Clearing the fault must bring the listener back, and the echo line below shows that the new
    // connection is served as well.
    QVERIFY(pEcho->setFault(tcSimEndpoint::teFault::None));
    QTcpSocket cAgain;
    cAgain.connectToHost(QHostAddress::LocalHost, nPort);
    QVERIFY(cAgain.waitForConnected(10000));
    cAgain.write("back\n");
    QTRY_COMPARE_WITH_TIMEOUT(pEcho->received(), QByteArray("back\n"), 10000);
}

void tst_simFrame::controlChannel_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("ok");
    // Holds a part of the expected error text, not the whole message.
    QTest::addColumn<QString>("error");
    QTest::newRow("ping") << QByteArray(R"({"cmd":"ping"})") << true << "";
    QTest::newRow("malformed") << QByteArray(R"({"cmd":)") << false << "not a JSON object";
    // Valid JSON, but an array: it gets the same error as text that cannot be parsed.
    QTest::newRow("not an object") << QByteArray(R"([1,2])") << false << "not a JSON object";
    QTest::newRow("unknown command") << QByteArray(R"({"cmd":"explode"})") << false << "unknown command";
    QTest::newRow("unknown endpoint") << QByteArray(R"({"cmd":"fault","endpoint":"nope","fault":"silence"})")
                                      << false << "unknown endpoint";
    QTest::newRow("unknown fault") << QByteArray(R"({"cmd":"fault","endpoint":"echo","fault":"melt"})") << false
                                   << "unknown fault";
    QTest::newRow("fault") << QByteArray(R"({"cmd":"fault","endpoint":"echo","fault":"garble"})") << true << "";
    QTest::newRow("set out of range") << QByteArray(R"({"cmd":"set","name":"stage.x","value":99})") << false
                                      << "must lie in";
    QTest::newRow("set unknown") << QByteArray(R"({"cmd":"set","name":"warp","value":1})") << false
                                 << "unknown world value";
    QTest::newRow("get unknown") << QByteArray(R"({"cmd":"get","name":"warp"})") << false << "unknown world value";
}

void tst_simFrame::controlChannel()
{
    QFETCH(QByteArray, request);
    QFETCH(bool, ok);
    QFETCH(QString, error);
    tcSimInstrument cSim;
    startSim(cSim);
    tcControlClient cControl;
    QVERIFY(cControl.connectTo(cSim.controlPort()));
    const QJsonObject cAnswer = cControl.ask(request);
    QCOMPARE(cAnswer.value("ok").toBool(), ok);
    // A missing answer also reads as not ok, so for the refused rows it is the error text that
    // proves the channel replied.
    QVERIFY2(cAnswer.value("error").toString().contains(error), qPrintable(cAnswer.value("error").toString()));
    // The channel keeps serving after a bad request.
    QCOMPARE(cControl.ask(R"({"cmd":"ping"})").value("ok").toBool(), true);
}

void tst_simFrame::controlChannelWorldAndReceived()
{
    tcSimInstrument cSim;
    startSim(cSim);
    tcControlClient cControl;
    QVERIFY(cControl.connectTo(cSim.controlPort()));

    // Set up before the command, so that it counts the one change made through the channel.
    QSignalSpy cChanged(cSim.world(), &tcSimWorld::valueChanged);
    QVERIFY(cControl.ask(R"({"cmd":"set","name":"stage.x","value":3.25})").value("ok").toBool());
    QCOMPARE(cSim.world()->stageX(), 3.25);
    QCOMPARE(cChanged.count(), 1);
    QCOMPARE(cControl.ask(R"({"cmd":"get","name":"stage.x"})").value("value").toDouble(), 3.25);
    // Without a name, "get" returns the whole world as an object keyed by value name.
    QCOMPARE(cControl.ask(R"({"cmd":"get"})").value("world").toObject().value("lens.diameter").toDouble(), 12.0);

    const QJsonArray cEndpoints = cControl.ask(R"({"cmd":"endpoints"})").value("endpoints").toArray();
    QCOMPARE(cEndpoints.size(), cSim.endpoints().size());
    // The list order counts here: "echo" must be the first endpoint reported.
    QCOMPARE(cEndpoints.at(0).toObject().value("address").toString(), cSim.endpoint("echo")->link()->address());

    // What an endpoint received, byte for byte, and cleared on request.
    QTcpSocket cDevice;
    cDevice.connectToHost(QHostAddress::LocalHost, tcpPortOf(cSim, "echo-tcp"));
    QVERIFY(cDevice.waitForConnected(10000));
    // The literal is split because "\xffA" would be read as one longer hex escape. The explicit
    // length of 4 covers 0x01, 0xff, 'A' and the newline.
    cDevice.write(QByteArray("\x01\xff" "A\n", 4));
    // The control connection is separate from the device's, so the bytes must have arrived before
    // the channel is asked about them.
    QTRY_COMPARE_WITH_TIMEOUT(cSim.endpoint("echo-tcp")->received().size(), 4, 10000);
    const QJsonObject cReceived = cControl.ask(R"({"cmd":"received","endpoint":"echo-tcp","clear":true})");
    QCOMPARE(QByteArray::fromBase64(cReceived.value("base64").toString().toLatin1()), QByteArray("\x01\xff" "A\n", 4));
    // "data" carries each byte as the character of the same code, so 0xff survives the way through
    // Latin-1; "base64" gives the same bytes independent of any text encoding.
    QCOMPARE(cReceived.value("data").toString().toLatin1(), QByteArray("\x01\xff" "A\n", 4));
    // "clear" in the request before took effect only after its answer was filled; now nothing is
    // left.
    QCOMPARE(cControl.ask(R"({"cmd":"received","endpoint":"echo-tcp"})").value("data").toString(), QString());

    // A fault set on the channel takes effect on the device's link.
    QVERIFY(cControl.ask(faultRequest("echo-tcp", "short")).value("ok").toBool());
    // Discards the echo of the four earlier bytes, which would otherwise stand in front of "abcd".
    cDevice.readAll();
    cDevice.write("abcdefgh\n");
    QByteArray cGot;
    // The macro evaluates its expression repeatedly, so each pass adds what has newly come in.
    // Comparing readAll() alone would fail if the reply arrived in pieces.
    QTRY_COMPARE_WITH_TIMEOUT((cGot += cDevice.readAll()), QByteArray("abcd"), 10000);
}

void tst_simFrame::unknownOptionsRefused()
{
    struct tsCase
    {
        // Part of the error text that start() must give.
        const char *mpWhy;
        tsSimOptions msOptions;
    };
    tsSimOptions sKind;
    sKind.mcDevices << "teleporter";
    tsSimOptions sFaultEndpoint;
    sFaultEndpoint.mcFaults.insert("nope", "silence");
    tsSimOptions sFaultName;
    sFaultName.mcFaults.insert("echo", "melt");
    tsSimOptions sPortOfPty;
    // "echo" is a pseudo-terminal, so a TCP port for it must be refused although the endpoint
    // exists.
    sPortOfPty.mcTcpPorts.insert("echo", 40000);
    for (const tsCase &rCase : {tsCase{"unknown device kind", sKind}, tsCase{"unknown endpoint", sFaultEndpoint},
                                tsCase{"unknown fault", sFaultName}, tsCase{"no TCP endpoint", sPortOfPty}}) {
        // A fresh instrument for each case keeps one failed start from influencing the next.
        tcSimInstrument cSim;
        QString cError;
        QVERIFY(!cSim.start(rCase.msOptions, &cError));
        QVERIFY2(cError.contains(QLatin1String(rCase.mpWhy)), qPrintable(cError));
    }
}

void tst_simFrame::installationTakesCameraScale_data()
{
    QTest::addColumn<QString>("scale");
    QTest::addColumn<double>("expected");
    // The first row leaves mcWorld without an entry, so the simulator's own scale of 152.7 must
    // reach the file.
    QTest::newRow("simulator's default") << QString() << 152.7;
    QTest::newRow("set at start") << QStringLiteral("130.5") << 130.5;
}

// The installation the simulator writes gives the camera's own scale as its pixels per millimetre, which the
// application uses until the camera is calibrated.
void tst_simFrame::installationTakesCameraScale()
{
    QFETCH(QString, scale);
    QFETCH(double, expected);
    QTemporaryDir cDir;
    QVERIFY(cDir.isValid());
    tsSimOptions sOptions;
    sOptions.mcIniDir = cDir.path();
    sOptions.mcDevices = QStringList{QStringLiteral("camera")};
    if (!scale.isEmpty())
        sOptions.mcWorld.insert(QStringLiteral("camera.pixelsPerMm"), scale);
    {
        // The inner block destroys the simulator before the file is read, so the check sees what
        // remains on disk after it has gone.
        tcSimInstrument cSim;
        QString cError;
        QVERIFY2(cSim.start(sOptions, &cError), qPrintable(cError));
    }
    const QSettings cIni(cDir.filePath("qel.ini"), QSettings::IniFormat);
    QCOMPARE(cIni.value("pixelsPerMm").toDouble(), expected);
}

void tst_simFrame::programWritesSettingsAndStopsCleanly()
{
    QTemporaryDir cDir;
    QVERIFY(cDir.isValid());
    const QString cIniDir = cDir.filePath("run/sim");
    // A key the simulator does not own survives its start.
    {
        QDir().mkpath(cIniDir);
        // The block ends before the program starts because QSettings writes pending values to the
        // file at the latest in its destructor.
        QSettings cOld(cIniDir + "/qel.ini", QSettings::IniFormat);
        cOld.setValue("ZAR/debugLevel", 2);
        cOld.setValue("zar/enabled", true);
    }
    QProcess cSim;
    // Standard error goes straight to the test's output, which leaves only standard output to be
    // collected in cOutput.
    cSim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    cSim.start(RIZE4_SIM_PROGRAM, {"--ini-dir", cIniDir, "--devices", "echo", "--fault", "echo=silence"});
    QVERIFY(cSim.waitForStarted(10000));
    QByteArray cOutput;
    // Reading takes the text out of the process's buffer, so it is gathered over the polls for the
    // checks below. The ready line must come first, as sim.json and the settings are read right
    // after it.
    QTRY_VERIFY_WITH_TIMEOUT((cOutput += cSim.readAllStandardOutput()).contains("rize4-sim: ready\n"), 30000);

    QFile cState(cIniDir + "/sim.json");
    QVERIFY(cState.open(QIODevice::ReadOnly));
    const QJsonObject cSimState = QJsonDocument::fromJson(cState.readAll()).object();
    const quint16 nControl = quint16(cSimState.value("control").toInt());
    // The control port is announced twice, on standard output and in sim.json, and both must
    // agree.
    QVERIFY(cOutput.contains(QByteArray("control tcp 127.0.0.1:") + QByteArray::number(nControl)));

    // The application's settings store reads what the simulator wrote.
    tpSettings pSettings = tcSettings::getSettings(cSimState.value("settings").toString());
    QCOMPARE(pSettings->status(), QSettings::NoError);
    const QString cGroup = tcSimInstrument::primaryGroupName();
    QVERIFY(!cGroup.isEmpty());
    QCOMPARE(pSettings->groupValue("Application", "applicationGroup").toString(), cGroup);
    QCOMPARE(pSettings->groupValue("Application", "expertGroup").toString(), cGroup);
    // This was true in the old file, so false shows that the simulator overwrote it. "zar" and
    // "ZAR" are separate groups here, and the debug level of 2 under "ZAR" stays.
    QCOMPARE(pSettings->groupValue("zar", "enabled").toBool(), false);
    QCOMPARE(pSettings->groupValue("ZAR", "debugLevel").toInt(), 2);
    const QString cLensFile = pSettings->value("lensesFile").toString();
    // "/x" is only a placeholder file name: absolutePath() cuts it off, which puts both
    // directories into the same form for comparing.
    QCOMPARE(QFileInfo(cLensFile).absolutePath(), QFileInfo(cIniDir + "/x").absolutePath());
    tpSettings pLenses = tcSettings::getSettings(cLensFile);
    QCOMPARE(pLenses->value("File Version").toString(), QString("sim-1"));
    QVERIFY(pLenses->childGroups().contains("SIM-12.0"));
    // Keys are relative to the open group, so the array and the group have to be closed again
    // before the full paths of the second type are looked up.
    pLenses->beginGroup("SIM-12.0");
    QPointF cPair;
    QVERIFY(pLenses->pointValue("CT Coeffs", cPair));
    QCOMPARE(cPair, QPointF(0, 1));
    QCOMPARE(pLenses->beginReadArray("diameters"), 1);
    pLenses->setArrayIndex(0);
    QCOMPARE(pLenses->value("diameterMM").toDouble(), 12.0);
    pLenses->endArray();
    pLenses->endGroup();
    // The second type: two layers, two nominal diameters.
    QVERIFY(pLenses->childGroups().contains(tcSimInstrument::lensTypeName(1)));
    // QSettings keeps the length of an array under its "size" key, so the count can be read
    // without opening the array.
    QCOMPARE(pLenses->value(tcSimInstrument::lensTypeName(1) + "/layers/size").toInt(), 2);
    QCOMPARE(pLenses->value(tcSimInstrument::lensTypeName(1) + "/diameters/size").toInt(), 2);

    // Endpoints accept connections; the fault from the command line holds until the channel clears it.
    QString cPtyPath, cTcpAddress;
    // The ports and the terminal path differ from run to run, so the addresses are taken from the
    // state file by endpoint name.
    for (const QJsonValue &rEndpoint : cSimState.value("endpoints").toArray()) {
        if (rEndpoint.toObject().value("name") == "echo")
            cPtyPath = rEndpoint.toObject().value("address").toString();
        if (rEndpoint.toObject().value("name") == "echo-tcp")
            cTcpAddress = rEndpoint.toObject().value("address").toString();
    }
    QVERIFY(cOutput.contains(("endpoint echo pty " + cPtyPath).toLocal8Bit()));
    tcSerialDevice cPort;
    QCOMPARE(int(cPort.open(cPtyPath.toLocal8Bit().constData(), 19200)), 1);
    char aBuffer[17];
    QCOMPARE(int(cPort.writeString("one\n")), 1);
    // The program runs in its own process, so this blocking read needs no event loop here. Nothing
    // may arrive in 300 ms because of "echo=silence".
    QCOMPARE(cPort.readString(aBuffer, '\n', 16, 300), 0);
    tcControlClient cControl;
    QVERIFY(cControl.connectTo(nControl));
    // Shows that the line did arrive and that the silence is the fault at work, not a broken link.
    QCOMPARE(cControl.ask(R"({"cmd":"received","endpoint":"echo"})").value("data").toString(), QString("one\n"));
    QVERIFY(cControl.ask(faultRequest("echo", "none")).value("ok").toBool());
    QCOMPARE(int(cPort.writeString("two\n")), 1);
    // The 4 bytes must be "two\n": clearing the fault does not bring a late answer to "one\n".
    QCOMPARE(cPort.readString(aBuffer, '\n', 16, 10000), 4);
    QCOMPARE(QByteArray(aBuffer), QByteArray("two\n"));

    QTcpSocket cSocket;
    cSocket.connectToHost(QHostAddress::LocalHost, quint16(cTcpAddress.section(':', -1).toUInt()));
    QVERIFY(cSocket.waitForConnected(10000));
    QVERIFY(cControl.ask(faultRequest("echo-tcp", "drop")).value("ok").toBool());
    // The disconnect may already have been handled while ask() turned the event loop.
    // waitForDisconnected() returns false on a socket that is no longer connected, so the state is
    // checked first.
    QVERIFY(cSocket.state() == QAbstractSocket::UnconnectedState || cSocket.waitForDisconnected(10000));

    cSim.terminate();
    QVERIFY(cSim.waitForFinished(30000));
    // On Unix terminate() sends SIGTERM, whose default action would show up as a crash exit. A
    // normal exit with code 0 means the program handled the signal and shut down by itself.
    QCOMPARE(cSim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cSim.exitCode(), 0);
    QVERIFY(cSim.readAllStandardOutput().contains("rize4-sim: stopped"));
}

void tst_simFrame::programStopsOnSignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void tst_simFrame::programStopsOnSignal()
{
    QFETCH(int, signal);
    QProcess cSim;
    cSim.start(RIZE4_SIM_PROGRAM, QStringList());
    QVERIFY(cSim.waitForStarted(10000));
    QByteArray cOutput;
    QTRY_VERIFY_WITH_TIMEOUT((cOutput += cSim.readAllStandardOutput()).contains("rize4-sim: ready\n"), 30000);
    // Without --ini-dir nothing is written, but the endpoints are announced.
    QVERIFY(cOutput.contains("endpoint echo pty /dev/pts/"));
    // Sent only after the ready line, when the program has finished starting; a signal that came
    // before its handler was in place would simply kill it.
    QVERIFY(::kill(pid_t(cSim.processId()), signal) == 0);
    QVERIFY(cSim.waitForFinished(30000));
    QCOMPARE(cSim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cSim.exitCode(), 0);
    QVERIFY(cSim.readAllStandardOutput().contains("rize4-sim: stopped"));
}

void tst_simFrame::programHelpAndBadArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("help") << QStringList{"--help"} << 0 << QByteArray("--ini-dir");
    QTest::newRow("unknown option") << QStringList{"--warp"} << 1 << QByteArray("Unknown option");
    // Exit code 2 stands for a value that cannot be read, such as a fault without "=" or port
    // 70000, above the limit of 65535. A well-formed but unknown option, fault or device kind ends
    // with 1.
    QTest::newRow("bad fault form") << QStringList{"--fault", "echo"} << 2 << QByteArray("bad --fault");
    QTest::newRow("unknown fault") << QStringList{"--fault", "echo=melt"} << 1 << QByteArray("unknown fault");
    QTest::newRow("bad port") << QStringList{"--control-port", "70000"} << 2 << QByteArray("bad control port");
    QTest::newRow("unknown kind") << QStringList{"--devices", "echo,warp"} << 1 << QByteArray("unknown device kind");
}

void tst_simFrame::programHelpAndBadArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, text);
    QProcess cSim;
    // Merged so that the text is found whether the program prints it to standard output, as is
    // usual for help, or to standard error.
    cSim.setProcessChannelMode(QProcess::MergedChannels);
    cSim.start(RIZE4_SIM_PROGRAM, arguments);
    // No signal is sent here: with each of these argument lists the program must end by itself
    // instead of going on to serve.
    QVERIFY(cSim.waitForFinished(30000));
    QCOMPARE(cSim.exitCode(), exitCode);
    QVERIFY2(cSim.readAll().contains(text), qPrintable(arguments.join(' ')));
}

// The guiless main creates a QCoreApplication, which gives the sockets, processes and waits their
// event loop without needing a display.
QTEST_GUILESS_MAIN(tst_simFrame)
#include "tst_simFrame.moc"

// The Advanced Illumination serial lighting controller against the simulated controller on a
// pseudo-terminal (the simulator runs on its own thread because every exchange blocks this one).
#include "core/tcSettings.h"
#include "devices/tcLightingIfaceAdvIllum.h"
#include "tcSimThread.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
// The same name selects the device when the simulator starts and later addresses its faults and
// received bytes.
const QString ccEndpoint = QStringLiteral("lighting-advillum");
// Long enough for the simulator's thread to answer on a loaded machine, short enough for fast tests.
const int cnReplyMs = 250;
} // namespace

// Waits until the controller's queued exchanges have run and their results are shown.
bool settle(tcLightingIfaceAdvIllum &arLight)
{
    // Gives false if exchanges are still pending after 20 s. The wait keeps this thread's event
    // loop running, which queued results need in order to arrive; a plain sleep would hold them
    // back.
    return QTest::qWaitFor([&arLight] { return !arLight.isExchanging(); }, 20000);
}

// One simulator serves all the tests and init puts it back to a known state, while the tests build
// their own controllers. Most of them set the poll period to an hour, so that exchanges happen
// only when the test asks for them and the bytes the simulator received can be compared exactly.
class tst_lightingAdvIllum : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void brightnessCommand_data();
    void brightnessCommand();
    void modelName_data();
    void modelName();
    void identifiesAndSendsBrightness();
    void pollAnnouncesChangeTwice();
    void badReadingsKeepBrightness_data();
    void badReadingsKeepBrightness();
    void stepsClampAtEnds_data();
    void stepsClampAtEnds();
    void silentControllerNotConnected();
    void faultAtIdentificationNeverShownConnected_data();
    void faultAtIdentificationNeverShownConnected();
    void givenUpLinkKeepsReasonAndComesBack();
    void writeIsReadBack();
    void replyEndsTheRead();
    void silentControllerNeverHoldsCaller();
    void missingPortAndDisabled();

private:
    std::unique_ptr<tcLightingIfaceAdvIllum> openedController();

    QTemporaryDir mcDir;
    tcSimThread mcSim;
};

void tst_lightingAdvIllum::initTestCase()
{
    QVERIFY(mcDir.isValid());
    tcSettings::setApplicationSettingsPath(mcDir.filePath(QStringLiteral("qel.ini")));
    QString cError;
    // The folder handed over is the one the settings path points into, so the controller and the
    // simulator share one qel.ini. No test writes a working port of its own;
    // missingPortAndDisabled only puts back the one it found.
    QVERIFY2(mcSim.startInstrument({ccEndpoint}, cError, mcDir.path()), qPrintable(cError));
}

void tst_lightingAdvIllum::cleanupTestCase()
{
    mcSim.stopInstrument();
}

void tst_lightingAdvIllum::init()
{
    // A fault outlives the test that set it, because the simulator keeps running between tests.
    mcSim.setFault(ccEndpoint, tcSimEndpoint::teFault::None);
    // Differs from the 400 most tests send, so a brightness of 400 in the simulator can only have
    // come from the controller.
    mcSim.setWorld(QStringLiteral("lighting.brightness"), 100);
    mcSim.clearReceived(ccEndpoint);
    // missingPortAndDisabled leaves this false.
    tcSettings::getSettings()->setValue(QStringLiteral("Lighting/enabled"), true);
}

// Opens a controller that sends 400 at identification. The result may be a controller that is not
// connected, as silentControllerNotConnected wants, so a caller that needs the link checks
// isConnected itself.
std::unique_ptr<tcLightingIfaceAdvIllum> tst_lightingAdvIllum::openedController()
{
    auto pLight = std::make_unique<tcLightingIfaceAdvIllum>();
    // Set before open, which starts the first exchanges; a silent controller then costs 250 ms an
    // exchange.
    pLight->setReplyTimeout(cnReplyMs);
    pLight->setPollInterval(60 * 60 * 1000);
    pLight->setBrightness(400);
    pLight->open();
    settle(*pLight); // the callers check the outcome
    return pLight;
}

void tst_lightingAdvIllum::brightnessCommand_data()
{
    // The command is S and five digits padded with zeros, so its length stays the same from 5 to
    // 1000. Values outside the range are clamped: -1, the mark for no reading, becomes 0 and 1500
    // becomes 1000.
    QTest::addColumn<int>("brightness");
    QTest::addColumn<QByteArray>("command");
    QTest::newRow("400") << 400 << QByteArray("S00400");
    QTest::newRow("999") << 999 << QByteArray("S00999");
    QTest::newRow("1000") << 1000 << QByteArray("S01000");
    QTest::newRow("5") << 5 << QByteArray("S00005");
    QTest::newRow("no reading yet") << -1 << QByteArray("S00000");
    QTest::newRow("beyond full") << 1500 << QByteArray("S01000");
}

void tst_lightingAdvIllum::brightnessCommand()
{
    QFETCH(int, brightness);
    QFETCH(QByteArray, command);
    QCOMPARE(tcLightingIfaceAdvIllum::brightnessCommand(brightness), command);
}

void tst_lightingAdvIllum::modelName_data()
{
    QTest::addColumn<QChar>("letter");
    QTest::addColumn<QString>("model");
    QTest::newRow("C") << QChar('C') << "CS410";
    QTest::newRow("D") << QChar('D') << "CS420";
    QTest::newRow("M") << QChar('M') << "MS210";
    QTest::newRow("N") << QChar('N') << "MS220";
    QTest::newRow("other") << QChar('Q') << "xxxxx";
    // A default QChar is the null character and stands for a reply without a model letter; it gets
    // the same placeholder as an unknown letter.
    QTest::newRow("missing") << QChar() << "xxxxx";
}

void tst_lightingAdvIllum::modelName()
{
    QFETCH(QChar, letter);
    QFETCH(QString, model);
    QCOMPARE(tcLightingIfaceAdvIllum::modelName(letter), model);
}

void tst_lightingAdvIllum::identifiesAndSendsBrightness()
{
    auto pLight = std::make_unique<tcLightingIfaceAdvIllum>();
    QCOMPARE(pLight->typeName(), QStringLiteral("AdvIllum"));
    QCOMPARE(pLight->brightnessStep(), 4);
    QVERIFY(pLight->port().startsWith(QLatin1String("pts/")));
    // The text before the first opening is the same as after close, as checked further down.
    QCOMPARE(pLight->errorString(), QStringLiteral("Invalid device"));
    pLight->setReplyTimeout(cnReplyMs);
    pLight->setPollInterval(60 * 60 * 1000);
    pLight->setBrightness(400);
    // Created before open so that it also catches the signal from the close that open begins with.
    QSignalSpy cConnect(pLight.get(), &tcLightingIface::sig_lightingConnectChanged);
    pLight->open();
    QVERIFY(settle(*pLight));

    QVERIFY(pLight->isConnected());
    QCOMPARE(pLight->openResult(), 1);
    QCOMPARE(pLight->errorString(), QStringLiteral("Success"));
    QCOMPARE(pLight->idOutput1(), QStringLiteral("ID2=x41 ID1=x42"));
    QCOMPARE(pLight->idOutput2(), QStringLiteral("ID2=x43 ID1=x44"));
    QCOMPARE(pLight->firmware(), QStringLiteral("CS410 1.2"));
    // Identified, the brightness sent and read back.
    QCOMPARE(mcSim.received(ccEndpoint), QByteArray("IDIVIFICS00400R0"));
    // init set this to 100, so 400 shows that S00400 was carried out and not merely received. The
    // R0 after it is the read back.
    QCOMPARE(mcSim.world(QStringLiteral("lighting.brightness")).toInt(), 400);
    QCOMPARE(pLight->timerInterval(), 60 * 60 * 1000);
    // The close at the start of open, then the identification.
    QCOMPARE(cConnect.count(), 2);
    QCOMPARE(pLight->controllerInfo(),
             QStringLiteral("Advanced Illumination<br>Port: %1<br>Status: Connected<br>ID Output 1: ID2=x41 ID1=x42<br>"
                            "ID Output 2: ID2=x43 ID1=x44<br>Firmware: CS410 1.2<br>")
                 .arg(pLight->port()));

    // A second identification replaces the texts.
    pLight->identify();
    QVERIFY(settle(*pLight));
    // Compared in full, so a text appended to the first one would fail.
    QCOMPARE(pLight->idOutput1(), QStringLiteral("ID2=x41 ID1=x42"));

    // Created only now, so that the single status counted below belongs to close.
    QSignalSpy cStatus(pLight.get(), &tcKelmDevice::status);
    pLight->close();
    QVERIFY(!pLight->isConnected());
    QCOMPARE(pLight->errorString(), QStringLiteral("Invalid device"));
    QCOMPARE(cStatus.count(), 1);
    QCOMPARE(cStatus.at(0).at(0).value<tcIndicator::teStatus>(), tcIndicator::Offline);
    QCOMPARE(cStatus.at(0).at(1).toString(), QStringLiteral("Offline"));
    // Closing drops the hour set above and goes back to the 5000 ms period.
    QCOMPARE(pLight->timerInterval(), 5000);
    // Without a connection the text stops at the status: no output IDs and no firmware are left
    // from the earlier link.
    QVERIFY(pLight->controllerInfo().endsWith(QLatin1String("Status: Not Connected<br>")));
}

void tst_lightingAdvIllum::pollAnnouncesChangeTwice()
{
    auto pLight = openedController();
    QVERIFY(pLight->isConnected());
    QSignalSpy cSpy(pLight.get(), &tcLightingIface::sig_lightingCtrlBrightness_changed);
    // Changed in the simulator behind the controller's back, so only a poll can discover it.
    mcSim.setWorld(QStringLiteral("lighting.brightness"), 700);
    pLight->slot_timer_timeout();
    QVERIFY(settle(*pLight));
    QCOMPARE(pLight->brightness(), 700);
    // One change is announced twice with the same value, so a receiver must cope with the repeat.
    QCOMPARE(cSpy.count(), 2);
    QCOMPARE(cSpy.at(0).at(0).toInt(), 700);
    QCOMPARE(cSpy.at(1).at(0).toInt(), 700);
    // Unchanged: no announcement.
    pLight->slot_timer_timeout();
    QVERIFY(settle(*pLight));
    QCOMPARE(cSpy.count(), 2);
    // Each of the two polls sent one R0 and nothing else: a brightness found changed is taken
    // over, not overwritten with the 400 sent before.
    QVERIFY(mcSim.received(ccEndpoint).endsWith("R0R0"));
    pLight->close();
}

void tst_lightingAdvIllum::badReadingsKeepBrightness_data()
{
    QTest::addColumn<int>("fault");
    // Also decides whether the test waits for the "ignored brightness reply" warning, which a
    // silent controller gives no cause for.
    QTest::addColumn<bool>("alive"); // bytes came (that do not make a reading)
    QTest::addColumn<QString>("reason");
    QTest::newRow("garbled, not a number") << int(tcSimEndpoint::teFault::Garble) << true << "does not parse";
    QTest::newRow("out of range") << int(tcSimEndpoint::teFault::OutOfRange) << true << "out of range";
    QTest::newRow("cut short") << int(tcSimEndpoint::teFault::Short) << true << "does not parse";
    QTest::newRow("no reply") << int(tcSimEndpoint::teFault::Silence) << false << "Have not received message";
}

void tst_lightingAdvIllum::badReadingsKeepBrightness()
{
    QFETCH(int, fault);
    QFETCH(bool, alive);
    QFETCH(QString, reason);
    // The controller's clock reads this variable by reference, so moving it lets seconds of
    // silence pass without waiting. It is declared before the controller and so outlives it. Only
    // differences count, not the starting value.
    QDateTime cNow = QDateTime::fromMSecsSinceEpoch(1700000000000LL, Qt::UTC);
    // Built by hand instead of through openedController, because the clock has to be in place
    // before open.
    auto pLight = std::make_unique<tcLightingIfaceAdvIllum>();
    pLight->setClock([&cNow] { return cNow; });
    pLight->setReplyTimeout(cnReplyMs);
    pLight->setPollInterval(60 * 60 * 1000);
    pLight->setBrightness(400);
    pLight->open();
    QVERIFY(settle(*pLight));
    QVERIFY(pLight->isConnected());
    pLight->readBrightness();
    QVERIFY(settle(*pLight));
    QCOMPARE(pLight->brightness(), 400);

    QSignalSpy cSpy(pLight.get(), &tcLightingIface::sig_lightingCtrlBrightness_changed);
    QSignalSpy cStatus(pLight.get(), &tcKelmDevice::status);
    QSignalSpy cCleared(pLight.get(), &tcKelmDevice::faultCleared);
    mcSim.setFault(ccEndpoint, tcSimEndpoint::teFault(fault));
    // Ten seconds are enough for a silence to be shown as an error, yet too few for the link to be
    // given up, so the controller still counts as connected below.
    cNow = cNow.addMSecs(10000);
    if (alive)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ignored brightness reply"));
    pLight->readBrightness();
    QVERIFY(settle(*pLight));
    // Logged once for the burst.
    pLight->readBrightness();
    QVERIFY(settle(*pLight));
    QCOMPARE(pLight->brightness(), 400);
    QCOMPARE(cSpy.count(), 0);
    // Shown with its reason: a reply that does not make a reading at once, a silence once it lasts.
    pLight->slot_timer_timeout();
    QVERIFY(settle(*pLight));
    // The poll, not the failed reading, is what has to bring a silence to the indicator, because
    // only the time since the last good reading tells a lasting silence from one lost reply.
    QVERIFY(!cStatus.isEmpty());
    QCOMPARE(cStatus.last().at(0).value<tcIndicator::teStatus>(), tcIndicator::Error);
    QVERIFY2(cStatus.last().at(1).toString().contains(reason), qPrintable(cStatus.last().at(1).toString()));
    QVERIFY(pLight->isConnected());
    // The fault ends: the next good reading clears it.
    mcSim.setFault(ccEndpoint, tcSimEndpoint::teFault::None);
    pLight->readBrightness();
    QVERIFY(settle(*pLight));
    // Several readings failed, but they made up one fault, so its end is announced once.
    QCOMPARE(cCleared.count(), 1);
    QCOMPARE(cStatus.last().at(0).value<tcIndicator::teStatus>(), tcIndicator::Connected);
    QCOMPARE(pLight->faultText(), QString());
    // Bytes that make no reading are no sign of life: a controller that sends only those is given up as a
    // silent one is.
    mcSim.setFault(ccEndpoint, tcSimEndpoint::teFault(fault));
    if (alive)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ignored brightness reply"));
    pLight->readBrightness();
    QVERIFY(settle(*pLight));
    // Counted from the good reading that ended the first fault, since the clock has not moved
    // since then. The poll that follows gives the link up.
    cNow = cNow.addMSecs(15001);
    pLight->slot_timer_timeout();
    QVERIFY(settle(*pLight));
    QVERIFY(!pLight->isConnected());
    // Giving up the link does not touch the last good brightness.
    QCOMPARE(pLight->brightness(), 400);
    pLight->close();
}

void tst_lightingAdvIllum::stepsClampAtEnds_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("up");
    QTest::addColumn<int>("result");
    // A step is 4: 998 + 4 = 1002 is held at 1000, 3 - 4 = -1 is held at 0, and 500 goes to 504
    // unclamped.
    QTest::newRow("up from 998") << 998 << true << 1000;
    QTest::newRow("down from 3") << 3 << false << 0;
    QTest::newRow("up from 500") << 500 << true << 504;
}

void tst_lightingAdvIllum::stepsClampAtEnds()
{
    QFETCH(int, start);
    QFETCH(bool, up);
    QFETCH(int, result);
    auto pLight = openedController();
    QVERIFY(pLight->isConnected());
    pLight->slot_lightingCtrlBrightness_set(start);
    QVERIFY(settle(*pLight));
    pLight->readBrightness();
    QVERIFY(settle(*pLight));
    // The step starts from the brightness the controller object holds, so the start value must
    // have been read back before stepping.
    QCOMPARE(pLight->brightness(), start);
    pLight->stepBrightness(up);
    QVERIFY(settle(*pLight));
    // Checked in the simulator first and then in the controller, so that a value clamped on one
    // side only would be noticed.
    QCOMPARE(mcSim.world(QStringLiteral("lighting.brightness")).toInt(), result);
    pLight->readBrightness();
    QVERIFY(settle(*pLight));
    QCOMPARE(pLight->brightness(), result);
    pLight->close();
}

void tst_lightingAdvIllum::silentControllerNotConnected()
{
    mcSim.setFault(ccEndpoint, tcSimEndpoint::teFault::Silence);
    auto pLight = openedController();
    QVERIFY(!pLight->isConnected());
    // openResult is 1 after an identification and -1 after a failed one.
    QCOMPARE(pLight->openResult(), -1);
    QCOMPARE(pLight->errorString(), QStringLiteral("Device not found"));
    // Retried at the poll period.
    QCOMPARE(pLight->timerInterval(), 60 * 60 * 1000);
    // Only the first command went out: the identification stops at the first missing reply, so a
    // silent controller costs one reply time and not one for each command.
    QCOMPARE(mcSim.received(ccEndpoint), QByteArray("ID"));
    mcSim.setFault(ccEndpoint, tcSimEndpoint::teFault::None);
    // On a controller that is not connected, a timer tick tries the opening again; it is called by
    // hand because the period is an hour.
    pLight->slot_timer_timeout();
    QVERIFY(settle(*pLight));
    QVERIFY(pLight->isConnected());
    pLight->close();
}

void tst_lightingAdvIllum::faultAtIdentificationNeverShownConnected_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("linkUp"); // the identity parsed, the reading did not
    QTest::addColumn<QString>("reason");
    QTest::newRow("garbled") << int(tcSimEndpoint::teFault::Garble) << false << "does not parse";
    QTest::newRow("cut short") << int(tcSimEndpoint::teFault::Short) << false << "does not parse";
    // Only the brightness has a range to leave, so the identity still parses and the link comes
    // up, with the fault found at the first reading.
    QTest::newRow("out of range") << int(tcSimEndpoint::teFault::OutOfRange) << true << "out of range";
}

// A controller whose replies are unusable when the link is made is never shown connected: the indicator gives
// the reason until the fault ends.
void tst_lightingAdvIllum::faultAtIdentificationNeverShownConnected()
{
    QFETCH(int, fault);
    QFETCH(bool, linkUp);
    QFETCH(QString, reason);
    mcSim.setFault(ccEndpoint, tcSimEndpoint::teFault(fault));
    auto pLight = std::make_unique<tcLightingIfaceAdvIllum>();
    pLight->setReplyTimeout(cnReplyMs);
    pLight->setPollInterval(60 * 60 * 1000);
    pLight->setBrightness(400);
    // Created before open so that even a "Connected" shown for a moment and then replaced is
    // recorded and fails the loop below.
    QSignalSpy cStatus(pLight.get(), &tcKelmDevice::status);
    if (linkUp)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ignored brightness reply"));
    pLight->open();
    QVERIFY(settle(*pLight));
    QCOMPARE(pLight->isConnected(), linkUp);
    QVERIFY(!cStatus.isEmpty());
    for (const QList<QVariant> &rStatus : qAsConst(cStatus))
        QVERIFY2(rStatus.at(0).value<tcIndicator::teStatus>() != tcIndicator::Connected, qPrintable(rStatus.at(1).toString()));
    QCOMPARE(cStatus.last().at(0).value<tcIndicator::teStatus>(), tcIndicator::Error);
    QVERIFY2(cStatus.last().at(1).toString().contains(reason), qPrintable(cStatus.last().at(1).toString()));
    // Still the value set above: an unusable reply does not replace it.
    QCOMPARE(pLight->brightness(), 400);

    // The fault ends: a poll (or a new opening) shows the controller sound.
    mcSim.setFault(ccEndpoint, tcSimEndpoint::teFault::None);
    // With the link up, one good reading is enough to end the fault; without it the identification
    // has to be repeated.
    if (linkUp)
        pLight->readBrightness();
    else
        pLight->open();
    QVERIFY(settle(*pLight));
    QVERIFY(pLight->isConnected());
    QCOMPARE(cStatus.last().at(0).value<tcIndicator::teStatus>(), tcIndicator::Connected);
    QCOMPARE(pLight->faultText(), QString());
    pLight->close();
}

// A link given up for silence is tried again at the fault pace, showing why it is down (never a plain
// "Offline" nor "Connected" while the silence lasts), and is back once the controller answers.
void tst_lightingAdvIllum::givenUpLinkKeepsReasonAndComesBack()
{
    auto pLight = std::make_unique<tcLightingIfaceAdvIllum>();
    pLight->setReplyTimeout(cnReplyMs);
    // This test lets the real timer drive polls and retries, so the periods are short and no tick
    // is made by hand.
    pLight->setPollInterval(200);
    pLight->setReconnectInterval(200); // the link is given up after 600 ms of silence
    pLight->setBrightness(400);
    pLight->open();
    // Waits for the state itself and not with settle, since polls every 200 ms keep starting new
    // exchanges.
    QTRY_VERIFY_WITH_TIMEOUT(pLight->isConnected(), 20000);

    mcSim.setFault(ccEndpoint, tcSimEndpoint::teFault::Silence);
    QTRY_VERIFY_WITH_TIMEOUT(!pLight->isConnected(), 20000);
    // An integer division of the 200 ms reconnect interval; the retries of a link that is down run
    // at this period.
    QCOMPARE(pLight->timerInterval(), 200 / tcLightingIface::cnFaultPaceFactor);
    // Created after the link was given up, so it holds only what the retries show.
    QSignalSpy cStatus(pLight.get(), &tcKelmDevice::status);
    mcSim.clearReceived(ccEndpoint);
    // A silent controller is sent one ID per attempt, so three of them mean three retries, enough
    // to see that the reason stays between them.
    QTRY_VERIFY_WITH_TIMEOUT(mcSim.received(ccEndpoint).count("ID") >= 3, 20000);
    QVERIFY(!cStatus.isEmpty());
    for (const QList<QVariant> &rStatus : qAsConst(cStatus)) {
        const QString cText = rStatus.at(1).toString();
        QCOMPARE(rStatus.at(0).value<tcIndicator::teStatus>(), tcIndicator::Error);
        QVERIFY2(cText.startsWith(QLatin1String("Have not received message from LightingController in ")), qPrintable(cText));
    }

    mcSim.setFault(ccEndpoint, tcSimEndpoint::teFault::None);
    // The link can be up before the indicator has followed, so both are awaited together.
    QTRY_VERIFY_WITH_TIMEOUT(pLight->isConnected() && cStatus.last().at(0).value<tcIndicator::teStatus>() == tcIndicator::Connected,
                             20000);
    QCOMPARE(pLight->faultText(), QString());
    pLight->close();
}

// Every brightness written is read back at once: the level, and a switched-on output, show without a poll.
void tst_lightingAdvIllum::writeIsReadBack()
{
    auto pLight = openedController();
    QVERIFY(pLight->isConnected());
    QSignalSpy cStatus(pLight.get(), &tcKelmDevice::status);
    pLight->slot_lightingCtrlBrightness_set(700);
    QVERIFY(settle(*pLight));
    QCOMPARE(pLight->brightness(), 700);
    // Switching off writes 0 and reads it back; the indicator then gives a warning, not an error,
    // because the controller still answers.
    pLight->enableOutput(false);
    QVERIFY(settle(*pLight));
    QCOMPARE(pLight->brightness(), 0);
    QCOMPARE(cStatus.last().at(0).value<tcIndicator::teStatus>(), tcIndicator::Warning);
    pLight->enableOutput(true);
    QVERIFY(settle(*pLight));
    // The 700 is remembered apart from the reading, which was 0 while the output was off;
    // otherwise switching on would have nothing to return to.
    QCOMPARE(pLight->brightness(), 700);
    QCOMPARE(cStatus.last().at(0).value<tcIndicator::teStatus>(), tcIndicator::Connected);
    QCOMPARE(pLight->faultText(), QString());
    pLight->close();
}

// A healthy controller's exchanges end with their replies: with a reply time far beyond the test's own
// duration, identification (five exchanges) and a poll still finish long before one reply time.
void tst_lightingAdvIllum::replyEndsTheRead()
{
    // A read that waited out this time instead of ending with its reply would still be busy when
    // settle gives up after 20 s, so one such exchange fails the test.
    const int nReplyMs = 60000;
    auto pLight = std::make_unique<tcLightingIfaceAdvIllum>();
    pLight->setReplyTimeout(nReplyMs);
    pLight->setPollInterval(60 * 60 * 1000);
    pLight->setBrightness(400);
    QElapsedTimer cClock;
    cClock.start();
    pLight->open();
    QVERIFY(settle(*pLight));
    QVERIFY(pLight->isConnected());
    QCOMPARE(pLight->firmware(), QStringLiteral("CS410 1.2"));
    QCOMPARE(pLight->idOutput1(), QStringLiteral("ID2=x41 ID1=x42"));
    pLight->readBrightness();
    QVERIFY(settle(*pLight));
    QCOMPARE(pLight->brightness(), 400);
    QVERIFY2(cClock.elapsed() < nReplyMs / 2, qPrintable(QString::number(cClock.elapsed())));
    pLight->close();
}

// The exchanges wait on the controller's own thread: with a silent controller, opening and polling return
// to the caller at once, and the outcome follows when the reply time has passed.
void tst_lightingAdvIllum::silentControllerNeverHoldsCaller()
{
    // Long enough to tell a call that returns at once from one that waits for the reply: the two
    // calls together must take less than 1500 ms.
    const int nReplyMs = 3000;
    mcSim.setFault(ccEndpoint, tcSimEndpoint::teFault::Silence);
    auto pLight = std::make_unique<tcLightingIfaceAdvIllum>();
    pLight->setReplyTimeout(nReplyMs);
    pLight->setPollInterval(60 * 60 * 1000);
    QElapsedTimer cClock;
    cClock.start();
    pLight->open();
    pLight->slot_timer_timeout(); // a tick during the opening leaves it alone
    const qint64 nCallMs = cClock.elapsed();
    QVERIFY2(nCallMs < nReplyMs / 2, qPrintable(QString::number(nCallMs)));
    // The opening is still waiting, so the short time measured does not come from an exchange that
    // ended early.
    QVERIFY(pLight->isExchanging());
    QVERIFY(settle(*pLight));
    QCOMPARE(pLight->openResult(), -1);
    // A single ID shows that the tick did not start a second opening behind the first.
    QCOMPARE(mcSim.received(ccEndpoint), QByteArray("ID"));

    // Closed while an exchange waits: the exchange gives up, the next opening waits normally again.
    pLight->setReplyTimeout(60000);
    pLight->open();
    // Closing must hit an exchange that is really waiting, so the test first sees the second ID
    // arrive at the simulator.
    QTRY_VERIFY_WITH_TIMEOUT(mcSim.received(ccEndpoint) == QByteArray("IDID"), 20000);
    cClock.restart();
    pLight->close();
    QVERIFY(settle(*pLight));
    // Well under the 60 s reply time, so the exchange was broken off by close and did not run out.
    QVERIFY2(cClock.elapsed() < 30000, qPrintable(QString::number(cClock.elapsed())));
    mcSim.setFault(ccEndpoint, tcSimEndpoint::teFault::None);
    pLight->open();
    QVERIFY(settle(*pLight));
    // The order to give up, left by close, must not carry over to the new opening, or its first
    // exchange would end at once.
    QVERIFY(pLight->isConnected());
    cClock.restart();
    pLight.reset(); // nothing under way: no wait
}

void tst_lightingAdvIllum::missingPortAndDisabled()
{
    tpSettings pSettings = tcSettings::getSettings();
    // The simulator's port, kept so that the last case can run with a working one.
    const QString cPort = pSettings->value(QStringLiteral("LightingAdvIllum/port")).toString();
    pSettings->setValue(QStringLiteral("LightingAdvIllum/port"), QString());
    {
        tcLightingIfaceAdvIllum cLight;
        QSignalSpy cStatus(&cLight, &tcKelmDevice::status);
        cLight.open();
        // Checked without settle: with an empty port there is nothing to exchange, so the outcome
        // is known when open returns. The controller shows plain Offline and keeps its 5000 ms
        // period.
        QVERIFY(!cLight.isConnected());
        QCOMPARE(cLight.timerInterval(), 5000);
        QCOMPARE(cStatus.count(), 1);
        QCOMPARE(cStatus.at(0).at(0).value<tcIndicator::teStatus>(), tcIndicator::Offline);
    }
    pSettings->setValue(QStringLiteral("LightingAdvIllum/port"), QStringLiteral("../../etc/passwd"));
    {
        tcLightingIfaceAdvIllum cLight;
        cLight.open();
        // A port that is set but cannot serve goes through an exchange, so the result has to be
        // awaited. It ends with the same text as a silent controller.
        QVERIFY(settle(cLight));
        QVERIFY(!cLight.isConnected());
        QCOMPARE(cLight.errorString(), QStringLiteral("Device not found"));
    }
    // Put back before lighting is disabled, so that the setting alone explains why the last
    // controller does not connect.
    pSettings->setValue(QStringLiteral("LightingAdvIllum/port"), cPort);
    pSettings->setValue(QStringLiteral("Lighting/enabled"), false);
    {
        tcLightingIfaceAdvIllum cLight;
        QSignalSpy cStatus(&cLight, &tcKelmDevice::status);
        cLight.open();
        QVERIFY(!cLight.isConnected());
        // A disabled controller does not retry, unlike the one without a port, so enabling the
        // setting later has no timer to act on it.
        QVERIFY(!cLight.isTimerActive());
        QCOMPARE(cStatus.last().at(0).value<tcIndicator::teStatus>(), tcIndicator::Disabled);
        QCOMPARE(cStatus.last().at(1).toString(), QStringLiteral("Disabled"));
    }
    // init emptied this record, so none of the three openings sent a byte to the simulator,
    // although the last one had its port.
    QCOMPARE(mcSim.received(ccEndpoint), QByteArray());
}

QTEST_MAIN(tst_lightingAdvIllum)
#include "tst_lightingAdvIllum.moc"

// The simulated stage controllers by themselves: command sets, state sequence, errors, faults.
#include <QSignalSpy>
#include <QtTest>

#include "sim/lib/stage/tcSimConex.h"
#include "sim/lib/stage/tcSimEsp301.h"

// Feeds command lines straight into the simulated controllers and compares the bytes they send
// back; a port is opened just for the test in which it vanishes. ask() carries the exchanges and
// collects what is answered during the call, while motion goes on between calls as the event loop
// runs. Each test makes its own controller, which starts without a reference or with its motors
// off, so homing or enabling comes before a move.
class tst_simStageControllers : public QObject
{
    Q_OBJECT

    // Feeds a line and returns what the controller answered to it.
    static QByteArray ask(tcSimStageController &arSim, const QByteArray &arLine)
    {
        QByteArray cOut;
        // The answer must come within feed(), as nothing waits for it here.
        arSim.setTransmitter([&cOut](const QByteArray &arData) { cOut += arData; });
        arSim.feed(arLine);
        // The transmitter refers to the local buffer, so it has to be removed before returning; a
        // later transmission would write to a dead object.
        arSim.setTransmitter(nullptr);
        return cOut;
    }

private slots:
    // NOT REFERENCED, HOMING, READY from HOMING, MOVING, READY from MOVING; refused commands leave a letter.
    void conexStateSequence()
    {
        tcSimConex cSim;
        // Speeds motion up so that homing and moves end well within the default wait of
        // QTRY_COMPARE.
        cSim.setTimeScale(1000.0);
        // Starts away from zero, so that the position of 0 after homing shows that the axis really
        // moved.
        cSim.axis().setPosition(2.0);
        QCOMPARE(ask(cSim, "1TS\r\n"), QByteArray("1TS00000A\r\n"));
        QCOMPARE(ask(cSim, "1PA5\r\n"), QByteArray());
        // The refused move gave no answer, just a stored letter. Reading it clears it, so the
        // second query gets @.
        QCOMPARE(ask(cSim, "1TE\r\n"), QByteArray("1TEH\r\n"));
        QCOMPARE(ask(cSim, "1TE\r\n"), QByteArray("1TE@\r\n"));
        ask(cSim, "1OR\r\n");
        // No event loop has run since the command, so the homing state can still be seen despite
        // the time scale.
        QCOMPARE(int(cSim.state()), 0x1E);
        QTRY_COMPARE(int(cSim.state()), 0x32);
        QCOMPARE(cSim.position(), 0.0);
        ask(cSim, "1VA2.0\r\n1PA5;\r\n");
        QCOMPARE(int(cSim.state()), 0x28);
        QTRY_COMPARE(int(cSim.state()), 0x33);
        QCOMPARE(ask(cSim, "1TP\r\n"), QByteArray("1TP5.00000\r\n"));
        // A command for another address is not answered, but it leaves the letter B.
        QCOMPARE(ask(cSim, "2TP\r\n"), QByteArray());
        QCOMPARE(ask(cSim, "1TE\r\n"), QByteArray("1TEB\r\n"));
        // A target of 30 is refused with C, and in the same feed the query already sees it.
        QCOMPARE(ask(cSim, "1PA30\r\n1TE\r\n"), QByteArray("1TEC\r\n"));
        QVERIFY(ask(cSim, "1ID?\r\n").contains("_PN:"));
        QVERIFY(ask(cSim, "1VE?\r\n").startsWith("1VE"));
        // A reset loses the reference: the state is again the 0A that the first status reply ended
        // in.
        ask(cSim, "1RS\r\n");
        QCOMPARE(int(cSim.state()), 0x0A);
    }

    // Motion takes time at the set speed, and a stop ends it where the axis is.
    void conexFiniteSpeedAndStop()
    {
        // The time scale is left alone here: 20 units at 0.5 a second would take 40 s, so the stop
        // surely lands in mid-move.
        tcSimConex cSim;
        ask(cSim, "1OR\r\n");
        QTRY_COMPARE(int(cSim.state()), 0x32);
        ask(cSim, "1VA0.5\r\n1PA20\r\n");
        QCOMPARE(int(cSim.state()), 0x28);
        QTRY_VERIFY(cSim.position() > 0.0);
        ask(cSim, "ST\r\n");
        QCOMPARE(int(cSim.state()), 0x33);
        const double nStopped = cSim.position();
        QVERIFY(nStopped > 0.0 && nStopped < 20.0);
        QTest::qWait(50);
        QCOMPARE(cSim.position(), nStopped);
    }

    void esp301Commands()
    {
        tcSimEsp301 cSim;
        cSim.setTimeScale(1000.0);
        QCOMPARE(ask(cSim, "1PA5\r"), QByteArray());
        // Reading the code clears it, so the TB? that follows reports 0.
        QCOMPARE(ask(cSim, "TE?\r"), QByteArray("121\r\n")); // motor not enabled
        QCOMPARE(ask(cSim, "TB?\r").left(3), QByteArray("0, "));
        // Commands joined by semicolons run in order; the setting gives no answer and each query
        // gives its own line.
        QCOMPARE(ask(cSim, "1MO;1MO?;2MO?\r"), QByteArray("1\r\n0\r\n"));
        ask(cSim, "1PA5\r");
        QCOMPARE(ask(cSim, "TS?\r"), QByteArray("A\r\n"));
        QCOMPARE(ask(cSim, "1MD?\r"), QByteArray("0\r\n"));
        // The macro evaluates its expression again on each try, so the controller is asked anew
        // until the move is done.
        QTRY_COMPARE(ask(cSim, "1MD?\r"), QByteArray("1\r\n"));
        QCOMPARE(ask(cSim, "1TP?;2TP?\r"), QByteArray("5.00000\r\n0.00000\r\n"));
        QCOMPARE(ask(cSim, "TS?\r"), QByteArray("@\r\n"));
        QCOMPARE(ask(cSim, "XX\rTE?\r"), QByteArray("6\r\n"));
        QVERIFY(ask(cSim, "2ID?\r").contains("_PN:"));
        // Lower case is taken as well, and the value comes back with four decimals.
        ask(cSim, "1ba0.02\r");
        QCOMPARE(ask(cSim, "1BA?\r"), QByteArray("0.0200\r\n"));
    }

    void faults_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("none") << int(tcSimStageController::eNoFault) << QByteArray("1TP0.00000\r\n");
        QTest::newRow("silence") << int(tcSimStageController::eSilence) << QByteArray();
        // Cut off inside the number and without a line end, so a reader waiting for the terminator
        // runs into its timeout.
        QTest::newRow("short") << int(tcSimStageController::eShortReply) << QByteArray("1TP0.");
        // A well-formed reply, but to another command: a status answer to a position query.
        QTest::newRow("wrong echo") << int(tcSimStageController::eWrongEcho) << QByteArray("1TS00000A\r\n");
    }
    void faults()
    {
        QFETCH(int, fault);
        QFETCH(QByteArray, reply);
        tcSimConex cSim;
        cSim.setFault(tcSimStageController::teFault(fault));
        QCOMPARE(ask(cSim, "1TP\r\n"), reply);
        // The command is recorded even when the reply is withheld or spoilt, so the fault touches
        // the answer and not the reception.
        QCOMPARE(cSim.receivedBytes(), QByteArray("1TP\r\n"));
    }

    void outOfRangePositions()
    {
        tcSimEsp301 cEsp;
        tcSimConex cConex;
        cEsp.setOutOfRange(true);
        cConex.setOutOfRange(true);
        QCOMPARE(ask(cEsp, "1TP?\r"), QByteArray("9999.00000\r\n"));
        QCOMPARE(ask(cConex, "1TP\r\n"), QByteArray("1TP9999.00000\r\n"));
    }

    void garbledReply()
    {
        tcSimConex cSim;
        cSim.setFault(tcSimStageController::eGarbledReply);
        const QByteArray cOut = ask(cSim, "1TP\r\n");
        // As long as the proper reply: 1TP, seven characters of 0.00000 and the line end make 12.
        // Length and line end are therefore no sign of the damage.
        QCOMPARE(cOut.size(), 12);
        QVERIFY(cOut.endsWith("\r\n"));
        QVERIFY(!cOut.startsWith("1TP"));
    }

    // The port vanishes from /dev and comes back under the same name.
    void portVanishesAndReturns()
    {
        tcSimEsp301 cSim;
        QVERIFY(cSim.open());
        const QString cPath = cSim.pty().address();
        QVERIFY(QFile::exists(cPath));
        cSim.vanishPort();
        QVERIFY(!QFile::exists(cPath));
        // Connected before the port is restored, so that the signal cannot be missed.
        QSignalSpy cRestored(&cSim.pty(), &tcSimStagePty::restored);
        cSim.restorePort();
        QTRY_COMPARE(cRestored.size(), 1);
        QVERIFY(cRestored.at(0).at(0).toBool());
        // A client that stored the path can open it again without new settings.
        QCOMPARE(cSim.pty().address(), cPath);
        QVERIFY(QFile::exists(cPath));
    }
};

QTEST_GUILESS_MAIN(tst_simStageControllers)
#include "tst_simStageControllers.moc"

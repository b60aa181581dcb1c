// Stage workers against the simulated ESP301 and CONEX controllers on pseudo-terminals.
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "core/tcSettings.h"
#include "sim/lib/stage/tcSimConex.h"
#include "sim/lib/stage/tcSimEsp301.h"
#include "stage/tcConexWorker.h"
#include "stage/tcESP301Worker.h"
#include "stageTestRig.h"
#include "tcMessageCapture.h"

namespace
{
constexpr int cnWait = 10000; // generous: the machine may be loaded
}

class tst_tcXyCtlrWorker : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir mcDir;
    QList<std::shared_ptr<tcXyCtlrWorker>> mcStarted; // stopped by cleanup() also when a check failed

    // A started worker of the given type on the simulated controller's port.
    template <class tWorker>
    std::shared_ptr<tcXyCtlrWorker> startWorker(int anType, const QStringList &arPorts, int anIndex,
                                                std::unique_ptr<tcWorkerRecorder> &apRec, tpXYCtrlData *apData = nullptr,
                                                qint64 anPollIntervalMs = 1000)
    {
        auto pData = std::make_shared<tcXYCtrlData>();
        pData->mnType.store(anType);
        pData->setPorts(arPorts);
        auto pWorker = std::make_shared<tWorker>(pData, anIndex);
        pWorker->setOpenDrainTimeout(20);
        pWorker->setRetryInterval(100);
        pWorker->setWaitTimeout(5000);
        pWorker->setReplyTimeout(cnSimReplyMs);
        pWorker->setPolling(false);
        pWorker->setPollInterval(anPollIntervalMs);
        apRec = std::make_unique<tcWorkerRecorder>(pWorker.get());
        runOnPool(pWorker);
        mcStarted.append(pWorker);
        if (apData)
            *apData = pData;
        return pWorker;
    }

    // Cases run against both controllers: column "type", 0 for the ESP301, 1 for the CONEX.
    static void addControllerRows()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("ESP301") << 0;
        QTest::newRow("CONEX") << 1;
    }

    static std::unique_ptr<tcSimStageController> makeSim(int anType)
    {
        if (anType == 0)
            return std::make_unique<tcSimEsp301>();
        return std::make_unique<tcSimConex>();
    }

    // The worker for the controller type on the simulated controller's port.
    std::shared_ptr<tcXyCtlrWorker> startWorkerOfType(int anType, const tcSimStageController &arSim,
                                                      std::unique_ptr<tcWorkerRecorder> &apRec)
    {
        if (anType == 0)
            return startWorker<tcESP301Worker>(0, {arSim.portName()}, 0, apRec);
        return startWorker<tcConexWorker>(1, {arSim.portName()}, 0, apRec);
    }

    static void finish(const std::shared_ptr<tcXyCtlrWorker> &apWorker)
    {
        apWorker->stop();
        QVERIFY(QThreadPool::globalInstance()->waitForDone(cnWait));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(mcDir.isValid());
        tcSettings::setApplicationSettingsPath(mcDir.filePath(QStringLiteral("qel.ini")));
    }

    void cleanup()
    {
        for (const auto &pWorker : qAsConst(mcStarted))
            pWorker->stop();
        mcStarted.clear();
        QVERIFY(QThreadPool::globalInstance()->waitForDone(cnWait));
        QFile::remove(mcDir.filePath(QStringLiteral("qel.ini")));
    }

    // A move with a wait goes out without the wait; the wait polls the axis until motion is done.
    void esp301MoveWithWait()
    {
        tcSimEsp301 cSim;
        QVERIFY(cSim.open());
        cSim.setTimeScale(20.0);
        std::unique_ptr<tcWorkerRecorder> pRec;
        auto pWorker = startWorker<tcESP301Worker>(0, {cSim.portName()}, 0, pRec);
        STAGE_TRY_VERIFY(pRec->connectedCount(true) == 1);
        QVERIFY(pWorker->isOpen());

        cSim.clearReceived();
        QCOMPARE(pWorker->writeCommand(QStringLiteral("1MO")), 0);
        QCOMPARE(pWorker->writeCommand(QStringLiteral("1PA5;WS")), 0);
        STAGE_TRY_VERIFY(pRec->find(QStringLiteral("1MD?"), QStringLiteral("1")) >= 0);
        const QByteArray cSent = cSim.receivedBytes();
        QVERIFY2(cSent.startsWith("1MO\r1PA5\r1TP?\r1MD?\r"), cSent.constData());
        QVERIFY(!cSent.contains(';'));
        QVERIFY(!cSent.contains("WS"));
        const int nMove = pRec->find(QStringLiteral("1PA5"));
        QVERIFY(nMove >= 0);
        QCOMPARE(pRec->mcIo.at(nMove).mnCh, 1);
        QCOMPARE(pRec->mcIo.at(nMove).mcReply, QString());
        QCOMPARE(pRec->mcIo.at(nMove).mnStatus, 1);
        QVERIFY(pRec->mcMotor.contains(qMakePair(1, true)));
        QCOMPARE(cSim.position(1), 5.0);
        finish(pWorker);
    }

    // A lone wait carries no axis digit: only the terminator goes out and the wait returns at once.
    void loneWaitSendsBareTerminator_data() { addControllerRows(); }
    void loneWaitSendsBareTerminator()
    {
        QFETCH(int, type);
        const std::unique_ptr<tcSimStageController> pSim = makeSim(type);
        QVERIFY(pSim->open());
        std::unique_ptr<tcWorkerRecorder> pRec;
        const std::shared_ptr<tcXyCtlrWorker> pWorker = startWorkerOfType(type, *pSim, pRec);
        STAGE_TRY_VERIFY(pRec->connectedCount(true) == 1);
        pSim->clearReceived();
        const QString cQuery = type == 0 ? QStringLiteral("VE?") : QStringLiteral("1VE?");
        pWorker->writeCommand(QStringLiteral("WS"));
        pWorker->writeCommand(cQuery);
        STAGE_TRY_VERIFY(pRec->find(cQuery) >= 0);
        const QByteArray cTerm = type == 0 ? "\r" : "\r\n";
        QCOMPARE(pSim->receivedBytes(), cTerm + cQuery.toLatin1() + cTerm);
        QVERIFY(pRec->mcMotor.isEmpty());
        finish(pWorker);
    }

    // A silent controller gives TIMEOUT for the query and the port stays open; a late answer to it
    // never answers the next command.
    void silenceTimesOutAndKeepsPort()
    {
        tcSimEsp301 cSim;
        QVERIFY(cSim.open());
        std::unique_ptr<tcWorkerRecorder> pRec;
        auto pWorker = startWorker<tcESP301Worker>(0, {cSim.portName()}, 0, pRec);
        STAGE_TRY_VERIFY(pRec->connectedCount(true) == 1);
        cSim.axis(2).setPosition(7.0);
        cSim.setFault(tcSimStageController::eSilence);
        pWorker->writeCommand(QStringLiteral("1TP?"));
        STAGE_TRY_VERIFY(pRec->find(QStringLiteral("1TP?"), QStringLiteral("TIMEOUT")) >= 0);
        QVERIFY(pWorker->isOpen());
        QVERIFY(pRec->mcErrors.isEmpty());
        // The controller wakes up and answers the old query late; the next one must get its own answer.
        cSim.setFault(tcSimStageController::eNoFault);
        cSim.pty().write("0.00000\r\n");
        pWorker->writeCommand(QStringLiteral("2TP?"));
        STAGE_TRY_VERIFY(pRec->find(QStringLiteral("2TP?")) >= 0);
        QCOMPARE(pRec->mcIo.at(pRec->find(QStringLiteral("2TP?"))).mcReply, QStringLiteral("7.00000"));
        QCOMPARE(pRec->connectedCount(false), 0);
        finish(pWorker);
    }

    // Input nobody read (an answer that came after its read gave up, a line the controller sent
    // unasked) is dropped before the next write instead of answering it and shifting every later reply.
    void unreadInputNeverAnswersNextCommand_data()
    {
        QTest::addColumn<bool>("silentAtOpen");
        QTest::addColumn<QByteArray>("stray");
        QTest::newRow("late answer to the error query at open") << true << QByteArray("0, 0, NO ERROR DETECTED\r\n");
        QTest::newRow("unasked line") << false << QByteArray("9.99999\r\n");
        QTest::newRow("unasked line and a partial one") << false << QByteArray("1\r\n0.5");
    }
    void unreadInputNeverAnswersNextCommand()
    {
        QFETCH(bool, silentAtOpen);
        QFETCH(QByteArray, stray);
        tcSimEsp301 cSim;
        QVERIFY(cSim.open());
        cSim.axis(2).setPosition(7.0);
        if (silentAtOpen)
            cSim.setFault(tcSimStageController::eSilence);
        std::unique_ptr<tcWorkerRecorder> pRec;
        auto pWorker = startWorker<tcESP301Worker>(0, {cSim.portName()}, 0, pRec);
        STAGE_TRY_VERIFY(pRec->connectedCount(true) == 1);
        QVERIFY(pRec->find(QStringLiteral("TB?")) < 0 || !silentAtOpen);
        cSim.setFault(tcSimStageController::eNoFault);
        QVERIFY(cSim.pty().write(stray)); // in the worker's input before it writes the next command
        pWorker->writeCommand(QStringLiteral("2TP?"));
        pWorker->writeCommand(QStringLiteral("1MD?;2TP?"));
        STAGE_TRY_VERIFY(pRec->find(QStringLiteral("1MD?")) >= 0 &&
                         pRec->find(QStringLiteral("2TP?"), QString(), pRec->find(QStringLiteral("1MD?"))) >= 0);
        const int nFirst = pRec->find(QStringLiteral("2TP?"));
        QCOMPARE(pRec->mcIo.at(nFirst).mcReply, QStringLiteral("7.00000"));
        QCOMPARE(pRec->mcIo.at(pRec->find(QStringLiteral("1MD?"))).mcReply, QStringLiteral("1"));
        QCOMPARE(pRec->mcIo.at(pRec->find(QStringLiteral("2TP?"), QString(), nFirst + 1)).mcReply, QStringLiteral("7.00000"));
        QVERIFY(pWorker->isOpen());
        finish(pWorker);
    }

    // The worker's warnings carry the exact texts and counts the log readers look for.
    void warningTexts_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("warning");
        QTest::newRow("ESP301 timed wait without a time") << 0 << false << "1WTx"
                                                          << "Unable to parse desired position to WP command \"1WTx\"";
        QTest::newRow("CONEX timed wait without a time") << 1 << false << "1WT"
                                                         << "Unable to parse desired position to WP command \"1WT\"";
        QTest::newRow("CONEX position wait without a position")
            << 1 << false << "1WPx" << "Unable to parse desired position to WP command \"1WPx\"";
        // Nothing was answered yet: both parts still count.
        QTest::newRow("time-out after a part without reply")
            << 0 << true << "1MO;1MO?" << "Timed out trying to read [ \"1MO?\" ]response cmd_count= 2 \"TIMEOUT\"";
    }
    void warningTexts()
    {
        QFETCH(int, type);
        QFETCH(bool, silent);
        QFETCH(QString, item);
        QFETCH(QString, warning);
        const std::unique_ptr<tcSimStageController> pSim = makeSim(type);
        QVERIFY(pSim->open());
        std::unique_ptr<tcWorkerRecorder> pRec;
        const std::shared_ptr<tcXyCtlrWorker> pWorker = startWorkerOfType(type, *pSim, pRec);
        STAGE_TRY_VERIFY(pRec->connectedCount(true) == 1);
        if (silent)
            pSim->setFault(tcSimStageController::eSilence);
        tcMessageCapture cCapture;
        QStringList cLines;
        pWorker->writeCommand(item);
        STAGE_TRY_VERIFY((cLines += cCapture.take()).contains(warning));
        QVERIFY(pWorker->isOpen());
        finish(pWorker);
    }

    // Every query part of a line reads its own reply.
    void everyQueryPartReadsItsReply()
    {
        tcSimEsp301 cSim;
        QVERIFY(cSim.open());
        cSim.axis(1).setPosition(3.0);
        cSim.axis(2).setPosition(7.0);
        std::unique_ptr<tcWorkerRecorder> pRec;
        auto pWorker = startWorker<tcESP301Worker>(0, {cSim.portName()}, 0, pRec);
        STAGE_TRY_VERIFY(pRec->connectedCount(true) == 1);
        pWorker->writeCommand(QStringLiteral("1TP?;2TP?"));
        pWorker->writeCommand(QStringLiteral("1MO;1MO?"));
        STAGE_TRY_VERIFY(pRec->find(QStringLiteral("1MO?")) >= 0);
        QVERIFY(pRec->find(QStringLiteral("1TP?"), QStringLiteral("3.00000")) >= 0);
        QVERIFY(pRec->find(QStringLiteral("2TP?"), QStringLiteral("7.00000")) >= 0);
        QVERIFY(pRec->find(QStringLiteral("1MO"), QString(QLatin1String(""))) >= 0);
        QVERIFY(pRec->find(QStringLiteral("1MO?"), QStringLiteral("1")) >= 0);
        finish(pWorker);
    }

    // A full error buffer is read entry by entry after an open.
    void esp301ClearsErrorBufferOnOpen()
    {
        tcSimEsp301 cSim;
        QVERIFY(cSim.open());
        cSim.pushError(6);
        cSim.pushError(107);
        std::unique_ptr<tcWorkerRecorder> pRec;
        auto pWorker = startWorker<tcESP301Worker>(0, {cSim.portName()}, 0, pRec);
        STAGE_TRY_VERIFY(pRec->connectedCount(true) == 1);
        QCOMPARE(cSim.pendingErrors(), 0);
        QCOMPARE(QString::fromLatin1(cSim.receivedBytes()), QStringLiteral("TB?\rTB?\rTB?\r"));
        QVERIFY(pRec->find(QStringLiteral("TB?"), QStringLiteral("0, 0, NO ERROR DETECTED")) >= 0 ||
                pRec->mcIo.last().mcReply.startsWith(QLatin1Char('0')));
        finish(pWorker);
    }

    // A port that vanishes is closed, retried while absent and reopened once it is back.
    void vanishedPortIsReopened()
    {
        tcSimEsp301 cSim;
        QVERIFY(cSim.open());
        std::unique_ptr<tcWorkerRecorder> pRec;
        auto pWorker = startWorker<tcESP301Worker>(0, {cSim.portName()}, 0, pRec);
        STAGE_TRY_VERIFY(pRec->connectedCount(true) == 1);
        cSim.vanishPort();
        pWorker->writeCommand(QStringLiteral("VE?"));
        STAGE_TRY_VERIFY(pRec->mcErrors.filter(QStringLiteral("Failed to open port ") + cSim.portName()).size() >= 2);
        QVERIFY(pRec->connectedCount(false) >= 2);
        QVERIFY(!pWorker->isOpen());
        QSignalSpy cRestored(&cSim.pty(), &tcSimStagePty::restored);
        cSim.restorePort();
        STAGE_TRY_VERIFY(cRestored.size() == 1);
        QVERIFY(cRestored.at(0).at(0).toBool());
        STAGE_TRY_VERIFY(pRec->connectedCount(true) == 2);
        QVERIFY(pWorker->isOpen());
        finish(pWorker);
    }

    // Trace file: one line per write and per read, with the time stamp and the port name.
    void traceLines()
    {
        tcSimEsp301 cSim;
        QVERIFY(cSim.open());
        const QString cTrace = mcDir.filePath(QStringLiteral("esp.trace"));
        {
            QSettings cSet(tcSettings::applicationSettingsPath(), QSettings::IniFormat);
            cSet.setValue(QStringLiteral("esp301/logFile"), cTrace);
        }
        std::unique_ptr<tcWorkerRecorder> pRec;
        auto pWorker = startWorker<tcESP301Worker>(0, {cSim.portName()}, 0, pRec);
        STAGE_TRY_VERIFY(pRec->connectedCount(true) == 1);
        cSim.setFault(tcSimStageController::eNoFault);
        pWorker->writeCommand(QStringLiteral("VE?"));
        STAGE_TRY_VERIFY(pRec->find(QStringLiteral("VE?")) >= 0);
        finish(pWorker);
        QFile cFile(cTrace);
        QVERIFY(cFile.open(QIODevice::ReadOnly));
        const QString cText = QString::fromLatin1(cFile.readAll());
        const QString cStamp = QStringLiteral("\\d\\d-[A-Z][a-z][a-z]-\\d{4} \\d\\d:\\d\\d:\\d\\d [ap]m");
        const QString cPort = QRegularExpression::escape(cSim.portName());
        QVERIFY2(QRegularExpression(QStringLiteral("(^|\r\n)") + cStamp + "," + cPort + ",W,TB\\?\r" + cStamp + "," + cPort +
                                    ",R,0, \\d+, NO ERROR DETECTED\r\n")
                     .match(cText)
                     .hasMatch(),
                 qPrintable(cText));
        QVERIFY2(QRegularExpression(cStamp + "," + cPort + ",W,VE\\?\r" + cStamp + "," + cPort + ",R,ESP301 Version [^\r]*\r\n")
                     .match(cText)
                     .hasMatch(),
                 qPrintable(cText));
    }

    // The Y controller is addressed as axis 2 by the stage and as address 1 on the wire.
    void conexRewritesAxisTwo()
    {
        tcSimConex cSimX;
        tcSimConex cSimY;
        QVERIFY(cSimX.open());
        QVERIFY(cSimY.open());
        std::unique_ptr<tcWorkerRecorder> pRec;
        auto pWorker = startWorker<tcConexWorker>(1, {cSimX.portName(), cSimY.portName()}, 1, pRec);
        STAGE_TRY_VERIFY(pRec->connectedCount(true) == 1);
        QCOMPARE(cSimX.receivedBytes(), QByteArray());
        cSimY.clearReceived();
        pWorker->writeCommand(QStringLiteral("2TP"));
        pWorker->writeCommand(QStringLiteral("1TS"));
        STAGE_TRY_VERIFY(pRec->find(QStringLiteral("1TS")) >= 1);
        QCOMPARE(cSimY.receivedBytes(), QByteArray("1TP\r\n1TS\r\n"));
        const int nTp = pRec->find(QStringLiteral("1TP"), QStringLiteral("1TP0.00000"));
        QVERIFY(nTp >= 0);
        QCOMPARE(pRec->mcIo.at(nTp).mnCh, 2);
        QCOMPARE(pRec->mcIo.at(pRec->find(QStringLiteral("1TS"))).mcReply, QStringLiteral("1TS00000A"));
        QCOMPARE(int(pWorker->state()), 0x0A); // read at open
        QVERIFY(!pWorker->isReferenced());
        finish(pWorker);
    }

    // A setting command is not answered, so none is waited for: no time-out, and the next query reads its own
    // reply; its query form is answered.
    void conexSpeedSetIsNotAnswered()
    {
        tcSimConex cSim;
        QVERIFY(cSim.open());
        std::unique_ptr<tcWorkerRecorder> pRec;
        auto pWorker = startWorker<tcConexWorker>(1, {cSim.portName()}, 0, pRec);
        STAGE_TRY_VERIFY(pRec->connectedCount(true) == 1);
        pWorker->writeCommand(QStringLiteral("1VA1.5"));
        pWorker->writeCommand(QStringLiteral("1VA?"));
        STAGE_TRY_VERIFY(pRec->find(QStringLiteral("1VA?")) >= 0);
        const int nSet = pRec->find(QStringLiteral("1VA1.5"));
        QVERIFY(nSet >= 0);
        QCOMPARE(pRec->mcIo.at(nSet).mcReply, QString());
        QCOMPARE(pRec->mcIo.at(pRec->find(QStringLiteral("1VA?"))).mcReply, QStringLiteral("1VA1.5000"));
        QCOMPARE(pRec->find(QStringLiteral("1VA1.5"), QStringLiteral("TIMEOUT")), -1);
        QVERIFY(pWorker->isOpen());
        QCOMPARE(cSim.axis().velocity(), 1.5);
        finish(pWorker);
    }

    // A state that counts as ready ends the wait for stop, even one the state table does not name.
    void conexWaitEndsOnReadyState()
    {
        tcSimConex cSim;
        QVERIFY(cSim.open());
        cSim.forceState(0x35);
        std::unique_ptr<tcWorkerRecorder> pRec;
        auto pWorker = startWorker<tcConexWorker>(1, {cSim.portName()}, 0, pRec);
        pWorker->setWaitTimeout(600000); // only the state may end this wait
        STAGE_TRY_VERIFY(pRec->connectedCount(true) == 1);
        pWorker->writeCommand(QStringLiteral("1TE;WS"));
        pWorker->writeCommand(QStringLiteral("1VE?"));
        STAGE_TRY_VERIFY(pRec->find(QStringLiteral("1VE?")) >= 0);
        const int nTs = pRec->find(QStringLiteral("1TS"), QStringLiteral("1TS000035"));
        QVERIFY(nTs >= 0);
        QVERIFY(nTs < pRec->find(QStringLiteral("1VE?")));
        QCOMPARE(int(pWorker->state()), 0x35);
        QVERIFY(pWorker->isStateOk(0x35));
        QVERIFY(!pWorker->isReferenced());
        QCOMPARE(tcConexWorker::stateName(0x35), QStringLiteral("Unknown state! 0x35"));
        QVERIFY(pRec->mcMotor.contains(qMakePair(1, true)));
        finish(pWorker);
    }

    // Timed wait: sleeps, then reads the error code once; a controller error is reported, the port stays.
    // Position wait: never reached, it ends at its time-out with a closed port, which is then reopened.
    void esp301TimedAndPositionWaits()
    {
        tcSimEsp301 cSim;
        QVERIFY(cSim.open());
        std::unique_ptr<tcWorkerRecorder> pRec;
        auto pWorker = startWorker<tcESP301Worker>(0, {cSim.portName()}, 0, pRec);
        pWorker->setWaitTimeout(800);
        STAGE_TRY_VERIFY(pRec->connectedCount(true) == 1);
        cSim.clearReceived();
        pWorker->writeCommand(QStringLiteral("1XX;WT50"));
        pWorker->writeCommand(QStringLiteral("VE?"));
        STAGE_TRY_VERIFY(pRec->find(QStringLiteral("VE?")) >= 0);
        QCOMPARE(cSim.receivedBytes(), QByteArray("1XX\rTE?\rVE?\r"));
        QCOMPARE(pRec->mcErrors, QStringList{QStringLiteral("Controller error code 6")});
        QVERIFY(pWorker->isOpen());

        cSim.clearReceived();
        pWorker->writeCommand(QStringLiteral("1TP?;1WP7"));
        STAGE_TRY_VERIFY(pRec->mcErrors.size() == 2);
        QCOMPARE(pRec->mcErrors.last(), QStringLiteral("Timeout waiting for command complete (1WP7)"));
        QVERIFY(cSim.receivedBytes().startsWith("1TP?\r1TP?\r1TP?\r"));
        STAGE_TRY_VERIFY(pRec->connectedCount(true) == 2);
        QVERIFY(pRec->mcMotor.contains(qMakePair(1, true)));
    }

    // Garbage from the controller is reported as it came and changes nothing else.
    void garbledReplyIsReported()
    {
        tcSimConex cSim;
        QVERIFY(cSim.open());
        std::unique_ptr<tcWorkerRecorder> pRec;
        auto pWorker = startWorker<tcConexWorker>(1, {cSim.portName()}, 0, pRec);
        STAGE_TRY_VERIFY(pRec->connectedCount(true) == 1);
        cSim.setFault(tcSimStageController::eGarbledReply);
        pWorker->writeCommand(QStringLiteral("1TS"));
        STAGE_TRY_VERIFY(pRec->find(QStringLiteral("1TS")) >= 0);
        const QString cReply = pRec->mcIo.at(pRec->find(QStringLiteral("1TS"))).mcReply;
        QCOMPARE(cReply.size(), 9);
        QVERIFY(!cReply.startsWith(QLatin1String("1TS")));
        QVERIFY(pWorker->isOpen());
    }

    // Every command wakes the idle worker: it sleeps until the next poll (an hour here), so a lost
    // wake-up would leave the command waiting that long.
    void everyCommandWakesTheWorker_data() { addControllerRows(); }
    void everyCommandWakesTheWorker()
    {
        QFETCH(int, type);
        const std::unique_ptr<tcSimStageController> pSim = makeSim(type);
        QVERIFY(pSim->open());
        std::unique_ptr<tcWorkerRecorder> pRec;
        const qint64 nHour = 60 * 60 * 1000;
        const std::shared_ptr<tcXyCtlrWorker> pWorker =
            type == 0 ? startWorker<tcESP301Worker>(0, {pSim->portName()}, 0, pRec, nullptr, nHour)
                      : startWorker<tcConexWorker>(1, {pSim->portName()}, 0, pRec, nullptr, nHour);
        STAGE_TRY_VERIFY(pRec->connectedCount(true) == 1);
        const QString cQuery = type == 0 ? QStringLiteral("1TP?") : QStringLiteral("1TP");
        int nFrom = int(pRec->mcIo.size());
        for (int n = 0; n < 100; ++n) {
            QCOMPARE(pWorker->writeCommand(cQuery), 0);
            STAGE_TRY_VERIFY(pRec->find(cQuery, QString(), nFrom) >= 0);
            nFrom = pRec->find(cQuery, QString(), nFrom) + 1;
        }
        finish(pWorker);
    }

    // Stopping ends a wait that would otherwise last its full time-out.
    void stopEndsLongWait_data() { addControllerRows(); }
    void stopEndsLongWait()
    {
        QFETCH(int, type);
        const std::unique_ptr<tcSimStageController> pSim = makeSim(type);
        QVERIFY(pSim->open());
        std::unique_ptr<tcWorkerRecorder> pRec;
        const std::shared_ptr<tcXyCtlrWorker> pWorker = startWorkerOfType(type, *pSim, pRec);
        pWorker->setWaitTimeout(600000);
        STAGE_TRY_VERIFY(pRec->connectedCount(true) == 1);
        pSim->setFault(tcSimStageController::eSilence);
        pWorker->writeCommand(QStringLiteral("1TP;WS"));
        STAGE_TRY_VERIFY(!pRec->mcMotor.isEmpty()); // the wait has begun
        pWorker->stop();
        QVERIFY(QThreadPool::globalInstance()->waitForDone(cnWait));
        QVERIFY(!pWorker->isOpen());
    }

    // "VERBOSE<n>" items are not sent: n of 1 or more raises the worker's debug level and keeps the level it had;
    // "VERBOSE0" restores the kept level, which is the level of the loop's start when nothing was raised.
    void verboseItemsSetTheLevel_data()
    {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QList<int>>("levels"); // the worker's level after each item
        // The level is changed to 3 from outside (the debug-level dialog) once the loop runs at level 0.
        QTest::newRow("raise then restore") << QStringList{"VERBOSE2", "VERBOSE0"} << QList<int>{2, 3};
        QTest::newRow("restore without raise") << QStringList{"VERBOSE0"} << QList<int>{0};
        QTest::newRow("raise twice") << QStringList{"VERBOSE1", "VERBOSE2", "VERBOSE0"} << QList<int>{1, 2, 1};
    }
    void verboseItemsSetTheLevel()
    {
        QFETCH(QStringList, items);
        QFETCH(QList<int>, levels);
        tcSimEsp301 cSim;
        QVERIFY(cSim.open());
        std::unique_ptr<tcWorkerRecorder> pRec;
        auto pWorker = startWorker<tcESP301Worker>(0, {cSim.portName()}, 0, pRec);
        STAGE_TRY_VERIFY(pRec->connectedCount(true) == 1);
        QCOMPARE(pWorker->debugLevel(), 0);
        pWorker->setDebugLevel(3);
        tcMessageCapture cCapture;
        QStringList cLines;
        for (int i = 0; i < items.size(); ++i) {
            pWorker->writeCommand(items.at(i));
            const int nLevel = levels.at(i);
            STAGE_TRY_VERIFY(pWorker->debugLevel() == nLevel);
            STAGE_TRY_VERIFY(!(cLines += cCapture.take()).filter(QStringLiteral("runMethod \"%1\"").arg(items.at(i))).isEmpty());
        }
        // Never written to the controller: no write line names them.
        pWorker->writeCommand(QStringLiteral("VE?"));
        STAGE_TRY_VERIFY(pRec->find(QStringLiteral("VE?")) >= 0);
        cLines += cCapture.take();
        QVERIFY2(cLines.filter(QRegularExpression(QStringLiteral("W: .*VERBOSE"))).isEmpty(), qPrintable(cLines.join('\n')));
        finish(pWorker);
    }

    // Without a port ("no_open") every command fails to write and is reported with the worker id.
    void noOpenSetting()
    {
        {
            QSettings cSet(tcSettings::applicationSettingsPath(), QSettings::IniFormat);
            cSet.setValue(QStringLiteral("conex_0w/no_open"), true);
        }
        std::unique_ptr<tcWorkerRecorder> pRec;
        auto pWorker = startWorker<tcConexWorker>(1, {QStringLiteral("pts/none")}, 0, pRec);
        STAGE_TRY_VERIFY(pWorker->isRunning());
        pWorker->writeCommand(QStringLiteral("1TP"));
        STAGE_TRY_VERIFY(!pRec->mcErrors.isEmpty());
        QCOMPARE(pRec->mcErrors.first(), QStringLiteral("Error -1 writing to serial port Port_pts/none"));
        QCOMPARE(pRec->mcConnected, QList<bool>());
        finish(pWorker);
    }

    // A worker stopped before the pool ran it never runs; commands before the start are dropped.
    void stopBeforeStart()
    {
        auto pData = std::make_shared<tcXYCtrlData>();
        pData->setPorts({QStringLiteral("pts/none")});
        auto pWorker = std::make_shared<tcESP301Worker>(pData, 0);
        QCOMPARE(pWorker->writeCommand(QStringLiteral("VE?")), -1);
        pWorker->stop();
        runOnPool(pWorker);
        QVERIFY(QThreadPool::globalInstance()->waitForDone(cnWait));
        QVERIFY(!pWorker->isRunning());
    }

    void conexStateText_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::newRow("not referenced, negative end") << "1TS00010A"
                                                      << "NOT REFERENCED from RESET [ Negative end of run]" << false;
        QTest::newRow("ready, positive end") << "1TS000233"
                                             << "READY from MOVING [ Positive end of run]" << true;
        QTest::newRow("high flags") << "1TS840432" << "READY from HOMING [  Peak current limit]" << true;
        QTest::newRow("tracking") << "1TS000046" << "TRACKING from READY T []" << false;
        QTest::newRow("disable") << "1TS00003C" << "DISABLE from READY []" << false;
    }
    void conexStateText()
    {
        QFETCH(QString, reply);
        QFETCH(QString, text);
        QFETCH(bool, ok);
        auto pData = std::make_shared<tcXYCtrlData>();
        tcConexWorker cWorker(pData, 0);
        QCOMPARE(cWorker.stateText(reply), text);
        QCOMPARE(cWorker.isStateOk(uchar(reply.right(2).toUInt(nullptr, 16))), ok);
    }

    // A reply that is no status reply (a late answer to another query, a cut or garbled line) names the state
    // the controller was last seen in, never a state read off its last two characters.
    void conexStateTextOfOtherReplies_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::newRow("identification") << "1IDSIM-TRB25CC_PN:TRB25CC";
        QTest::newRow("version") << "1VE CONEX-CC 2.0.1";
        QTest::newRow("status cut short") << "1TS0000";
        QTest::newRow("status with noise") << "1TS00003Z";
        QTest::newRow("status too long") << "1TS0000332";
    }
    void conexStateTextOfOtherReplies()
    {
        QFETCH(QString, reply);
        auto pData = std::make_shared<tcXYCtrlData>();
        tcConexWorker cWorker(pData, 0);
        cWorker.setState(0x0A);
        QCOMPARE(cWorker.stateText(reply), QStringLiteral("NOT REFERENCED from RESET []"));
    }
};

QTEST_GUILESS_MAIN(tst_tcXyCtlrWorker)
#include "tst_tcXyCtlrWorker.moc"

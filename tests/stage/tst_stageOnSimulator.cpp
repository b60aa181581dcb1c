// The stage device against the simulator frame's stage endpoints: settings written by the simulator,
// the move shows in the world model, a world change shows in the stage's position.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "core/tcSettings.h"
#include "sim/lib/stage/tcSimConex.h"
#include "sim/lib/tcSimInstrument.h"
#include "stage/tcXYCtrlInterface.h"
#include "stageTestRig.h"
#include "tcMessageCapture.h"

namespace
{
constexpr int cnWait = 20000; // generous: the machine may be loaded
}

class tst_stageOnSimulator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<tcIndicator::teStatus>("tcIndicator::teStatus"); }

    void conexPairMovesTheWorld()
    {
        QTemporaryDir cDir;
        QVERIFY(cDir.isValid());
        tcSimInstrument cSim;
        QString cError;
        QVERIFY2(startSimulatedStage(cSim, cDir.path(), cError), qPrintable(cError));

        {
            tcXYCtrlInterface cStage;
            cStage.setWorkerTimings(8000, 100, 20);
            cStage.setReplyTimeout(cnSimReplyMs);
            loadStageSettings(cStage);
            tpSettings cSet = tcSettings::getSettings();
            cStage.loadAxisConfig();
            QVERIFY(cStage.isEnabled());
            QCOMPARE(cSet->value(QStringLiteral("xyCtlr/enabled")).toString(), QStringLiteral("true"));
            QCOMPARE(cStage.controllerType(), tcXYCtrlInterface::eCONEX);
            QSignalSpy cStatus(&cStage, &tcXYCtrlInterface::status);
            QSignalSpy cComplete(&cStage, &tcXYCtrlInterface::moveComplete);
            cStage.Connect();
            STAGE_TRY_VERIFY(cStage.isConnected());
            // The init list homes both controllers: the world's stage runs to 0, 0.
            STAGE_TRY_VERIFY(cSim.world()->stageX() == 0.0 && cSim.world()->stageY() == 0.0);
            STAGE_TRY_VERIFY(cStage.isAxisStateOk(false) && cStage.isAxisStateOk(true));
            bool bConnected = false;
            for (const auto &cArgs : cStatus)
                bConnected = bConnected || cArgs.at(0).value<tcIndicator::teStatus>() == tcIndicator::Connected;
            QVERIFY(bConnected);

            cStage.moveTo(QPointF(3.5, 2));
            STAGE_TRY_VERIFY(!cComplete.isEmpty() && cComplete.last().at(0).toPointF() == QPointF(3.5, 2));
            QCOMPARE(cSim.world()->stageX(), 3.5);
            QCOMPARE(cSim.world()->stageY(), 2.0);

            // Someone moves the stage in the world (as the control channel does): the polls follow.
            QVERIFY(cSim.world()->set(QStringLiteral("stage.x"), 7.0));
            STAGE_TRY_COMPARE(cStage.x(), 7.0);

            // The X controller reports impossible positions: refused, reported once, the last one stays.
            {
                tcMessageCapture cLog;
                QStringList cLines;
                QVERIFY(cSim.endpoint(QStringLiteral("stage-x"))->setFault(tcSimEndpoint::teFault::OutOfRange));
                STAGE_TRY_VERIFY((cLines += cLog.take()).filter(QStringLiteral("Stage position refused")).size() == 1);
                cSim.endpoint(QStringLiteral("stage-x"))->clearReceived();
                STAGE_TRY_VERIFY(cSim.endpoint(QStringLiteral("stage-x"))->received().count("1TP\r\n") >= 3);
                QCOMPARE(cStage.x(), 7.0);
                QVERIFY(cSim.endpoint(QStringLiteral("stage-x"))->setFault(tcSimEndpoint::teFault::None));
                QVERIFY(cSim.world()->set(QStringLiteral("stage.x"), 6.0));
                STAGE_TRY_COMPARE(cStage.x(), 6.0);
                cLines += cLog.take();
                QCOMPARE(cLines.filter(QStringLiteral("Stage position refused")).size(), 1);
            }

            // A silent Y controller keeps its port; the stage stays connected.
            QVERIFY(cSim.endpoint(QStringLiteral("stage-y"))->setFault(tcSimEndpoint::teFault::Silence));
            cSim.endpoint(QStringLiteral("stage-y"))->clearReceived();
            STAGE_TRY_VERIFY(cSim.endpoint(QStringLiteral("stage-y"))->received().contains("1TS\r\n"));
            QVERIFY(cStage.isConnected());
            cStage.disconnectDevice();
        }
        QVERIFY(QThreadPool::globalInstance()->waitForDone(cnWait));
    }

    // A controller whose port goes away, or that stops answering, shows on the stage's status; once the
    // fault ends the stage is connected again and moves.
    void droppedAndBack_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("portGone");
        QTest::newRow("X port unplugged") << "stage-x" << int(tcSimEndpoint::teFault::Drop) << true;
        QTest::newRow("Y port unplugged") << "stage-y" << int(tcSimEndpoint::teFault::Drop) << true;
        QTest::newRow("X silent") << "stage-x" << int(tcSimEndpoint::teFault::Silence) << false;
        QTest::newRow("Y silent") << "stage-y" << int(tcSimEndpoint::teFault::Silence) << false;
    }

    void droppedAndBack()
    {
        QFETCH(QString, endpoint);
        QFETCH(int, fault);
        QFETCH(bool, portGone);
        QTemporaryDir cDir;
        QVERIFY(cDir.isValid());
        tcSimInstrument cSim;
        QString cError;
        QVERIFY2(startSimulatedStage(cSim, cDir.path(), cError), qPrintable(cError));
        tcSimEndpoint *pEndpoint = cSim.endpoint(endpoint);
        QVERIFY(pEndpoint);
        const QString cPort = pEndpoint->link()->portName();
        {
            tcXYCtrlInterface cStage;
            cStage.setWorkerTimings(8000, 100, 20);
            cStage.setReplyTimeout(cnSimReplyMs);
            loadStageSettings(cStage);
            cStage.loadAxisConfig();
            QList<QPair<int, QString>> cStatus;
            connect(&cStage, &tcXYCtrlInterface::status, &cStage,
                    [&cStatus](tcIndicator::teStatus aeStatus, QString arText) { cStatus.append({int(aeStatus), arText}); });
            QList<bool> cConnected;
            connect(&cStage, &tcXYCtrlInterface::connected, &cStage, [&cConnected](bool b) { cConnected.append(b); });
            cStage.Connect();
            STAGE_TRY_VERIFY(cStage.isConnected() && !cStage.isSearchingHome(0) && !cStage.isSearchingHome(1)
                             && !cStage.isMoving());
            STAGE_TRY_VERIFY(!cStatus.isEmpty() && cStatus.last().first == tcIndicator::Connected);

            cConnected.clear();
            QVERIFY(pEndpoint->setFault(tcSimEndpoint::teFault(fault)));
            if (portGone) {
                // The worker loses its port and keeps trying it; the stage says it is not connected.
                STAGE_TRY_VERIFY(!cStage.isConnected() && cConnected.contains(false));
            } else {
                STAGE_TRY_VERIFY(!cStatus.isEmpty() && cStatus.last().first == tcIndicator::Offline);
                QCOMPARE(cStatus.last().second, QStringLiteral("XY axis controller on %1 does not answer").arg(cPort));
                QVERIFY(cStage.isConnected());
            }

            QVERIFY(pEndpoint->setFault(tcSimEndpoint::teFault::None));
            // The other controller's replies say Connected all along; the reopened port reports itself.
            STAGE_TRY_VERIFY(cStage.isConnected() && !cStatus.isEmpty() && cStatus.last().first == tcIndicator::Connected
                             && (!portGone || cConnected.last()));
            cStage.moveTo(QPointF(4, 5));
            STAGE_TRY_VERIFY(cSim.world()->stageX() == 4.0 && cSim.world()->stageY() == 5.0);
            cStage.disconnectDevice();
        }
        QVERIFY(QThreadPool::globalInstance()->waitForDone(cnWait));
    }

    // A CONEX controller refuses moves while it searches home: a move asked for meanwhile waits for the
    // search to end and is then carried out, instead of being lost to the refusal.
    void moveWhileSearchingHomeIsHeld()
    {
        QTemporaryDir cDir;
        QVERIFY(cDir.isValid());
        tcSimInstrument cSim;
        QString cError;
        QVERIFY2(startSimulatedStage(cSim, cDir.path(), cError), qPrintable(cError));
        // Life speed and far from home: the search lasts seconds.
        for (const char *pName : {"stage-x", "stage-y"})
            qobject_cast<tcSimStageEndpoint *>(cSim.endpoint(QLatin1String(pName)))->controller()->setTimeScale(1.0);
        cSim.world()->setStagePosition(20.0, 22.0);
        {
            tcXYCtrlInterface cStage;
            cStage.setWorkerTimings(8000, 100, 20);
            cStage.setReplyTimeout(cnSimReplyMs);
            loadStageSettings(cStage);
            cStage.loadAxisConfig();
            QSignalSpy cComplete(&cStage, &tcXYCtrlInterface::moveComplete);
            cStage.Connect();
            STAGE_TRY_VERIFY(cStage.isConnected() && cStage.isSearchingHome(0) && cStage.isSearchingHome(1));
            cSim.endpoint(QStringLiteral("stage-x"))->clearReceived();
            cSim.endpoint(QStringLiteral("stage-y"))->clearReceived();
            cStage.moveTo(QPointF(3.5, 2));
            QVERIFY(cStage.isMoveHeld(0) && cStage.isMoveHeld(1));
            QVERIFY(cStage.isMoving());
            QCOMPARE(cStage.target(), QPointF(3.5, 2));
            STAGE_TRY_VERIFY(!cComplete.isEmpty() && cComplete.last().at(0).toPointF() == QPointF(3.5, 2));
            QCOMPARE(cSim.world()->stageX(), 3.5);
            QCOMPARE(cSim.world()->stageY(), 2.0);
            // Each controller got its move once, at its own address.
            QCOMPARE(cSim.endpoint(QStringLiteral("stage-x"))->received().count("1PA3.5;\r\n"), 1);
            QCOMPARE(cSim.endpoint(QStringLiteral("stage-y"))->received().count("1PA2;\r\n"), 1);
            QVERIFY(!cStage.isMoving());
            cStage.disconnectDevice();
        }
        QVERIFY(QThreadPool::globalInstance()->waitForDone(cnWait));
    }

    // A move asked for before a controller's start-up list went out (its port opening, the report of it not
    // yet handled) would reach an unreferenced controller and be refused: it waits for the list's search.
    void moveBeforeTheStartUpListIsHeld()
    {
        QTemporaryDir cDir;
        QVERIFY(cDir.isValid());
        tcSimInstrument cSim;
        QString cError;
        QVERIFY2(startSimulatedStage(cSim, cDir.path(), cError), qPrintable(cError));
        cSim.world()->setStagePosition(20.0, 22.0);
        {
            tcXYCtrlInterface cStage;
            cStage.setWorkerTimings(8000, 100, 20);
            cStage.setReplyTimeout(cnSimReplyMs);
            loadStageSettings(cStage);
            cStage.loadAxisConfig();
            QSignalSpy cComplete(&cStage, &tcXYCtrlInterface::moveComplete);
            cStage.Connect();
            cStage.moveTo(QPointF(4, 6));
            QVERIFY(cStage.isMoveHeld(0) && cStage.isMoveHeld(1));
            STAGE_TRY_VERIFY(!cComplete.isEmpty() && cComplete.last().at(0).toPointF() == QPointF(4, 6));
            QCOMPARE(cSim.world()->stageX(), 4.0);
            QCOMPARE(cSim.world()->stageY(), 6.0);
            cStage.disconnectDevice();
        }
        QVERIFY(QThreadPool::globalInstance()->waitForDone(cnWait));
    }
    // The controllers lose power: they come back NOT REFERENCED from RESET, deaf while they start up (longer
    // than a state read waits), behind ports that vanished and came back or behind ports that stayed. The state
    // from before the cut says nothing: the stage reads it until the controllers answer, searches home again and
    // only then sends the move asked for, which waits meanwhile, with "Homing" on the status.
    void homedAgainAfterPowerCut_data()
    {
        QTest::addColumn<bool>("portsGone");
        QTest::newRow("ports vanish and come back") << true;
        QTest::newRow("ports stay") << false;
    }

    void homedAgainAfterPowerCut()
    {
        QFETCH(bool, portsGone);
        QTemporaryDir cDir;
        QVERIFY(cDir.isValid());
        tcSimInstrument cSim;
        QString cError;
        QVERIFY2(startSimulatedStage(cSim, cDir.path(), cError), qPrintable(cError));
        const QStringList cNames{QStringLiteral("stage-x"), QStringLiteral("stage-y")};
        {
            tcXYCtrlInterface cStage;
            QVERIFY2(bringUpHomed(cStage, cSim, cnWait, cError), qPrintable(cError));
            STAGE_TRY_VERIFY(!cStage.isSearchingHome(0) && !cStage.isSearchingHome(1) && !cStage.isMoving());
            cStage.moveTo(QPointF(3, 3));
            STAGE_TRY_VERIFY(cSim.world()->stageX() == 3.0 && cSim.world()->stageY() == 3.0 && !cStage.isMoving());
            QStringList cTexts;
            connect(&cStage, &tcXYCtrlInterface::status, &cStage,
                    [&cTexts](tcIndicator::teStatus, QString arText) { cTexts.append(arText); });
            QList<bool> cConnected;
            connect(&cStage, &tcXYCtrlInterface::connected, &cStage, [&cConnected](bool b) { cConnected.append(b); });

            if (portsGone) {
                for (const QString &rName : cNames)
                    QVERIFY(cSim.endpoint(rName)->setFault(tcSimEndpoint::teFault::Drop));
                STAGE_TRY_VERIFY(!cStage.isControllerOpen(0) && !cStage.isControllerOpen(1) && cConnected.contains(false));
            }
            // Two seconds deaf at the simulated stage's twenty-fold pace.
            for (const QString &rName : cNames) {
                cSim.endpoint(rName)->clearReceived();
                auto *pConex = qobject_cast<tcSimConex *>(
                    qobject_cast<tcSimStageEndpoint *>(cSim.endpoint(rName))->controller());
                QVERIFY(pConex);
                pConex->powerCycle(40.0);
                if (portsGone)
                    QVERIFY(cSim.endpoint(rName)->setFault(tcSimEndpoint::teFault::None));
            }
            // A move sent while a controller is deaf or its port gone is lost to it, as it would be to a real one:
            // it is asked for once the stage has heard both controllers again.
            STAGE_TRY_VERIFY(cStage.isControllerOpen(0) && cStage.isControllerOpen(1));
            STAGE_TRY_VERIFY(cStage.isSearchingHome(0) || !cStage.worker(0)->isReferenced());
            STAGE_TRY_VERIFY(cStage.isSearchingHome(1) || !cStage.worker(1)->isReferenced());
            cStage.moveTo(QPointF(4, 5));
            STAGE_TRY_VERIFY(cSim.world()->stageX() == 4.0 && cSim.world()->stageY() == 5.0 && !cStage.isMoving());
            for (const QString &rName : cNames) {
                const QByteArray cReceived = cSim.endpoint(rName)->received();
                const int nHome = cReceived.indexOf("OR");
                QVERIFY2(nHome >= 0, qPrintable(rName));
                QVERIFY2(nHome < cReceived.indexOf("PA"), qPrintable(rName + QStringLiteral(": moved before homing")));
            }
            QVERIFY2(cTexts.contains(QStringLiteral("Homing")), qPrintable(cTexts.join(QLatin1Char('\n'))));
            cStage.disconnectDevice();
        }
    }
};

QTEST_MAIN(tst_stageOnSimulator)
#include "tst_stageOnSimulator.moc"

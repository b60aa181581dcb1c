// The main window and the simulated stage: the first connection of the run sends the stage home, a later
// one leaves it where it is; the indicator tells what the settings and the connection are; "Reset Controllers"
// homes both axes.
#include "mainwindow/tcMainWindow.h"

#include "camera/tcDeviceRegistry.h"
#include "core/tcSettings.h"
#include "core/tnSystem.h"
#include "devices/tcIndicator.h"
#include "engine/tcCalcEngine.h"
#include "mainwindow/tcStageMoves.h"
#include "screens/tcWidgetWrQel.h"
#include "stage/tcXYCtrlInterface.h"
#include "stage/tcXyCtlrWorker.h"
#include "tcQueuedSpy.h"
#include "tcSimThread.h"
#include "tnBoxAnswerer.h"
#include "vision/tcImageFrame.h"
#include "vision/tcMilApplication.h"

#include <QAction>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QProgressDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPixmap>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

class tst_mainWindowStage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void firstConnectionGoesHome();
    void reconnectionStaysPut();
    void settingsMessages_data();
    void settingsMessages();
    void altClickOnTheImageMovesTheStage_data();
    void altClickOnTheImageMovesTheStage();
    void resetControllersHomesBothAxes();
    void droppedAndBack_data();
    void droppedAndBack();
    void arrowKeysOnTheLiveImageJog_data();
    void arrowKeysOnTheLiveImageJog();
    void moveDialogBesideTheImage();
    // Last: the stage stays unconfigured afterwards.
    void withoutPortsNotConfigured();

private:
    tcXYCtrlInterface *stage() const { return tcDeviceRegistry::instance()->xyCtrl(); }
    bool worldAt(double adX, double adY)
    {
        return std::abs(mcSim.world(QStringLiteral("stage.x")).toDouble() - adX) < 0.01
               && std::abs(mcSim.world(QStringLiteral("stage.y")).toDouble() - adY) < 0.01;
    }
    // The stage's own status reports write the indicator too; what the window adds is the enabled widget.
    bool connectedShown() const { return stage()->isConnected() && mpWindow->xyIndicator()->isEnabled(); }
    // Connected is not ready: the controllers search home after connecting and refuse moves until the search has
    // ended, and the window's first connection then sends the stage home. Ready once both controllers are
    // referenced and the stage is at rest where the simulated stage is.
    bool homedAtRest()
    {
        for (int i = 0; i < 2; ++i)
            if (!stage()->worker(i) || !stage()->worker(i)->isReferenced() || stage()->isSearchingHome(i))
                return false;
        return connectedShown() && !stage()->isMoving() && !mpWindow->stageMoves()->isMovePending()
               && worldAt(stage()->x(), stage()->y());
    }
    // What the stage knows of its controllers, for failure messages.
    QString stageState() const
    {
        QString cText = QStringLiteral("position %1,%2 moving %3")
                            .arg(stage()->x())
                            .arg(stage()->y())
                            .arg(stage()->isMoving());
        for (int i = 0; i < 2; ++i) {
            const auto pWorker = stage()->worker(i);
            cText += QStringLiteral("; ctlr %1 state 0x%2 searching home %3 move held %4")
                         .arg(i)
                         .arg(pWorker ? int(pWorker->state()) : -1, 0, 16)
                         .arg(stage()->isSearchingHome(i))
                         .arg(stage()->isMoveHeld(i));
        }
        return cText;
    }
    QString state() const
    {
        tcIndicator *pIndicator = mpWindow->xyIndicator();
        return QStringLiteral("connected %1 enabled %2 error %3 tooltip %4")
            .arg(stage()->isConnected())
            .arg(pIndicator->isEnabled())
            .arg(pIndicator->hasError())
            .arg(pIndicator->toolTip());
    }

    QTemporaryDir mcDir;
    tcSimThread mcSim;
    std::unique_ptr<tcMainWindow> mpWindow;
};

void tst_mainWindowStage::initTestCase()
{
    QVERIFY(mcDir.isValid());
    tnTest::setMessageBoxAnswerer([](QMessageBox &arBox) { arBox.done(QMessageBox::Ok); });
    QString cError;
    QVERIFY2(mcSim.startInstrument({"stage"}, cError, mcDir.path()), qPrintable(cError));
    // Away from the home position (12, 12 by default) before the window connects.
    QVERIFY(mcSim.setWorld(QStringLiteral("stage.x"), 5.0));
    QVERIFY(mcSim.setWorld(QStringLiteral("stage.y"), 7.0));
    tcSettings::setApplicationSettingsPath(mcDir.filePath(QStringLiteral("qel.ini")));
    tcSettings::getSettings()->setValue(QStringLiteral("configVersion"), tnSystem::versionString(false));
    tcMilApplication::installImaging();
    // Moves of seconds, not of a quarter minute.
    tcSettings::getSettings()->setValue(QStringLiteral("xyCtlr/speed"), 5.0);
    // Replies the simulated controllers never give are waited for briefly.
    stage()->setWorkerTimings(8000, 100, 20);
    mpWindow.reset(new tcMainWindow(false));
    // A loaded machine must not time a move out: the window's move clock stands still.
    const QDateTime cStill = QDateTime::currentDateTime();
    mpWindow->stageMoves()->setClock([cStill] { return cStill; });
    mpWindow->init();
    mpWindow->show();
}

void tst_mainWindowStage::cleanupTestCase()
{
    mpWindow.reset();
    tnTest::setMessageBoxAnswerer(nullptr);
    mcSim.stopInstrument();
}

void tst_mainWindowStage::cleanup()
{
    // A case that failed half way must not leave its fault to the next one.
    for (const char *pEndpoint : {"stage-x", "stage-y"})
        QVERIFY(mcSim.setFault(QLatin1String(pEndpoint), tcSimEndpoint::teFault::None));
}

void tst_mainWindowStage::firstConnectionGoesHome()
{
    QTRY_VERIFY2_WITH_TIMEOUT(connectedShown(), qPrintable(state()), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(stage()->target(), QPointF(12.0, 12.0), 30000);
    // The controllers search home on connection and refuse moves meanwhile; the stage still ends up at the
    // home position, and says so.
    QTRY_VERIFY_WITH_TIMEOUT(worldAt(12.0, 12.0), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!stage()->isMoving() && stage()->isAt(QPointF(12.0, 12.0)), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(mpWindow->xyIndicator()->status(), tcIndicator::Connected, 10000);
    QVERIFY2(!mpWindow->xyIndicator()->hasError(), qPrintable(state()));

    // What each report of the connection shows on the indicator.
    tcIndicator *pIndicator = mpWindow->xyIndicator();
    pIndicator->setOverlayPixmap(QPixmap(8, 8));
    pIndicator->setError(true);
    mpWindow->OnXYConnect(true);
    QVERIFY(pIndicator->isEnabled());
    QVERIFY(!pIndicator->hasError());
    QVERIFY(!pIndicator->hasOverlay());
    QCOMPARE(pIndicator->toolTip(), QStringLiteral("XY axis controller connected"));
}

void tst_mainWindowStage::reconnectionStaysPut()
{
    QTRY_VERIFY_WITH_TIMEOUT(connectedShown(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!stage()->isMoving(), 30000);
    stage()->moveTo(QPointF(6.0, 8.0));

    stage()->disconnectDevice();
    QTRY_VERIFY_WITH_TIMEOUT(!mpWindow->xyIndicator()->isEnabled(), 10000);
    QVERIFY(mpWindow->xyIndicator()->hasError());

    // Reported after the window's own handler, which was connected first.
    tcQueuedSpy cConnected(stage(), &tcXYCtrlInterface::connected);
    mpWindow->updateXYSettings();
    QVERIFY(mpWindow->xyIndicator()->toolTip().startsWith(QStringLiteral("Connecting to XY axis controller on ")));
    QVERIFY(mpWindow->xyIndicator()->toolTip().contains(stage()->ports().join(QLatin1Char(','))));
    QVERIFY(mpWindow->xyIndicator()->hasError());
    // Each controller reports its own connection; the stage is connected once both have answered.
    QTRY_VERIFY_WITH_TIMEOUT(!cConnected.isEmpty() && cConnected.last().first().toBool(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(connectedShown(), 30000);
    // No move home the second time.
    QCOMPARE(stage()->target(), QPointF(6.0, 8.0));
}

void tst_mainWindowStage::settingsMessages_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("deviceEnabled");
    QTest::addColumn<bool>("errorMark");
    QTest::newRow("disabled") << "xyCtlr/enabled" << QVariant(false) << "XY axis controller disabled" << false << false;
}

void tst_mainWindowStage::settingsMessages()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(QString, message);
    QFETCH(bool, deviceEnabled);
    QFETCH(bool, errorMark);
    QTRY_VERIFY_WITH_TIMEOUT(connectedShown(), 30000);
    tpSettings pSettings = tcSettings::getSettings();
    const QVariant cOld = pSettings->value(key);
    pSettings->setValue(key, value);
    pSettings.clear();

    mpWindow->updateXYSettings();
    tcIndicator *pIndicator = mpWindow->xyIndicator();
    const QString cTip = pIndicator->toolTip();
    const bool bDeviceEnabled = pIndicator->isDeviceEnabled();
    const bool bError = pIndicator->hasError();
    const bool bConnected = stage()->isConnected();
    pSettings = tcSettings::getSettings();
    pSettings->setValue(key, cOld);
    pSettings.clear();
    QCOMPARE(cTip, message);
    QCOMPARE(bDeviceEnabled, deviceEnabled);
    QCOMPARE(bError, errorMark);
    QVERIFY(!bConnected);

    mpWindow->updateXYSettings();
    QTRY_VERIFY_WITH_TIMEOUT(connectedShown(), 30000);
}

void tst_mainWindowStage::resetControllersHomesBothAxes()
{
    QTRY_VERIFY_WITH_TIMEOUT(connectedShown(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!stage()->isMoving(), 30000);
    tcIndicator *pIndicator = mpWindow->xyIndicator();
    QPixmap cMark(8, 8);
    cMark.fill(Qt::red);
    pIndicator->setOverlayPixmap(cMark);
    QAction *pReset = nullptr;
    for (QAction *pAction : pIndicator->indicatorActions())
        if (pAction->text() == QLatin1String("Reset Controllers"))
            pReset = pAction;
    QVERIFY(pReset);
    QCOMPARE(pIndicator->indicatorActions().first(), pReset);
    mcSim.clearReceived(QStringLiteral("stage-x"));
    mcSim.clearReceived(QStringLiteral("stage-y"));
    pReset->trigger();
    QVERIFY(!pIndicator->hasOverlay());
    // Each controller is told once to reset, then to search home, at the address every CONEX answers to: the Y
    // axis (homed as axis 2) on its own port as address 1.
    for (const char *pEndpoint : {"stage-x", "stage-y"}) {
        const QString cEndpoint = QLatin1String(pEndpoint);
        QTRY_VERIFY_WITH_TIMEOUT(mcSim.received(cEndpoint).contains("1OR\r\n"), 20000);
        const QByteArray cReceived = mcSim.received(cEndpoint);
        QCOMPARE(cReceived.count("1RS\r\n"), 1);
        QVERIFY(cReceived.indexOf("1RS\r\n") < cReceived.indexOf("1OR\r\n"));
        QVERIFY2(!cReceived.contains("2RS") && !cReceived.contains("2OR"), cReceived.constData());
    }
}

void tst_mainWindowStage::altClickOnTheImageMovesTheStage_data()
{
    QTest::addColumn<bool>("homing");
    QTest::addColumn<QPointF>("target");
    QTest::newRow("ready") << false << QPointF(9.0, 10.0);
    // The controllers refuse moves while they search home: the move waits for the search to end.
    QTest::newRow("searching home") << true << QPointF(7.0, 6.0);
}

void tst_mainWindowStage::altClickOnTheImageMovesTheStage()
{
    QFETCH(bool, homing);
    QFETCH(QPointF, target);
    QTRY_VERIFY_WITH_TIMEOUT(connectedShown(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!stage()->isMoving() && !stage()->isSearchingHome(0) && !stage()->isSearchingHome(1),
                             30000);
    if (homing) {
        stage()->homeAll();
        QTRY_VERIFY_WITH_TIMEOUT(stage()->isSearchingHome(0) && stage()->isSearchingHome(1), 10000);
    }
    tcStageMoves *pMoves = mpWindow->stageMoves();
    // What the frame announces when the operator releases the mouse with Alt held.
    emit mpWindow->imageFrame()->moveRequested(target);
    QCOMPARE(stage()->target(), target);
    QVERIFY(pMoves->isMovePending());
    QTRY_VERIFY2_WITH_TIMEOUT(worldAt(target.x(), target.y()), qPrintable(stageState()), 30000);
    // The window saw the move arrive: no move pending, the progress dialog gone, the window usable again.
    QTRY_VERIFY_WITH_TIMEOUT(!pMoves->isMovePending(), 10000);
    QVERIFY(!pMoves->progressDialog());
    QVERIFY(mpWindow->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(mpWindow->xyIndicator()->status(), tcIndicator::Connected, 10000);
}

void tst_mainWindowStage::droppedAndBack_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<int>("fault");
    QTest::addColumn<QPointF>("target");
    QTest::newRow("X port unplugged") << "stage-x" << int(tcSimEndpoint::teFault::Drop) << QPointF(11.0, 13.0);
    QTest::newRow("Y controller silent") << "stage-y" << int(tcSimEndpoint::teFault::Silence) << QPointF(12.0, 12.0);
}

void tst_mainWindowStage::droppedAndBack()
{
    QFETCH(QString, endpoint);
    QFETCH(int, fault);
    QFETCH(QPointF, target);
    tcIndicator *pIndicator = mpWindow->xyIndicator();
    QTRY_VERIFY2_WITH_TIMEOUT(homedAtRest() && pIndicator->status() == tcIndicator::Connected,
                              qPrintable(state() + QStringLiteral("; ") + stageState()), 30000);
    pIndicator->setError(false);

    QElapsedTimer cClock;
    cClock.start();
    QVERIFY(mcSim.setFault(endpoint, tcSimEndpoint::teFault(fault)));
    if (fault == int(tcSimEndpoint::teFault::Drop)) {
        QTRY_VERIFY2_WITH_TIMEOUT(!pIndicator->isEnabled() && pIndicator->hasError(), qPrintable(state()), 20000);
        QVERIFY(!stage()->isConnected());
    } else {
        QTRY_VERIFY2_WITH_TIMEOUT(pIndicator->status() == tcIndicator::Offline, qPrintable(state()), 20000);
        QVERIFY(pIndicator->toolTip().endsWith(QStringLiteral(" does not answer")));
    }
    qInfo().noquote() << QStringLiteral("stage shown down %1 ms after the fault began").arg(cClock.elapsed());

    QVERIFY(mcSim.setFault(endpoint, tcSimEndpoint::teFault::None));
    cClock.restart();
    QTRY_VERIFY2_WITH_TIMEOUT(connectedShown() && pIndicator->status() == tcIndicator::Connected, qPrintable(state()),
                              20000);
    qInfo().noquote() << QStringLiteral("stage connected again %1 ms after the fault ended").arg(cClock.elapsed());

    // And it moves again.
    emit mpWindow->imageFrame()->moveRequested(target);
    QTRY_VERIFY2_WITH_TIMEOUT(worldAt(target.x(), target.y()), qPrintable(stageState()), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!mpWindow->stageMoves()->isMovePending(), 10000);
}

void tst_mainWindowStage::arrowKeysOnTheLiveImageJog_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("ctrl");
    QTest::addColumn<QPointF>("offset");
    QTest::newRow("right") << int(Qt::Key_Right) << false << QPointF(0.5, 0.0);
    QTest::newRow("ctrl+up: five steps") << int(Qt::Key_Up) << true << QPointF(0.0, 2.5);
    QTest::newRow("left") << int(Qt::Key_Left) << false << QPointF(-0.5, 0.0);
    QTest::newRow("ctrl+down: five steps") << int(Qt::Key_Down) << true << QPointF(0.0, -2.5);
}

void tst_mainWindowStage::arrowKeysOnTheLiveImageJog()
{
    QFETCH(int, key);
    QFETCH(bool, ctrl);
    QFETCH(QPointF, offset);
    QTRY_VERIFY2_WITH_TIMEOUT(homedAtRest(), qPrintable(stageState()), 30000);
    auto *pStep = mpWindow->findChild<QDoubleSpinBox *>(QStringLiteral("doubleSpinBoxMmPS"));
    QVERIFY(pStep);
    pStep->setValue(0.5);
    const QPointF cStart(mcSim.world(QStringLiteral("stage.x")).toDouble(), mcSim.world(QStringLiteral("stage.y")).toDouble());
    // The operator clicks into the live image, which takes the window's keys, and presses the arrow there.
    QApplication::setActiveWindow(mpWindow.get());
    QTest::mouseClick(mpWindow->imageFrame(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(mpWindow->imageFrame()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), ctrl ? Qt::ControlModifier : Qt::NoModifier);
    const QPointF cEnd = cStart + offset;
    QTRY_VERIFY2_WITH_TIMEOUT(worldAt(cEnd.x(), cEnd.y()), qPrintable(stageState()), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!stage()->isMoving(), 30000);
}

void tst_mainWindowStage::moveDialogBesideTheImage()
{
    QTRY_VERIFY2_WITH_TIMEOUT(homedAtRest(), qPrintable(stageState()), 30000);
    const QPointF cTarget = stage()->position().x() > 12.0 ? QPointF(6.0, 6.0) : QPointF(18.0, 18.0);
    emit mpWindow->calcEngine()->moveToPosition(cTarget);
    QProgressDialog *pDialog = mpWindow->stageMoves()->progressDialog();
    QVERIFY(pDialog);
    // Its left edge 24 pixels right of the live image, its bottom level with the report screen's.
    tcImageFrame *pFrame = mpWindow->imageFrame();
    QWidget *pReport = mpWindow->workRequestScreen();
    QCOMPARE(pDialog->x(), pFrame->mapToGlobal(QPoint(pFrame->width(), 0)).x() + 24);
    QCOMPARE(pDialog->y() + pDialog->sizeHint().height(), pReport->mapToGlobal(QPoint(0, pReport->height())).y());
    QVERIFY(!mpWindow->isEnabled());
    QTRY_VERIFY2_WITH_TIMEOUT(worldAt(cTarget.x(), cTarget.y()), qPrintable(stageState()), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!mpWindow->stageMoves()->isMovePending(), 10000);
    QVERIFY(mpWindow->isEnabled());
}

void tst_mainWindowStage::withoutPortsNotConfigured()
{
    stage()->disconnectDevice();
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->setValue(QStringLiteral("xyCtlr/portX"), QString());
    pSettings->setValue(QStringLiteral("xyCtlr/portY"), QString());
    pSettings.clear();
    mpWindow->updateXYSettings();
    tcIndicator *pIndicator = mpWindow->xyIndicator();
    QCOMPARE(pIndicator->toolTip(), QStringLiteral("XY axis controller not configured"));
    QVERIFY(pIndicator->isDeviceEnabled());
    QVERIFY(pIndicator->hasError());
    QVERIFY(!stage()->isConnected());
}

QTEST_MAIN(tst_mainWindowStage)
#include "tst_mainWindowStage.moc"

// Stage moves as the main window runs them: the arrival rule, the progress dialog that disables the window,
// the time-out (also without any report, from the timer), the faked moves of a disabled stage, the
// operator's cancel, the motor and error marks and the centre optimisation's result. The stage interface
// is a real one; reports are fed as the stage would send them, and a last case moves the simulated stage.
#include "core/tcSettings.h"
#include "devices/tcIndicator.h"
#include "mainwindow/tcStageMoves.h"
#include "stage/tcXYCtrlInterface.h"
#include "tnBoxAnswerer.h"

#include "stageTestRig.h"

#include <QMainWindow>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>

constexpr int cnWait = 20000; // generous: the machine may be loaded

class tst_stageMoves : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void arrival_data();
    void arrival();
    void progressDialogRange();
    void timeoutWithoutReports_data();
    void timeoutWithoutReports();
    void disabledStageFakesArrival();
    void cancelReenablesAndCancels();
    void motorAndErrorMarks();
    void optimisationResult_data();
    void optimisationResult();
    void simulatedStageArrivesAndTimesOutWhenSilent();

private:
    std::unique_ptr<QMainWindow> mpWindow;
    std::unique_ptr<tcXYCtrlInterface> mpStage;
    tcIndicator *mpIndicator = nullptr;
    tcStageMoves *mpMoves = nullptr;
    QDateTime mcNow;
    QStringList mcBoxes;
    QTemporaryDir mcSettingsDir;
};

void tst_stageMoves::initTestCase()
{
    QVERIFY(mcSettingsDir.isValid());
    tcSettings::setApplicationSettingsPath(mcSettingsDir.filePath(QStringLiteral("qel.ini")));
}

void tst_stageMoves::init()
{
    mpWindow = std::make_unique<QMainWindow>();
    mpWindow->show();
    mpStage = std::make_unique<tcXYCtrlInterface>();
    mpStage->setEnabled(true);
    mpStage->setSpeed(1.0);
    mpIndicator = new tcIndicator(QString(), QStringLiteral("XY ctlr"), QSize(), mpWindow.get());
    mpMoves = new tcStageMoves(mpStage.get(), mpWindow.get());
    mpMoves->setViews(nullptr, nullptr, nullptr, nullptr, mpIndicator);
    mcNow = QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
    mpMoves->setClock([this] { return mcNow; });
    mcBoxes.clear();
    tnTest::setMessageBoxAnswerer([this](QMessageBox &arBox) {
        mcBoxes << arBox.text();
        arBox.close();
    });
}

void tst_stageMoves::cleanup()
{
    tnTest::setMessageBoxAnswerer({});
    mpWindow.reset();
    mpStage.reset();
}

void tst_stageMoves::arrival_data()
{
    QTest::addColumn<QPointF>("offset");
    QTest::addColumn<bool>("moving");
    QTest::addColumn<bool>("arrives");
    QTest::newRow("0.004 mm, stopped") << QPointF(0.003, -0.001) << false << true;
    QTest::newRow("0.005 mm, stopped") << QPointF(0.0025, 0.0025) << false << false;
    QTest::newRow("exact, still moving") << QPointF(0, 0) << true << false;
}

void tst_stageMoves::arrival()
{
    QFETCH(QPointF, offset);
    QFETCH(bool, moving);
    QFETCH(bool, arrives);
    QSignalSpy cArrived(mpMoves, &tcStageMoves::arrived);
    QSignalSpy cPositions(mpMoves, &tcStageMoves::positionChanged);
    const QPointF cTarget(3.5, 4.25);
    mpMoves->OnMoveRequested(cTarget);
    QVERIFY(mpMoves->progressDialog());
    QVERIFY(!mpWindow->isEnabled());

    mpMoves->onXYPosition(cTarget + offset, moving);
    QCOMPARE(cPositions.count(), 1);
    QCOMPARE(cArrived.count(), arrives ? 1 : 0);
    QCOMPARE(mpMoves->isMovePending(), !arrives);
    QCOMPARE(mpMoves->progressDialog() == nullptr, arrives);
    QCOMPARE(mpWindow->isEnabled(), arrives);
    QCOMPARE(mpMoves->stagePosition(), cTarget + offset);
    if (arrives)
        QCOMPARE(cArrived.first().first().toPointF(), cTarget + offset);
    // A later stop at the target arrives once; after the arrival, reports only update the displays.
    mpMoves->onXYPosition(cTarget, false);
    mpMoves->onXYPosition(cTarget, false);
    QCOMPARE(cArrived.count(), 1);
}

void tst_stageMoves::progressDialogRange()
{
    // The stage interface has not moved: it is at the origin, 2.5 mm from the target.
    mpMoves->OnMoveRequested(QPointF(1.5, 2.0));
    QProgressDialog *pDialog = mpMoves->progressDialog();
    QVERIFY(pDialog);
    QCOMPARE(pDialog->maximum(), 250);
    QCOMPARE(pDialog->labelText(), QStringLiteral("XY Stage moving to position..."));
    QVERIFY(pDialog->isVisible());
    // A report farther away than at the start clamps the value at 0 rather than running backwards.
    mpMoves->onXYPosition(QPointF(9, 9), true);
    QCOMPARE(pDialog->value(), 0);
}

void tst_stageMoves::timeoutWithoutReports_data()
{
    QTest::addColumn<double>("speed");
    QTest::addColumn<int>("timeoutS");
    QTest::newRow("1 mm/s: 50 s") << 1.0 << 50;
    QTest::newRow("0.001 mm/s taken as 0.01: 5000 s") << 0.001 << 5000;
}

void tst_stageMoves::timeoutWithoutReports()
{
    QFETCH(double, speed);
    QFETCH(int, timeoutS);
    mpStage->setSpeed(speed);
    QSignalSpy cErrors(mpMoves, &tcStageMoves::errorMessage);
    QSignalSpy cArrived(mpMoves, &tcStageMoves::arrived);
    mpMoves->OnMoveRequested(QPointF(5, 5));
    // Exactly the time-out is not yet over it (whole seconds, strictly more).
    mcNow = mcNow.addSecs(timeoutS);
    QVERIFY(!mpMoves->checkTimeout());
    QVERIFY(mpMoves->isMovePending());
    // The stage is silent: the timer alone finds the time-out.
    mcNow = mcNow.addSecs(1);
    QTRY_VERIFY(!mpMoves->isMovePending());
    const QString cText = QStringLiteral("Timed out waiting for XY controller to complete move!");
    QCOMPARE(cErrors.count(), 1);
    QCOMPARE(cErrors.first().first().toString(), cText);
    QCOMPARE(mcBoxes, QStringList{cText});
    QVERIFY(mpIndicator->hasError());
    QCOMPARE(mpIndicator->toolTip(), cText);
    QVERIFY(!mpMoves->progressDialog());
    QVERIFY(mpWindow->isEnabled());
    // A late report at the target is no arrival of the timed-out move.
    mpMoves->onXYPosition(QPointF(5, 5), false);
    QCOMPARE(cArrived.count(), 0);
}

void tst_stageMoves::disabledStageFakesArrival()
{
    // The stage takes its enabled state from its settings group.
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->beginGroup(QStringLiteral("xyCtlr"));
    pSettings->setValue(QStringLiteral("enabled"), false);
    mpStage->loadSettings(pSettings);
    pSettings->endGroup();
    QVERIFY(!mpStage->isEnabled());
    QSignalSpy cArrived(mpMoves, &tcStageMoves::arrived);
    QSignalSpy cMessages(mpMoves, &tcStageMoves::message);
    QSignalSpy cLog(mpMoves, &tcStageMoves::logLine);
    connect(mpStage.get(), &tcXYCtrlInterface::positionUpdate, mpMoves, &tcStageMoves::onXYPosition);
    mpMoves->OnMoveRequested(QPointF(3.5, 4));
    QCOMPARE(cMessages.count(), 1);
    QCOMPARE(cMessages.first().first().toString(), QStringLiteral("XY Controller disabled... assigning position 3.5,4"));
    QVERIFY(!mpMoves->progressDialog());
    QVERIFY(mpWindow->isEnabled());
    // The disabled stage reports once per axis; each report is faked into an arrival 10 ms later.
    QCOMPARE(cLog.count(), 2);
    QCOMPARE(cLog.first().first().toString(), QStringLiteral("XY Ctlr disabled - Faking position (3.5,4)"));
    QCOMPARE(cArrived.count(), 0);
    QTRY_COMPARE(cArrived.count(), 2);
    QCOMPARE(cArrived.last().first().toPointF(), QPointF(3.5, 4));
    QVERIFY(!mpMoves->isMovePending());
}

void tst_stageMoves::cancelReenablesAndCancels()
{
    QSignalSpy cCanceled(mpMoves, &tcStageMoves::moveCanceled);
    mpMoves->OnMoveRequested(QPointF(5, 5));
    QProgressDialog *pDialog = mpMoves->progressDialog();
    QVERIFY(pDialog);
    QPushButton *pCancel = pDialog->findChild<QPushButton *>();
    QVERIFY(pCancel);
    pCancel->click();
    QCOMPARE(cCanceled.count(), 1);
    QVERIFY(!mpMoves->progressDialog());
    QVERIFY(mpWindow->isEnabled());
    // The move itself stays pending until it arrives or times out.
    QVERIFY(mpMoves->isMovePending());
    // Removing the dialog on arrival is no cancel.
    mpMoves->OnMoveRequested(QPointF(6, 6));
    mpMoves->onXYPosition(QPointF(6, 6), false);
    QCOMPARE(cCanceled.count(), 1);
}

void tst_stageMoves::motorAndErrorMarks()
{
    mpMoves->onMotorOn(0, true);
    QVERIFY(mpIndicator->isBlinking());
    mpMoves->onMotorOn(3, true); // channel 3 is motor 1
    mpMoves->onMotorOn(2, false);
    QVERIFY(mpIndicator->isBlinking());
    mpMoves->onMotorOn(1, false);
    QVERIFY(!mpIndicator->isBlinking());

    QSignalSpy cErrors(mpMoves, &tcStageMoves::errorMessage);
    mpMoves->onXYError(QStringLiteral("axis 1 not referenced"));
    QVERIFY(mpIndicator->hasError());
    QVERIFY(mpIndicator->toolTip().endsWith(QStringLiteral(":axis 1 not referenced")));
    QCOMPARE(cErrors.count(), 1);
}

void tst_stageMoves::optimisationResult_data()
{
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<bool>("moves");
    QTest::newRow("found") << QPointF(11.9, 12.2) << true;
    QTest::newRow("none") << QPointF(0.0, 12.2) << false;
    QTest::newRow("NaN is no zero") << QPointF(std::numeric_limits<double>::quiet_NaN(), 1.0) << true;
}

void tst_stageMoves::optimisationResult()
{
    QFETCH(QPointF, point);
    QFETCH(bool, moves);
    QSignalSpy cMessages(mpMoves, &tcStageMoves::message);
    QSignalSpy cErrors(mpMoves, &tcStageMoves::errorMessage);
    mpMoves->slot_PeakOptimizeComplete(point);
    QCOMPARE(mpMoves->isMovePending(), moves);
    if (moves) {
        QCOMPARE(cMessages.count(), 1);
        QCOMPARE(cMessages.first().first().toString(), QStringLiteral("Lens center has been optimized."));
        QVERIFY(mpMoves->target().y() == point.y());
    } else {
        QCOMPARE(cErrors.count(), 1);
        QCOMPARE(cErrors.first().first().toString(), QStringLiteral("Unable to optimize XY stage position for lens."));
    }
}

void tst_stageMoves::simulatedStageArrivesAndTimesOutWhenSilent()
{
    // The real stage on the simulator: reports come from its workers, queued.
    QTemporaryDir cDir;
    tcSimInstrument cSim;
    QString cError;
    QVERIFY2(startSimulatedStage(cSim, cDir.path(), cError), qPrintable(cError));
    tcXYCtrlInterface cStage;
    QVERIFY2(bringUpHomed(cStage, cSim, cnWait, cError), qPrintable(cError));

    auto *pMoves = new tcStageMoves(&cStage, mpWindow.get());
    pMoves->setClock([this] { return mcNow; });
    connect(&cStage, &tcXYCtrlInterface::positionUpdate, pMoves, &tcStageMoves::onXYPosition);
    QSignalSpy cArrived(pMoves, &tcStageMoves::arrived);
    pMoves->OnMoveRequested(QPointF(4.0, 6.5));
    STAGE_TRY_VERIFY(cArrived.count() == 1);
    const QPointF cAt = cArrived.first().first().toPointF();
    QVERIFY(std::fabs(cAt.x() - 4.0) + std::fabs(cAt.y() - 6.5) < 0.005);
    QVERIFY(mpWindow->isEnabled());

    // The stage goes silent in the middle of the next move: the timer times it out.
    for (const char *pName : {"stage-x", "stage-y"})
        QVERIFY(cSim.endpoint(QLatin1String(pName))->setFault(tcSimEndpoint::teFault::Silence));
    pMoves->OnMoveRequested(QPointF(8.0, 8.0));
    mcNow = mcNow.addSecs(cStage.moveTimeout() + 1);
    STAGE_TRY_VERIFY(!pMoves->isMovePending());
    QCOMPARE(cArrived.count(), 1);
    QVERIFY(mpWindow->isEnabled());
    QCOMPARE(mcBoxes, QStringList{QStringLiteral("Timed out waiting for XY controller to complete move!")});
    delete pMoves;
}

QTEST_MAIN(tst_stageMoves)
#include "tst_stageMoves.moc"

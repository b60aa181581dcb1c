// The alignment panel against the simulated CONEX stage: jogs (Ctrl for five steps), limits, typed positions,
// the home question; and the gauge's laser and beam states it shows.
#include "screens/tcAlignControls.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include "stageTestRig.h"
#include "tnBoxAnswerer.h"

namespace
{
// Drives the alignment panel through its own buttons, keys and fields. In the stage test a request
// travels from the panel through the stage interface to the simulated world, and the position
// returns through positionUpdate to onXYPosition, so results are polled for rather than compared
// at once. A spy on userXYAction counts the requests, which tells a refused move from a slow one.
// The beam test needs no instrument: it feeds status records to the panel and watches the align
// button.
const int cnWait = 20000;
}

class tst_alignControls : public QObject
{
    Q_OBJECT
private slots:
    void movesTheSimulatedStage();
    void beamFollowsTheScans();
};

void tst_alignControls::movesTheSimulatedStage()
{
    QTemporaryDir cDir;
    tcSimInstrument cSim;
    QString cError;
    QVERIFY2(startSimulatedStage(cSim, cDir.path(), cError), qPrintable(cError));
    {
        // The inner block ends the interface's life before the thread pool is waited for, while
        // the simulated instrument declared outside it still exists.
        tcXYCtrlInterface cStage;
        QVERIFY2(bringUpHomed(cStage, cSim, cnWait, cError), qPrintable(cError));
        cStage.moveTo(QPointF(5, 5));
        STAGE_TRY_VERIFY(cSim.world()->stageX() == 5.0 && cSim.world()->stageY() == 5.0);
        STAGE_TRY_VERIFY(cStage.position() == QPointF(5, 5));

        tcAlignControls cPanel;
        cPanel.setXYCtrlInterface(&cStage);
        // The panel learns positions only through this link made by the test; naming the panel as
        // context drops the link when the panel is destroyed.
        connect(&cStage, &tcXYCtrlInterface::positionUpdate, &cPanel, [&cPanel](QPointF acPos, bool) { cPanel.onXYPosition(acPos); });
        QSignalSpy cUser(&cPanel, &tcAlignControls::userXYAction);
        auto *pUp = cPanel.findChild<QToolButton *>("toolButtonUp");
        auto *pRight = cPanel.findChild<QToolButton *>("toolButtonRight");

        // One step up, then Ctrl+Up: five steps, and the next click keeps the multiplier.
        pUp->click();
        STAGE_TRY_VERIFY(qAbs(cSim.world()->stageY() - 5.01) < 1e-9);
        QTest::keyClick(&cPanel, Qt::Key_Up, Qt::ControlModifier);
        // One step is 0.01, so Ctrl+Up goes from 5.01 to 5.01 + 5 * 0.01 = 5.06; the tolerance
        // absorbs the rounding of such sums.
        STAGE_TRY_VERIFY(qAbs(cSim.world()->stageY() - 5.06) < 1e-9);
        STAGE_TRY_VERIFY(qAbs(cStage.position().y() - 5.06) < 1e-9);
        pUp->click();
        STAGE_TRY_VERIFY(qAbs(cSim.world()->stageY() - 5.11) < 1e-9);
        QCOMPARE(cUser.count(), 3);

        // A typed X moves there.
        auto *pX = cPanel.findChild<QDoubleSpinBox *>("doubleSpinBoxXPos");
        pX->setValue(cStage.xLimit());
        // setValue does not emit editingFinished, so the test emits it as leaving the field would.
        emit pX->editingFinished();
        STAGE_TRY_VERIFY(cSim.world()->stageX() == cStage.xLimit());
        QCOMPARE(cUser.count(), 4);
        // At the limit the right arrow is greyed and a Right key does nothing; left still works.
        STAGE_TRY_VERIFY(cStage.position().x() == cStage.xLimit());
        // Handing the position over directly keeps the check of the arrow independent of when the
        // last update arrived.
        cPanel.onXYPosition(cStage.position());
        QVERIFY(!pRight->isEnabled());
        QTest::keyClick(&cPanel, Qt::Key_Right);
        QTest::qWait(50);
        QCOMPARE(cUser.count(), 4);
        // Calling the slot bypasses the greyed button, so this shows that the limit is also kept
        // inside the jog itself.
        cPanel.jogXYRight();
        QCOMPARE(cUser.count(), 4);
        QTest::keyClick(&cPanel, Qt::Key_Left);
        // The plain key moves a single step of 0.01 again, although the last click on the up arrow
        // still moved five.
        STAGE_TRY_VERIFY(qAbs(cSim.world()->stageX() - (cStage.xLimit() - 0.01)) < 1e-9);

        // Home asks first; No sends nothing.
        tnTest::setMessageBoxAnswerer([](QMessageBox &arBox) {
            QCOMPARE(arBox.text(), QStringLiteral("Move to Home Position?"));
            QCOMPARE(arBox.defaultButton(), arBox.button(QMessageBox::No));
            arBox.button(QMessageBox::No)->click();
        });
        const double rY = cSim.world()->stageY();
        cPanel.goHome();
        QTest::qWait(200);
        QCOMPARE(cSim.world()->stageY(), rY);
        tnTest::setMessageBoxAnswerer(nullptr);
        cStage.disconnectDevice();
    }
    // Work left on the pool has to end before the simulated instrument and its directory go out of
    // scope.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(cnWait));
}

void tst_alignControls::beamFollowsTheScans()
{
    tcAlignControls cPanel;
    auto *pAlign = cPanel.findChild<QToolButton *>("toolButtonAlignOn");
    tpDataZar pScan(new tsDataZar());
    pScan->status = tsDataZar::cnStatusTracerOn;
    cPanel.onZARData(pScan);
    QVERIFY(pAlign->isChecked());
    pScan->status = tsDataZar::cnStatusLaserOn;
    cPanel.onZARData(pScan);
    QVERIFY(!pAlign->isChecked());

    // The spy starts after the status records were fed in, so its count covers the click alone.
    QSignalSpy cBeam(&cPanel, &tcAlignControls::EnableAlignmentBeam);
    pAlign->click();
    QCOMPARE(cBeam.count(), 1);
    QCOMPARE(cBeam.at(0).at(0).toBool(), true);
    cPanel.setExpertMode(true);
    // The panel is never shown, so isVisible would be false in either mode; isVisibleTo tells
    // whether the button would appear with it.
    QVERIFY(cPanel.findChild<QPushButton *>("pushButtonXYDebug")->isVisibleTo(&cPanel));
    cPanel.setExpertMode(false);
    QVERIFY(!cPanel.findChild<QPushButton *>("pushButtonXYDebug")->isVisibleTo(&cPanel));
}

QTEST_MAIN(tst_alignControls)
#include "tst_alignControls.moc"

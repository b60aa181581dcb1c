// The Settings action of the running main window: the dialog's change signals reach the devices (a new gauge
// channel moves the running stream), live temperatures of the simulated board show in the dialog, each
// dialog carries its own connections, and a dialog left without changes re-runs the configuration check.
#include "mainwindow/tcMainWindow.h"

#include "camera/tcDeviceRegistry.h"
#include "core/tcEventLog.h"
#include "core/tcSettings.h"
#include "devices/tcIndicator.h"
#include "devices/tcLightingIface.h"
#include "devices/tcLightingWidget.h"
#include "devices/tcTempMonitor.h"
#include "devices/tcZARInterface.h"
#include "camera/tcPlaybackControls.h"
#include "engine/tcCalcEngine.h"
#include "plots/tcWidgetData.h"
#include "mainwindow/tcSettingsDlg.h"
#include "platform/daq/tnDaq.h"
#include "platform/gauge/tcBristolInProcess.h"
#include "tcFakeGroupDatabase.h"
#include "tcSimThread.h"
#include "tnBoxAnswerer.h"

#include <QAction>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QPointer>
#include <QGroupBox>
#include <QLineEdit>
#include <QSettings>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace
{
constexpr int cnWait = 30000; // generous: the machine may be loaded

// Triggers Settings and runs afDrive on the dialog inside its modal loop; false when no dialog came.
bool runSettings(tcMainWindow &arWindow, const std::function<void(tcSettingsDlg &)> &afDrive)
{
    bool bSeen = false;
    std::function<void()> fFind;
    fFind = [&]() {
        // The cast gives null while nothing is modal and also while some other modal widget is in
        // front, so the search tries again 10 ms later.
        auto *pDialog = qobject_cast<tcSettingsDlg *>(QApplication::activeModalWidget());
        if (!pDialog) {
            QTimer::singleShot(10, fFind);
            return;
        }
        bSeen = true;
        // A failed QVERIFY inside afDrive leaves only afDrive. The test is marked as failed, but
        // runSettings still returns true and the caller goes on, so results handed out by the
        // lambda need their own check.
        afDrive(*pDialog);
        // A driver that did not close the dialog would otherwise keep the modal loop, and with it
        // trigger(), from returning.
        if (pDialog->isVisible())
            pDialog->reject();
    };
    // Armed before the trigger, because trigger() blocks until the dialog closes; the timer then
    // fires inside the dialog's own event loop.
    QTimer::singleShot(0, fFind);
    arWindow.findChild<QAction *>(QStringLiteral("actionSettings"))->trigger();
    return bSeen;
}

// Leaves by the dialog's button as an operator does, where the reject() in runSettings is only the
// fallback.
void clickClose(tcSettingsDlg &arDialog)
{
    arDialog.findChild<QPushButton *>(QStringLiteral("pushButtonClose"))->click();
}
} // namespace

// Each test builds its own window, but the settings file, the simulated board and the gauge serve
// the whole class, so changes carry over from one test to the next. Qt Test runs the slots in the
// order declared here. newChannelMovesTheStream compares exact numbers of stream starts and
// therefore belongs before the other tests that initialise a window.
class tst_mainWindowSettingsDlg : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void newChannelMovesTheStream();
    void liveTemperaturesFromTheBoard();
    void closedWithoutChangesChecksConfiguration();
    void deviceSectionsReachTheWindow();
    void reportPrecisionChangeIsAudited();
    void everyChangeReappliesTheMeasurementSettings();

private:
    QTemporaryDir mcDir;
    std::shared_ptr<tnBristol::tcInProcessGauge> mpGauge;
    // Held by pointer so that cleanupTestCase can end the simulation at a chosen moment, after the
    // temperature monitor has stopped.
    std::unique_ptr<tcSimThread> mpSim;
};

void tst_mainWindowSettingsDlg::initTestCase()
{
    // Questions are answered Yes; notices are acknowledged.
    tnTest::setMessageBoxAnswerer([](QMessageBox &arBox) {
        // Without an answer a modal box would hold up the test. A box that offers no Yes button is
        // simply closed.
        if (QAbstractButton *pYes = arBox.button(QMessageBox::Yes))
            pYes->click();
        else
            arBox.close();
    });
    QVERIFY(mcDir.isValid());
    mpSim.reset(new tcSimThread);
    tnDaq::setGuiReplyTimeout(3000);
    QString cError;
    // The board must be running before the settings are written, because its address is entered
    // there.
    QVERIFY2(mpSim->startInstrument({"daq"}, cError), qPrintable(cError));
    QVERIFY(mpSim->control(R"({"cmd":"set","name":"temp.saline","value":30.0})"));
    tcSettings::setApplicationSettingsPath(mcDir.filePath("qel.ini"));
    {
        tpSettings pSettings = tcSettings::getSettings();
        pSettings->setValue("Application/applicationGroup", "lensops");
        // Both groups carry the same name, so the fake user's single membership covers the
        // application and the expert group.
        pSettings->setValue("Application/expertGroup", "lensops");
        pSettings->setValue("camera/enabled", false);
        pSettings->setValue("xyCtlr/enabled", false);
        pSettings->setValue("Lighting/enabled", false);
        pSettings->setValue("zar/enabled", true);
        pSettings->setValue("zar/address", "10.0.0.2");
        pSettings->setValue("zar/port", 50000);
        // Counted from one here, while the gauge is started with a bit mask and an index counted
        // from zero: channel 3 gives 1 << 2 = 4 and 3 - 1 = 2, hence the "start 4 2" expected
        // later.
        pSettings->setValue("zar/channel", 3);
        pSettings->beginGroup("csTempRec");
        pSettings->setValue("enabled", true);
        pSettings->setValue("unitNum", 0);
        pSettings->setValue("boardAddress", mpSim->address("daq"));
        // Only the first two sensors are configured; liveTemperaturesFromTheBoard relies on row 1
        // having a reading and row 7 having none.
        pSettings->beginWriteArray("sensor", 2);
        for (int n = 0; n < 2; ++n) {
            pSettings->setArrayIndex(n);
            pSettings->setValue("channel", n);
            pSettings->setValue("enabled", true);
        }
        pSettings->endArray();
        pSettings->endGroup();
    }
    tsFakeGroups cGroups;
    cGroups.mcMemberGroups = QStringList{"lensops"};
    cGroups.mcAllGroups = QStringList{"users", "lensops"};
    tcFakeGroupDatabase::install(cGroups);
    mpGauge = std::make_shared<tnBristol::tcInProcessGauge>();
    // Gauge instances now come from mpGauge, which the tests keep in order to count the commands
    // it received.
    tnBristol::setInstanceFactory(mpGauge->factory());
    tcZARInterface::instance()->setStreamSilenceLimit(60 * 60 * 1000);
}

void tst_mainWindowSettingsDlg::cleanupTestCase()
{
    tnTest::setMessageBoxAnswerer(nullptr);
    tcFakeGroupDatabase::uninstall();
    // The monitor is stopped while the board it reads still exists; only then does the simulation
    // go.
    if (tcTempMonitor *pMonitor = tcDeviceRegistry::instance()->tempMonitor())
        pMonitor->stop();
    mpSim.reset();
}

void tst_mainWindowSettingsDlg::newChannelMovesTheStream()
{
    tcMainWindow cWindow(true);
    cWindow.init();
    // Waits for the first stream on the configured channel, so that the starts counted below can
    // only come from the dialogs.
    QTRY_COMPARE_WITH_TIMEOUT(cWindow.zarIndicator()->status(), tcIndicator::Connected, cnWait);
    QTRY_COMPARE_WITH_TIMEOUT(mpGauge->count("start 4 2"), 1, cnWait); // channel 3

    // Each dialog carries its own connections: the second one moves the stream once, not twice.
    for (int nChannel : {2, 1}) {
        // The two rounds open two dialogs on the same window. If the connections of the first were
        // still at work in the second, channel 1 would be started more than once.
        QVERIFY(runSettings(cWindow, [nChannel](tcSettingsDlg &arDialog) {
            arDialog.findChild<QSpinBox *>("spinBoxZARChannel")->setValue(nChannel);
            clickClose(arDialog);
        }));
        // Channel 2 gives "start 2 1" and channel 1 gives "start 1 0".
        const QString cStart = QStringLiteral("start %1 %2").arg(1 << (nChannel - 1)).arg(nChannel - 1);
        QTRY_COMPARE_WITH_TIMEOUT(mpGauge->count(cStart), 1, cnWait);
        QCOMPARE(tcZARInterface::instance()->channelView(), nChannel - 1);
        QCOMPARE(cWindow.calcEngine()->gaugeChannel(), quint16(nChannel - 1));
    }
    // The retrying comparison above stops as soon as the count is 1, so a duplicate start arriving
    // a little later would go unnoticed. The pause gives it time to show before the count is read
    // again.
    QTest::qWait(100);
    QCOMPARE(mpGauge->count("start 1 0"), 1);
}

void tst_mainWindowSettingsDlg::liveTemperaturesFromTheBoard()
{
    tcMainWindow cWindow(true);
    cWindow.init();
    QString cShown;
    QVERIFY(runSettings(cWindow, [&cShown](tcSettingsDlg &arDialog) {
        auto *pTable = arDialog.findChild<QTableWidget *>("tableWidgetSensors");
        // The cell may have no item until a reading arrives, so the item is tested before its
        // text. The wait runs the event loop, which lets readings come in while the dialog is
        // open.
        QTRY_VERIFY_WITH_TIMEOUT(pTable->item(1, 4) && pTable->item(1, 4)->text().endsWith("C"), cnWait);
        cShown = pTable->item(1, 4)->text();
        QCOMPARE(pTable->item(7, 4)->text(), QStringLiteral("----"));
    }));
    bool bNumber = false;
    // The first seven characters hold the number: a text such as " 23.45 C" is cut to " 23.45 "
    // and trimmed to 23.45. If the wait in the dialog failed, cShown is empty, the conversion
    // reports false and the next check fails.
    const double rValue = cShown.left(7).trimmed().toDouble(&bNumber);
    QVERIFY2(bNumber && rValue > -50.0 && rValue < 150.0, qPrintable(cShown));
}

void tst_mainWindowSettingsDlg::closedWithoutChangesChecksConfiguration()
{
    tcMainWindow cWindow(true);
    cWindow.init();
    auto *pInput = cWindow.findChild<QGroupBox *>("groupBoxWR");
    QVERIFY(pInput);
    // Without a configured installation the report input stays off after a dialog that changed nothing ...
    {
        tpSettings pSettings = tcSettings::getSettings();
        // Removed after init(), so the input's state below reflects the check made when the dialog
        // closes.
        pSettings->remove("configVersion");
    }
    QVERIFY(runSettings(cWindow, [](tcSettingsDlg &arDialog) { clickClose(arDialog); }));
    QVERIFY(!pInput->isEnabled());
    // ... and comes on once the check passes.
    {
        tpSettings pSettings = tcSettings::getSettings();
        // The version has to be the running program's own. Neither folder below is created by this
        // test; a question that comes up about them gets the Yes installed in initTestCase.
        pSettings->setValue("configVersion", tnSystem::versionString(false));
        pSettings->setValue("WorkReqDir", mcDir.filePath("reports"));
        pSettings->setValue("LogDir", mcDir.filePath("data"));
    }
    QVERIFY(runSettings(cWindow, [](tcSettingsDlg &arDialog) { clickClose(arDialog); }));
    QVERIFY(pInput->isEnabled());
}

void tst_mainWindowSettingsDlg::deviceSectionsReachTheWindow()
{
    tcMainWindow cWindow(true);
    cWindow.init();
    // A QPointer turns null when its object is destroyed, which tells a controller made anew from
    // one that was merely given new values.
    QPointer<tcLightingIface> pOldLighting(cWindow.lighting());
    QVERIFY(pOldLighting);
    tcTempMonitor *pMonitor = tcDeviceRegistry::instance()->tempMonitor();
    QCOMPARE(pMonitor->unitNum(), 0);
    QVERIFY(runSettings(cWindow, [](tcSettingsDlg &arDialog) {
        arDialog.findChild<QSpinBox *>("spinBoxUnitNum")->setValue(1);
        // A spin box signals only a real change, so 45.0 must differ from the value loaded, just
        // as unit 1 differs from unit 0 above.
        arDialog.lightingPage()->findChild<QDoubleSpinBox *>("doubleSpinBoxDefaultIllumination")->setValue(45.0);
        clickClose(arDialog);
    }));
    // The monitor takes the new board, and the lighting controller is made anew from its settings.
    QCOMPARE(pMonitor->unitNum(), 1);
    // Retried, since the old controller may be deleted only after control returns to the event
    // loop.
    QTRY_VERIFY(!pOldLighting);
    QVERIFY(cWindow.lighting());
}

void tst_mainWindowSettingsDlg::reportPrecisionChangeIsAudited()
{
    // Set before the window is built, so that the audit lines of this test go to a file of its
    // own.
    tcEventLog::instance()->setFileName(mcDir.filePath("audit.log"));
    tcMainWindow cWindow(true);
    cWindow.init();
    // An absent key reads as 0. Starting from the stored value makes the new one a change whatever
    // it was, as long as nOld + 1 is within the spin box's range, because setValue() clamps.
    const int nOld = tcSettings::getSettings()->value("reportPrecision").toInt();
    QVERIFY(runSettings(cWindow, [nOld](tcSettingsDlg &arDialog) {
        arDialog.findChild<QSpinBox *>("spinBoxReportDecPlaces")->setValue(nOld + 1);
        clickClose(arDialog);
    }));
    QCOMPARE(tcSettings::getSettings()->value("reportPrecision").toInt(), nOld + 1);
    QFile cAudit(tcEventLog::instance()->fileName());
    QVERIFY(cAudit.open(QIODevice::ReadOnly));
    const QString cText = QString::fromUtf8(cAudit.readAll());
    // Only the end of the audit line is compared, leaving what precedes the comma open. With an
    // old precision of 0 it ends in "from 0 to 1"; the line break keeps a longer number from
    // matching.
    const QString cLine = QStringLiteral(",12,%1 - Report Precision Changed from %2 to %3\n")
                              .arg(tcEventLog::eventName(tcEventLog::UserNote))
                              .arg(nOld)
                              .arg(nOld + 1);
    QVERIFY2(cText.contains(cLine), qPrintable(cText));
    // A dialog that leaves the precision as it is records nothing more.
    QVERIFY(runSettings(cWindow, [](tcSettingsDlg &arDialog) { clickClose(arDialog); }));
    QFile cAgain(tcEventLog::instance()->fileName());
    QVERIFY(cAgain.open(QIODevice::ReadOnly));
    // The one entry is that of the first dialog; a second would mean that closing without a change
    // is recorded too.
    QCOMPARE(QString::fromUtf8(cAgain.readAll()).count("Report Precision Changed"), 1);
}

void tst_mainWindowSettingsDlg::everyChangeReappliesTheMeasurementSettings()
{
    tcMainWindow cWindow(true);
    cWindow.init();
    // From the start the data page shows the home position as the lens centre.
    auto *pCentreX = cWindow.widgetData()->findChild<QLineEdit *>(QStringLiteral("lineEditLensCenterX"));
    QVERIFY(pCentreX);
    QCOMPARE(pCentreX->text(), QStringLiteral("12.000"));

    // An installation that fails its check; the operator has set a beam position for gauge playback.
    tcSettings::getSettings()->remove("configVersion");
    auto *pBeamX = cWindow.playbackControls()->findChild<QDoubleSpinBox *>(QStringLiteral("doubleSpinBoxBeamX"));
    QVERIFY(pBeamX);
    // Not saved by the test itself: the value can reach the settings only if the window stores it,
    // which the end of this test looks for.
    pBeamX->setValue(3.25);
    // A new gauge threshold, in the ZAR section: the engine takes it without a change to the Measurement section.
    QVERIFY(runSettings(cWindow, [](tcSettingsDlg &arDialog) {
        auto *pTable = arDialog.findChild<QTableWidget *>(QStringLiteral("tableWidgetZARThresholds"));
        QVERIFY(pTable);
        // The table owns the new items and drops those they replace, so the row can be filled
        // whether or not it had items. The texts are set once the items are in the table, which
        // makes it report the edits.
        pTable->setItem(0, 0, new QTableWidgetItem);
        pTable->setItem(0, 1, new QTableWidgetItem);
        pTable->item(0, 0)->setText(QStringLiteral("100"));
        pTable->item(0, 1)->setText(QStringLiteral("5000"));
        for (int i = 1; i < pTable->rowCount(); ++i) {
            // takeItem() hands the item over to the caller, hence the delete; for an empty cell it
            // returns null and the delete does nothing. Row 0 is left as the only threshold.
            delete pTable->takeItem(i, 0);
            delete pTable->takeItem(i, 1);
        }
        clickClose(arDialog);
    }));
    const QVector<QPointF> vCurve = cWindow.calcEngine()->gaugeThresholds();
    // Guards the two at() calls below, which need both points to exist.
    QVERIFY(vCurve.size() >= 2);
    // The single row of 100 and 5000 becomes two points: the curve starts at 0 with the first
    // row's threshold, then reaches the row itself at 100.
    QCOMPARE(vCurve.at(0), QPointF(0, 5000));
    QCOMPARE(vCurve.at(1), QPointF(100, 5000));
    // The failed check saved the settings of the child windows, the record/playback window's among them.
    QSettings cFile(tcSettings::applicationSettingsPath(), QSettings::IniFormat);
    // 3.25 has an exact binary form, so it comes back from the settings without rounding.
    QCOMPARE(cFile.value("playbackXPos").toDouble(), 3.25);
    tcSettings::getSettings()->setValue("configVersion", tnSystem::versionString(false));
}

QTEST_MAIN(tst_mainWindowSettingsDlg)
#include "tst_mainWindowSettingsDlg.moc"

// The main window's temperature wiring against the simulated lens-holder controller and board.
#include "mainwindow/tcMainWindow.h"

#include "camera/tcDeviceRegistry.h"
#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "devices/tcIndicator.h"
#include "devices/tcTempCtrlInterface.h"
#include "devices/tcTempMonitor.h"
#include "platform/daq/tnDaq.h"
#include "tcFakeGroupDatabase.h"
#include "tcMessageCapture.h"
#include "tcQueuedSpy.h"
#include "tcSimThread.h"

#include <QApplication>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QMessageBox>
#include <QScopeGuard>
#include <QtTest>
#include "tnBoxAnswerer.h"

#include <functional>
#include <memory>

namespace
{
// Calls afSeen at every event of one type that apObject gets, before the object handles it.
class tcEventWatch : public QObject
{
public:
    tcEventWatch(QObject *apObject, QEvent::Type aeType, std::function<void()> afSeen)
        : mpObject(apObject), meType(aeType), mfSeen(std::move(afSeen))
    {
        apObject->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *apObject, QEvent *apEvent) override
    {
        if (apObject == mpObject && apEvent->type() == meType)
            mfSeen();
        return false;
    }

private:
    QObject *mpObject;
    QEvent::Type meType;
    std::function<void()> mfSeen;
};
} // namespace

class tst_mainWindowTemperatures : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void retryConnectsLensHolder();
    void temperaturesReachTheCache();
    void lensHolderWithoutPort();
    void disablingFromSettings();
    void fourSensorsAtMost();
    void boardFaultToldOnceAndCleared();
    void boardFaultBackAfterEachReadingStaysShown();
    void absentBoardGreyedWithItsReason();
    void droppedControllerComesBackWithoutRetry();

private:
    // The board's exchanges so far: each is a connection of its own.
    int exchanges() { return mpSim->peerCount(QStringLiteral("daq")); }
    // Starts the window; its temperature monitor's indicator once that shows the board connected, else null.
    static tcIndicator *monitorConnected(tcMainWindow &arWindow);

    QTemporaryDir mcDir;
    std::unique_ptr<tcSimThread> mpSim;
};

void tst_mainWindowTemperatures::initTestCase()
{
    // A fresh settings file makes the configuration check warn; the box is acknowledged.
    tnTest::setMessageBoxAnswerer([](QMessageBox &arBox) { arBox.done(QMessageBox::Ok); });
    QVERIFY(mcDir.isValid());
    tcSettings::setApplicationSettingsPath(mcDir.filePath("qel.ini"));
    mpSim.reset(new tcSimThread);
    tnDaq::setGuiReplyTimeout(3000); // board information is asked from this thread; the machine may be loaded
    QString cError;
    QVERIFY2(mpSim->startInstrument({"tempctrl", "daq"}, cError), qPrintable(cError));
    QVERIFY(mpSim->control(R"({"cmd":"set","name":"temp.saline","value":30.0})"));
    QVERIFY(mpSim->control(R"({"cmd":"set","name":"temp.ambient","value":21.0})"));
    {
        tpSettings pSettings = tcSettings::getSettings();
        pSettings->setValue("Application/applicationGroup", "lensops");
        pSettings->setValue("Application/expertGroup", "lensexperts");
        pSettings->beginGroup("TempCtrlWetCell");
        pSettings->setValue("enabled", true);
        pSettings->setValue("port", mpSim->portName("tempctrl"));
        pSettings->setValue("Model", "5R6-912");
        pSettings->setValue("SetTemp", 24.0);
        pSettings->endGroup();
        pSettings->beginGroup("csTempRec");
        pSettings->setValue("enabled", true);
        pSettings->setValue("unitNum", 0);
        pSettings->setValue("boardAddress", mpSim->address("daq"));
        pSettings->beginWriteArray("sensor", 3);
        const char *const apLabels[] = {"Holder", "Saline", "Room"};
        for (int n = 0; n < 3; ++n) {
            pSettings->setArrayIndex(n);
            pSettings->setValue("channel", n);
            pSettings->setValue("label", apLabels[n]);
            pSettings->setValue("enabled", n != 2);
        }
        pSettings->endArray();
        pSettings->endGroup();
    }
    tsFakeGroups sGroups;
    sGroups.mcMemberGroups = QStringList{"lensops"};
    sGroups.mcAllGroups = QStringList{"lensops", "lensexperts"};
    tcFakeGroupDatabase::install(sGroups);
}

void tst_mainWindowTemperatures::cleanupTestCase()
{
    tcFakeGroupDatabase::uninstall();
    // The devices go before the simulator they talk to.
    tcDeviceRegistry::instance()->tempMonitor()->stop();
    tcDeviceRegistry::instance()->tempCtrl1()->disconnectDevice(true);
    mpSim.reset();
}

void tst_mainWindowTemperatures::retryConnectsLensHolder()
{
    // A controller that does not answer at first: the one-second timer keeps connecting it.
    QVERIFY(mpSim->control(R"({"cmd":"fault","endpoint":"tempctrl","fault":"silence"})"));
    tcMainWindow cWindow(false);
    QVERIFY(cWindow.statusBar()->findChild<tcIndicator *>("tempCtrlIndicator"));
    QVERIFY(cWindow.statusBar()->findChild<tcIndicator *>("tempMonitorIndicator"));
    cWindow.init();
    tcTempCtrlInterface *pCtrl = tcDeviceRegistry::instance()->tempCtrl1();
    QVERIFY(pCtrl->isEnabled());
    tcQueuedSpy cErrors(pCtrl, &tcKelmDevice::error);
    QTRY_VERIFY_WITH_TIMEOUT(!cErrors.isEmpty(), 20000);
    QVERIFY(cErrors.first().at(0).toString().contains("does not respond as 5R6-912"));
    QVERIFY(!pCtrl->isConnected());
    QVERIFY(mpSim->control(R"({"cmd":"fault","endpoint":"tempctrl","fault":"none"})"));
    QTRY_VERIFY_WITH_TIMEOUT(pCtrl->isConnected(), 30000);
}

void tst_mainWindowTemperatures::temperaturesReachTheCache()
{
    QVERIFY(mpSim->control(R"({"cmd":"set","name":"temp.lensHolder","value":24.0})"));
    tcMainWindow cWindow(false);
    cWindow.init();
    tcTempCtrlInterface *pCtrl = tcDeviceRegistry::instance()->tempCtrl1();
    tcPlatformData *pData = tcPlatformData::instance();
    // The monitor's active channels (the enabled sensors) and the controller's channel 8.
    QTRY_VERIFY_WITH_TIMEOUT(pData->temperatures().contains(8) && pData->temperatures().contains(1), 30000);
    QVERIFY(qAbs(pData->temperatures().value(1) - 30.0) < 0.01);
    QVERIFY(qAbs(pData->temperatures().value(0) - pData->temperatures().value(8)) < 1.0);
    QVERIFY(!pData->temperatures().contains(2));
    QCOMPARE(pData->temperatureChannelNames().mid(0, 3), (QStringList{"Holder", "Saline", "Room"}));

    QVERIFY(cWindow.aboutText().contains(QStringLiteral("<b>Lens Holder Temperature Controller</b><br>Port: %1<br>Controller FW: 770<br>")
                                             .arg(mpSim->portName("tempctrl"))));
    for (tcIndicator *pIndicator : {cWindow.statusBar()->findChild<tcIndicator *>("tempCtrlIndicator"),
                                    cWindow.statusBar()->findChild<tcIndicator *>("tempMonitorIndicator")})
        QTRY_COMPARE_WITH_TIMEOUT(pIndicator->status(), tcIndicator::Connected, 20000);

    // A controller that stops answering: its last good temperature stays in the cache, never 0.
    QTRY_VERIFY_WITH_TIMEOUT(pCtrl->isTemperatureFresh(), 20000);
    QVERIFY(mpSim->control(R"({"cmd":"fault","endpoint":"tempctrl","fault":"silence"})"));
    QTRY_VERIFY_WITH_TIMEOUT(!pCtrl->isTemperatureFresh(), 30000);
    const double dKept = pData->temperatures().value(8);
    QVERIFY(dKept > 20.0);
    QTest::qWait(200);
    QCOMPARE(pData->temperatures().value(8), dKept);
    QVERIFY(mpSim->control(R"({"cmd":"fault","endpoint":"tempctrl","fault":"none"})"));
}

void tst_mainWindowTemperatures::lensHolderWithoutPort()
{
    // An enabled lens-holder controller that is not connected and has no port: the one-second duty says so
    // on the indicator instead of trying to connect.
    tcMainWindow cWindow(false);
    cWindow.init();
    tcTempCtrlInterface *pCtrl = tcDeviceRegistry::instance()->tempCtrl1();
    auto *pIndicator = cWindow.statusBar()->findChild<tcIndicator *>("tempCtrlIndicator");
    QVERIFY(pIndicator);
    const QString cPort = mpSim->portName("tempctrl");
    tcSettings::getSettings()->setValue("TempCtrlWetCell/port", QString());
    pCtrl->disconnectDevice(true);
    QVERIFY(pCtrl->isEnabled());
    QVERIFY(!pCtrl->isConnected());
    cWindow.runHousekeeping();
    QCOMPARE(pIndicator->toolTip(), QStringLiteral("No Port Specified"));
    QVERIFY(!pIndicator->isDeviceEnabled());
    QVERIFY(!pCtrl->isConnected());
    tcSettings::getSettings()->setValue("TempCtrlWetCell/port", cPort);
}

void tst_mainWindowTemperatures::disablingFromSettings()
{
    tcMainWindow cWindow(false);
    cWindow.init();
    tcTempCtrlInterface *pCtrl = tcDeviceRegistry::instance()->tempCtrl1();
    tcTempMonitor *pMonitor = tcDeviceRegistry::instance()->tempMonitor();
    tcSettings::getSettings()->setValue("TempCtrlWetCell/port", QString());
    tcSettings::getSettings()->setValue("csTempRec/enabled", false);
    cWindow.slot_updateTempCtrlSettings(tnSystem::eTempCtrlLensHolder);
    QVERIFY(!pCtrl->isEnabled());
    QVERIFY(!pCtrl->isConnected());
    QCOMPARE(cWindow.statusBar()->currentMessage(), QStringLiteral("Lens Holder Temp Controller disabled"));
    cWindow.updateTempRecSettings();
    QVERIFY(!pMonitor->isRunning());
    QCOMPARE(cWindow.statusBar()->currentMessage(), QStringLiteral("Temperature sensors disabled"));
    // Kinds the registry does not hold are left alone.
    cWindow.slot_updateTempCtrlSettings(tnSystem::eTempCtrlVial);
    QCOMPARE(cWindow.statusBar()->currentMessage(), QStringLiteral("Temperature sensors disabled"));
}

void tst_mainWindowTemperatures::fourSensorsAtMost()
{
    // Five sensors switched on in the settings file: the first four are read.
    {
        tpSettings pSettings = tcSettings::getSettings();
        pSettings->beginGroup("csTempRec");
        pSettings->setValue("enabled", true);
        pSettings->beginWriteArray("sensor", 5);
        for (int n = 0; n < 5; ++n) {
            pSettings->setArrayIndex(n);
            pSettings->setValue("channel", n);
            pSettings->setValue("label", QStringLiteral("Sensor %1").arg(n));
            pSettings->setValue("enabled", true);
        }
        pSettings->endArray();
        pSettings->endGroup();
    }
    tcMainWindow cWindow(false);
    cWindow.init();
    tcTempMonitor *pMonitor = tcDeviceRegistry::instance()->tempMonitor();
    QCOMPARE(pMonitor->activeChannels(), (QList<int>{0, 1, 2, 3}));
    tcPlatformData *pData = tcPlatformData::instance();
    // One update carries every channel read: when the third and fourth arrive, a fifth would have too.
    QTRY_VERIFY_WITH_TIMEOUT(pData->temperatures().contains(2) && pData->temperatures().contains(3), 30000);
    QVERIFY(!pData->temperatures().contains(4));
    auto *pIndicator = cWindow.statusBar()->findChild<tcIndicator *>("tempMonitorIndicator");
    QTRY_VERIFY_WITH_TIMEOUT(pIndicator->toolTip().contains("Sensor 3"), 30000);
    QVERIFY2(!pIndicator->toolTip().contains("Sensor 4"), qPrintable(pIndicator->toolTip()));
    pMonitor->stop();
}

tcIndicator *tst_mainWindowTemperatures::monitorConnected(tcMainWindow &arWindow)
{
    arWindow.init();
    auto *pIndicator = arWindow.statusBar()->findChild<tcIndicator *>("tempMonitorIndicator");
    if (pIndicator && QTest::qWaitFor([pIndicator] { return pIndicator->status() == tcIndicator::Connected; }, 20000))
        return pIndicator;
    return nullptr;
}

// A board fault that goes on is read again and again: the indicator shows the reason at once, the log tells it once
// for the whole fault, and the first reading after it shows the indicator connected again.
void tst_mainWindowTemperatures::boardFaultToldOnceAndCleared()
{
    tcMainWindow cWindow(false);
    tcIndicator *pIndicator = monitorConnected(cWindow);
    QVERIFY(pIndicator);
    tcTempMonitor *pMonitor = tcDeviceRegistry::instance()->tempMonitor();
    QSignalSpy cErrors(pMonitor, &tcTempMonitor::error);
    QSignalSpy cData(pMonitor, &tcTempMonitor::tempData);
    tcMessageCapture cCapture;
    const QString cReason = QStringLiteral("Error 7 (Reading out of the thermocouple's range.) reading temperatures");
    QVERIFY(mpSim->control(R"({"cmd":"fault","endpoint":"daq","fault":"out-of-range"})"));
    QTRY_VERIFY_WITH_TIMEOUT(pIndicator->status() == tcIndicator::Error && pIndicator->toolTip() == cReason, 20000);
    const int nExchanges = exchanges();
    QTRY_VERIFY_WITH_TIMEOUT(exchanges() >= nExchanges + 3, 20000);
    QCOMPARE(pIndicator->toolTip(), cReason);
    const QStringList cLines = cCapture.take();
    QVERIFY2(cLines.count(cReason) == 1, qPrintable(cLines.join(QLatin1Char('\n'))));
    const int nData = cData.count();
    QVERIFY(mpSim->control(R"({"cmd":"fault","endpoint":"daq","fault":"none"})"));
    QTRY_VERIFY_WITH_TIMEOUT(cData.count() > nData, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(pIndicator->status(), tcIndicator::Connected, 20000);
    QVERIFY(!pIndicator->hasError());
}

// A board whose readings fail again after each good one: its first recovery shows, then the fault stays shown (no
// flapping to Connected at every good reading) and is logged once more, not at every failure; once it ends the
// indicator is connected again.
void tst_mainWindowTemperatures::boardFaultBackAfterEachReadingStaysShown()
{
    tcMainWindow cWindow(false);
    tcIndicator *pIndicator = monitorConnected(cWindow);
    QVERIFY(pIndicator);
    tcTempMonitor *pMonitor = tcDeviceRegistry::instance()->tempMonitor();
    pMonitor->setPollingInterval(50);
    const auto cRestore = qScopeGuard([&] {
        mpSim->setWorld(QStringLiteral("daq.failEvery"), 0);
        pMonitor->setPollingInterval(1000);
    });
    // Every status the indicator is given comes with its message: its turns to Connected are counted there.
    int nConnectedShown = 0;
    tcIndicator::teStatus eShown = pIndicator->status();
    tcEventWatch cWatch(pIndicator, QEvent::ToolTipChange, [&] {
        if (pIndicator->status() == tcIndicator::Connected && eShown != tcIndicator::Connected)
            ++nConnectedShown;
        eShown = pIndicator->status();
    });
    tcMessageCapture cCapture;
    const int nExchanges = exchanges();
    QVERIFY(mpSim->setWorld(QStringLiteral("daq.failEvery"), 2));
    // Ten scans: five of them failed, each after a good one.
    QTRY_VERIFY_WITH_TIMEOUT(exchanges() >= nExchanges + 10, 60000);
    const QString cReason =
        QStringLiteral("Error 6 (Thermocouple reading failed (open or shorted sensor).) reading temperatures");
    QCOMPARE(pIndicator->status(), tcIndicator::Error);
    QCOMPARE(pIndicator->toolTip(), cReason);
    QCOMPARE(nConnectedShown, 1);
    const QStringList cLines = cCapture.take();
    QVERIFY2(cLines.count(cReason) == 2, qPrintable(cLines.join(QLatin1Char('\n'))));

    QVERIFY(mpSim->setWorld(QStringLiteral("daq.failEvery"), 0));
    QTRY_VERIFY_WITH_TIMEOUT(pIndicator->status() == tcIndicator::Connected && !pIndicator->hasError(), 20000);
    QCOMPARE(nConnectedShown, 2);
}

// A board that does not answer as the configured number: the indicator is greyed, says why, and gets its colour
// back once the board answers.
void tst_mainWindowTemperatures::absentBoardGreyedWithItsReason()
{
    QVERIFY(mpSim->setWorld(QStringLiteral("daq.board"), 3));
    const auto cRestore = qScopeGuard([&] { mpSim->setWorld(QStringLiteral("daq.board"), 0); });
    tcMainWindow cWindow(false);
    cWindow.init();
    auto *pIndicator = cWindow.statusBar()->findChild<tcIndicator *>("tempMonitorIndicator");
    QVERIFY(pIndicator);
    const QString cShown = QStringLiteral("Temperature sensors not connected: Invalid board number.");
    QTRY_VERIFY_WITH_TIMEOUT(pIndicator->toolTip() == cShown, 20000);
    QCOMPARE(pIndicator->status(), tcIndicator::Offline);
    QVERIFY(pIndicator->isGreyed());

    QVERIFY(mpSim->setWorld(QStringLiteral("daq.board"), 0));
    QTRY_VERIFY_WITH_TIMEOUT(pIndicator->status() == tcIndicator::Connected && !pIndicator->isGreyed(), 20000);
}

// A silent controller drops its link; the window's one-second retry then leaves it to the device, which is
// back by itself (connected, a fresh reading) once the controller answers again, with no "Connecting" on the way.
void tst_mainWindowTemperatures::droppedControllerComesBackWithoutRetry()
{
    tcSettings::getSettings()->setValue("TempCtrlWetCell/port", mpSim->portName("tempctrl"));
    tcMainWindow cWindow(false);
    cWindow.init();
    tcTempCtrlInterface *pCtrl = tcDeviceRegistry::instance()->tempCtrl1();
    QTRY_VERIFY_WITH_TIMEOUT(pCtrl->isConnected() && pCtrl->isTemperatureFresh(), 30000);
    tcMessageCapture cCapture;
    QVERIFY(mpSim->control(R"({"cmd":"fault","endpoint":"tempctrl","fault":"silence"})"));
    QTRY_VERIFY_WITH_TIMEOUT(pCtrl->isResuming(), 30000);
    int nRetries = 0;
    cWindow.setHousekeepingObserver([&nRetries](const char *apDuty) { nRetries += qstrcmp(apDuty, "tempCtrl") == 0; });
    QTRY_VERIFY_WITH_TIMEOUT(nRetries >= 2, 20000);
    QVERIFY(pCtrl->isResuming());
    QVERIFY(mpSim->control(R"({"cmd":"fault","endpoint":"tempctrl","fault":"none"})"));
    QTRY_VERIFY_WITH_TIMEOUT(pCtrl->isConnected() && pCtrl->isTemperatureFresh(), 30000);
    cWindow.setHousekeepingObserver(nullptr);
    const QStringList cLines = cCapture.take();
    QVERIFY2(cLines.filter(QStringLiteral("Connecting to Lens Holder")).isEmpty(),
             qPrintable(cLines.join(QLatin1Char('\n'))));
}

QTEST_MAIN(tst_mainWindowTemperatures)
#include "tst_mainWindowTemperatures.moc"

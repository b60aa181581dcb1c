// The main window's lighting: controller choice and replacement, indicator, imaging controls and
// laser mode, headless against the simulated controllers.
#include "mainwindow/tcMainWindow.h"

#include "tcSimThread.h"
#include "camera/tcDeviceRegistry.h"
#include "core/tcSettings.h"
#include "devices/tcIndicator.h"
#include "devices/tcLightingIface.h"
#include "engine/tcCalcEngine.h"
#include "engine/tcQelController.h"
#include "vision/tcCameraDialog.h"

#include <QAction>
#include "platform/daq/tnDaq.h"

#include <QApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QMessageBox>
#include <QtTest>
#include "tnBoxAnswerer.h"

namespace
{
// Each test builds its own main window, and init() on that window creates the lighting controller
// from the settings written beforehand. Later changes go through slot_updateLightingSettings(),
// which can replace or drop the controller. The checks compare several views of the same state:
// the value in the simulated instrument, the controller's own reading, the status bar indicator
// and the camera dialog. One simulated instrument serves the whole run, so its fault and
// brightness are put back before each test. Brightness controllers answer through the event loop
// and are waited for, while the lamp on the board output is checked at once.
const QString ccGardasoft = QStringLiteral("lighting-gardasoft");
// The simulated brightness counts in tenths of a percent, so a configured 40.0 arrives as 400 and
// 55.5 as 555.
const QString ccBrightness = QStringLiteral("lighting.brightness");
} // namespace

// QtTest runs the private slots in the order they are declared, with init() before each test. The
// simulator is shared between tests but the windows are not, so what one test leaves behind can
// reach the next only through the settings, the simulator or the process-wide singletons.
class tst_mainWindowLighting : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void gardasoftConnectsAndIsShown();
    void laserModeDarkensAndRestores();
    void newSettingsReplaceController();
    void disabledLighting();
    void refusedConnectionShowsError();
    void closingWindowReleasesController();
    void lampOnBoardOutput();

private:
    // Only writes the setting under the "Lighting/" group. A window takes it up in its init() or
    // in slot_updateLightingSettings(), so a test must write first and call one of these
    // afterwards.
    void setLighting(const QString &arKey, const QVariant &arValue)
    {
        tcSettings::getSettings()->setValue(QStringLiteral("Lighting/%1").arg(arKey), arValue);
    }

    // Declared before the simulator, which is given this path, so that on destruction the
    // simulator goes first and the folder is removed last.
    QTemporaryDir mcDir;
    tcSimThread mcSim;
};

void tst_mainWindowLighting::initTestCase()
{
    // A fresh settings file makes the configuration check warn; the box is acknowledged.
    tnTest::setMessageBoxAnswerer([](QMessageBox &arBox) { arBox.done(QMessageBox::Ok); });
    QVERIFY(mcDir.isValid());
    // Points the settings at the temporary folder before any window is built, so the run neither
    // reads nor changes the settings of the user running it.
    tcSettings::setApplicationSettingsPath(mcDir.filePath(QStringLiteral("qel.ini")));
    QApplication::setApplicationDisplayName(QStringLiteral("RIZe4"));
    QString cError;
    // Every test chooses its controller kind itself.
    QVERIFY2(mcSim.startInstrument({QStringLiteral("daq"), QStringLiteral("lighting-lamp"), QStringLiteral("lighting-advillum"), ccGardasoft},
                                   cError, mcDir.path()),
             qPrintable(cError));
    tnDaq::setGuiReplyTimeout(3000); // the digital-output lamp is switched from this thread; the machine may be loaded
}

void tst_mainWindowLighting::cleanupTestCase()
{
    // The windows are local to their tests and gone by now, so no controller is still talking to
    // the simulator when it stops.
    mcSim.stopInstrument();
}

// Restores the common starting point: a reachable controller, lighting enabled and 40 %
// configured. The simulated level starts at 100 rather than 400, so a later reading of 400 proves
// that the window really sent its configured level.
void tst_mainWindowLighting::init()
{
    mcSim.setFault(ccGardasoft, tcSimEndpoint::teFault::None);
    mcSim.setWorld(ccBrightness, 100);
    setLighting(QStringLiteral("enabled"), true);
    setLighting(QStringLiteral("Controller"), QStringLiteral("Gardasoft"));
    setLighting(QStringLiteral("value"), 40.0);
}

void tst_mainWindowLighting::gardasoftConnectsAndIsShown()
{
    tcMainWindow cWindow(false);
    // Construction alone creates no controller. The indicator already exists, but the controller
    // comes with init().
    QVERIFY(!cWindow.lighting());
    tcIndicator *pIndicator = cWindow.lightingIndicator();
    QVERIFY(pIndicator);
    QCOMPARE(pIndicator->parentWidget(), cWindow.statusBar());
    QVERIFY(cWindow.lightingInfoText().isEmpty());

    // Shown on the splash screen while starting up, in the status bar afterwards.
    QSignalSpy cShown(cWindow.statusBar(), &QStatusBar::messageChanged);
    // Both signals are watched because a message goes to one place or the other depending on how
    // far the start-up has come, and the connection may finish on either side of that change.
    QSignalSpy cSplash(&cWindow, &tcMainWindow::splashMessage);
    cWindow.init();
    tcLightingIface *pLight = cWindow.lighting();
    QVERIFY(pLight);
    QCOMPARE(pLight->typeName(), QStringLiteral("Gardasoft"));
    QCOMPARE(pLight->parent(), &cWindow);
    QCOMPARE(tcDeviceRegistry::instance()->lighting(), pLight);
    QCOMPARE(cWindow.cameraDialog()->lightingIface(), pLight);
    QVERIFY(pIndicator->isDeviceEnabled());
    QStringList cActions;
    for (QAction *pAction : pIndicator->indicatorActions())
        cActions << pAction->text();
    QCOMPARE(cActions, (QStringList{"Imaging Controls", "[Re]Connect", "Configuration App..."}));
    {
        // A vendor program that does not start: the window shows why in one box; the device opens none.
        const QString cBroken = mcDir.filePath(QStringLiteral("broken-maint"));
        QFile cFile(cBroken);
        QVERIFY(cFile.open(QIODevice::WriteOnly));
        // The file exists and is executable, but its interpreter does not, so the failure comes
        // from starting the program and not from a missing file.
        cFile.write("#!/nonexistent/interpreter\n");
        cFile.close();
        QVERIFY(cFile.setPermissions(cFile.permissions() | QFileDevice::ExeOwner));
        tcSettings::getSettings()->setValue(QStringLiteral("LightingGardasoft/configApp"), cBroken);
        QStringList cBoxes;
        // From here on the box texts are gathered in the local list instead of just being
        // acknowledged.
        tnTest::collectMessageBoxes(cBoxes);
        QSignalSpy cNotices(pLight, &tcKelmDevice::notice);
        // The vendor program is the last action of this controller's menu, after the two general
        // ones.
        pIndicator->indicatorActions().last()->trigger();
        QCOMPARE(cNotices.count(), 1);
        // The notice is already there when trigger() returns, whereas the box may come later
        // through the event loop and has to be waited for.
        QTRY_COMPARE_WITH_TIMEOUT(cBoxes.size(), 1, 10000);
        QVERIFY2(cBoxes.first().startsWith(QStringLiteral("Unable to start Gardasoft Maintanence Application.\n%1:").arg(cBroken)),
                 qPrintable(cBoxes.first()));
        // Puts the plain answerer back before the local list goes out of scope, as the collector
        // writes into that list.
        tnTest::setMessageBoxAnswerer([](QMessageBox &arBox) { arBox.done(QMessageBox::Ok); });
        tcSettings::getSettings()->remove(QStringLiteral("LightingGardasoft/configApp"));
    }
    // Looks for the exact text among everything recorded so far by either spy, whichever place
    // showed it.
    auto lfShown = [&cShown, &cSplash](const QString &arText) {
        for (const QSignalSpy *pSpy : {&cShown, &cSplash})
            for (const QList<QVariant> &cArgs : *pSpy)
                if (cArgs.at(0).toString() == arText)
                    return true;
        return false;
    };
    QVERIFY(lfShown(QStringLiteral("Connecting to Gardasoft Lighting Controller")));

    // Connected: the configured 40 % went to the controller and came back as the reading.
    QTRY_COMPARE_WITH_TIMEOUT(pIndicator->toolTip(), QStringLiteral("Brightness: 40%"), 10000);
    QCOMPARE(mcSim.world(ccBrightness).toInt(), 400);
    QVERIFY(cWindow.cameraDialog()->isLightingControllerConnected());
    QCOMPARE(cWindow.cameraDialog()->shownBrightness(), 400);
    QCOMPARE(pIndicator->status(), tcIndicator::Connected);
    QVERIFY(lfShown(QStringLiteral("Connect to Gardasoft Lighting Controller Success")));
    QVERIFY(cWindow.lightingInfoText().startsWith(
        QLatin1String("<b>Lighting Controller</b><br>Gardasoft<br>IP: 127.0.0.1<br>Status: Connected<br>")));
    QVERIFY(cWindow.aboutText().contains(cWindow.lightingInfoText()));

    // The output switch reaches the imaging controls.
    pLight->enableOutput(false);
    // The dialog follows the switch within the call. The controller gets its new level later, so
    // the simulated value needs the wait below.
    QVERIFY(!cWindow.cameraDialog()->isLightOn());
    QTRY_COMPARE_WITH_TIMEOUT(mcSim.world(ccBrightness).toInt(), 0, 10000);
    pLight->enableOutput(true);
    QVERIFY(cWindow.cameraDialog()->isLightOn());
    // Switching the output back on returns to the level from before, 400, without anyone setting
    // it again.
    QTRY_COMPARE_WITH_TIMEOUT(mcSim.world(ccBrightness).toInt(), 400, 10000);
}

void tst_mainWindowLighting::laserModeDarkensAndRestores()
{
    tcMainWindow cWindow(false);
    cWindow.init();
    tcLightingIface *pLight = cWindow.lighting();
    QVERIFY(pLight);
    // The start-up exchange sends the configured level itself; the laser mode follows it.
    QTRY_COMPARE_WITH_TIMEOUT(cWindow.lightingIndicator()->toolTip(), QStringLiteral("Brightness: 40%"), 10000);

    // Lens detection follows the light: no search on the dark frames of the laser mode.
    tcQelController *pLens = cWindow.calcEngine()->lensController();
    QTRY_VERIFY_WITH_TIMEOUT(pLens->isLightingOn(), 10000);
    cWindow.enableLaserMode(true);
    QTRY_COMPARE_WITH_TIMEOUT(mcSim.world(ccBrightness).toInt(), 0, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(pLight->brightness(), 0, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!pLens->isLightingOn(), 10000);
    // The image is handed over directly, so the refusal comes from the lens controller's own light
    // state, which the line above waited for.
    QVERIFY(!pLens->setImage(QImage(64, 64, QImage::Format_Grayscale8)));
    cWindow.enableLaserMode(false);
    QTRY_COMPARE_WITH_TIMEOUT(mcSim.world(ccBrightness).toInt(), 400, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(pLens->isLightingOn(), 10000);

    // A level the operator set since then is the one restored after the next laser mode.
    pLight->slot_lightingCtrlBrightness_set(650);
    // Waits until the controller itself reports 650, so that laser mode is not entered while the
    // old 400 is still the known level.
    QTRY_COMPARE_WITH_TIMEOUT(pLight->brightness(), 650, 10000);
    cWindow.enableLaserMode(true);
    // The second call finds the light already dark. If it stored the level again, 0 would replace
    // 650 and leaving would restore darkness.
    cWindow.enableLaserMode(true);
    QTRY_COMPARE_WITH_TIMEOUT(pLight->brightness(), 0, 10000);
    cWindow.enableLaserMode(false);
    QTRY_COMPARE_WITH_TIMEOUT(mcSim.world(ccBrightness).toInt(), 650, 10000);
}

void tst_mainWindowLighting::newSettingsReplaceController()
{
    tcMainWindow cWindow(false);
    cWindow.init();
    // A QPointer turns null when its object is destroyed, which lets the test see the end of a
    // controller it does not own.
    QPointer<tcLightingIface> pOld = cWindow.lighting();
    QVERIFY(pOld);
    QTRY_VERIFY_WITH_TIMEOUT(pOld->isConnected(), 10000);

    setLighting(QStringLiteral("Controller"), QStringLiteral("AdvIllum"));
    setLighting(QStringLiteral("value"), 55.5);
    cWindow.slot_updateLightingSettings();
    // Checked without running the event loop in between, so the old controller must be destroyed
    // inside the slot and not by a deferred delete.
    QVERIFY(!pOld); // closed and destroyed
    QPointer<tcLightingIface> pNew = cWindow.lighting();
    QVERIFY(pNew);
    QCOMPARE(pNew->typeName(), QStringLiteral("AdvIllum"));
    QCOMPARE(tcDeviceRegistry::instance()->lighting(), pNew.data());
    // The serial controller identifies and takes the brightness during open, on its own thread.
    QTRY_VERIFY_WITH_TIMEOUT(pNew->isConnected(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(mcSim.world(ccBrightness).toInt(), 555, 10000);
    QCOMPARE(cWindow.lightingIndicator()->toolTip(), QStringLiteral("Connect to AdvIllum Lighting Controller Success"));
    QCOMPARE(cWindow.lightingIndicator()->status(), tcIndicator::Connected);
    QVERIFY(cWindow.cameraDialog()->isLightingControllerConnected());
    QCOMPARE(cWindow.lightingIndicator()->indicatorActions().size(), 2); // no action of its own

    // An unknown kind leaves no controller, and nobody holds on to the old one.
    setLighting(QStringLiteral("Controller"), QStringLiteral("Candle"));
    cWindow.slot_updateLightingSettings();
    QVERIFY(!pNew);
    QVERIFY(!cWindow.lighting());
    QVERIFY(!tcDeviceRegistry::instance()->lighting());
    QVERIFY(!cWindow.cameraDialog()->lightingIface());
    QVERIFY(cWindow.lightingInfoText().isEmpty());
    // The indicator no longer shows the dropped link as up: no controller, said so.
    const QString cUnknown = QStringLiteral("Unknown lighting controller \"Candle\": no lighting controller is used");
    // An unknown kind differs from disabled lighting: here no controller object exists at all,
    // while a disabled one is still created but never connected.
    QCOMPARE(cWindow.lightingIndicator()->status(), tcIndicator::Disabled);
    QVERIFY(!cWindow.lightingIndicator()->isDeviceEnabled());
    QVERIFY(!cWindow.lightingIndicator()->isEnabled());
    QCOMPARE(cWindow.lightingIndicator()->toolTip(), cUnknown);
    QCOMPARE(cWindow.statusBar()->currentMessage(), cUnknown);
    QCOMPARE(cWindow.lightingIndicator()->indicatorActions().size(), 1); // the imaging controls only
    QVERIFY(!cWindow.cameraDialog()->isLightingControllerConnected());
    cWindow.enableLaserMode(true); // harmless without a controller

    // A known kind again brings a controller and an enabled indicator back.
    setLighting(QStringLiteral("Controller"), QStringLiteral("Gardasoft"));
    cWindow.slot_updateLightingSettings();
    QVERIFY(cWindow.lighting());
    QVERIFY(cWindow.lightingIndicator()->isDeviceEnabled());
    QVERIFY(cWindow.lightingIndicator()->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(cWindow.lighting()->isConnected(), 10000);
}

void tst_mainWindowLighting::disabledLighting()
{
    // Must be written before init(), which would otherwise start connecting.
    setLighting(QStringLiteral("enabled"), false);
    tcMainWindow cWindow(false);
    QSignalSpy cShown(&cWindow, &tcMainWindow::splashMessage); // shown while starting up
    cWindow.init();
    tcLightingIface *pLight = cWindow.lighting();
    QVERIFY(pLight);
    QVERIFY(!pLight->isConnected());
    QVERIFY(!cWindow.lightingIndicator()->isDeviceEnabled());
    QCOMPARE(cWindow.lightingIndicator()->toolTip(), QStringLiteral("Lighting controller disabled"));
    bool bShown = false;
    for (const QList<QVariant> &cArgs : cShown)
        bShown = bShown || cArgs.at(0).toString() == QLatin1String("Lighting controller disabled");
    QVERIFY(bShown);
    // Gives the event loop time to run a connection attempt that was only queued. The state and
    // the text must be the same afterwards.
    QTest::qWait(100);
    QVERIFY(!pLight->isConnected());
    QCOMPARE(cWindow.lightingIndicator()->toolTip(), QStringLiteral("Lighting controller disabled"));
}

void tst_mainWindowLighting::refusedConnectionShowsError()
{
    // Set before the window exists, so that its very first attempt is the one refused.
    mcSim.setFault(ccGardasoft, tcSimEndpoint::teFault::Refuse);
    tcMainWindow cWindow(false);
    cWindow.init();
    tcLightingIface *pLight = cWindow.lighting();
    QVERIFY(pLight);
    const QString cPrefix = QStringLiteral("Connect to Gardasoft Lighting Controller Failed: ");
    QTRY_VERIFY_WITH_TIMEOUT(cWindow.lightingIndicator()->toolTip().startsWith(cPrefix), 10000);
    // There must be a reason after the prefix. The next check ties that reason to the controller's
    // own error text.
    QVERIFY(cWindow.lightingIndicator()->toolTip().size() > cPrefix.size());
    QCOMPARE(cWindow.lightingIndicator()->toolTip(), cPrefix + pLight->errorString());
    QVERIFY(!cWindow.cameraDialog()->isLightingControllerConnected());

    // The menu's "[Re]Connect" opens again once the controller is back.
    mcSim.setFault(ccGardasoft, tcSimEndpoint::teFault::None);
    cWindow.lightingIndicator()->indicatorActions().at(1)->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(pLight->isConnected(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(cWindow.cameraDialog()->isLightingControllerConnected(), 10000);
}

void tst_mainWindowLighting::closingWindowReleasesController()
{
    // Declared outside the inner block so that it outlives the window and can show whether the
    // controller went with it.
    QPointer<tcLightingIface> pLight;
    {
        tcMainWindow cWindow(false);
        cWindow.init();
        pLight = cWindow.lighting();
        // The pointer is tested first, so a missing controller fails the check instead of being
        // dereferenced.
        QTRY_VERIFY_WITH_TIMEOUT(pLight && pLight->isConnected(), 10000);
    }
    QVERIFY(!pLight);
    // The registry must let go as well, or later users would be handed a destroyed controller.
    QVERIFY(!tcDeviceRegistry::instance()->lighting());
}

void tst_mainWindowLighting::lampOnBoardOutput()
{
    setLighting(QStringLiteral("Controller"), QStringLiteral("MCCGpio"));
    tcMainWindow cWindow(false);
    cWindow.init();
    tcLightingIface *pLight = cWindow.lighting();
    QVERIFY(pLight);
    QCOMPARE(pLight->typeName(), QStringLiteral("MCC Gpio"));
    // No waiting here or below: the lamp is connected when init() returns, and each switch has
    // taken effect in the simulator when its call returns.
    QVERIFY(pLight->isConnected());
    QCOMPARE(cWindow.lightingIndicator()->toolTip(), QStringLiteral("Connect to MCC Gpio Lighting Controller Success"));
    QCOMPARE(cWindow.lightingIndicator()->status(), tcIndicator::Connected);
    QVERIFY(mcSim.world(QStringLiteral("lighting.on")).toBool());

    // This lamp is followed as on or off, so laser mode is checked on "lighting.on" and not on a
    // brightness level.
    cWindow.enableLaserMode(true);
    QVERIFY(!mcSim.world(QStringLiteral("lighting.on")).toBool());
    cWindow.enableLaserMode(false);
    QVERIFY(mcSim.world(QStringLiteral("lighting.on")).toBool());
    pLight->enableOutput(false);
    QVERIFY(!mcSim.world(QStringLiteral("lighting.on")).toBool());
    QVERIFY(!cWindow.cameraDialog()->isLightOn());
    pLight->enableOutput(true);
    QVERIFY(mcSim.world(QStringLiteral("lighting.on")).toBool());
}

QTEST_MAIN(tst_mainWindowLighting)
#include "tst_mainWindowLighting.moc"

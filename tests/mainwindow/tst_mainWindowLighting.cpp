// The main window's lighting: controller choice and replacement, indicator, imaging controls and
// laser mode, headless against the simulated controllers.
#include "mainwindow/tcMainWindow.h"

#include "tcSimThread.h"
#include "camera/tcDeviceRegistry.h"
#include "core/tcSettings.h"
#include "devices/tcIndicator.h"
#include "devices/tcLightingIface.h"
#include "vision/tcCameraDialog.h"

#include <QAction>
#include "platform/daq/tnDaq.h"

#include <QApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
const QString ccGardasoft = QStringLiteral("lighting-gardasoft");
const QString ccBrightness = QStringLiteral("lighting.brightness");
} // namespace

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
    void setLighting(const QString &arKey, const QVariant &arValue)
    {
        tcSettings::getSettings()->setValue(QStringLiteral("Lighting/%1").arg(arKey), arValue);
    }

    QTemporaryDir mcDir;
    tcSimThread mcSim;
};

void tst_mainWindowLighting::initTestCase()
{
    QVERIFY(mcDir.isValid());
    tcSettings::setApplicationSettingsPath(mcDir.filePath(QStringLiteral("qel.ini")));
    QApplication::setApplicationDisplayName(QStringLiteral("RIZe4"));
    QString lcError;
    // Every test chooses its controller kind itself.
    QVERIFY2(mcSim.startInstrument({QStringLiteral("daq"), QStringLiteral("lighting-lamp"), QStringLiteral("lighting-advillum"), ccGardasoft},
                                   lcError, mcDir.path()),
             qPrintable(lcError));
    tnDaq::setGuiReplyTimeout(3000); // the digital-output lamp is switched from this thread; the machine may be loaded
}

void tst_mainWindowLighting::cleanupTestCase()
{
    mcSim.stopInstrument();
}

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
    tcMainWindow lcWindow(false);
    QVERIFY(!lcWindow.lighting());
    tcIndicator *lpIndicator = lcWindow.lightingIndicator();
    QVERIFY(lpIndicator);
    QCOMPARE(lpIndicator->parentWidget(), lcWindow.statusBar());
    QVERIFY(lcWindow.lightingInfoText().isEmpty());

    QSignalSpy lcShown(lcWindow.statusBar(), &QStatusBar::messageChanged);
    lcWindow.init();
    tcLightingIface *lpLight = lcWindow.lighting();
    QVERIFY(lpLight);
    QCOMPARE(lpLight->typeName(), QStringLiteral("Gardasoft"));
    QCOMPARE(lpLight->parent(), &lcWindow);
    QCOMPARE(tcDeviceRegistry::instance()->lighting(), lpLight);
    QCOMPARE(lcWindow.cameraDialog()->lightingIface(), lpLight);
    QVERIFY(lpIndicator->isDeviceEnabled());
    QStringList lcActions;
    for (QAction *lpAction : lpIndicator->indicatorActions())
        lcActions << lpAction->text();
    QCOMPARE(lcActions, (QStringList{"Imaging Controls...", "[Re]Connect", "Configuration App..."}));
    auto lfShown = [&lcShown](const QString &arText) {
        for (const QList<QVariant> &lcArgs : lcShown)
            if (lcArgs.at(0).toString() == arText)
                return true;
        return false;
    };
    QVERIFY(lfShown(QStringLiteral("Connecting to Gardasoft Lighting Controller")));

    // Connected: the configured 40 % went to the controller and came back as the reading.
    QTRY_COMPARE_WITH_TIMEOUT(lpIndicator->toolTip(), QStringLiteral("Brightness: 40%"), 10000);
    QCOMPARE(mcSim.world(ccBrightness).toInt(), 400);
    QVERIFY(lcWindow.cameraDialog()->isLightingControllerConnected());
    QCOMPARE(lcWindow.cameraDialog()->shownBrightness(), 400);
    QCOMPARE(lpIndicator->status(), tcIndicator::Connected);
    QVERIFY(lfShown(QStringLiteral("Connect to Gardasoft Lighting Controller Success")));
    QVERIFY(lcWindow.lightingInfoText().startsWith(
        QLatin1String("<b>Lighting Controller</b><br>Gardasoft<br>IP: 127.0.0.1<br>Status: Connected<br>")));
    QVERIFY(lcWindow.aboutText().contains(lcWindow.lightingInfoText()));

    // The output switch reaches the imaging controls.
    lpLight->enableOutput(false);
    QVERIFY(!lcWindow.cameraDialog()->isLightOn());
    QTRY_COMPARE_WITH_TIMEOUT(mcSim.world(ccBrightness).toInt(), 0, 10000);
    lpLight->enableOutput(true);
    QVERIFY(lcWindow.cameraDialog()->isLightOn());
    QTRY_COMPARE_WITH_TIMEOUT(mcSim.world(ccBrightness).toInt(), 400, 10000);
}

void tst_mainWindowLighting::laserModeDarkensAndRestores()
{
    tcMainWindow lcWindow(false);
    lcWindow.init();
    tcLightingIface *lpLight = lcWindow.lighting();
    QVERIFY(lpLight);
    // The start-up exchange sends the configured level itself; the laser mode follows it.
    QTRY_COMPARE_WITH_TIMEOUT(lcWindow.lightingIndicator()->toolTip(), QStringLiteral("Brightness: 40%"), 10000);

    lcWindow.enableLaserMode(true);
    QTRY_COMPARE_WITH_TIMEOUT(mcSim.world(ccBrightness).toInt(), 0, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(lpLight->brightness(), 0, 10000);
    lcWindow.enableLaserMode(false);
    QTRY_COMPARE_WITH_TIMEOUT(mcSim.world(ccBrightness).toInt(), 400, 10000);

    // A level the operator set since then is the one restored after the next laser mode.
    lpLight->slot_lightingCtrlBrightness_set(650);
    QTRY_COMPARE_WITH_TIMEOUT(lpLight->brightness(), 650, 10000);
    lcWindow.enableLaserMode(true);
    lcWindow.enableLaserMode(true);
    QTRY_COMPARE_WITH_TIMEOUT(lpLight->brightness(), 0, 10000);
    lcWindow.enableLaserMode(false);
    QTRY_COMPARE_WITH_TIMEOUT(mcSim.world(ccBrightness).toInt(), 650, 10000);
}

void tst_mainWindowLighting::newSettingsReplaceController()
{
    tcMainWindow lcWindow(false);
    lcWindow.init();
    QPointer<tcLightingIface> lpOld = lcWindow.lighting();
    QVERIFY(lpOld);
    QTRY_VERIFY_WITH_TIMEOUT(lpOld->isConnected(), 10000);

    setLighting(QStringLiteral("Controller"), QStringLiteral("AdvIllum"));
    setLighting(QStringLiteral("value"), 55.5);
    lcWindow.slot_updateLightingSettings();
    QVERIFY(!lpOld); // closed and destroyed
    QPointer<tcLightingIface> lpNew = lcWindow.lighting();
    QVERIFY(lpNew);
    QCOMPARE(lpNew->typeName(), QStringLiteral("AdvIllum"));
    QCOMPARE(tcDeviceRegistry::instance()->lighting(), lpNew.data());
    // The serial controller identifies and takes the brightness during open.
    QVERIFY(lpNew->isConnected());
    QCOMPARE(mcSim.world(ccBrightness).toInt(), 555);
    QCOMPARE(lcWindow.lightingIndicator()->toolTip(), QStringLiteral("Connect to AdvIllum Lighting Controller Success"));
    QVERIFY(lcWindow.cameraDialog()->isLightingControllerConnected());
    QCOMPARE(lcWindow.lightingIndicator()->indicatorActions().size(), 2); // no action of its own

    // An unknown kind leaves no controller, and nobody holds on to the old one.
    setLighting(QStringLiteral("Controller"), QStringLiteral("Candle"));
    lcWindow.slot_updateLightingSettings();
    QVERIFY(!lpNew);
    QVERIFY(!lcWindow.lighting());
    QVERIFY(!tcDeviceRegistry::instance()->lighting());
    QVERIFY(!lcWindow.cameraDialog()->lightingIface());
    QVERIFY(lcWindow.lightingInfoText().isEmpty());
    // The indicator no longer shows the dropped link as up.
    QCOMPARE(lcWindow.lightingIndicator()->status(), tcIndicator::Offline);
    QVERIFY(!lcWindow.lightingIndicator()->toolTip().contains(QLatin1String("Success")));
    QVERIFY(!lcWindow.cameraDialog()->isLightingControllerConnected());
    lcWindow.enableLaserMode(true); // harmless without a controller
}

void tst_mainWindowLighting::disabledLighting()
{
    setLighting(QStringLiteral("enabled"), false);
    tcMainWindow lcWindow(false);
    QSignalSpy lcShown(lcWindow.statusBar(), &QStatusBar::messageChanged);
    lcWindow.init();
    tcLightingIface *lpLight = lcWindow.lighting();
    QVERIFY(lpLight);
    QVERIFY(!lpLight->isConnected());
    QVERIFY(!lcWindow.lightingIndicator()->isDeviceEnabled());
    QCOMPARE(lcWindow.lightingIndicator()->toolTip(), QStringLiteral("Lighting controller disabled"));
    bool lbShown = false;
    for (const QList<QVariant> &lcArgs : lcShown)
        lbShown = lbShown || lcArgs.at(0).toString() == QLatin1String("Lighting controller disabled");
    QVERIFY(lbShown);
    QTest::qWait(100);
    QVERIFY(!lpLight->isConnected());
    QCOMPARE(lcWindow.lightingIndicator()->toolTip(), QStringLiteral("Lighting controller disabled"));
}

void tst_mainWindowLighting::refusedConnectionShowsError()
{
    mcSim.setFault(ccGardasoft, tcSimEndpoint::teFault::Refuse);
    tcMainWindow lcWindow(false);
    lcWindow.init();
    tcLightingIface *lpLight = lcWindow.lighting();
    QVERIFY(lpLight);
    const QString lcPrefix = QStringLiteral("Connect to Gardasoft Lighting Controller Failed: ");
    QTRY_VERIFY_WITH_TIMEOUT(lcWindow.lightingIndicator()->toolTip().startsWith(lcPrefix), 10000);
    QVERIFY(lcWindow.lightingIndicator()->toolTip().size() > lcPrefix.size());
    QCOMPARE(lcWindow.lightingIndicator()->toolTip(), lcPrefix + lpLight->errorString());
    QVERIFY(!lcWindow.cameraDialog()->isLightingControllerConnected());

    // The menu's "[Re]Connect" opens again once the controller is back.
    mcSim.setFault(ccGardasoft, tcSimEndpoint::teFault::None);
    lcWindow.lightingIndicator()->indicatorActions().at(1)->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(lpLight->isConnected(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(lcWindow.cameraDialog()->isLightingControllerConnected(), 10000);
}

void tst_mainWindowLighting::closingWindowReleasesController()
{
    QPointer<tcLightingIface> lpLight;
    {
        tcMainWindow lcWindow(false);
        lcWindow.init();
        lpLight = lcWindow.lighting();
        QTRY_VERIFY_WITH_TIMEOUT(lpLight && lpLight->isConnected(), 10000);
    }
    QVERIFY(!lpLight);
    QVERIFY(!tcDeviceRegistry::instance()->lighting());
}

void tst_mainWindowLighting::lampOnBoardOutput()
{
    setLighting(QStringLiteral("Controller"), QStringLiteral("MCCGpio"));
    tcMainWindow lcWindow(false);
    lcWindow.init();
    tcLightingIface *lpLight = lcWindow.lighting();
    QVERIFY(lpLight);
    QCOMPARE(lpLight->typeName(), QStringLiteral("MCC Gpio"));
    QVERIFY(lpLight->isConnected());
    QCOMPARE(lcWindow.lightingIndicator()->toolTip(), QStringLiteral("Connect to MCC Gpio Lighting Controller Success"));
    QCOMPARE(lcWindow.lightingIndicator()->status(), tcIndicator::Connected);
    QVERIFY(mcSim.world(QStringLiteral("lighting.on")).toBool());

    lcWindow.enableLaserMode(true);
    QVERIFY(!mcSim.world(QStringLiteral("lighting.on")).toBool());
    lcWindow.enableLaserMode(false);
    QVERIFY(mcSim.world(QStringLiteral("lighting.on")).toBool());
    lpLight->enableOutput(false);
    QVERIFY(!mcSim.world(QStringLiteral("lighting.on")).toBool());
    QVERIFY(!lcWindow.cameraDialog()->isLightOn());
    lpLight->enableOutput(true);
    QVERIFY(mcSim.world(QStringLiteral("lighting.on")).toBool());
}

QTEST_MAIN(tst_mainWindowLighting)
#include "tst_mainWindowLighting.moc"

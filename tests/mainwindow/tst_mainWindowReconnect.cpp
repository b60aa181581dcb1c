// The main window against the whole simulated instrument: every device is connected at start, shows on its
// indicator when the simulator plays one of its faults, and is connected again and works once the fault
// ends, without a restart.
#include "mainwindow/tcMainWindow.h"

#include "camera/tcCamInterface.h"
#include "camera/tcDeviceRegistry.h"
#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "core/tnSystem.h"
#include "devices/tcIndicator.h"
#include "devices/tcLightingIface.h"
#include "devices/tcTempCtrlInterface.h"
#include "devices/tcTempMonitor.h"
#include "devices/tcZARInterface.h"
#include "engine/tcQelResultsWidget.h"
#include "platform/daq/tnDaq.h"
#include "stage/tcXYCtrlInterface.h"
#include "tcSimThread.h"
#include "tnBoxAnswerer.h"
#include "vision/tcImageFrame.h"
#include "vision/tcMilApplication.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineF>
#include <QMessageBox>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

class tst_mainWindowReconnect : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void allConnectedAtStart();
    void droppedAndBack_data();
    void droppedAndBack();
    void repeatingFaultStaysShown_data();
    void repeatingFaultStaysShown();

private:
    // Whether the device is connected and its indicator says so, without a fault mark.
    bool isUp(const QString &arDevice);
    // Whether the device does its work: scans, frames or readings come in, a brightness is taken.
    void verifyWorks(const QString &arDevice);
    tcIndicator *indicator(const char *apName) const
    {
        return mpWindow->statusBar()->findChild<tcIndicator *>(QLatin1String(apName));
    }

    QTemporaryDir mcDir;
    tcSimThread mcSim;
    std::unique_ptr<tcMainWindow> mpWindow;
    int mnTempUpdates = 0;
};

void tst_mainWindowReconnect::initTestCase()
{
    QVERIFY(mcDir.isValid());
    tnTest::setMessageBoxAnswerer([](QMessageBox &arBox) { arBox.done(QMessageBox::Ok); });
    QString cError;
    QVERIFY2(mcSim.startInstrument({"gauge", "camera", "stage", "tempctrl", "daq", "lighting-gardasoft"}, cError,
                                   mcDir.path()),
             qPrintable(cError));
    tcSettings::setApplicationSettingsPath(mcDir.filePath(QStringLiteral("qel.ini")));
    tcSettings::getSettings()->setValue(QStringLiteral("configVersion"), tnSystem::versionString(false));
    tcMilApplication::installImaging();
    tnDaq::setGuiReplyTimeout(3000); // the board is asked from this thread; the machine may be loaded
    mpWindow.reset(new tcMainWindow(false));
    mpWindow->init();
    mpWindow->show();
    // The lighting's silence is found in three seconds rather than fifteen.
    QVERIFY(mpWindow->lighting());
    mpWindow->lighting()->setReconnectInterval(1000);
    connect(tcDeviceRegistry::instance()->tempMonitor(), &tcTempMonitor::tempData, this, [this] { ++mnTempUpdates; },
            Qt::QueuedConnection);
}

void tst_mainWindowReconnect::cleanupTestCase()
{
    mpWindow.reset();
    tnTest::setMessageBoxAnswerer(nullptr);
    mcSim.stopInstrument();
}

bool tst_mainWindowReconnect::isUp(const QString &arDevice)
{
    tcDeviceRegistry *pRegistry = tcDeviceRegistry::instance();
    if (arDevice == QLatin1String("gauge"))
        return tcZARInterface::instance()->isConnected() && mpWindow->zarIndicator()->status() == tcIndicator::Connected
               && !mpWindow->zarIndicator()->hasError();
    if (arDevice == QLatin1String("stage"))
        return pRegistry->xyCtrl()->isConnected() && indicator("xyIndicator")->status() != tcIndicator::Offline;
    if (arDevice == QLatin1String("tempctrl"))
        return pRegistry->tempCtrl1()->isConnected()
               && indicator("tempCtrlIndicator")->status() == tcIndicator::Connected;
    if (arDevice == QLatin1String("daq"))
        return pRegistry->tempMonitor()->isRunning()
               && indicator("tempMonitorIndicator")->status() == tcIndicator::Connected
               && !indicator("tempMonitorIndicator")->hasError();
    if (arDevice == QLatin1String("lighting"))
        return mpWindow->lighting() && mpWindow->lighting()->isConnected()
               && mpWindow->lightingIndicator()->status() == tcIndicator::Connected
               && !mpWindow->lightingIndicator()->hasError();
    if (arDevice == QLatin1String("camera"))
        return pRegistry->camera()->isSessionOpen()
               && mpWindow->cameraIndicator()->status() == tcIndicator::Connected;
    return false;
}

void tst_mainWindowReconnect::verifyWorks(const QString &arDevice)
{
    tcDeviceRegistry *pRegistry = tcDeviceRegistry::instance();
    if (arDevice == QLatin1String("gauge")) {
        const qint64 nScans = mpWindow->zarScanCount();
        QTRY_VERIFY_WITH_TIMEOUT(mpWindow->zarScanCount() > nScans + 2, 20000);
    } else if (arDevice == QLatin1String("camera")) {
        const auto nFrames = mpWindow->imageFrame()->frameCount();
        QTRY_VERIFY_WITH_TIMEOUT(mpWindow->imageFrame()->frameCount() > nFrames + 2, 20000);
    } else if (arDevice == QLatin1String("tempctrl")) {
        // A new temperature of the holder reaches the reading. The simulated controller drives the holder back
        // towards its set point at once (about a degree a second), so a reading more than half way from the old
        // temperature to the new one is the new one read.
        const double dBefore = pRegistry->tempCtrl1()->temperature();
        const double dTarget = dBefore < 30.0 ? 35.0 : 25.0;
        QVERIFY(mcSim.setWorld(QStringLiteral("temp.lensHolder"), dTarget));
        QTRY_VERIFY_WITH_TIMEOUT(pRegistry->tempCtrl1()->isTemperatureFresh()
                                     && qAbs(pRegistry->tempCtrl1()->temperature() - dTarget) < qAbs(dBefore - dTarget) / 2,
                                 20000);
    } else if (arDevice == QLatin1String("daq")) {
        const int nUpdates = mnTempUpdates;
        QTRY_VERIFY_WITH_TIMEOUT(mnTempUpdates > nUpdates + 1, 20000);
    } else if (arDevice == QLatin1String("lighting")) {
        // The controller takes a new brightness and reports it back (asked again while a reconnection's
        // start-up exchange may still write the old one).
        tcLightingIface *pLighting = mpWindow->lighting();
        const int nLevel = pLighting->brightness() == 550 ? 300 : 550;
        bool bTaken = false;
        for (int nTry = 0; nTry < 20 && !bTaken; ++nTry) {
            pLighting->slot_lightingCtrlBrightness_set(nLevel);
            bTaken = QTest::qWaitFor(
                [&] {
                    return mcSim.world(QStringLiteral("lighting.brightness")).toInt() == nLevel
                           && pLighting->brightness() == nLevel;
                },
                1000);
        }
        QVERIFY(bTaken);
    }
}

void tst_mainWindowReconnect::allConnectedAtStart()
{
    for (const char *pDevice : {"gauge", "stage", "tempctrl", "daq", "lighting", "camera"})
        QTRY_VERIFY2_WITH_TIMEOUT(isUp(QLatin1String(pDevice)), pDevice, 30000);
    // The stage's first connection took it to the home position. The window hears of the connection through
    // a queued report, which may come after the stage itself says it is connected. (The tooltip says so only until
    // the next reply of the controllers puts the position there.)
    QTRY_VERIFY_WITH_TIMEOUT(indicator("xyIndicator")->isEnabled() && indicator("xyIndicator")->status() == tcIndicator::Connected
                                 && !indicator("xyIndicator")->hasError(),
                             20000);
    const QPointF cHome = tcPlatformData::instance()->homePosition();
    QTRY_VERIFY_WITH_TIMEOUT(QLineF(tcDeviceRegistry::instance()->xyCtrl()->position(), cHome).length() < 0.01, 30000);
    // Frames and scans flow.
    QTRY_VERIFY_WITH_TIMEOUT(mpWindow->imageFrame()->frameCount() >= 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(mpWindow->zarScanCount() >= 1, 20000);
}

void tst_mainWindowReconnect::droppedAndBack_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QStringList>("endpoints");
    QTest::addColumn<QString>("fault");
    QTest::newRow("gauge") << "gauge" << QStringList{"gauge"} << "drop";
    QTest::newRow("temperature controller") << "tempctrl" << QStringList{"tempctrl"} << "drop";
    QTest::newRow("temperature monitor") << "daq" << QStringList{"daq"} << "drop";
    QTest::newRow("lighting") << "lighting" << QStringList{"lighting-gardasoft"} << "drop";
    QTest::newRow("lighting silence") << "lighting" << QStringList{"lighting-gardasoft"} << "silence";
    QTest::newRow("camera") << "camera" << QStringList{"camera"} << "drop";
}

void tst_mainWindowReconnect::droppedAndBack()
{
    QFETCH(QString, device);
    QFETCH(QStringList, endpoints);
    QFETCH(QString, fault);
    tcSimEndpoint::teFault eFault = tcSimEndpoint::teFault::None;
    QVERIFY(tcSimEndpoint::faultFromName(fault, eFault));
    QTRY_VERIFY_WITH_TIMEOUT(isUp(device), 30000);

    for (const QString &rEndpoint : endpoints)
        QVERIFY(mcSim.setFault(rEndpoint, eFault));
    // The loss shows: the device is down or its indicator is marked.
    QElapsedTimer cDown;
    cDown.start();
    QTRY_VERIFY_WITH_TIMEOUT(!isUp(device), 30000);
    qInfo().noquote() << QStringLiteral("%1 shown down %2 ms after the fault began").arg(device).arg(cDown.elapsed());
    // Without images or gauge no lens is measured: the result panel names what is missing.
    const QString cMissing = device == QLatin1String("gauge")    ? QStringLiteral("NO GAUGE")
                             : device == QLatin1String("camera") ? QStringLiteral("NO CAMERA IMAGE")
                                                                 : QString();
    const auto panelStatus = [this] { return mpWindow->resultsPanel()->findChild<QLabel *>("labelStatus")->text(); };
    if (!cMissing.isEmpty())
        QTRY_COMPARE_WITH_TIMEOUT(panelStatus(), cMissing, 10000);

    for (const QString &rEndpoint : endpoints)
        QVERIFY(mcSim.setFault(rEndpoint, tcSimEndpoint::teFault::None));
    QElapsedTimer cBack;
    cBack.start();
    QTRY_VERIFY_WITH_TIMEOUT(isUp(device), 30000);
    qInfo().noquote() << QStringLiteral("%1 connected again %2 ms after the fault ended").arg(device).arg(cBack.elapsed());
    verifyWorks(device);
    if (!cMissing.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(!panelStatus().contains(cMissing), 10000);
    QTRY_VERIFY2_WITH_TIMEOUT(isUp(device), qPrintable(device), 10000);
}

void tst_mainWindowReconnect::repeatingFaultStaysShown_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("indicatorName");
    QTest::addColumn<QString>("endpoint"); // an endpoint fault, or else a value of the world
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QVariant>("on");
    QTest::addColumn<QVariant>("off");
    QTest::addColumn<bool>("paced"); // the device connects anew at every attempt, less and less often
    QTest::newRow("lighting that hangs up when spoken to")
        << "lighting" << "lightingIndicator" << "lighting-gardasoft" << "drop" << QVariant() << QVariant() << true;
    QTest::newRow("gauge that hangs up when spoken to")
        << "gauge" << "zarIndicator" << "gauge" << "drop" << QVariant() << QVariant() << true;
    QTest::newRow("temperature monitor's board that hangs up when spoken to")
        << "daq" << "tempMonitorIndicator" << "daq" << "drop" << QVariant() << QVariant() << true;
    QTest::newRow("camera frame gap") << "camera" << "cameraIndicator" << "" << "camera.frameGap" << QVariant(20) << QVariant(0)
                                      << true;
    QTest::newRow("camera grab errors") << "camera" << "cameraIndicator" << "" << "camera.grabErrors" << QVariant(1000000)
                                        << QVariant(0) << true;
    QTest::newRow("temperature controller alarm") << "tempctrl" << "tempCtrlIndicator" << "" << "tempctrl.alarm"
                                                  << QVariant(0x1a) << QVariant(0x0a) << false;
}

// A fault that goes on while the device keeps being connected anew (or polled): its indicator shows the fault all
// along, never Connected in between, and the attempts come less and less often.
void tst_mainWindowReconnect::repeatingFaultStaysShown()
{
    QFETCH(QString, device);
    QFETCH(QString, indicatorName);
    QFETCH(QString, endpoint);
    QFETCH(QString, fault);
    QFETCH(QVariant, on);
    QFETCH(QVariant, off);
    QFETCH(bool, paced);
    QTRY_VERIFY_WITH_TIMEOUT(isUp(device), 30000);
    tcIndicator *pIndicator = indicator(qPrintable(indicatorName));
    QVERIFY(pIndicator);
    tcDeviceRegistry *pRegistry = tcDeviceRegistry::instance();

    // The attempts: the lighting's connection attempts, the gauge's connections, the camera's sessions, the
    // controller's polls, the temperature monitor's exchanges with its board (each on a connection of its own).
    int nAttempts = 0;
    const int nBoardExchanges = mcSim.peerCount(QStringLiteral("daq"));
    QObject cContext;
    connect(tcZARInterface::instance(), &tcZARInterface::connected, &cContext,
            [&nAttempts, device](bool abUp) { nAttempts += abUp && device == QLatin1String("gauge"); }, Qt::QueuedConnection);
    connect(mpWindow->lighting(), &tcKelmDevice::status, &cContext,
            [&nAttempts, device](tcIndicator::teStatus, const QString &arText) {
                nAttempts += device == QLatin1String("lighting") && arText.startsWith(QLatin1String("Connecting to"));
            });
    connect(pRegistry->camera(), &tcCamInterface::connected, &cContext,
            [&nAttempts, device](bool abUp, tcCamInterface::teCameraMode) { nAttempts += abUp && device == QLatin1String("camera"); },
            Qt::QueuedConnection);
    connect(pRegistry->tempCtrl1(), &tcTempCtrlInterface::sig_updateTempCtrl_status, &cContext,
            [&nAttempts, device] { nAttempts += device == QLatin1String("tempctrl"); }, Qt::QueuedConnection);
    auto attempts = [&] {
        return device == QLatin1String("daq") ? mcSim.peerCount(QStringLiteral("daq")) - nBoardExchanges : nAttempts;
    };
    // What the operator sees, sampled as often as the window paints.
    int nConnectedShown = 0;
    tcIndicator::teStatus eShown = pIndicator->status();
    QTimer cSample;
    connect(&cSample, &QTimer::timeout, &cContext, [&] {
        if (pIndicator->status() == tcIndicator::Connected && eShown != tcIndicator::Connected)
            ++nConnectedShown;
        eShown = pIndicator->status();
    });
    cSample.start(5);

    tcSimEndpoint::teFault eFault = tcSimEndpoint::teFault::None;
    if (endpoint.isEmpty()) {
        QVERIFY(mcSim.setWorld(fault, on));
    } else {
        QVERIFY(tcSimEndpoint::faultFromName(fault, eFault));
        QVERIFY(mcSim.setFault(endpoint, eFault));
    }
    const auto cEnd = qScopeGuard([&] {
        if (endpoint.isEmpty())
            mcSim.setWorld(fault, off);
        else
            mcSim.setFault(endpoint, tcSimEndpoint::teFault::None);
    });
    QTRY_VERIFY_WITH_TIMEOUT(eShown != tcIndicator::Connected, 20000);
    QElapsedTimer cClock;
    cClock.start();
    const int nAttemptsShown = attempts();
    QTRY_VERIFY_WITH_TIMEOUT(attempts() >= nAttemptsShown + 6, 60000);
    QCOMPARE(nConnectedShown, 0);
    // Every 0.1 to 0.5 s without the back-off; doubling, the sixth comes seconds later.
    if (paced)
        QVERIFY2(cClock.elapsed() >= 5000, qPrintable(QString::number(cClock.elapsed())));
    QVERIFY2(pIndicator->status() != tcIndicator::Connected && !pIndicator->toolTip().isEmpty(),
             qPrintable(pIndicator->toolTip()));

    if (endpoint.isEmpty())
        QVERIFY(mcSim.setWorld(fault, off));
    else
        QVERIFY(mcSim.setFault(endpoint, tcSimEndpoint::teFault::None));
    QTRY_VERIFY_WITH_TIMEOUT(isUp(device), 30000);
    verifyWorks(device);
}

QTEST_MAIN(tst_mainWindowReconnect)
#include "tst_mainWindowReconnect.moc"

// The main window against the whole simulated instrument: every device is connected at start, shows on its
// indicator when the simulator drops it, and is connected again once the fault ends, without a restart.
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
#include "platform/daq/tnDaq.h"
#include "stage/tcXYCtrlInterface.h"
#include "tcSimThread.h"
#include "tnBoxAnswerer.h"
#include "vision/tcImageFrame.h"
#include "vision/tcMilApplication.h"

#include <QElapsedTimer>
#include <QLineF>
#include <QMessageBox>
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

private:
    // Whether the device is connected and its indicator says so.
    bool isUp(const QString &arDevice);
    tcIndicator *indicator(const char *apName) const
    {
        return mpWindow->statusBar()->findChild<tcIndicator *>(QLatin1String(apName));
    }

    QTemporaryDir mcDir;
    tcSimThread mcSim;
    std::unique_ptr<tcMainWindow> mpWindow;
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
               && indicator("tempMonitorIndicator")->status() == tcIndicator::Connected;
    if (arDevice == QLatin1String("lighting"))
        return mpWindow->lighting() && mpWindow->lighting()->isConnected()
               && mpWindow->lightingIndicator()->status() == tcIndicator::Connected
               && !mpWindow->lightingIndicator()->hasError();
    if (arDevice == QLatin1String("camera"))
        return pRegistry->camera()->isSessionOpen()
               && mpWindow->cameraIndicator()->status() == tcIndicator::Connected;
    return false;
}

void tst_mainWindowReconnect::allConnectedAtStart()
{
    for (const char *pDevice : {"gauge", "stage", "tempctrl", "daq", "lighting", "camera"})
        QTRY_VERIFY2_WITH_TIMEOUT(isUp(QLatin1String(pDevice)), pDevice, 30000);
    // The stage's first connection took it to the home position.
    QCOMPARE(indicator("xyIndicator")->toolTip(), QStringLiteral("XY axis controller connected"));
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

    for (const QString &rEndpoint : endpoints)
        QVERIFY(mcSim.setFault(rEndpoint, tcSimEndpoint::teFault::None));
    QElapsedTimer cBack;
    cBack.start();
    QTRY_VERIFY_WITH_TIMEOUT(isUp(device), 30000);
    qInfo().noquote() << QStringLiteral("%1 connected again %2 ms after the fault ended").arg(device).arg(cBack.elapsed());
}

QTEST_MAIN(tst_mainWindowReconnect)
#include "tst_mainWindowReconnect.moc"

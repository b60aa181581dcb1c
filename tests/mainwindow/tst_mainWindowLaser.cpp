// Laser mode through the main window against the simulated camera and lighting: the light goes dark and the
// camera takes the laser exposure ("exposureHigh"); leaving restores both, also without a lighting controller.
#include "mainwindow/tcMainWindow.h"

#include "camera/tcCamInterface.h"
#include "camera/tcDeviceRegistry.h"
#include "core/tcSettings.h"
#include "core/tnSystem.h"
#include "devices/tcIndicator.h"
#include "devices/tcLightingIface.h"
#include "tcQueuedSpy.h"
#include "tcSimThread.h"
#include "tnBoxAnswerer.h"
#include "vision/tcMilApplication.h"

#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace
{
const QString ccBrightness = QStringLiteral("lighting.brightness");
constexpr qint64 cnLaserExposure = 250000;
} // namespace

class tst_mainWindowLaser : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void switchesExposureAndLight_data();
    void switchesExposureAndLight();
    void cameraErrorWarnsOnTheIndicator();

private:
    tcCamInterface *camera() const { return tcDeviceRegistry::instance()->camera(); }

    QTemporaryDir mcDir;
    tcSimThread mcSim;
    std::unique_ptr<tcMainWindow> mpWindow;
};

void tst_mainWindowLaser::initTestCase()
{
    QVERIFY(mcDir.isValid());
    tnTest::setMessageBoxAnswerer([](QMessageBox &arBox) { arBox.done(QMessageBox::Ok); });
    QString cError;
    QVERIFY2(mcSim.startInstrument({"camera", "lighting-gardasoft"}, cError, mcDir.path()), qPrintable(cError));
    tcSettings::setApplicationSettingsPath(mcDir.filePath(QStringLiteral("qel.ini")));
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->setValue(QStringLiteral("configVersion"), tnSystem::versionString(false));
    pSettings->setValue(QStringLiteral("camera/exposureHigh"), cnLaserExposure);
    pSettings.clear();
    tcMilApplication::installImaging();
    mpWindow.reset(new tcMainWindow(false));
    QCOMPARE(mpWindow->laserModeRecord().mnLaserExposure, cnLaserExposure);
    QVERIFY(!mpWindow->laserModeRecord().mbOn);
    mpWindow->init();
    mpWindow->show();
}

void tst_mainWindowLaser::cleanupTestCase()
{
    mpWindow.reset();
    tnTest::setMessageBoxAnswerer(nullptr);
    mcSim.stopInstrument();
}

void tst_mainWindowLaser::switchesExposureAndLight_data()
{
    QTest::addColumn<bool>("lighting");
    QTest::newRow("with a lighting controller") << true;
    QTest::newRow("without a lighting controller") << false;
}

void tst_mainWindowLaser::switchesExposureAndLight()
{
    QFETCH(bool, lighting);
    if (!lighting) {
        // A kind of controller that is not known leaves the window without one.
        tcSettings::getSettings()->setValue(QStringLiteral("Lighting/Controller"), QStringLiteral("None"));
        mpWindow->slot_updateLightingSettings();
        QVERIFY(!mpWindow->lighting());
    }
    QTRY_COMPARE_WITH_TIMEOUT(mpWindow->cameraIndicator()->status(), tcIndicator::Connected, 30000);
    if (lighting) {
        QVERIFY(mpWindow->lighting());
        // The start-up exchange sends the configured level itself; the operator's level comes after it.
        QTRY_COMPARE_WITH_TIMEOUT(mpWindow->lightingIndicator()->toolTip(), QStringLiteral("Brightness: 40%"), 10000);
        mpWindow->lighting()->slot_lightingCtrlBrightness_set(550);
        QTRY_COMPARE_WITH_TIMEOUT(mcSim.world(ccBrightness).toInt(), 550, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(mpWindow->lighting()->brightness(), 550, 10000);
    }
    // The operator's exposure, not the configured one, is what laser mode returns to.
    camera()->setExposure(800);
    QCOMPARE(camera()->getExposure(), qint64(800));

    tcQueuedSpy cSpy(mpWindow.get(), &tcMainWindow::laserMode);
    mpWindow->enableLaserMode(true);
    QCOMPARE(camera()->getExposure(), cnLaserExposure);
    QVERIFY(mpWindow->laserModeRecord().mbOn);
    QTRY_COMPARE(cSpy.count(), 1);
    QCOMPARE(cSpy.at(0).at(0).toBool(), true);
    if (lighting)
        QTRY_COMPARE_WITH_TIMEOUT(mcSim.world(ccBrightness).toInt(), 0, 10000);
    // Asked again while on: nothing changes what leaving restores.
    mpWindow->enableLaserMode(true);
    QCOMPARE(camera()->getExposure(), cnLaserExposure);

    mpWindow->enableLaserMode(false);
    QCOMPARE(camera()->getExposure(), qint64(800));
    QVERIFY(!mpWindow->laserModeRecord().mbOn);
    QTRY_COMPARE(cSpy.count(), 3);
    QCOMPARE(cSpy.at(2).at(0).toBool(), false);
    if (lighting)
        QTRY_COMPARE_WITH_TIMEOUT(mcSim.world(ccBrightness).toInt(), 550, 10000);

    // Leaving when it was never on leaves the operator's exposure alone.
    camera()->setExposure(900);
    mpWindow->enableLaserMode(false);
    QCOMPARE(camera()->getExposure(), qint64(900));
}

void tst_mainWindowLaser::cameraErrorWarnsOnTheIndicator()
{
    QTRY_COMPARE_WITH_TIMEOUT(mpWindow->cameraIndicator()->status(), tcIndicator::Connected, 30000);
    const QString cText = QStringLiteral("Camera lost frames");
    emit camera()->error(cText);
    // Handled at once on this thread, before any later status of the camera.
    QCOMPARE(mpWindow->cameraIndicator()->status(), tcIndicator::Warning);
    QCOMPARE(mpWindow->cameraIndicator()->toolTip(), cText);
    QVERIFY(mpWindow->cameraIndicator()->hasError());
}

QTEST_MAIN(tst_mainWindowLaser)
#include "tst_mainWindowLaser.moc"

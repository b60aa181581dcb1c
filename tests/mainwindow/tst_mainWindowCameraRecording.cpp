// The main window's record/playback window with the simulated camera: live frames recorded into a folder,
// then that folder played back onto the live image, the camera indicator marking each mode.
#include "mainwindow/tcMainWindow.h"

#include "camera/tcCamInterface.h"
#include "camera/tcDeviceRegistry.h"
#include "camera/tcPlaybackControls.h"
#include "core/tcSettings.h"
#include "core/tnSystem.h"
#include "devices/tcIndicator.h"
#include "tcSimThread.h"
#include "tnBoxAnswerer.h"
#include "vision/tcImageFrame.h"
#include "vision/tcMilApplication.h"

#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

class tst_mainWindowCameraRecording : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void recordThenPlayBack();

private:
    QTemporaryDir mcDir;
    tcSimThread mcSim;
};

void tst_mainWindowCameraRecording::initTestCase()
{
    QVERIFY(mcDir.isValid());
    tnTest::setMessageBoxAnswerer([](QMessageBox &arBox) { arBox.done(QMessageBox::Ok); });
    QString cError;
    QVERIFY2(mcSim.startInstrument({QStringLiteral("camera")}, cError, mcDir.path()), qPrintable(cError));
    tcSettings::setApplicationSettingsPath(mcDir.filePath(QStringLiteral("qel.ini")));
    tcSettings::getSettings()->setValue(QStringLiteral("configVersion"), tnSystem::versionString(false));
    tcMilApplication::installImaging();
}

void tst_mainWindowCameraRecording::cleanupTestCase()
{
    tnTest::setMessageBoxAnswerer(nullptr);
    mcSim.stopInstrument();
}

void tst_mainWindowCameraRecording::recordThenPlayBack()
{
    tcMainWindow cWindow(true);
    cWindow.init();
    cWindow.show();
    tcCamInterface *pCamera = tcDeviceRegistry::instance()->camera();
    QTRY_VERIFY_WITH_TIMEOUT(pCamera->isSessionOpen(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(cWindow.imageFrame()->frameCount() >= 1, 20000);
    tcPlaybackControls *pControls = cWindow.playbackControls();
    cWindow.slot_showZARPlayback();
    auto button = [pControls](const char *apName) { return pControls->findChild<QPushButton *>(QLatin1String(apName)); };
    QVERIFY(button("pushButtonCamRecord")->isEnabled());

    // Record live frames into a folder.
    const QString cFolder = mcDir.filePath(QStringLiteral("frames"));
    QVERIFY(QDir().mkpath(cFolder));
    pControls->setFolderChooser([cFolder](QWidget *, const QString &, const QString &, const QString &) { return cFolder; });
    button("pushButtonCamRecord")->click();
    QCOMPARE(pCamera->mode(), int(tcCamInterface::eRecord));
    QVERIFY(button("pushButtonCamRecord")->isChecked());
    cWindow.runHousekeeping();
    QVERIFY(cWindow.cameraIndicator()->hasOverlay());
    QTRY_VERIFY_WITH_TIMEOUT(QDir(cFolder).entryList(QDir::Files).size() >= 3, 20000);

    // Live again: the recording stops, the mark goes.
    button("pushButtonCamNormal")->click();
    QCOMPARE(pCamera->mode(), int(tcCamInterface::eLive));
    cWindow.runHousekeeping();
    QVERIFY(!cWindow.cameraIndicator()->hasOverlay());
    const int nRecorded = QDir(cFolder).entryList(QDir::Files).size();
    QVERIFY(nRecorded >= 3);

    // Play the folder back onto the live image; the window counts the frames.
    const quint64 nShown = cWindow.imageFrame()->frameCount();
    button("pushButtonCamPlayback")->click();
    QCOMPARE(pCamera->mode(), int(tcCamInterface::ePlayback));
    QVERIFY(button("pushButtonCamPlayback")->isChecked());
    QTRY_VERIFY_WITH_TIMEOUT(cWindow.imageFrame()->frameCount() >= nShown + 2, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(pControls->findChild<QLabel *>(QStringLiteral("labelFrameNum"))->text().startsWith("Frame "),
                             20000);
    cWindow.runHousekeeping();
    QVERIFY(cWindow.cameraIndicator()->hasOverlay());
    QCOMPARE(QDir(cFolder).entryList(QDir::Files).size(), nRecorded); // playback records nothing
    button("pushButtonCamNormal")->click();
    QCOMPARE(pCamera->mode(), int(tcCamInterface::eLive));
}

QTEST_MAIN(tst_mainWindowCameraRecording)
#include "tst_mainWindowCameraRecording.moc"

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
#include "vision/tcCameraDialog.h"
#include "vision/tcImageFrame.h"
#include "vision/tcMilApplication.h"

#include <QAction>
#include <QDir>
#include <QGroupBox>
#include <QSignalSpy>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

// Drives a whole main window against a simulated camera that runs for the length of the test
// program. Each test builds its own window, waits until the camera session is open, then presses
// the real buttons and reads the result from the camera's mode, the files in the folder, the frame
// counter and the picture on show. Folder and image choosers are replaced by functions returning a
// fixed path, so no dialog waits for a person. The simulator, the settings file and the temporary
// folder are shared, so a test must set or reset the settings it depends on.
class tst_mainWindowCameraRecording : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void recordThenPlayBack();
    void stillPicturesStay_data();
    void stillPicturesStay();
    void failedSaveEndsRecording();

private:
    QTemporaryDir mcDir;
    tcSimThread mcSim;
};

void tst_mainWindowCameraRecording::initTestCase()
{
    QVERIFY(mcDir.isValid());
    // A message box left open would block a run without a person, so each box is ended with Ok at
    // once.
    tnTest::setMessageBoxAnswerer([](QMessageBox &arBox) { arBox.done(QMessageBox::Ok); });
    QString cError;
    QVERIFY2(mcSim.startInstrument({QStringLiteral("camera")}, cError, mcDir.path()), qPrintable(cError));
    // Settings live in the temporary folder, which keeps the run apart from the settings of
    // whoever starts it.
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
    // The session opens some time after init(), so this polls for up to 20 seconds; QTRY keeps the
    // event loop running meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(pCamera->isSessionOpen(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(cWindow.imageFrame()->frameCount() >= 1, 20000);
    tcPlaybackControls *pControls = cWindow.playbackControls();
    cWindow.slot_showZARPlayback();
    // Looks a button up by its object name in the form. findChild() gives null for an unknown
    // name, so a button renamed there has to be renamed here too.
    auto button = [pControls](const char *apName) { return pControls->findChild<QPushButton *>(QLatin1String(apName)); };
    QVERIFY(button("pushButtonCamRecord")->isEnabled());

    // Record live frames into a folder.
    const QString cFolder = mcDir.filePath(QStringLiteral("frames"));
    QVERIFY(QDir().mkpath(cFolder));
    // Stands in for the folder dialog. It holds its own copy of the path and stays installed for
    // the playback click further down.
    pControls->setFolderChooser([cFolder](QWidget *, const QString &, const QString &, const QString &) { return cFolder; });
    button("pushButtonCamRecord")->click();
    // Checked without waiting: the mode has to change within the click itself.
    QCOMPARE(pCamera->mode(), int(tcCamInterface::eRecord));
    QVERIFY(button("pushButtonCamRecord")->isChecked());
    // The overlay is read only after a housekeeping pass, here and at each later check of the
    // indicator.
    cWindow.runHousekeeping();
    QVERIFY(cWindow.cameraIndicator()->hasOverlay());
    QTRY_VERIFY_WITH_TIMEOUT(QDir(cFolder).entryList(QDir::Files).size() >= 3, 20000);

    // Live again: the recording stops, the mark goes.
    button("pushButtonCamNormal")->click();
    QCOMPARE(pCamera->mode(), int(tcCamInterface::eLive));
    cWindow.runHousekeeping();
    QVERIFY(!cWindow.cameraIndicator()->hasOverlay());
    // Counted once the camera is live again, so that the number can be compared after playback.
    const int nRecorded = QDir(cFolder).entryList(QDir::Files).size();
    QVERIFY(nRecorded >= 3);

    // Play the folder back onto the live image; the window counts the frames.
    const quint64 nShown = cWindow.imageFrame()->frameCount();
    button("pushButtonCamPlayback")->click();
    QCOMPARE(pCamera->mode(), int(tcCamInterface::ePlayback));
    QVERIFY(button("pushButtonCamPlayback")->isChecked());
    // With 40 frames shown before, this waits until the counter reaches 42.
    QTRY_VERIFY_WITH_TIMEOUT(cWindow.imageFrame()->frameCount() >= nShown + 2, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(pControls->findChild<QLabel *>(QStringLiteral("labelFrameNum"))->text().startsWith("Frame "),
                             20000);
    cWindow.runHousekeeping();
    QVERIFY(cWindow.cameraIndicator()->hasOverlay());
    QCOMPARE(QDir(cFolder).entryList(QDir::Files).size(), nRecorded); // playback records nothing
    button("pushButtonCamNormal")->click();
    QCOMPARE(pCamera->mode(), int(tcCamInterface::eLive));
}

void tst_mainWindowCameraRecording::stillPicturesStay_data()
{
    // The value picks the branch in the test: "settings" has the test image on before the window
    // starts, "load" switches it on in the running dialog, and "pause" uses no test image at all.
    QTest::addColumn<QString>("still");
    QTest::newRow("paused") << "pause";
    QTest::newRow("test image from the settings") << "settings";
    QTest::newRow("test image loaded") << "load";
}

void tst_mainWindowCameraRecording::stillPicturesStay()
{
    QFETCH(QString, still);
    // A test image no camera frame looks like.
    const QString cTest = mcDir.filePath(QStringLiteral("test.png"));
    // The size is the mark: 50 x 30 tells the test image from a camera frame in the checks below.
    QImage cTestImage(50, 30, QImage::Format_Grayscale8);
    cTestImage.fill(200);
    QVERIFY(cTestImage.save(cTest));
    {
        // Written before the window is built, so that it starts with them. The other two rows
        // switch the test image off and empty the path, which also clears what an earlier row left
        // behind.
        tpSettings pSettings = tcSettings::getSettings();
        pSettings->setValue(QStringLiteral("FakeImageGroup/FakeImageChecked"), still == QLatin1String("settings"));
        pSettings->setValue(QStringLiteral("FakeImageGroup/FakeImagePath"),
                            still == QLatin1String("settings") ? cTest : QString());
    }
    tcMainWindow cWindow(true);
    cWindow.init();
    cWindow.show();
    tcCamInterface *pCamera = tcDeviceRegistry::instance()->camera();
    tcImageFrame *pFrame = cWindow.imageFrame();
    tcCameraDialog *pDialog = cWindow.cameraDialog();
    pDialog->getShowAction()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(pCamera->isSessionOpen(), 20000);
    auto *pPause = pDialog->findChild<QPushButton *>(QStringLiteral("pushButtonPause"));
    auto *pTest = pDialog->findChild<QGroupBox *>(QStringLiteral("groupBoxCamFake"));
    QVERIFY(pPause && pTest);
    QTRY_VERIFY_WITH_TIMEOUT(pPause->isEnabled(), 20000);

    // Here the test image must already be up, with no click and no live frame needed first.
    if (still == QLatin1String("settings")) {
        QVERIFY(pTest->isChecked());
        QCOMPARE(pFrame->getImage().size(), QSize(50, 30));
    } else {
        // Live frames have to be running first, otherwise stopping them would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(pFrame->frameCount() >= 2, 20000);
        if (still == QLatin1String("pause")) {
            QTest::mouseClick(pPause, Qt::LeftButton);
            QVERIFY(pPause->isChecked());
        } else {
            pDialog->setExpertMode(true); // the test image is an expert's tool
            pTest->setChecked(true);
            // The last live frame is on the screen by the time a person reaches the button.
            pFrame->repaint();
            cWindow.mfChooseImage = [cTest](const QString &) { return cTest; };
            QTest::mouseClick(pDialog->findChild<QPushButton *>(QStringLiteral("pushButtonLoadImage")), Qt::LeftButton);
            QCOMPARE(pFrame->getImage().size(), QSize(50, 30));
        }
    }
    // Taken once the still picture is up; the checks below are measured against this count and
    // this image.
    const quint64 nShown = pFrame->frameCount();
    const QImage cShown = pFrame->getImage();
    // The camera goes on announcing frames; none of them replaces the picture.
    QSignalSpy cAnnounced(pCamera, &tcCamInterface::sig_imageReady);
    // Five announcements prove that the camera is still delivering. Without them the two
    // comparisons below would also hold for a camera that had stopped.
    QTRY_VERIFY_WITH_TIMEOUT(cAnnounced.size() >= 5, 20000);
    QCOMPARE(pFrame->frameCount(), nShown);
    QCOMPARE(pFrame->getImage(), cShown);

    // Let go, and the live picture comes back.
    if (still == QLatin1String("pause"))
        QTest::mouseClick(pPause, Qt::LeftButton);
    else
        pTest->setChecked(false);
    // One frame more than nShown is enough: the counter stood still until now, so a rise means a
    // new picture.
    QTRY_VERIFY_WITH_TIMEOUT(pFrame->frameCount() > nShown, 20000);
    QVERIFY(pFrame->getImage().size() != QSize(50, 30));
    // The settings outlive this window; left on, the test image would also appear in the next one.
    tcSettings::getSettings()->setValue(QStringLiteral("FakeImageGroup/FakeImageChecked"), false);
}

void tst_mainWindowCameraRecording::failedSaveEndsRecording()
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

    // A folder that is not there: the first frame cannot be saved.
    const QString cFolder = mcDir.filePath(QStringLiteral("gone/frames"));
    pControls->setFolderChooser([cFolder](QWidget *, const QString &, const QString &, const QString &) { return cFolder; });
    QTest::mouseClick(button("pushButtonCamRecord"), Qt::LeftButton);
    // Right after the click the button is still pressed: the failure shows up only later, which is
    // why the next checks poll.
    QVERIFY(button("pushButtonCamRecord")->isChecked());
    // The camera goes back to live frames; the window shows it, and why.
    QTRY_COMPARE_WITH_TIMEOUT(pCamera->mode(), tcCamInterface::eLive, 20000);
    // The button is polled apart from the mode, since it may follow a moment later. Once it is in,
    // the record button and the reason are read without further waiting.
    QTRY_VERIFY_WITH_TIMEOUT(button("pushButtonCamNormal")->isChecked(), 20000);
    QVERIFY(!button("pushButtonCamRecord")->isChecked());
    const QString cReason = pControls->findChild<QLabel *>(QStringLiteral("labelImageFile"))->text();
    QVERIFY2(cReason.startsWith(QStringLiteral("Recording stopped: Unable to save image ")), qPrintable(cReason));
    // The message has to name the file with its folder, so that the operator sees where saving
    // failed.
    QVERIFY2(cReason.contains(cFolder + QStringLiteral("/img_")), qPrintable(cReason));
    cWindow.runHousekeeping();
    QVERIFY(!cWindow.cameraIndicator()->hasOverlay());
}

QTEST_MAIN(tst_mainWindowCameraRecording)
#include "tst_mainWindowCameraRecording.moc"

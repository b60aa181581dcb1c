// The main window's live image: camera frames reach the image frame beside the tabs.
#include "mainwindow/tcMainWindow.h"

#include "camera/tcCamInterface.h"
#include "camera/tcDeviceRegistry.h"
#include "camera/tcPlaybackControls.h"
#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "devices/tcIndicator.h"
#include "tcFakeGroupDatabase.h"
#include "vision/tcImageFrame.h"
#include "vision/tcMilApplication.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPushButton>
#include <QSignalSpy>
#include <QSettings>
#include <QTemporaryDir>
#include <QMessageBox>
#include <QLabel>
#include <QtTest>
#include "tnBoxAnswerer.h"

// Plays image files from temporary folders through the registry's camera and checks what the main
// window makes of them: the frame's picture, the play order, the status indicator and the texts of
// the playback controls. Each test builds its own window but fetches the camera from
// tcDeviceRegistry, so the tests that depend on its mode first set it to live. initTestCase() has
// to switch off the camera connection and the temperature board before the first window is built.
class tst_mainWindowCamera : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void playedBackFramesAreShown();
    void playbackFolderFromTheCommandLine_data();
    void playbackFolderFromTheCommandLine();
    void recordingPlaysInTheOrderItWasTaken();
    void playbackWindowTitle();

private:
    QTemporaryDir mcDir;
};

void tst_mainWindowCamera::initTestCase()
{
    // A fresh settings file makes the configuration check warn; the box is acknowledged.
    tnTest::setMessageBoxAnswerer([](QMessageBox &arBox) { arBox.done(QMessageBox::Ok); });
    QVERIFY(mcDir.isValid());
    QGuiApplication::setApplicationDisplayName(QStringLiteral("RIZe4")); // as the program names itself
    const QString cIni = mcDir.filePath("qel.ini");
    tcSettings::setApplicationSettingsPath(cIni);
    {
        QSettings cSettings(cIni, QSettings::IniFormat);
        cSettings.setValue("Application/applicationGroup", "lensops");
        cSettings.setValue("Application/expertGroup", "lensexperts");
        cSettings.setValue("camera/autoConnect", false); // no camera service here: frames come from a folder
        // No board here either: the monitor's thread would log its failures between test functions, where
        // QtTest's message handler crashes.
        cSettings.setValue("csTempRec/enabled", false);
    }
    tsFakeGroups cGroups;
    // Member of the application group but not of the expert group: enough for isAuthorized(),
    // which is checked below.
    cGroups.mcMemberGroups = QStringList{"lensops"};
    cGroups.mcAllGroups = QStringList{"users", "lensops", "lensexperts"};
    tcFakeGroupDatabase::install(cGroups);
    tcMilApplication::installImaging();
    QVERIFY(tcPlatformData::instance()->isAuthorized());
}

void tst_mainWindowCamera::playedBackFramesAreShown()
{
    QDir cFrames(mcDir.filePath("frames"));
    QVERIFY(cFrames.mkpath("."));
    for (int n = 0; n < 4; ++n) {
        QImage cImage(64, 64, QImage::Format_Grayscale8);
        // Grey levels 40, 80, 120 and 160, all within the eight bits of a pixel.
        cImage.fill(40 * (n + 1));
        QVERIFY(cImage.save(cFrames.filePath(QStringLiteral("img_%1.png").arg(n))));
    }
    tcMainWindow cWindow(false);
    cWindow.init();
    cWindow.show();
    tcImageFrame *pFrame = cWindow.imageFrame();
    QVERIFY(pFrame);
    // Nothing may have reached the frame before playback starts, or the count below would prove
    // nothing.
    QCOMPARE(pFrame->frameCount(), quint64(0));

    tcCamInterface *pCamera = tcDeviceRegistry::instance()->camera();
    QVERIFY(pCamera);
    pCamera->setImageDir(cFrames.absolutePath());
    // Folder, interval and loop are in place before the mode is switched to playback. At 20 ms a
    // frame the three frames waited for take well under a second, so the 10 s are only a reserve.
    pCamera->setSleepMs(20);
    pCamera->setLoop(true);
    pCamera->setMode(tcCamInterface::ePlayback);
    QTRY_VERIFY_WITH_TIMEOUT(pFrame->frameCount() >= 3, 10000);
    // The size is that of the files, so the frame keeps the picture unscaled.
    QCOMPARE(pFrame->getImage().size(), QSize(64, 64));
}

// The suffix is appended to the folder as on the command line. Without one the interval is 1000,
// and 20 is raised to 100. The 0 in the last row is never compared, because that test returns
// before the interval is checked.
void tst_mainWindowCamera::playbackFolderFromTheCommandLine_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<int>("interval");
    QTest::addColumn<bool>("exists");
    QTest::newRow("interval") << ":150" << 150 << true;
    QTest::newRow("default interval") << "" << 1000 << true;
    QTest::newRow("interval below the least") << ":20" << 100 << true;
    QTest::newRow("missing folder") << "" << 0 << false;
}

void tst_mainWindowCamera::playbackFolderFromTheCommandLine()
{
    QFETCH(QString, suffix);
    QFETCH(int, interval);
    QFETCH(bool, exists);
    // "nowhere" is never created, while "pb" gets a single image.
    const QString cFolder = mcDir.filePath(exists ? "pb" : "nowhere");
    if (exists) {
        QVERIFY(QDir().mkpath(cFolder));
        QImage cImage(32, 16, QImage::Format_Grayscale8);
        cImage.fill(90);
        QVERIFY(cImage.save(cFolder + "/a.png"));
    }
    tcMainWindow cWindow(true);
    cWindow.init();
    tcCamInterface *pCamera = tcDeviceRegistry::instance()->camera();
    // Gives the row with the missing folder a known mode: the camera must still be live after the
    // refused call.
    pCamera->setMode(tcCamInterface::eLive);
    // Must be registered before the call, and type and text must match exactly. For ":150" the
    // text ends in "FP= 150ms", which also shows the interval that was parsed.
    QTest::ignoreMessage(exists ? QtInfoMsg : QtWarningMsg,
                         qPrintable(exists ? QString("Setting Camera in PB mode from %1 FP= %2ms").arg(cFolder).arg(interval)
                                           : QString("Directory %1 does not exist. Cannot set camera playback dir").arg(cFolder)));
    cWindow.setCameraPlaybackDir(cFolder + suffix);
    QCOMPARE(pCamera->mode(), exists ? tcCamInterface::ePlayback : tcCamInterface::eLive);
    if (!exists)
        return;
    // The getters confirm that the parsed values reached the camera and were not merely logged.
    QCOMPARE(pCamera->sleepMs(), interval);
    QVERIFY(pCamera->loop());
    QCOMPARE(pCamera->imageDir(), cFolder);
    // Playback needs no camera: the indicator shows the camera as disabled, with the play mark.
    QTRY_COMPARE_WITH_TIMEOUT(cWindow.cameraIndicator()->status(), tcIndicator::Disabled, 5000);
    // The camera is shared through the registry, so it is put back to live for the next row or
    // test.
    pCamera->setMode(tcCamInterface::eLive);
}

void tst_mainWindowCamera::recordingPlaysInTheOrderItWasTaken()
{
    // Twelve frames as the camera records them, each a grey level of its own.
    QDir cFrames(mcDir.filePath("twelve"));
    QVERIFY(cFrames.mkpath("."));
    // It takes more than ten files to tell the orders apart: sorted as plain text, img_10.png and
    // img_11.png would come before img_2.png.
    for (int n = 0; n < 12; ++n) {
        QImage cImage(32, 32, QImage::Format_Grayscale8);
        // Grey levels run from 10 to 120, so the last frame can be told by its colour, 10 * 12 =
        // 120.
        cImage.fill(10 * (n + 1));
        QVERIFY(cImage.save(cFrames.filePath(QStringLiteral("img_%1.png").arg(n))));
    }
    tcMainWindow cWindow(false);
    cWindow.init();
    cWindow.show();
    tcCamInterface *pCamera = tcDeviceRegistry::instance()->camera();
    pCamera->setMode(tcCamInterface::eLive);
    pCamera->setSleepMs(100); // time enough to paint every frame
    cWindow.slot_showZARPlayback();
    tcPlaybackControls *pControls = cWindow.playbackControls();

    // Connected before playback starts, so that the first file name is not missed.
    QSignalSpy cPlayed(pCamera, &tcKelmDevice::debug);
    // Stands in for the folder dialog, which would wait for a user. The QDir is captured by value,
    // so the chooser does not depend on this function's local.
    pControls->setFolderChooser([cFrames](QWidget *, const QString &, const QString &, const QString &) {
        return cFrames.absolutePath();
    });
    QTest::mouseClick(pControls->findChild<QPushButton *>(QStringLiteral("pushButtonCamPlayback")), Qt::LeftButton);
    QCOMPARE(pCamera->mode(), tcCamInterface::ePlayback);
    // The camera names each file as it plays it, among its other texts.
    const auto played = [&cPlayed] {
        // Rebuilt from the spy at each call, so the wait below sees names that have arrived since.
        // Texts without the "img_" prefix are other camera messages and are skipped.
        QStringList cOrder;
        for (const QList<QVariant> &rSignal : qAsConst(cPlayed))
            if (rSignal.first().toString().startsWith(QLatin1String("img_")))
                cOrder << rSignal.first().toString();
        return cOrder;
    };
    // Twelve frames at 100 ms take little more than a second; the limit leaves room for a slow
    // machine.
    QTRY_COMPARE_WITH_TIMEOUT(played().size(), 12, 20000);
    const QStringList cOrder = played();
    QStringList cTaken;
    // The expected order counts by number, from img_0.png to img_11.png.
    for (int n = 0; n < 12; ++n)
        cTaken << QStringLiteral("img_%1.png").arg(n);
    QCOMPARE(cOrder, cTaken);
    // The playback ends on the last frame taken.
    QTRY_COMPARE_WITH_TIMEOUT(cWindow.imageFrame()->getImage().pixelColor(1, 1), QColor(120, 120, 120), 20000);
    pCamera->setMode(tcCamInterface::eLive);
}

void tst_mainWindowCamera::playbackWindowTitle()
{
    tcMainWindow cWindow(false);
    cWindow.slot_showZARPlayback();
    // The window system adds the application's name: the title says it no more.
    QCOMPARE(cWindow.playbackControls()->windowTitle(), QStringLiteral("ZAR Playback Controls"));
    // The camera's connection under way shows until its frames stream.
    tcCamInterface *pCamera = tcDeviceRegistry::instance()->camera();
    // init() is not called in this test, so the controls are given the camera by hand; they then
    // follow its signals.
    cWindow.playbackControls()->setCamInterface(pCamera);
    auto *pLabel = cWindow.playbackControls()->findChild<QLabel *>("labelImageFile");
    QVERIFY(pLabel);
    emit pCamera->debug(QStringLiteral("Connecting to SN 1234"));
    // Compared without a wait, so the text must be set while the signal is being emitted.
    QCOMPARE(pLabel->text(), QStringLiteral("Connecting to SN 1234"));
    // The signal is emitted by hand, without an image behind it; its arrival alone has to end the
    // connecting text.
    emit pCamera->sig_imageReady(1);
    QVERIFY(!pLabel->text().contains("Connecting"));
}

QTEST_MAIN(tst_mainWindowCamera)
#include "tst_mainWindowCamera.moc"

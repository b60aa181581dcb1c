// The main window's live image: camera frames reach the image frame beside the tabs.
#include "mainwindow/tcMainWindow.h"

#include "camera/tcCamInterface.h"
#include "camera/tcDeviceRegistry.h"
#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "tcFakeGroupDatabase.h"
#include "vision/tcImageFrame.h"
#include "vision/tcMilApplication.h"

#include <QDir>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

class tst_mainWindowCamera : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void playedBackFramesAreShown();

private:
    QTemporaryDir mcDir;
};

void tst_mainWindowCamera::initTestCase()
{
    QVERIFY(mcDir.isValid());
    const QString cIni = mcDir.filePath("qel.ini");
    tcSettings::setApplicationSettingsPath(cIni);
    {
        QSettings cSettings(cIni, QSettings::IniFormat);
        cSettings.setValue("Application/applicationGroup", "lensops");
        cSettings.setValue("Application/expertGroup", "lensexperts");
        cSettings.setValue("camera/autoConnect", false); // no camera service here: frames come from a folder
    }
    tsFakeGroups cGroups;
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
        cImage.fill(40 * (n + 1));
        QVERIFY(cImage.save(cFrames.filePath(QStringLiteral("img_%1.png").arg(n))));
    }
    tcMainWindow cWindow(false);
    cWindow.init();
    cWindow.show();
    tcImageFrame *pFrame = cWindow.imageFrame();
    QVERIFY(pFrame);
    QCOMPARE(pFrame->frameCount(), quint64(0));

    tcCamInterface *pCamera = tcDeviceRegistry::instance()->camera();
    QVERIFY(pCamera);
    pCamera->setImageDir(cFrames.absolutePath());
    pCamera->setSleepMs(20);
    pCamera->setLoop(true);
    pCamera->setMode(tcCamInterface::ePlayback);
    QTRY_VERIFY_WITH_TIMEOUT(pFrame->frameCount() >= 3, 10000);
    QCOMPARE(pFrame->getImage().size(), QSize(64, 64));
}

QTEST_MAIN(tst_mainWindowCamera)
#include "tst_mainWindowCamera.moc"

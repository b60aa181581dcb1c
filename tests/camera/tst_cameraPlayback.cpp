// Playback of an image folder through the camera's frame queue: file order, conversion of every file kind
// to 8-bit grey, the full queue, and the folder errors.
#include "camera/tcCamInterface.h"
#include "camera/tcCameraData.h"
#include "camera/tcCameraThread.h"
#include "camera/tcSimCamThread.h"
#include "core/tcSettings.h"
#include "tnTestFiles.h"

#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
// Collects the camera's signals on the test thread (they come from the acquisition thread).
struct tsCameraLog
{
    QObject mcContext;
    QList<int> mcFrames;
    QStringList mcInfos;
    QStringList mcErrors;
    QList<bool> mcConnected;

    explicit tsCameraLog(tcCamInterface &arCamera)
    {
        QObject::connect(&arCamera, &tcCamInterface::sig_imageReady, &mcContext, [this](int n) { mcFrames << n; }, Qt::QueuedConnection);
        QObject::connect(&arCamera, &tcCamInterface::debug, &mcContext, [this](const QString &t) { mcInfos << t; }, Qt::QueuedConnection);
        QObject::connect(&arCamera, &tcCamInterface::error, &mcContext, [this](const QString &t) { mcErrors << t; }, Qt::QueuedConnection);
        QObject::connect(&arCamera, &tcCamInterface::connected, &mcContext,
                         [this](bool b, tcCamInterface::teCameraMode) { mcConnected << b; }, Qt::QueuedConnection);
    }
};

QImage greyRamp(int anWidth, int anHeight)
{
    QImage cImage(anWidth, anHeight, QImage::Format_Grayscale8);
    for (int y = 0; y < anHeight; ++y)
        for (int x = 0; x < anWidth; ++x)
            cImage.scanLine(y)[x] = uchar((x * 7 + y * 3) & 0xFF);
    return cImage;
}

bool workerDone(tcCamInterface &arCamera)
{
    tcCameraThread *pWorker = arCamera.data()->mpWorker;
    return pWorker && !pWorker->isActive();
}
} // namespace

class tst_cameraPlayback : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void playOrder();
    void mixedKinds();
    void fullQueueDrops();
    void folderErrors_data();
    void folderErrors();
    void playbackIsDisabledForTheIndicator();

private:
    void startPlayback(tcCamInterface &arCamera, const QString &arFolder, bool abLoop = false);
    QTemporaryDir mcDir;
};

void tst_cameraPlayback::initTestCase()
{
    QVERIFY(mcDir.isValid());
    tcSettings::setApplicationSettingsPath(mcDir.filePath("qel.ini"));
}

void tst_cameraPlayback::startPlayback(tcCamInterface &arCamera, const QString &arFolder, bool abLoop)
{
    arCamera.setImageDir(arFolder);
    arCamera.setSleepMs(1);
    arCamera.setLoop(abLoop);
    arCamera.setMode(tcCamInterface::ePlayback);
}

void tst_cameraPlayback::playOrder()
{
    QTemporaryDir cFolder;
    const QImage cImage = greyRamp(8, 6);
    for (const char *pName : {"c.JPG", "a.png", "B.tif", "d.bmp", "e.jpeg", "F.PNG"})
        QVERIFY(cImage.save(cFolder.filePath(pName), QString(pName).endsWith(".jpeg") ? "JPG" : nullptr));
    QCOMPARE(tcSimCamThread::playList(cFolder.path()), (QStringList{"B.tif", "F.PNG", "a.png", "c.JPG"}));

    tcCamInterface cCamera;
    tsCameraLog cLog(cCamera);
    startPlayback(cCamera, cFolder.path());
    QTRY_COMPARE_WITH_TIMEOUT(cLog.mcInfos.size(), 4, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(workerDone(cCamera), 20000);
    QCOMPARE(cLog.mcInfos, (QStringList{"B.tif", "F.PNG", "a.png", "c.JPG"}));
    QTRY_COMPARE(cLog.mcFrames, (QList<int>{1, 2, 3, 4}));
    // The first frame only announces the playback and its size; the rest wait for the main window.
    QCOMPARE(cLog.mcConnected, QList<bool>{true});
    QCOMPARE(cCamera.getROI(), QRect(0, 0, 8, 6));
    QCOMPARE(cCamera.queuedFrames(), 3);
    for (int n = 0; n < 3; ++n)
        QCOMPARE(cCamera.popImage().size(), QSize(8, 6));
    QVERIFY(cCamera.popImage().isNull());
}

void tst_cameraPlayback::mixedKinds()
{
    QTemporaryDir cFolder;
    const QImage cGrey = greyRamp(16, 4);
    // 16-bit grey: the high byte is the 8-bit value.
    QImage cDeep(16, 4, QImage::Format_Grayscale16);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x)
            reinterpret_cast<quint16 *>(cDeep.scanLine(y))[x] = quint16(cGrey.constScanLine(y)[x] * 257);
    QImage cColour = cGrey.convertToFormat(QImage::Format_RGB32);
    QImage cPalette = cGrey.convertToFormat(QImage::Format_Indexed8);
    QVERIFY(cGrey.save(cFolder.filePath("0_first.png")));
    QVERIFY(cDeep.save(cFolder.filePath("1_deep.png")));
    QVERIFY(cColour.save(cFolder.filePath("2_colour.png")));
    QVERIFY(cPalette.save(cFolder.filePath("3_palette.png")));
    QVERIFY(cDeep.save(cFolder.filePath("4_deep.tif")));
    QVERIFY(cColour.save(cFolder.filePath("5_colour.tif")));
    QVERIFY(cColour.save(cFolder.filePath("6_colour.jpg"), "JPG", 100));
    QVERIFY(!tnTestFiles::writeFile(cFolder.filePath("7_broken.png"), "not a picture").isEmpty());

    tcCamInterface cCamera;
    tsCameraLog cLog(cCamera);
    startPlayback(cCamera, cFolder.path());
    QTRY_COMPARE_WITH_TIMEOUT(cLog.mcInfos.size(), 8, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(workerDone(cCamera), 20000);
    // A file that cannot be read is skipped, not queued as an empty frame.
    QTRY_COMPARE(cLog.mcFrames, (QList<int>{1, 2, 3, 4, 5, 6, 7}));
    QCOMPARE(cCamera.queuedFrames(), 6);
    for (int n = 1; n <= 6; ++n) {
        const QImage cFrame = cCamera.popImage();
        QCOMPARE(cFrame.format(), QImage::Format_Grayscale8);
        QCOMPARE(cFrame.size(), cGrey.size());
        const int nTolerance = n == 6 ? 4 : 0; // the JPEG is lossy
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 16; ++x)
                QVERIFY2(qAbs(cFrame.constScanLine(y)[x] - cGrey.constScanLine(y)[x]) <= nTolerance,
                         qPrintable(QString("frame %1 at %2,%3").arg(n).arg(x).arg(y)));
    }
}

void tst_cameraPlayback::fullQueueDrops()
{
    QTemporaryDir cFolder;
    const QImage cImage = greyRamp(4, 4);
    for (int n = 0; n < 13; ++n)
        QVERIFY(cImage.save(cFolder.filePath(QString("f%1.png").arg(n, 2, 10, QChar('0')))));

    tcCamInterface cCamera;
    tsCameraLog cLog(cCamera);
    startPlayback(cCamera, cFolder.path());
    QTRY_COMPARE_WITH_TIMEOUT(cLog.mcInfos.size(), 13, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(workerDone(cCamera), 20000);
    // Frame 1 is taken off by the camera; 2 to 11 fill the queue; the 12th empties it and is dropped
    // itself; the 13th is queued alone.
    QCOMPARE(cCamera.droppedFrames(), 10);
    QCOMPARE(cCamera.queuedFrames(), 1);
    QTRY_COMPARE(cLog.mcFrames, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

void tst_cameraPlayback::folderErrors_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("error");
    QTest::newRow("empty name") << QString() << QString("Error acessing Image Dir []");
    QTest::newRow("missing") << QString("missing") << QString("Error acessing Image Dir [%1]");
    QTest::newRow("bitmaps only") << QString("bitmaps") << QString("Camera Playback list empty...");
}

void tst_cameraPlayback::folderErrors()
{
    QFETCH(QString, folder);
    QFETCH(QString, error);
    QTemporaryDir cBase;
    QString cFolder;
    if (!folder.isEmpty()) {
        cFolder = cBase.filePath(folder);
        if (folder == "bitmaps") {
            QVERIFY(QDir().mkpath(cFolder));
            QVERIFY(greyRamp(4, 4).save(cFolder + "/a.bmp"));
        }
    }
    tcCamInterface cCamera;
    tsCameraLog cLog(cCamera);
    startPlayback(cCamera, cFolder);
    QTRY_COMPARE_WITH_TIMEOUT(cLog.mcErrors.size(), 1, 20000);
    QCOMPARE(cLog.mcErrors.first(), error.contains("%1") ? error.arg(cFolder) : error);
    QTRY_VERIFY(!cCamera.data()->mpWorker->isActive());
    QVERIFY(cLog.mcFrames.isEmpty());
}

void tst_cameraPlayback::playbackIsDisabledForTheIndicator()
{
    QTemporaryDir cFolder;
    QVERIFY(greyRamp(4, 4).save(cFolder.filePath("a.png")));
    tcCamInterface cCamera;
    startPlayback(cCamera, cFolder.path(), true);
    QCOMPARE(cCamera.getPeriodicStatus(), tcIndicator::Disabled);
    QVERIFY(!cCamera.isEnabled());
    // Recording is refused during playback, and a second start keeps the running playback.
    cCamera.setMode(tcCamInterface::eRecord);
    QCOMPARE(cCamera.mode(), tcCamInterface::ePlayback);
    tcCameraThread *pWorker = cCamera.data()->mpWorker;
    QVERIFY(cCamera.startAcquire());
    QCOMPARE(cCamera.data()->mpWorker.data(), pWorker);
}

QTEST_MAIN(tst_cameraPlayback)
#include "tst_cameraPlayback.moc"

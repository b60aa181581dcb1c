// The camera device against the simulated camera: connection by serial, ROI, live frames through the queue,
// recording and its playback (read back by an independent PNG reader), and the reconnections after a stall,
// a removal and missed buffers.
#include "camera/tcCamInterface.h"
#include "camera/tcCameraControls.h"
#include "camera/tcCameraData.h"
#include "camera/tcCameraThread.h"
#include "camera/tcIMAQThread.h"
#include "camera/tcSimCamThread.h"
#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "platform/camera/tnImaqdx.h"
#include "sim/lib/camera/tcSimCameraEndpoint.h"
#include "sim/lib/tcSimInstrument.h"
#include "tcSimThread.h"
#include "tnSimCamera.h"

#include <QElapsedTimer>
#include <QMutexLocker>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

namespace
{
// Plays the main window's part: starts acquisition after each connection and pops one frame per
// announcement (both received queued on the test thread).
struct tsMainWindowRole
{
    QObject mcContext;
    QList<QImage> mcFrames;
    QStringList mcErrors;
    int mnConnected = 0;
    bool mbPop = true;

    explicit tsMainWindowRole(tcCamInterface &arCamera)
    {
        QObject::connect(&arCamera, &tcCamInterface::connected, &mcContext,
                         [this, &arCamera](bool abConnected, tcCamInterface::teCameraMode) {
                             if (!abConnected)
                                 return;
                             ++mnConnected;
                             arCamera.startAcquire();
                         }, Qt::QueuedConnection);
        QObject::connect(&arCamera, &tcCamInterface::sig_imageReady, &mcContext, [this, &arCamera](int) {
            if (!mbPop)
                return;
            const QImage cImage = arCamera.popImage();
            if (!cImage.isNull())
                mcFrames << cImage;
        }, Qt::QueuedConnection);
        QObject::connect(&arCamera, &tcCamInterface::error, &mcContext, [this](const QString &t) { mcErrors << t; },
                         Qt::QueuedConnection);
    }
};

qint64 pixelSum(const QImage &arImage)
{
    qint64 nSum = 0;
    for (int y = 0; y < arImage.height(); ++y)
        for (int x = 0; x < arImage.width(); ++x)
            nSum += arImage.constScanLine(y)[x];
    return nSum;
}
} // namespace

class tst_camInterface : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void connectsBySerial();
    void noSerialNoConnection();
    void roiFollowsTheIncrements();
    void setupChangedWhileLive_data();
    void setupChangedWhileLive();
    void liveFramesAndFullQueue();
    void recordThenPlayBack();
    void recordingThatCannotSave();
    void switchingModesLeavesNoFrameBehind();
    void stoppedWorkerQueuesNoMore();
    void stopBeforeTheLoopBegins();
    void reconnects_data();
    void reconnects();
    void repeatingFaultIsNotConnected_data();
    void repeatingFaultIsNotConnected();
    void slowStartingCameraComesUp();
    void silentServiceIsNeverWaitedOn();

private:
    void writeSettings(const QString &arKey, const QVariant &arValue);
    // Connects arCamera to the first camera with the stored settings and waits for live frames.
    void startLive(tcCamInterface &arCamera, tsMainWindowRole &arRole);
    // Frames the simulated camera has announced.
    quint64 framesSent();
    QTemporaryDir mcDir;
    tcSimThread mcSim;
};

void tst_camInterface::initTestCase()
{
    QVERIFY(mcDir.isValid());
    QString cError;
    QVERIFY2(mcSim.startInstrument({"camera"}, cError, mcDir.path()), qPrintable(cError));
    // The simulator wrote the camera's keys (service address, serial number) into qel.ini.
    tcSettings::setApplicationSettingsPath(mcDir.filePath("qel.ini"));
    QCOMPARE(tcSettings::getSettings()->value("camera/SerialNo").toString(), tcSimCameraEndpoint::cam0Id());
    // A loaded machine may leave a second between frames: no stall but where a test makes one.
    writeSettings("stalledFrameTimeMs", 10000);
    tcCamInterface::setGuiWaitMs(5000); // attribute calls from the test thread; the machine may be loaded
}

void tst_camInterface::init()
{
    mcSim.setWorld("camera.present", true);
    mcSim.setWorld("camera.stall", false);
    mcSim.setWorld("camera.frameGap", 0);
    mcSim.setWorld("camera.grabErrors", 0);
    mcSim.setWorld("camera.noise", 2.0);
    for (const char *pKey : {"x", "y", "width", "height", "featureflags", "flipY", "imageDir"})
        tcSettings::getSettings()->remove(QStringLiteral("camera/%1").arg(QLatin1String(pKey)));
}

void tst_camInterface::writeSettings(const QString &arKey, const QVariant &arValue)
{
    tcSettings::getSettings()->setValue("camera/" + arKey, arValue);
}

void tst_camInterface::startLive(tcCamInterface &arCamera, tsMainWindowRole &arRole)
{
    arCamera.loadSettings(tpSettings());
    QCOMPARE(arCamera.connectCamera(tcSimCameraEndpoint::cam0Id()), 0);
    QVERIFY(tnTest::awaitSession(arCamera));
    QTRY_VERIFY_WITH_TIMEOUT(arRole.mcFrames.size() >= 2, 60000);
}

quint64 tst_camInterface::framesSent()
{
    return mcSim.call([this] {
        return qobject_cast<tcSimCameraEndpoint *>(mcSim.instrument()->endpoint(QStringLiteral("camera")))->framesSent();
    });
}

void tst_camInterface::connectsBySerial()
{
    tcCamInterface cCamera;
    cCamera.loadSettings(tpSettings());
    QCOMPARE(cCamera.deviceInfo(), QString("Not connected"));
    QCOMPARE(cCamera.connectCamera(tcSimCameraEndpoint::cam0Id().toUpper()), 0);
    QVERIFY(tnTest::awaitSession(cCamera));
    QCOMPARE(cCamera.deviceName(), QString("cam0"));
    const QString cInfo = cCamera.deviceInfo();
    QVERIFY2(cInfo.contains("Serial number :   3053151b2c3d4e\n"), qPrintable(cInfo));
    QVERIFY(cInfo.contains("Camera model  : KV-2448M-GE\n"));
    QVERIFY(cInfo.contains("Bus Type      : 1768977972\n"));
    QCOMPARE(cCamera.getROI(), QRect(200, 0, 2048, 2048));
    // The exposure went to the camera at the connection.
    QCOMPARE(cCamera.getExposure(), qint64(500));
    QCOMPARE(cCamera.disconnectCamera(), 0);
    QVERIFY(!cCamera.isSessionOpen());
    QCOMPARE(cCamera.getExposure(), qint64(0));
    // By interface name; such a name matches no enumerated serial, so the record stays the one before.
    QCOMPARE(cCamera.connectCamera("cam1"), 0);
    QVERIFY(tnTest::awaitSession(cCamera));
    QCOMPARE(cCamera.deviceName(), QString("cam0"));
    const QVector<tcCameraInfo> cList = cCamera.getCameraList();
    QCOMPARE(cList.size(), 2);
    QCOMPARE(cList.at(0).id, tcSimCameraEndpoint::cam0Id());
    QCOMPARE(cList.at(0).text, QString("cam0 - KV-2448M-GE"));
}

void tst_camInterface::noSerialNoConnection()
{
    tcCamInterface cCamera;
    QCOMPARE(cCamera.connectCamera(QString()), -1);
    QVERIFY(!cCamera.isSessionOpen());
    QCOMPARE(cCamera.getPeriodicStatus(), tcIndicator::Offline);
    // Attribute calls without a session fail without reaching the camera.
    QVariant cValue(0u);
    QCOMPARE(cCamera.GetFeature("Width", cValue), int(0xBFF69009u));
}

void tst_camInterface::roiFollowsTheIncrements()
{
    tcCamInterface cCamera;
    QCOMPARE(cCamera.connectCamera(tcSimCameraEndpoint::cam0Id()), 0);
    QVERIFY(tnTest::awaitSession(cCamera));
    // Increments of the camera: width 16, height 2, offset x 8, offset y 2.
    QCOMPARE(cCamera.setROI(QRect(37, 21, 1001, 999)), QRect(32, 20, 992, 998));
    QCOMPARE(cCamera.getROI(), QRect(32, 20, 992, 998));
    // Without feature bit 1 nothing is written.
    writeSettings("featureflags", 0xFFFFFFFDu);
    writeSettings("x", 0);
    cCamera.loadSettings(tpSettings());
    QCOMPARE(cCamera.setROI(QRect(0, 0, 512, 512)), QRect());
    QCOMPARE(cCamera.getROI(), QRect(32, 20, 992, 998));
    QVariant cValue(0.0);
    QCOMPARE(cCamera.SetFeature("Width", QString("64")), int(0xBFF69023u));
    QCOMPARE(cCamera.GetFeature("CameraAttributes::AnalogControl::BlackLevel", cValue), int(0xBFF6900Fu));
    // Not supported is no failure of the camera once the settings are applied (on the camera's thread).
    cCamera.loadSettings(tpSettings());
    QTRY_COMPARE_WITH_TIMEOUT(cCamera.lastStatus(), 0, 20000);
}

void tst_camInterface::setupChangedWhileLive_data()
{
    QTest::addColumn<bool>("bySettings");
    QTest::newRow("setROI") << false;
    QTest::newRow("settings loaded") << true;
}

// The ROI changed again and again while frames flow, by a call or by the settings loaded anew: each time the worker
// stops, the control thread writes the setup into the camera, a new worker starts, and frames of the new size follow
// without an error. Buffers the camera announced before the change and nobody took (the worker was held) are still
// waiting for the new worker, which passes over them. (Under ThreadSanitizer this crosses every hand-over between
// the GUI, control and acquisition threads.)
void tst_camInterface::setupChangedWhileLive()
{
    QFETCH(bool, bySettings);
    tcCamInterface cCamera;
    tsMainWindowRole cRole(cCamera);
    startLive(cCamera, cRole);
    if (QTest::currentTestFailed())
        return;
    // Aligned to the camera's increments (width 16, height 2, offset x 8, offset y 2).
    const QList<QRect> cRois{QRect(0, 0, 320, 240), QRect(64, 32, 640, 480), QRect(8, 2, 160, 120)};
    for (int n = 0; n < 2 * cRois.size(); ++n) {
        const QRect cRoi = cRois.at(n % cRois.size());
        QTRY_VERIFY_WITH_TIMEOUT(cCamera.holdImageBuffer(), 20000);
        const quint64 nAtHold = framesSent();
        QTRY_VERIFY_WITH_TIMEOUT(framesSent() >= nAtHold + 2, 20000);
        if (bySettings) {
            writeSettings("x", cRoi.x());
            writeSettings("y", cRoi.y());
            writeSettings("width", cRoi.width());
            writeSettings("height", cRoi.height());
            cCamera.loadSettings(tpSettings());
        } else {
            QCOMPARE(cCamera.setROI(cRoi), cRoi);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!cRole.mcFrames.isEmpty() && cRole.mcFrames.last().size() == cRoi.size(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(cCamera.getROI(), cRoi, 20000);
        cRole.mcFrames.clear();
    }
    QTRY_VERIFY_WITH_TIMEOUT(cRole.mcFrames.size() >= 3, 20000);
    QVERIFY2(cRole.mcErrors.isEmpty(), qPrintable(cRole.mcErrors.join('|')));
}

void tst_camInterface::liveFramesAndFullQueue()
{
    tcCamInterface cCamera;
    tsMainWindowRole cRole(cCamera);
    QCOMPARE(cCamera.connectCamera(tcSimCameraEndpoint::cam0Id()), 0);
    QVERIFY(tnTest::awaitSession(cCamera));
    QTRY_VERIFY_WITH_TIMEOUT(cRole.mcFrames.size() >= 3, 20000);
    QCOMPARE(cRole.mcFrames.first().format(), QImage::Format_Grayscale8);
    QCOMPARE(cRole.mcFrames.first().size(), QSize(2048, 2048));
    QCOMPARE(cCamera.getPeriodicStatus(), tcIndicator::Connected);
    QVERIFY(cRole.mcErrors.isEmpty());
    // Nobody takes frames: the eleventh empties the queue and is dropped with it.
    cRole.mbPop = false;
    QTRY_VERIFY_WITH_TIMEOUT(cCamera.droppedFrames() >= 10, 20000);
    QVERIFY(cCamera.queuedFrames() <= 10);
    QVERIFY(cCamera.stopAcquire());
    QVERIFY(!cCamera.isAcquiring());
}

void tst_camInterface::recordThenPlayBack()
{
    QTemporaryDir cRecordings;
    mcSim.setWorld("camera.noise", 0.0);
    writeSettings("x", 200);
    writeSettings("y", 900);
    writeSettings("width", 320);
    writeSettings("height", 240);
    tcCamInterface cCamera;
    tsMainWindowRole cRole(cCamera);
    QCOMPARE(cCamera.connectCamera(tcSimCameraEndpoint::cam0Id()), 0);
    QVERIFY(tnTest::awaitSession(cCamera));
    QTRY_VERIFY_WITH_TIMEOUT(cRole.mcFrames.size() >= 1, 20000);
    const QImage cUpright = cRole.mcFrames.last();
    QCOMPARE(cUpright.size(), QSize(320, 240));

    cCamera.setImageDir(cRecordings.path());
    cCamera.setFlipY(true);
    // Frames grabbed before the switch may still be on their way: wait for the first mirrored one.
    QTRY_VERIFY_WITH_TIMEOUT(!cRole.mcFrames.isEmpty() && cRole.mcFrames.last().mirrored(false, true) == cUpright, 20000);
    {
        // Switched between two frames under the queue's lock, with the frames not yet taken dropped: every
        // frame taken from here on is also recorded, however many a loaded machine had left waiting.
        QMutexLocker cLock(&frameQueueMutex());
        cCamera.data()->mcFrameQueue.clear();
        cRole.mcFrames.clear();
        cCamera.setMode(tcCamInterface::eRecord);
    }
    QTRY_VERIFY_WITH_TIMEOUT(cRole.mcFrames.size() >= 12, 20000);
    // A frame can be queued before its file is written: live mode only once twelve are on disk.
    QTRY_VERIFY_WITH_TIMEOUT(QDir(cRecordings.path()).entryList({"img_*.png"}, QDir::Files).size() >= 12, 20000);
    cCamera.setMode(tcCamInterface::eLive);
    const QList<QImage> cQueued = cRole.mcFrames;
    QVERIFY2(cRole.mcErrors.isEmpty(), qPrintable(cRole.mcErrors.join('|')));
    // The recordings are the mirrored frames, as queued.
    QCOMPARE(cQueued.first().mirrored(false, true), cUpright);
    // Record mode switched on while the worker ran: its numbering goes on from the frames it had queued.
    QList<int> cNumbers;
    for (const QString &rName : QDir(cRecordings.path()).entryList({"img_*.png"}, QDir::Files))
        cNumbers << rName.mid(4, rName.size() - 8).toInt();
    std::sort(cNumbers.begin(), cNumbers.end());
    QVERIFY(cNumbers.size() >= 12);
    QCOMPARE(cNumbers.at(11) - cNumbers.at(0), 11);
    QStringList cFiles;
    for (int n = 0; n < 12; ++n)
        cFiles << QDir(cRecordings.path()).filePath(QStringLiteral("img_%1.png").arg(cNumbers.at(n)));
    QProcess cReader;
    cReader.start(RIZE4_PYTHON, QStringList{QStringLiteral(RIZE4_TESTS_DIR "/camera/png_summary.py")} + cFiles);
    QVERIFY(cReader.waitForFinished(60000));
    QVERIFY2(cReader.exitCode() == 0, cReader.readAllStandardError().constData());
    const QStringList cLines = QString::fromLatin1(cReader.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(cLines.size(), 12);
    // The recordings are the frames taken after the switch, from the first on.
    for (int n = 0; n < 12; ++n) {
        const QStringList cFields = cLines.at(n).split(' ');
        QCOMPARE(cFields.value(0), QStringLiteral("img_%1.png").arg(cNumbers.at(n)));
        QCOMPARE(cFields.mid(1, 4), (QStringList{"320", "240", "8", "0"}));
        const QImage &rFrame = cQueued.at(n);
        QCOMPARE(cFields.value(5).toLongLong(), pixelSum(rFrame));
        QCOMPARE(cFields.value(6).toLongLong(), pixelSum(rFrame.copy(0, 0, 320, 1)));
    }

    // Played back in name order (frame 1 only announces the size); keep only the twelve read above.
    for (const QString &rName : QDir(cRecordings.path()).entryList({"img_*.png"}, QDir::Files))
        if (!cFiles.contains(QDir(cRecordings.path()).filePath(rName)))
            QVERIFY(QFile::remove(QDir(cRecordings.path()).filePath(rName)));
    QStringList cByName = cFiles;
    std::sort(cByName.begin(), cByName.end());
    // Live frames still queued are not part of the playback.
    cRole.mbPop = false;
    // The live worker follows once the camera has started again on its own thread.
    QTRY_VERIFY_WITH_TIMEOUT(cCamera.data()->mpWorker, 20000);
    const QPointer<tcCameraThread> pLive = cCamera.data()->mpWorker;
    QVERIFY(pLive);
    QVERIFY(cCamera.stopAcquire());
    // The live worker is deleted once its loop has ended: after that neither a frame nor an announcement of
    // it comes; those already posted are let through while nothing is taken.
    QTRY_VERIFY_WITH_TIMEOUT(pLive.isNull(), 20000);
    QCoreApplication::sendPostedEvents();
    while (!cCamera.popImage().isNull()) {
    }
    cRole.mcFrames.clear();
    cRole.mbPop = true;
    cCamera.setSleepMs(1);
    cCamera.setLoop(false);
    // Room for every played-back frame: a full queue drops what it holds, and this thread may fall behind
    // a frame a millisecond on a loaded machine. (The full queue has its own case above.)
    cCamera.data()->mnQueueDepth = 20;
    cCamera.setMode(tcCamInterface::ePlayback);
    QTRY_COMPARE_WITH_TIMEOUT(cRole.mcFrames.size(), 11, 20000);
    QCOMPARE(cCamera.data()->mcRoi, QRect(0, 0, 320, 240)); // the stored ROI: the size of the first played-back frame
    for (int n = 0; n < 11; ++n)
        QCOMPARE(pixelSum(cRole.mcFrames.at(n)), cLines.at(cFiles.indexOf(cByName.at(n + 1))).split(' ').value(5).toLongLong());
    cCamera.setMode(tcCamInterface::eLive);
}

void tst_camInterface::recordingThatCannotSave()
{
    tcCamInterface cCamera;
    tsMainWindowRole cRole(cCamera);
    QCOMPARE(cCamera.connectCamera(tcSimCameraEndpoint::cam0Id()), 0);
    QVERIFY(tnTest::awaitSession(cCamera));
    QTRY_VERIFY_WITH_TIMEOUT(cRole.mcFrames.size() >= 1, 20000);
    cCamera.setImageDir(mcDir.filePath("no/such/folder"));
    cCamera.setMode(tcCamInterface::eRecord);
    QTRY_VERIFY_WITH_TIMEOUT(!cRole.mcErrors.isEmpty(), 20000);
    // Reported once; recording stops, live frames go on.
    cRole.mcFrames.clear();
    QTRY_VERIFY_WITH_TIMEOUT(cRole.mcFrames.size() >= 5, 20000);
    QCOMPARE(cRole.mcErrors.size(), 1);
    QVERIFY2(cRole.mcErrors.first().startsWith("Unable to save image " + mcDir.filePath("no/such/folder/img_")),
             qPrintable(cRole.mcErrors.first()));
    QCOMPARE(cCamera.mode(), tcCamInterface::eLive);
}

// Frames still queued when the mode changes belong to the mode left: none of them is shown in the new one, and
// playback's first frame (which only tells the frame size) is its own, not a leftover live frame.
void tst_camInterface::switchingModesLeavesNoFrameBehind()
{
    QTemporaryDir cFolder;
    for (int n = 1; n <= 4; ++n) {
        QImage cImage(64, 48, QImage::Format_Grayscale8);
        cImage.fill(uint(10 * n));
        QVERIFY(cImage.save(cFolder.filePath(QStringLiteral("f%1.png").arg(n))));
    }
    writeSettings("width", 320);
    writeSettings("height", 240);
    tcCamInterface cCamera;
    tsMainWindowRole cRole(cCamera);
    QCOMPARE(cCamera.connectCamera(tcSimCameraEndpoint::cam0Id()), 0);
    QVERIFY(tnTest::awaitSession(cCamera));
    QTRY_VERIFY_WITH_TIMEOUT(cRole.mcFrames.size() >= 1, 20000);
    // Live frames wait in the queue, nobody takes them; then playback of the folder, once.
    cRole.mbPop = false;
    QTRY_VERIFY_WITH_TIMEOUT(cCamera.queuedFrames() >= 3, 20000);
    cRole.mcFrames.clear();
    cRole.mbPop = true;
    cCamera.setImageDir(cFolder.path());
    cCamera.setSleepMs(1);
    cCamera.setLoop(false);
    cCamera.data()->mnQueueDepth = 20;
    cCamera.setMode(tcCamInterface::ePlayback);
    QTRY_VERIFY_WITH_TIMEOUT(cRole.mcFrames.size() >= 3, 20000);
    QPointer<tcCameraThread> pPlayback = cCamera.data()->mpWorker;
    QVERIFY(pPlayback);
    QTRY_VERIFY_WITH_TIMEOUT(!pPlayback->isActive(), 20000);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(cCamera.data()->mcRoi, QRect(0, 0, 64, 48));
    QList<uint> lShown;
    for (const QImage &rFrame : qAsConst(cRole.mcFrames))
        lShown << (rFrame.size() == QSize(64, 48) ? uint(rFrame.constScanLine(0)[0]) : 0u);
    QCOMPARE(lShown, (QList<uint>{20, 30, 40}));

    // Back to live while played-back frames wait: only live frames are shown.
    cCamera.setLoop(true);
    cRole.mbPop = false;
    cCamera.setMode(tcCamInterface::ePlayback);
    QTRY_VERIFY_WITH_TIMEOUT(cCamera.queuedFrames() >= 3, 20000);
    cRole.mcFrames.clear();
    cRole.mbPop = true;
    cCamera.setMode(tcCamInterface::eLive);
    QTRY_VERIFY_WITH_TIMEOUT(cRole.mcFrames.size() >= 3, 20000);
    for (const QImage &rFrame : qAsConst(cRole.mcFrames))
        QCOMPARE(rFrame.size(), QSize(320, 240));
}

// A live worker stopped while it waits to queue a grabbed frame: once stop() has returned, that frame no longer
// reaches the queue (its caller may empty the queue and start another mode).
void tst_camInterface::stoppedWorkerQueuesNoMore()
{
    writeSettings("width", 320);
    writeSettings("height", 240);
    tcCamInterface cCamera;
    tsMainWindowRole cRole(cCamera);
    QCOMPARE(cCamera.connectCamera(tcSimCameraEndpoint::cam0Id()), 0);
    QVERIFY(tnTest::awaitSession(cCamera));
    QTRY_VERIFY_WITH_TIMEOUT(cRole.mcFrames.size() >= 1, 20000);
    const QPointer<tcIMAQThread> pLive = qobject_cast<tcIMAQThread *>(cCamera.data()->mpWorker.data());
    QVERIFY(pLive);
    // Another thread holds the queue; the worker grabs its next frame and waits for the lock. The holder lets
    // go well after the stop began, when a stop that does not wait for the queue has long returned. This thread
    // takes no more frames meanwhile: a frame announced before the hold would have it wait for the lock too,
    // and never let the holder go.
    cRole.mbPop = false;
    std::atomic<bool> bHeld{false};
    std::atomic<bool> bStopping{false};
    QScopedPointer<QThread> pHolder(QThread::create([&] {
        QMutexLocker cLock(&frameQueueMutex());
        bHeld = true;
        while (!bStopping)
            QThread::msleep(1);
        QThread::msleep(200);
    }));
    // A check that fails below still lets the holder go.
    const auto cRelease = qScopeGuard([&] {
        bStopping = true;
        pHolder->wait();
    });
    pHolder->start();
    QTRY_VERIFY_WITH_TIMEOUT(bHeld, 20000);
    // Frames of the camera sent since: the worker has grabbed one and waits for the lock.
    const quint64 nAtHold = framesSent();
    QTRY_VERIFY_WITH_TIMEOUT(framesSent() >= nAtHold + 3, 20000);
    bStopping = true;
    pLive->stop();
    const int nAtReturn = pLive->imageCount();
    QVERIFY(pHolder->wait(20000));
    QTRY_VERIFY_WITH_TIMEOUT(!pLive->isActive(), 20000);
    QCOMPARE(pLive->imageCount(), nAtReturn);
}

void tst_camInterface::stopBeforeTheLoopBegins()
{
    // One frame played in a loop: a loop that begins runs until someone stops it.
    QTemporaryDir cFrames;
    QImage cImage(64, 48, QImage::Format_Grayscale8);
    cImage.fill(100);
    QVERIFY(cImage.save(cFrames.filePath("a.png")));
    tcCamInterface cCamera;
    cCamera.data()->setImageDir(cFrames.path());
    cCamera.data()->mbLoop = true;
    cCamera.data()->mnSleepMs = 5;
    QThread cThread;
    auto *pWorker = new tcSimCamThread(cCamera.data());
    pWorker->moveToThread(&cThread);
    auto cCleanup = qScopeGuard([&] {
        pWorker->stop();
        cThread.quit();
        cThread.wait();
        delete pWorker;
    });
    // Start asked for, then stopped before the acquisition thread ran the start: the stop wins.
    pWorker->startAcquire();
    pWorker->stop();
    std::atomic<bool> bPassed{false};
    QTimer::singleShot(0, pWorker, [&] { bPassed = true; });
    cThread.start();
    QTRY_VERIFY_WITH_TIMEOUT(bPassed, 20000);
    QVERIFY(!pWorker->isActive());
    QCOMPARE(cCamera.data()->mcFrameQueue.size(), 0);
    cThread.quit();
    QVERIFY(cThread.wait(20000));
}

void tst_camInterface::reconnects_data()
{
    QTest::addColumn<QString>("world");
    QTest::addColumn<QVariant>("fault");
    QTest::addColumn<QVariant>("cleared");
    QTest::addColumn<QString>("error");
    QTest::newRow("stall") << "camera.stall" << QVariant(true) << QVariant(false) << "Timeout - last frame was";
    QTest::newRow("removal") << "camera.present" << QVariant(false) << QVariant(true) << "Camera has been removed.";
    QTest::newRow("missed frames") << "camera.frameGap" << QVariant(20) << QVariant(0) << "Too many missed frames! reconnecting";
}

void tst_camInterface::reconnects()
{
    QFETCH(QString, world);
    QFETCH(QVariant, fault);
    QFETCH(QVariant, cleared);
    QFETCH(QString, error);
    // A short stall time where a stall is made.
    writeSettings("stalledFrameTimeMs", 1000);
    tcCamInterface cCamera;
    tsMainWindowRole cRole(cCamera);
    startLive(cCamera, cRole);
    if (QTest::currentTestFailed())
        return;
    const int nConnections = cRole.mnConnected;
    QVERIFY(mcSim.setWorld(world, fault));
    // The main window polls the status once a second; here more often.
    QTimer cPoll;
    connect(&cPoll, &QTimer::timeout, &cCamera, [&cCamera] { cCamera.getPeriodicStatus(); });
    cPoll.start(100);
    QTRY_VERIFY_WITH_TIMEOUT(cRole.mcErrors.filter(error).size() > 0, 20000);
    QVERIFY(mcSim.setWorld(world, cleared));
    cRole.mcFrames.clear();
    QTRY_VERIFY_WITH_TIMEOUT(cRole.mcFrames.size() >= 3, 20000);
    // The new connection's signal comes from another thread than its frames: in its own time.
    QTRY_VERIFY_WITH_TIMEOUT(cRole.mnConnected > nConnections, 20000);
    // With the short stall time, a loaded machine's late frame makes a poll reconnect once more; once the
    // polls stop, nothing closes the session and a reconnection already scheduled opens it.
    cPoll.stop();
    QTRY_VERIFY_WITH_TIMEOUT(cCamera.isSessionOpen(), 20000);
}

void tst_camInterface::repeatingFaultIsNotConnected_data()
{
    QTest::addColumn<QString>("world");
    QTest::addColumn<QVariant>("fault");
    QTest::addColumn<QVariant>("cleared");
    QTest::addColumn<QString>("error");
    QTest::newRow("frame gap") << "camera.frameGap" << QVariant(20) << QVariant(0) << "Too many missed frames! reconnecting";
    QTest::newRow("grab errors") << "camera.grabErrors" << QVariant(1000000) << QVariant(0) << "";
}

// A fault that ends every new session: frames with gaps, or grabs that fail. The camera is never shown connected
// while it goes on (the frames of a new session come with gaps too), its reconnections come less and less often
// (0.1 s, 0.2 s, 0.4 s, 0.8 s, 1.6 s ...), and the fault is reported once, not at every session.
void tst_camInterface::repeatingFaultIsNotConnected()
{
    QFETCH(QString, world);
    QFETCH(QVariant, fault);
    QFETCH(QVariant, cleared);
    QFETCH(QString, error);
    writeSettings("stalledFrameTimeMs", 10000); // no stall where none is made
    tcCamInterface cCamera;
    tsMainWindowRole cRole(cCamera);
    startLive(cCamera, cRole);
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE_WITH_TIMEOUT(cCamera.getPeriodicStatus(), tcIndicator::Connected, 20000);
    // What the indicator is shown: the camera's own reports, and the main window's polls (here more often).
    tcIndicator::teStatus eShown = tcIndicator::Connected;
    int nConnectedShown = 0;
    auto show = [&eShown, &nConnectedShown](tcIndicator::teStatus aeStatus) {
        if (aeStatus == tcIndicator::Connected && eShown != tcIndicator::Connected)
            ++nConnectedShown;
        eShown = aeStatus;
    };
    connect(&cCamera, &tcKelmDevice::status, this, [&show](tcIndicator::teStatus aeStatus, const QString &) { show(aeStatus); });
    QTimer cPoll;
    connect(&cPoll, &QTimer::timeout, &cCamera, [&cCamera, &show] { show(cCamera.getPeriodicStatus()); });
    cPoll.start(100);
    const int nConnections = cRole.mnConnected;
    const int nErrors = cRole.mcErrors.size();
    QElapsedTimer cClock;
    cClock.start();
    QVERIFY(mcSim.setWorld(world, fault));
    QTRY_VERIFY_WITH_TIMEOUT(eShown != tcIndicator::Connected, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(cRole.mnConnected >= nConnections + 5, 60000);
    QVERIFY2(cClock.elapsed() >= 2800, qPrintable(QString::number(cClock.elapsed())));
    QCOMPARE(nConnectedShown, 0);
    const QStringList cErrors = cRole.mcErrors.mid(nErrors);
    QVERIFY2(cErrors.size() == 1 && cErrors.first().contains(error), qPrintable(cErrors.join(QLatin1String(" | "))));

    QVERIFY(mcSim.setWorld(world, cleared));
    QTRY_COMPARE_WITH_TIMEOUT(eShown, tcIndicator::Connected, 30000);
    cRole.mcFrames.clear();
    QTRY_VERIFY_WITH_TIMEOUT(cRole.mcFrames.size() >= 3, 20000);
    cPoll.stop();
    disconnect(&cCamera, nullptr, this, nullptr);
}

// A camera whose first frame comes later than the stall time: each new session waits longer for its
// first frame, so the camera comes up instead of reconnecting for ever, and once frames flow the short
// stall time holds again.
void tst_camInterface::slowStartingCameraComesUp()
{
    writeSettings("stalledFrameTimeMs", 400);
    QVERIFY(mcSim.setWorld("camera.startDelayMs", 1500));
    const auto cRestore = qScopeGuard([this] { mcSim.setWorld("camera.startDelayMs", 0); });
    tcCamInterface cCamera;
    tsMainWindowRole cRole(cCamera);
    startLive(cCamera, cRole);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(cRole.mcErrors.filter("Timeout - last frame was").size() > 0);
    QTRY_VERIFY_WITH_TIMEOUT(cCamera.getPeriodicStatus() == tcIndicator::Connected, 20000);
    QVERIFY(mcSim.setWorld("camera.startDelayMs", 0));
    const int nTimeouts = cRole.mcErrors.filter("Timeout - last frame was").size();
    QVERIFY(mcSim.setWorld("camera.stall", true));
    const auto cUnstall = qScopeGuard([this] { mcSim.setWorld("camera.stall", false); });
    QTRY_VERIFY_WITH_TIMEOUT(cRole.mcErrors.filter("Timeout - last frame was").size() > nTimeouts, 20000);
    QVERIFY(mcSim.setWorld("camera.stall", false));
    cRole.mcFrames.clear();
    QTRY_VERIFY_WITH_TIMEOUT(cRole.mcFrames.size() >= 3, 60000);
}

// The camera service stops answering while frames flow. With replies waited for a minute, a call of the GUI
// thread that waited on the service would take that minute: each returns at once, the status tells why
// the camera is gone, and once the service answers again the frames come back.
void tst_camInterface::silentServiceIsNeverWaitedOn()
{
    writeSettings("stalledFrameTimeMs", 1000);
    tcCamInterface cCamera;
    tsMainWindowRole cRole(cCamera);
    startLive(cCamera, cRole);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(cCamera.getExposure() > 0, 20000);
    const auto cRestore = qScopeGuard([this] {
        tnImaqdx::setReplyTimeout(3000);
        tnImaqdx::setSessionTimeout(700);
        tcCamInterface::setGuiWaitMs(5000);
        mcSim.setFault("camera", tcSimEndpoint::teFault::None);
    });
    tnImaqdx::setReplyTimeout(60000);
    tnImaqdx::setSessionTimeout(60000);
    tcCamInterface::setGuiWaitMs(40);
    // The attribute browser on one attribute, read and reported while the service is silent.
    tnImaqdx::tsAttributeInformation sGain{tnImaqdx::eF64, 1, 1, {}};
    qstrncpy(sGain.Name, "CameraAttributes::AnalogControl::Gain", sizeof sGain.Name);
    tcPlatformData::instance()->setExpertMode(true);
    tcCameraControls cBrowser(&cCamera);
    cBrowser.setAttributes({sGain}, cCamera.sessionId(), QStringLiteral("CameraAttributes"), tnImaqdx::eAdvanced);
    auto *pTree = cBrowser.findChild<QTreeWidget *>(QStringLiteral("treeWidgetAttrs"));
    pTree->expandAll();
    QTreeWidgetItem *pGain = pTree->topLevelItem(0)->child(0)->child(0);
    QVERIFY(mcSim.setFault("camera", tcSimEndpoint::teFault::Silence));

    // What the main window and the camera dialog call while the service is silent.
    QElapsedTimer cCall;
    qint64 nLongest = 0;
    auto timed = [&](const std::function<void()> &afCall) {
        cCall.start();
        afCall();
        nLongest = qMax(nLongest, cCall.elapsed());
    };
    QVariant cGain(0.0);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            timed([&] { cCamera.getExposure(); });
            timed([&] { cCamera.setExposure(600); });
            timed([&] { cCamera.getROI(); });
            timed([&] { cCamera.GetFeature("CameraAttributes::AnalogControl::Gain", cGain); });
            timed([&] {
                pTree->setCurrentItem(nullptr);
                pTree->setCurrentItem(pGain);
                cBrowser.findChild<QPushButton *>(QStringLiteral("pushButtonGet"))->click();
                cBrowser.findChild<QPushButton *>(QStringLiteral("pushButtonReport"))->click();
                // A write reads every record back afterwards.
                cBrowser.findChild<QPushButton *>(QStringLiteral("pushButtonSet"))->click();
            });
            // As the main window's housekeeping asks for a lost session.
            if (!cCamera.isSessionOpen() && !cCamera.isConnecting())
                timed([&] { cCamera.connectCamera(QString()); });
            tcIndicator::teStatus eStatus = tcIndicator::Connected;
            timed([&] { eStatus = cCamera.getPeriodicStatus(); });
            return eStatus != tcIndicator::Connected && cCamera.statusText().contains("Timeout - last frame was");
        }(),
        20000);
    QVERIFY2(nLongest < 10000, qPrintable(QString::number(nLongest)));
    QVERIFY(!cCamera.isSessionOpen());
    // The service hangs up on everyone and comes back: the camera reconnects by itself.
    QVERIFY(mcSim.setFault("camera", tcSimEndpoint::teFault::Drop));
    tnImaqdx::setReplyTimeout(3000);
    tnImaqdx::setSessionTimeout(700);
    QVERIFY(mcSim.setFault("camera", tcSimEndpoint::teFault::None));
    cRole.mcFrames.clear();
    QTimer cPoll;
    connect(&cPoll, &QTimer::timeout, &cCamera, [&cCamera] { cCamera.getPeriodicStatus(); });
    cPoll.start(100);
    QTRY_VERIFY_WITH_TIMEOUT(cRole.mcFrames.size() >= 3, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(cCamera.getPeriodicStatus(), tcIndicator::Connected, 20000);
    QVERIFY(cCamera.statusText().contains("Serial number"));
}

QTEST_MAIN(tst_camInterface)
#include "tst_camInterface.moc"

// The camera scanner at exit: the process's camera interface goes with the application object's post routines,
// which come before the application's own wait for the shared pool; a scan still running there reads the
// interface until it ends.
#include "camera/tcCamInterface.h"
#include "camera/tcCameraScanner.h"
#include "core/tcSettings.h"
#include "tnTestFiles.h"

#include <QSemaphore>
#include <QThreadPool>
#include <QtTest>

#include <atomic>

void qt_call_post_routines(); // Qt's own, run by the application object's destructor

class tst_cameraScanner : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { tcSettings::setApplicationSettingsPath(tnTestFiles::tmpDir() + "/qel.ini"); }
    // Last: it runs the post routines of the application object.
    void interfaceOutlivesAScanAtExit();
};

void tst_cameraScanner::interfaceOutlivesAScanAtExit()
{
    tcCamInterface *pCamera = tcCamInterface::instance();
    std::atomic<bool> bCameraGone{false}, bHeld{false}, bOutlived{false};
    QSemaphore cRelease;
    connect(pCamera, &QObject::destroyed, pCamera, [&bCameraGone] { bCameraGone = true; }, Qt::DirectConnection);
    auto *pScanner = new tcCameraScanner(pCamera);
    // Holds the scan on its pool thread, its list in hand, until the test lets it go or a second has passed.
    connect(pScanner, &tcCameraScanner::cameraList, pScanner, [&](const QVector<tcCameraInfo> &) {
        bHeld = true;
        cRelease.tryAcquire(1, 1000);
        if (bCameraGone)
            bOutlived = true;
    }, Qt::DirectConnection);
    pScanner->start(true);
    QTRY_VERIFY_WITH_TIMEOUT(bHeld, 30000);
    qt_call_post_routines();
    QVERIFY(bCameraGone);
    cRelease.release();
    QThreadPool::globalInstance()->waitForDone();
    QVERIFY2(!bOutlived, "the camera interface was destroyed while a scan was still running");
}

QTEST_MAIN(tst_cameraScanner)
#include "tst_cameraScanner.moc"

/*
 * Connects a camera object to the simulated camera service and takes frames from it, or draws the
 * calibration grid directly from a simulated scene without a service. A test connects first, which
 * waits for the session to open, and then asks for frames. The waiting loops process events on the
 * calling thread, so queued slots can run meanwhile.
 */
#include "tnSimCamera.h"

#include <QDeadlineTimer>
#include <QtTest>

#include "camera/tcCamInterface.h"
#include "core/tcSettings.h"
#include "sim/lib/camera/tcSimCameraScene.h"
#include "sim/lib/tcSimWorld.h"
#include "tcSimThread.h"

namespace tnTest
{
QImage simulatedGridImage()
{
    tcSimWorld cWorld;
    tcSimCameraScene cScene(&cWorld);
    cWorld.set(QStringLiteral("camera.target"), true);
    const cv::Mat &rSensor = cScene.sensor(1.0);
    // Rows are copied one by one because QImage pads each line to a multiple of four bytes: a row
    // of 1022 pixels takes 1024.
    QImage cGrid(rSensor.cols, rSensor.rows, QImage::Format_Grayscale8);
    for (int y = 0; y < rSensor.rows; ++y)
        memcpy(cGrid.scanLine(y), rSensor.ptr(y), size_t(rSensor.cols));
    return cGrid;
}

bool connectSimCamera(tcSimThread &arSim, tcCamInterface &arCamera, const QString &arDir, QString &arError)
{
    // The service starts before the settings path is switched to its folder, and the camera loads
    // its settings only after both.
    if (!arSim.startInstrument({QStringLiteral("camera")}, arError, arDir))
        return false;
    tcSettings::setApplicationSettingsPath(arDir + QStringLiteral("/qel.ini"));
    // Attribute calls are made from the test thread, the GUI thread; the machine may be loaded.
    tcCamInterface::setGuiWaitMs(5000);
    arCamera.loadSettings(tpSettings());
    if (arCamera.connectCamera(tcSettings::getSettings()
                                   ->groupValue(QStringLiteral("camera"), QStringLiteral("SerialNo"))
                                   .toString()) != 0
        || !awaitSession(arCamera)) {
        arError = QStringLiteral("camera not connected: %1").arg(arCamera.statusText());
        return false;
    }
    return true;
}

bool awaitSession(tcCamInterface &arCamera, int anMs)
{
    QDeadlineTimer cDeadline(anMs);
    while (!arCamera.isSessionOpen() && !cDeadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return arCamera.isSessionOpen();
}

QImage nextFrame(tcCamInterface &arCamera, int anSkip)
{
    QImage cFrame;
    QDeadlineTimer cDeadline(10000);
    // Frames queued before the call may predate the latest setting.
    QCoreApplication::processEvents();
    while (!arCamera.popImage().isNull()) {
    }
    // Like the image frame: the camera is let go on once per frame taken (a wake restarts its pause).
    arCamera.continueAcq();
    // Only real frames count: with anSkip 2 the loop takes three and keeps the third. Once the 10
    // s are over the result is null, even if some frames came.
    for (int n = 0; n <= anSkip && !cDeadline.hasExpired();) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const QImage cImage = arCamera.popImage();
        if (cImage.isNull()) {
            QTest::qWait(5);
            continue;
        }
        cFrame = cImage;
        ++n;
        arCamera.continueAcq();
    }
    return cDeadline.hasExpired() ? QImage() : cFrame;
}

double meanLevel(const QImage &arImage)
{
    double dSum = 0.0;
    for (int y = 0; y < arImage.height(); ++y) {
        const uchar *pLine = arImage.constScanLine(y);
        for (int x = 0; x < arImage.width(); ++x)
            dSum += pLine[x];
    }
    // Reads one byte per pixel, so pixels 10 and 20 give 15. A null image skips the loops and the
    // division by zero.
    return arImage.isNull() ? 0.0 : dSum / (double(arImage.width()) * arImage.height());
}
} // namespace tnTest

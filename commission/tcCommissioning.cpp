/*
 * Calibrates in two steps and then checks the result: run() fits the camera from an image of the
 * dot target, ties camera to stage by finding the laser spot at three known stage positions, and
 * tests that map at a fourth. The application's own window, stage and calibration objects do the
 * work, while mrSim changes the simulated scene and reports its true state, so arrival is judged
 * by the simulator's position. The waits go through waitFor(), which keeps events flowing, so
 * frames and stage replies still arrive. The camera must be calibrated before any spot is sought.
 * A step that fails puts its reason in arError and ends the run.
 */
#include "commission/tcCommissioning.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QImage>
#include <QJsonValue>
#include <QLineF>
#include <QTimer>

#include "camera/tcDeviceRegistry.h"
#include "commission/tcSimControlClient.h"
#include "core/tcEventLog.h"
#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "mainwindow/tcMainWindow.h"
#include "mainwindow/tcStageMoves.h"
#include "stage/tcXYCtrlInterface.h"
#include "stage/tcXyCtlrWorker.h"
#include "vision/tcCameraCalibration.h"
#include "vision/tcImageFrame.h"

namespace
{
// Three points that are not on one line are the fewest that fix shift, rotation and scale in two
// axes; the positions below form a right angle. isCalibrated() expects just this many stored
// entries.
constexpr int cnReferencePoints = 3;
// Stage positions of the reference points (mm), well inside the camera's field around the tray's centre.
const QPointF caReferenceStage[cnReferencePoints] = {QPointF(11.0, 11.0), QPointF(13.0, 11.0), QPointF(13.0, 13.0)};
// Midway between the first and the third reference point but none of them itself, so the check
// tests the map at a position it was not built from.
const QPointF ccCheckStage(12.0, 12.0);
constexpr double cdSpotMm = 0.08;
constexpr double cdArrivedMm = 0.005;
constexpr double cdCheckMm = 0.002;
// Event-log event of new stage-to-camera reference points (the same as the calibration dialog's).
constexpr int cnReferencePointsEvent = 5;
} // namespace

tcCommissioning::tcCommissioning(tcMainWindow &arWindow, tcSimControlClient &arSim, tfProgress afProgress)
    : mrWindow(arWindow), mrSim(arSim), mfProgress(std::move(afProgress))
{
}

// Needs both halves, a loaded camera calibration and three stored reference points; one without
// the other counts as not calibrated.
bool tcCommissioning::isCalibrated()
{
    tpSettings pSettings = tcSettings::getSettings();
    tcCameraCalibrationIface *pCalibration = tcPlatformData::instance()->cameraCalibration();
    if (!pCalibration)
        return false;
    pCalibration->loadSettings(pSettings);
    // Only the stored entry count is wanted, so the array is closed again at once; leaving it open
    // would put later keys under CamOffsets.
    const int nPoints = pSettings->beginReadArray(QStringLiteral("CamOffsets"));
    pSettings->endArray();
    return pCalibration->isCalibrated() && nPoints == cnReferencePoints;
}

// Tests the condition before the deadline, so one that already holds succeeds with any limit.
// Between tests it delivers events for about 10 ms. The deadline cannot interrupt the condition
// itself, so a slow one prolongs the wait.
bool tcCommissioning::waitFor(const std::function<bool()> &afCondition, int anWaitMs)
{
    const QDeadlineTimer cDeadline(anWaitMs);
    while (!afCondition()) {
        if (cDeadline.hasExpired())
            return false;
        // Woken by any event; the timer bounds the sleep when none comes.
        QEventLoop cLoop;
        QTimer::singleShot(10, &cLoop, &QEventLoop::quit);
        cLoop.exec();
    }
    return true;
}

void tcCommissioning::progress(const QString &arText)
{
    if (mfProgress)
        mfProgress(arText);
}

QImage tcCommissioning::freshFrame()
{
    tcImageFrame *pFrame = mrWindow.imageFrame();
    const quint64 nSeen = pFrame->frameCount();
    // Skips frames that were already on their way when the call was made: with 40 counted it waits
    // for 43, so a change made in the simulator just before can show in the image. A timeout gives
    // a null image.
    if (!waitFor([&] { return pFrame->frameCount() >= nSeen + 3; }, cnWaitMs))
        return QImage();
    return pFrame->getImage();
}

QImage tcCommissioning::darkFrame()
{
    // The lighting controller's status poll puts its own level back now and then: a frame counts as dark only
    // when the light was off before and after it.
    for (int nTry = 0; nTry < 20; ++nTry) {
        mrSim.set(QStringLiteral("lighting.brightness"), 0);
        const QImage cFrame = freshFrame();
        // An answer without a number reads as -1 and so does not pass for dark. After 20 tries lit
        // by the controller the result is a null image.
        if (mrSim.get(QStringLiteral("lighting.brightness")).toInt(-1) == 0)
            return cFrame;
    }
    return QImage();
}

// A coordinate that cannot be read becomes -1, far from the positions used here, so a failed query
// is not taken for an arrival.
QPointF tcCommissioning::simulatedStage(tcSimControlClient &arSim)
{
    return QPointF(arSim.get(QStringLiteral("stage.x")).toDouble(-1.0), arSim.get(QStringLiteral("stage.y")).toDouble(-1.0));
}

bool tcCommissioning::waitForStage(QString &arError)
{
    tcXYCtrlInterface *pStage = tcDeviceRegistry::instance()->xyCtrl();
    const QPointF cHome = tcPlatformData::instance()->homePosition();
    // Both axes must have a worker and have found their reference; an absent worker counts as not
    // referenced.
    const auto referenced = [pStage] {
        for (int i = 0; i < 2; ++i)
            if (!pStage->worker(i) || !pStage->worker(i)->isReferenced())
                return false;
        return true;
    };
    // Being at home is not enough, since the stage could be passing through: both searches must be
    // over, nothing may move, and the target must be home as well. A null stage fails here without
    // a wait.
    if (pStage && waitFor([&] {
            return pStage->isConnected() && referenced() && !pStage->isSearchingHome(0) && !pStage->isSearchingHome(1)
                   && !pStage->isMoving() && pStage->target() == cHome && pStage->isAt(cHome);
        }, cnWaitMs))
        return true;
    arError = QStringLiteral("the stage did not come to rest at its home position");
    return false;
}

bool tcCommissioning::moveStage(const QPointF &arTarget, QString &arError)
{
    tcStageMoves *pMoves = mrWindow.stageMoves();
    pMoves->OnMoveRequested(arTarget);
    // A move still pending after the wait gives (-1, -1), which fails the distance test, so
    // timeout and wrong position share one error path. For target (11, 11), a stage at (11.003,
    // 11.002) is 0.0036 mm off and has arrived.
    const QPointF cAt = waitFor([pMoves] { return !pMoves->isMovePending(); }, cnWaitMs) ? simulatedStage(mrSim)
                                                                                          : QPointF(-1, -1);
    if (QLineF(cAt, arTarget).length() < cdArrivedMm)
        return true;
    arError = QStringLiteral("the stage did not arrive at (%1, %2); it is at (%3, %4)")
                  .arg(arTarget.x()).arg(arTarget.y()).arg(cAt.x()).arg(cAt.y());
    return false;
}

bool tcCommissioning::run(QString &arError)
{
    // The cast gives null both when there is no calibration object and when it is of another
    // class.
    auto *pCalibration = qobject_cast<tcCameraCalibration *>(tcPlatformData::instance()->cameraCalibration());
    if (!pCalibration) {
        arError = QStringLiteral("no camera calibration in this build");
        return false;
    }
    progress(QStringLiteral("waiting for the stage to search home"));
    if (!waitForStage(arError))
        return false;
    // Remembered before the light is turned off for the spots; -1 means it could not be read, and
    // finish() then leaves the light alone.
    const int nBrightness = mrSim.get(QStringLiteral("lighting.brightness")).toInt(-1);

    // The dot target in place of the lens.
    progress(QStringLiteral("camera calibration from the dot target"));
    if (!mrSim.set(QStringLiteral("camera.target"), true)) {
        arError = QStringLiteral("the simulator did not put the dot target in place");
        return false;
    }
    const QImage cTarget = freshFrame();
    QString cMessage;
    // The identifier 0 stands for no calibration, whether the frame is missing or the fit failed,
    // and keeps saveCalibration() from being called.
    const MIL_ID nCalibration = cTarget.isNull() ? 0 : pCalibration->doCalibration(cTarget, cMessage);
    const bool bSaved = nCalibration && pCalibration->saveCalibration(nCalibration);
    // Taken away before the result is looked at, so the lens is back in place after a failure too.
    mrSim.set(QStringLiteral("camera.target"), false);
    if (!bSaved || !pCalibration->isCalibrated()) {
        arError = cTarget.isNull() ? QStringLiteral("no camera frame")
                                   : QStringLiteral("camera calibration failed: %1").arg(cMessage);
        return false;
    }
    tpSettings pSettings = tcSettings::getSettings();
    tcPlatformData *pData = tcPlatformData::instance();
    // Loaded again so that the platform data works with the calibration just saved before points
    // are added to it.
    pData->loadSettings(pSettings);
    progress(QStringLiteral("camera calibrated: %1 pixels/mm").arg(pCalibration->getPixelsPerMM(), 0, 'f', 2));

    // The beam's spot in the dark at three stage positions.
    mrWindow.enableLaserMode(true);
    mrSim.set(QStringLiteral("lighting.brightness"), 0);
    mrWindow.EnableSLED(true);
    // From here on each return goes through finish(), which ends laser mode, restores the light
    // and hands the result through. A new early return must do the same, or the simulator stays
    // dark.
    const auto finish = [&](bool abOk) {
        mrWindow.enableLaserMode(false);
        if (nBrightness >= 0)
            mrSim.set(QStringLiteral("lighting.brightness"), nBrightness);
        return abOk;
    };
    if (!waitFor([this] { return mrSim.get(QStringLiteral("laser.on")).toBool(); }, cnWaitMs)) {
        arError = QStringLiteral("the laser did not come on");
        return finish(false);
    }
    for (int i = 0; i < cnReferencePoints; ++i) {
        progress(QStringLiteral("reference point %1 of %2: the laser spot at stage (%3, %4)")
                     .arg(i + 1).arg(cnReferencePoints).arg(caReferenceStage[i].x()).arg(caReferenceStage[i].y()));
        if (!moveStage(caReferenceStage[i], arError))
            return finish(false);
        const QPointF cSpot = pCalibration->findLaser(darkFrame(), cdSpotMm, i);
        // QPointF::isNull() is true just for (0, 0), which stands for a spot that was not found.
        if (cSpot.isNull()) {
            arError = QStringLiteral("the laser spot was not found at stage (%1, %2)")
                          .arg(caReferenceStage[i].x()).arg(caReferenceStage[i].y());
            return finish(false);
        }
        pData->setCalPoint(i, cSpot, caReferenceStage[i]);
    }
    // Saved, flushed to the file and loaded again before the check, so the check runs on the
    // stored points and not only on those in memory.
    pData->saveCamOffsets(pSettings);
    pSettings->sync();
    pData->loadSettings(pSettings);
    tcEventLog::log(cnReferencePointsEvent, QString());

    // The stage position maps back onto itself through the spot found there.
    if (!moveStage(ccCheckStage, arError))
        return finish(false);
    // The spot number is 3 here, one past the reference points 0 to 2, and no setCalPoint()
    // follows, so the check leaves the map as it is.
    const QPointF cCheck = pData->mapMilToXy(pCalibration->findLaser(darkFrame(), cdSpotMm, cnReferencePoints));
    // The limit is on the distance, not on each axis: (12.001, 12.001) is 0.0014 mm off and
    // passes, (12.002, 12.001) is 0.0022 mm off and fails.
    if (QLineF(cCheck, ccCheckStage).length() >= cdCheckMm) {
        arError = QStringLiteral("the reference points do not map the stage: (%1, %2) seen at (%3, %4)")
                      .arg(ccCheckStage.x()).arg(ccCheckStage.y()).arg(cCheck.x()).arg(cCheck.y());
        return finish(false);
    }
    progress(QStringLiteral("reference points checked: stage (%1, %2) seen at (%3, %4)")
                 .arg(ccCheckStage.x()).arg(ccCheckStage.y()).arg(cCheck.x(), 0, 'f', 4).arg(cCheck.y(), 0, 'f', 4));
    return finish(true);
}

// The main window's recording and playback: the gauge between live scans, recording to a ".zar" file and
// playback of one (standing in for the stage while it plays), the camera's playback folder, and the
// record/playback window that asks for them. A mode that cannot be entered is refused with its reason and
// the window shows the mode the gauge is really in; live scans go on.
#include "mainwindow/tcMainWindow.h"

#include <QFile>
#include <QFileInfo>
#include <QPixmap>

#include "camera/tcCamInterface.h"
#include "camera/tcDeviceRegistry.h"
#include "camera/tcPlaybackControls.h"
#include "core/tcSettings.h"
#include "devices/tcIndicator.h"
#include "devices/tcZARInterface.h"
#include "engine/tcCalcEngine.h"
#include "mainwindow/tcMeasurementRun.h"
#include "mainwindow/tcStageMoves.h"
#include "stage/tcXYCtrlInterface.h"

namespace
{
const QString ccRecordMark = QStringLiteral(":/Resources/player_record.png");
const QString ccPlayMark = QStringLiteral(":/Resources/icon-play-128.png");
constexpr int cnFastThresholdMs = 20;
constexpr int cnNormalThresholdMs = 100;
} // namespace

void tcMainWindow::createRecordingParts()
{
    mpPlaybackControls = new tcPlaybackControls(this);
    mpPlaybackControls->setWindowFlags(Qt::Tool);
    connect(mpPlaybackControls, &tcPlaybackControls::sig_setZARRecPlaybackMode, this,
            [this](tnSystem::teZARMode aeMode, const QString &arFile) { setZARRecPlaybackMode(aeMode, arFile); });
    connect(mpPlaybackControls, &tcPlaybackControls::sig_loopPlayback, this, &tcMainWindow::slot_loopPlayback);
    // The gauge part starts unchecked; only expert mode takes its state, and Loop, from the settings. The
    // window starts with fast playback off; the threshold starts as the gauge's own interval.
    mpPlaybackControls->setZARGroupChecked(false);
    mpPlaybackControls->readSettings(tcSettings::getSettings(), mbInternal);
    if (mpZar) {
        mpZar->setPlaybackSpeed(1);
        mnFastPlaybackMs = mpZar->playbackInterval();
    }
    connect(mpPlaybackControls, &tcPlaybackControls::sig_fastPlayback, this, &tcMainWindow::slot_fastPlayback);
    if (mpZar) {
        connect(mpZar, &tcZARInterface::zarStarted, this, &tcMainWindow::on_zarStarted, Qt::QueuedConnection);
        // The gauge reports a recording that failed as an error; the record mode ends with it.
        connect(mpZar, &tcZARInterface::error, this, &tcMainWindow::checkRecordingStopped, Qt::QueuedConnection);
    }
    if (mpCalcEngine)
        connect(mpCalcEngine, &tcCalcEngine::calcComplete, this, &tcMainWindow::pacePlayback);
}

void tcMainWindow::slot_showZARPlayback()
{
    mpPlaybackControls->setCamInterface(tcDeviceRegistry::instance()->camera());
    mpPlaybackControls->show();
    mpPlaybackControls->raise();
    mpPlaybackControls->activateWindow();
}

bool tcMainWindow::checkPlaybackFile(const QString &arFile)
{
    QFile cFile(arFile);
    // A file that does not open is reported by the gauge itself.
    if (!cFile.open(QIODevice::ReadOnly))
        return true;
    quint32 anHeader[2] = {0, 0};
    const bool bRecording = cFile.size() >= qint64(sizeof anHeader + sizeof(tsDataZar))
                            && cFile.read(reinterpret_cast<char *>(anHeader), sizeof anHeader) == qint64(sizeof anHeader)
                            && anHeader[0] == tcZARInterface::cnRecordMagic && anHeader[1] == sizeof(tsDataZar);
    if (!bRecording)
        flashError(tr("Cannot play back %1: it is no gauge recording").arg(QFileInfo(arFile).fileName()));
    return bRecording;
}

void tcMainWindow::setZARRecPlaybackMode(tnSystem::teZARMode aeMode, const QString &arFile)
{
    if (!mpZar)
        return;
    qInfo().noquote() << QStringLiteral("ZAR recording/playback mode %1 with \"%2\"").arg(int(aeMode)).arg(arFile);
    tnSystem::teZARMode eMode = aeMode;
    switch (aeMode) {
    case tnSystem::eZARNormal:
        mpZar->closePlaybackFile();
        mpZar->closeRecordFile();
        mpZarIndicator->clearOverlayPixmap();
        break;
    case tnSystem::eZARRecord:
        if (mpZar->setRecordFile(arFile)) {
            mpZarIndicator->setOverlayPixmap(QPixmap(ccRecordMark));
        } else {
            // The gauge has said why; the mode and the overlay show what really happens.
            qWarning().noquote() << tr("ZAR recording not started: cannot record into \"%1\"").arg(arFile);
            eMode = currentZarMode();
        }
        break;
    case tnSystem::eZARPlayback:
        // A file that cannot be played must not stop the live scans or leave them under the play icon.
        if (checkPlaybackFile(arFile) && mpZar->setPlaybackFile(arFile)) {
            mpZar->start(true);
            mpZarIndicator->setOverlayPixmap(QPixmap(ccPlayMark));
        } else {
            qWarning().noquote() << tr("ZAR playback not started: cannot play \"%1\"").arg(arFile);
            eMode = currentZarMode();
        }
        break;
    default:
        // 3 (all off) keeps the overlay; anything else shows none.
        if (int(aeMode) != 3)
            mpZarIndicator->clearOverlayPixmap();
        break;
    }
    meZarMode = eMode;
    if (mpMeasurementRun)
        mpMeasurementRun->setPlayback(eMode == tnSystem::eZARPlayback);
    mpPlaybackControls->setZARMode(int(eMode), eMode == aeMode ? arFile : QString());
}

tnSystem::teZARMode tcMainWindow::currentZarMode()
{
    if (mpZar->isPlaybackOpen()) {
        mpZarIndicator->setOverlayPixmap(QPixmap(ccPlayMark));
        return tnSystem::eZARPlayback;
    }
    if (mpZar->isRecording()) {
        mpZarIndicator->setOverlayPixmap(QPixmap(ccRecordMark));
        return tnSystem::eZARRecord;
    }
    mpZarIndicator->clearOverlayPixmap();
    return tnSystem::eZARNormal;
}

void tcMainWindow::checkRecordingStopped()
{
    if (meZarMode != tnSystem::eZARRecord || !mpZar || mpZar->isRecording())
        return;
    // Reported once by the gauge; here only the mode goes back to live scans.
    meZarMode = tnSystem::eZARNormal;
    mpZar->closeRecordFile();
    mpZarIndicator->clearOverlayPixmap();
    mpPlaybackControls->setZARMode(int(tnSystem::eZARNormal), QString());
}

void tcMainWindow::on_zarStarted()
{
    if (meZarMode == tnSystem::eZARRecord) {
        mpPlaybackControls->setZARModeText(tr("ZAR RECORDING"));
    } else if (meZarMode == tnSystem::eZARPlayback) {
        // The recording has no stage: the window's beam position is reported as if the stage had.
        const QPointF cBeam(mpPlaybackControls->beamX(), mpPlaybackControls->beamY());
        if (mpStageMoves)
            mpStageMoves->onXYPosition(cBeam, mpXYCtrl && mpXYCtrl->isMoving());
        mpCalcEngine->setPlaybackXS(mpPlaybackControls->playbackXS());
        mpPlaybackControls->setZARModeText(tr("ZAR PLAYBACK %1x").arg(mpPlaybackControls->playbackSpeed()));
    }
}

void tcMainWindow::onPlaybackSpeed(int anSpeed)
{
    const QString cText = tr("ZAR PLAYBACK %1x").arg(anSpeed);
    flashMessage(cText);
    mpPlaybackControls->setZARModeText(cText);
}

void tcMainWindow::slot_fastPlayback(bool abFast)
{
    mnFastPlaybackMs = abFast ? cnFastThresholdMs : cnNormalThresholdMs;
    if (mpZar)
        mpZar->setPlaybackSpeed(abFast ? 5 : 1);
}

void tcMainWindow::slot_loopPlayback(bool abLoop)
{
    if (mpZar)
        mpZar->setLoopPlayback(abLoop);
}

void tcMainWindow::pacePlayback()
{
    if (meZarMode == tnSystem::eZARPlayback && mpZar && mpZar->playbackInterval() > mnFastPlaybackMs)
        mpZar->setPlaybackSpeed(1);
}

void tcMainWindow::setCameraPlaybackDir(const QString &arText)
{
    QString cFolder;
    int nInterval = 1000;
    parseCameraPlayback(arText, cFolder, nInterval);
    tcCamInterface *pCamera = tcDeviceRegistry::instance()->camera();
    if (!QFileInfo(cFolder).isDir() || !pCamera) {
        flashError(QStringLiteral("Directory %1 does not exist. Cannot set camera playback dir").arg(cFolder));
        return;
    }
    pCamera->setLoop(true);
    pCamera->setImageDir(cFolder);
    pCamera->setSleepMs(nInterval);
    pCamera->setMode(tcCamInterface::ePlayback);
    mpPlaybackControls->setCamInterface(pCamera);
    flashMessage(QStringLiteral("Setting Camera in PB mode from %1 FP= %2ms").arg(cFolder).arg(nInterval));
}

// The live image: the image frame beside the tabs, the beam indicator on it, and the camera's frames shown
// one per announcement. The frame paces the camera: it lets the camera go on once a frame is painted.
#include "mainwindow/tcMainWindow.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>

#include "camera/tcCamInterface.h"
#include "camera/tcDeviceRegistry.h"
#include "camera/tcPlaybackControls.h"
#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "devices/tcIndicator.h"
#include "engine/tcCalcEngine.h"
#include "vision/tcCameraDialog.h"
#include "vision/tcImageAnalysisDlg.h"
#include "vision/tcImageFrame.h"
#include "vision/tcXyImageDecorator.h"

namespace
{
constexpr int cnStartRetryMs = 500;
} // namespace

void tcMainWindow::createImageDisplay()
{
    // The frame itself is part of the form (tcMainWindowForm.cpp).
    connect(mpImageFrame, &tcImageFrame::info, this, &tcMainWindow::flashMessage);
    connect(mpImageFrame, &tcImageFrame::error, this, &tcMainWindow::flashError);
    connect(mpImageFrame, &tcImageFrame::alert, this, &tcMainWindow::showAlert);
    connect(tcPlatformData::instance(), &tcPlatformData::expertModeSet, mpImageFrame, &tcImageFrame::setExpertMode);
}

void tcMainWindow::createImageOverlays()
{
    mpBeamIndicator.reset(new tcXyImageDecorator(mpXYCtrl, mpImageFrame));
    mpImageFrame->addDecorator(mpBeamIndicator.get());
    // The controllers' overlays, and the frames the engine hands back after a lens search.
    if (mpCalcEngine)
        mpCalcEngine->attachImageFrame(mpImageFrame);
}

void tcMainWindow::createCameraIndicator()
{
    tcCamInterface *pCamera = tcDeviceRegistry::instance()->camera();
    if (!pCamera)
        return;
    mpCameraIndicator = createStatusIndicator("cameraIndicator");
    auto *pControls = new QAction(tr("Camera Controls [advanced]"), this);
    pControls->setObjectName(QStringLiteral("actionCamera_Controls"));
    connect(pControls, &QAction::triggered, this, &tcMainWindow::showCameraControls);
    auto *pReconnect = new QAction(tr("[Re]Connect Camera"), this);
    pReconnect->setObjectName(QStringLiteral("actionReconnect_Camera"));
    connect(pReconnect, &QAction::triggered, this, [this] {
        mpCameraIndicator->clearOverlayPixmap();
        if (mpCamera) {
            // The session comes back later, on the camera's own thread; without a word the entry would seem to
            // do nothing.
            flashMessage(tr("Reconnecting to the camera..."));
            mpCamera->connectCamera(QString());
        }
    });
    // The camera's own entry is its menu (attribute browser, settings page).
    auto *pCameraMenu = new QMenu(tr("Camera"), this);
    pCameraMenu->setObjectName(QStringLiteral("menuCamera"));
    pCamera->fillContextMenu(pCameraMenu);
    connect(pCamera, &tcKelmDevice::showSettings, this, &tcMainWindow::showSettingsSection);
    mpCameraIndicator->setActions({mpCameraDialog->getShowAction(), pControls, pReconnect, pCameraMenu->menuAction(),
                                   findChild<QAction *>(QStringLiteral("actionLaser_Mode"))});
    pCamera->attachIndicator(mpCameraIndicator);
    connect(pCamera, &tcKelmDevice::status, this, [this](tcIndicator::teStatus aeStatus, const QString &arText) {
        qDebug().noquote() << "###  Camera status" << tcIndicator::statusName(aeStatus) << arText;
        // Working again: the fault's error goes with it (which also clears the tooltip, so it is set again).
        if (aeStatus == tcIndicator::Connected && mpCameraIndicator->hasError()) {
            mpCameraIndicator->setError(false);
            mpCameraIndicator->setStatus(aeStatus, arText);
        }
    });
}

void tcMainWindow::initCamera()
{
    mpImageFrame->loadSettings();
    mpImageFrame->setPixelPerMm(tcPlatformData::instance()->pixelsPerMm());

    tcCamInterface *pCamera = tcDeviceRegistry::instance()->camera();
    if (!pCamera || !mpCameraIndicator)
        return;
    mpCamera = pCamera;
    mpCameraDialog->setCamera(pCamera);
    mpPlaybackControls->setCamInterface(pCamera);
    connect(pCamera, &tcCamInterface::connected, this, &tcMainWindow::OnCamConnect, Qt::QueuedConnection);
    // Announced on the acquisition thread, so received queued here.
    connect(pCamera, &tcCamInterface::sig_imageReady, this, &tcMainWindow::OnCamImageReady);
    connect(pCamera, &tcKelmDevice::error, this, &tcMainWindow::onCamError);
    routeDeviceLog(pCamera);
    updateCameraSettings();
}

void tcMainWindow::updateCameraSettings()
{
    if (!mpCamera)
        return;
    tpSettings pSettings = tcSettings::getSettings();
    const bool bAuto = pSettings->groupValue(QStringLiteral("camera"), QStringLiteral("autoConnect")).toBool();
    const bool bEnabled = pSettings->groupValue(QStringLiteral("camera"), QStringLiteral("enabled")).toBool();
    pSettings.reset();
    mpCamera->loadSettings(tpSettings());
    mpCameraIndicator->setDeviceEnabled(bEnabled);
    mpCamera->setEnabled(bEnabled);
    if (!bEnabled) {
        flashMessage(QStringLiteral("Camera disabled"));
        mpCameraIndicator->setError(false);
        mpCameraIndicator->setStatus(tcIndicator::Disabled, QStringLiteral("Camera disabled"));
        return;
    }
    // Connecting talks to the camera: not from inside the current call chain.
    if (bAuto)
        QTimer::singleShot(1, this, &tcMainWindow::connectToCamera);
}

void tcMainWindow::connectToCamera()
{
    if (!mpCamera)
        return;
    const QString cSerial = tcSettings::getSettings()
                                ->groupValue(QStringLiteral("camera"), QStringLiteral("SerialNo"))
                                .toString();
    flashMessage(QStringLiteral("Connecting to Camera...S/N %1").arg(cSerial));
    mpCamera->connectCamera(cSerial);
}

void tcMainWindow::cameraTimerTick()
{
    if (!mpCamera || !mpCameraIndicator)
        return;
    // A reconnection to the camera of the last connection (nothing happens without one); it is only asked
    // for here, and an open under way is let finish.
    if (mpCamera->isEnabled() && !mpCamera->isSessionOpen() && !mpCamera->isConnecting())
        mpCamera->connectCamera(QString());
    const tcIndicator::teStatus eStatus = mpCamera->getPeriodicStatus();
    mpCameraIndicator->setStatus(eStatus, mpCamera->statusText());
    switch (mpCamera->mode()) {
    case tcCamInterface::ePlayback:
        mpCameraIndicator->setOverlayPixmap(QPixmap(QStringLiteral(":/Resources/icon-play-128.png")));
        break;
    case tcCamInterface::eRecord:
        mpCameraIndicator->setOverlayPixmap(QPixmap(QStringLiteral(":/Resources/player_record.png")));
        break;
    default:
        mpCameraIndicator->clearOverlayPixmap();
        break;
    }
}

void tcMainWindow::OnCamConnect(bool abConnected, int)
{
    if (!mpCamera)
        return;
    DBGLINE(1) << "tcMainWindow::OnCamConnect" << abConnected;
    mnCameraFrames = 0;
    mpPlaybackControls->setCamInterface(mpCamera);
    mpCameraDialog->setCameraConnected(abConnected);
    if (!abConnected) {
        disconnect(mpImageFrame, &tcImageFrame::readyForImage, mpCamera.data(), &tcCamInterface::continueAcq);
        if (mpCameraIndicator->isDeviceEnabled()) {
            const QString cReason = mpCamera->statusText();
            mpCameraIndicator->setStatus(tcIndicator::Offline, cReason.isEmpty() ? QStringLiteral("Camera not connected") : cReason);
        }
        mpCameraIndicator->clearOverlayPixmap();
        return;
    }
    if (mpCamera->mode() == tcCamInterface::ePlayback) {
        mpCameraIndicator->setError(false);
        mpCameraIndicator->setStatus(tcIndicator::Connected, mpCamera->deviceInfo());
    } else {
        // Open again after a fault is not yet working: the camera tells once frames come.
        const tcIndicator::teStatus eStatus = mpCamera->getPeriodicStatus();
        if (eStatus == tcIndicator::Connected)
            mpCameraIndicator->setError(false);
        mpCameraIndicator->setStatus(eStatus, mpCamera->statusText());
    }
    if (!mbCameraConnectedOnce && mpCamera->mode() != tcCamInterface::ePlayback) {
        mbCameraConnectedOnce = true;
        mpCamera->setExposure(tcSettings::getSettings()
                                  ->groupValue(QStringLiteral("camera"), QStringLiteral("exposureValue"))
                                  .toLongLong());
    }
    connect(mpImageFrame, &tcImageFrame::readyForImage, mpCamera.data(), &tcCamInterface::continueAcq,
            Qt::UniqueConnection);
    if (mpImageAnalysis)
        mpImageAnalysis->setImageRect(mpCamera->getROI());
    if (!mpCamera->startAcquire()) {
        flashError(QStringLiteral("Failed to start camera"));
        mpCameraIndicator->setStatus(tcIndicator::Error, QStringLiteral("Failed to start camera"));
        QPointer<tcCamInterface> pCamera = mpCamera;
        QTimer::singleShot(cnStartRetryMs, this, [pCamera] {
            if (pCamera)
                pCamera->connectCamera(QString());
        });
    }
}

void tcMainWindow::OnCamImageReady(int)
{
    if (!mpCamera)
        return;
    // Paused or showing a test image: the frame stays queued, so the picture on screen is not replaced.
    if (mpCameraDialog && !mpCameraDialog->isLiveImageEnabled())
        return;
    const QImage cImage = mpCamera->popImage();
    if (cImage.isNull())
        return;
    // The log shows that frames flow: the first of each connection, then one line per thousand.
    if (mnCameraFrames++ % 1000 == 0)
        qInfo().noquote() << QStringLiteral("Camera frames flowing: %1 since the connection, %2x%3")
                                 .arg(mnCameraFrames)
                                 .arg(cImage.width())
                                 .arg(cImage.height());
    if (mpImageAnalysis)
        mpImageAnalysis->setImage(cImage);
    // The engine may keep the frame for a lens search; it hands it to the frame afterwards.
    if (mpCalcEngine && mpCalcEngine->setImage(cImage))
        return;
    if (!mpImageFrame->setImage(cImage)) {
        DBGLINE(2) << "Image rejected by display frame...";
    }
}

void tcMainWindow::shutdownCamera()
{
    // The camera outlives the window: its worker is stopped and joined here, where it was started.
    if (!mpCamera)
        return;
    disconnect(mpCamera.data(), nullptr, this, nullptr);
    mpCamera->stopAcquire();
    mpCamera->disconnectCamera();
}

void tcMainWindow::showCameraControls()
{
    // Attribute writes can change what every measurement sees: expert mode only, whatever shows the entry.
    if (!tcPlatformData::instance()->isExpertMode()) {
        flashError(tr("The camera attribute browser needs expert mode"));
        return;
    }
    if (!mpCamera || !mpCamera->isSessionOpen()) {
        flashError(tr("The camera attribute browser needs a connected camera"));
        return;
    }
    // Owned by the window, so it never outlives the camera's users.
    mpCamera->showControls(this);
}

QString tcMainWindow::cameraInfoText() const
{
    // The registry's camera, also before init() has taken it for the live image.
    tcCamInterface *pCamera = mpCamera;
    if (!pCamera) {
        const tcDeviceRegistry *pRegistry = tcDeviceRegistry::existingInstance();
        pCamera = pRegistry ? pRegistry->camera() : nullptr;
    }
    return pCamera ? pCamera->deviceInfo() : QString();
}

void tcMainWindow::onCamError(const QString &arText)
{
    flashError(arText);
    if (!mpCameraIndicator)
        return;
    // A fault of a working camera is a warning on it; a camera that is down stays shown down, with this reason.
    const tcIndicator::teStatus eShown = mpCameraIndicator->status();
    mpCameraIndicator->setStatus(eShown == tcIndicator::Connected ? tcIndicator::Warning : eShown, arText);
}

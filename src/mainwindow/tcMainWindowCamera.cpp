// The live image: the image frame beside the tabs, the beam indicator on it, and the camera's frames shown
// one per announcement. The frame paces the camera: it lets the camera go on once a frame is painted.
#include "mainwindow/tcMainWindow.h"

#include <QSplitter>
#include <QTabWidget>
#include <QTimer>

#include "camera/tcCamInterface.h"
#include "camera/tcDeviceRegistry.h"
#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "engine/tcCalcEngine.h"
#include "vision/tcImageAnalysisDlg.h"
#include "vision/tcImageFrame.h"
#include "vision/tcXyImageDecorator.h"

namespace
{
constexpr int cnStartRetryMs = 500;
} // namespace

void tcMainWindow::createImageDisplay()
{
    auto *pSplitter = new QSplitter(Qt::Horizontal, this);
    pSplitter->setObjectName(QStringLiteral("centralSplitter"));
    mpImageFrame = new tcImageFrame(pSplitter);
    mpImageFrame->setObjectName(QStringLiteral("frameAlignImg"));
    mpImageFrame->setExpertMode(mbInternal);
    pSplitter->addWidget(mpImageFrame);
    pSplitter->addWidget(mpTabs);
    pSplitter->setStretchFactor(0, 1);
    pSplitter->setStretchFactor(1, 1);
    setCentralWidget(pSplitter);
    connect(mpImageFrame, &tcImageFrame::info, this, [this](const QString &arText) { flashMessage(arText); });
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

void tcMainWindow::initCamera()
{
    mpImageFrame->loadSettings();
    mpImageFrame->setPixelPerMm(tcPlatformData::instance()->pixelsPerMm());

    tcCamInterface *pCamera = tcDeviceRegistry::instance()->camera();
    if (!pCamera)
        return;
    mpCamera = pCamera;
    connect(pCamera, &tcCamInterface::connected, this, &tcMainWindow::OnCamConnect, Qt::QueuedConnection);
    // Announced on the acquisition thread, so received queued here.
    connect(pCamera, &tcCamInterface::sig_imageReady, this, &tcMainWindow::OnCamImageReady);
    routeDeviceLog(pCamera);

    pCamera->loadSettings(tpSettings());
    tpSettings pSettings = tcSettings::getSettings();
    const bool bEnabled = pSettings->groupValue(QStringLiteral("camera"), QStringLiteral("enabled"), true).toBool();
    const bool bAuto = pSettings->groupValue(QStringLiteral("camera"), QStringLiteral("autoConnect"), true).toBool();
    const QString cSerial =
        pSettings->groupValue(QStringLiteral("camera"), QStringLiteral("SerialNo"), QStringLiteral("0")).toString();
    pCamera->setEnabled(bEnabled);
    if (!bEnabled || !bAuto) {
        flashMessage(QStringLiteral("Camera disabled"));
        return;
    }
    // Connecting talks to the camera: not from inside the constructor's call chain.
    QTimer::singleShot(1, pCamera, [pCamera, cSerial] { pCamera->connectCamera(cSerial); });
}

void tcMainWindow::OnCamConnect(bool abConnected, int)
{
    if (!mpCamera)
        return;
    if (!abConnected) {
        disconnect(mpImageFrame, &tcImageFrame::readyForImage, mpCamera.data(), &tcCamInterface::continueAcq);
        return;
    }
    connect(mpImageFrame, &tcImageFrame::readyForImage, mpCamera.data(), &tcCamInterface::continueAcq,
            Qt::UniqueConnection);
    if (mpImageAnalysis)
        mpImageAnalysis->setImageRect(mpCamera->getROI());
    if (!mpCamera->startAcquire()) {
        flashMessage(QStringLiteral("Failed to start camera"), true);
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
    const QImage cImage = mpCamera->popImage();
    if (cImage.isNull())
        return;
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

// Calibration actions of the main window: "Calibrate System..." (camera, then stage to camera) and
// "Calibrate XY Stage to Camera...".

#include "mainwindow/tcMainWindow.h"

#include <QAction>
#include <QTabWidget>

#include "core/tcPlatformData.h"
#include "core/tnMessageBoxes.h"
#include "engine/tcCalcEngine.h"
#include "screens/tcAlignControls.h"
#include "stage/tcXYCtrlInterface.h"
#include "vision/tcCameraCalDialog.h"
#include "vision/tcCameraCalibration.h"
#include "vision/tcImageFrame.h"
#include "vision/tcXYCalDialog.h"

void tcMainWindow::slot_calibrateCamera()
{
    tnSystem::infoDialog(tr("Please insert calibration target and press OK to continue."));
    auto *pCalibration = qobject_cast<tcCameraCalibration *>(tcPlatformData::instance()->cameraCalibration());
    if (!pCalibration) {
        flashError(tr("Camera calibration is not available"));
        return;
    }
    if (mpCameraCalDialog) {
        mpCameraCalDialog->raise();
        return;
    }
    if (mpCalcEngine)
        mpCalcEngine->setProcessingEnabled(false);
    const QAction *pExpert = findChild<QAction *>(QStringLiteral("actionExpert_Mode"));
    auto *pDialog = new tcCameraCalDialog(pCalibration, pExpert && pExpert->isChecked(), this);
    mpCameraCalDialog = pDialog;
    pDialog->setImageFrame(mpImageFrame);
    pDialog->loadSettings(tcSettings::getSettings());
    pDialog->setAttribute(Qt::WA_DeleteOnClose);
    pDialog->setImage(mpImageFrame->getImage());
    connect(mpImageFrame, &tcImageFrame::newImage, pDialog, &tcCameraCalDialog::setImage);
    connect(pDialog, &QObject::destroyed, this, [this]() {
        // After OK the stage calibration runs on: it keeps overlays and processing off until it closes.
        if (mpXYCalDialog)
            return;
        mpImageFrame->setAllowOverlays(true);
        if (mpCalcEngine)
            mpCalcEngine->setProcessingEnabled(true);
    });
    connect(pDialog, &QDialog::accepted, this, &tcMainWindow::slot_calibrateXYStage);
    pDialog->show();
    // Its full size even on a small screen, where adjusting stops at two thirds of it and cuts the texts.
    pDialog->adjustSize();
    pDialog->resize(pDialog->size().expandedTo(pDialog->sizeHint()));
    pDialog->raise();
    mpImageFrame->setAllowOverlays(false);
}

void tcMainWindow::slot_calibrateXYStage()
{
    delete mpXYCalDialog;
    if (mpCalcEngine)
        mpCalcEngine->setProcessingEnabled(false);
    auto *pDialog = new tcXYCalDialog(mpImageFrame, mpAlignControls, mpXYCtrl, this);
    mpXYCalDialog = pDialog;
    pDialog->setIlluminationEnabled(!mcLaserMode.mbOn);
    connect(pDialog, &tcXYCalDialog::enableIllumination, this, [this](bool abOn) { enableLaserMode(!abOn); });
    connect(this, &tcMainWindow::laserMode, pDialog, &tcXYCalDialog::setLaserMode);
    connect(pDialog, &tcXYCalDialog::sig_cameraCal_closing, this, &tcMainWindow::slot_cameraCal_close);
    // Beside the image: at the data area's left edge, vertically centred on it.
    pDialog->adjustSize();
    const QPoint cTopLeft = mpTabs->mapToGlobal(QPoint(0, 0));
    pDialog->move(cTopLeft.x() + 24, cTopLeft.y() + (mpTabs->height() - pDialog->height()) / 2);
    pDialog->show();
    // Its full size even on a small screen, where adjusting stops at two thirds of it and cuts the texts.
    pDialog->adjustSize();
    pDialog->resize(pDialog->size().expandedTo(pDialog->sizeHint()));
    pDialog->raise();
    mpImageFrame->setAllowOverlays(false);
}

void tcMainWindow::slot_cameraCal_close()
{
    if (mpXYCtrl)
        mpXYCtrl->stop();
    if (mpXYCalDialog) {
        if (mpCalcEngine)
            mpCalcEngine->setProcessingEnabled(true);
        mpXYCalDialog->deleteLater(); // still held until then, so that the window's end can take it
    }
    mpImageFrame->setAllowOverlays(true);
}

void tcMainWindow::closeCalibrationDialogs()
{
    // Their last signals reach this window while all of it still exists.
    delete mpCameraCalDialog;
    if (mpXYCalDialog) {
        mpXYCalDialog->disconnect(this);
        delete mpXYCalDialog;
    }
}

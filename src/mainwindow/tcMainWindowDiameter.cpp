// The main window's diameter parts: the diameter-fit view among the expert tabs, fed by the engine and the
// work-request screen, and the diameter verification opened from the Setup menu.
#include "mainwindow/tcMainWindow.h"

#include "engine/tcCalcEngine.h"
#include "engine/tcQelController.h"
#include "screens/tcWidgetWrQel.h"
#include "vision/tcDiameterFitDlg.h"
#include "vision/tcDiameterVerifyDialog.h"

void tcMainWindow::createDiameterParts()
{
    // A tab page placed with the others (tcMainWindowTabs.cpp), titled by its window title.
    mpDiameterFit = new tcDiameterFitDlg;
    mpDiameterFitPage = mpDiameterFit;
    if (mpWorkRequest)
        connect(mpWorkRequest, &tcWidgetWR::sig_lensType_changed, mpDiameterFit, &tcDiameterFitDlg::onLensChanged);
    if (mpCalcEngine) {
        connect(mpCalcEngine, &tcCalcEngine::diameterFitData, mpDiameterFit, &tcDiameterFitDlg::onDiameterFitData);
        connect(mpCalcEngine, &tcCalcEngine::infoText, mpDiameterFit, &tcDiameterFitDlg::setInfoText);
        connect(mpCalcEngine, &tcCalcEngine::statsText, mpDiameterFit, &tcDiameterFitDlg::setStatsText);
    }
}

tcDiameterVerifyDialog *tcMainWindow::diameterVerifyDialog() const
{
    return mpDiameterVerify.data();
}

void tcMainWindow::slot_diameterVerify()
{
    // One verification at a time: two would each switch the lens type and restore the other's.
    if (mpDiameterVerify) {
        mpDiameterVerify->show();
        mpDiameterVerify->raise();
        return;
    }
    if (!mpCalcEngine)
        return;
    // A child window of the main window: it opens on top of it, not behind.
    auto *pDialog = new tcDiameterVerifyDialog(this);
    pDialog->setAttribute(Qt::WA_DeleteOnClose);
    mpDiameterVerify = pDialog;
    // Queued: the controller publishes outlines while it holds its lens-data lock, and a finished run opens
    // boxes whose event loop would paint the overlay, which takes that lock.
    connect(mpCalcEngine->lensController(), &tcQelController::ellipseFound, pDialog,
            &tcDiameterVerifyDialog::diameterUpdate, Qt::QueuedConnection);
    const tpLensType pBefore = mpCalcEngine->doDiameterVerify();
    tcCalcEngine *pEngine = mpCalcEngine;
    connect(pDialog, &QObject::destroyed, pEngine, [pEngine, pBefore] { pEngine->endDiameterVerify(pBefore); });
    pDialog->show();
    pDialog->adjustSize();
    pDialog->raise();
}

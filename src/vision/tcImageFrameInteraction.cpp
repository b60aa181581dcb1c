// The image frame's keyboard, mouse and context-menu handling.
#include "vision/tcImageFrame.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QRubberBand>
#include <QStandardPaths>
#include <QWheelEvent>

#include "camera/tcDeviceRegistry.h"
#include "core/tcPlatformData.h"
#include "core/tnMessageBoxes.h"
#include "core/tnSystem.h"
#include "platform/widgets/tcRangeSlider.h"
#include "stage/tcXYCtrlInterface.h"
#include "vision/tcImageDecorator.h"

namespace
{
constexpr int cnGrabPx = 5; // Manhattan distance at which a press takes a measuring-line end
// These limits apply to the wheel; the zoom menu passes its own fixed percentages, which span the
// same range.
constexpr double cnZoomMin = 0.1;
constexpr double cnZoomMax = 4.0;
} // namespace

// Alt shows the move cursor as a hint that an Alt click sends the stage. Shift drops the current
// measuring line, clearing the way for the one that a Shift press of the mouse starts in expert
// mode.
void tcImageFrame::keyPressEvent(QKeyEvent *apEvent)
{
    DBGLINE(2) << apEvent->key() << apEvent->modifiers();
    const Qt::KeyboardModifiers eMods = apEvent->modifiers();
    if (apEvent->key() == Qt::Key_Alt || (eMods & Qt::AltModifier))
        setCursor(Qt::SizeAllCursor);
    if (apEvent->key() == Qt::Key_Shift || (eMods & Qt::ShiftModifier))
        mcMeasureLine = QLineF();
    update();
}

void tcImageFrame::keyReleaseEvent(QKeyEvent *apEvent)
{
    const int nKey = apEvent->key();
    // The modifiers are tested as well as the key, so releasing another key while Alt is held also
    // brings back the cross cursor.
    if (nKey == Qt::Key_Alt || (apEvent->modifiers() & Qt::AltModifier))
        setCursor(Qt::CrossCursor);
    if (nKey == Qt::Key_1) {
        setZoomFactor(1.0);
        update();
    } else if (nKey == Qt::Key_F) {
        setImageRect(wholeImageRect());
    } else if (nKey == Qt::Key_F5) {
        update();
    }
}

void tcImageFrame::wheelEvent(QWheelEvent *apEvent)
{
    if (mcImage.isNull() || !mbExpertMode) {
        // An ignored event goes on to the parent widget, which can then scroll with it.
        apEvent->ignore();
        return;
    }
    const double rStep = apEvent->angleDelta().y() > 0 ? 0.1 : -0.1;
    // The step is added, not multiplied: 1.0 becomes 1.1, and 0.15 going down is held at 0.1. The
    // lower limit also keeps the scale positive, which the divisions by mrScale in the pan and
    // rubber-band code need.
    setZoomFactor(qBound(cnZoomMin, mrScale + rStep, cnZoomMax));
}

// Chooses the drag that the move and release handlers carry on, held in mnMouseMode: 0 none, 1
// rubber band, 2 panning, 3 moving the first end of the measuring line, 4 moving its second end.
// The order of the tests sets the precedence: Shift starts a new line before an old end can be
// grabbed, and an end near the pointer wins over panning.
void tcImageFrame::mousePressEvent(QMouseEvent *apEvent)
{
    meButtons = apEvent->buttons();
    const QPoint cPos = apEvent->pos();
    const Qt::KeyboardModifiers eMods = apEvent->modifiers();
    if (mbExpertMode && apEvent->button() == Qt::MiddleButton) {
        mnMouseMode = 1;
        mcPressPos = cPos;
        // The band starts empty, so a middle click without a move stays below the size that
        // endRubberBand accepts.
        mpRubberBand->setGeometry(QRect(cPos, QSize()));
        mpRubberBand->show();
        DBGLINE(3) << "Start Rubberband";
        return;
    }
    if (apEvent->button() != Qt::LeftButton)
        return;
    if (mbExpertMode && (eMods & Qt::ShiftModifier)) {
        mnMouseMode = 4;
        // The line is kept in stage coordinates and mapped to the widget when drawn, so it stays
        // on the same spot of the sample while the view is panned or zoomed. Both ends start at
        // the press, and mode 4 then drags the second one.
        const QPointF cStart = stageMMAt(cPos);
        mcMeasureLine = QLineF(cStart, cStart);
        setCursor(Qt::CrossCursor);
        mcMousePos = cPos;
        DBGLINE(3) << "Start Measure";
        update();
        return;
    }
    // An Alt press starts no drag; the stage move is requested in mouseReleaseEvent.
    if (eMods & Qt::AltModifier)
        return;
    const QPoint cStartPx = stageToWidget(mcMeasureLine.p1());
    const QPoint cEndPx = stageToWidget(mcMeasureLine.p2());
    // A null point stands for an end that is not set, as after Shift has cleared the line. An
    // offset of (3, 2) pixels has length 5 and takes the end, (3, 3) does not. When both ends are
    // in reach the first one is taken.
    if (!mcMeasureLine.p1().isNull() && (cPos - cStartPx).manhattanLength() <= cnGrabPx)
        mnMouseMode = 3;
    else if (!mcMeasureLine.p2().isNull() && (cPos - cEndPx).manhattanLength() <= cnGrabPx)
        mnMouseMode = 4;
    else if (mbExpertMode) {
        mnMouseMode = 2;
        mcPanMousePos = cPos;
        mcMousePos = cPos;
        setCursor(Qt::ClosedHandCursor);
        DBGLINE(3) << "Start Drag";
    }
    // The grabbed end jumps to the pointer at once, without waiting for the first move.
    if (mnMouseMode == 3)
        mcMeasureLine.setP1(stageMMAt(cPos));
    else if (mnMouseMode == 4)
        mcMeasureLine.setP2(stageMMAt(cPos));
    update();
}

void tcImageFrame::mouseMoveEvent(QMouseEvent *apEvent)
{
    meButtons = apEvent->buttons();
    const QPoint cPos = apEvent->pos();
    if (meButtons & Qt::LeftButton) {
        if (mnMouseMode == 2) {
            // Old position minus new, because the visible rectangle must move against the pointer
            // for the image to follow it. At scale 2 a drag of 10 pixels to the right moves the
            // rectangle 5 image pixels to the left. The reference position is renewed at each
            // move, so every delta covers just the last step.
            const QPoint cDelta = mcPanMousePos - cPos;
            mcPanMousePos = cPos;
            mcImageRect.moveCenter(mcImageRect.center()
                                   + QPointF(qRound(cDelta.x() / mrScale), qRound(cDelta.y() / mrScale)));
            DBGLINE(3) << "mcPanMousePos=" << mcPanMousePos << "e->pos()=" << cPos << "delta_pos=" << cDelta;
        } else if ((mnMouseMode == 3 || mnMouseMode == 4) && !mcMeasureLine.p1().isNull()) {
            // Reached only with a first end that is set, so a line cleared by Shift in the middle
            // of a drag is not drawn out again from the origin.
            if (mnMouseMode == 3)
                mcMeasureLine.setP1(stageMMAt(cPos));
            else
                mcMeasureLine.setP2(stageMMAt(cPos));
        }
    } else if ((meButtons & Qt::MiddleButton) && mnMouseMode == 1) {
        // Normalized so that a band drawn upwards or to the left also has a positive size.
        const QRect cBand = QRect(mcPressPos, cPos).normalized();
        mpRubberBand->setGeometry(cBand);
        // QRect::bottomRight is the last pixel inside the band, so one is added to reach its outer
        // edge; otherwise the stage size would come out one pixel short. The result is normalized
        // again because the stage axes may run against the pixel axes.
        const QRectF cMM = tcPlatformData::instance()->mapPixelToXy(
            QRectF(widgetToPointer(cBand.topLeft()), widgetToPointer(cBand.bottomRight() + QPoint(1, 1))))
                               .normalized();
        // Widget pixels come first, then the same band in stage coordinates between the brackets,
        // both as width x height and origin.
        emit info(QStringLiteral("%1x%2 %3+%4 [%5x%6 %7+%8]")
                      .arg(cBand.width())
                      .arg(cBand.height())
                      .arg(cBand.x())
                      .arg(cBand.y())
                      .arg(cMM.width(), 0, 'g')
                      .arg(cMM.height(), 0, 'g')
                      .arg(cMM.x(), 0, 'g')
                      .arg(cMM.y(), 0, 'g'));
    }
    mcMousePos = cPos;
    DBGLINE(3) << "mcMousePos=" << mcMousePos;
    update();
}

void tcImageFrame::mouseReleaseEvent(QMouseEvent *apEvent)
{
    meButtons = apEvent->buttons();
    // The release of any button ends a rubber band, and in that case neither a stage move nor a
    // mouse position is emitted.
    if (mnMouseMode == 1) {
        endRubberBand();
    } else if (apEvent->button() == Qt::LeftButton) {
        mnMouseMode = 0;
        // Alt is read at the release, so it has to be still held then for the stage to move. A
        // null position is not sent.
        if ((apEvent->modifiers() & Qt::AltModifier) && !mcMouseMM.isNull()) {
            // Without a calibration the position is in pixels: the stage is not sent there.
            if (tcPlatformData::instance()->isCameraCalibrated())
                emit moveRequested(mcMouseMM);
            else
                emit info(tcPlatformData::uncalibratedMoveText());
        }
        // Emitted after each left release that did not end a rubber band, so also after panning or
        // dragging a line end.
        emit mousePosition(mcMousePixel, mcMouseMM, true);
    }
    setCursor(Qt::CrossCursor);
}

// Zooms to the band drawn, unless it is 5 pixels or less in either direction, which is taken as a
// click and just hides the band.
void tcImageFrame::endRubberBand()
{
    mnMouseMode = 0;
    const QRect cBand = mpRubberBand->geometry();
    if (cBand.width() > cnGrabPx && cBand.height() > cnGrabPx) {
        // Widget pixels to image pixels: a band of 200 x 100 at scale 0.5 covers 400 x 200 of the
        // image.
        const QSizeF cSize = QSizeF(cBand.size()) / mrScale;
        if (cSize.width() > 0 && cSize.height() > 0)
            setImageRect(QRectF(widgetToPointer(cBand.topLeft()), cSize));
    }
    mpRubberBand->hide();
    update();
}

void tcImageFrame::enterEvent(QEvent *apEvent)
{
    QFrame::enterEvent(apEvent);
    // A drag whose release never arrived must not go on when the pointer comes back.
    mnMouseMode = 0;
    setCursor(Qt::CrossCursor);
}

// One slot serves all zoom entries: the percentage travels in the data of the sending action, so
// 125 becomes a factor of 1.25. Without a sending action it does nothing.
void tcImageFrame::onZoomAction(bool)
{
    const auto *pAction = qobject_cast<const QAction *>(sender());
    if (!pAction)
        return;
    bool bOk = false;
    const int nPercent = pAction->data().toInt(&bOk);
    if (bOk)
        setZoomFactor(nPercent / 100.0);
}

void tcImageFrame::recenter()
{
    // Only the centre moves; the size of the visible rectangle, and with it the zoom, is kept.
    mcImageRect.moveCenter(wholeImageRect().center());
    update();
}

void tcImageFrame::centerOnProbe()
{
    tcDeviceRegistry *pRegistry = tcDeviceRegistry::existingInstance();
    const tcXYCtrlInterface *pStage = pRegistry ? pRegistry->xyCtrl() : nullptr;
    if (!pStage)
        return;
    const QPointF cPixel = tcPlatformData::instance()->mapXyToPixel(pStage->position());
    // The rectangle has as many image pixels as the widget has widget pixels, which amounts to a
    // scale of 1 whatever the zoom was before.
    QRectF cView(QPointF(0, 0), QSizeF(size()));
    cView.moveCenter(cPixel);
    setImageRect(cView);
}

void tcImageFrame::copyView()
{
    // The widget is rendered as it appears, so overlays are copied along with the image.
    QApplication::clipboard()->setPixmap(grab());
    emit info(tr("View copied to clipboard"));
}

void tcImageFrame::loadColorMapFromUser()
{
    const QString cPath = QFileDialog::getOpenFileName(this, tr("Select File to load colormap from..."), QString(),
                                                       tr("Text files (*.txt)"));
    if (cPath.isEmpty())
        return;
    if (!LoadColorMap(cPath))
        tnSystem::warningDialog(tr("Unable to load colormap file %1 (check log)").arg(cPath));
    update();
}

void tcImageFrame::saveColorMap()
{
    const QString cPath = QFileDialog::getSaveFileName(this, tr("Select File to save colormap to..."),
                                                       QStringLiteral("colormap.txt"), tr("Text files (*.txt)"));
    if (cPath.isEmpty())
        return;
    QString cError;
    if (!writeColorMap(cPath, &cError))
        tnSystem::warningDialog(tr("Unable to save colormap file %1: %2").arg(cPath, cError));
}

void tcImageFrame::onSaveFrame()
{
    QString cProposed;
    // The first proposal is a PNG in the documents folder. Later ones keep the folder and suffix
    // last chosen and take the current frame number: after frame_7.tif, frame 12 is proposed as
    // frame_12.tif beside it.
    if (mcLastSavedFrame.isEmpty()) {
        cProposed = QStringLiteral("%1/frame_%2.png")
                        .arg(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                        .arg(mnFrameCount);
    } else {
        const QFileInfo cLast(mcLastSavedFrame);
        cProposed = QStringLiteral("%1/frame_%2.%3").arg(cLast.absolutePath()).arg(mnFrameCount).arg(cLast.suffix());
    }
    const QString cPath = QFileDialog::getSaveFileName(
        this, tr("Select File to save frame to..."), cProposed,
        tr("Raw Image files (*.img);; PNG image file (*.png);; TIFF image file (*.tif)"));
    if (cPath.isEmpty())
        return;
    // Remembered before saving, so the chosen folder and suffix are proposed again even when the
    // save fails.
    mcLastSavedFrame = cPath;
    QString cError;
    if (!saveFrame(cPath, &cError)) {
        qWarning() << "tcImageFrame::onSaveFrame" << cPath << cError;
        tnSystem::warningDialog(tr("Error trying to save\n%1").arg(cPath));
    }
}

// Built afresh for each request, so the check marks show the current flags. The caller deletes the
// menu. Neither the context submenu nor the decorators' actions pass into its ownership, so they
// outlive it and can be added to the next one.
QMenu *tcImageFrame::createContextMenu(QWidget *apParent)
{
    auto *pMenu = new QMenu(apParent);
    if (mpContextSubMenu)
        pMenu->addMenu(mpContextSubMenu);
    if (mbExpertMode) {
        QMenu *pZoom = pMenu->addMenu(tr("Zoom"));
        // Rounded, because a scale reached in steps of 0.1 may be a hair off: 1.4999999 still
        // checks the 150 entry. A scale that matches no entry leaves them all unchecked.
        const int nChecked = static_cast<int>(mrScale * 100.0 + 0.5);
        for (int nPercent : {10, 20, 25, 50, 75, 100, 125, 150, 200, 400}) {
            QAction *pAction = pZoom->addAction(QStringLiteral("%1").arg(nPercent / 100.0, 0, 'g'));
            pAction->setCheckable(true);
            pAction->setChecked(nPercent == nChecked);
            pAction->setData(nPercent);
            connect(pAction, &QAction::triggered, this, &tcImageFrame::onZoomAction);
        }
    }
    connect(pMenu->addAction(tr("Zoom to Fit")), &QAction::triggered, this, &tcImageFrame::zoomToFit);
    connect(pMenu->addAction(tr("Re-center")), &QAction::triggered, this, &tcImageFrame::recenter);
    QAction *pInfo = pMenu->addAction(tr("Show Info"));
    pInfo->setCheckable(true);
    pInfo->setChecked(mbShowInfo);
    connect(pInfo, &QAction::triggered, this, &tcImageFrame::onShowInfoAction);
    QAction *pXYGrid = pMenu->addAction(tr("Show Stage Grid"));
    pXYGrid->setCheckable(true);
    pXYGrid->setChecked(mbShowXYGrid);
    connect(pXYGrid, &QAction::triggered, this, &tcImageFrame::onShowXYGridAction);
    QAction *pCamGrid = pMenu->addAction(tr("Show Camera Grid"));
    pCamGrid->setCheckable(true);
    pCamGrid->setChecked(mbShowCamGrid);
    connect(pCamGrid, &QAction::triggered, this, &tcImageFrame::onShowCamGridAction);
    for (tcImageDecorator *pDecorator : qAsConst(mcDecorators)) {
        // The menu action switches the decorator on and off, as drawDecorators reads its check
        // mark; a decorator may have none.
        if (pDecorator->menuAction())
            pMenu->addAction(pDecorator->menuAction());
        pMenu->addActions(pDecorator->actions());
    }
    if (!mcImage.isNull())
        connect(pMenu->addAction(tr("Save Frame...")), &QAction::triggered, this, &tcImageFrame::onSaveFrame);
    connect(pMenu->addAction(tr("Copy")), &QAction::triggered, this, &tcImageFrame::copyView);
    if (mbExpertMode) {
        pMenu->addSection(tr("Expert..."));
        QAction *pCal = pMenu->addAction(tr("Show Calibration Points"));
        pCal->setCheckable(true);
        pCal->setChecked(mbShowCalMarks);
        connect(pCal, &QAction::triggered, this, &tcImageFrame::onShowCalMarksAction);
        connect(pMenu->addAction(tr("Find Laser")), &QAction::triggered, this, &tcImageFrame::findLaser);
        connect(pMenu->addAction(tr("Center on Probe")), &QAction::triggered, this, &tcImageFrame::centerOnProbe);
        QAction *pUse = pMenu->addAction(tr("Use ColorMap"));
        pUse->setCheckable(true);
        pUse->setChecked(mbUseColorMap);
        connect(pUse, &QAction::triggered, this, &tcImageFrame::setUseColorMap);
        connect(pMenu->addAction(tr("Save Colormap")), &QAction::triggered, this, &tcImageFrame::saveColorMap);
        connect(pMenu->addAction(tr("Load Colormap")), &QAction::triggered, this, &tcImageFrame::loadColorMapFromUser);
        // The actions attached to the frame widget itself are offered in expert mode.
        pMenu->addActions(QWidget::actions());
    }
    return pMenu;
}

void tcImageFrame::contextMenuEvent(QContextMenuEvent *apEvent)
{
    // The parent would keep the menu until the frame is destroyed, so the scoped pointer deletes
    // it as soon as exec returns.
    QScopedPointer<QMenu> pMenu(createContextMenu(this));
    pMenu->exec(apEvent->globalPos());
}

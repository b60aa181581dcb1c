/*
 * Carries a stage move from request to end. OnMoveRequested notes the start time and target,
 * commands the stage and opens the progress dialog; onXYPosition then measures the remaining
 * distance on each report until the stage rests at the target. A valid mcMoveStart marks the move
 * as pending, and both arrival and time-out clear it. With a disabled stage there is no dialog or
 * time-out, and a report leads to a delayed arrival at the target instead.
 */
#include "mainwindow/tcStageMoves.h"

#include <QDebug>
#include <QLineF>

#include <cmath>
#include <QProgressDialog>
#include <QTimer>
#include <QWidget>

#include "core/tnMessageBoxes.h"
#include "core/tnSystem.h"
#include "devices/tcIndicator.h"
#include "plots/tcWidgetData.h"
#include "screens/tcAlignControls.h"
#include "stage/tcXYCtrlInterface.h"

namespace
{
// Arrival: the stage has stopped within this sum of both axes' distances (mm).
constexpr double cdArrivalMM = 0.005;
// How often a pending move is checked for its time-out without a report.
constexpr int cnTimeoutCheckMs = 500;
// A faked move arrives after this (ms), as if the stage had reported.
constexpr int cnFakeArrivalMs = 10;
} // namespace

tcStageMoves::tcStageMoves(tcXYCtrlInterface *apStage, QWidget *apWindow)
    : QObject(apWindow), tcDebugSource("tcStageMoves"), mpStage(apStage), mpWindow(apWindow), mpTimeoutTimer(new QTimer(this))
{
    mpTimeoutTimer->setInterval(cnTimeoutCheckMs);
    connect(mpTimeoutTimer, &QTimer::timeout, this, &tcStageMoves::checkTimeout);
}

tcStageMoves::~tcStageMoves()
{
    delete mpProgress;
}

QProgressDialog *tcStageMoves::progressDialog() const
{
    return mpProgress;
}

void tcStageMoves::setViews(tcAlignControls *apAlign, tcWidgetData *apData, QWidget *apImageFrame,
                            QWidget *apBottomWidget, tcIndicator *apIndicator)
{
    mpAlign = apAlign;
    mpData = apData;
    mpImageFrame = apImageFrame;
    mpBottomWidget = apBottomWidget;
    mpIndicator = apIndicator;
}

void tcStageMoves::OnMoveRequested(QPointF acNewLocation)
{
    // Start and target are set before the command, so a report raised during moveTo is already
    // measured against the new target.
    mcMoveStart = now();
    mcTarget = acNewLocation;
    mpStage->moveTo(acNewLocation);
    if (!mpStage->isEnabled()) {
        const QString cText = tr("XY Controller disabled... assigning position %1,%2")
                                  .arg(acNewLocation.x(), 0, 'g', -1)
                                  .arg(acNewLocation.y(), 0, 'g', -1);
        emit message(cText);
        emit stateText(cText);
    } else {
        mpTimeoutTimer->start();
    }
    showMoveProgress(true);
}

void tcStageMoves::showMoveProgress(bool abShow)
{
    if (!abShow || !mpStage->isEnabled()) {
        removeProgress();
        return;
    }
    // A new request during a move replaces the dialog, because its maximum depends on the new
    // distance.
    if (mpProgress)
        mpProgress->deleteLater();
    // The scale is hundredths of a millimetre: a move of 12.5 mm gives a maximum of 1250.
    const int nMaximum = int(QLineF(mpStage->position(), mcTarget).length() * 100.0);
    mpProgress = new QProgressDialog(tr("XY Stage moving to position..."), tr("Cancel"), 0, nMaximum);
    mpProgress->setWindowModality(Qt::WindowModal);
    mpProgress->setWindowFlag(Qt::WindowStaysOnTopHint);
    connect(mpProgress.data(), &QProgressDialog::canceled, this, &tcStageMoves::onMoveCanceled);
    if (mpWindow && mpImageFrame && mpBottomWidget) {
        // On the screen directly: a page taken out of the tabs is no longer inside the window.
        const QPoint cGlobal(mpImageFrame->mapToGlobal(QPoint(mpImageFrame->width(), 0)).x() + 24,
                             mpBottomWidget->mapToGlobal(QPoint(0, mpBottomWidget->height())).y());
        mpProgress->move(cGlobal.x(), cGlobal.y() - mpProgress->sizeHint().height());
    }
    mpProgress->show();
    mpProgress->raise();
    // The dialog has no parent, so its window modality does not block this window; disabling it
    // does.
    if (mpWindow)
        mpWindow->setEnabled(false);
}

void tcStageMoves::removeProgress()
{
    if (!mpProgress)
        return;
    QProgressDialog *pDialog = mpProgress;
    mpProgress = nullptr; // first: cancel() below emits canceled, which must not cancel the measurement
    pDialog->disconnect(this);
    pDialog->cancel();
    pDialog->deleteLater();
    if (mpWindow)
        mpWindow->setEnabled(true);
}

// Two positions are in play: the one returned by mpAlign is kept in mcPosition and drawn, while
// the raw acPos is compared with the target and passed on by positionChanged.
void tcStageMoves::onXYPosition(QPointF acPos, bool abIsMoving)
{
    const QPointF cShown = mpAlign ? mpAlign->onXYPosition(acPos) : acPos;
    // qFuzzyCompare works relative to the size of its operands and is of no use near zero; adding
    // 1 avoids that at the origin.
    const bool bMoved = !qFuzzyCompare(cShown.x() + 1.0, mcPosition.x() + 1.0)
                        || !qFuzzyCompare(cShown.y() + 1.0, mcPosition.y() + 1.0);
    mcPosition = cShown;
    if (bMoved && mpImageFrame)
        mpImageFrame->update(); // its stage overlay follows
    if (mpProgress) {
        const int nMaximum = mpProgress->maximum();
        const int nValue = nMaximum - int(QLineF(mpStage->position(), mcTarget).length() * 100.0);
        // The bounds matter when the stage is farther from the target than at the start. With a
        // maximum of 1250 and 5 mm left the value is 750. For a modal dialog setValue processes
        // events, so a Cancel may be handled inside this call and mpProgress be null afterwards.
        mpProgress->setValue(qBound(0, nValue, nMaximum));
    }
    // The distances of both axes are added: 0.002 and 0.002 mm count as arrived, 0.003 and 0.003
    // mm do not.
    const bool bAtTarget = !abIsMoving
                           && std::fabs(acPos.x() - mcTarget.x()) + std::fabs(acPos.y() - mcTarget.y()) < cdArrivalMM;
    if (mpData)
        mpData->setXyPosition(acPos);
    emit positionChanged(acPos);

    if (mpStage->isEnabled()) {
        // The time-out is tested before the arrival, so a report that comes too late counts as a
        // time-out even at the target.
        if (!mcMoveStart.isValid() || checkTimeout() || !bAtTarget)
            return;
        const QString cText = tr("At position (%1)").arg(tnSystem::pointFToString(acPos, 3));
        emit logLine(cText);
        qDebug().noquote() << cText;
        // The move is closed before arrived is emitted. A receiver may request the next move at
        // once, and clearing afterwards would wipe out that new start time.
        mcMoveStart = QDateTime();
        mpTimeoutTimer->stop();
        removeProgress();
        emit arrived(mcPosition);
        return;
    }
    // A disabled stage reports once per axis; each report hands the target over, as the stage would.
    emit logLine(tr("XY Ctlr disabled - Faking position (%1,%2)").arg(mcTarget.x(), 0, 'g', -1).arg(mcTarget.y(), 0, 'g', -1));
    // Copied, so a request made during the delay does not alter the position announced for this
    // one.
    const QPointF cTarget = mcTarget;
    mcMoveStart = QDateTime();
    QTimer::singleShot(cnFakeArrivalMs, this, [this, cTarget] { emit arrived(cTarget); });
}

bool tcStageMoves::checkTimeout()
{
    if (!mcMoveStart.isValid() || !mpStage->isEnabled()) {
        mpTimeoutTimer->stop();
        return false;
    }
    // Whole seconds, and the limit itself still passes: with a limit of 30 the move times out at
    // 31.
    const qint64 nElapsed = mcMoveStart.secsTo(now());
    if (nElapsed <= mpStage->moveTimeout())
        return false;
    const QString cText = tr("Timed out waiting for XY controller to complete move!");
    emit errorMessage(cText);
    emit stateText(cText);
    if (mpIndicator) {
        mpIndicator->setError(true);
        mpIndicator->setToolTip(cText);
    }
    // Closed before the warning opens, so events handled while it is up do not report the same
    // time-out again.
    mcMoveStart = QDateTime();
    mpTimeoutTimer->stop();
    removeProgress();
    tnSystem::warningDialog(cText);
    return true;
}

void tcStageMoves::onMoveCanceled()
{
    if (mpProgress) {
        mpProgress->disconnect(this);
        mpProgress->deleteLater();
        mpProgress = nullptr;
        if (mpWindow)
            mpWindow->setEnabled(true);
    }
    emit moveCanceled();
}

void tcStageMoves::onMotorOn(int anCh, bool abOn)
{
    // The lowest bit picks one of two entries, which keeps the index in range. The indicator
    // blinks while at least one motor is on.
    mabMotorOn[anCh & 1] = abOn;
    if (mpIndicator)
        mpIndicator->setBlink(isMotorOn());
}

void tcStageMoves::onXYError(const QString &arMsg)
{
    if (mpIndicator) {
        mpIndicator->setError(true);
        mpIndicator->setToolTip(QStringLiteral("%1:%2").arg(QDateTime::currentDateTime().toString(), arMsg));
    }
    emit errorMessage(arMsg);
}

void tcStageMoves::slot_PeakOptimizeComplete(QPointF acPoint)
{
    DBGLINE(0) << "tcStageMoves::slot_PeakOptimizeComplete acPoint=" << acPoint;
    if (mpAlign)
        mpAlign->setPanelEnabled(true);
    // An x of exactly 0 is taken as the sign of a failed search; y is not looked at.
    if (acPoint.x() != 0.0) { // a NaN is no zero either
        OnMoveRequested(mpAlign ? mpAlign->optimizedPosition(acPoint) : acPoint);
        emit message(tr("Lens center has been optimized."));
    } else {
        emit errorMessage(tr("Unable to optimize XY stage position for lens."));
    }
}

#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>

#include <functional>

#include "core/tcDebugSource.h"

class QProgressDialog;
class QTimer;
class QWidget;
class tcAlignControls;
class tcIndicator;
class tcWidgetData;
class tcXYCtrlInterface;

// The main window's half of every stage move: requests become stage commands, position reports become the
// arrival for the engine (or a time-out), and a modal progress dialog keeps the window disabled meanwhile. A
// disabled stage is faked: its target is announced as reached. The time-out is checked on a
// timer as well as on every report, so a stage that stops reporting still times out. GUI thread only.
class tcStageMoves : public QObject, public tcDebugSource
{
    Q_OBJECT
public:
    // apWindow (the parent) is disabled while the progress dialog is up; the stage is not owned.
    tcStageMoves(tcXYCtrlInterface *apStage, QWidget *apWindow);
    ~tcStageMoves() override;

    // Views that follow the stage; each may be null.
    void setViews(tcAlignControls *apAlign, tcWidgetData *apData, QWidget *apImageFrame, QWidget *apBottomWidget,
                  tcIndicator *apIndicator);
    // For tests: the clock that times moves out.
    void setClock(std::function<QDateTime()> afNow) { mfNow = std::move(afNow); }

    QPointF stagePosition() const { return mcPosition; }
    QPointF target() const { return mcTarget; }
    bool isMovePending() const { return mcMoveStart.isValid(); }
    QProgressDialog *progressDialog() const;
    bool isMotorOn() const { return mabMotorOn[0] || mabMotorOn[1]; }

    // Shows or removes the move progress dialog.
    void showMoveProgress(bool abShow);

signals:
    void message(const QString &arText);      // status bar
    void errorMessage(const QString &arText); // status bar, as an error
    void stateText(const QString &arText);    // the state label
    void logLine(const QString &arText);      // the log window
    // The operator cancelled the move: the measurement is cancelled too.
    void moveCanceled();
    // For the engine: every reported position, and the arrival of a move.
    void positionChanged(const QPointF &arPosition);
    void arrived(const QPointF &arPosition);

public slots:
    void OnMoveRequested(QPointF acNewLocation);
    void onXYPosition(QPointF acPos, bool abIsMoving);
    void onMotorOn(int anCh, bool abOn);
    void onMoveCanceled();
    void onXYError(const QString &arMsg);
    void slot_PeakOptimizeComplete(QPointF acPoint);
    // The time-out branch alone; true when the pending move timed out.
    bool checkTimeout();

private:
    void removeProgress();
    QDateTime now() const { return mfNow ? mfNow() : QDateTime::currentDateTime(); }

    tcXYCtrlInterface *mpStage;
    QWidget *mpWindow;
    QPointer<tcAlignControls> mpAlign;
    QPointer<tcWidgetData> mpData;
    QPointer<QWidget> mpImageFrame;
    QPointer<QWidget> mpBottomWidget;
    QPointer<tcIndicator> mpIndicator;
    QPointer<QProgressDialog> mpProgress; // no parent; deleted here or by deleteLater
    QTimer *mpTimeoutTimer;               // child
    std::function<QDateTime()> mfNow;

    QPointF mcTarget;
    QDateTime mcMoveStart; // valid while a move is pending
    QPointF mcPosition;
    bool mabMotorOn[2] = {false, false};
};

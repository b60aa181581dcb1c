#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QVector>

#include <functional>

#include "core/tcDebugSource.h"
#include "core/tcMeasurement.h"
#include "core/tcLensType.h"

class QLabel;
class QProgressBar;
class tcCalcEngine;
class tcImageFrame;
class tcWidgetData;
class tcWidgetGraph;
class tcWidgetWR;

// The main window's half of the contract with the engine for lens runs: writes the run description and
// starts the engine, follows its progress and results, and finishes, cancels or aborts the run. The gauge,
// the log window and the status bar are reached through signals. GUI thread only.
class tcMeasurementRun : public QObject, public tcDebugSource
{
    Q_OBJECT
public:
    // The engine is not owned; apParent is the main window.
    tcMeasurementRun(tcCalcEngine *apEngine, QWidget *apParent);

    // The views (each may be null until it exists) and where the stage is.
    void setViews(tcWidgetWR *apScreen, QProgressBar *apProgress, QLabel *apState, tcImageFrame *apFrame,
                  tcWidgetGraph *apGraph, tcWidgetData *apData);
    void setStagePosition(std::function<QPointF()> afPosition) { mfStagePosition = std::move(afPosition); }
    // The second stage position ("offCenterX", "offCenterY").
    void setSecondPoint(const QPointF &arPoint) { mcSecondPoint = arPoint; }
    // Gauge playback (the engine's playback flag).
    void setPlayback(bool abOn) { mbPlayback = abOn; }

    bool isMeasuring() const { return mbMeasuring; }
    // Peaks of the latest measurement (x: mm, y: amplitude).
    const QVector<QPointF> &peaks() const { return mvPeaks; }

signals:
    void message(const QString &arText);
    void errorMessage(const QString &arText);
    void logLine(const QString &arText);
    // Gauge data on or off.
    void startGauge(bool abStart);
    // Every measurement shown (for plots and the measurement CSV).
    void measurementShown(tpMeasurement apMeasurement);

public slots:
    void slot_startMeasurement();
    // A timed trend run with the parameters the trend tab gave the engine; no lens type is required.
    void slot_startSpotMeasure();
    void slot_cancelMeasurement() { cancelMeasurement(); }
    void cancelMeasurement();
    void abortMeasure(const QString &acMsg);
    void onMeasureComplete(bool abSuccess);
    void OnMeasurementInfo(const QString &arMsg);
    void onNewState(const QString &arMsg) { emit message(arMsg); }
    // Text for the state label from elsewhere (stage moves).
    void showState(const QString &arText) { setState(arText); }
    void onPeakError(int anPeaksRequired, int anPeaksFound);
    void slot_newMeasurement(tpMeasurement apMeasurement);
    void slot_calcComplete(tpMeasurement apMeasurement);
    void slot_measurementComplete(tpMeasurement apMeasurement);
    void slot_groupSelected(const QString &arGroupName);
    void slot_lensType_changed(tpLensType apLensType);

private:
    // The engine's run description: lens type, and group, lens, operator and report from the screen.
    void describeRun(const tpLensType &apLensType);
    void setState(const QString &arText);
    void setProgress(int anPercent, const QString &arFormat = QStringLiteral("%p%"));
    // A record was accepted or a run starts: the next wrong peak count is logged again.
    void endPeakErrorBurst();
    QPointF stagePosition() const { return mfStagePosition ? mfStagePosition() : QPointF(); }

    tcCalcEngine *mpEngine;
    QPointer<tcWidgetWR> mpScreen;
    QPointer<QProgressBar> mpProgress;
    QPointer<QLabel> mpState;
    QPointer<tcImageFrame> mpFrame;
    QPointer<tcWidgetGraph> mpGraph;
    QPointer<tcWidgetData> mpData;
    std::function<QPointF()> mfStagePosition;
    QPointF mcSecondPoint;
    bool mbPlayback = false;
    bool mbMeasuring = false;
    int mnPeakErrors = 0; // wrong peak counts in a row
    QVector<QPointF> mvPeaks;
};

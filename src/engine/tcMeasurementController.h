#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QVector>

#include "core/tcDebugSource.h"
#include "core/tcMeasurement.h"
#include "engine/tcMeasurementStep.h"

class QImage;
class QWidget;
class tcCalcEngine;
class tcImageDecorator;

// Base of the measurement controllers. The engine hands every record to the active controller's
// addMeasurement and then calls computeState; the controller answers only by signals, which the engine
// relays. The base keeps no steps: a subclass keeps its own by state number and names the current one.
// GUI thread only.
class tcMeasurementController : public QObject, public tcDebugSource
{
    Q_OBJECT
public:
    enum teFlags
    {
        eTrendMode = 1 << 0
    };

    // The engine owns the controller (its Qt parent) and outlives every call into it.
    tcMeasurementController(tcCalcEngine *apEngine, const char *apSourceName);
    ~tcMeasurementController() override;

    virtual tpMeasurementStep currentStep() const { return tpMeasurementStep(); }
    virtual QList<tpMeasurementStep> steps() const { return {}; }
    virtual void computeState() {}
    virtual void atPosition(const QPointF &) {}
    virtual tpMeasurement lastStepResult() const { return tpMeasurement(); }
    virtual int progressPercent() const { return 0; }
    virtual QString remainingText() const { return QString(); }
    virtual void guiNotificationDone() {}
    virtual QVector<QPointF> positions() const { return {}; }
    virtual void setDuration(int) {}
    virtual bool setImage(const QImage &) { return false; }
    virtual QString logFileName() const;
    virtual bool addMeasurement(const tpMeasurement &apRecord, bool *apBlockChanged);
    virtual tpMeasurement runStepBlock(tpMeasurementStep apStep);
    virtual tcImageDecorator *imageDecorator() const { return nullptr; }
    virtual void createImageDecorator(QWidget *) {}
    virtual QWidget *resultsWidget() const { return nullptr; }
    virtual bool peaksOk(const tpMeasurement &apRecord);
    virtual void cancel();
    virtual void setTrendMode(bool abOn);
    virtual void setLightingOn(int) {}
    virtual void startMeasurementSubClass() {}

    void start(const QDateTime &arTime);
    void setProcessingEnabled(bool abEnabled);
    bool isProcessingEnabled() const { return !mbDisableProcessing; }
    bool isTrendMode() const { return (mnFlags & eTrendMode) != 0; }
    void setFlags(int anFlags) { mnFlags = anFlags; }
    int flags() const { return mnFlags; }
    bool isCancelled() const { return mbCancelled; }
    int positionState() const { return mnPositionState; }
    QDateTime startTime() const { return mcStartTime; }
    tcCalcEngine *engine() const { return mpEngine; }

signals:
    void requestingGuiNotification(const QString &arMsg);
    void moveToPosition(const QPointF &arPosition);
    void measurementDone(bool abSuccess);
    void abort(const QString &arMsg);
    void errString(const QString &arMsg);
    void measurementInfo(const QString &arMsg);
    void peakError(int anPeaksRequired, int anPeaksFound);
    void computeDone(tpMeasurement apResult);
    void riAtPos2();
    void newState(const QString &arMsg);
    void logStep(tpMeasurementStep apStep);
    void mapBlockDone(int anIndex);
    void requestMeasurementStart();
    void resultsUpdated();
    void imageProcessingComplete();

protected:
    // Whole seconds since the start time (0 before any start).
    qint64 secondsSinceStart() const;
    // Percent of anDuration seconds passed since the start time; 0 for no duration.
    int progressOver(int anDuration) const;
    // "%1 remaining" until anDuration seconds after the start time.
    QString remainingOver(int anDuration) const;

    tcCalcEngine *mpEngine;
    bool mbCancelled = false;
    int mnPositionState = 1;
    QDateTime mcStartTime;
    bool mbDisableProcessing = false;
    int mnFlags = 0;
};

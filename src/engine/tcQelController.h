#pragma once

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QMutex>
#include <QPointer>
#include <QSharedPointer>

#include <memory>

#include "core/tcEllipse.h"
#include "core/tcLensType.h"
#include "engine/tcMeasurementController.h"
#include "vision/CWedgeDataList.h"
#include "vision/tcMilApplication.h"

class tcQelMeasurementStep;
class tcQelPlotSource;
class tcCircleFinder;
class tcQelImageDecorator;
class tcQelResultsWidget;
class tcLiveInfo;

// What the views show of a lens: 0 "NO LENS", 1 "LENS FOUND", 2 "LENS STABLE", 3 "OK TO SAVE".
enum teLensDetectState
{
    eNoLens = 0,
    eLensFound = 1,
    eLensStable = 2,
    eOkToSave = 3
};
Q_DECLARE_METATYPE(teLensDetectState)

// The measurement of one lens at a time: waits for a lens type and a settled lens outline, lets the
// operator centre the beam, turns every gauge record into a lens result averaged over its record window,
// waits for the PSag to settle, checks CT against the lens type's maximum and offers the FINAL record.
// Trend runs use it for timed series of results (bits of the flag word, see teTrendBits). Lives on the GUI
// thread; the lens data (current and last search) is read by the overlay and the result panel only through the
// accessors that take mcLensDataMutex, so they may read from any thread.
class tcQelController : public tcMeasurementController
{
    Q_OBJECT
public:
    enum teState
    {
        eIdle = 0,
        eWaitForDiamStability = 1,
        eLensSettled = 2,
        eLocatingCenter = 3,
        eMeasuringOpd = 4,
        eComplete = 5,
        eResetting = 6
    };

    // Trend options in the flag word besides the trend-mode bit.
    enum teTrendBits
    {
        eMoveToCenterAtStart = 1 << 1,
        eSampleEveryResult = 1 << 2,
        eSampleNeedsLens = 1 << 3,
        eSampleEveryDetection = 1 << 4
    };

    // One nominal diameter's outline from a lens search: a copy of what the finder reports, so that the
    // controller's changes (the stage centre) never reach other holders of the finder's result.
    // An edge point of a search in image pixels; mnIndex is -1 when the point takes no part in the fit.
    struct tsEdgePoint
    {
        QPointF mcPixel;
        int mnIndex = -1;
    };

    struct tsDiameterFit
    {
        int mnDiameterIndex = 0;
        tcEllipse mcEllipse; // image millimetres; the centre in stage millimetres once the search has finished
        double mnFitScore = 0.0;
        double mnDiameter = 0.0;
        QVector<tsEdgePoint> mvEdges;
    };

    // What the controller knows of the lens from one detection.
    struct tsLensData
    {
        tcEllipse mcEllipse; // centre in stage millimetres
        tpMeasurement mpMeasurement;
        double mnFitScore = 0.0;
        QDateTime mcTimestamp; // UTC, when the detection finished
        // Which detection this is; the clock's milliseconds cannot tell two detections of one millisecond apart.
        quint64 mnDetection = 0;
        QVector<tsDiameterFit> mvDiameterFits; // every diameter searched, in arrival order
        QVector<tpWedgeDataList> mvWedgeDataList; // the detector's edge data behind them (read only)
        QVector<double> mvLensDiameters;       // ascending
        // Keeps the record and the time stamp.
        void clear();
    };

    // The devices a lens measurement needs.
    enum teDevice
    {
        eCameraDevice = 1,
        eGaugeDevice = 2,
        eStageDevice = 4
    };

    static constexpr double cnDefaultSalineRI = 1.33465;

    explicit tcQelController(tcCalcEngine *apEngine);
    ~tcQelController() override;

    tpMeasurementStep currentStep() const override;
    void computeState() override;
    void atPosition(const QPointF &arPosition) override;
    int progressPercent() const override;
    QString remainingText() const override;
    void setDuration(int anSeconds) override { mnTrendDuration = anSeconds; }
    bool setImage(const QImage &arFrame) override;
    bool addMeasurement(const tpMeasurement &apRecord, bool *apBlockChanged) override;
    bool peaksOk(const tpMeasurement &apRecord) override;
    void cancel() override;
    void setTrendMode(bool abOn) override;
    void setLightingOn(int anOn) override { mbLightingOn = anOn > 0; }
    bool isLightingOn() const { return mbLightingOn; }
    void startMeasurementSubClass() override;
    // The overlay goes onto apParent when it is an image frame; the controller owns it.
    void createImageDecorator(QWidget *apParent) override;
    tcImageDecorator *imageDecorator() const override;
    // The result panel; made with the controller when the process shows widgets, else null.
    QWidget *resultsWidget() const override;
    tcQelResultsWidget *resultsPanel() const;

    // Rebuilds the steps from the settings; only when forced or while not idle.
    void reset(bool abForce);
    void setLensType(const tpLensType &apLensType);
    void setPeaksRequired(int anPeaks);
    void setNumAve(int anCount);
    void markSaved();
    // The lens whose result was saved last is still in place, and no measurement has started since.
    bool isSavedLensInPlace() const { return mbSavedLensInPlace; }
    // A device the measurement needs was lost (no images, no gauge) or is back. While one is lost no measurement
    // starts, the panel names it instead of the lens state, and no outline is drawn for a lens the camera no
    // longer shows. Devices count as present until told otherwise.
    void setDeviceLost(teDevice aeDevice, bool abLost);
    bool isDeviceLost(teDevice aeDevice) const { return (mnLostDevices & aeDevice) != 0; }
    // What the panel says while devices are lost ("NO CAMERA IMAGE", "NO GAUGE", "NO STAGE"); empty while none is.
    QString lostDevicesText() const;
    static QString stateName(int anState);
    static QString lensStateName(int anState);
    QString currentStateName() const { return stateName(meControllerState); }
    void updateResult();
    void updateDisplay();
    void computeLensState();

    // A lens search, as the lens detector reports it on the GUI thread: its start, one outline per nominal
    // diameter found (anDiameter: the outline's diameter with the lens type's "Diameter Coeffs"), its end.
    void beginDetection();
    void addDiameterFit(int anDiameterIndex, const tcEllipse &arOutline, double anFitScore, double anDiameter,
                        const QVector<tsEdgePoint> &arEdges = {});
    void finishDetection();
    // The diameter of an outline: major + minor semi-axis, with the lens type's "Diameter Coeffs" when one is set.
    double outlineDiameter(const tcEllipse &arOutline) const;
    // Moves the state between "Wait for diam stability" and "Lens Settled" and sets the lens state.
    void updateStability(const tcEllipse &arOutline);
    QList<tcEllipse> ellipseWindow() const { return mlEllipseWindow; }
    // A copy of the last finished search's outlines; the overlay reads it while painting.
    QVector<tsDiameterFit> getDiameterFits() const;
    // The lens series in the order "Diameter", "PSag (averaged)", "PSag (raw)", "ASag", "CT" (children).
    QList<tcQelPlotSource *> plotSources() const { return mlPlotSources; }

    tpMeasurement computeResult(const tpMeasurement &apRecord);
    tpMeasurement computeAveragedResult(const tpMeasurement &apResult, const tpMeasurement &apRecord);
    double computeCT(const tpMeasurement &apResult) const;
    double computeBce(const tpMeasurement &apResult) const;

    int state() const { return meControllerState; }
    int lensState() const { return meLensState; }
    tpLensType lensType() const { return mpLensType; }
    int peaksRequired() const { return mnPeaksRequired; }
    int numAve() const { return mnNumAve; }
    double salineRI() const { return mnSalineRI; }
    bool hasPeakError() const { return mbPeakError; }
    // A copy taken under the lens-data lock: the overlay reads it while painting.
    tcEllipse getLensEllipse() const;
    double getOOR() const;
    QList<tpMeasurement> recordWindow() const { return mlRecordWindow; }
    QSharedPointer<tcQelMeasurementStep> lensStep() const { return mpLensStep; }
    tsLensData lastData() const { return mcLastData; }
    tsLensData currentData() const { return mcCurrentData; }

    // The detector's edge data of the last finished search, for the overlay.
    QVector<tpWedgeDataList> getDiameterFitData() const;
    tcCircleFinder *circleFinder() const { return mpFinder; }

public slots:
    void requestMoveToCenter();
    // The detector's signals of one search, in this order (queued from its pool thread).
    void onLensDetectStart(MIL_ID anImg, tpLensType apLens);
    void updateDiameterFitData(tpWedgeDataList apWedge);
    void onLensDetectFinished();
    // An outline the detector found while searching; an invalid one changes nothing.
    void slot_ellipseFound(const tcEllipse &arOutline, double anScore);

signals:
    void ellipseFound(const tcEllipse &acEllipse, double anFitScore);
    void cuvetteTempStatus(double anValue, bool abTempInRange);
    void infoText(const QString &arText);
    void statsText(const QString &arText);
    void lensState(teLensDetectState aeState);
    void trendMeasurement(tpMeasurement apMeasurement);
    void diameterFitData(tpWedgeDataList apWedge);
    // A setting the controller read could not be used as stored (the text says what was used instead).
    void settingsWarning(const QString &arText);

protected:
    // The detection's results; lens detection fills them (and tests stand in for it).
    tsLensData mcCurrentData;
    tsLensData mcLastData;

private:
    // The BCE for the information text: empty when it cannot be computed (no diameter, pixels only).
    QString bceText(const tpMeasurement &apResult) const;
    void setState(int anState);
    void emitComputeDone(const tpMeasurement &apRecord, const char *apTag);
    void computeFinalResult(double anMaxCT);
    // The panel's text for scans of another number of surfaces (peaks) than the lens type has.
    QString surfaceCountText() const;
    // One trend sample: announce it, then measure again or end the run.
    void trendSample(const tpMeasurement &apRecord);
    bool passesWithoutLens() const;
    // A lens is in place while the last finished search found its outline and the lens is stable.
    bool isLensInPlace() const;
    // The record goes into the lens step and the result panel.
    void handToLensStep(const tpMeasurement &apRecord);
    bool isSampleInTrend() const;

    int meControllerState = eIdle;
    QMap<int, tpMeasurementStep> mcSteps;
    QSharedPointer<tcQelMeasurementStep> mpLensStep;
    int mnTrendDuration = 1;
    int mnPeaksRequired = 0;
    int mnNumAve = 3;
    bool mbLightingOn = true;
    bool mbMoveRequested = false;
    bool mbSearchFailed = false; // a diameter of the running search was not found: its other outlines are dropped
    tpLensType mpLensType;
    int mnNumEllipsesToAverage = 3;
    double mnMaxDiamSpan = 0.01;
    double mnMaxCenterSpan = 0.01;
    int meLensState = eNoLens;
    quint64 mnDetections = 0; // detections finished so far
    // The last record paired on its arrival with the outline of the lens in place; no later search rewrites it.
    tpMeasurement mpPairedRecord;
    bool mbPeakError = false;
    bool mbSavedLensInPlace = false;
    int mnLostDevices = 0; // teDevice bits
    int mnPeaksFound = 0; // of the last scan with the wrong number
    qint64 mnLastCtMessageMs = 0;
    double mnSalineRI = cnDefaultSalineRI;
    QList<tpMeasurement> mlRecordWindow;
    QList<tcEllipse> mlEllipseWindow;
    tcQelPlotSource *mpDiameterPlot;
    tcQelPlotSource *mpPSagRawPlot;
    tcQelPlotSource *mpPSagPlot;
    tcQelPlotSource *mpASagPlot;
    tcQelPlotSource *mpCTPlot;
    QList<tcQelPlotSource *> mlPlotSources;
    tcCircleFinder *mpFinder; // child; started on the global pool once per accepted frame
    QFuture<void> mcSearch;   // the detector's run on the pool; ended before the detector goes
    QPointer<tcQelResultsWidget> mpResultsWidget; // owned; forgotten when something else destroys it first
    std::unique_ptr<tcQelImageDecorator> mpImageDecorator;

protected:
    mutable QMutex mcLensDataMutex; // guards mcCurrentData and mcLastData against the overlay's reads
};

#pragma once

#include <QImage>
#include <QMap>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QVector>

#include "core/tcDebugSource.h"
#include "core/tcLensType.h"
#include "core/tcMeasurement.h"
#include "core/tcSettings.h"
#include "core/tsDataZar.h"
#include "vision/CWedgeDataList.h"

class QFile;
class QIODevice;
class QWidget;
class tcMeasurementController;
class tcQelController;
class tcSpotController;
class tcImageFrame;
class tcLiveInfo;

// The hub between the main window and the measurement controllers. Every gauge scan of the configured
// channel becomes a measurement record (gated peaks, path differences, temperatures, stage position,
// sequence number) that goes to the active controller, whose state machine then advances. It owns the
// trend, idle and lens controllers, relays their signals under its own names and keeps the per-work-request
// text log. GUI thread only: scans arrive through a queued connection, controller results are relayed queued
// so that they follow the scan that produced them.
class tcCalcEngine : public QObject, public tcDebugSource
{
    Q_OBJECT
public:
    enum teCalcMode
    {
        eTrendMode = 3,
        eLensMode = 4
    };
    Q_ENUM(teCalcMode)

    explicit tcCalcEngine(QObject *apParent = nullptr);
    ~tcCalcEngine() override;

    void loadSettings(const tpSettings &apSettings);
    void setLensType(const tpLensType &apLensType);
    tpLensType lensType() const { return mpLensType; }
    // Lens detection of a diameter verification looks for the artifact: the lens type "Diameter Verify" of the
    // settings file becomes current. Returns the lens type that was current before.
    tpLensType doDiameterVerify();
    // The verification has ended: the lens type from before comes back, unless another was chosen meanwhile.
    void endDiameterVerify(const tpLensType &apBefore);
    QVector<QPointF> activeThresholds() const { return mvActiveThresholds; }
    QVector<QPointF> gaugeThresholds() const { return mvGaugeThresholds; }

    void setPosition(const QPointF &arPosition) { mcPosition = arPosition; }
    QPointF position() const { return mcPosition; }
    void atPosition(const QPointF &arPosition);
    void setTempValues(const QMap<int, double> &arValues) { mcTemperatures = arValues; }
    const QMap<int, double> &tempValues() const { return mcTemperatures; }
    void setPlaybackMode(bool abOn) { mbPlayback = abOn; }
    bool isPlaybackMode() const { return mbPlayback; }
    void setPlaybackXS(double anValue) { mnPlaybackXS = anValue; }
    double playbackXS() const { return mnPlaybackXS; }
    // Zero-based gauge channel whose scans are measured.
    void setGaugeChannel(quint16 anChannel) { mnGaugeChannel = anChannel; }
    quint16 gaugeChannel() const { return mnGaugeChannel; }
    int sequenceCounter() const { return mnSequence; }
    QDateTime startTime() const { return mcStartTime; }

    // The run description; the main window writes it before every start.
    void setGroupName(const QString &arText) { mcGroupName = arText; }
    QString groupName() const { return mcGroupName; }
    void setLensNumber(const QString &arText) { mcLensNumber = arText; }
    QString lensNumber() const { return mcLensNumber; }
    void setLensId(const QString &arText) { mcLensId = arText; }
    QString lensId() const { return mcLensId; }
    void setOperatorName(const QString &arText) { mcOperatorName = arText; }
    QString operatorName() const { return mcOperatorName; }
    void setWorkRequestName(const QString &arText) { mcWorkRequestName = arText; }
    QString workRequestName() const { return mcWorkRequestName; }
    void setStartPosition(const QPointF &arPoint) { mcStartPosition = arPoint; }
    void setSecondPoint(const QPointF &arPoint) { mcSecondPoint = arPoint; }

    // duration in seconds; the middle three are not used.
    void setTrendParameters(int anDuration, int, int, int, int anFlags);
    void setProcessingEnabled(bool abEnabled);
    void setLightingOn(int anOn);
    // Every controller's overlay goes onto the frame, which shows the searched frame after each lens search.
    void attachImageFrame(tcImageFrame *apFrame);

    QWidget *resultsWidget() const;
    // Lets the live panel follow the lens controller's outlines, results and lens state; once, after construction.
    void connectLiveInfo(tcLiveInfo *apInfo);
    int progressPercent() const;
    QString remainingText() const;
    void guiNotificationDone();
    bool isTrendMode() const;

    // Opens (append) the engine log at the path, closing the current one; an empty path only closes.
    void setLogFile(const QString &arPath);
    QString logPath() const { return mcLogPath; }
    // The open engine log, or null. Steps and controllers write their records into it.
    QIODevice *logDevice() const;
    void appendToLog(const QString &arCaption, const tpMeasurement &apRecord);

    QString versionString() const;
    QString instrumentId() const;
    static QMap<QString, double> layerOpdMap(const QVector<QPointF> &arPeaks);
    static QMap<QString, double> xsOpdMap(const QVector<QPointF> &arPeaks);

    tcMeasurementController *activeController() const;
    QVector<tcMeasurementController *> controllers() const { return mvControllers; }
    tcQelController *lensController() const { return mpLensController; }
    tcSpotController *trendController() const { return mpTrendController; }
    tcMeasurementController *idleController() const { return mpIdleController; }
    QImage lastImage() const { return mcLastImage; }

public slots:
    void onNewZarData(tpDataZar apScan);
    bool setImage(const QImage &arFrame);
    void start(tcCalcEngine::teCalcMode aeMode);
    void cancel();
    void onComputeDone(tpMeasurement apResult);
    void onMeasureComplete();

signals:
    void logString(const QString &arMsg);
    void errString(const QString &arMsg);
    void abort(const QString &arMsg);
    void requestingGuiNotification(const QString &arMsg);
    void riAtPos2();
    void newState(const QString &arMsg);
    void newMeasurement(tpMeasurement apData);
    void moveToPosition(const QPointF &arPosition);
    void calcComplete(tpMeasurement apData);
    void measurementComplete(tpMeasurement apData);
    void trendMeasurement(tpMeasurement apData);
    void measurementInfo(const QString &arMsg);
    void peakError(int anPeaksRequired, int anPeaksFound);
    void QELMeasurementComplete(bool abSuccess);
    void MapMeasurementComplete(bool abSuccess);
    void sig_measure_started(QWidget *apResultsWidget);
    void markupImageAvailable(const QImage &arImage);
    void requestMeasurementStart();
    void infoText(const QString &arText);
    void statsText(const QString &arText);
    // The lens controller's edge data of each searched diameter (null when nothing was found).
    void diameterFitData(tpWedgeDataList apWedge);

private:
    void closeLogFile();
    // Once per log file: a file that cannot be opened or written is logged and shown, and measuring goes on.
    void reportLogFailure(const QString &arText);
    void checkLogWrites();
    QString startLogPath();

    QPointF mcPosition;
    quint16 mnGaugeChannel = 0;
    QMap<int, double> mcTemperatures;
    QVector<QPointF> mvGaugeThresholds;
    QVector<QPointF> mvActiveThresholds;
    QDateTime mcStartTime;
    int mnSequence = 0;
    tpLensType mpLensType;
    tpLensType mpDiameterVerifyLens; // current while a verification runs
    QString mcGroupName;
    QString mcLensNumber;
    QString mcLensId;
    QString mcOperatorName;
    QString mcWorkRequestName;
    QPointF mcStartPosition;
    QPointF mcSecondPoint;
    bool mbPlayback = false;
    double mnPlaybackXS = 1.0;
    tcSpotController *mpTrendController = nullptr;        // child
    tcMeasurementController *mpIdleController = nullptr;  // child
    tcQelController *mpLensController = nullptr;          // child
    QVector<tcMeasurementController *> mvControllers;     // trend, idle, lens
    QString mcLogPath;
    QPointer<QFile> mpLogFile; // child while open; deleted later when closed
    bool mbLogFailureReported = false;
    QImage mcLastImage;
};

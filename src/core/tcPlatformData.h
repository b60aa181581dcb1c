#pragma once

#include <QMap>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QStringList>
#include <QTransform>
#include <QVector>

#include "core/tcCameraCalibrationIface.h"
#include "core/tcDebugSource.h"
#include "core/tcLensType.h"
#include "core/tcSettings.h"

class tcDataLogger;

// The instrument's shared state: the user's rights and expert mode, due dates, the lens types, the latest
// temperatures, the camera calibration and the stage-to-camera geometry.
// Created and changed on the GUI thread only. Lens detection reads the camera calibration and
// pixelsPerMm() from pool threads; both change only in loadSettings() and loadOrthogonalPoints().
class tcPlatformData : public QObject, public tcDebugSource
{
    Q_OBJECT
public:
    // One reference point of the stage-to-camera geometry: where the camera sees a stage position.
    struct tsCalPoint
    {
        QPointF mcPointPX; // camera coordinates
        QPointF mcPointMM; // stage millimetres
    };

    // The process's one object, created on first use and destroyed at exit.
    static tcPlatformData *instance();

    // Decides the user's rights once, here. The process uses instance(); tools and tests may make their own.
    explicit tcPlatformData(QObject *apParent = nullptr);
    ~tcPlatformData() override;

    // Rights
    bool isAuthorized() const { return mbAuthorized; }
    bool isExpertAllowed() const { return mbExpertAllowed; }
    bool isExpertMode() const { return mbExpertMode; }
    void setExpertMode(bool abOn);
    QString userName() const { return mcUserName; }
    // The operator and expert groups the settings name and this machine lacks, for start-up to show; empty when
    // both exist.
    QString groupsNotice() const { return mcGroupsNotice; }

    // Instrument
    QDateTime calibrationDate() const;
    bool calibrationValid(bool &arWarn, int *apDays = nullptr) const;
    bool diamVerifyValid(bool &arWarn, int *apDays = nullptr) const;
    QString instrumentId() const;
    int mainTemperatureChannel() const;
    QStringList temperatureChannelNames() const;
    static quint64 totalPhysicalMemory();

    // Temperatures, latest per channel
    void setTemperature(int anChannel, double arValue);
    QMap<int, double> temperatures() const { return mcTemperatures; }

    // Null when no imaging provider was installed, and after shutdown.
    tcCameraCalibrationIface *cameraCalibration() const { return mpCameraCalibration; }
    // Image positions and lengths are millimetres only then; before, they are pixels.
    bool isCameraCalibrated() const;
    // Why no stage move is taken from an image position while the camera is not calibrated.
    static QString uncalibratedMoveText();
    // Installed once by the program before the platform data is made; objects made later get a calibration.
    static void setImagingProvider(const tsImagingProvider &arProvider);
    // Where the temperature channel names come from (the temperature monitor, once it exists).
    static void setChannelNameSource(std::function<QStringList()> afSource);
    void setDataLogger(tcDataLogger *apLogger) { mpDataLogger = apLogger; }
    tcDataLogger *dataLogger() const { return mpDataLogger; }
    QPointF homePosition() const { return QPointF(mrHomeX, mrHomeY); }

    // Lens types
    void loadLensTypes(const QString &arPath = QString());
    QVector<tpLensType> lensTypes() const { return mcLensTypes; }
    tpLensType findLensType(const QString &arName) const;
    QString lensTypesVersion() const;

    // Stage-to-camera geometry
    QVector<tsCalPoint> referencePoints() const { return mcCalPoints; }
    void setCalPoint(int anIndex, const QPointF &arPointPX, const QPointF &arPointMM);
    void saveCamOffsets(tpSettings apSettings = tpSettings());
    void loadOrthogonalPoints();
    void computeTransform();
    QPointF mapMilToXy(const QPointF &arPoint) const;
    QPointF mapPixelToXy(const QPointF &arPoint) const;
    QRectF mapPixelToXy(const QRectF &arRect) const;
    QPointF mapXyToPixel(const QPointF &arPoint) const;
    QRectF mapXyToPixel(const QRectF &arRect) const;
    double pixelsPerMm() const { return mrPixelsPerMm; }
    QTransform realToPixTransform() const { return mcRealToPixTransform; }
    QTransform pixToRealTransform() const { return mcPixToRealTransform; }

    void loadSettings(tpSettings apSettings = tpSettings());
    // The stored reference points ("CamOffsets") made live again, without the rest of loadSettings.
    void loadCamOffsets(const tpSettings &arSettings);

    // Releases the camera calibration and then the image-processing library; once, at process exit.
    static void shutdown();

signals:
    void lensTypesChanged();
    void error(const QString &arText);
    void calibrationChanged();
    void expertModeSet(bool abOn);
    // A channel's temperature was read (setTemperature).
    void temperatureChanged(int anChannel, double anValue);

private:
    void releaseImaging();
    bool dueCheck(const char *apDateKey, const char *apIntervalKey, const char *apWarnKey, bool &arWarn,
                  int *apDays) const;
    void loadPixelsPerMm(const tpSettings &arSettings);

    QVector<tpLensType> mcLensTypes;
    double mrHomeX = 12.0;
    double mrHomeY = 12.0;
    QVector<tsCalPoint> mcCalPoints;
    QTransform mcRealToPixTransform;
    QTransform mcPixToRealTransform;
    double mrPixelsPerMm = 152.7;
    QMap<int, double> mcTemperatures;
    tcCameraCalibrationIface *mpCameraCalibration = nullptr; // Qt child; null after shutdown
    tcDataLogger *mpDataLogger = nullptr; // not owned
    bool mbExpertMode = false;
    QString mcUserName;
    QString mcGroupsNotice;
    bool mbAuthorized = false;
    bool mbExpertAllowed = false;
};

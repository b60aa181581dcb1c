#pragma once

#include <QPointF>
#include <QReadWriteLock>
#include <QRectF>
#include <QSize>
#include <QVector>
#include <atomic>
#include <memory>
#include <QString>

#include "core/tcCameraCalibrationIface.h"
#include "core/tcDebugSource.h"
#include "core/tcEllipse.h"
#include "core/tcSettings.h"
#include "vision/tcMilApplication.h"

class QImage;

// The camera calibration: image pixels to calibrated coordinates in millimetres. The platform data owns the
// one object. Until a calibration is loaded every mapping hands its input back unchanged and isCalibrated()
// says so; the mappings only read, so lens detection may use them from pool threads.
class tcCameraCalibration : public tcCameraCalibrationIface, public tcDebugSource
{
    Q_OBJECT
public:
    explicit tcCameraCalibration(QObject *apParent = nullptr);
    ~tcCameraCalibration() override;

    // Restores the saved calibration: group "CameraCalibration" and "camera_calibration.dat" beside the
    // settings file.
    void loadSettings(const tpSettings &arSettings) override;

    bool isCalibrated() const override;

    // Pixels per millimetre of the calibration; without one, the platform data's value (with a warning).
    double getPixelsPerMM() const override;
    // ... of a given calibration (0 = the installed one), measured along the image diagonal.
    double getPixelsPerMM(MIL_ID anCalibration) const;
    // The installed calibration; 0 = none.
    MIL_ID calibrationId() const;

    // Calibrates from an image of the dot grid; returns the new calibration (not installed; the caller saves
    // or frees it) or 0, with "Calibration successful." or the failure in arMessage. apCancel set by another
    // thread gives the dot search up (0 follows soon).
    MIL_ID doCalibration(const QImage &arImage, QString &arMessage, const std::atomic<bool> *apCancel = nullptr);
    // Writes the calibration to the calibration file (the previous file kept as ".bak") and installs it only
    // when the file was written; a failed save changes nothing. Takes ownership of anCalibration either way.
    bool saveCalibration(MIL_ID anCalibration);
    // Centres of the dark dots of the given diameter (mm); false when none or more than 2500 were found, or
    // when apCancel was set meanwhile (by another thread).
    bool findGridPattern(MIL_ID anImage, double anDotDiameterMm, QVector<QPointF> &arPoints,
                         const std::atomic<bool> *apCancel = nullptr) const;
    // Columns (width) and rows (height) of the grid the points form; (-1, -1) when none.
    QSize computeGridDimensions(const QVector<QPointF> &arPoints, double anTolerance) const;
    // The image resampled through a calibration (0 = the installed one); a copy when there is none.
    QImage calibrateImage(const QImage &arImage, MIL_ID anCalibration = 0) const;
    // A new buffer resampled through the installed calibration (the caller frees it), or the input itself.
    MIL_ID calibrateImage(MIL_ID anImage) const;

    // Laser spot finder. The spot's centre in world millimetres (pixels when not calibrated); (0, 0) when not
    // found. anIndex only names the working images.
    QPointF findLaser(MIL_ID anImage, double anSpotMm, int anIndex);
    QPointF findLaser(const QImage &arImage, double anSpotMm, int anIndex);
    // One bright ellipse of about the spot's size; an empty ellipse when none.
    tcEllipse findLaserEllipse(MIL_ID anImage, double anSpotMm) const;
    // Mean world position of the image's non-zero pixels; (0, 0) when none or not an 8-bit grey image.
    QPointF computeCentroid(MIL_ID anImage) const;
    // The frame subtracted before each search (taken with the spot away); freeBackground drops it.
    void setBackground(const QImage &arImage);
    void freeBackground();
    int threshold() const;
    // Also writes the root key "IMAGE_THRESHOLD_VALUE" at once.
    void setThreshold(int anThreshold);
    // Working images of the finder on or off until the next settings load.
    void saveCalTempImages(bool abOn);
    QString saveCalTempImage(MIL_ID anImage, const QString &arName, int anIndex) const;

    QPointF mapPixelToMil(const QPointF &arPoint) const override;
    QRectF mapPixelToMil(const QRectF &arRect) const override;
    QPointF mapMilToPixel(const QPointF &arPoint) const override;
    QRectF mapMilToPixel(const QRectF &arRect) const override;

    // Path of the calibration file; empty before the settings were loaded.
    QString getCalibrationFile() const override { return mcCalibrationFile; }

    // Lengths between millimetres and pixels at the calibration's scale; unchanged while not calibrated.
    double mmToPixels(double anMM) const;
    double pixelsToMM(double anPixels) const;

    // Buffer helpers of the image-processing layer; usable from any thread.
    // A grey buffer of the image: a copy (freed by the caller) or, with abCopy false, a view of the image's own
    // memory valid while the image lives unchanged. Deeper images are converted to grey first (always a copy).
    static MIL_ID qImageToMil(const QImage &arImage, bool abCopy);
    static QImage milToQImage(MIL_ID anImage);
    static QString milImageInfo(MIL_ID anImage);
    // Writes a TIFF file into the folder of the current image run (startImageRun; one is started when none has
    // been in this process) under the file-name part of arName, or a time stamp when empty; an existing file is
    // kept as ".bak". Returns the path, empty when the file was not written.
    static QString saveMilImage(MIL_ID anImage, const QString &arName);
    // Where the runs' folders go: arFolder, or, when empty (the default), the folder "calibration" beside the
    // settings file.
    static void setImageFolder(const QString &arFolder);
    static QString imageFolder();
    // The images saved from now on form a new run: a folder of imageFolder named by the time of its first
    // image ("yyyy-MM-dd_HH-mm-ss"). Only the newest kKeptImageRuns run folders are kept.
    static void startImageRun();
    static constexpr int kKeptImageRuns = 3;
    static bool isImageCalibrated(MIL_ID anImage);

    // Held by a lens search for its whole run: the installed calibration is not replaced meanwhile (a
    // replacement waits for the search to end). A null calibration guards nothing.
    class tcUseGuard
    {
    public:
        explicit tcUseGuard(const tcCameraCalibration *apCalibration);
        ~tcUseGuard();
        tcUseGuard(const tcUseGuard &) = delete;
        tcUseGuard &operator=(const tcUseGuard &) = delete;

    private:
        const tcCameraCalibration *mpCalibration;
    };

    static const char *const kCalibrationFileName;

private:
    struct tcCameraCalibrationPrivate;
    std::unique_ptr<tcCameraCalibrationPrivate> d;
    QString mcCalibrationFile;
    // Guards the installed calibration: read by searches and mappings (also from pool threads), written when
    // it is replaced. Recursive: a search holds it while it maps points.
    mutable QReadWriteLock mcInstallLock{QReadWriteLock::Recursive};
    double mnPixelsPerMM = 0.0;
};

#pragma once

#include <QPointF>
#include <QReadWriteLock>
#include <QRectF>
#include <QString>

#include "core/tcCameraCalibrationIface.h"
#include "core/tcDebugSource.h"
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

    bool isCalibrated() const override { return mbCalibrated; }

    // Pixels per millimetre of the calibration; without one, the platform data's value (with a warning).
    double getPixelsPerMM() const override;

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
    // Writes a TIFF file into the folder set by setImageFolder (else the user's Documents folder) under the
    // file-name part of arName, or a time stamp when empty; an existing file is kept as ".bak". Returns the path, empty
    // when the file was not written.
    static QString saveMilImage(MIL_ID anImage, const QString &arName);
    static void setImageFolder(const QString &arFolder);
    static QString imageFolder();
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
    QString mcCalibrationFile;
    mutable QReadWriteLock mcInstallLock; // read by searches, written when the calibration is replaced
    bool mbCalibrated = false;
    double mnPixelsPerMM = 0.0;
};

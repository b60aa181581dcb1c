#pragma once

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>

#include "core/tcDebugSource.h"
#include "core/tcSettings.h"

// The camera calibration: image pixels to calibrated coordinates in millimetres. The platform data owns the
// one object. Until a calibration is loaded every mapping hands its input back unchanged and isCalibrated()
// says so; the mappings only read, so lens detection may use them from pool threads.
class tcCameraCalibration : public QObject, public tcDebugSource
{
    Q_OBJECT
public:
    explicit tcCameraCalibration(QObject *apParent = nullptr);
    ~tcCameraCalibration() override;

    // Restores the saved calibration: group "CameraCalibration" and "camera_calibration.dat" beside the
    // settings file.
    void loadSettings(const tpSettings &arSettings);

    bool isCalibrated() const { return mbCalibrated; }

    // Pixels per millimetre of the calibration; without one, the platform data's value (with a warning).
    double getPixelsPerMM() const;

    QPointF mapPixelToMil(const QPointF &arPoint) const;
    QRectF mapPixelToMil(const QRectF &arRect) const;
    QPointF mapMilToPixel(const QPointF &arPoint) const;
    QRectF mapMilToPixel(const QRectF &arRect) const;

    // Path of the calibration file; empty before the settings were loaded.
    QString getCalibrationFile() const { return mcCalibrationFile; }

    static const char *const kCalibrationFileName;

private:
    QString mcCalibrationFile;
    bool mbCalibrated = false;
};

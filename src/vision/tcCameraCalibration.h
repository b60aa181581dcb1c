#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>

#include "core/tcCameraCalibrationIface.h"
#include "core/tcDebugSource.h"
#include "core/tcSettings.h"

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

    static const char *const kCalibrationFileName;

private:
    QString mcCalibrationFile;
    bool mbCalibrated = false;
};

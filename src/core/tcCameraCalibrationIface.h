#pragma once

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>

#include "core/tcSettings.h"

// What the platform data needs of the camera calibration. The vision subsystem implements it and registers
// how the one object is made and how the image-processing library is released (tsImagingProvider), so the
// platform data can own the calibration without depending on the subsystem above it.
// The mappings only read: lens detection may call them from pool threads.
class tcCameraCalibrationIface : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~tcCameraCalibrationIface() override = default;

    // Restores the saved calibration that belongs to this settings file.
    virtual void loadSettings(const tpSettings &arSettings) = 0;
    virtual bool isCalibrated() const = 0;
    // Pixels per millimetre of the calibration; without one, the platform data's value (with a warning).
    virtual double getPixelsPerMM() const = 0;
    // Image pixels to calibrated millimetres and back; the input unchanged while uncalibrated.
    virtual QPointF mapPixelToMil(const QPointF &arPoint) const = 0;
    virtual QRectF mapPixelToMil(const QRectF &arRect) const = 0;
    virtual QPointF mapMilToPixel(const QPointF &arPoint) const = 0;
    virtual QRectF mapMilToPixel(const QRectF &arRect) const = 0;
    // Path of the calibration file; empty before the settings were loaded.
    virtual QString getCalibrationFile() const = 0;
};

// How the camera calibration is made (parented to the platform data) and how the image-processing library is
// released after it at exit.
struct tsImagingProvider
{
    std::function<tcCameraCalibrationIface *(QObject *)> mfCreateCalibration;
    std::function<void()> mfShutdown;
};

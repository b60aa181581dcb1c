#include "vision/tcCameraCalibration.h"

#include <QFileInfo>

#include "core/tcPlatformData.h"

const char *const tcCameraCalibration::kCalibrationFileName = "camera_calibration.dat";

tcCameraCalibration::tcCameraCalibration(QObject *apParent) : tcCameraCalibrationIface(apParent), tcDebugSource("tcCameraCalibration") {}

tcCameraCalibration::~tcCameraCalibration() = default;

void tcCameraCalibration::loadSettings(const tpSettings &arSettings)
{
    tpSettings cSettings = arSettings ? arSettings : tcSettings::getSettings();
    mcCalibrationFile =
        QFileInfo(cSettings->fileName()).absolutePath() + QLatin1Char('/') + QLatin1String(kCalibrationFileName);
    // Calibrations are made and read by the camera-calibration procedure of the vision subsystem, which this
    // program does not contain yet: a file that is there is left alone and the camera stays uncalibrated.
    mbCalibrated = false;
    if (QFileInfo(mcCalibrationFile).isFile())
        qWarning() << "tcCameraCalibration::loadSettings"
                   << "calibration file" << mcCalibrationFile
                   << "not loaded: no camera calibration procedure in this program; camera uncalibrated";
    DBGLINE(1) << "file=" << mcCalibrationFile << "calibrated=" << mbCalibrated;
}

double tcCameraCalibration::getPixelsPerMM() const
{
    const tcPlatformData *pData = qobject_cast<const tcPlatformData *>(parent());
    const double rDefault = pData ? pData->pixelsPerMm() : 0.0;
    qWarning() << "System not calibrated, returning default value of" << rDefault;
    return rDefault;
}

QPointF tcCameraCalibration::mapPixelToMil(const QPointF &arPoint) const
{
    return arPoint;
}

QRectF tcCameraCalibration::mapPixelToMil(const QRectF &arRect) const
{
    return QRectF(mapPixelToMil(arRect.topLeft()), mapPixelToMil(arRect.bottomRight()));
}

QPointF tcCameraCalibration::mapMilToPixel(const QPointF &arPoint) const
{
    return arPoint;
}

QRectF tcCameraCalibration::mapMilToPixel(const QRectF &arRect) const
{
    return QRectF(mapMilToPixel(arRect.topLeft()), mapMilToPixel(arRect.bottomRight()));
}

double tcCameraCalibration::mmToPixels(double anMM) const
{
    return isCalibrated() ? anMM * mnPixelsPerMM : anMM;
}

double tcCameraCalibration::pixelsToMM(double anPixels) const
{
    return isCalibrated() && mnPixelsPerMM > 0 ? anPixels / mnPixelsPerMM : anPixels;
}

tcCameraCalibration::tcUseGuard::tcUseGuard(const tcCameraCalibration *apCalibration) : mpCalibration(apCalibration)
{
    if (mpCalibration)
        mpCalibration->mcInstallLock.lockForRead();
}

tcCameraCalibration::tcUseGuard::~tcUseGuard()
{
    if (mpCalibration)
        mpCalibration->mcInstallLock.unlock();
}

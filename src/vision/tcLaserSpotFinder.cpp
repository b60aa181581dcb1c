// The laser spot finder of the camera calibration.

#include <QDateTime>
#include <QImage>
#include <QLineF>
#include <cmath>

#include "core/tcPlatformData.h"
#include "core/tcScopeTimer.h"
#include "platform/vision/tnMilImage.h"
#include "platform/vision/tnMilModel.h"
#include "vision/tcCameraCalibration.h"
#include "vision/tcCameraCalibrationPrivate.h"

namespace
{
// Point at distance r from c in the direction anAngle, in degrees counter-clockwise as seen on
// screen. Image y grows downwards, hence the minus: r = 10 at 90 degrees from (100, 100) gives
// (100, 90).
QPointF polar(const QPointF &c, double r, double anAngle)
{
    const double t = anAngle * M_PI / 180.0;
    return c + QPointF(r * std::cos(t), -r * std::sin(t));
}
} // namespace

// Converts the image into a temporary buffer for the overload below and frees it afterwards, since
// that overload leaves its input to the caller. A failed conversion gives the same null point as a
// spot that was not found.
QPointF tcCameraCalibration::findLaser(const QImage &arImage, double anSpotMm, int anIndex)
{
    const MIL_ID nImage = qImageToMil(arImage, true);
    if (!nImage)
        return QPointF();
    const QPointF cResult = findLaser(nImage, anSpotMm, anIndex);
    tnMil::objFree(nImage);
    return cResult;
}

// Tries up to three ways in turn: an ellipse model on the grey image, the same model on the
// thresholded image, then the centroid of the thresholded pixels. The two model searches run only
// when MIL/find_laser_ellipse is set; a missing setting reads as false and leads straight to the
// centroid. A null point means that nothing was found.
QPointF tcCameraCalibration::findLaser(MIL_ID anImage, double anSpotMm, int anIndex)
{
    tcScopeTimer cTimer(QStringLiteral("tcCameraCalibration::findLaser"), debugLevel());
    QPointF cResult;
    const bool bEllipse = tcSettings::getSettings()->value(QStringLiteral("MIL/find_laser_ellipse")).toBool();
    // The search runs on the camera's own pixels and only the spot's centre is mapped to world units: the same
    // point the resampled image would give, without its interpolation.
    if (!isCalibrated()) {
        // Only logged: the search goes on, and findLaserEllipse then returns its result in pixels.
        DBGLINE(0) << "SYSTEM IS NOT CALIBRATED";
    }
    const MIL_ID nSystem = tcMilApplication::systemId();
    tnMil::tsBufInfo cInfo;
    if (!tnMil::bufInquire(anImage, cInfo))
        return cResult;
    // nWork only points at the image being searched, either the caller's or nSub, and is never
    // freed under that name. The other three are owned here and stay 0 until their step runs.
    MIL_ID nWork = anImage, nSub = 0, nRank = 0, nBinary = 0;
    if (d->mnBackground) {
        nSub = tnMil::bufAlloc(nSystem, cInfo.mnWidth, cInfo.mnHeight, 1);
        // The absolute difference keeps what differs from the background in either direction. If
        // the allocation or the subtraction fails, the search continues on the unsubtracted image.
        if (nSub && tnMil::imSubtractAbs(anImage, d->mnBackground, nSub)) {
            saveCalTempImage(nSub, QStringLiteral("sub"), -1);
            nWork = nSub;
        }
    }
    // Run only when a binary image is needed. It captures by reference, so it works on the
    // subtracted image when there is one. The median comes before the threshold because a lone
    // bright pixel would otherwise survive and pull the centroid.
    auto binarise = [&]() {
        nRank = tnMil::bufAlloc(nSystem, cInfo.mnWidth, cInfo.mnHeight, 1);
        nBinary = tnMil::bufAlloc(nSystem, cInfo.mnWidth, cInfo.mnHeight, 1);
        tnMil::imMedian3x3(nWork, nRank);
        tnMil::imBinarize(nRank, nBinary, d->mnThreshold);
    };
    if (bEllipse) {
        const tcEllipse cGrey = findLaserEllipse(nWork, anSpotMm);
        // findLaserEllipse reports a miss as a default ellipse, so the major radius, not the
        // centre, tells a hit.
        if (cGrey.getMajorRadius() > 0) {
            cResult = cGrey.getCenter();
        } else {
            qWarning() << "tcCameraCalibration::findLaser" << "Unable to locate laser in grey image trying binary";
            binarise();
            const tcEllipse cBinary = findLaserEllipse(nBinary, anSpotMm);
            if (cBinary.getMajorRadius() > 0)
                cResult = cBinary.getCenter();
        }
    }
    // Reached with a null point both when the model searches failed and when they were switched
    // off.
    if (cResult.isNull()) {
        qWarning() << "tcCameraCalibration::findLaser" << "Unable to locate laser using MIL GMF... resorting to centroid";
        // Without the model searches there is no binary image yet: the working image thresholded the same way.
        if (!nBinary)
            binarise();
        cResult = computeCentroid(nBinary);
    }
    // Saved after the search because the file names carry the position found: (12.5, 3.25) with
    // index 4 gives rank_12.500_3.250_4.tif.
    if (d->mbSaveTempImages) {
        if (nSub)
            saveCalTempImage(nSub, QStringLiteral("sub"), anIndex);
        if (nRank) {
            const QString cAt = QStringLiteral("%1_%2").arg(cResult.x(), 0, 'f', 3).arg(cResult.y(), 0, 'f', 3);
            saveCalTempImage(nRank, QStringLiteral("rank_%1").arg(cAt), anIndex);
            saveCalTempImage(nBinary, QStringLiteral("binned_%1").arg(cAt), anIndex);
        }
        saveCalTempImage(anImage, QStringLiteral("src"), anIndex);
    }
    // A failed frame is handed over for saving whatever mbSaveTempImages says, under a name with
    // the current time.
    if (cResult.isNull()) {
        const QString cName = QStringLiteral("beamloc_fail_%1").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")));
        const QString cPath = saveCalTempImage(anImage, cName, anIndex);
        qWarning() << "tcCameraCalibration::findLaser" << "Unable to locate beam in image. saved as" << cPath;
    } else {
        DBGLINE(0) << QStringLiteral("%1\n%2,%3").arg(milImageInfo(nBinary ? nBinary : nWork)).arg(cResult.x()).arg(cResult.y());
    }
    // Only the buffers allocated above are released; anImage stays with the caller.
    tnMil::objFree(nRank);
    tnMil::objFree(nBinary);
    tnMil::objFree(nSub);
    return cResult;
}

// Looks for one bright, round spot of the nominal diameter anSpotMm. The centre and radii come
// back in world units if the image or the camera is calibrated, otherwise in pixels.
tcEllipse tcCameraCalibration::findLaserEllipse(MIL_ID anImage, double anSpotMm) const
{
    const bool bImageCalibrated = isImageCalibrated(anImage);
    double x = anSpotMm;
    if (!bImageCalibrated) {
        DBGLINE(2) << "IMAGE IS NOT CALIBRATED";
        const tcPlatformData *pData = qobject_cast<const tcPlatformData *>(parent());
        // The model size has to be in the units of the image: a 0.5 mm spot at 40 pixels per mm is
        // searched as 20 pixels. The parent's platform data is preferred, and the shared instance
        // serves when the parent is of another type or null.
        x = anSpotMm * (pData ? pData : tcPlatformData::instance())->pixelsPerMm();
    }
    tnMil::tsEllipseModel cModel;
    cModel.mnWidth = cModel.mnHeight = x;
    cModel.mePolarity = tnMil::eBrightInside;
    cModel.mnMaxOccurrences = 1;
    const std::vector<tnMil::tsOccurrence> vFound = tnMil::modFindEllipses(anImage, cModel);
    if (vFound.empty())
        return tcEllipse();
    const tnMil::tsOccurrence &o = vFound.front();
    const QPointF c(o.mnCx, o.mnCy);
    // Nothing to map: the match is already in world units, or there is no calibration to map with.
    // The match gives full axis lengths, so they are halved to radii.
    if (bImageCalibrated || !isCalibrated())
        return tcEllipse(c, o.mnAngle, o.mnMajor / 2, o.mnMinor / 2);
    // A pixel length has no fixed world length if the scale varies over the image. Each radius is
    // therefore measured by mapping the end point of its axis and taking the distance to the
    // mapped centre; the minor axis lies 90 degrees from the major one.
    const QPointF m = mapPixelToMil(c);
    return tcEllipse(m, o.mnAngle, QLineF(m, mapPixelToMil(polar(c, o.mnMajor / 2, o.mnAngle))).length(),
                     QLineF(m, mapPixelToMil(polar(c, o.mnMinor / 2, o.mnAngle + 90))).length());
}

// Mean position of all non-zero pixels, each with the same weight whatever its value. Needs a
// single-band 8-bit buffer with host access and returns a null point otherwise.
QPointF tcCameraCalibration::computeCentroid(MIL_ID anImage) const
{
    tnMil::tsBufInfo cInfo;
    if (!tnMil::bufInquire(anImage, cInfo) || !cInfo.mpHost) {
        qWarning() << "tcCameraCalibration::computeCentroid" << "Image ID" << anImage << "unable to access pixel data!";
        return QPointF();
    }
    if (cInfo.mnBands != 1 || cInfo.mnBitsPerPixel != 8) {
        qWarning() << "tcCameraCalibration::computeCentroid" << "Image ID" << anImage << "is incorrect format must be 8bpp"
                   << "bands=" << cInfo.mnBands << "depth=" << cInfo.mnBitsPerPixel;
        return QPointF();
    }
    double sx = 0, sy = 0;
    qint64 n = 0;
    for (int y = 0; y < cInfo.mnHeight; ++y) {
        // Rows are stepped by the pitch, which may exceed the width when rows are padded.
        const uchar *p = cInfo.mpHost + y * cInfo.mnPitchBytes;
        for (int x = 0; x < cInfo.mnWidth; ++x)
            if (p[x]) {
                // Each pixel is mapped before averaging; with a non-linear mapping, mapping the
                // mean pixel would give another point.
                const QPointF q = mapPixelToMil(QPointF(x, y));
                DBGLINE(3) << x << y << p[x] << "->" << q;
                sx += q.x();
                sy += q.y();
                ++n;
            }
    }
    // An all-black image has n = 0; the null point avoids the division and tells findLaser that
    // there is no spot.
    return n ? QPointF(sx / double(n), sy / double(n)) : QPointF();
}

// Replaces the image that findLaser subtracts. The old buffer is freed first because its id is
// overwritten below; if the conversion fails the id is 0 and findLaser works without subtraction.
void tcCameraCalibration::setBackground(const QImage &arImage)
{
    freeBackground();
    // A new background starts a stage calibration: its images go into a folder of their own.
    startImageRun();
    // Kept in the camera's pixels, as the frames it is subtracted from.
    d->mnBackground = qImageToMil(arImage, true);
    if (d->mbSaveTempImages && d->mnBackground)
        saveCalTempImage(d->mnBackground, QStringLiteral("background"), -1);
    DBGLINE(1) << "Setting background Image" << milImageInfo(d->mnBackground);
}

// Resetting the id makes a second call harmless and turns the subtraction in findLaser off.
void tcCameraCalibration::freeBackground()
{
    if (!d->mnBackground)
        return;
    DBGLINE(1) << "Freeing background Image" << milImageInfo(d->mnBackground);
    tnMil::objFree(d->mnBackground);
    d->mnBackground = 0;
}

int tcCameraCalibration::threshold() const
{
    return d->mnThreshold;
}

// Takes effect at the next thresholding in findLaser and is written to the settings at once.
void tcCameraCalibration::setThreshold(int anThreshold)
{
    d->mnThreshold = anThreshold;
    tpSettings cSettings = tcSettings::getSettings();
    cSettings->setValue(QStringLiteral("IMAGE_THRESHOLD_VALUE"), anThreshold);
    cSettings->sync();
}

void tcCameraCalibration::saveCalTempImages(bool abOn)
{
    qInfo() << "tcCameraCalibration::saveCalTempImages" << "tcCameraCalibration::saveCalTempImages" << "abOn=" << abOn;
    d->mbSaveTempImages = abOn;
}

// Builds the file name: "sub" with index 3 gives sub_3.tif, and index -1 leaves the suffix out,
// giving sub.tif. An empty name is replaced by the current time.
QString tcCameraCalibration::saveCalTempImage(MIL_ID anImage, const QString &arName, int anIndex) const
{
    const QString cName = arName.isEmpty() ? QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")) : arName;
    return saveMilImage(anImage, QStringLiteral("%1%2.tif").arg(cName, anIndex == -1 ? QString() : QStringLiteral("_%1").arg(anIndex)));
}

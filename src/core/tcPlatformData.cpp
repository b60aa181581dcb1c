/*
 * Keeps the application-wide instrument state: user rights, due dates, lens types, temperatures
 * and the mapping between camera pixels and stage positions. The constructor settles the rights
 * and creates the camera calibration, so the imaging provider has to be set before the first
 * instance() call. loadSettings() then reads the scale, home position, calibration points and lens
 * types. Three point pairs feed computeTransform(), which builds the stage-to-image transform and
 * its inverse; the mapping methods combine these with the camera calibration when it is valid.
 * Changes are announced through signals.
 */
#include "core/tcPlatformData.h"

#include <QFileInfo>
#include <QGlobalStatic>
#include <QLineF>

#include <climits>
#include <cmath>

#include "core/tcEventLog.h"
#include "core/tcUserGroups.h"
#include "platform/posix/memory.h"

// Created on first use, which runs the user and group lookup in the constructor.
Q_GLOBAL_STATIC(tcPlatformData, gcPlatformData)

namespace
{
// computeTransform() reads points 0, 1 and 2 by index, so the point list must hold at least this
// many.
const int kCalPointCount = 3;
// Smallest stage distance used as a divisor; coinciding stage points would otherwise divide by
// zero.
const double kMinStageLength = 0.0001;
// Smallest scale factor. A factor of zero would flatten an axis and leave the transform without an
// inverse.
const double kMinRatio = 0.01;

// Replaces NaN and infinity only. A missing setting reads as 0.0, which is finite and passes
// through.
double finiteOr(double arValue, double arFallback)
{
    return std::isfinite(arValue) ? arValue : arFallback;
}

// Angle of a line to the +X axis, counter-clockwise in image terms (QLineF::angleTo).
double angleToX(const QLineF &arLine)
{
    // In image coordinates, where y grows downwards, a line pointing straight down gives 90 and
    // one along +X gives 0. This is the sense in which QTransform::rotate() turns, so the
    // difference of two such angles can be passed to it directly.
    return arLine.angleTo(QLineF(0.0, 0.0, 1.0, 0.0));
}

// Both are set on the GUI thread, before or while the objects that use them live there.
tsImagingProvider &imagingProvider()
{
    // A local static exists from the first call on, so a provider can be set before the platform
    // object is made.
    static tsImagingProvider sProvider;
    return sProvider;
}

std::function<QStringList()> &channelNameSource()
{
    static std::function<QStringList()> sSource;
    return sSource;
}
} // namespace

tcPlatformData *tcPlatformData::instance()
{
    // Q_GLOBAL_STATIC returns null once the object has been destroyed at exit, so late callers
    // must allow for that.
    return gcPlatformData();
}

tcPlatformData::tcPlatformData(QObject *apParent) : QObject(apParent), tcDebugSource("platform")
{
    tcUserGroups cGroups;
    // The process's own account: the operating system says who runs it, not the environment.
    mcUserName = cGroups.currentUserName();
    // Without a user name the group list stays empty, and both rights below come out false.
    const QStringList cUserGroups = mcUserName.isEmpty() ? QStringList() : cGroups.groupsForUser(mcUserName);
    DBGLINE(1) << "User" << mcUserName << "is in the following groups" << cUserGroups;

    tpSettings cSettings = tcSettings::getSettings();
    const QString cOperatorGroup =
        cSettings->groupValue(QStringLiteral("Application"), QStringLiteral("applicationGroup")).toString();
    const QString cExpertGroup =
        cSettings->groupValue(QStringLiteral("Application"), QStringLiteral("expertGroup"))
            .toString();
    cSettings.reset();

    const QStringList cLocalGroups = cGroups.allGroups();
    DBGLINE(1) << "Local groups:" << cLocalGroups;

    // Each missing group adds its own line, so the notice can name both. It stays empty when both
    // groups exist, and it does not affect the rights.
    QString cMessage;
    if (!cLocalGroups.contains(cOperatorGroup, Qt::CaseSensitive))
        cMessage += QStringLiteral("RIZe4 Operator group \"%1\" is not configured on this machine<br>").arg(cOperatorGroup);
    if (!cLocalGroups.contains(cExpertGroup, Qt::CaseSensitive))
        cMessage += QStringLiteral("RIZe4 Expert user group \"%1\" is not configured on this machine<br>").arg(cExpertGroup);
    // Start-up shows it; the platform data only tells.
    mcGroupsNotice = cMessage;

    // An unset group name (a fresh installation's operator group) admits nobody, even should the group
    // database hold a nameless entry.
    mbExpertAllowed = !cExpertGroup.isEmpty() && cUserGroups.contains(cExpertGroup, Qt::CaseSensitive);
    // Expert membership alone is enough to be authorised; the user need not be in the operator
    // group as well.
    mbAuthorized = (!cOperatorGroup.isEmpty() && cUserGroups.contains(cOperatorGroup, Qt::CaseSensitive)) ||
                   mbExpertAllowed;
    DBGLINE(1) << "user=" << mcUserName << "mbAuthorizedUser=" << mbAuthorized << "mbExpertAllowed=" << mbExpertAllowed;

    // Sized once here; setCalPoint() and the loaders fill existing entries and do not grow the
    // list.
    mcCalPoints.resize(kCalPointCount);
    if (imagingProvider().mfCreateCalibration)
        mpCameraCalibration = imagingProvider().mfCreateCalibration(this);
}

tcPlatformData::~tcPlatformData() = default;

void tcPlatformData::setExpertMode(bool abOn)
{
    // A request to switch on is ignored for a user without the expert right. The signal carries
    // the resulting mode, not the requested one, so a control that asked in vain can set itself
    // back.
    mbExpertMode = abOn && mbExpertAllowed;
    emit expertModeSet(mbExpertMode);
}

QDateTime tcPlatformData::calibrationDate() const
{
    tpSettings cSettings = tcSettings::getSettings();
    cSettings->beginGroup(QStringLiteral("instrument"));
    const QDateTime cDate = cSettings->dateTimeValue(QStringLiteral("calDate"));
    cSettings->endGroup();
    return cDate;
}

// Shared by the calibration and diameter checks, which differ only in their keys. The item is due
// at its date plus the interval. With a date 10 days ago, an interval of 30 and a warning time of
// 7, 20 days are left: the result is true and arWarn is false. At 7 days left arWarn becomes true
// while the result is still true. On the due day itself 0 days are left and the result is false.
bool tcPlatformData::dueCheck(const char *apDateKey, const char *apIntervalKey, const char *apWarnKey, bool &arWarn,
                              int *apDays) const
{
    tpSettings cSettings = tcSettings::getSettings();
    cSettings->beginGroup(QStringLiteral("instrument"));
    const QDateTime cDate = cSettings->dateTimeValue(QLatin1String(apDateKey));
    const int nInterval = cSettings->value(QLatin1String(apIntervalKey)).toInt();
    const int nWarnDays = cSettings->value(QLatin1String(apWarnKey)).toInt();
    cSettings->endGroup();

    // A missing or unreadable date leaves 0 days, so an instrument without a recorded date counts
    // as due.
    qint64 nDays = 0;
    if (cDate.isValid())
        nDays = QDateTime::currentDateTime().daysTo(cDate.addDays(nInterval));
    // The day count is 64 bits wide; clamping keeps an extreme date from wrapping round to the
    // other sign.
    const int nDaysLeft = static_cast<int>(qBound<qint64>(INT_MIN, nDays, INT_MAX));
    arWarn = nWarnDays >= nDaysLeft;
    if (apDays)
        *apDays = nDaysLeft;
    return nDaysLeft > 0;
}

bool tcPlatformData::calibrationValid(bool &arWarn, int *apDays) const
{
    return dueCheck("calDate", "calIntervalDays", "calDueWarnDays", arWarn, apDays);
}

bool tcPlatformData::diamVerifyValid(bool &arWarn, int *apDays) const
{
    return dueCheck("diamVerifyDate", "diamVerifyIntervalDays", "diamVerifyWarnDays", arWarn, apDays);
}

QString tcPlatformData::instrumentId() const
{
    return tcSettings::getSettings()
        ->groupValue(QStringLiteral("instrument"), QStringLiteral("instrumentId"))
        .toString();
}

int tcPlatformData::mainTemperatureChannel() const
{
    // The setting counts channels from 1. A stored 1 gives index 0, while 0, a missing key or text
    // that is no number gives -1, meaning no channel.
    return tcSettings::getSettings()->groupValue(QStringLiteral("csTempRec"), QStringLiteral("ShowOnMain")).toInt() - 1;
}

QStringList tcPlatformData::temperatureChannelNames() const
{
    // The source only asks a monitor that exists: creating one here would create every device as a side effect.
    const std::function<QStringList()> fSource = channelNameSource();
    // Called on a copy, so the source may be replaced during the call. An unset source gives an
    // empty list.
    return fSource ? fSource() : QStringList();
}

void tcPlatformData::setChannelNameSource(std::function<QStringList()> afSource)
{
    channelNameSource() = std::move(afSource);
}

void tcPlatformData::setImagingProvider(const tsImagingProvider &arProvider)
{
    // mfCreateCalibration is read only in the constructor, so a provider set later does not create
    // a calibration. mfShutdown is read when imaging is released.
    imagingProvider() = arProvider;
}

quint64 tcPlatformData::totalPhysicalMemory()
{
    return platform::totalPhysicalMemory();
}

void tcPlatformData::setTemperature(int anChannel, double arValue)
{
    mcTemperatures[anChannel] = arValue;
    // Emitted for every reading, even when the value has not changed.
    emit temperatureChanged(anChannel, arValue);
}

// Reloads the lens list from the given file or, for an empty path, from the one named in the
// settings. Problems are reported through error() and do not stop the reload: the version is still
// compared and lensTypesChanged() still emitted.
void tcPlatformData::loadLensTypes(const QString &arPath)
{
    QString cPath = arPath;
    if (cPath.isEmpty()) {
        cPath = tcSettings::getSettings()->value(QStringLiteral("lensesFile")).toString();
        if (cPath.isEmpty())
            emit error(QStringLiteral("No lens types file specified, please go to settings and configure"));
    }
    // An empty path has been reported already, so the second message is kept for a path that names
    // no file.
    const bool bExists = !cPath.isEmpty() && QFileInfo(cPath).isFile();
    if (!cPath.isEmpty() && !bExists)
        emit error(QStringLiteral("Unable to open lens file [%1]").arg(cPath));

    // Cleared before the file is examined, so a missing file leaves an empty list and not the
    // types of the previous one.
    mcLensTypes.clear();
    if (bExists) {
        tpSettings cFile = tcSettings::getSettings(cPath);
        tcLensType::readFileVersion(cFile);
        QStringList cRefused;
        for (const QString &cGroup : cFile->childGroups()) {
            if (cGroup == QLatin1String("General"))
                continue;
            // A refused type has logged why, key by key; it is not offered for a group.
            tpLensType pType(new tcLensType(cGroup, cFile));
            if (pType->isRefused())
                cRefused << cGroup;
            else
                mcLensTypes << pType;
        }
        if (!cRefused.isEmpty())
            emit error(QStringLiteral("Lens types refused, not offered for a group (see the log): %1")
                           .arg(cRefused.join(QStringLiteral(", "))));
    } else {
        // Called without settings so that the version held by tcLensType is refreshed in this case
        // too, before it is compared below.
        tcLensType::readFileVersion(tpSettings());
    }

    tpSettings cSettings = tcSettings::getSettings();
    const QString cStored = cSettings->value(QStringLiteral("lensesFileVersion")).toString();
    const QString cVersion = tcLensType::fileVersion();
    // The last version seen is kept in the main settings, so a change is logged once and not at
    // every start.
    if (cStored != cVersion) {
        cSettings->setValue(QStringLiteral("lensesFileVersion"), cVersion);
        cSettings.reset();
        tcEventLog::log(tcEventLog::LensFileUpdate,
                        QStringLiteral("Lens File version changed from %1 to %2").arg(cStored, cVersion));
    }
    DBGLINE(1) << "path=" << cPath << "types=" << mcLensTypes.size() << "version=" << cVersion;
    emit lensTypesChanged();
}

tpLensType tcPlatformData::findLensType(const QString &arName) const
{
    // Names are compared exactly, including case. The first match wins, and a null pointer means
    // that none was found.
    for (const tpLensType &cType : mcLensTypes)
        if (cType->name() == arName)
            return cType;
    return tpLensType();
}

QString tcPlatformData::lensTypesVersion() const
{
    return tcLensType::fileVersion();
}

void tcPlatformData::setCalPoint(int anIndex, const QPointF &arPointPX, const QPointF &arPointMM)
{
    DBGLINE(1) << "index=" << anIndex << "pointPX=" << arPointPX << "pointMM=" << arPointMM;
    // Indexes outside the list are ignored. A stored point does not change the mapping until
    // computeTransform() runs.
    if (anIndex < 0 || anIndex >= mcCalPoints.size())
        return;
    mcCalPoints[anIndex].mcPointPX = arPointPX;
    mcCalPoints[anIndex].mcPointMM = arPointMM;
}

void tcPlatformData::saveCamOffsets(tpSettings apSettings)
{
    // A null argument selects the application's own settings.
    tpSettings cSettings = apSettings ? apSettings : tcSettings::getSettings();
    cSettings->beginWriteArray(QStringLiteral("CamOffsets"), mcCalPoints.size());
    for (int i = 0; i < mcCalPoints.size(); ++i) {
        cSettings->setArrayIndex(i);
        cSettings->setValue(QStringLiteral("pixel_x"), mcCalPoints.at(i).mcPointPX.x());
        cSettings->setValue(QStringLiteral("pixel_y"), mcCalPoints.at(i).mcPointPX.y());
        cSettings->setValue(QStringLiteral("real_x"), mcCalPoints.at(i).mcPointMM.x());
        cSettings->setValue(QStringLiteral("real_y"), mcCalPoints.at(i).mcPointMM.y());
    }
    // The array has to be closed before the next key is written, or that key would land inside the
    // last array entry.
    cSettings->endArray();
    cSettings->setValue(QStringLiteral("%1/%2").arg(QStringLiteral("camera"), QStringLiteral("pixelsPerMm")), mrPixelsPerMm);
}

void tcPlatformData::loadOrthogonalPoints()
{
    tpSettings cSettings = tcSettings::getSettings();
    cSettings->beginGroup(QStringLiteral("CameraCalibration"));
    // Opened and closed at once, only to learn the size; the array may have to be rewritten before
    // it is read.
    int nSize = cSettings->beginReadArray(QStringLiteral("xycal"));
    cSettings->endArray();
    if (nSize != kCalPointCount) {
        qWarning() << "tcPlatformData::loadOrthogonalPoints"
                   << QStringLiteral("default calibration points have only %1 entries when %2 are required. "
                                     "Setting default values...")
                          .arg(nSize)
                          .arg(kCalPointCount);
        // The three points form a right angle with its corner at point 1, so both axes have a
        // length to measure.
        static const QPointF kDefaults[kCalPointCount] = {{5.0, 15.0}, {5.0, 5.0}, {15.0, 5.0}};
        cSettings->beginWriteArray(QStringLiteral("xycal"), kCalPointCount);
        for (int i = 0; i < kCalPointCount; ++i) {
            cSettings->setArrayIndex(i);
            cSettings->setValue(QStringLiteral("x"), kDefaults[i].x());
            cSettings->setValue(QStringLiteral("y"), kDefaults[i].y());
        }
        cSettings->endArray();
    }
    nSize = cSettings->beginReadArray(QStringLiteral("xycal"));
    for (int i = 0; i < kCalPointCount; ++i) {
        cSettings->setArrayIndex(i);
        const QPointF cPoint(finiteOr(cSettings->value(QStringLiteral("x")).toDouble(), 0.0),
                             finiteOr(cSettings->value(QStringLiteral("y")).toDouble(), 0.0));
        // Camera and stage points are set equal, so the defaults give scale 1, no flip, no
        // rotation and no shift: the transform is the identity.
        mcCalPoints[i].mcPointPX = cPoint;
        mcCalPoints[i].mcPointMM = cPoint;
    }
    cSettings->endArray();
    cSettings->endGroup();
    computeTransform();
}

// Builds the transform from stage to image coordinates in the order scale, flip, rotate,
// translate. Each step is worked out from the stage points as the earlier steps left them, so the
// order cannot be changed freely. Stage point 1 ends on camera point 1, and the line from 1 to 0
// takes the camera's direction; the other points fit only as well as the measurements do. Callers
// need three points in mcCalPoints.
void tcPlatformData::computeTransform()
{
    // The camera points stay; a copy of the stage points follows every step as it is chosen.
    QVector<tsCalPoint> cPoints = mcCalPoints;
    QTransform cTransform;
    auto fApply = [this, &cPoints, &cTransform](const QTransform &arStep) {
        // Qt applies the left factor first, so multiplying on the right adds the step after those
        // already chosen.
        cTransform *= arStep;
        for (tsCalPoint &cPoint : cPoints) {
            cPoint.mcPointMM = arStep.map(cPoint.mcPointMM);
            DBGLINE(1) << "tcPlatformData::applyTransform" << cPoint.mcPointPX << cPoint.mcPointMM;
        }
    };
    // No step alters the camera coordinates, so these references hold the same values throughout.
    // S returns the stage point by value and must be called again after each step to see the moved
    // position.
    const QPointF &C0 = cPoints.at(0).mcPointPX;
    const QPointF &C1 = cPoints.at(1).mcPointPX;
    const QPointF &C2 = cPoints.at(2).mcPointPX;
    auto S = [&cPoints](int i) { return cPoints.at(i).mcPointMM; };

    // 1. Scale.
    double rL10 = QLineF(S(0), S(1)).length();
    double rL21 = QLineF(S(1), S(2)).length();
    // Written as a negated comparison so that NaN, for which every comparison is false, is caught
    // too.
    if (!(rL10 >= kMinStageLength)) {
        qWarning() << "tcPlatformData::calculateScaleTransform"
                   << "Line xyp 10 length (" << rL10 << ") is too short!";
        rL10 = kMinStageLength;
    }
    if (!(rL21 >= kMinStageLength)) {
        qWarning() << "tcPlatformData::calculateScaleTransform"
                   << "Line xyp 21 length (" << rL21 << ") is too short!";
        rL21 = kMinStageLength;
    }
    // Image length per stage length: 200 in the image over 10 on the stage gives 20.
    double rR10 = QLineF(C0, C1).length() / rL10;
    double rR21 = QLineF(C1, C2).length() / rL21;
    if (!(rR10 >= kMinRatio))
        rR10 = kMinRatio;
    if (!(rR21 >= kMinRatio))
        rR21 = kMinRatio;
    // Decides which axis each ratio belongs to. If the camera line from 1 to 0 runs along +X, its
    // ratio scales x and the other scales y; otherwise the two are exchanged.
    const bool bCamAlongX = QLineF(C1, C0).angle() < 10.0;
    fApply(bCamAlongX ? QTransform::fromScale(rR10, rR21) : QTransform::fromScale(rR21, rR10));

    // 2. Flips, both decided on the scaled points before either is applied.
    auto fNeedsFlip = [&](auto afCoord) {
        // Compares the order of two points along one axis in both systems. The pair farthest apart
        // in the camera is used, because the order of nearly equal coordinates could be turned by
        // small measuring errors. With camera values 15, 5 and 5, points 0 and 2 are chosen with 0
        // as the high one; stage values 1 for point 0 and 9 for point 2 then call for a flip.
        const double c0 = afCoord(C0), c1 = afCoord(C1), c2 = afCoord(C2);
        const double d01 = std::abs(c1 - c0), d02 = std::abs(c2 - c0), d12 = std::abs(c1 - c2);
        int nHigh, nLow;
        if (d01 > d02 && d01 > d12) {
            nHigh = c1 > c0 ? 1 : 0;
            nLow = nHigh == 1 ? 0 : 1;
        } else if (d02 > d12) {
            nHigh = c2 > c0 ? 2 : 0;
            nLow = nHigh == 2 ? 0 : 2;
        } else {
            nHigh = c1 > c2 ? 1 : 2;
            nLow = nHigh == 1 ? 2 : 1;
        }
        return afCoord(S(nHigh)) < afCoord(S(nLow));
    };
    const bool bFlipX = fNeedsFlip([](const QPointF &p) { return p.x(); });
    const bool bFlipY = fNeedsFlip([](const QPointF &p) { return p.y(); });
    if (bFlipY) {
        DBGLINE(1) << "tcPlatformData::calculateRotate180Transform"
                   << "Flip Y";
        fApply(QTransform::fromScale(1.0, -1.0));
    }
    if (bFlipX) {
        DBGLINE(1) << "tcPlatformData::calculateRotate180Transform"
                   << "Flip X";
        fApply(QTransform::fromScale(-1.0, 1.0));
    }

    // 3. Rotation of the stage line 1 -> 0 onto the camera line 1 -> 0.
    const double rCamAngle = angleToX(QLineF(C1, C0));
    const double rStageAngle = angleToX(QLineF(S(1), S(0)));
    DBGLINE(1) << "tcPlatformData::calculateRotationTransform"
               << "Rotation: " << rCamAngle - rStageAngle << "Cam Angle to X" << rCamAngle << "xyp Angle to X"
               << rStageAngle;
    // If the camera line points down (90) and the stage line along +X (0), rotate(90) turns (1, 0)
    // into (0, 1), which is down in the image.
    fApply(QTransform().rotate(rCamAngle - rStageAngle));

    // 4. Translation of stage point 1 onto camera point 1.
    const QPointF cShift = C1 - S(1);
    DBGLINE(2) << "tcPlatformData::calculateTranslateTransform"
               << "Translate: " << cShift;
    fApply(QTransform::fromTranslate(cShift.x(), cShift.y()));

    mcRealToPixTransform = cTransform;
    bool bInvertible = false;
    mcPixToRealTransform = cTransform.inverted(&bInvertible);
    // Without an inverse the identity is used, so image positions then pass through to the stage
    // unchanged.
    if (!bInvertible)
        mcPixToRealTransform = QTransform();
    DBGLINE(1) << "mcRealToPixTransform=" << mcRealToPixTransform;
    emit calibrationChanged();
}

QPointF tcPlatformData::mapMilToXy(const QPointF &arPoint) const
{
    // For points that the camera calibration has already converted; a raw pixel goes through
    // mapPixelToXy() instead.
    const QPointF cResult = mcPixToRealTransform.map(arPoint);
    DBGLINE(2) << "tcPlatformData::mapMilToXy"
               << "value=" << arPoint << "rv=" << cResult;
    return cResult;
}

bool tcPlatformData::isCameraCalibrated() const
{
    // Also false when no provider created a calibration, or after releaseImaging() has deleted it.
    return mpCameraCalibration && mpCameraCalibration->isCalibrated();
}

QString tcPlatformData::uncalibratedMoveText()
{
    return tr("The camera is not calibrated: image positions are pixels, not stage millimetres, so the stage "
              "is not moved to them. Calibrate the camera first.");
}

QPointF tcPlatformData::mapPixelToXy(const QPointF &arPoint) const
{
    QPointF cPoint = arPoint;
    // The camera calibration comes first, then the inverse stage transform. Without a valid
    // calibration the pixel goes straight into the second step.
    if (mpCameraCalibration && mpCameraCalibration->isCalibrated())
        cPoint = mpCameraCalibration->mapPixelToMil(cPoint);
    const QPointF cResult = mcPixToRealTransform.map(cPoint);
    DBGLINE(2) << "tcPlatformData::mapPixelToXy"
               << "value=" << arPoint << "rv=" << cResult;
    return cResult;
}

QRectF tcPlatformData::mapPixelToXy(const QRectF &arRect) const
{
    QRectF cRect = arRect;
    if (mpCameraCalibration && mpCameraCalibration->isCalibrated())
        cRect = mpCameraCalibration->mapPixelToMil(cRect);
    // mapRect() returns the upright rectangle around the mapped corners. With a rotation in the
    // transform it is larger than the original, so mapping there and back need not restore the
    // same rectangle.
    const QRectF cResult = mcPixToRealTransform.mapRect(cRect);
    DBGLINE(2) << "tcPlatformData::mapPixelToXy"
               << "value=" << arRect << "rv=" << cResult;
    return cResult;
}

QPointF tcPlatformData::mapXyToPixel(const QPointF &arPoint) const
{
    // The reverse order of mapPixelToXy(): stage transform first, camera calibration second. The
    // two methods have to be changed together to remain inverses.
    QPointF cResult = mcRealToPixTransform.map(arPoint);
    if (mpCameraCalibration && mpCameraCalibration->isCalibrated())
        cResult = mpCameraCalibration->mapMilToPixel(cResult);
    DBGLINE(2) << "tcPlatformData::mapXyToMil"
               << "value=" << arPoint << "rv=" << cResult;
    return cResult;
}

QRectF tcPlatformData::mapXyToPixel(const QRectF &arRect) const
{
    QRectF cResult = mcRealToPixTransform.mapRect(arRect);
    if (mpCameraCalibration && mpCameraCalibration->isCalibrated())
        cResult = mpCameraCalibration->mapMilToPixel(cResult);
    DBGLINE(2) << "tcPlatformData::mapXyToMil"
               << "value=" << arRect << "rv=" << cResult;
    return cResult;
}

void tcPlatformData::loadSettings(tpSettings apSettings)
{
    tpSettings cSettings = apSettings ? apSettings : tcSettings::getSettings();
    // Loads the camera calibration too, so it comes before the signals that make listeners map
    // positions again.
    loadPixelsPerMm(cSettings);
    mrHomeX = finiteOr(cSettings->value(QStringLiteral("x1")).toDouble(), 12.0);
    mrHomeY = finiteOr(cSettings->value(QStringLiteral("x2")).toDouble(), 12.0);
    loadCamOffsets(cSettings);
    loadLensTypes(QString());
    // Emitted here as well because the scale and home position may have changed even when
    // computeTransform() did not run.
    emit calibrationChanged();
}

void tcPlatformData::loadPixelsPerMm(const tpSettings &arSettings)
{
    double rValue = arSettings->value(QStringLiteral("pixelsPerMm")).toDouble();
    // Zero (or a value that is no number) would divide every length by nothing.
    if (!std::isfinite(rValue) || std::abs(rValue) <= 1e-12)
        rValue = 1.0;
    mrPixelsPerMm = rValue;
    if (!mpCameraCalibration)
        return;
    mpCameraCalibration->loadSettings(arSettings);
    // A calibration with a usable scale overrides the value from the settings; zero, negative or
    // non-finite results leave that value in place.
    const double rCalibrated = mpCameraCalibration->getPixelsPerMM();
    if (rCalibrated > 0.0 && std::isfinite(rCalibrated))
        mrPixelsPerMm = rCalibrated;
}

void tcPlatformData::loadCamOffsets(const tpSettings &arSettings)
{
    const int nSize = arSettings->beginReadArray(QStringLiteral("CamOffsets"));
    // Reset first, so points from an earlier load do not survive when the stored array has the
    // wrong size.
    for (tsCalPoint &cPoint : mcCalPoints)
        cPoint = tsCalPoint();
    if (nSize == kCalPointCount) {
        for (int i = 0; i < kCalPointCount; ++i) {
            arSettings->setArrayIndex(i);
            auto fRead = [&arSettings](const char *apKey) {
                return finiteOr(arSettings->value(QLatin1String(apKey)).toDouble(), 0.0);
            };
            mcCalPoints[i].mcPointPX = QPointF(fRead("pixel_x"), fRead("pixel_y"));
            mcCalPoints[i].mcPointMM = QPointF(fRead("real_x"), fRead("real_y"));
        }
    }
    // Closed before computeTransform() or the error signal, so nothing that runs from there finds
    // the settings still inside the array.
    arSettings->endArray();
    if (nSize == kCalPointCount)
        computeTransform();
    else
        emit error(QStringLiteral("Error in %1/%2 group... only %3 of %4 positions found")
                       .arg(arSettings->fileName(), QStringLiteral("CamOffsets"))
                       .arg(nSize)
                       .arg(kCalPointCount));
}

void tcPlatformData::releaseImaging()
{
    // The calibration goes before the provider shuts down. Clearing the pointer makes later
    // mapping calls skip the camera step instead of using a deleted object.
    delete mpCameraCalibration;
    mpCameraCalibration = nullptr;
    if (imagingProvider().mfShutdown)
        imagingProvider().mfShutdown();
}

void tcPlatformData::shutdown()
{
    // Nothing to release when the object was never made; making it now would look the user up at exit.
    if (gcPlatformData.exists())
        gcPlatformData()->releaseImaging();
    else if (imagingProvider().mfShutdown)
        imagingProvider().mfShutdown();
}

/*
 * Builds, stores and applies the mapping between camera pixels and millimetres. doCalibration
 * cleans a grid image, finds its dots and fits a context that belongs to the caller;
 * saveCalibration writes that context's model to a checksummed file and then installs it, and
 * loadSettings rebuilds the installed context from the same file. The mapping and resampling
 * methods work on the installed context. mcInstallLock guards it: users hold the lock for reading,
 * and a swap takes it for writing, so a context is not freed while one of them is working with it.
 */
#include "vision/tcCameraCalibration.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineF>
#include <QMap>
#include <QSaveFile>
#include <QTemporaryDir>
#include <cmath>

#include "core/tcEventLog.h"
#include "core/tcPlatformData.h"
#include "core/tcScopeTimer.h"
#include "platform/vision/tnMilCal.h"
#include "platform/vision/tnMilImage.h"
#include "platform/vision/tnMilModel.h"
#include "vision/tcCameraCalibrationPrivate.h"

const char *const tcCameraCalibration::kCalibrationFileName = "camera_calibration.dat";

namespace
{
// "camera_calibration.dat": magic, version, the grid and the fitted model, then a SHA-256 of all before it.
constexpr quint32 kMagic = 0x52434331; // "RCC1"
// Raise this when the fields or their order change; deserialise refuses a file with another number
// instead of misreading it.
constexpr quint32 kVersion = 1;
// Checked before the file is read, so a large foreign file is not pulled into memory.
constexpr qint64 kMaxFileSize = 4096;

// The field order is the file format, and deserialise must read in the same order. Integers are
// cast to 32 bits so their width does not depend on the struct.
QByteArray serialise(const tnMil::tsCalModel &m)
{
    QByteArray cData;
    QDataStream s(&cData, QIODevice::WriteOnly);
    // Stream version and floating-point precision are pinned on both sides, so a different Qt
    // version still reads and writes the same bytes.
    s.setVersion(QDataStream::Qt_5_15);
    s.setFloatingPointPrecision(QDataStream::DoublePrecision);
    s << kMagic << kVersion << qint32(m.mnStatus) << qint32(m.mcGrid.mnRows) << qint32(m.mcGrid.mnCols)
      << m.mcGrid.mnRowSpacing << m.mcGrid.mnColSpacing << m.mcGrid.mnOffsetX << m.mcGrid.mnOffsetY;
    for (double v : m.mvPixelToWorld)
        s << v;
    s << qint32(m.mnPoints) << m.mnAveErrPixels << m.mnMaxErrPixels << m.mnAveErrWorld << m.mnMaxErrWorld;
    // The digest is computed over the body before it is appended, so it does not cover itself.
    cData += QCryptographicHash::hash(cData, QCryptographicHash::Sha256);
    return cData;
}

// The model of a calibration file, or an error text.
bool deserialise(const QByteArray &arData, tnMil::tsCalModel &m, QString &arError)
{
    // The length of a SHA-256 digest in bytes. A file must be longer than this to have a body at
    // all.
    const int nHash = 32;
    if (arData.size() <= nHash || arData.size() > kMaxFileSize) {
        arError = QStringLiteral("not a calibration file of this system (size %1)").arg(arData.size());
        return false;
    }
    const QByteArray cBody = arData.left(arData.size() - nHash);
    QDataStream s(cBody);
    s.setVersion(QDataStream::Qt_5_15);
    s.setFloatingPointPrecision(QDataStream::DoublePrecision);
    quint32 nMagic = 0, nVersion = 0;
    s >> nMagic >> nVersion;
    // Magic and version are tested before the checksum, so that a foreign or newer file is
    // reported as such and not as damaged.
    if (nMagic != kMagic) {
        arError = QStringLiteral("not a calibration file of this system");
        return false;
    }
    if (nVersion != kVersion) {
        arError = QStringLiteral("calibration file version %1 is not supported").arg(nVersion);
        return false;
    }
    if (QCryptographicHash::hash(cBody, QCryptographicHash::Sha256) != arData.right(nHash)) {
        arError = QStringLiteral("the file is damaged (checksum mismatch)");
        return false;
    }
    qint32 nStatus = 0, nRows = 0, nCols = 0, nPoints = 0;
    s >> nStatus >> nRows >> nCols >> m.mcGrid.mnRowSpacing >> m.mcGrid.mnColSpacing >> m.mcGrid.mnOffsetX >> m.mcGrid.mnOffsetY;
    for (double &v : m.mvPixelToWorld)
        s >> v;
    s >> nPoints >> m.mnAveErrPixels >> m.mnMaxErrPixels >> m.mnAveErrWorld >> m.mnMaxErrWorld;
    // atEnd also refuses a body with surplus bytes, which a clean stream status alone would let
    // through. On failure the model may be partly filled and must not be used.
    if (s.status() != QDataStream::Ok || !s.atEnd()) {
        arError = QStringLiteral("the file is truncated or malformed");
        return false;
    }
    m.mnStatus = nStatus;
    m.mcGrid.mnRows = nRows;
    m.mcGrid.mnCols = nCols;
    m.mnPoints = nPoints;
    // The checksum shows that the bytes are those written, not that they make sense, so the
    // spacings, the transform and the grid size are tested as well. A grid needs 2 to 10000 rows
    // and columns.
    bool bFinite = std::isfinite(m.mcGrid.mnRowSpacing) && std::isfinite(m.mcGrid.mnColSpacing);
    for (double v : m.mvPixelToWorld)
        bFinite = bFinite && std::isfinite(v);
    if (m.mnStatus != tnMil::ceCalibrated || !bFinite || nRows < 2 || nRows > 10000 || nCols < 2 || nCols > 10000) {
        arError = QStringLiteral("the calibration it holds is not valid");
        return false;
    }
    return true;
}

// calimg.png and similar scratch files: a folder of this process only.
QString scratchFolder()
{
    // Created at the first call and deleted with its contents when the process ends normally. If
    // it cannot be created, the empty result makes doCalibration skip the scratch image.
    static QTemporaryDir cDir(QDir::tempPath() + QStringLiteral("/rize4-cal-XXXXXX"));
    return cDir.isValid() ? cDir.path() : QString();
}

// The pixels per millimetre of the platform data that owns the calibration (else the process's one).
double platformPixelsPerMm(const QObject *apParent)
{
    // The cast gives null for a missing parent or one of another type, and the global instance is
    // used then.
    const tcPlatformData *pData = qobject_cast<const tcPlatformData *>(apParent);
    return (pData ? pData : tcPlatformData::instance())->pixelsPerMm();
}

} // namespace


tcCameraCalibration::tcCameraCalibration(QObject *apParent)
    : tcCameraCalibrationIface(apParent), tcDebugSource("CamCal"), d(new tcCameraCalibrationPrivate)
{
    // A failed start of the imaging library is only logged; the object is still constructed.
    if (!tcMilApplication::appId())
        qWarning() << "tcCameraCalibration::tcCameraCalibration"
                   << "MIL Application initialization failed:" << tcMilApplication::errorString();
    d->mnThreshold = tcSettings::getSettings()->value(QStringLiteral("IMAGE_THRESHOLD_VALUE")).toInt();
}

tcCameraCalibration::~tcCameraCalibration()
{
    freeBackground();
    // Waits for readers, including a living tcUseGuard, before the context they work with is
    // freed.
    QWriteLocker cLock(&mcInstallLock);
    tnMil::objFree(d->mnCalibration);
    d->mnCalibration = 0;
    DBGLINE(1) << "done";
}

bool tcCameraCalibration::isCalibrated() const
{
    QReadLocker cLock(&mcInstallLock);
    return d->mnCalibration != 0;
}

MIL_ID tcCameraCalibration::calibrationId() const
{
    // The lock covers just the reading of the id. A caller that goes on to use the context needs a
    // tcUseGuard, or a save or load may free it meanwhile.
    QReadLocker cLock(&mcInstallLock);
    return d->mnCalibration;
}

// Takes the target's dimensions from the settings, then tries to install the calibration stored
// beside the settings file. A missing or unusable file leaves the installed context as it is.
void tcCameraCalibration::loadSettings(const tpSettings &arSettings)
{
    tpSettings cSettings = arSettings ? arSettings : tcSettings::getSettings();
    cSettings->beginGroup(QStringLiteral("CameraCalibration"));
    // The offsets are set to zero whatever the settings page has stored, so the grid's origin is
    // not shifted.
    d->mnOffset[0] = d->mnOffset[1] = d->mnOffset[2] = 0;
    d->mnDotDiameter = cSettings->value(QStringLiteral("diameter_mm")).toDouble();
    d->mnColSpacing = cSettings->value(QStringLiteral("colSpacing_mm")).toDouble();
    d->mnRowSpacing = cSettings->value(QStringLiteral("rowSpacing_mm")).toDouble();
    d->mnRows = cSettings->value(QStringLiteral("numRows")).toInt();
    d->mnCols = cSettings->value(QStringLiteral("numCols")).toInt();
    d->mnTargetType = cSettings->value(QStringLiteral("calTarget")).toLongLong();
    d->mbSaveTempImages = cSettings->value(QStringLiteral("SaveCalTempFiles")).toBool();
    d->mnElementSize = cSettings->value(QStringLiteral("elementSize")).toInt();
    d->mnIterations = cSettings->value(QStringLiteral("iterations")).toInt();
    cSettings->endGroup();
    mcCalibrationFile =
        QFileInfo(cSettings->fileName()).absolutePath() + QLatin1Char('/') + QLatin1String(kCalibrationFileName);
    QFile cFile(mcCalibrationFile);
    if (cFile.exists()) {
        QString cError;
        tnMil::tsCalModel cModel;
        MIL_ID nCal = 0;
        if (!cFile.open(QIODevice::ReadOnly))
            cError = cFile.errorString();
        else if (cFile.size() > kMaxFileSize)
            cError = QStringLiteral("not a calibration file of this system (size %1)").arg(cFile.size());
        else if (deserialise(cFile.readAll(), cModel, cError))
            nCal = tnMil::calFromModel(tcMilApplication::systemId(), cModel);
        if (nCal) {
            // The new context is complete before the lock is taken, so readers wait just for the
            // exchange.
            QWriteLocker cLock(&mcInstallLock);
            tnMil::objFree(d->mnCalibration);
            d->mnCalibration = nCal;
            DBGLINE(0) << "Loaded camera calibration from " << mcCalibrationFile;
        } else {
            qWarning() << "tcCameraCalibration::loadSettings"
                       << "Unable to load calibration file " << mcCalibrationFile << cError;
        }
    }
    // Runs after the write lock is released, because both calls take the lock for reading and
    // would block on it.
    if (isCalibrated())
        mnPixelsPerMM = getPixelsPerMM(0);
}

double tcCameraCalibration::getPixelsPerMM() const
{
    return getPixelsPerMM(0);
}

// Maps two pixel points and compares their distances, which makes the result independent of a
// shift or rotation of the camera. An id of 0 means the installed context.
double tcCameraCalibration::getPixelsPerMM(MIL_ID anCalibration) const
{
    QReadLocker cLock(&mcInstallLock);
    const MIL_ID nCal = anCalibration ? anCalibration : d->mnCalibration;
    if (!nCal) {
        const double rDefault = platformPixelsPerMm(parent());
        qWarning() << "System not calibrated, returning default value of" << rDefault;
        return rDefault;
    }
    double x0 = 0, y0 = 0, x1 = 1000, y1 = 1000;
    // A failed transform gives 0, as do two points that fall together, so callers have to expect
    // 0.
    if (!tnMil::calTransform(nCal, true, x0, y0) || !tnMil::calTransform(nCal, true, x1, y1))
        return 0;
    const double rWorld = std::hypot(x1 - x0, y1 - y0);
    // The pixel points are 1000 * sqrt(2), about 1414.2, apart. If they map to points 35.355 mm
    // apart, the scale is 40 pixels per mm.
    return rWorld > 0 ? 1000.0 * std::sqrt(2.0) / rWorld : 0.0;
}

// Without a calibration, or when the transform fails, the point comes back unchanged and is then
// still in pixels.
QPointF tcCameraCalibration::mapPixelToMil(const QPointF &arPoint) const
{
    QReadLocker cLock(&mcInstallLock);
    double x = arPoint.x(), y = arPoint.y();
    if (d->mnCalibration && tnMil::calTransform(d->mnCalibration, true, x, y))
        return QPointF(x, y);
    return arPoint;
}

QRectF tcCameraCalibration::mapPixelToMil(const QRectF &arRect) const
{
    // Two opposite corners are mapped. A transform that flips an axis yields a negative width or
    // height, and under rotation the result is not the outline of the mapped area.
    return QRectF(mapPixelToMil(arRect.topLeft()), mapPixelToMil(arRect.bottomRight()));
}

QPointF tcCameraCalibration::mapMilToPixel(const QPointF &arPoint) const
{
    QReadLocker cLock(&mcInstallLock);
    double x = arPoint.x(), y = arPoint.y();
    if (d->mnCalibration && tnMil::calTransform(d->mnCalibration, false, x, y))
        return QPointF(x, y);
    return arPoint;
}

QRectF tcCameraCalibration::mapMilToPixel(const QRectF &arRect) const
{
    return QRectF(mapMilToPixel(arRect.topLeft()), mapMilToPixel(arRect.bottomRight()));
}

// Uses the scale cached by loadSettings and saveCalibration: 2.5 mm at 40 pixels per mm is 100
// pixels. Uncalibrated, the value passes through unchanged.
double tcCameraCalibration::mmToPixels(double anMM) const
{
    return isCalibrated() ? anMM * mnPixelsPerMM : anMM;
}

double tcCameraCalibration::pixelsToMM(double anPixels) const
{
    // The test for a positive scale keeps a 0 from getPixelsPerMM out of the division.
    return isCalibrated() && mnPixelsPerMM > 0 ? anPixels / mnPixelsPerMM : anPixels;
}

// Keeps the installed context alive for as long as the guard exists. The thread that holds one
// must not load or save a calibration meanwhile, because it would wait for its own read lock.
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

bool tcCameraCalibration::findGridPattern(MIL_ID anImage, double anDotDiameterMm, QVector<QPointF> &arPoints,
                                          const std::atomic<bool> *apCancel) const
{
    // Cleared first and filled only on success, so a failed or cancelled search leaves an empty
    // list.
    arPoints.clear();
    double x = anDotDiameterMm;
    // A calibrated image is searched in mm. On others the diameter is converted first: 0.5 mm at
    // 40 pixels per mm becomes 20.
    if (!isImageCalibrated(anImage)) {
        DBGLINE(0) << "SYSTEM IS NOT CALIBRATED";
        x = anDotDiameterMm * platformPixelsPerMm(parent());
    }
    tnMil::tsEllipseModel cModel;
    cModel.mnWidth = cModel.mnHeight = x;
    cModel.mePolarity = tnMil::eDarkInside;
    // One more than the 2500 accepted below, so that too many dots can be told from exactly 2500.
    cModel.mnMaxOccurrences = 2501;
    cModel.mpCancel = apCancel;
    // The camera's scale may be anywhere from half to twice the set one: the model's own size first, then
    // smaller and larger by turns, nearest first, while nothing is found. Steps of 8 %: each search takes sizes
    // 5 % either side of its own, so the searches leave no size between them untried.
    double rScale = 1.0;
    std::vector<tnMil::tsOccurrence> vFound;
    for (int nStep = 0;; ++nStep) {
        // Gives the powers 0, -1, 1, -2, 2 and so on, that is scales 1, 0.926, 1.08, 0.857, 1.166.
        // Power -9 is about 0.5002 and power 9 about 1.999, both inside the limits; -10 falls
        // below 0.5, so at most 19 searches run.
        const int nPower = nStep % 2 ? -(nStep + 1) / 2 : nStep / 2;
        rScale = std::pow(1.08, nPower);
        if (rScale < 0.5 || rScale > 2.0)
            break;
        cModel.mnScaleMin = cModel.mnScaleMax = rScale;
        vFound = tnMil::modFindEllipses(anImage, cModel);
        // Tested before the result is looked at, since a cancelled search may have stopped with a
        // part of the dots.
        if (apCancel && apCancel->load())
            return false;
        if (!vFound.empty())
            break;
    }
    DBGLINE(2) << "scale=" << rScale << "model_width=" << x;
    const int n = int(vFound.size());
    if (n < 1 || n > 2500) {
        qWarning() << "tcCameraCalibration::findGridPattern" << "Number of results incorrect" << "NumResults=" << n;
        return false;
    }
    for (const tnMil::tsOccurrence &o : vFound) {
        arPoints << QPointF(o.mnCx, o.mnCy);
        DBGLINE(2) << "found cal point" << arPoints.last();
    }
    return true;
}

// For each sampled dot, the dots at nearly the same height give the columns and those at nearly
// the same horizontal position give the rows. In a full grid of 3 rows and 4 columns each sample
// counts 4 and 3.
QSize tcCameraCalibration::computeGridDimensions(const QVector<QPointF> &arPoints, double anTolerance) const
{
    const int n = arPoints.size();
    // About ten samples; every point when there are fewer than twenty (and with fewer than ten).
    const int nStep = std::max(1, n / 10);
    QMap<qint64, int> cCounts;
    // Returned as it is, with both sides -1, when no sample has neighbours in both directions.
    QSize cBest(-1, -1);
    qint64 nBestKey = -1;
    for (int i = 0; i < n; i += nStep) {
        const QPointF p = arPoints[i];
        int nCols = 0, nRows = 0;
        for (const QPointF &q : arPoints) {
            nCols += std::abs(q.y() - p.y()) <= anTolerance ? 1 : 0;
            nRows += std::abs(q.x() - p.x()) <= anTolerance ? 1 : 0;
        }
        // A dot counts itself, so a count of 1 means that it has no neighbour in that direction.
        if (nCols > 1 && nRows > 1) {
            DBGLINE(1) << "Adding " << QSize(nCols, nRows);
            // Orders sizes by rows first and then by columns: 3 rows and 4 columns give 3 * 65536
            // + 4 = 196612. The largest key wins, not the most frequent one, because a missed dot
            // lowers a count; cCounts serves the log alone.
            const qint64 nKey = qint64(nRows) * 65536 + nCols;
            cCounts[nKey] += 1;
            if (nKey > nBestKey) {
                nBestKey = nKey;
                cBest = QSize(nCols, nRows);
            }
        } else {
            DBGLINE(1) << "Discarding bogus size";
        }
    }
    if (cCounts.size() > 1) {
        DBGLINE(1) << "Multiple sizes found" << cCounts;
    }
    return cBest;
}

// Returns a new context that the caller owns and that is not installed, or 0. apCancel is passed
// on to the dot search and tested again after it.
MIL_ID tcCameraCalibration::doCalibration(const QImage &arImage, QString &arMessage, const std::atomic<bool> *apCancel)
{
    // Reads the target's dimensions afresh, so values the dialog has just stored take effect in
    // this run.
    loadSettings(tcSettings::getSettings());
    // The images of this calibration go into a folder of their own.
    startImageRun();
    const MIL_ID nSystem = tcMilApplication::systemId();
    const MIL_ID nCal = tnMil::calAlloc(nSystem);
    if (!nCal) {
        arMessage = tr("Failed to allocate Calibration context");
        return 0;
    }
    const QString cScratch = scratchFolder();
    if (!cScratch.isEmpty())
        arImage.save(QStringLiteral("%1/calimg.png").arg(cScratch));
    const MIL_ID nGrid = qImageToMil(arImage, true);
    if (!nGrid) {
        tnMil::objFree(nCal);
        arMessage = tr("Failed to allocate Image buffer for calibration");
        return 0;
    }
    if (isImageCalibrated(nGrid)) {
        qWarning() << "tcCameraCalibration::doCalibration" << "Cal image is already calibrated!";
        tnMil::objFree(nGrid);
        tnMil::objFree(nCal);
        return 0;
    }
    saveMilImage(nGrid, QStringLiteral("cal_img"));
    tnMil::tsBufInfo cInfo;
    tnMil::bufInquire(nGrid, cInfo);
    // nWork refers to the image the next step reads and owns nothing. A step moves it on only when
    // it succeeded, so after a failed step the work continues with the image before it.
    MIL_ID nWork = nGrid, nClean = 0, nSub = 0;
    if (d->mnIterations != 0) {
        // One pass of a small disk at most: the stored values above 3 and 1 are used as 3 and 1.
        const int e = std::max(1, std::min(d->mnElementSize, 3)), k = std::max(1, std::min(d->mnIterations, 1));
        nClean = tnMil::bufAlloc(nSystem, cInfo.mnWidth, cInfo.mnHeight, 1);
        if (nClean && tnMil::imClose(nWork, nClean, e, k)) {
            saveMilImage(nClean, QStringLiteral("cln_img_%1_%2.tif").arg(e).arg(k));
            nWork = nClean;
        }
    }
    // The absolute difference removes what the image has in common with the stored background,
    // such as uneven light.
    if (d->mnBackground) {
        DBGLINE(0) << "Using subtracted image for calibration";
        nSub = tnMil::bufAlloc(nSystem, cInfo.mnWidth, cInfo.mnHeight, 1);
        if (nSub && tnMil::imSubtractAbs(nWork, d->mnBackground, nSub)) {
            saveMilImage(d->mnBackground, QStringLiteral("bg_img.tif"));
            saveMilImage(nSub, QStringLiteral("sub_img.tif"));
            nWork = nSub;
        }
    }
    QVector<QPointF> cPoints;
    if (findGridPattern(nWork, d->mnDotDiameter, cPoints, apCancel)) {
        const QSize cSize = computeGridDimensions(cPoints, d->mnDotDiameter * platformPixelsPerMm(parent()));
        if (!cSize.isNull()) {
            d->mnCols = cSize.width();
            d->mnRows = cSize.height();
        }
    }
    // A cancelled search has left no points, so this must be tested before the fit, which would
    // otherwise report a failure.
    if (apCancel && apCancel->load()) {
        // nWork is not in the list: it equals one of the other ids, and that buffer would be freed
        // twice.
        for (const MIL_ID nId : {nGrid, nClean, nSub, nCal})
            tnMil::objFree(nId);
        arMessage = tr("Calibration given up.");
        return 0;
    }
    saveMilImage(nWork, QStringLiteral("wrk_img.tif"));
    DBGLINE(0) << "wrk_img=" << nWork << "cal_img=" << nGrid << "clean_img=" << nClean << "sub_img=" << nSub;
    tnMil::tsGridSpec cGrid;
    cGrid.mnRows = d->mnRows;
    cGrid.mnCols = d->mnCols;
    cGrid.mnRowSpacing = d->mnRowSpacing;
    cGrid.mnColSpacing = d->mnColSpacing;
    cGrid.mnOffsetX = d->mnOffset[0];
    cGrid.mnOffsetY = d->mnOffset[1];
    const int nStatus = tnMil::calGrid(nCal, std::vector<QPointF>(cPoints.cbegin(), cPoints.cend()), cGrid);
    DBGLINE(1) << "CalibrationStatus=" << nStatus;
    MIL_ID nResult = 0;
    if (nStatus == tnMil::ceCalibrated) {
        saveMilImage(nWork, QStringLiteral("wrk_cal.tif"));
        arMessage = tr("Calibration successful.");
        tnMil::tsCalModel cModel;
        tnMil::calModel(nCal, cModel);
        DBGLINE(0) << "ave_pix_error=" << cModel.mnAveErrPixels << "ave_world_error=" << cModel.mnAveErrWorld
                   << "max_pix_error=" << cModel.mnMaxErrPixels << "max_world_error=" << cModel.mnMaxErrWorld;
        // Ownership of the context passes to the caller here; in the other branch it is freed.
        nResult = nCal;
    } else {
        arMessage = tr("Calibration Failed.. status = %1\n%2").arg(nStatus).arg(tnMil::appErrorMessage());
        qWarning() << "tcCameraCalibration::doCalibration" << arMessage;
        tnMil::objFree(nCal);
    }
    // The image buffers are needed up to the fit and are released whether it succeeded or not.
    tnMil::objFree(nGrid);
    tnMil::objFree(nClean);
    tnMil::objFree(nSub);
    return nResult;
}

// Takes over a non-zero context whatever happens: it is installed on success and freed on failure,
// so the caller must not use or free the id after a failure.
bool tcCameraCalibration::saveCalibration(MIL_ID anCalibration)
{
    if (!anCalibration)
        return false;
    tnMil::tsCalModel cModel;
    if (!tnMil::calModel(anCalibration, cModel) || cModel.mnStatus != tnMil::ceCalibrated) {
        tnMil::objFree(anCalibration);
        return false;
    }
    // The path is set by loadSettings, so it is still empty if that has not run yet.
    if (mcCalibrationFile.isEmpty())
        loadSettings(tcSettings::getSettings());
    // The new file is written beside the old one and renamed over it only when complete; the previous file
    // is kept as ".bak". A failed save leaves the file and the installed calibration as they were.
    const QString cBak = mcCalibrationFile + QLatin1String(".bak");
    QSaveFile cFile(mcCalibrationFile);
    bool bOk = cFile.open(QIODevice::WriteOnly) && cFile.write(serialise(cModel)) >= 0;
    // The backup is made before commit, while the old file is still in place. QFile::copy does not
    // overwrite, so the earlier backup is removed first.
    if (bOk && QFile::exists(mcCalibrationFile)) {
        QFile::remove(cBak);
        QFile::copy(mcCalibrationFile, cBak);
    }
    bOk = bOk && cFile.commit();
    if (!bOk) {
        qWarning() << "tcCameraCalibration::saveCalibration" << "Unable to save calibration file" << mcCalibrationFile
                   << cFile.errorString();
        cFile.cancelWriting();
        tnMil::objFree(anCalibration);
        return false;
    }
    {
        // The file is written before the context is installed, so a failed write has nothing to
        // undo.
        QWriteLocker cLock(&mcInstallLock);
        // Saving the context that is already installed must not free it.
        if (d->mnCalibration != anCalibration)
            tnMil::objFree(d->mnCalibration);
        d->mnCalibration = anCalibration;
    }
    // Outside the block above, because getPixelsPerMM takes the same lock for reading.
    mnPixelsPerMM = getPixelsPerMM(anCalibration);
    tpSettings cSettings = tcSettings::getSettings();
    cSettings->setValue(QStringLiteral("%1/%2").arg(QStringLiteral("camera"), QStringLiteral("pixelsPerMm")), mnPixelsPerMM);
    cSettings->setValue(QStringLiteral("instrument/calDate"), QDateTime::currentDateTime());
    // Writes the scale and date out at once, so that they do not lag behind the calibration file.
    cSettings->sync();
    tcEventLog::log(4, mcCalibrationFile);
    DBGLINE(0) << "rv=" << bOk << mcCalibrationFile << "pixelsPerMm" << mnPixelsPerMM;
    return true;
}

QImage tcCameraCalibration::calibrateImage(const QImage &arImage, MIL_ID anCalibration) const
{
    // Held through the whole resampling, so an installed context cannot be replaced and freed
    // halfway.
    QReadLocker cLock(&mcInstallLock);
    const MIL_ID nCal = anCalibration ? anCalibration : d->mnCalibration;
    if (!nCal)
        return arImage.copy();
    const QImage cSource = arImage.format() == QImage::Format_Grayscale8 ? arImage : arImage.convertToFormat(QImage::Format_Grayscale8);
    QImage cOut(cSource.size(), QImage::Format_Grayscale8);
    const MIL_ID nSrc = qImageToMil(cSource, false);
    if (!nSrc) {
        qWarning() << "tcCameraCalibration::calibrateImage" << "Failed to allocate Image buffer for calibration";
        return arImage;
    }
    // cOut is returned without copying anything back from nDst, so this relies on the buffer
    // working on the image's own pixels.
    const MIL_ID nDst = qImageToMil(cOut, false);
    if (!nDst) {
        qWarning() << "tcCameraCalibration::calibrateImage" << "Failed to allocate return Image buffer for calibration";
        tnMil::objFree(nSrc);
        return arImage;
    }
    tnMil::calWarp(nCal, nSrc, nDst);
    tnMil::objFree(nSrc);
    tnMil::objFree(nDst);
    return cOut;
}

// Returns either a new buffer, which the caller then has to free, or anImage itself when there is
// no calibration or a step fails. Compare the two ids before freeing.
MIL_ID tcCameraCalibration::calibrateImage(MIL_ID anImage) const
{
    QReadLocker cLock(&mcInstallLock);
    if (!d->mnCalibration)
        return anImage;
    tnMil::tsBufInfo cInfo;
    if (!tnMil::bufInquire(anImage, cInfo))
        return anImage;
    const MIL_ID nOut = tnMil::bufAlloc(tcMilApplication::systemId(), cInfo.mnWidth, cInfo.mnHeight, cInfo.mnBands);
    if (!nOut) {
        qWarning() << "tcCameraCalibration::calibrateImage" << "Failed to allocate return Image buffer for calibration";
        return anImage;
    }
    // The half-made output is freed and the input returned, so the caller still has an image to
    // work with.
    if (!tnMil::calWarp(d->mnCalibration, anImage, nOut)) {
        tnMil::objFree(nOut);
        return anImage;
    }
    DBGLINE(2) << "anImage=" << anImage << "img_out=" << nOut;
    return nOut;
}

/*
 * Locates the lens outline in a camera frame for each diameter of the current lens type and sends
 * the fits out as signals. A frame is handed over with setImage() and searched by run(), which
 * calls findCircles() and then releases the busy flag. Each diameter gets a coarse ellipse search
 * on a shared reduced copy of the frame, then FindEdgePoints() refines that outline wedge by wedge
 * on the full frame. Diameters are searched in parallel, so the reduced copy must stay unchanged
 * until the last one is done, and drawing into the common markup buffer goes through withMarkup().
 * Results are in millimetres when the camera is calibrated, otherwise in pixels.
 */
#include "vision/tcCircleFinder.h"

#include <QLineF>
#include <QThread>
#include <QtConcurrent>
#include <algorithm>
#include <cmath>

#include "core/tcPlatformData.h"
#include "core/tcScopeTimer.h"
#include "core/tnSystem.h"
#include "platform/vision/tnMilEdgeSector.h"
#include "platform/vision/tnMilImage.h"
#include "vision/tcCameraCalibration.h"

namespace
{
// The cast yields null when no calibration is set or it is of another class, so callers test the
// pointer before they ask isCalibrated().
const tcCameraCalibration *calibration()
{
    return qobject_cast<const tcCameraCalibration *>(tcPlatformData::instance()->cameraCalibration());
}

// Angles are in degrees and run counter-clockwise as seen on screen. The sine is negated because
// image y grows downwards: radius 10 at 90 degrees gives the point 10 pixels above the centre.
QPointF polar(const QPointF &arCenter, double anRadius, double anAngle)
{
    const double t = anAngle * M_PI / 180.0;
    return arCenter + QPointF(anRadius * std::cos(t), -anRadius * std::sin(t));
}

// Takes its argument by value because nth_element reorders it. The list must not be empty. An even
// count gives the upper of the two middle values, so 1, 2, 3, 4 gives 3, not 2.5.
double median(std::vector<double> v)
{
    const size_t n = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + long(n), v.end());
    return v[n];
}
} // namespace

tcCircleFinder::tcCircleFinder(QObject *apParent) : QObject(apParent), tcDebugSource("tcCircleFinder")
{
    initMil();
}

// Runs from the constructor, before any buffer exists. It zeroes the two handles without freeing
// them, so calling it later would leak the buffers they hold; 0 means that no buffer is allocated.
void tcCircleFinder::initMil()
{
    tcMilApplication::instance();
    mhMarkup = 0;
    mhReduced = 0;
    DBGLINE(1) << "sys_id=" << tcMilApplication::systemId() << "app_id=" << tcMilApplication::appId();
}

// Waits on mcMutex, which findCircles() holds for a whole search, so the buffers are not freed
// while a search still uses them.
tcCircleFinder::~tcCircleFinder()
{
    QMutexLocker cLock(&mcMutex);
    if (mhMarkup > 0)
        tnMil::objFree(mhMarkup);
    if (mhReduced > 0)
        tnMil::objFree(mhReduced);
    DBGLINE(1) << "done";
}

// Claims the finder for one frame. While it is busy, the call returns false and keeps the old
// frame. After true the claim stays until run() ends, so each accepted frame must be followed by a
// run() or later frames are refused.
bool tcCircleFinder::setImage(const QImage &arImage)
{
    bool bIdle = false;
    // Test and set are one atomic step, so of two threads offering a frame at once only one can
    // win and write mcImage.
    if (!mbBusy.compare_exchange_strong(bIdle, true))
        return false;
    // A grey frame is shared, not copied: nobody writes into a frame once it has been handed on, and this
    // reference keeps it alive until the next one replaces it.
    mcImage = arImage.format() == QImage::Format_Grayscale8 ? arImage : arImage.convertToFormat(QImage::Format_Grayscale8);
    return true;
}

// A null image, or one that cannot be converted, ends the run without any result signal; the busy
// flag is released all the same.
void tcCircleFinder::run()
{
    mbBusy = true;
    DBGLINE(2) << "enter";
    if (!mcImage.isNull()) {
        const MIL_ID nImage = tcCameraCalibration::qImageToMil(mcImage, false);
        if (nImage) {
            if (findCircles(nImage) == 0) {
                DBGLINE(2) << "Did not find any circles :(";
                // A default-constructed list pointer stands for "nothing found", so receivers of
                // diameterFitData must check it before use.
                emit diameterFitData(tpWedgeDataList());
            }
            tnMil::objFree(nImage);
        }
    }
    mbBusy = false;
    DBGLINE(2) << "exit";
}

// Prepares the shared buffers, starts one search per diameter and adds up their return values. The
// sum counts model matches, not fitted diameters. It is 0 when the frame cannot be queried, no
// lens type is set or there is no reduced buffer.
int tcCircleFinder::findCircles(MIL_ID anImage)
{
    DBGLINE(2) << "QThread::currentThreadId()=" << QThread::currentThreadId();
    tcScopeTimer cTimer(QStringLiteral("tcCircleFinder::findCircles"),
                        tcSettings::getSettings()->value(QStringLiteral("reportTimes")).toInt());
    QMutexLocker cLock(&mcMutex);
    // The camera calibration stays as it is until the search ends.
    tcCameraCalibration::tcUseGuard cCalGuard(calibration());
    {
        QMutexLocker cMarkupLock(&mcMarkupMutex);
        // The previous frame's markup goes first, under the lock that drawing uses. With the
        // handle at 0, withMarkup() draws nothing until a new buffer is allocated.
        tnMil::objFree(mhMarkup);
        mhMarkup = 0;
    }
    // Read once per frame, so that all diameters of a frame agree on whether markup is drawn.
    mbMarkup = tcSettings::getSettings()->value(QStringLiteral("MIL/doMarkup")).toBool();
    tnMil::tsBufInfo cInfo;
    if (!tnMil::bufInquire(anImage, cInfo))
        return 0;
    // The product is cut to whole pixels: 1001 at a scale of 0.25 gives 250, not 250.25. That is
    // why findEllipsesModel() works out the ratio from the real buffer sizes instead of using
    // mnImageScale.
    const int nWidth = int(cInfo.mnWidth * mnImageScale), nHeight = int(cInfo.mnHeight * mnImageScale);
    // A frame of another size gets a reduced buffer of its own size.
    tnMil::tsBufInfo cReduced;
    if (mhReduced && (!tnMil::bufInquire(mhReduced, cReduced) || cReduced.mnWidth != nWidth || cReduced.mnHeight != nHeight)) {
        tnMil::objFree(mhReduced);
        mhReduced = 0;
    }
    if (!mhReduced && nWidth > 0 && nHeight > 0)
        mhReduced = tnMil::bufAlloc(tcMilApplication::systemId(), nWidth, nHeight, 1);
    // The buffer is reused from frame to frame, so this must be done before any search task
    // starts; the tasks only read it.
    if (mhReduced)
        tnMil::imResize(anImage, mhReduced);
    if (mbMarkup) {
        QMutexLocker cMarkupLock(&mcMarkupMutex);
        mhMarkup = tnMil::bufAlloc(tcMilApplication::systemId(), cInfo.mnWidth, cInfo.mnHeight, 3);
        tnMil::imConvertGreyToColour(anImage, mhMarkup);
    }
    // Receivers may use anImage only until this method returns, because run() frees it right
    // afterwards.
    emit processingStarted(anImage, mpLensType);
    int nTotal = 0;
    if (mpLensType && mhReduced) {
        QVector<int> vIndices;
        for (int i = 0; i < mpLensType->diameterCount(); ++i)
            vIndices << i;
        DBGLINE(2) << tcCameraCalibration::milImageInfo(anImage)
                   << "addr=" << QStringLiteral("0x%1").arg(quintptr(cInfo.mpHost), 0, 16) << "diameters=" << vIndices;
        // The other diameters go to the pool while this pool thread searches the first one.
        QList<QFuture<int>> cOthers;
        for (int i = 1; i < vIndices.size(); ++i)
            cOthers << QtConcurrent::run(QThreadPool::globalInstance(), tsMapFunctor{this, anImage}, vIndices[i]);
        if (!vIndices.isEmpty())
            reduceResults(nTotal, tsMapFunctor{this, anImage}(vIndices.front()));
        // result() blocks until the task is done. Each task has to be waited for here, since the
        // frame, the reduced buffer and the calibration guard are only held until this method
        // ends.
        for (QFuture<int> &cFuture : cOthers)
            reduceResults(nTotal, cFuture.result());
    }
    emit processingComplete();
    return nTotal;
}

// Called only from the thread that runs findCircles(), after a task has delivered its result, so
// the plain int needs no lock.
void tcCircleFinder::reduceResults(int &arTotal, int anResult)
{
    arTotal += anResult;
}

void tcCircleFinder::emitDiameterFitData(MIL_ID anImage, tpWedgeDataList apWedge)
{
    Q_UNUSED(anImage)
    emit diameterFitData(apWedge);
}

// Looks a parameter up in four places and takes the first valid, non-null value: the lens type,
// the entry anDiamIndex of the "diameters" array, the plain key, then arDefault. The settings keys
// are relative to the group the caller has open, here "MIL". An index of -1 skips the array, and
// one beyond its end falls through to the plain key.
QVariant tcCircleFinder::getParam(const tpSettings &arSettings, const QString &arName, int anDiamIndex,
                                  const QVariant &arDefault) const
{
    if (mpLensType) {
        const QVariant cValue = mpLensType->getParam(arName, anDiamIndex);
        if (!cValue.isNull() && cValue.isValid()) {
            DBGLINE(2) << "Using lens file value for" << arName << "anDiamIndex=" << anDiamIndex << "rv=" << cValue;
            return cValue;
        }
    }
    if (anDiamIndex != -1) {
        const int nSize = arSettings->beginReadArray(QStringLiteral("diameters"));
        QVariant cValue;
        if (anDiamIndex >= 0 && anDiamIndex < nSize) {
            arSettings->setArrayIndex(anDiamIndex);
            // Image-analysis parameters: a lens type's own, then the global one, then the caller's.
            cValue = arSettings->storedValue(arName);
        }
        // The array has to be closed before the plain key is read, otherwise the name would still
        // be resolved inside "diameters". It is closed even when the index was out of range.
        arSettings->endArray();
        if (cValue.isValid() && !cValue.isNull()) {
            DBGLINE(2) << "Using diameter value for" << arName << "anDiamIndex=" << anDiamIndex << "rv=" << cValue;
            return cValue;
        }
    }
    const QVariant cValue = arSettings->storedValue(arName);
    if (cValue.isValid() && !cValue.isNull()) {
        DBGLINE(2) << "Using global value for" << arName << "anDiamIndex=" << anDiamIndex << "rv=" << cValue;
        return cValue;
    }
    return arDefault;
}

// Turns a match into an ellipse with radii, in millimetres if the camera is calibrated and
// abCalibrated is false, otherwise in the units it came in. anScale is applied to the centre and
// axes before any mapping.
tsEllipseResult tcCircleFinder::parseMilResult(const tnMil::tsOccurrence &arOcc, bool abCalibrated, int anDebugLevel,
                                               double anScale) const
{
    const double cx = arOcc.mnCx * anScale, cy = arOcc.mnCy * anScale;
    // The match carries full axis lengths, while tcEllipse is built from radii, hence the halving.
    double rMaj = arOcc.mnMajor * anScale / 2, rMin = arOcc.mnMinor * anScale / 2;
    if (anDebugLevel > 1)
        qDebug() << "tcCircleFinder::parseMilResult" << "cx=" << cx << "cy=" << cy << "angle=" << arOcc.mnAngle
                 << "r_maj=" << rMaj << "r_min=" << rMin;
    QPointF c(cx, cy);
    const tcCameraCalibration *pCal = calibration();
    if (!abCalibrated && pCal && pCal->isCalibrated()) {
        const QPointF m = pCal->mapPixelToMil(c);
        // Each radius is measured by mapping the centre and the end of that axis and taking the
        // distance between them. This follows the calibration at that spot and in that direction,
        // which a single pixels-per-mm factor would not.
        const double rMajMm = QLineF(m, pCal->mapPixelToMil(polar(c, rMaj, arOcc.mnAngle))).length();
        const double rMinMm = QLineF(m, pCal->mapPixelToMil(polar(c, rMin, arOcc.mnAngle + 90))).length();
        if (anDebugLevel > 1)
            qDebug() << "r_maj=" << rMajMm << "r_maj_ppm=" << rMaj / tcPlatformData::instance()->pixelsPerMm() << "r_min="
                     << rMinMm << "r_min_ppm=" << rMin / tcPlatformData::instance()->pixelsPerMm();
        c = m;
        rMaj = rMajMm;
        rMin = rMinMm;
    }
    tsEllipseResult cResult;
    cResult.mcEllipse = tcEllipse(c, arOcc.mnAngle, rMaj, rMin);
    cResult.mnModelScore = arOcc.mnScore;
    cResult.mnFitScore = arOcc.mnFitScore;
    return cResult;
}

// Handles one diameter: a model search on the reduced copy gives a coarse outline, and
// FindEdgePoints() refines it on the full frame. It needs mpLensType and mhReduced, which
// findCircles() checks beforehand. Only the first match is used, though the return value is the
// number of matches.
int tcCircleFinder::findEllipsesModel(MIL_ID anImage, int anDiamIndex)
{
    DBGLINE(2) << "arImg=" << anImage << "anDiamIndex=" << anDiamIndex << QThread::currentThreadId();
    tpSettings cSettings = tcSettings::getSettings();
    cSettings->beginGroup(QStringLiteral("MIL"));
    tcScopeTimer cTimer(QStringLiteral("tcCircleFinder::findEllipsesModel"), cSettings->value(QStringLiteral("reportTimes")).toInt());
    const double rNominal = mpLensType->getDiameterMM(anDiamIndex);
    const double rPpm = tcPlatformData::instance()->pixelsPerMm();
    tnMil::tsBufInfo cFrame, cReduced;
    tnMil::bufInquire(anImage, cFrame);
    tnMil::bufInquire(mhReduced, cReduced);
    // The real size ratio of the reduced copy, whatever the frame's size.
    const double rScaleX = double(cReduced.mnWidth) / cFrame.mnWidth, rScaleY = double(cReduced.mnHeight) / cFrame.mnHeight;
    // The expected diameter in reduced pixels, using the mean of the two scales. For example, 14
    // mm at 50 pixels per mm and a scale of 0.25 gives 14 * 50 * 0.25 = 175.
    const double rModel = rNominal * rPpm * 0.5 * (rScaleX + rScaleY);
    if (!tcCameraCalibration::isImageCalibrated(anImage)) {
        DBGLINE(2) << "IMAGE IS NOT CALIBRATED";
    }
    tnMil::tsEllipseModel cModel;
    cModel.mnWidth = cModel.mnHeight = rModel;
    cModel.mePolarity = tnMil::eDarkInside;
    cModel.mnSmoothness = getParam(cSettings, QStringLiteral("M_SMOOTHNESS"), anDiamIndex, mnSmoothness).toDouble();
    cModel.mnScaleMin = getParam(cSettings, QStringLiteral("M_SCALE_MIN_FACTOR"), anDiamIndex, mnScaleMinFactor).toDouble();
    cModel.mnScaleMax = getParam(cSettings, QStringLiteral("M_SCALE_MAX_FACTOR"), anDiamIndex, mnScaleMaxFactor).toDouble();
    // One more than the 500 accepted below, so that a search with too many matches can be told
    // from one with exactly 500.
    cModel.mnMaxOccurrences = 501;
    cSettings->endGroup();
    const std::vector<tnMil::tsOccurrence> vFound = tnMil::modFindEllipses(mhReduced, cModel);
    const int nResults = int(vFound.size());
    DBGLINE(1) << "anDiamIndex=" << anDiamIndex << "model_width=" << rNominal * rPpm << "model_height=" << rNominal * rPpm
               << "NumResults=" << nResults;
    if (nResults == 0 || nResults > 500) {
        DBGLINE(2) << "Number of results incorrect" << "NumResults=" << nResults;
        emit diameterFitData(tpWedgeDataList());
        return 0;
    }
    // Reduced pixels to frame pixels: each reduced pixel averages a block whose centre is half a block in.
    tnMil::tsOccurrence cOcc = vFound.front();
    // With a scale of 0.25, reduced pixel 0 covers frame pixels 0 to 3, and (0 + 0.5) / 0.25 - 0.5
    // = 1.5 is their middle. Dividing alone would give 0 and shift the centre by 1.5 pixels.
    cOcc.mnCx = (cOcc.mnCx + 0.5) / rScaleX - 0.5;
    cOcc.mnCy = (cOcc.mnCy + 0.5) / rScaleY - 0.5;
    cOcc.mnMajor /= 0.5 * (rScaleX + rScaleY);
    cOcc.mnMinor /= 0.5 * (rScaleX + rScaleY);
    tsEllipseResult r = parseMilResult(cOcc, false, debugLevel(), 1.0);
    const tcCameraCalibration *pCal = calibration();
    const bool bCalibrated = pCal && pCal->isCalibrated();
    // parseMilResult() has put a calibrated outline into millimetres, but the edge search works on
    // frame pixels, so centre and radius are mapped back here.
    const QPointF cCenter = bCalibrated ? pCal->mapMilToPixel(r.mcEllipse.getCenter()) : r.mcEllipse.getCenter();
    const double rRadius = (bCalibrated ? pCal->mmToPixels(r.mcEllipse.getAveDiameter()) : r.mcEllipse.getAveDiameter()) / 2;
    if (mbMarkup)
        withMarkup([&](MIL_ID anMarkup) {
            const qint64 nColour = anDiamIndex == 0 ? 0x400000FF : 0x40FF0000;
            tnMil::drawArc(anMarkup, nColour, cCenter.x(), cCenter.y(), 10, 10, 0, 360);
            tnMil::drawArc(anMarkup, nColour, cCenter.x(), cCenter.y(), rRadius, rRadius, 0, 360);
            tnMil::drawRect(anMarkup, nColour, cCenter.x() - rRadius, cCenter.y() - rRadius, cCenter.x() + rRadius, cCenter.y() + rRadius);
        });
    // Each diameter fills a list of its own, so tasks running side by side share no wedge data.
    tpWedgeDataList pList(new CWedgeDataList(anDiamIndex));
    pList->setDebugLevel(debugLevel());
    FindEdgePoints(*pList, cCenter, rRadius, anImage, mbMarkup);
    DBGLINE(2) << "After FindEdgePoints" << cTimer.elapsedUs();
    // The fine fit is handed on; the coarse outline only placed the wedges. Without a fine fit the coarse
    // outline goes on, marked by a fit score of 0.
    double rFitScore = 0.0;
    if (pList->mbFitOk && r.mcEllipse.getMajorRadius() > 0) {
        rFitScore = interpolateResiduals(*pList);
        DBGLINE(2) << "result.mnFitScore=" << rFitScore << "approxRadiusPixels=" << rRadius;
        DBGLINE(3) << pList->toText().c_str();
    } else {
        pList->mcEllipse = r.mcEllipse;
    }
    // Brought to millimetres in both cases, to be comparable with the nominal diameter.
    const double rMean = bCalibrated ? pList->mcEllipse.getAveDiameter() : pList->mcEllipse.getAveDiameter() / rPpm;
    // A plausibility check of 10 percent either way, so 14 mm allows 12.6 to 15.4 mm. It only logs
    // a warning; the result is still sent.
    if (rMean < 0.9 * rNominal || rMean > 1.1 * rNominal)
        qWarning() << "tcCircleFinder::findEllipsesModel"
                   << "Calculation error :" << "diam_min=" << 0.9 * rNominal << "diam=" << rMean << "diam_max=" << 1.1 * rNominal
                   << "model_width_mm=" << rNominal << "result=" << pList->mcEllipse;
    if (mbMarkup)
        withMarkup([&](MIL_ID anMarkup) { emit markupImageAvailable(tcCameraCalibration::milToQImage(anMarkup)); });
    pList->mnFitScore = rFitScore;
    pList->mnModelScore = r.mnModelScore;
    emit diameterFitData(pList);
    return nResults;
}

// Runs afDraw with the markup buffer while holding its lock, as several diameters draw into the
// same one. Nothing is called when there is no buffer. afDraw must not call withMarkup() itself.
template <typename F> void tcCircleFinder::withMarkup(F afDraw)
{
    QMutexLocker cLock(&mcMarkupMutex);
    if (mhMarkup)
        afDraw(mhMarkup);
}

// Splits the ring around the coarse outline into wedges, picks one edge chain in each, filters the
// wedges against a common ellipse, locates the edge again near that ellipse and fits once more.
// arCenter and anRadius are in frame pixels.
void tcCircleFinder::FindEdgePoints(CWedgeDataList &arList, const QPointF &arCenter, double anRadius, MIL_ID anImage,
                                    bool abMarkup)
{
    tpSettings cSettings = tcSettings::getSettings();
    cSettings->beginGroup(QStringLiteral("MIL"));
    const int nIndex = arList.mnDiameterIndex;
    // At least one wedge, whatever the settings say.
    const int n = std::max(1, getParam(cSettings, QStringLiteral("DesiredNumEdgePoints"), nIndex, 120).toInt());
    tcScopeTimer cTimer(QStringLiteral("tcCircleFinder::FindEdgePoints"), cSettings->value(QStringLiteral("reportTimes")).toInt());
    tnMil::tsBufInfo cFrame;
    tnMil::bufInquire(anImage, cFrame);
    const int w = cFrame.mnWidth, h = cFrame.mnHeight;
    DBGLINE(2) << tcCameraCalibration::milImageInfo(anImage);
    const MIL_ID nSystem = tcMilApplication::systemId();
    arList.Init(this, nSystem, arCenter, anRadius, n);
    auto fParam = [&](const char *apName, const QVariant &arDefault) {
        return getParam(cSettings, QLatin1String(apName), nIndex, arDefault);
    };
    const double rArcMin = fParam("ScaledArcLengthMinThreshold", mnArcLengthMin).toDouble();
    const double rArcMax = fParam("ScaledArcLengthMaxThreshold", mnArcLengthMax).toDouble();
    const double rSmooth = fParam("EdgeDetectFilterSmoothness", mnEdgeSmoothness).toDouble();
    const double rCos = fParam("EdgeRadialDotProductThreshold", mnRadialDotThreshold).toDouble();
    const double rLineFit = fParam("EdgeDetectLineFitThreshold", mnLineFitThreshold).toDouble();
    const double rOuterMean = fParam("WedgeOuterMeanThreshold", mnOuterMeanThreshold).toDouble();
    // Read as a double so that stored text such as "3.0" is understood too, which toInt() would
    // turn into 0. The fraction is cut: 3.7 gives 3.
    const int nIterations = int(fParam("EdgeFilterNumIterations", 3).toDouble());
    const double rSigmaScale = fParam("EdgeFilterSigmaScaleThreshold", 3.0).toDouble();
    const bool bWhite = fParam("EdgeDetectForegroundWhite", mbForegroundWhite).toBool();
    const bool bDeriche = fParam("EdgeDetectFilterDeriche", mbDeriche).toBool();
    cSettings->endGroup();

    // Each wedge's band is searched along rays a few pixels apart, on the raw pixels: enough to find and judge
    // its chains; the final fit locates the edge densely.
    tnMil::tsSectorSpec cSpec;
    cSpec.mnCx = arList.mcCenter.x();
    cSpec.mnCy = arList.mcCenter.y();
    cSpec.mnInner = arList.mnInnerRadius;
    cSpec.mnOuter = arList.mnOuterRadius;
    cSpec.mnMeanFrom = arList.mnApproxRadius;
    cSpec.mnSmoothness = rSmooth;
    cSpec.meFilter = bDeriche ? tnMil::eEdgeDeriche : tnMil::eEdgeShen;
    cSpec.mnMinStrength = 3.0;
    cSpec.mnRelativeStrength = 0.25; // the lens edge, not the sensor noise
    cSpec.mnRaySpacing = 4.0;
    // Arc length of one wedge in pixels; the chain length limits are fractions of it. A 3 degree
    // wedge at radius 350 spans about 18.3 pixels, so a minimum of 0.5 would drop chains shorter
    // than about 9.2.
    const double rArc = anRadius * arList.mnWedgeAngle * M_PI / 180.0;
    const int nSign = bWhite ? -1 : 1; // with a dark lens the brightness rises outwards across its edge
    const QRectF cFrameRect(0, 0, w, h);
    tnMil::tsSectorEdges cSector;
    std::vector<double> vRadii;
    for (int i = 0; i < n; ++i) {
        CWedgeData &cWedge = arList.mvWedges[size_t(i)];
        cWedge.mnIndex = i;
        // A wedge that reaches even partly beyond the frame is left out, so a lens cut off by the
        // border is fitted from its remaining wedges.
        if (!cFrameRect.contains(cWedge.bRect))
            continue;
        cSpec.mnStartAngle = cWedge.mnStartAngle;
        cSpec.mnEndAngle = cWedge.mnEndAngle;
        if (!tnMil::edgeFindSector(anImage, cSpec, cSector)) {
            qWarning() << "tcCircleFinder::FindEdgePoints" << "imgSize=" << QSize(w, h) << "wedgeIndex=" << i
                       << "wData.bRect=" << cWedge.bRect;
            continue;
        }
        cWedge.mnOuterMean = cSector.mnMean;
        std::vector<tnMil::tsEdgeChain> vChains = std::move(cSector.mvChains);
        tnMil::edgeSelectByLength(vChains, rArcMin * rArc, rArcMax * rArc);
        cWedge.mvChains = std::move(vChains);
        arList.selectEdge(i, rOuterMean, rCos, rLineFit, bWhite);
        if (cWedge.mnEdgeIndex < 0)
            continue;
        // The chosen chain's points are the edge to a fraction of a pixel; the wedge's edge point is their
        // median radius in the middle of the wedge.
        const tnMil::tsEdgeChain &cChain = cWedge.mvChains[size_t(cWedge.mnEdgeIndex)];
        cWedge.mvEdgePoints = cChain.mvPoints;
        vRadii.clear();
        for (const QPointF &p : cChain.mvPoints)
            vRadii.push_back(std::hypot(p.x() - arList.mcCenter.x(), p.y() - arList.mcCenter.y()));
        // The median keeps a few stray points of the chain from moving the wedge's edge point, as
        // a mean would.
        cWedge.mnRadialDistance = median(vRadii);
        cWedge.edgePt = polar(arList.mcCenter, cWedge.mnRadialDistance, 0.5 * (cWedge.mnStartAngle + cWedge.mnEndAngle));
    }
    const QSizeF cSize(w, h);
    arList.FilterEdgePoints(nSystem, cSize, nIterations, rSigmaScale);
    // Final fit: the edge of every kept wedge located again along rays about a pixel apart, each near where
    // it meets the filtered outline, so that no ray keeps a neighbouring edge it took for the lens's.
    if (arList.mbFitOk) {
        const tcEllipse cFit = arList.mcEllipse;
        const tcCameraCalibration *pCal = calibration();
        const bool bCal = pCal && pCal->isCalibrated();
        const QPointF cC = bCal ? pCal->mapMilToPixel(cFit.getCenter()) : cFit.getCenter();
        const double ra = bCal ? pCal->mmToPixels(cFit.getMajorRadius()) : cFit.getMajorRadius();
        const double rb = bCal ? pCal->mmToPixels(cFit.getMinorRadius()) : cFit.getMinorRadius();
        const double rPhi = cFit.getAngle() * M_PI / 180.0;
        // About one ray per pixel of arc: 18.3 pixels give 18 rays. The lower limit keeps very
        // narrow wedges from ending up with none.
        const int nRays = std::max(1, int(std::lround(rArc)));
        std::vector<double> vAngles, vExpected, vFound;
        for (CWedgeData &cWedge : arList.mvWedges) {
            // Written as !(x > 0) so that a NaN radius is skipped along with zero and negative
            // ones; both radii are divisors below.
            if (cWedge.mnEdgeIndex < 0 || !(ra > 0) || !(rb > 0))
                continue;
            vAngles.resize(size_t(nRays));
            vExpected.resize(size_t(nRays));
            for (int k = 0; k < nRays; ++k) {
                // Rays sit in the middle of equal slices, not on the wedge borders: three rays in
                // a wedge from 0 to 3 degrees lie at 0.5, 1.5 and 2.5.
                vAngles[size_t(k)] = cWedge.mnStartAngle + (k + 0.5) * (cWedge.mnEndAngle - cWedge.mnStartAngle) / nRays;
                const double t = vAngles[size_t(k)] * M_PI / 180.0 - rPhi;
                // Distance from the ellipse's centre to its outline in direction t, measured from
                // the major axis. With ra = 100 and rb = 80 this is 100 at 0 degrees, about 88.3
                // at 45 and 80 at 90.
                vExpected[size_t(k)] = 1.0 / std::hypot(std::cos(t) / ra, std::sin(t) / rb);
            }
            tnMil::edgeLocateOnRays(anImage, cC.x(), cC.y(), vAngles, vExpected, nSign, 2.0, 2.5,
                                    0.5 * cWedge.mnChainValue55, vFound);
            cWedge.mvEdgePoints.clear();
            // NaN marks a ray without an edge, which is dropped. The distances count from cC, the
            // filtered ellipse's centre, so the points must be rebuilt from there and not from
            // arList.mcCenter.
            for (int k = 0; k < nRays; ++k)
                if (!std::isnan(vFound[size_t(k)]))
                    cWedge.mvEdgePoints.push_back(polar(cC, vFound[size_t(k)], vAngles[size_t(k)]));
        }
    }
    if (abMarkup)
        withMarkup([&](MIL_ID anMarkup) {
            arList.FitEllipse(nSystem, cSize, anRadius, anMarkup, true);
            arList.DoMarkup(anMarkup);
            if (debugLevel() > 1)
                tcCameraCalibration::saveMilImage(anMarkup, QString());
        });
    else
        arList.FitEllipse(nSystem, cSize, anRadius, 0, false);
    arList.stats.elapsedMs = cTimer.elapsedUs() / 1000;
    emit statsString(arList.statsText(QStringLiteral("processing complete")));
}

// Returns the mean radial deviation around the outline and stores the residual curve in the stats
// and the ellipse. Both are resampled at evenly spaced angles first, so that a stretch with many
// kept wedges does not outweigh one with gaps.
double tcCircleFinder::interpolateResiduals(CWedgeDataList &arList)
{
    QVector<double> vAngles, vDev, vRes;
    for (const CWedgeData &w : arList.mvWedges)
        if (w.mnEdgeIndex != -1) {
            // Negating y matches polar(). atan2 gives -180 to 180, and negative angles are moved
            // up by 360, so -90 becomes 270 and fits the 0 to 360 range sampled below.
            double a = std::atan2(-(w.edgePt.y() - arList.mcCenter.y()), w.edgePt.x() - arList.mcCenter.x()) * 180.0 / M_PI;
            if (a < 0)
                a += 360.0;
            vAngles << a;
            vDev << w.mnRadialDeviation;
            vRes << w.mnResidual;
        }
    // Interpolation needs two wedges or more. With fewer, the score is 0.0 and the stored curve
    // and ellipse points are left untouched.
    if (vAngles.size() < 2) {
        DBGLINE(1) << "angles=" << vAngles;
        return 0.0;
    }
    const int n = int(arList.mvWedges.size());
    double rSum = 0;
    arList.stats.residualCurve.clear();
    for (int i = 0; i < n; ++i) {
        // One sample per wedge of the list, used or not: 120 wedges give 0, 3, 6 and so on up to
        // 357 degrees.
        const double t = 360.0 / n * i;
        const double g = tnSystem::interpolate(vAngles, vDev, t, true);
        const double hv = tnSystem::interpolate(vAngles, vRes, t, true);
        arList.stats.residualCurve.emplace_back(t, hv);
        rSum += g;
        DBGLINE(2) << QStringLiteral("%1,%2,%3,%4").arg(t).arg(g).arg(hv).arg(rSum);
    }
    arList.mcEllipse.mvPoints = arList.stats.residualCurve;
    const double rv = rSum / n;
    DBGLINE(1) << "####" << "pts_used=" << vAngles.size() << "sum=" << rSum << "rv=" << rv;
    return rv;
}

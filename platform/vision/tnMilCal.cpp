/*
 * Fits, stores and applies the projective model that turns image pixels into world positions.
 * calAlloc and calFromModel put a calibration into the object table, calGrid replaces its model
 * with one fitted to dot centres, and calTransform and calWarp then read that model. A model
 * object is not modified once stored: a new fit swaps in a whole new one, whose constructor
 * derives the inverse matrix, so both directions agree. Without a fitted model calTransform and
 * calWarp refuse to work.
 */
#include "platform/vision/tnMilCal.h"

#include <QMap>
#include <cmath>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/vision/tnMilCalModel.h"
#include "platform/vision/tnMilPrivate.h"

namespace tnMil
{
namespace detail
{
// The inverse is computed once here, so the given matrix must be invertible. The default model
// holds the identity, which lets an unfitted calibration be built as well.
tsCalModel::tsCalModel(const tnMil::tsCalModel &arModel) : mcPublic(arModel)
{
    for (int i = 0; i < 9; ++i)
        mcToWorld.val[i] = arModel.mvPixelToWorld[size_t(i)];
    mcToPixel = mcToWorld.inv();
}

namespace
{
// Multiplies (x, y, 1) by the matrix and divides by the third component w, which makes the mapping
// projective: with a last row of 0.001, 0, 1 a point at x = 100 is divided by 1.1.
cv::Point2d apply(const cv::Matx33d &m, cv::Point2d p)
{
    const double w = m(2, 0) * p.x + m(2, 1) * p.y + m(2, 2);
    return cv::Point2d((m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2)) / w, (m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2)) / w);
}
} // namespace

cv::Point2d tsCalModel::toWorld(cv::Point2d acPixel) const
{
    return apply(mcToWorld, acPixel);
}

cv::Point2d tsCalModel::toPixel(cv::Point2d acWorld) const
{
    return apply(mcToPixel, acWorld);
}

double tsCalModel::pixelsPerUnit(cv::Point2d p) const
{
    // One-pixel steps right and down give two world vectors; their cross product is the world area
    // of a pixel. Pixels of 0.05 x 0.05 mm have an area of 0.0025, so the answer is 1 / 0.05 = 20
    // pixels per mm. Under perspective the value changes with the position.
    const cv::Point2d c = toWorld(p), x = toWorld(p + cv::Point2d(1, 0)), y = toWorld(p + cv::Point2d(0, 1));
    const double rArea = std::abs((x.x - c.x) * (y.y - c.y) - (x.y - c.y) * (y.x - c.x));
    return rArea > 0 ? 1.0 / std::sqrt(rArea) : 0.0;
}
} // namespace detail

using namespace detail;

namespace
{
// Accepts a model only if its status says fitted, its nine coefficients are finite and its
// determinant is not practically zero, because the tsCalModel constructor inverts the matrix
// without a check of its own.
bool validModel(const tnMil::tsCalModel &arModel)
{
    if (arModel.mnStatus != ceCalibrated)
        return false;
    cv::Matx33d m;
    for (int i = 0; i < 9; ++i) {
        if (!std::isfinite(arModel.mvPixelToWorld[size_t(i)]))
            return false;
        m.val[i] = arModel.mvPixelToWorld[size_t(i)];
    }
    return std::abs(cv::determinant(m)) > 1e-30;
}

MIL_ID addCalibration(MIL_ID anSystem, const tnMil::tsCalModel &arModel)
{
    auto pCal = std::make_shared<tsObject>();
    pCal->meKind = eCalibration;
    pCal->mnOwner = anSystem;
    pCal->mpCal = std::make_shared<const detail::tsCalModel>(arModel);
    return addObject(pCal);
}
} // namespace

MIL_ID calAlloc(MIL_ID anSystem)
{
    if (!object(anSystem, eSystem, "calAlloc"))
        return 0;
    return addCalibration(anSystem, tnMil::tsCalModel());
}

MIL_ID calFromModel(MIL_ID anSystem, const tnMil::tsCalModel &arModel)
{
    if (!object(anSystem, eSystem, "calFromModel"))
        return 0;
    if (!validModel(arModel)) {
        reportError("calFromModel", QStringLiteral("The calibration model is not a valid fitted one."), QStringList(),
                    anSystem);
        return 0;
    }
    return addCalibration(anSystem, arModel);
}

bool calModel(MIL_ID anCalibration, tnMil::tsCalModel &arModel)
{
    const tpObject pCal = object(anCalibration, eCalibration, "calModel");
    if (!pCal)
        return false;
    arModel = pCal->mpCal->mcPublic;
    return true;
}

// Works in three stages: grid directions around the middle dot, whole-number indices for the dots,
// then one homography from pixels to world. Dots too far from a grid position are left out of the
// fit.
int calGrid(MIL_ID anCalibration, const std::vector<QPointF> &arDots, const tsGridSpec &arGrid)
{
    const tpObject pCal = object(anCalibration, eCalibration, "calGrid");
    if (!pCal)
        return ceNotCalibrated;
    tnMil::tsCalModel cModel;
    cModel.mcGrid = arGrid;
    // Each failure stores cModel, which still has the status ceNotCalibrated and the requested
    // grid, so an earlier fit does not survive a failed one.
    auto fail = [&](const QString &arWhy) {
        reportError("calGrid", QStringLiteral("Grid calibration failed."), QStringList() << arWhy, anCalibration);
        pCal->mpCal = std::make_shared<const detail::tsCalModel>(cModel);
        return cModel.mnStatus;
    };
    // The negated comparisons also turn down NaN spacings, which a plain <= 0 would let through.
    if (arGrid.mnRows < 2 || arGrid.mnCols < 2 || !(arGrid.mnRowSpacing > 0) || !(arGrid.mnColSpacing > 0))
        return fail(QStringLiteral("Invalid grid: %1 rows x %2 columns").arg(arGrid.mnRows).arg(arGrid.mnCols));
    const int n = int(arDots.size());
    // A homography has eight unknowns and each dot gives two equations, hence four dots at least.
    if (n < 4)
        return fail(QStringLiteral("Too few dots: %1").arg(n));
    std::vector<cv::Point2d> vP(static_cast<size_t>(n));
    cv::Point2d cMean(0, 0);
    for (int i = 0; i < n; ++i) {
        vP[size_t(i)] = cv::Point2d(arDots[size_t(i)].x(), arDots[size_t(i)].y());
        cMean += vP[size_t(i)];
    }
    cMean *= 1.0 / n;
    // The dot nearest the middle, and its neighbours along the grid's two directions.
    int nMid = 0;
    for (int i = 1; i < n; ++i)
        if (cv::norm(vP[size_t(i)] - cMean) < cv::norm(vP[size_t(nMid)] - cMean))
            nMid = i;
    const cv::Point2d p0 = vP[size_t(nMid)];
    double rNear = 1e300;
    for (int i = 0; i < n; ++i)
        if (i != nMid)
            rNear = std::min(rNear, cv::norm(vP[size_t(i)] - p0));
    cv::Point2d e1(0, 0), e2(0, 0);
    // Of the near neighbours, e1 takes the one furthest right among the mostly horizontal ones and
    // e2 the one furthest down among the mostly vertical ones. On a square grid with a 20 pixel
    // pitch the limit is 24, while a diagonal neighbour lies at 28.3.
    for (int i = 0; i < n; ++i) {
        const cv::Point2d d = vP[size_t(i)] - p0;
        if (i == nMid || cv::norm(d) > 1.2 * rNear) // nearest neighbours only, never the diagonals
            continue;
        if (d.x > e1.x && std::abs(d.x) > std::abs(d.y))
            e1 = d;
        if (d.y > e2.y && std::abs(d.y) > std::abs(d.x))
            e2 = d;
    }
    if (cv::norm(e1) == 0 || cv::norm(e2) == 0)
        return fail(QStringLiteral("No grid directions around the middle dot"));
    // Index the dots: first by the local directions near the middle, then through fitted models outwards.
    cv::Matx33d cIndexToPixel(e1.x, e2.x, p0.x, e1.y, e2.y, p0.y, 0, 0, 1);
    std::vector<cv::Point2i> vIndex(static_cast<size_t>(n));
    std::vector<char> vUse(static_cast<size_t>(n), 0);
    // Perspective makes the local directions drift with distance, so indices are accepted up to 4
    // steps from the middle first, then 10, then without a practical limit, with a new
    // index-to-pixel model after each round. A drift of 0.05 per step stays at 0.2 after 4 steps
    // but would pass the 0.3 tolerance beyond 6.
    for (double rReach : {4.0, 10.0, 1e9}) {
        const cv::Matx33d cToIndex = cIndexToPixel.inv();
        std::vector<cv::Point2d> vSrc, vDst;
        for (int i = 0; i < n; ++i) {
            const cv::Point2d q = apply(cToIndex, vP[size_t(i)]);
            const cv::Point2i k(int(std::lround(q.x)), int(std::lround(q.y)));
            vUse[size_t(i)] = std::hypot(q.x - k.x, q.y - k.y) < 0.3 && std::abs(k.x) <= rReach && std::abs(k.y) <= rReach;
            vIndex[size_t(i)] = k;
            if (vUse[size_t(i)]) {
                vSrc.emplace_back(k.x, k.y);
                vDst.push_back(vP[size_t(i)]);
            }
        }
        if (vSrc.size() < 4)
            return fail(QStringLiteral("Too few dots on the grid"));
        const cv::Mat H = cv::findHomography(vSrc, vDst, 0);
        if (H.empty())
            return fail(QStringLiteral("No grid model"));
        cIndexToPixel = cv::Matx33d(H);
    }
    // Indices from the top-left dot; every grid position at most once.
    int nMinX = INT_MAX, nMinY = INT_MAX, nMaxX = INT_MIN, nMaxY = INT_MIN;
    QMap<qint64, int> cSeen;
    for (int i = 0; i < n; ++i)
        if (vUse[size_t(i)]) {
            nMinX = std::min(nMinX, vIndex[size_t(i)].x);
            nMaxX = std::max(nMaxX, vIndex[size_t(i)].x);
            nMinY = std::min(nMinY, vIndex[size_t(i)].y);
            nMaxY = std::max(nMaxY, vIndex[size_t(i)].y);
            const qint64 nKey = qint64(vIndex[size_t(i)].y) * 1000000 + vIndex[size_t(i)].x;
            if (cSeen.contains(nKey))
                return fail(QStringLiteral("Two dots at one grid position"));
            cSeen.insert(nKey, i);
        }
    // The rows and columns counted from the image are a lower bound: a turned grid's rows leave a
    // straight band, so a count can fall short, never exceed.
    if (nMaxX - nMinX + 1 < arGrid.mnCols || nMaxY - nMinY + 1 < arGrid.mnRows)
        return fail(QStringLiteral("The dots span %1 rows x %2 columns, fewer than %3 x %4")
                        .arg(nMaxY - nMinY + 1)
                        .arg(nMaxX - nMinX + 1)
                        .arg(arGrid.mnRows)
                        .arg(arGrid.mnCols));
    std::vector<cv::Point2d> vPix, vWorld;
    for (int i = 0; i < n; ++i)
        if (vUse[size_t(i)]) {
            vPix.push_back(vP[size_t(i)]);
            // Positions count from the smallest index. With nMinX = -3, an offset of 10 and a
            // spacing of 2, a dot of column index 1 gets x = 10 + 4 x 2 = 18.
            vWorld.emplace_back(arGrid.mnOffsetX + (vIndex[size_t(i)].x - nMinX) * arGrid.mnColSpacing,
                                arGrid.mnOffsetY + (vIndex[size_t(i)].y - nMinY) * arGrid.mnRowSpacing);
        }
    // Least squares in normalised coordinates (inside findHomography), all dots weighted alike.
    const cv::Mat H = cv::findHomography(vPix, vWorld, 0);
    if (H.empty())
        return fail(QStringLiteral("No calibration model"));
    // The status changes only after the last call of fail, which relies on it still being
    // ceNotCalibrated.
    cModel.mnStatus = ceCalibrated;
    for (int i = 0; i < 9; ++i)
        cModel.mvPixelToWorld[size_t(i)] = H.at<double>(i / 3, i % 3);
    cModel.mnPoints = int(vPix.size());
    const detail::tsCalModel cFit(cModel);
    double rSumP = 0, rSumW = 0;
    for (size_t i = 0; i < vPix.size(); ++i) {
        const double ew = cv::norm(cFit.toWorld(vPix[i]) - vWorld[i]);
        const double ep = cv::norm(cFit.toPixel(vWorld[i]) - vPix[i]);
        rSumW += ew;
        rSumP += ep;
        cModel.mnMaxErrWorld = std::max(cModel.mnMaxErrWorld, ew);
        cModel.mnMaxErrPixels = std::max(cModel.mnMaxErrPixels, ep);
    }
    cModel.mnAveErrWorld = rSumW / double(vPix.size());
    cModel.mnAveErrPixels = rSumP / double(vPix.size());
    pCal->mpCal = std::make_shared<const detail::tsCalModel>(cModel);
    return ceCalibrated;
}

// x and y are overwritten only on success; otherwise they keep their input values.
bool calTransform(MIL_ID anCalibration, bool abPixelToWorld, double &x, double &y)
{
    const tpObject pCal = object(anCalibration, eCalibration, "calTransform");
    if (!pCal)
        return false;
    if (!pCal->mpCal->isFitted()) {
        reportError("calTransform", QStringLiteral("The calibration is not fitted."), QStringList(), anCalibration);
        return false;
    }
    const cv::Point2d p = abPixelToWorld ? pCal->mpCal->toWorld(cv::Point2d(x, y)) : pCal->mpCal->toPixel(cv::Point2d(x, y));
    x = p.x;
    y = p.y;
    return true;
}

bool calWarp(MIL_ID anCalibration, MIL_ID anSource, MIL_ID anDest)
{
    const tpObject pCal = object(anCalibration, eCalibration, "calWarp");
    const tpObject pSrc = object(anSource, eBuffer, "calWarp");
    const tpObject pDst = object(anDest, eBuffer, "calWarp");
    if (!pCal || !pSrc || !pDst)
        return false;
    // Equal size and type let warpPerspective write into the destination's existing memory, which
    // matters for child buffers and buffers on caller memory. Comparing data pointers also catches
    // two identifiers that start at the same pixel.
    if (!pCal->mpCal->isFitted() || pSrc->mcMat.size() != pDst->mcMat.size() ||
        pSrc->mcMat.type() != pDst->mcMat.type() || pSrc->mcMat.data == pDst->mcMat.data) {
        reportError("calWarp", QStringLiteral("A fitted calibration and two distinct buffers of one size are needed."),
                    QStringList(), anDest);
        return false;
    }
    const detail::tsCalModel &m = *pCal->mpCal;
    const cv::Point2d cMid(pSrc->mcMat.cols / 2.0, pSrc->mcMat.rows / 2.0);
    const double ppu = m.pixelsPerUnit(cMid);
    const cv::Point2d cWorldMid = m.toWorld(cMid);
    // Corrected image: world = worldMid + (pixel - mid) / ppu.
    const cv::Matx33d cCorrected(1 / ppu, 0, cWorldMid.x - cMid.x / ppu, 0, 1 / ppu, cWorldMid.y - cMid.y / ppu, 0, 0, 1);
    // Read from right to left: destination pixel to world through the corrected matrix, then world
    // to source pixel. WARP_INVERSE_MAP tells OpenCV that the matrix already runs from destination
    // to source, so it is not inverted again.
    const cv::Matx33d cDstToSrc = m.mcToPixel * cCorrected;
    cv::warpPerspective(pSrc->mcMat, pDst->mcMat, cv::Mat(cDstToSrc), pDst->mcMat.size(),
                        cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT, cv::Scalar(0));
    tnMil::tsCalModel cModel = m.mcPublic;
    for (int i = 0; i < 9; ++i)
        cModel.mvPixelToWorld[size_t(i)] = cCorrected.val[i];
    // Owned by the destination, so it goes when the buffer is freed.
    const MIL_ID nCorrected = addCalibration(anDest, cModel);
    return bufAssociateCalibration(anDest, nCorrected);
}
} // namespace tnMil

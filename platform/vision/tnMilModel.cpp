#include "platform/vision/tnMilModel.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "platform/vision/tnMilCalModel.h"
#include "platform/vision/tnMilPrivate.h"

namespace tnMil
{
using namespace detail;

namespace
{
struct tsConic
{
    double A = 0, B = 0, C = 0, D = 0, E = 0, F = 0;
    double value(double x, double y) const { return A * x * x + B * x * y + C * y * y + D * x + E * y + F; }
    double gradNorm(double x, double y) const
    {
        const double gx = 2 * A * x + B * y + D, gy = B * x + 2 * C * y + E;
        return std::sqrt(gx * gx + gy * gy);
    }
};

// Conic with A + C = 1 through the kept points, each equation weighted by 1 / |grad F|^2 of the previous
// solution (of arConic when abWarm), which makes the algebraic error approach the geometric distance.
bool solveConic(const std::vector<cv::Point2d> &arP, const std::vector<char> &arKept, tsConic &arConic, bool abWarm,
                int anIterations)
{
    for (int nIter = 0; nIter < anIterations; ++nIter) {
        const bool bWeighted = abWarm || nIter > 0;
        double M[5][5] = {}, v[5] = {};
        int nUsed = 0;
        for (size_t i = 0; i < arP.size(); ++i) {
            if (!arKept[i])
                continue;
            const double x = arP[i].x, y = arP[i].y;
            double w = 1.0;
            if (bWeighted) {
                const double g = arConic.gradNorm(x, y);
                w = g > 1e-12 ? 1.0 / (g * g) : 0.0;
            }
            const double phi[5] = {x * x - y * y, x * y, x, y, 1.0};
            for (int r = 0; r < 5; ++r) {
                const double wr = w * phi[r];
                for (int c = r; c < 5; ++c)
                    M[r][c] += wr * phi[c];
                v[r] -= wr * y * y;
            }
            ++nUsed;
        }
        if (nUsed < 5)
            return false;
        cv::Matx<double, 5, 5> cM;
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 5; ++c)
                cM(r, c) = c >= r ? M[r][c] : M[c][r];
        const cv::Matx<double, 5, 1> cV(v);
        cv::Matx<double, 5, 1> u;
        if (!cv::solve(cM, cV, u, cv::DECOMP_CHOLESKY) && !cv::solve(cM, cV, u, cv::DECOMP_SVD))
            return false;
        arConic.A = u(0);
        arConic.B = u(1);
        arConic.C = 1.0 - u(0);
        arConic.D = u(2);
        arConic.E = u(3);
        arConic.F = u(4);
    }
    return true;
}

bool conicToEllipse(const tsConic &c, double &cx, double &cy, double &a, double &b, double &rAngleRad)
{
    const double det = 4 * c.A * c.C - c.B * c.B;
    if (!(det > 0))
        return false;
    cx = (c.B * c.E - 2 * c.C * c.D) / det;
    cy = (c.B * c.D - 2 * c.A * c.E) / det;
    const double F0 = c.F + 0.5 * (c.D * cx + c.E * cy);
    // Eigenvalues of [[A, B/2], [B/2, C]].
    const double rMean = 0.5 * (c.A + c.C);
    const double rDiff = std::hypot(0.5 * (c.A - c.C), 0.5 * c.B);
    const double l1 = rMean - rDiff, l2 = rMean + rDiff; // l1 <= l2: l1 belongs to the major axis
    if (!(l1 > 0) || !(F0 < 0))
        return false;
    a = std::sqrt(-F0 / l1);
    b = std::sqrt(-F0 / l2);
    // Eigenvector of l1 in image coordinates (y down).
    double vx = 0.5 * c.B, vy = l1 - c.A;
    if (std::hypot(vx, vy) < 1e-15) {
        vx = l1 - c.C;
        vy = 0.5 * c.B;
    }
    if (std::hypot(vx, vy) < 1e-15) {
        vx = 1;
        vy = 0;
    }
    rAngleRad = std::atan2(-vy, vx);
    return true;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    const size_t n = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + long(n), v.end());
    return v[n];
}

double normAngle180(double a)
{
    a = std::fmod(a, 180.0);
    return a < 0 ? a + 180.0 : a;
}

// Polar radius of an ellipse (semi-axes a, b, major axis at phi degrees) in direction theta degrees.
double polarRadius(double a, double b, double phi, double theta)
{
    const double t = (theta - phi) * M_PI / 180.0;
    const double c = std::cos(t) / a, s = std::sin(t) / b;
    return 1.0 / std::sqrt(c * c + s * s);
}
} // namespace

tsEllipseFit fitEllipse(const std::vector<QPointF> &arPoints, double anCullSigmas, double anMinCull, int anPasses)
{
    tsEllipseFit cFit;
    const size_t n = arPoints.size();
    if (n < 5)
        return cFit;
    // Normalise: mean at the origin, RMS distance 1.
    double mx = 0, my = 0;
    for (const QPointF &p : arPoints) {
        mx += p.x();
        my += p.y();
    }
    mx /= double(n);
    my /= double(n);
    double rs = 0;
    for (const QPointF &p : arPoints)
        rs += (p.x() - mx) * (p.x() - mx) + (p.y() - my) * (p.y() - my);
    rs = std::sqrt(rs / double(n));
    if (!(rs > 0))
        return cFit;
    std::vector<cv::Point2d> vP(n);
    for (size_t i = 0; i < n; ++i)
        vP[i] = cv::Point2d((arPoints[i].x() - mx) / rs, (arPoints[i].y() - my) / rs);
    std::vector<char> vKept(n, 1);
    std::vector<double> vRes(n, 0.0);
    tsConic cConic;
    for (int nPass = 0; nPass < std::max(1, anPasses); ++nPass) {
        if (!solveConic(vP, vKept, cConic, nPass > 0, nPass > 0 ? 1 : 3))
            return cFit;
        for (size_t i = 0; i < n; ++i) {
            const double g = cConic.gradNorm(vP[i].x, vP[i].y);
            vRes[i] = g > 0 ? cConic.value(vP[i].x, vP[i].y) / g * rs : 0.0;
        }
        std::vector<double> vKeptRes;
        for (size_t i = 0; i < n; ++i)
            if (vKept[i])
                vKeptRes.push_back(vRes[i]);
        const double rMed = median(vKeptRes);
        for (double &r : vKeptRes)
            r = std::abs(r - rMed);
        const double rSigma = 1.4826 * median(vKeptRes);
        const double rLimit = std::max(anCullSigmas * rSigma, anMinCull);
        bool bChanged = false;
        for (size_t i = 0; i < n; ++i) {
            const char bKeep = std::abs(vRes[i] - rMed) <= rLimit;
            bChanged |= bKeep != vKept[i];
            vKept[i] = bKeep;
        }
        if (!bChanged)
            break;
    }
    if (!solveConic(vP, vKept, cConic, true, 2))
        return cFit;
    double cx, cy, a, b, rAngle;
    if (!conicToEllipse(cConic, cx, cy, a, b, rAngle))
        return cFit;
    cFit.mbOk = true;
    cFit.mnCx = mx + cx * rs;
    cFit.mnCy = my + cy * rs;
    cFit.mnMajor = 2 * a * rs;
    cFit.mnMinor = 2 * b * rs;
    cFit.mnAngle = normAngle180(rAngle * 180.0 / M_PI);
    double rSq = 0;
    size_t nKept = 0;
    for (size_t i = 0; i < n; ++i) {
        const double g = cConic.gradNorm(vP[i].x, vP[i].y);
        vRes[i] = g > 0 ? cConic.value(vP[i].x, vP[i].y) / g * rs : 0.0;
        if (vKept[i]) {
            rSq += vRes[i] * vRes[i];
            ++nKept;
        }
    }
    cFit.mnRms = nKept ? std::sqrt(rSq / double(nKept)) : 0.0;
    cFit.mvResidual = std::move(vRes);
    cFit.mvKept = std::move(vKept);
    return cFit;
}

namespace
{
// Locates one candidate's outline along rays and fits it; false when it is not an acceptable ellipse.
bool refineCandidate(MIL_ID anBuffer, cv::Point2d c, double r0, double rMin, double rMax, const tsEllipseModel &m,
                     double rMinStrength, tsOccurrence &arOcc)
{
    const int nRays = qBound(12, int(2 * M_PI * r0 / 2), 240);
    tsBufInfo cInfo;
    bufInquire(anBuffer, cInfo);
    std::vector<double> vAngles(static_cast<size_t>(nRays));
    for (int i = 0; i < nRays; ++i)
        vAngles[size_t(i)] = 360.0 * i / nRays;
    double cx = c.x, cy = c.y, a = r0, b = r0, phi = 0;
    tsEllipseFit cFit;
    int nInside = 0;
    // A first pass over the whole size range, then passes around the fitted outline until its centre settles
    // (the edges along the rays move with the centre the rays start from).
    for (int nPass = 0; nPass < 6; ++nPass) {
        const double rPrevX = cx, rPrevY = cy;
        std::vector<tsRayEdge> vEdges;
        if (nPass == 0) {
            vEdges = edgeAlongRays(anBuffer, cx, cy, vAngles, std::max(0.5, rMin - 3), rMax + 3, m.mePolarity,
                                   rMinStrength);
        } else {
            std::vector<double> vPrefer(static_cast<size_t>(nRays));
            for (int i = 0; i < nRays; ++i)
                vPrefer[size_t(i)] = polarRadius(a, b, phi, vAngles[size_t(i)]);
            const double rBand = std::max(4.0, 0.04 * r0); // room for the centroid window beyond the outline
            vEdges = edgeAlongRays(anBuffer, cx, cy, vAngles, std::max(0.5, b - rBand), a + rBand, m.mePolarity,
                                   rMinStrength, vPrefer);
        }
        std::vector<QPointF> vPts;
        // Rays whose outline point (as estimated so far) lies in the image.
        nInside = 0;
        for (int i = 0; i < nRays; ++i) {
            const double t = vAngles[size_t(i)] * M_PI / 180.0, r = polarRadius(a, b, phi, vAngles[size_t(i)]);
            const double x = cx + r * std::cos(t), y = cy - r * std::sin(t);
            nInside += x >= 3 && y >= 3 && x <= cInfo.mnWidth - 4 && y <= cInfo.mnHeight - 4 ? 1 : 0;
        }
        for (int i = 0; i < nRays; ++i)
            if (vEdges[size_t(i)].mbFound) {
                const double t = vAngles[size_t(i)] * M_PI / 180.0;
                vPts.emplace_back(cx + vEdges[size_t(i)].mnRadius * std::cos(t), cy - vEdges[size_t(i)].mnRadius * std::sin(t));
            }
        // An outline partly outside the image is judged by the part that is inside, when that is enough.
        if (nInside < nRays / 4 || int(vPts.size()) < std::max(6, nInside / 5))
            return false;
        cFit = fitEllipse(vPts, 3.0, nPass == 0 ? 1.0 : 0.5);
        if (!cFit.mbOk)
            return false;
        cx = cFit.mnCx;
        cy = cFit.mnCy;
        a = cFit.mnMajor / 2;
        b = cFit.mnMinor / 2;
        phi = cFit.mnAngle;
        if (!(b > 0.5) || std::hypot(cx - c.x, cy - c.y) > r0)
            return false;
        if (nPass > 0 && std::hypot(cx - rPrevX, cy - rPrevY) < 0.005)
            break;
    }
    const double rMeanR = (a + b) / 2;
    if (rMeanR < rMin || rMeanR > rMax)
        return false;
    // The score counts the rays whose edge lies on the fitted outline.
    size_t nKept = 0;
    for (size_t i = 0; i < cFit.mvKept.size(); ++i)
        nKept += cFit.mvKept[i] && std::abs(cFit.mvResidual[i]) <= 1.0 ? 1 : 0;
    arOcc.mnCx = cx;
    arOcc.mnCy = cy;
    arOcc.mnMajor = 2 * a;
    arOcc.mnMinor = 2 * b;
    arOcc.mnAngle = phi;
    arOcc.mnScore = 100.0 * double(nKept) / std::max(1, nInside);
    arOcc.mnFitScore = 100.0 / (1.0 + cFit.mnRms * cFit.mnRms);
    return arOcc.mnScore >= m.mnAcceptance;
}
} // namespace

std::vector<tsOccurrence> modFindEllipses(MIL_ID anBuffer, const tsEllipseModel &arModel)
{
    std::vector<tsOccurrence> vFound;
    const tpObject pBuffer = object(anBuffer, eBuffer, "modFindEllipses");
    if (!pBuffer)
        return vFound;
    const cv::Mat cSrc = pBuffer->mcMat;
    if (cSrc.type() != CV_8UC1 || cSrc.cols < 8 || cSrc.rows < 8) {
        reportError("modFindEllipses", QStringLiteral("The model finder needs a grey buffer."), QStringList(), anBuffer);
        return vFound;
    }
    const std::shared_ptr<const detail::tsCalModel> pCal =
        pBuffer->mpCal && pBuffer->mpCal->isFitted() ? pBuffer->mpCal : nullptr;
    const double ppu = pCal ? pCal->pixelsPerUnit(cv::Point2d(cSrc.cols / 2.0, cSrc.rows / 2.0)) : 1.0;
    const double r0 = (arModel.mnWidth + arModel.mnHeight) / 4.0 * ppu;
    if (!(r0 >= 2.0) || !(arModel.mnScaleMin > 0) || arModel.mnScaleMax < arModel.mnScaleMin ||
        arModel.mnMaxOccurrences < 1) {
        reportError("modFindEllipses", QStringLiteral("Invalid model."),
                    QStringList() << QStringLiteral("radius %1 px, scale %2 .. %3").arg(r0).arg(arModel.mnScaleMin).arg(arModel.mnScaleMax),
                    anBuffer);
        return vFound;
    }
    // Sizes a little beyond the nominal range, to allow for the ellipse's two axes and for the blur, which moves
    // the steepest slope of a small outline inwards. A bright spot has no sharp outline: its steepest slope lies
    // well inside its nominal size.
    const bool bSpot = arModel.mePolarity == eBrightInside;
    const double rMin = std::max(1.5, r0 * arModel.mnScaleMin * (bSpot ? 0.4 : 0.95) - 1.0);
    const double rMax = r0 * arModel.mnScaleMax * (bSpot ? 1.6 : 1.05) + 1.0;

    // A single bright spot on a large image: the search is confined to the neighbourhood of the brightest
    // part of a reduced copy, which holds the spot unless something brighter and larger is in the frame.
    cv::Mat cArea = cSrc;
    cv::Point cOrigin(0, 0);
    if (bSpot && arModel.mnMaxOccurrences == 1 && double(cSrc.total()) > 1e6) {
        cv::Mat cSmall;
        cv::resize(cSrc, cSmall, cv::Size(cSrc.cols / 4, cSrc.rows / 4), 0, 0, cv::INTER_AREA);
        cv::Point cMax;
        cv::minMaxLoc(cSmall, nullptr, nullptr, nullptr, &cMax);
        const int nHalf = std::max(48, int(6 * r0 * arModel.mnScaleMax));
        const cv::Rect cRoi = cv::Rect(cMax.x * 4 + 2 - nHalf, cMax.y * 4 + 2 - nHalf, 2 * nHalf, 2 * nHalf) &
                              cv::Rect(0, 0, cSrc.cols, cSrc.rows);
        cArea = cSrc(cRoi);
        cOrigin = cRoi.tl();
    }
    cv::Mat cImg;
    cArea.convertTo(cImg, CV_32F);
    const double rSigma = std::min(0.5 + qBound(0.0, arModel.mnSmoothness, 100.0) / 50.0, std::max(0.5, r0 / 4));
    cv::GaussianBlur(cImg, cImg, cv::Size(0, 0), rSigma, rSigma, cv::BORDER_REPLICATE);
    cv::Mat gx, gy, mag;
    cv::Sobel(cImg, gx, CV_32F, 1, 0, 3, 1.0 / 8.0, 0, cv::BORDER_REPLICATE);
    cv::Sobel(cImg, gy, CV_32F, 0, 1, 3, 1.0 / 8.0, 0, cv::BORDER_REPLICATE);
    cv::magnitude(gx, gy, mag);
    double rMaxMag = 0;
    cv::minMaxLoc(mag, nullptr, &rMaxMag);
    const float rThr = float(std::max(1.0, 0.12 * rMaxMag));

    // Every thinned edge pixel votes for the centres its gradient points away from (dark inside) or to. A
    // large outline's votes are smoothed widely: they are cast a few pixels apart into cells of two pixels,
    // which costs a quarter of the smoothing and leaves the peak as clear.
    const double rSign = arModel.mePolarity == eDarkInside ? -1.0 : 1.0;
    const double rAccSigma = qBound(1.0, r0 / 40.0, 3.0);
    const int nCell = rAccSigma >= 2.0 ? 2 : 1;
    const cv::Size cAccSize((cArea.cols + nCell - 1) / nCell, (cArea.rows + nCell - 1) / nCell);
    cv::Mat cAcc = cv::Mat::zeros(cAccSize, CV_32F);
    const double rStep = rMax - rMin > 20 ? std::max(1.0, 0.7 * rAccSigma) : 0.5;
    const double rCell = 1.0 / nCell;
    auto cancelled = [&arModel] { return arModel.mpCancel && arModel.mpCancel->load(std::memory_order_relaxed); };
    for (int y = 1; y + 1 < cArea.rows; ++y) {
        if (cancelled())
            return vFound;
        const float *pm = mag.ptr<float>(y), *pu = mag.ptr<float>(y - 1), *pd = mag.ptr<float>(y + 1);
        const float *px = gx.ptr<float>(y), *py = gy.ptr<float>(y);
        for (int x = 1; x + 1 < cArea.cols; ++x) {
            const float v = pm[x];
            if (v < rThr)
                continue;
            const float ax = std::abs(px[x]), ay = std::abs(py[x]);
            bool bRidge;
            if (ax > 2.414f * ay)
                bRidge = v >= pm[x - 1] && v >= pm[x + 1];
            else if (ay > 2.414f * ax)
                bRidge = v >= pu[x] && v >= pd[x];
            else if ((px[x] > 0) == (py[x] > 0))
                bRidge = v >= pu[x - 1] && v >= pd[x + 1];
            else
                bRidge = v >= pu[x + 1] && v >= pd[x - 1];
            if (!bRidge)
                continue;
            const double ux = rSign * px[x] / v, uy = rSign * py[x] / v;
            for (double r = rMin; r <= rMax; r += rStep) {
                const int vx = int(std::floor((x + r * ux + 0.5) * rCell)), vy = int(std::floor((y + r * uy + 0.5) * rCell));
                if (vx >= 0 && vy >= 0 && vx < cAcc.cols && vy < cAcc.rows)
                    cAcc.at<float>(vy, vx) += 1.0f;
            }
        }
    }
    cv::GaussianBlur(cAcc, cAcc, cv::Size(0, 0), rAccSigma / nCell, rAccSigma / nCell, cv::BORDER_CONSTANT);
    // A full outline puts about its circumference of votes near the centre, spread by the smoothing (and
    // thinned by a step above a pixel; the half step of small outlines keeps its lower threshold).
    const double rDensity = rStep > 1.0 ? 1.0 / rStep : rStep;
    const float rPeakMin = float(0.1 * (2 * M_PI * rMin) / (2 * M_PI * rAccSigma * rAccSigma) * rDensity * nCell * nCell);
    cv::Mat cDil;
    cv::dilate(cAcc, cDil, cv::Mat());
    struct tsPeak
    {
        float v;
        int x, y;
    };
    std::vector<tsPeak> vPeaks;
    for (int y = 0; y < cAcc.rows; ++y) {
        const float *pa = cAcc.ptr<float>(y), *pdl = cDil.ptr<float>(y);
        for (int x = 0; x < cAcc.cols; ++x)
            if (pa[x] >= rPeakMin && pa[x] >= pdl[x])
                vPeaks.push_back({pa[x], x, y});
    }
    std::sort(vPeaks.begin(), vPeaks.end(), [](const tsPeak &a, const tsPeak &b) { return a.v > b.v; });
    // Greedy suppression: one candidate per half radius.
    cv::Mat cTaken = cv::Mat::zeros(cAcc.size(), CV_8U);
    const size_t nMaxCandidates = size_t(arModel.mnMaxOccurrences) * 2 + 8;
    const double rMinStrength = std::max(1.0, 0.05 * rMaxMag);
    // Candidates far weaker than the best are noise; and a bounded number is tried.
    const float rWeakest = vPeaks.empty() ? 0.f : 0.25f * vPeaks.front().v;
    size_t nTried = 0;
    for (const tsPeak &p : vPeaks) {
        if (p.v < rWeakest || nTried >= nMaxCandidates + 16)
            break;
        if (cancelled())
            return {};
        if (cTaken.at<uchar>(p.y, p.x))
            continue;
        ++nTried;
        cv::circle(cTaken, cv::Point(p.x, p.y), std::max(1, int(r0 / 2 / nCell)), cv::Scalar(1), cv::FILLED);
        tsOccurrence cOcc;
        const cv::Point2d cCell(p.x * nCell + 0.5 * (nCell - 1) + cOrigin.x, p.y * nCell + 0.5 * (nCell - 1) + cOrigin.y);
        if (refineCandidate(anBuffer, cCell, r0, rMin, rMax, arModel, rMinStrength, cOcc)) {
            bool bDuplicate = false;
            for (const tsOccurrence &o : vFound)
                bDuplicate |= std::hypot(o.mnCx - cOcc.mnCx, o.mnCy - cOcc.mnCy) < r0 / 2;
            if (!bDuplicate)
                vFound.push_back(cOcc);
        }
        if (vFound.size() >= nMaxCandidates)
            break;
    }
    std::stable_sort(vFound.begin(), vFound.end(),
                     [](const tsOccurrence &a, const tsOccurrence &b) { return a.mnScore > b.mnScore; });
    if (vFound.size() > size_t(arModel.mnMaxOccurrences))
        vFound.resize(size_t(arModel.mnMaxOccurrences));
    if (pCal)
        for (tsOccurrence &o : vFound) {
            const double t = o.mnAngle * M_PI / 180.0;
            const cv::Point2d c(o.mnCx, o.mnCy);
            const cv::Point2d wc = pCal->toWorld(c);
            const cv::Point2d wa = pCal->toWorld(c + cv::Point2d(std::cos(t), -std::sin(t)) * (o.mnMajor / 2));
            const cv::Point2d wb = pCal->toWorld(c + cv::Point2d(-std::sin(t), -std::cos(t)) * (o.mnMinor / 2));
            o.mnCx = wc.x;
            o.mnCy = wc.y;
            o.mnMajor = 2 * cv::norm(wa - wc);
            o.mnMinor = 2 * cv::norm(wb - wc);
        }
    return vFound;
}
} // namespace tnMil

#include "platform/vision/tnMilEdgeSector.h"

#include <algorithm>
#include <cmath>

#include "platform/vision/tnMilPrivate.h"

namespace tnMil
{
using namespace detail;

namespace
{
// Working rows of one search, kept by each thread so that a sector costs no allocation.
struct tsRayPeak
{
    double mnRadius; // to a fraction of a pixel
    double mnSlope;  // grey levels per pixel, positive when the brightness rises outwards
};

struct tsWork
{
    std::vector<float> mvProfile, mvSmooth, mvSlope;
    std::vector<tsRayPeak> mvPeaks; // the peaks of ray k are mvPeaks[mvFirst[k] .. mvFirst[k + 1])
    std::vector<int> mvFirst;
    std::vector<double> mvAngles;
    std::vector<char> mvInside;
    std::vector<int> mvChainOf, mvPrevChain;
    std::vector<double> mvPrevRadius;
    std::vector<char> mvPrevTaken;
};

// Symmetric smoothing along the ray (no shift of a symmetric edge): exponential b^|k| (Shen) or Gaussian
// (Deriche), each with unit gain; the ends are treated as continuing with their last value.
void smooth(const std::vector<float> &arIn, std::vector<float> &arOut, int n, teEdgeFilter aeFilter, double anSmoothness)
{
    const double s = qBound(0.0, anSmoothness, 100.0);
    if (aeFilter == eEdgeDeriche) {
        const double rSigma = s / 50.0;
        if (rSigma <= 0.3) {
            std::copy(arIn.begin(), arIn.begin() + n, arOut.begin());
            return;
        }
        const int r = std::max(1, int(std::ceil(3 * rSigma)));
        float aK[16];
        const int nR = std::min(r, 15);
        float rSum = 0;
        for (int i = 0; i <= nR; ++i) {
            aK[i] = float(std::exp(-0.5 * i * i / (rSigma * rSigma)));
            rSum += i == 0 ? aK[i] : 2 * aK[i];
        }
        for (int i = 0; i <= nR; ++i)
            aK[i] /= rSum;
        for (int k = 0; k < n; ++k) {
            float v = aK[0] * arIn[size_t(k)];
            for (int i = 1; i <= nR; ++i)
                v += aK[i] * (arIn[size_t(std::max(0, k - i))] + arIn[size_t(std::min(n - 1, k + i))]);
            arOut[size_t(k)] = v;
        }
        return;
    }
    if (s <= 0) {
        std::copy(arIn.begin(), arIn.begin() + n, arOut.begin());
        return;
    }
    // Forward and backward first-order passes: the product of their responses is b^|k| up to a gain.
    const float b = float(0.8 * s / 100.0), a = 1.0f - b;
    float v = arIn[0];
    for (int k = 0; k < n; ++k)
        arOut[size_t(k)] = v = a * arIn[size_t(k)] + b * v;
    v = arOut[size_t(n - 1)];
    for (int k = n - 1; k >= 0; --k)
        arOut[size_t(k)] = v = a * arOut[size_t(k)] + b * v;
}

// Offset of a peak from sample k of three positive slopes (a, b, c) around it, in samples: the vertex of the
// parabola through their logarithms, exact for a Gaussian slope profile; of the plain parabola otherwise.
double peakOffset(double a, double b, double c)
{
    if (a > 0 && c > 0 && b > 0) {
        const double la = std::log(a), lb = std::log(b), lc = std::log(c);
        const double rDen = la - 2 * lb + lc;
        if (rDen < 0)
            return qBound(-0.5, 0.5 * (la - lc) / rDen, 0.5);
    }
    const double rDen = a - 2 * b + c;
    return rDen < 0 ? qBound(-0.5, 0.5 * (a - c) / rDen, 0.5) : 0.0;
}
// Bilinear samples of the grey image a pixel apart along the ray from (cx, cy) in direction (ux, uy), from
// radius r0 on; false (nothing written) when one would read outside the image.
bool sampleRay(const cv::Mat &arImage, double cx, double cy, double ux, double uy, double r0, int n, float *apOut)
{
    const double x0 = cx + r0 * ux, y0 = cy + r0 * uy;
    const double x1 = x0 + (n - 1) * ux, y1 = y0 + (n - 1) * uy;
    // A straight ray lies in the image when both its ends do (bilinear reads the next pixel too), with room
    // for the rounding of the fixed-point steps below.
    const double rLimX = arImage.cols - 1 - 0.01, rLimY = arImage.rows - 1 - 0.01;
    if (!(r0 >= 0) || n < 1 || std::min(x0, x1) < 0.01 || std::min(y0, y1) < 0.01 || std::max(x0, x1) >= rLimX ||
        std::max(y0, y1) >= rLimY)
        return false;
    // Positions in 16.16 fixed point: no conversion from floating point per sample; the steps' rounding adds
    // up to a thousandth of a pixel over a hundred samples.
    const uchar *pData = arImage.data;
    const qint64 nStep = qint64(arImage.step[0]);
    qint64 px = std::llround(x0 * 65536.0), py = std::llround(y0 * 65536.0);
    const qint64 dx = std::llround(ux * 65536.0), dy = std::llround(uy * 65536.0);
    for (int k = 0; k < n; ++k, px += dx, py += dy) {
        const float fx = float(px & 0xFFFF) * (1.0f / 65536), fy = float(py & 0xFFFF) * (1.0f / 65536);
        const uchar *q0 = pData + (py >> 16) * nStep + (px >> 16), *q1 = q0 + nStep;
        const float v0 = float(q0[0]) + float(int(q0[1]) - int(q0[0])) * fx;
        const float v1 = float(q1[0]) + float(int(q1[1]) - int(q1[0])) * fx;
        apOut[k] = v0 + (v1 - v0) * fy;
    }
    return true;
}
} // namespace

bool edgeFindSector(MIL_ID anBuffer, const tsSectorSpec &arSpec, tsSectorEdges &arOut)
{
    arOut.mbOk = false;
    arOut.mnMean = 0.0;
    arOut.mvChains.clear();
    const cv::Mat cSrc = bufferMat(anBuffer, "edgeFindSector");
    if (cSrc.empty())
        return false;
    const double rBand = arSpec.mnOuter - arSpec.mnInner;
    const double rSpan = arSpec.mnEndAngle - arSpec.mnStartAngle;
    if (cSrc.type() != CV_8UC1 || !(arSpec.mnInner >= 0) || !(rBand > 2) || !(rSpan > 0) || rSpan > 360 ||
        !(arSpec.mnRaySpacing > 0)) {
        reportError("edgeFindSector", QStringLiteral("Grey buffer, a radius band and an angle range are needed."),
                    QStringList(), anBuffer);
        return false;
    }
    const int n = int(rBand) + 1; // samples a pixel apart
    const double rMid = 0.5 * (arSpec.mnInner + arSpec.mnOuter);
    const int nRays = qBound(2, int(std::lround(rMid * rSpan * M_PI / 180.0 / arSpec.mnRaySpacing)), 4096);
    if (n < 5 || n > 100000)
        return false;
    thread_local tsWork w;
    w.mvProfile.resize(size_t(n));
    w.mvSmooth.resize(size_t(n));
    w.mvSlope.assign(size_t(n) * size_t(nRays), 0.f); // the slopes of all rays, ray after ray
    std::vector<tsRayPeak> &vPeaks = w.mvPeaks;
    std::vector<int> &vFirst = w.mvFirst;
    std::vector<double> &vAngles = w.mvAngles;
    std::vector<char> &vInside = w.mvInside;
    vPeaks.clear();
    vAngles.resize(size_t(nRays));
    vInside.assign(size_t(nRays), 0);
    vFirst.assign(size_t(nRays) + 1, 0);
    // The mean is taken over the samples from kMean on, each weighted by its radius (the area it stands for).
    const int kMean = qBound(0, int(std::ceil(arSpec.mnMeanFrom - arSpec.mnInner)), n);
    double rMeanSum = 0, rMeanWeight = 0;
    float rMaxSlope = 0;
    bool bAny = false;
    for (int j = 0; j < nRays; ++j) {
        const double rAngle = arSpec.mnStartAngle + (j + 0.5) * rSpan / nRays;
        vAngles[size_t(j)] = rAngle;
        const double t = rAngle * M_PI / 180.0, ux = std::cos(t), uy = -std::sin(t);
        float *p = w.mvProfile.data();
        if (!sampleRay(cSrc, arSpec.mnCx, arSpec.mnCy, ux, uy, arSpec.mnInner, n, p))
            continue;
        bAny = true;
        vInside[size_t(j)] = 1;
        for (int k = kMean; k < n; ++k) {
            const double r = arSpec.mnInner + k;
            rMeanSum += r * double(p[k]);
            rMeanWeight += r;
        }
        smooth(w.mvProfile, w.mvSmooth, n, arSpec.meFilter, arSpec.mnSmoothness);
        const float *q = w.mvSmooth.data();
        float *d = w.mvSlope.data() + size_t(j) * size_t(n);
        // Away from the ends, where the smoothing saw no pixels beyond.
        for (int k = 2; k + 2 < n; ++k) {
            d[k] = 0.5f * (q[k + 1] - q[k - 1]);
            rMaxSlope = std::max(rMaxSlope, std::abs(d[k]));
        }
    }
    if (!bAny)
        return false;
    arOut.mbOk = true;
    arOut.mnMean = rMeanWeight > 0 ? rMeanSum / rMeanWeight : std::nan("");

    // Hysteresis as in edgeFind: a chain reaches the high threshold somewhere, its peaks the low one.
    const double rHigh = std::max(arSpec.mnMinStrength, arSpec.mnRelativeStrength * double(rMaxSlope)), rLow = 0.5 * rHigh;
    // Peaks of the slope's magnitude, placed by a parabola through three samples (the chains only place and
    // judge the edge; edgeLocateOnRays locates it).
    for (int j = 0; j < nRays; ++j) {
        vFirst[size_t(j)] = int(vPeaks.size());
        if (!vInside[size_t(j)])
            continue;
        const float *d = w.mvSlope.data() + size_t(j) * size_t(n);
        for (int k = 3; k + 3 < n; ++k) {
            const float m = std::abs(d[k]);
            if (double(m) < rLow || m < std::abs(d[k - 1]) || m <= std::abs(d[k + 1]))
                continue;
            const float a = std::abs(d[k - 1]), c = std::abs(d[k + 1]), rDen = a - 2 * m + c;
            const double rOff = rDen < 0 ? qBound(-0.5, double(0.5f * (a - c) / rDen), 0.5) : 0.0;
            vPeaks.push_back(tsRayPeak{arSpec.mnInner + k + rOff, double(d[k])});
        }
    }
    vFirst[size_t(nRays)] = int(vPeaks.size());
    // Link peaks of equal sign on neighbouring rays, each to the nearest within the tolerance.
    const size_t nPeaks = vPeaks.size();
    w.mvChainOf.assign(nPeaks, -1);
    int nChains = 0;
    for (int j = 0; j < nRays; ++j) {
        const int nFrom = vFirst[size_t(j)], nTo = vFirst[size_t(j) + 1];
        const int nPrevFrom = j > 0 ? vFirst[size_t(j) - 1] : 0, nPrevTo = nFrom;
        w.mvPrevTaken.assign(size_t(nPrevTo - nPrevFrom), 0);
        for (int i = nFrom; i < nTo; ++i) {
            const tsRayPeak &c = vPeaks[size_t(i)];
            int nBest = -1;
            double rBest = arSpec.mnLinkTolerance;
            for (int k = nPrevFrom; k < nPrevTo; ++k) {
                const tsRayPeak &o = vPeaks[size_t(k)];
                if (w.mvChainOf[size_t(k)] < 0 || w.mvPrevTaken[size_t(k - nPrevFrom)] || (o.mnSlope > 0) != (c.mnSlope > 0))
                    continue;
                const double rD = std::abs(o.mnRadius - c.mnRadius);
                if (rD <= rBest) {
                    rBest = rD;
                    nBest = k;
                }
            }
            if (nBest >= 0) {
                w.mvPrevTaken[size_t(nBest - nPrevFrom)] = 1;
                w.mvChainOf[size_t(i)] = w.mvChainOf[size_t(nBest)];
            } else {
                w.mvChainOf[size_t(i)] = nChains++;
            }
        }
    }
    std::vector<tsEdgeChain> vChains(static_cast<size_t>(nChains));
    std::vector<double> vPeak(static_cast<size_t>(nChains), 0.0), vSum(static_cast<size_t>(nChains), 0.0);
    std::vector<QPointF> vDir(static_cast<size_t>(nChains));
    for (int j = 0; j < nRays; ++j) {
        const double t = vAngles[size_t(j)] * M_PI / 180.0, ux = std::cos(t), uy = -std::sin(t);
        for (int i = vFirst[size_t(j)]; i < vFirst[size_t(j) + 1]; ++i) {
            const int c = w.mvChainOf[size_t(i)];
            if (c < 0)
                continue;
            const tsRayPeak &pk = vPeaks[size_t(i)];
            vChains[size_t(c)].mvPoints.emplace_back(arSpec.mnCx + pk.mnRadius * ux, arSpec.mnCy + pk.mnRadius * uy);
            const double m = std::abs(pk.mnSlope), rSign = pk.mnSlope > 0 ? 1.0 : -1.0;
            vPeak[size_t(c)] = std::max(vPeak[size_t(c)], m);
            vSum[size_t(c)] += m;
            vDir[size_t(c)] += rSign * QPointF(ux, uy);
        }
    }
    for (int c = 0; c < nChains; ++c) {
        tsEdgeChain &cChain = vChains[size_t(c)];
        if (cChain.mvPoints.size() < 3 || vPeak[size_t(c)] < rHigh)
            continue;
        cChain.mnStrength = vSum[size_t(c)] / double(cChain.mvPoints.size());
        const double rNorm = std::hypot(vDir[size_t(c)].x(), vDir[size_t(c)].y());
        cChain.mcGradient = rNorm > 0 ? vDir[size_t(c)] / rNorm : QPointF();
        finishChain(cChain);
        arOut.mvChains.push_back(std::move(cChain));
    }
    return true;
}

void edgeLocateOnRays(MIL_ID anBuffer, double cx, double cy, const std::vector<double> &arAngles,
                      const std::vector<double> &arExpected, int anSign, double anRange, double anSigma,
                      double anMinSlope, std::vector<double> &arRadius)
{
    arRadius.assign(arAngles.size(), std::nan(""));
    const cv::Mat cSrc = bufferMat(anBuffer, "edgeLocateOnRays");
    if (cSrc.empty())
        return;
    if (cSrc.type() != CV_8UC1 || arExpected.size() != arAngles.size() || !(anSigma > 0.3) || anSigma > 8 ||
        !(anRange >= 1) || anRange > 64) {
        reportError("edgeLocateOnRays", QStringLiteral("Grey buffer, expected radii and a filter are needed."),
                    QStringList(), anBuffer);
        return;
    }
    // Derivative-of-Gaussian taps, scaled so that a ramp of one grey level per pixel gives 1.
    const int nK = int(std::ceil(3 * anSigma)), nJ = int(std::ceil(anRange)) + 1;
    float aTap[2 * 25 + 1];
    double rNorm = 0;
    for (int i = -nK; i <= nK; ++i) {
        const double g = -i * std::exp(-0.5 * i * i / (anSigma * anSigma));
        aTap[i + nK] = float(g);
        rNorm += g * i;
    }
    for (int i = 0; i <= 2 * nK; ++i)
        aTap[i] = float(double(aTap[i]) / rNorm * anSign);
    const int nSamples = 2 * (nJ + nK) + 1;
    const double rSigma2 = anSigma * anSigma;
    float aP[2 * (65 + 25) + 1], aD[2 * 65 + 1];
    auto slope = [&](int j) {
        float v = 0;
        for (int k = 0; k <= 2 * nK; ++k)
            v += aTap[k] * aP[j + k];
        return v;
    };
    for (size_t i = 0; i < arAngles.size(); ++i) {
        const double t = arAngles[i] * M_PI / 180.0, ux = std::cos(t), uy = -std::sin(t);
        if (!sampleRay(cSrc, cx, cy, ux, uy, arExpected[i] - (nJ + nK), nSamples, aP))
            continue;
        // Slopes at the expected radius and nJ samples either side; the strongest inside, never at an end.
        int nBest = -1;
        for (int j = 0; j <= 2 * nJ; ++j) {
            aD[j] = slope(j);
            if (nBest < 0 || aD[j] > aD[nBest])
                nBest = j;
        }
        if (nBest <= 0 || nBest >= 2 * nJ || double(aD[nBest]) < anMinSlope)
            continue;
        // The filter widens the edge along the ray, which moves the slope's peak of a curved outline towards
        // its centre by about sigma^2 / 2r (the slope weakens outwards as the circumference grows).
        const double r = arExpected[i] - nJ + nBest + peakOffset(double(aD[nBest - 1]), double(aD[nBest]), double(aD[nBest + 1])) +
                         rSigma2 / (2 * arExpected[i]);
        if (std::abs(r - arExpected[i]) <= anRange)
            arRadius[i] = r;
    }
}
} // namespace tnMil

/*
 * Finds edges in grey images in two independent ways. edgeFind smooths the whole buffer, takes its
 * gradient, thins it to ridge pixels and links these into chains, to which finishChain adds a
 * fitted line and a length; edgeSelectByLength and edgeDraw then work on such a list.
 * edgeAlongRays skips all this: it samples the buffer along given directions and looks for one
 * edge per ray with a sub-pixel radius. The working images are local to a call, so nothing is kept
 * between calls.
 */
#include "platform/vision/tnMilEdge.h"

#include <cmath>
#include <opencv2/imgproc.hpp>

#include "platform/vision/tnMilPrivate.h"

namespace tnMil
{
using namespace detail;

namespace
{
// Exponential (Shen) smoothing b^|k|: first-order recursive filters forward and backward along rows, then
// columns, each pass normalised to unit gain.
void exponentialSmooth(cv::Mat &arImage, double b)
{
    // Each pass keeps a share b of the previous result: with b = 0.4 a row of 0, 100, 0, 0 becomes
    // 0, 60, 24, 9.6 on the way forward. The backward pass does the same from the other end, which
    // balances the response so that edges are not shifted to one side. A uniform image stays
    // unchanged.
    const float a = float(1.0 - b), fb = float(b);
    for (int y = 0; y < arImage.rows; ++y) {
        float *p = arImage.ptr<float>(y);
        for (int x = 1; x < arImage.cols; ++x)
            p[x] = a * p[x] + fb * p[x - 1];
        for (int x = arImage.cols - 2; x >= 0; --x)
            p[x] = a * p[x] + fb * p[x + 1];
    }
    for (int y = 1; y < arImage.rows; ++y) {
        float *p = arImage.ptr<float>(y);
        const float *q = arImage.ptr<float>(y - 1);
        for (int x = 0; x < arImage.cols; ++x)
            p[x] = a * p[x] + fb * q[x];
    }
    for (int y = arImage.rows - 2; y >= 0; --y) {
        float *p = arImage.ptr<float>(y);
        const float *q = arImage.ptr<float>(y + 1);
        for (int x = 0; x < arImage.cols; ++x)
            p[x] = a * p[x] + fb * q[x];
    }
}

// Separable Gaussian smoothing with replicated borders.
void gaussianSmooth(cv::Mat &arImage, double anSigma)
{
    // Beyond three sigmas the weights are negligible: sigma 2 gives r = 6 and 13 weights. They are
    // divided by their sum so that a uniform area keeps its grey level.
    const int r = std::max(1, int(std::ceil(3 * anSigma)));
    std::vector<float> k(size_t(2 * r + 1));
    float rSum = 0;
    for (int i = -r; i <= r; ++i)
        rSum += k[size_t(i + r)] = float(std::exp(-0.5 * i * i / (anSigma * anSigma)));
    for (float &v : k)
        v /= rSum;
    const int w = arImage.cols, h = arImage.rows;
    cv::Mat cTmp(arImage.size(), CV_32F);
    for (int y = 0; y < h; ++y) {
        const float *p = arImage.ptr<float>(y);
        float *q = cTmp.ptr<float>(y);
        for (int x = 0; x < w; ++x) {
            float v = 0;
            for (int i = -r; i <= r; ++i)
                v += k[size_t(i + r)] * p[qBound(0, x + i, w - 1)];
            q[x] = v;
        }
    }
    for (int y = 0; y < h; ++y) {
        float *q = arImage.ptr<float>(y);
        for (int x = 0; x < w; ++x) {
            float v = 0;
            for (int i = -r; i <= r; ++i)
                v += k[size_t(i + r)] * cTmp.ptr<float>(qBound(0, y + i, h - 1))[x];
            q[x] = v;
        }
    }
}

// 3 x 3 Sobel gradient in grey levels per pixel (weights / 8), replicated borders, and its magnitude; only
// within a pixel of the mask's non-zero pixels (0 elsewhere), everywhere without a mask.
void sobel(const cv::Mat &arImage, const cv::Mat &arMask, cv::Mat &gx, cv::Mat &gy, cv::Mat &mag)
{
    const int w = arImage.cols, h = arImage.rows;
    for (int y = 0; y < h; ++y) {
        int xFrom = 0, xTo = w - 1;
        if (!arMask.empty()) {
            // The row's masked span, widened by one pixel for the ridge test of its neighbours.
            xFrom = w;
            xTo = -1;
            for (int yy = std::max(0, y - 1); yy <= std::min(h - 1, y + 1); ++yy) {
                const uchar *m = arMask.ptr(yy);
                for (int x = 0; x < w; ++x)
                    if (m[x]) {
                        xFrom = std::min(xFrom, x);
                        break;
                    }
                for (int x = w - 1; x >= 0; --x)
                    if (m[x]) {
                        xTo = std::max(xTo, x);
                        break;
                    }
            }
            // Masked pixels at x = 10 and 20 give the span 9 to 21, the gap between them included.
            // With no masked pixel nearby xFrom becomes w - 1 and xTo 0, an empty span in an image
            // wider than one pixel.
            xFrom = std::max(0, xFrom - 1);
            xTo = std::min(w - 1, xTo + 1);
            std::fill(gx.ptr<float>(y), gx.ptr<float>(y) + w, 0.f);
            std::fill(gy.ptr<float>(y), gy.ptr<float>(y) + w, 0.f);
            std::fill(mag.ptr<float>(y), mag.ptr<float>(y) + w, 0.f);
        }
        const float *u = arImage.ptr<float>(std::max(0, y - 1)), *c = arImage.ptr<float>(y),
                    *d = arImage.ptr<float>(std::min(h - 1, y + 1));
        float *px = gx.ptr<float>(y), *py = gy.ptr<float>(y), *pm = mag.ptr<float>(y);
        for (int x = xFrom; x <= xTo; ++x) {
            const int l = std::max(0, x - 1), r = std::min(w - 1, x + 1);
            // The weights 1, 2, 1 add up to 4 and the columns lie two pixels apart, hence the
            // factor 1/8: a ramp of 10 grey levels per pixel gives 80 x 0.125 = 10. In the
            // outermost column one side repeats the pixel itself, which halves the value.
            const float vx = ((u[r] + 2 * c[r] + d[r]) - (u[l] + 2 * c[l] + d[l])) * 0.125f;
            const float vy = ((d[l] + 2 * d[x] + d[r]) - (u[l] + 2 * u[x] + u[r])) * 0.125f;
            px[x] = vx;
            py[x] = vy;
            pm[x] = std::sqrt(vx * vx + vy * vy);
        }
    }
}

float bilinear(const cv::Mat &arMag, float x, float y)
{
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    if (x0 < 0 || y0 < 0 || x0 + 1 >= arMag.cols || y0 + 1 >= arMag.rows)
        return 0.f;
    const float fx = x - float(x0), fy = y - float(y0);
    const float *r0 = arMag.ptr<float>(y0), *r1 = arMag.ptr<float>(y0 + 1);
    return (r0[x0] * (1 - fx) + r0[x0 + 1] * fx) * (1 - fy) + (r1[x0] * (1 - fx) + r1[x0 + 1] * fx) * fy;
}
} // namespace

void detail::finishChain(tsEdgeChain &arChain)
{
    // The chain needs at least one point, because the sums are divided by n.
    const size_t n = arChain.mvPoints.size();
    double mx = 0, my = 0;
    for (const QPointF &p : arChain.mvPoints) {
        mx += p.x();
        my += p.y();
    }
    mx /= double(n);
    my /= double(n);
    double sxx = 0, syy = 0, sxy = 0;
    for (const QPointF &p : arChain.mvPoints) {
        const double dx = p.x() - mx, dy = p.y() - my;
        sxx += dx * dx;
        syy += dy * dy;
        sxy += dx * dy;
    }
    // Direction of the largest spread; the line's normal is perpendicular to it.
    const double rTheta = 0.5 * std::atan2(2 * sxy, sxx - syy);
    // For points (0, 0), (1, 1), (2, 2) all three sums are 2, the angle is half of 90 degrees, and
    // the line becomes -0.707 x + 0.707 y = 0. The normal (mnA, mnB) has length 1, so inserting a
    // point gives its signed distance from the line.
    const double ux = std::cos(rTheta), uy = std::sin(rTheta);
    arChain.mnA = -uy;
    arChain.mnB = ux;
    arChain.mnC = -(arChain.mnA * mx + arChain.mnB * my);
    double rMin = 0, rMax = 0, rSq = 0;
    for (const QPointF &p : arChain.mvPoints) {
        const double t = (p.x() - mx) * ux + (p.y() - my) * uy;
        rMin = std::min(rMin, t);
        rMax = std::max(rMax, t);
        const double d = arChain.mnA * p.x() + arChain.mnB * p.y() + arChain.mnC;
        rSq += d * d;
    }
    arChain.mcCentroid = QPointF(mx, my);
    // The extent runs between pixel centres, so one pixel is added: three neighbours in a row span
    // 2 and have length 3.
    arChain.mnLength = rMax - rMin + 1.0;
    arChain.mnLineFitError = std::sqrt(rSq / double(n));
}

std::vector<tsEdgeChain> edgeFind(MIL_ID anBuffer, const tsEdgeSpec &arSpec)
{
    std::vector<tsEdgeChain> vChains;
    const cv::Mat cSrc = bufferMat(anBuffer, "edgeFind");
    if (cSrc.empty())
        return vChains;
    if (cSrc.type() != CV_8UC1) {
        reportError("edgeFind", QStringLiteral("The edge finder needs a grey buffer."), QStringList(), anBuffer);
        return vChains;
    }
    cv::Mat cMask;
    if (arSpec.mnMask) {
        cMask = bufferMat(arSpec.mnMask, "edgeFind");
        if (cMask.empty() || cMask.size() != cSrc.size() || cMask.type() != CV_8UC1) {
            reportError("edgeFind", QStringLiteral("The mask must be grey and of the buffer's size."), QStringList(),
                        anBuffer);
            return vChains;
        }
    }
    // Small images (a wedge of the lens edge): plain loops, without the set-up cost of a filter engine per call.
    cv::Mat cImg(cSrc.size(), CV_32F);
    for (int y = 0; y < cSrc.rows; ++y) {
        const uchar *p = cSrc.ptr(y);
        float *q = cImg.ptr<float>(y);
        for (int x = 0; x < cSrc.cols; ++x)
            q[x] = p[x];
    }
    // Deriche smoothing maps 0..100 to a sigma of 0..2 and is skipped up to 0.3, where a direct
    // neighbour would weigh under half a percent of the centre. The other filter maps the range to
    // b = 0..0.8, which stays below 1 so that each pixel keeps some weight of its own.
    const double s = qBound(0.0, arSpec.mnSmoothness, 100.0);
    if (arSpec.meFilter == eEdgeDeriche) {
        const double rSigma = s / 50.0;
        if (rSigma > 0.3)
            gaussianSmooth(cImg, rSigma);
    } else if (s > 0) {
        exponentialSmooth(cImg, 0.8 * s / 100.0);
    }
    cv::Mat gx(cSrc.size(), CV_32F), gy(cSrc.size(), CV_32F), mag(cSrc.size(), CV_32F);
    sobel(cImg, cMask, gx, gy, mag);

    // Hysteresis thresholds: a chain reaches the high one somewhere, its pixels the low one.
    double rHigh = arSpec.mnMinStrength;
    // The larger of the absolute and the relative threshold counts. With a minimum of 5, a
    // relative strength of 0.2 and a strongest gradient of 40, rHigh is 8 and rLow 4. With a mask
    // the maximum is taken inside it only, so strong edges elsewhere do not raise the threshold.
    if (arSpec.mnRelativeStrength > 0) {
        double rMaxMag = 0;
        if (cMask.empty())
            cv::minMaxLoc(mag, nullptr, &rMaxMag);
        else
            cv::minMaxLoc(mag, nullptr, &rMaxMag, nullptr, nullptr, cMask);
        rHigh = std::max(rHigh, arSpec.mnRelativeStrength * rMaxMag);
    }
    // Thin to ridge pixels along the gradient, each refined by a parabola through the three magnitudes.
    const float rLow = float(rHigh * 0.5);
    cv::Mat cRidge = cv::Mat::zeros(cSrc.size(), CV_8U);
    cv::Mat cOffset(cSrc.size(), CV_32F, cv::Scalar(0));
    // Leaving out the outermost pixels lets the linking below look at all eight neighbours without
    // a bounds check.
    for (int y = 1; y + 1 < cSrc.rows; ++y) {
        const float *pm = mag.ptr<float>(y), *px = gx.ptr<float>(y), *py = gy.ptr<float>(y);
        const uchar *pk = cMask.empty() ? nullptr : cMask.ptr(y);
        for (int x = 1; x + 1 < cSrc.cols; ++x) {
            const float m = pm[x];
            if (m < rLow || (pk && !pk[x]))
                continue;
            const float ux = px[x] / m, uy = py[x] / m;
            const float a = bilinear(mag, float(x) - ux, float(y) - uy);
            const float b = bilinear(mag, float(x) + ux, float(y) + uy);
            // The two comparisons treat ties differently so that a flat top yields one pixel: of
            // magnitudes 4, 10, 10, 4 along the gradient the first 10 is dropped and the second
            // kept.
            if (m < a || m <= b)
                continue;
            // The offset is the vertex of the parabola through a, m and b, as a step along the
            // gradient: 4, 10, 8 gives a denominator of -8 and an offset of 0.25 towards b. It is
            // bounded to half a pixel, and a flat triple with rDen = 0 gets none.
            const float rDen = a - 2 * m + b;
            cRidge.at<uchar>(y, x) = 1;
            cOffset.at<float>(y, x) = rDen < 0 ? qBound(-0.5f, 0.5f * (a - b) / rDen, 0.5f) : 0.f;
        }
    }
    // Link 8-connected ridge pixels into chains; keep those reaching the full strength somewhere.
    std::vector<cv::Point> vStack;
    for (int y = 1; y + 1 < cSrc.rows; ++y)
        for (int x = 1; x + 1 < cSrc.cols; ++x) {
            if (cRidge.at<uchar>(y, x) != 1)
                continue;
            tsEdgeChain cChain;
            float rPeak = 0;
            double rSum = 0, rGx = 0, rGy = 0;
            // Flood fill with an explicit stack. Pixels change from 1 to 2 when pushed, not when
            // popped, so that none is pushed twice. The points come out in the order of the visit,
            // which need not follow the edge from end to end.
            vStack.assign(1, cv::Point(x, y));
            cRidge.at<uchar>(y, x) = 2;
            while (!vStack.empty()) {
                const cv::Point p = vStack.back();
                vStack.pop_back();
                const float m = mag.at<float>(p), ux = gx.at<float>(p) / m, uy = gy.at<float>(p) / m;
                const float d = cOffset.at<float>(p);
                cChain.mvPoints.emplace_back(double(p.x) + double(d * ux), double(p.y) + double(d * uy));
                rPeak = std::max(rPeak, m);
                rSum += m;
                rGx += ux;
                rGy += uy;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const cv::Point q(p.x + dx, p.y + dy);
                        if (cRidge.at<uchar>(q) == 1) {
                            cRidge.at<uchar>(q) = 2;
                            vStack.push_back(q);
                        }
                    }
            }
            // A rejected chain keeps its mark 2, so its pixels are not tried again as a new start.
            // The peak decides here, while mnStrength holds the mean magnitude, which may lie
            // below rHigh.
            if (cChain.mvPoints.size() < 3 || rPeak < rHigh)
                continue;
            cChain.mnStrength = rSum / double(cChain.mvPoints.size());
            const double rNorm = std::hypot(rGx, rGy);
            cChain.mcGradient = rNorm > 0 ? QPointF(rGx / rNorm, rGy / rNorm) : QPointF();
            finishChain(cChain);
            vChains.push_back(std::move(cChain));
        }
    return vChains;
}

// Both limits are inclusive and the order is kept, but the remaining chains move up, so an index
// taken before the call may name another chain in edgeDraw.
void edgeSelectByLength(std::vector<tsEdgeChain> &arChains, double anMin, double anMax)
{
    arChains.erase(std::remove_if(arChains.begin(), arChains.end(),
                                  [&](const tsEdgeChain &c) { return c.mnLength < anMin || c.mnLength > anMax; }),
                   arChains.end());
}

// A negative index draws all chains. The offset is added before rounding, so chains found in a
// child buffer at (100, 50) can be drawn into its parent with that offset; points falling outside
// the image are skipped.
bool edgeDraw(MIL_ID anBuffer, const std::vector<tsEdgeChain> &arChains, long anIndex, qint64 anColour,
              QPointF acOffset)
{
    cv::Mat cMat = bufferMat(anBuffer, "edgeDraw");
    if (cMat.empty())
        return false;
    if (anIndex >= long(arChains.size())) {
        reportError("edgeDraw", QStringLiteral("No such chain."), QStringList() << QString::number(anIndex), anBuffer);
        return false;
    }
    const cv::Scalar cValue = colourScalar(anColour, cMat.channels());
    for (size_t i = 0; i < arChains.size(); ++i) {
        if (anIndex >= 0 && long(i) != anIndex)
            continue;
        for (const QPointF &p : arChains[i].mvPoints) {
            const int x = int(std::lround(p.x() + acOffset.x())), y = int(std::lround(p.y() + acOffset.y()));
            if (x >= 0 && y >= 0 && x < cMat.cols && y < cMat.rows) {
                uchar *q = cMat.ptr(y) + x * cMat.channels();
                for (int c = 0; c < cMat.channels(); ++c)
                    q[c] = cv::saturate_cast<uchar>(cValue[c]);
            }
        }
    }
    return true;
}

// The result has one entry per angle in the same order. Rays without an edge keep their entry too,
// so look at mbFound before using the radius.
std::vector<tsRayEdge> edgeAlongRays(MIL_ID anBuffer, double cx, double cy, const std::vector<double> &arAngles,
                                     double anFrom, double anTo, tePolarity aePolarity, double anMinStrength,
                                     const std::vector<double> &arPrefer)
{
    std::vector<tsRayEdge> vEdges(arAngles.size());
    const cv::Mat cSrc = bufferMat(anBuffer, "edgeAlongRays");
    if (cSrc.empty())
        return vEdges;
    if (cSrc.type() != CV_8UC1 || !(anTo > anFrom) || anFrom < 0) {
        reportError("edgeAlongRays", QStringLiteral("Grey buffer and a radius range are needed."), QStringList(),
                    anBuffer);
        return vEdges;
    }
    const double h = 0.5;             // sample step along the ray, pixels
    const double rHalfWindow = 2.5;   // half width of the centroid window, pixels
    const int nSamples = int((anTo - anFrom) / h) + 1;
    if (nSamples < 5 || nSamples > 100000)
        return vEdges;
    // Makes the wanted transition positive in vD: brightness rising outwards for eDarkInside,
    // falling outwards otherwise. Transitions the other way become negative and get no weight in
    // the centroid.
    const double rSign = aePolarity == eDarkInside ? 1.0 : -1.0;
    std::vector<double> vP(static_cast<size_t>(nSamples)), vD(static_cast<size_t>(nSamples));
    const int w = cSrc.cols, hgt = cSrc.rows;
    for (size_t i = 0; i < arAngles.size(); ++i) {
        const double a = arAngles[i] * M_PI / 180.0;
        const double ux = std::cos(a), uy = -std::sin(a);
        const double xs = cx + anFrom * ux, ys = cy + anFrom * uy, dxs = h * ux, dys = h * uy;
        // The samples inside the image (bilinear needs the next pixel too): a straight ray crosses the image
        // in one piece, clipped here against the four borders.
        double tLo = 0, tHi = nSamples - 1;
        // Works in sample numbers: narrows tLo..tHi to where p0 + t dp stays between 0 and
        // hiLimit. With 100 columns hiLimit is 99 and the small margin keeps x under it, so int(x)
        // is at most 98 and the right neighbour exists. A ray parallel to the border is either
        // inside throughout or gets tHi = -1, an empty range.
        auto clip = [&](double p0, double dp, double hiLimit) {
            if (std::abs(dp) < 1e-12) {
                if (p0 < 0 || p0 >= hiLimit)
                    tHi = -1;
                return;
            }
            double t0 = (0 - p0) / dp, t1 = (hiLimit - 1e-9 - p0) / dp;
            if (t0 > t1)
                std::swap(t0, t1);
            tLo = std::max(tLo, t0);
            tHi = std::min(tHi, t1);
        };
        clip(xs, dxs, w - 1);
        clip(ys, dys, hgt - 1);
        const int kLo = int(std::ceil(tLo)), kHi = int(std::floor(tHi));
        if (kHi - kLo < 6)
            continue;
        // vP is not cleared between rays, so outside kLo..kHi it may hold values of an earlier
        // one; the loops below stay within the range.
        for (int k = kLo; k <= kHi; ++k) {
            const double x = xs + k * dxs, y = ys + k * dys;
            const int x0 = int(x), y0 = int(y);
            const double fx = x - x0, fy = y - y0;
            const uchar *r0 = cSrc.ptr(y0) + x0, *r1 = r0 + cSrc.step[0];
            vP[size_t(k)] = (r0[0] + (r0[1] - r0[0]) * fx) * (1 - fy) + (r1[0] + (r1[1] - r1[0]) * fx) * fy;
        }
        vEdges[i].mbInside = kLo == 0 && kHi == nSamples - 1;
        std::fill(vD.begin(), vD.end(), 0.0);
        for (int k = kLo + 1; k < kHi; ++k)
            vD[size_t(k)] = rSign * (vP[size_t(k + 1)] - vP[size_t(k - 1)]) / (2 * h);
        const double rPrefer = i < arPrefer.size() ? arPrefer[i] : 0.0;
        int nBest = -1;
        // Takes local maxima of the slope only. Without a preferred radius the strongest wins, the
        // inner one on a tie; with one the nearest wins whatever its strength. Peaks of 40 at
        // radius 20 and 25 at radius 30 give 20, but 30 with a preference of 28.
        for (int k = kLo + 2; k + 2 <= kHi; ++k) {
            const double d = vD[size_t(k)];
            if (d < anMinStrength || d < vD[size_t(k - 1)] || d <= vD[size_t(k + 1)])
                continue;
            if (nBest < 0)
                nBest = k;
            else if (rPrefer > 0) {
                if (std::abs(anFrom + k * h - rPrefer) < std::abs(anFrom + nBest * h - rPrefer))
                    nBest = k;
            } else if (d > vD[size_t(nBest)])
                nBest = k;
        }
        if (nBest < 0)
            continue;
        // Centroid in a window that is re-centred until it settles on the peak.
        double c = anFrom + nBest * h;
        bool bOk = true;
        // Each round weights the radii around c with the positive slope and moves c to their mean.
        // It ends when c moves less than 0.0001 pixel, or after 12 rounds with the last value; a
        // total weight of 0 drops the ray.
        for (int it = 0; it < 12 && bOk; ++it) {
            double sw = 0, swr = 0;
            const int k0 = std::max(kLo + 1, int(std::floor((c - rHalfWindow - anFrom) / h)));
            const int k1 = std::min(kHi - 1, int(std::ceil((c + rHalfWindow - anFrom) / h)) + 1);
            for (int k = k0; k <= k1; ++k) {
                const double r = anFrom + k * h;
                // Ends of the window taper over one sample so that it moves smoothly with its centre.
                const double f = std::min(1.0, (rHalfWindow + 0.5 * h - std::abs(r - c)) / h);
                if (f <= 0)
                    continue;
                const double wgt = f * std::max(vD[size_t(k)], 0.0);
                sw += wgt;
                swr += wgt * r;
            }
            if (sw <= 0)
                bOk = false;
            else {
                const double rNew = swr / sw;
                const bool bSettled = std::abs(rNew - c) < 1e-4;
                c = rNew;
                if (bSettled)
                    break;
            }
        }
        // A window cut short by the end of the samples would pull the centroid inwards.
        if (!bOk || c - rHalfWindow < anFrom + (kLo + 1) * h || c + rHalfWindow > anFrom + (kHi - 1) * h)
            continue;
        vEdges[i].mbFound = true;
        vEdges[i].mnRadius = c;
        vEdges[i].mnStrength = vD[size_t(nBest)];
    }
    return vEdges;
}
} // namespace tnMil

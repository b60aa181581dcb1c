/*
 * Draws lines, rectangles, arcs and text into image buffers and runs whole-image operations on
 * them, such as resizing, closing, thresholding and averaging. The drawing and filter functions
 * turn a buffer id into a cv::Mat through bufferMat, give up with false when it is empty, and then
 * let OpenCV or a pixel loop write into that matrix. OpenCV reallocates an output of the wrong
 * size or type, which would leave the result in a local matrix instead of the buffer, so the
 * filters compare source and destination first. imMean differs: it looks up the buffer object
 * itself, because it needs its region too, and signals failure with NaN.
 */
#include "platform/vision/tnMilImage.h"

#include <cmath>
#include <limits>
#include <opencv2/imgproc.hpp>

#include "platform/vision/tnMilPrivate.h"

namespace tnMil
{
using namespace detail;

namespace
{
// Angle of (dx, dy) in degrees counter-clockwise from 3 o'clock with y down, in [0, 360).
double pixelAngle(double dx, double dy)
{
    // Rows grow downwards, so dy is negated to make angles run counter-clockwise: (0, -5),
    // straight up on the screen, gives 90.
    double a = std::atan2(-dy, dx) * 180.0 / M_PI;
    // atan2 yields -180 to 180; (0, 5) gives -90 and becomes 270.
    if (a < 0)
        a += 360.0;
    return a;
}

// True when angle a lies in the range from anStart counter-clockwise to anEnd (a full turn or more is all).
bool inRange(double a, double anStart, double anEnd)
{
    const double rSpan = anEnd - anStart;
    // Must come before the fmod below, which would reduce a full turn to an empty span of 0.
    if (rSpan >= 360.0 || rSpan <= -360.0)
        return true;
    // fmod keeps the sign of its argument, hence the correction after it. For a range of -30 to 30
    // and a = 10, rFrom is 330, rRel is -320 + 360 = 40 and rLen is 60, so the angle is inside.
    double rFrom = std::fmod(anStart, 360.0);
    if (rFrom < 0)
        rFrom += 360.0;
    double rRel = a - rFrom;
    if (rRel < 0)
        rRel += 360.0;
    // A negative span wraps as well: from 90 to 0 is -90, which becomes the 270 degrees
    // counter-clockwise from 90.
    double rLen = std::fmod(rSpan, 360.0);
    if (rLen < 0)
        rLen += 360.0;
    // The second test accepts an angle that rounding put just before the start ray, where rRel
    // comes out near 360 instead of 0.
    return rRel <= rLen + 1e-9 || rRel >= 360.0 - 1e-9;
}

// Calls afInside with the offset of each pixel centre from (cx, cy) in the clipped bounding box of
// the ellipse, and paints where it returns true. Pixels are written as bytes with at most three
// bands, the size of aValue.
template <typename F> bool paintPixels(MIL_ID anBuffer, const char *apFunction, qint64 anColour, double cx,
                                       double cy, double rx, double ry, F afInside)
{
    cv::Mat cMat = bufferMat(anBuffer, apFunction);
    if (cMat.empty())
        return false;
    // Written as negated comparisons so that a NaN radius is rejected too.
    if (!(rx >= 0) || !(ry >= 0) || !std::isfinite(cx) || !std::isfinite(cy)) {
        reportError(apFunction, QStringLiteral("Invalid geometry."), QStringList(), anBuffer);
        return false;
    }
    const cv::Scalar cValue = colourScalar(anColour, cMat.channels());
    // The extra pixel leaves room for a curve half a pixel wide on either side: cx = 10 and rx = 5
    // scan columns 4 to 16. For a shape wholly outside the image the range is empty, and the call
    // still returns true.
    const int x0 = std::max(0, int(std::floor(cx - rx - 1)));
    const int x1 = std::min(cMat.cols - 1, int(std::ceil(cx + rx + 1)));
    const int y0 = std::max(0, int(std::floor(cy - ry - 1)));
    const int y1 = std::min(cMat.rows - 1, int(std::ceil(cy + ry + 1)));
    const uchar aValue[3] = {cv::saturate_cast<uchar>(cValue[0]), cv::saturate_cast<uchar>(cValue[1]),
                             cv::saturate_cast<uchar>(cValue[2])};
    for (int y = y0; y <= y1; ++y) {
        uchar *pRow = cMat.ptr(y);
        for (int x = x0; x <= x1; ++x)
            if (afInside(x - cx, y - cy))
                for (int c = 0; c < cMat.channels(); ++c)
                    pRow[x * cMat.channels() + c] = aValue[c];
    }
    return true;
}
} // namespace

bool drawLine(MIL_ID anBuffer, qint64 anColour, double x1, double y1, double x2, double y2)
{
    cv::Mat cMat = bufferMat(anBuffer, "drawLine");
    if (cMat.empty())
        return false;
    // End points are rounded to whole pixels, and OpenCV clips the parts outside the image.
    cv::line(cMat, cv::Point(cvRound(x1), cvRound(y1)), cv::Point(cvRound(x2), cvRound(y2)),
             colourScalar(anColour, cMat.channels()), 1, cv::LINE_8);
    return true;
}

bool drawRect(MIL_ID anBuffer, qint64 anColour, double x1, double y1, double x2, double y2)
{
    cv::Mat cMat = bufferMat(anBuffer, "drawRect");
    if (cMat.empty())
        return false;
    // Both corners belong to the outline, so x from 1 to 4 covers four columns; any two opposite
    // corners will do.
    cv::rectangle(cMat, cv::Point(cvRound(x1), cvRound(y1)), cv::Point(cvRound(x2), cvRound(y2)),
                  colourScalar(anColour, cMat.channels()), 1, cv::LINE_8);
    return true;
}

bool drawArc(MIL_ID anBuffer, qint64 anColour, double cx, double cy, double rx, double ry, double anStart,
             double anEnd)
{
    return paintPixels(anBuffer, "drawArc", anColour, cx, cy, rx, ry, [&](double dx, double dy) {
        // Distance from the curve, approximated by the radial scale of the ellipse at this direction.
        const double r = std::hypot(dx, dy);
        // Fallback for the centre pixel and for a zero radius, where the formula below would
        // divide by zero.
        double rCurve = rx;
        if (r > 0 && rx > 0 && ry > 0) {
            const double c = dx / r, s = dy / r;
            // Distance from the centre to the ellipse in this direction. With rx = 10 and ry = 5
            // it is 10 along x, 5 along y and about 6.3 on the diagonal.
            rCurve = 1.0 / std::sqrt(c * c / (rx * rx) + s * s / (ry * ry));
        }
        // Half a pixel either side gives a line about one pixel wide. The angle is the true
        // direction from the centre, not the ellipse's parameter.
        return std::abs(r - rCurve) <= 0.5 && inRange(pixelAngle(dx, dy), anStart, anEnd);
    });
}

namespace
{
// x-interval [lo, hi] of the row where a x + b >= 0 (a x + b > 0 when strict); empty when lo > hi.
void halfPlane(double a, double b, bool abStrict, double &lo, double &hi)
{
    // Slack for rounding: it widens a non-strict interval so that a pixel on the border counts,
    // and narrows a strict one so that it does not.
    constexpr double kEps = 1e-9;
    // Without an x term the whole row is in or out, and dividing by a would blow up. The value
    // 1e300 stands for unbounded.
    if (std::abs(a) < 1e-12) {
        const bool bIn = abStrict ? b > kEps : b >= -kEps;
        lo = bIn ? -1e300 : 1e300;
        hi = bIn ? 1e300 : -1e300;
    } else if (a > 0) {
        // For a = 2 and b = -6 the border is x = 3, so lo is just below 3, or just above it when
        // strict.
        lo = -b / a + (abStrict ? kEps : -kEps);
        hi = 1e300;
    } else {
        lo = -1e300;
        hi = -b / a + (abStrict ? -kEps : kEps);
    }
}
} // namespace

bool drawArcFill(MIL_ID anBuffer, qint64 anColour, double cx, double cy, double rx, double ry, double anStart,
                 double anEnd)
{
    cv::Mat cMat = bufferMat(anBuffer, "drawArcFill");
    if (cMat.empty())
        return false;
    if (!(rx >= 0) || !(ry >= 0) || !std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(anStart) ||
        !std::isfinite(anEnd)) {
        reportError("drawArcFill", QStringLiteral("Invalid geometry."), QStringList(), anBuffer);
        return false;
    }
    const cv::Scalar cValue = colourScalar(anColour, cMat.channels());
    const int nBands = cMat.channels();
    const uchar aValue[3] = {cv::saturate_cast<uchar>(cValue[0]), cv::saturate_cast<uchar>(cValue[1]),
                             cv::saturate_cast<uchar>(cValue[2])};
    double rSpan = anEnd - anStart;
    // Decided before the fmod, which turns 360 into 0.
    const bool bFull = rSpan >= 360.0 || rSpan <= -360.0;
    rSpan = std::fmod(rSpan, 360.0);
    if (rSpan < 0)
        rSpan += 360.0;
    const double a0 = anStart * M_PI / 180.0, a1 = (anStart + rSpan) * M_PI / 180.0;
    const double s0 = std::sin(a0), c0 = std::cos(a0), s1 = std::sin(a1), c1 = std::cos(a1);
    // Row by row: the pixel centres inside the ellipse and within the angle range, as x-intervals. With y down,
    // the point (dx, dy) lies at the angle of (dx, -dy); it is counter-clockwise of the start ray when
    // -s0 dx - c0 dy >= 0 and clockwise of the end ray when s1 dx + c1 dy >= 0.
    const int y0 = std::max(0, int(std::floor(cy - ry))), y1 = std::min(cMat.rows - 1, int(std::ceil(cy + ry)));
    for (int y = y0; y <= y1; ++y) {
        const double dy = y - cy;
        // With ry = 0 only a row exactly through the centre is kept, and the division is avoided.
        const double rRow = ry > 0 ? 1.0 - dy * dy / (ry * ry) : (dy == 0 ? 1.0 : -1.0);
        if (rRow < -1e-12)
            continue;
        // Half the chord of this row: with rx = ry = 5 and dy = 3, rRow is 0.64 and w is 4.
        const double w = rx * std::sqrt(std::max(0.0, rRow));
        double lo = -w - 1e-9, hi = w + 1e-9; // in dx
        double aLo[2] = {lo, 0}, aHi[2] = {hi, -1};
        int nIntervals = 1;
        if (!bFull && !(rSpan == 0 && anEnd != anStart)) {
            double l0, h0, l1, h1;
            // Up to half a turn the sector is the overlap of two half-planes, so a row has a
            // single interval. For 0 to 90 degrees, radius 5 and dy = -3, the start ray sets no
            // limit and the end ray demands dx >= 0, leaving 0 to 4.
            if (rSpan <= 180.0) {
                halfPlane(-s0, -c0 * dy, false, l0, h0);
                halfPlane(s1, c1 * dy, false, l1, h1);
                aLo[0] = std::max({lo, l0, l1});
                aHi[0] = std::min({hi, h0, h1});
            } else {
                // All but the open sector from the end ray round to the start ray.
                halfPlane(-s1, -c1 * dy, true, l0, h0);
                // Strict tests keep pixels on the two border rays out of the sector to be removed.
                halfPlane(s0, c0 * dy, true, l1, h1);
                const double cl = std::max(l0, l1), ch = std::min(h0, h1);
                // The row misses the removed sector, so its whole chord is painted.
                if (cl > ch) {
                    aLo[0] = lo;
                    aHi[0] = hi;
                } else {
                    aLo[0] = lo;
                    aHi[0] = std::min(hi, cl);
                    aLo[1] = std::max(lo, ch);
                    aHi[1] = hi;
                    nIntervals = 2;
                }
            }
        }
        uchar *pRow = cMat.ptr(y);
        for (int k = 0; k < nIntervals; ++k) {
            // Takes the pixel centres within the interval: cx = 10 with -4 to 4 gives columns 6 to
            // 14. The 1e-9 added to the chord keeps centres lying exactly on the outline.
            const int xa = std::max(0, int(std::ceil(cx + aLo[k]))), xb = std::min(cMat.cols - 1, int(std::floor(cx + aHi[k])));
            for (int x = xa; x <= xb; ++x)
                for (int c = 0; c < nBands; ++c)
                    pRow[x * nBands + c] = aValue[c];
        }
    }
    return true;
}

bool drawText(MIL_ID anBuffer, qint64 anColour, double x, double y, const QString &arText)
{
    cv::Mat cMat = bufferMat(anBuffer, "drawText");
    if (cMat.empty())
        return false;
    int nBase = 0;
    const std::string cText = arText.toStdString();
    const cv::Size cSize = cv::getTextSize(cText, cv::FONT_HERSHEY_PLAIN, 1.0, 1, &nBase);
    // putText expects the baseline, so the text height is added to make y the top of the text;
    // descenders reach below it.
    cv::putText(cMat, cText, cv::Point(cvRound(x), cvRound(y) + cSize.height), cv::FONT_HERSHEY_PLAIN, 1.0,
                colourScalar(anColour, cMat.channels()), 1, cv::LINE_8);
    return true;
}

bool imResize(MIL_ID anSource, MIL_ID anDest)
{
    const cv::Mat cSrc = bufferMat(anSource, "imResize");
    cv::Mat cDst = bufferMat(anDest, "imResize");
    if (cSrc.empty() || cDst.empty())
        return false;
    if (cSrc.channels() != cDst.channels()) {
        reportError("imResize", QStringLiteral("Buffers differ in bands."), QStringList(), anDest);
        return false;
    }
    // A reduction by a power of two in both directions (the quarter-size copy of every frame) as successive
    // halvings: the resampler's 2 x 2 path is several times faster than its general one, and each halving
    // averages exactly; the result differs by a rounding at most.
    int nHalvings = 0;
    // Counts how often the destination can be doubled and still fit the source: 1600 x 1200 to 400
    // x 300 gives 2. The loop relies on the empty check above, since a zero size would fit for
    // ever.
    while (cDst.cols << (nHalvings + 1) <= cSrc.cols && cDst.rows << (nHalvings + 1) <= cSrc.rows)
        ++nHalvings;
    // Only an exact power of two qualifies; a single halving or any other ratio takes the general
    // call below.
    if (nHalvings >= 2 && cDst.cols << nHalvings == cSrc.cols && cDst.rows << nHalvings == cSrc.rows) {
        // Two scratch images used in turn, because cFrom shares the pixels of the one written
        // last. Being per thread, they need no lock and keep their memory between calls.
        thread_local cv::Mat tcHalf[2];
        cv::Mat cFrom = cSrc;
        for (int i = 0; i + 1 < nHalvings; ++i) {
            cv::Mat &cTo = tcHalf[i % 2];
            cv::resize(cFrom, cTo, cv::Size(cFrom.cols / 2, cFrom.rows / 2), 0, 0, cv::INTER_AREA);
            cFrom = cTo;
        }
        // The last halving goes straight into the destination; for 1600 to 400 only the 800-wide
        // step needs scratch.
        cv::resize(cFrom, cDst, cDst.size(), 0, 0, cv::INTER_AREA);
        return true;
    }
    cv::resize(cSrc, cDst, cDst.size(), 0, 0, cv::INTER_AREA);
    return true;
}

bool imConvertGreyToColour(MIL_ID anSource, MIL_ID anDest)
{
    // Makes no checks of its own; the result is that of bufCopy.
    return bufCopy(anSource, anDest);
}

bool imSubtractAbs(MIL_ID anA, MIL_ID anB, MIL_ID anDest)
{
    const cv::Mat cA = bufferMat(anA, "imSubtractAbs");
    const cv::Mat cB = bufferMat(anB, "imSubtractAbs");
    cv::Mat cDst = bufferMat(anDest, "imSubtractAbs");
    if (cA.empty() || cB.empty() || cDst.empty())
        return false;
    if (cA.size() != cB.size() || cA.size() != cDst.size() || cA.type() != cB.type() || cA.type() != cDst.type()) {
        reportError("imSubtractAbs", QStringLiteral("Buffers differ in size or type."), QStringList(), anDest);
        return false;
    }
    // The order of the inputs does not matter: 10 and 200 give 190 either way, without clipping at
    // zero.
    cv::absdiff(cA, cB, cDst);
    return true;
}

bool imClose(MIL_ID anSource, MIL_ID anDest, int anElementSize, int anPasses)
{
    const cv::Mat cSrc = bufferMat(anSource, "imClose");
    cv::Mat cDst = bufferMat(anDest, "imClose");
    if (cSrc.empty() || cDst.empty())
        return false;
    if (cSrc.size() != cDst.size() || cSrc.type() != cDst.type() || anElementSize < 1 || anPasses < 0) {
        reportError("imClose", QStringLiteral("Invalid buffers or element."), QStringList(), anDest);
        return false;
    }
    // Disk: the cells within the element's radius of its centre (radius size / 2, integer division).
    const int r = anElementSize / 2;
    // The side is always odd so that the disk has a centre cell. Sizes 4 and 5 both give r = 2 and
    // 13 set cells; size 1 gives one cell and changes nothing.
    cv::Mat cElement = cv::Mat::zeros(2 * r + 1, 2 * r + 1, CV_8U);
    for (int i = -r; i <= r; ++i)
        for (int j = -r; j <= r; ++j)
            if (i * i + j * j <= r * r)
                cElement.at<uchar>(i + r, j + r) = 1;
    // With several passes OpenCV does all dilations first and then all erosions, so two passes
    // close wider gaps than one closing repeated. Replicated borders avoid a false edge at the
    // rim.
    cv::morphologyEx(cSrc, cDst, cv::MORPH_CLOSE, cElement, cv::Point(-1, -1), anPasses, cv::BORDER_REPLICATE);
    return true;
}

bool imMedian3x3(MIL_ID anSource, MIL_ID anDest)
{
    const cv::Mat cSrc = bufferMat(anSource, "imMedian3x3");
    cv::Mat cDst = bufferMat(anDest, "imMedian3x3");
    if (cSrc.empty() || cDst.empty())
        return false;
    if (cSrc.size() != cDst.size() || cSrc.type() != cDst.type()) {
        reportError("imMedian3x3", QStringLiteral("Buffers differ in size or type."), QStringList(), anDest);
        return false;
    }
    cv::medianBlur(cSrc, cDst, 3);
    return true;
}

bool imBinarize(MIL_ID anSource, MIL_ID anDest, int anThreshold)
{
    const cv::Mat cSrc = bufferMat(anSource, "imBinarize");
    cv::Mat cDst = bufferMat(anDest, "imBinarize");
    if (cSrc.empty() || cDst.empty())
        return false;
    if (cSrc.size() != cDst.size() || cSrc.type() != CV_8UC1 || cDst.type() != CV_8UC1) {
        reportError("imBinarize", QStringLiteral("Buffers must be grey and of one size."), QStringList(), anDest);
        return false;
    }
    // THRESH_BINARY keeps values strictly above its limit, so subtracting one makes the threshold
    // itself count: with 128, grey 128 becomes 255 and 127 becomes 0.
    cv::threshold(cSrc, cDst, anThreshold - 1, 255, cv::THRESH_BINARY);
    return true;
}

double imMean(MIL_ID anBuffer)
{
    const tpObject pBuffer = object(anBuffer, eBuffer, "imMean");
    if (!pBuffer)
        return std::numeric_limits<double>::quiet_NaN();
    const cv::Mat &cMat = pBuffer->mcMat;
    if (pBuffer->mcRegion.empty())
        return cMat.empty() ? std::numeric_limits<double>::quiet_NaN() : cv::mean(cMat)[0];
    // cv::mean returns 0 for a mask without set pixels, which would pass for a black image.
    if (cv::countNonZero(pBuffer->mcRegion) == 0)
        return std::numeric_limits<double>::quiet_NaN();
    // Averages only pixels where the region is non-zero, and returns the first band alone, also
    // for a colour buffer.
    return cv::mean(cMat, pBuffer->mcRegion)[0];
}
} // namespace tnMil

#pragma once

// Synthetic camera frames of a lens (and of calibration dots and a laser spot) with exactly known geometry,
// for tests and benchmarks. Outlines are area-sampled (16 x 16 sub-pixels where a pixel straddles an edge)
// before the optical blur, so the truth holds to far below a thousandth of a pixel. Pixel (i, j) is centred
// at x = i, y = j.

#include <QtGlobal>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

namespace tnLensFrames
{
struct tsLensSpec
{
    int mnSize = 2048;
    double mnCx = 1024, mnCy = 1024;
    double mnMajor = 1832.4, mnMinor = 1832.4; // full axes of the outer lens edge, pixels
    double mnAngle = 0;                        // degrees counter-clockwise from 3 o'clock, y down
    double mnRing = 18.3;                      // width of the dark edge ring, pixels
    double mnBackground = 200, mnLens = 165, mnRingLevel = 70;
    double mnBlur = 1.6;    // Gaussian sigma, pixels
    double mnNoise = 5;     // grey levels
    double mnGradient = 0.08; // relative brightness change across the frame
    double mnGradientAngle = 30;
    double mnVignetting = 0.15; // relative loss at the corners
    int mnBubbles = 0, mnDust = 0;
    bool mbArm = false;
    double mnArmAngle = 200;
    unsigned mnSeed = 1;
};

// Fraction of the pixel at (x, y) inside the ellipse.
inline double coverage(double x, double y, double cx, double cy, double a, double b, double rCos, double rSin)
{
    auto inside = [&](double px, double py) {
        const double dx = px - cx, dy = py - cy;
        const double u = dx * rCos - dy * rSin;  // along the major axis (angle counter-clockwise, y down)
        const double v = -dx * rSin - dy * rCos;
        return (u * u) / (a * a) + (v * v) / (b * b) <= 1.0;
    };
    const double dx = x - cx, dy = y - cy;
    const double u = dx * rCos - dy * rSin, v = -dx * rSin - dy * rCos;
    const double q = std::sqrt((u * u) / (a * a) + (v * v) / (b * b));
    const double d = (q - 1.0) * std::min(a, b);
    if (d > 1.5)
        return 0.0;
    if (d < -1.5)
        return 1.0;
    int n = 0;
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 16; ++j)
            n += inside(x - 0.5 + (i + 0.5) / 16.0, y - 0.5 + (j + 0.5) / 16.0);
    return n / 256.0;
}

// Adds an ellipse of level anValue (replacing what is below, weighted by coverage) into a float scene.
inline void paintEllipse(cv::Mat &arScene, double cx, double cy, double a, double b, double rAngle, double anValue)
{
    const double t = rAngle * M_PI / 180.0, c = std::cos(t), s = std::sin(t);
    const int x0 = std::max(0, int(cx - a - 3)), x1 = std::min(arScene.cols - 1, int(cx + a + 3));
    const int y0 = std::max(0, int(cy - a - 3)), y1 = std::min(arScene.rows - 1, int(cy + a + 3));
    for (int y = y0; y <= y1; ++y) {
        float *p = arScene.ptr<float>(y);
        for (int x = x0; x <= x1; ++x) {
            const double f = coverage(x, y, cx, cy, a, b, c, s);
            if (f > 0)
                p[x] = float(p[x] * (1 - f) + anValue * f);
        }
    }
}

// Blur, illumination, noise and quantisation of a float scene into an 8-bit frame.
inline cv::Mat expose(const cv::Mat &arScene, double anBlur, double anNoise, double anGradient,
                      double anGradientAngle, double anVignetting, std::mt19937 &arRng)
{
    cv::Mat cBlurred;
    cv::GaussianBlur(arScene, cBlurred, cv::Size(0, 0), anBlur, anBlur, cv::BORDER_REPLICATE);
    std::normal_distribution<double> cNoise(0.0, anNoise);
    cv::Mat cOut(arScene.size(), CV_8U);
    const double g = anGradientAngle * M_PI / 180.0;
    const double w = arScene.cols, h = arScene.rows, rHalfDiag = std::hypot(w / 2, h / 2);
    for (int y = 0; y < arScene.rows; ++y) {
        const float *p = cBlurred.ptr<float>(y);
        uchar *q = cOut.ptr(y);
        for (int x = 0; x < arScene.cols; ++x) {
            const double rx = (x - w / 2) / rHalfDiag, ry = (y - h / 2) / rHalfDiag;
            const double rIllum = (1.0 + anGradient * 0.5 * (rx * std::cos(g) + ry * std::sin(g))) *
                                  (1.0 - anVignetting * (rx * rx + ry * ry));
            q[x] = cv::saturate_cast<uchar>(p[x] * rIllum + cNoise(arRng));
        }
    }
    return cOut;
}

// A lens frame; the outer edge of the ring is the lens outline.
inline cv::Mat renderLens(const tsLensSpec &s)
{
    std::mt19937 cRng(s.mnSeed);
    cv::Mat cScene(s.mnSize, s.mnSize, CV_32F, cv::Scalar(s.mnBackground));
    const double a = s.mnMajor / 2, b = s.mnMinor / 2;
    paintEllipse(cScene, s.mnCx, s.mnCy, a, b, s.mnAngle, s.mnRingLevel);
    paintEllipse(cScene, s.mnCx, s.mnCy, a - s.mnRing, b - s.mnRing, s.mnAngle, s.mnLens);
    std::uniform_real_distribution<double> cU(0.0, 1.0);
    auto nearEdge = [&](double rOffset, double &x, double &y) {
        const double t = cU(cRng) * 2 * M_PI;
        const double r = (a + b) / 2 + rOffset;
        x = s.mnCx + r * std::cos(t);
        y = s.mnCy - r * std::sin(t);
    };
    for (int i = 0; i < s.mnBubbles; ++i) {
        double x, y;
        nearEdge(-40 + 60 * cU(cRng), x, y);
        const double r = 6 + 14 * cU(cRng);
        paintEllipse(cScene, x, y, r, r, 0, 60);
        paintEllipse(cScene, x, y, r * 0.6, r * 0.6, 0, 230);
    }
    for (int i = 0; i < s.mnDust; ++i) {
        double x, y;
        nearEdge(-15 + 45 * cU(cRng), x, y);
        const double r = 1 + 3 * cU(cRng);
        paintEllipse(cScene, x, y, r, r, 0, 40);
    }
    if (s.mbArm) {
        // A dark holder arm from outside the frame across the edge into the lens.
        const double t = s.mnArmAngle * M_PI / 180.0;
        const double r = (a + b) / 2;
        const cv::Point2f cFrom(float(s.mnCx + (r - 60) * std::cos(t)), float(s.mnCy - (r - 60) * std::sin(t)));
        const cv::Point2f cTo(float(s.mnCx + (r + 400) * std::cos(t)), float(s.mnCy - (r + 400) * std::sin(t)));
        cv::line(cScene, cFrom, cTo, cv::Scalar(50), 50, cv::LINE_AA);
    }
    return expose(cScene, s.mnBlur, s.mnNoise, s.mnGradient, s.mnGradientAngle, s.mnVignetting, cRng);
}

// A nominal frame (anHard false) or a hard one from the given seed, at 152.7 px/mm, lens 8 .. 14.5 mm, the
// given diameter when anDiameterMm > 0.
inline tsLensSpec randomLens(unsigned anSeed, bool abHard, double anDiameterMm = 0)
{
    std::mt19937 r(anSeed * 7919u + 17u);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    tsLensSpec s;
    s.mnSeed = anSeed;
    const double ppm = 152.7;
    const double d = (anDiameterMm > 0 ? anDiameterMm : 8.0 + 6.5 * u(r)) * ppm;
    const double oor = (0.02 + 0.18 * u(r)) * ppm;
    s.mnMajor = d + oor / 2;
    s.mnMinor = d - oor / 2;
    s.mnAngle = 180 * u(r);
    const double rOff = 40 * std::sqrt(u(r)), rDir = 2 * M_PI * u(r);
    s.mnCx = 1024 + rOff * std::cos(rDir);
    s.mnCy = 1024 + rOff * std::sin(rDir);
    s.mnRing = 0.12 * ppm * (0.9 + 0.2 * u(r));
    s.mnBlur = 1.2 + 1.0 * u(r);
    s.mnNoise = 3 + 5 * u(r);
    s.mnGradient = 0.15 * u(r);
    s.mnGradientAngle = 360 * u(r);
    s.mnVignetting = 0.1 + 0.15 * u(r);
    if (abHard) {
        s.mnBubbles = 2 + int(4 * u(r));
        s.mnDust = 5 + int(15 * u(r));
        s.mbArm = u(r) < 0.7;
        s.mnArmAngle = 360 * u(r);
        if (u(r) < 0.5) { // low contrast
            s.mnBackground = 150;
            s.mnLens = 135;
            s.mnRingLevel = 110;
        }
    }
    return s;
}

// Dark dots of diameter anDot pixels on a bright ground, at (x0 + j dx, y0 + i dy) rotated by anRotation degrees
// about the frame's middle. The truth is returned in arCentres (row-major).
inline cv::Mat renderDots(int anSize, int anRows, int anCols, double anPitch, double anDot, double anRotation,
                          std::vector<cv::Point2d> &arCentres, double anNoise = 3, unsigned anSeed = 5)
{
    std::mt19937 cRng(anSeed);
    cv::Mat cScene(anSize, anSize, CV_32F, cv::Scalar(210));
    const double t = anRotation * M_PI / 180.0;
    const double x0 = anSize / 2.0 - (anCols - 1) * anPitch / 2, y0 = anSize / 2.0 - (anRows - 1) * anPitch / 2;
    arCentres.clear();
    for (int i = 0; i < anRows; ++i)
        for (int j = 0; j < anCols; ++j) {
            const double gx = x0 + j * anPitch - anSize / 2.0, gy = y0 + i * anPitch - anSize / 2.0;
            const cv::Point2d p(anSize / 2.0 + gx * std::cos(t) + gy * std::sin(t),
                                anSize / 2.0 - gx * std::sin(t) + gy * std::cos(t));
            arCentres.push_back(p);
            paintEllipse(cScene, p.x, p.y, anDot / 2, anDot / 2, 0, 40);
        }
    return expose(cScene, 1.3, anNoise, 0.05, 10, 0.1, cRng);
}

// A bright laser spot (Gaussian profile of the given sigma) on a dim ground.
inline cv::Mat renderSpot(int anSize, double cx, double cy, double anSigma, double anPeak, unsigned anSeed = 9)
{
    std::mt19937 cRng(anSeed);
    cv::Mat cScene(anSize, anSize, CV_32F, cv::Scalar(20));
    for (int y = 0; y < anSize; ++y)
        for (int x = 0; x < anSize; ++x) {
            const double r2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
            if (r2 < 100 * anSigma * anSigma)
                cScene.at<float>(y, x) += float(anPeak * std::exp(-r2 / (2 * anSigma * anSigma)));
        }
    return expose(cScene, 0.7, 2, 0, 0, 0, cRng);
}
} // namespace tnLensFrames

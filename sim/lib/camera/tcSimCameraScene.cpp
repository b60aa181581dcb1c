#include "sim/lib/camera/tcSimCameraScene.h"

#include "sim/lib/camera/tcSimCameraAttributes.h"
#include "sim/lib/tcSimWorld.h"

#include <QJsonArray>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
const double cdRingMm = 0.12;     // dark ring along the lens edge
const double cdSpotMm = 0.08;     // diameter of the beam's spot
const double cdHolderX = 12.0;    // the holder's centre in stage mm: where the world puts a lens by default
const double cdHolderY = 12.0;
const double cdDotMm = 0.25;      // calibration dots
const double cdBlackLevel = 3.0;  // grey of a dark sensor, whatever the exposure
const double cdLensLevel = 0.72;  // lens interior relative to the background
const double cdRingLevel = 0.22;
const double cdDotLevel = 0.15;
const double cdSpotLevel = 60.0;  // spot radiance: grey above black at 500 us, 0 dB

double radians(double adDegrees)
{
    return adDegrees * M_PI / 180.0;
}

// Fraction of a unit pixel lying inside a straight edge whose normal is (adNx, adNy) (unit, pointing
// outwards) when the pixel's centre lies adDistance outside the edge (negative: inside).
double coverage(double adDistance, double adNx, double adNy)
{
    double a = std::fabs(adNx), b = std::fabs(adNy);
    if (a < b)
        std::swap(a, b);
    const double t = -adDistance;
    const double h = (a + b) / 2.0;
    if (t <= -h)
        return 0.0;
    if (t >= h)
        return 1.0;
    if (b < 1e-9)
        return 0.5 + t;
    const double m = (a - b) / 2.0;
    if (t < -m) {
        const double u = t + h;
        return u * u / (2.0 * a * b);
    }
    if (t <= m)
        return 0.5 + t / a;
    const double u = h - t;
    return 1.0 - u * u / (2.0 * a * b);
}

// Area-sampled inside of an ellipse (centre, semi-axes, major axis at adCos/adSin counter-clockwise, y down)
// for the pixel centred on (adX, adY).
double ellipseCoverage(double adX, double adY, double adCx, double adCy, double adA, double adB, double adCos, double adSin)
{
    const double dx = adX - adCx, dy = adY - adCy;
    const double xp = dx * adCos - dy * adSin;
    const double yp = dx * adSin + dy * adCos;
    const double f = std::sqrt(xp * xp / (adA * adA) + yp * yp / (adB * adB));
    const double dMargin = 2.0 / std::min(adA, adB);
    if (f < 1.0 - dMargin)
        return 1.0;
    if (f > 1.0 + dMargin)
        return 0.0;
    const double gxp = xp / (adA * adA), gyp = yp / (adB * adB);
    const double gx = gxp * adCos + gyp * adSin;
    const double gy = -gxp * adSin + gyp * adCos;
    const double gl = std::hypot(gx, gy);
    if (gl <= 0.0)
        return f < 1.0 ? 1.0 : 0.0;
    // Distance to the outline along the normal, to first order: (f - 1) / |grad f|, |grad f| = gl / f.
    return coverage((f - 1.0) * f / gl, gx / gl, gy / gl);
}

// The part of a row where the ellipse's f (as in ellipseCoverage) is at most adR. The pixels it names keep
// a pixel's distance from the ends, so that what they say holds for f itself, whatever the rounding: those
// inside have f below adR, those not between firstNotOutside and lastNotOutside have f above it.
struct tsSpan
{
    bool mbAny = false;
    double mdLo = 0.0, mdHi = 0.0;
    int firstInside() const { return mbAny ? int(std::floor(mdLo + 1.0)) + 1 : std::numeric_limits<int>::max(); }
    int lastInside() const { return mbAny ? int(std::ceil(mdHi - 1.0)) - 1 : std::numeric_limits<int>::min(); }
    int firstNotOutside() const { return mbAny ? int(std::ceil(mdLo - 1.0)) : std::numeric_limits<int>::max(); }
    int lastNotOutside() const { return mbAny ? int(std::floor(mdHi + 1.0)) : std::numeric_limits<int>::min(); }
};

tsSpan ellipseRowSpan(int anY, double adCx, double adCy, double adA, double adB, double adCos, double adSin, double adR)
{
    tsSpan sSpan;
    if (adR <= 0.0)
        return sSpan;
    // f^2 = (dx c - dy s)^2 / a^2 + (dx s + dy c)^2 / b^2, a quadratic in dx for the row's dy.
    const double dy = anY - adCy;
    const double dA2 = adA * adA, dB2 = adB * adB;
    const double qa = adCos * adCos / dA2 + adSin * adSin / dB2;
    const double qb = 2.0 * dy * adCos * adSin * (1.0 / dB2 - 1.0 / dA2);
    const double qc = dy * dy * (adSin * adSin / dA2 + adCos * adCos / dB2) - adR * adR;
    const double dDisc = qb * qb - 4.0 * qa * qc;
    if (dDisc < 0.0)
        return sSpan;
    const double dRoot = std::sqrt(dDisc);
    sSpan.mbAny = true;
    sSpan.mdLo = adCx + (-qb - dRoot) / (2.0 * qa);
    sSpan.mdHi = adCx + (-qb + dRoot) / (2.0 * qa);
    return sSpan;
}

double circleCoverage(double adDx, double adDy, double adRadius)
{
    const double dR = std::hypot(adDx, adDy);
    if (dR < adRadius - 1.0)
        return 1.0;
    if (dR > adRadius + 1.0)
        return 0.0;
    if (dR <= 0.0)
        return 1.0;
    return coverage(dR - adRadius, adDx / dR, adDy / dR);
}
} // namespace

tcSimCameraScene::tcSimCameraScene(tcSimWorld *apWorld) : mpWorld(apWorld)
{
    declareWorld(apWorld);
}

void tcSimCameraScene::declareWorld(tcSimWorld *apWorld)
{
    const double dW = tcSimCameraAttributes::cnSensorWidth, dH = tcSimCameraAttributes::cnSensorHeight;
    apWorld->declare(QStringLiteral("lens.oor"), 0.04, 0.0, 2.0);        // major minus minor diameter, mm
    apWorld->declare(QStringLiteral("lens.angle"), 30.0, -180.0, 180.0); // major axis, degrees
    apWorld->declare(QStringLiteral("camera.pixelsPerMm"), 152.7, 10.0, 1000.0);
    // Where the holder's centre appears on the sensor (pixels); the lens and the camera stay put while the stage
    // moves, so only the beam's spot moves in the image.
    apWorld->declare(QStringLiteral("camera.lensX"), dW / 2.0 + 5.25, 0.0, dW);
    apWorld->declare(QStringLiteral("camera.lensY"), dH / 2.0 - 3.75, 0.0, dH);
    // Stage axes against the image axes, degrees.
    apWorld->declare(QStringLiteral("camera.rotation"), 0.4, -45.0, 45.0);
    apWorld->declare(QStringLiteral("camera.noise"), 2.0, 0.0, 50.0); // grey levels, 1 sigma
    apWorld->declare(QStringLiteral("camera.blur"), 0.8, 0.0, 10.0);  // pixels, 1 sigma
    // The calibration target in place of the lens: a dot at targetX/Y (sensor pixels), the grid turned by targetAngle.
    apWorld->declare(QStringLiteral("camera.target"), false);
    apWorld->declare(QStringLiteral("camera.targetX"), dW / 2.0 + 17.3, 0.0, dW);
    apWorld->declare(QStringLiteral("camera.targetY"), dH / 2.0 - 11.9, 0.0, dH);
    apWorld->declare(QStringLiteral("camera.targetAngle"), 0.0, -45.0, 45.0);
}

tcSimCameraScene::teKind tcSimCameraScene::kind() const
{
    if (mpWorld->flag(QStringLiteral("camera.target")))
        return teKind::Calibration;
    if (!mpWorld->flag(QStringLiteral("lighting.on")) || mpWorld->number(QStringLiteral("lighting.brightness")) <= 0.0)
        return teKind::Laser;
    return teKind::Lit;
}

double tcSimCameraScene::pixelsPerMm() const
{
    return mpWorld->number(QStringLiteral("camera.pixelsPerMm"));
}

void tcSimCameraScene::toSensor(double adStageX, double adStageY, double &arX, double &arY) const
{
    // The camera looks at the holder: a point of the stage's plane appears at a fixed place, and the holder's
    // centre (where a lens lies by default) appears at camera.lensX/Y.
    const double dScale = mpWorld->number(QStringLiteral("camera.pixelsPerMm"));
    const double dRotation = radians(mpWorld->number(QStringLiteral("camera.rotation")));
    const double dx = adStageX - cdHolderX, dy = adStageY - cdHolderY;
    arX = mpWorld->number(QStringLiteral("camera.lensX")) + dScale * (dx * std::cos(dRotation) - dy * std::sin(dRotation));
    arY = mpWorld->number(QStringLiteral("camera.lensY")) + dScale * (dx * std::sin(dRotation) + dy * std::cos(dRotation));
}

bool tcSimCameraScene::artifact() const
{
    return mpWorld->flag(QStringLiteral("artifact.present"));
}

tcSimCameraScene::tsLens tcSimCameraScene::lens() const
{
    const double dScale = mpWorld->number(QStringLiteral("camera.pixelsPerMm"));
    if (artifact()) {
        // The artifact sits where the lens would, exactly round.
        const double dRadius = mpWorld->number(QStringLiteral("artifact.diameter")) / 2.0 * dScale;
        return tsLens{mpWorld->number(QStringLiteral("camera.lensX")), mpWorld->number(QStringLiteral("camera.lensY")),
                      dRadius, dRadius, 0.0};
    }
    const double dDiameter = mpWorld->number(QStringLiteral("lens.diameter"));
    const double dOor = mpWorld->number(QStringLiteral("lens.oor"));
    // A lens put off the holder's centre lies off it in the image too.
    double dCx, dCy;
    toSensor(mpWorld->number(QStringLiteral("lens.x")), mpWorld->number(QStringLiteral("lens.y")), dCx, dCy);
    return tsLens{dCx, dCy, (dDiameter + dOor / 2.0) / 2.0 * dScale, std::max(0.5, (dDiameter - dOor / 2.0) / 2.0 * dScale),
                  mpWorld->number(QStringLiteral("lens.angle"))};
}

void tcSimCameraScene::spot(double &arX, double &arY) const
{
    toSensor(mpWorld->stageX(), mpWorld->stageY(), arX, arY);
}

const cv::Mat &tcSimCameraScene::sensor(double adBrightness)
{
    if (mbDirty || adBrightness != mdRenderedBrightness)
        render(adBrightness);
    return mcSensor;
}

void tcSimCameraScene::renderSpot(double adBrightness)
{
    // The spot moves with every step of the stage: only its own neighbourhood is drawn again, on a sensor
    // that is otherwise black. Drawing the whole sensor per step would starve the simulator's other devices.
    const int nW = tcSimCameraAttributes::cnSensorWidth, nH = tcSimCameraAttributes::cnSensorHeight;
    const double dBlackLevel = cdBlackLevel;
    if (mcSensor.rows != nH || mcSensor.cols != nW || mcSensor.type() != CV_8U || !mbDarkSensor) {
        mcSensor.create(nH, nW, CV_8U);
        mcSensor.setTo(cv::Scalar(dBlackLevel));
    } else if (!mcSpotArea.empty()) {
        mcSensor(mcSpotArea).setTo(cv::Scalar(dBlackLevel));
    }
    mbDarkSensor = true;
    mcSpotArea = cv::Rect();
    if (!mpWorld->flag(QStringLiteral("laser.on")) && !mpWorld->flag(QStringLiteral("laser.alignment")))
        return;
    const double dScale = mpWorld->number(QStringLiteral("camera.pixelsPerMm"));
    const double dBlur = mpWorld->number(QStringLiteral("camera.blur"));
    double dSx, dSy;
    spot(dSx, dSy);
    const double dRadius = cdSpotMm / 2.0 * dScale;
    const int nMargin = 4 + int(std::ceil(4.0 * dBlur + dRadius));
    mcSpotArea = cv::Rect(cv::Point(int(dSx) - nMargin, int(dSy) - nMargin), cv::Point(int(dSx) + nMargin + 1, int(dSy) + nMargin + 1)) &
                 cv::Rect(0, 0, nW, nH);
    if (mcSpotArea.empty())
        return;
    cv::Mat cRadiance(mcSpotArea.height, mcSpotArea.width, CV_32F);
    for (int y = 0; y < cRadiance.rows; ++y) {
        float *pRow = cRadiance.ptr<float>(y);
        for (int x = 0; x < cRadiance.cols; ++x)
            pRow[x] = float(cdSpotLevel * circleCoverage(x + mcSpotArea.x - dSx, y + mcSpotArea.y - dSy, dRadius));
    }
    if (dBlur > 0.0)
        cv::GaussianBlur(cRadiance, cRadiance, cv::Size(0, 0), dBlur, dBlur, cv::BORDER_CONSTANT);
    cv::Mat cArea = mcSensor(mcSpotArea);
    cRadiance.convertTo(cArea, CV_8U, adBrightness, dBlackLevel);
}

void tcSimCameraScene::render(double adBrightness)
{
    const teKind eKind = kind();
    if (eKind == teKind::Laser) {
        renderSpot(adBrightness);
        mbDirty = false;
        mdRenderedBrightness = adBrightness;
        return;
    }
    mbDarkSensor = false;
    const int nW = tcSimCameraAttributes::cnSensorWidth, nH = tcSimCameraAttributes::cnSensorHeight;
    const double dScale = mpWorld->number(QStringLiteral("camera.pixelsPerMm"));
    const double dLight = 40.0 + 0.35 * mpWorld->number(QStringLiteral("lighting.brightness"));
    cv::Mat &cRadiance = mcRadiance;
    cRadiance.create(nH, nW, CV_32F);

    if (eKind == teKind::Lit) {
        const bool bLens = mpWorld->flag(QStringLiteral("lens.present")) || artifact();
        const tsLens sLens = lens();
        const double dRing = cdRingMm * dScale;
        const double dCos = std::cos(radians(sLens.mdAngle)), dSin = std::sin(radians(sLens.mdAngle));
        const double dInner = cdLensLevel * dLight, dDark = cdRingLevel * dLight;
        const double dInA = sLens.mdA - dRing, dInB = std::max(0.5, sLens.mdB - dRing);
        const double dOuterMargin = 2.0 / std::min(sLens.mdA, sLens.mdB), dInMargin = 2.0 / std::min(dInA, dInB);
        auto exact = [&](int x, int y) {
            const double dOuter = ellipseCoverage(x, y, sLens.mdCx, sLens.mdCy, sLens.mdA, sLens.mdB, dCos, dSin);
            if (!(dOuter > 0.0))
                return dLight;
            const double dIn = ellipseCoverage(x, y, sLens.mdCx, sLens.mdCy, dInA, dInB, dCos, dSin);
            return dLight - (dLight - dDark) * dOuter + (dInner - dDark) * dIn;
        };
        // The same values as exact() everywhere; exact() runs only near the two outlines, where a pixel is
        // partly covered (a whole-sensor render blocks every simulated device while it runs).
        const float fOutside = float(dLight);
        const float fRing = float(dLight - (dLight - dDark) * 1.0 + (dInner - dDark) * 0.0);
        const float fInside = float(dLight - (dLight - dDark) * 1.0 + (dInner - dDark) * 1.0);
        cRadiance.setTo(cv::Scalar(fOutside));
        for (int y = 0; y < nH && bLens; ++y) {
            float *pRow = cRadiance.ptr<float>(y);
            auto fill = [pRow](int anFrom, int anTo, float afValue) {
                if (anFrom <= anTo)
                    std::fill(pRow + anFrom, pRow + anTo + 1, afValue);
            };
            auto compute = [&](int anFrom, int anTo) {
                for (int x = anFrom; x <= anTo; ++x)
                    pRow[x] = float(exact(x, y));
            };
            const tsSpan sOuter = ellipseRowSpan(y, sLens.mdCx, sLens.mdCy, sLens.mdA, sLens.mdB, dCos, dSin, 1.0 + dOuterMargin);
            if (!sOuter.mbAny)
                continue;
            const int nFrom = std::max(0, int(std::floor(sOuter.mdLo)) - 1);
            const int nTo = std::min(nW - 1, int(std::ceil(sOuter.mdHi)) + 1);
            // Wholly inside the outline: the ring's level, or the interior's where the inner outline covers.
            const tsSpan sOuterFull = ellipseRowSpan(y, sLens.mdCx, sLens.mdCy, sLens.mdA, sLens.mdB, dCos, dSin, 1.0 - dOuterMargin);
            const int nFull0 = std::max(nFrom, sOuterFull.firstInside()), nFull1 = std::min(nTo, sOuterFull.lastInside());
            if (nFull0 > nFull1) {
                compute(nFrom, nTo);
                continue;
            }
            compute(nFrom, nFull0 - 1);
            compute(nFull1 + 1, nTo);
            const tsSpan sInner = ellipseRowSpan(y, sLens.mdCx, sLens.mdCy, dInA, dInB, dCos, dSin, 1.0 + dInMargin);
            const int nIn0 = std::max(nFull0, sInner.firstNotOutside()), nIn1 = std::min(nFull1, sInner.lastNotOutside());
            if (nIn0 > nIn1) {
                fill(nFull0, nFull1, fRing);
                continue;
            }
            fill(nFull0, nIn0 - 1, fRing);
            fill(nIn1 + 1, nFull1, fRing);
            const tsSpan sInnerFull = ellipseRowSpan(y, sLens.mdCx, sLens.mdCy, dInA, dInB, dCos, dSin, 1.0 - dInMargin);
            const int nCore0 = std::max(nIn0, sInnerFull.firstInside()), nCore1 = std::min(nIn1, sInnerFull.lastInside());
            if (nCore0 > nCore1) {
                compute(nIn0, nIn1);
                continue;
            }
            compute(nIn0, nCore0 - 1);
            fill(nCore0, nCore1, fInside);
            compute(nCore1 + 1, nIn1);
        }
    } else if (eKind == teKind::Calibration) {
        const double dPitch = dScale; // 1 mm
        const double dRadius = cdDotMm / 2.0 * dScale;
        const double dOx = mpWorld->number(QStringLiteral("camera.targetX"));
        const double dOy = mpWorld->number(QStringLiteral("camera.targetY"));
        const double dA = radians(mpWorld->number(QStringLiteral("camera.targetAngle")));
        const double dCos = std::cos(dA), dSin = std::sin(dA);
        const double dDot = cdDotLevel * dLight;
        for (int y = 0; y < nH; ++y) {
            float *pRow = cRadiance.ptr<float>(y);
            for (int x = 0; x < nW; ++x) {
                // Grid coordinates of the pixel, the nearest dot, and the pixel's offset from it.
                const double dx = x - dOx, dy = y - dOy;
                const double u = dx * dCos - dy * dSin, v = dx * dSin + dy * dCos;
                const double du = u - std::round(u / dPitch) * dPitch, dv = v - std::round(v / dPitch) * dPitch;
                const double dCover = circleCoverage(du, dv, dRadius);
                pRow[x] = float(dLight - (dLight - dDot) * dCover);
            }
        }
    }

    const double dBlur = mpWorld->number(QStringLiteral("camera.blur"));
    if (dBlur > 0.0)
        cv::GaussianBlur(cRadiance, cRadiance, cv::Size(0, 0), dBlur, dBlur, cv::BORDER_REPLICATE);
    cRadiance.convertTo(mcSensor, CV_8U, adBrightness, cdBlackLevel);
    mbDirty = false;
    mdRenderedBrightness = adBrightness;
}

QJsonObject tcSimCameraScene::truth(const QRect &arRoi, bool abReverseX) const
{
    // Sensor pixels to the pixels of a frame with this ROI; pixel centres at whole coordinates.
    auto frameX = [&](double adX) { return abReverseX ? (arRoi.width() - 1) - (adX - arRoi.x()) : adX - arRoi.x(); };
    auto frameY = [&](double adY) { return adY - arRoi.y(); };
    auto frameAngle = [&](double adAngle) {
        double dAngle = std::fmod(abReverseX ? 180.0 - adAngle : adAngle, 180.0);
        return dAngle < 0.0 ? dAngle + 180.0 : dAngle;
    };
    const double dScale = mpWorld->number(QStringLiteral("camera.pixelsPerMm"));
    const tsLens sLens = lens();
    double dSx, dSy;
    spot(dSx, dSy);
    const teKind eKind = kind();
    const char *pKind = eKind == teKind::Lit ? "lit" : eKind == teKind::Laser ? "laser" : "calibration";
    QJsonObject cTruth{
        {QStringLiteral("scene"), QLatin1String(pKind)},
        {QStringLiteral("pixelsPerMm"), dScale},
        {QStringLiteral("roi"), QJsonArray{arRoi.x(), arRoi.y(), arRoi.width(), arRoi.height()}},
        {QStringLiteral("reverseX"), abReverseX},
        {QStringLiteral("stage"), QJsonArray{mpWorld->stageX(), mpWorld->stageY()}},
    };
    cTruth.insert(QStringLiteral("lens"),
                  QJsonObject{{QStringLiteral("visible"),
                               eKind == teKind::Lit && (mpWorld->flag(QStringLiteral("lens.present")) || artifact())},
                              {QStringLiteral("artifact"), artifact()},
                              {QStringLiteral("cx"), frameX(sLens.mdCx)},
                              {QStringLiteral("cy"), frameY(sLens.mdCy)},
                              {QStringLiteral("semiMajor"), sLens.mdA},
                              {QStringLiteral("semiMinor"), sLens.mdB},
                              {QStringLiteral("angleDeg"), frameAngle(sLens.mdAngle)},
                              {QStringLiteral("diameterMm"), mpWorld->number(artifact() ? QStringLiteral("artifact.diameter")
                                                                                                  : QStringLiteral("lens.diameter"))},
                              {QStringLiteral("oorMm"), artifact() ? 0.0 : mpWorld->number(QStringLiteral("lens.oor"))},
                              {QStringLiteral("ringWidthPx"), cdRingMm * dScale}});
    const bool bSpot = eKind == teKind::Laser
                       && (mpWorld->flag(QStringLiteral("laser.on")) || mpWorld->flag(QStringLiteral("laser.alignment")));
    cTruth.insert(QStringLiteral("spot"), QJsonObject{{QStringLiteral("visible"), bSpot},
                                                      {QStringLiteral("x"), frameX(dSx)},
                                                      {QStringLiteral("y"), frameY(dSy)},
                                                      {QStringLiteral("diameterPx"), cdSpotMm * dScale}});
    cTruth.insert(QStringLiteral("grid"),
                  QJsonObject{{QStringLiteral("visible"), eKind == teKind::Calibration},
                              {QStringLiteral("originX"), frameX(mpWorld->number(QStringLiteral("camera.targetX")))},
                              {QStringLiteral("originY"), frameY(mpWorld->number(QStringLiteral("camera.targetY")))},
                              {QStringLiteral("pitchPx"), dScale},
                              {QStringLiteral("dotDiameterPx"), cdDotMm * dScale},
                              {QStringLiteral("angleDeg"), abReverseX ? -mpWorld->number(QStringLiteral("camera.targetAngle"))
                                                                      : mpWorld->number(QStringLiteral("camera.targetAngle"))}});
    return cTruth;
}

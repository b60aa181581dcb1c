/*
 * Fits an ellipse to the lens edge by cutting the ring around a coarse circle into wedges and
 * keeping at most one edge chain in each. Init lays out the wedges; selectEdge, which needs their
 * chains and outer mean filled by then, picks a chain, and FilterEdgePoints alternates FitEllipse
 * with the culling of outlying wedges. A wedge takes part while its mnEdgeIndex is not negative,
 * the state shared by selection, fit, text and markup. Wedge geometry and edge points are in frame
 * pixels; mcEllipse is in calibrated units, or in pixels without a calibration.
 */
#include "vision/CWedgeDataList.h"

#include <QLineF>
#include <cmath>

#include "core/tcPlatformData.h"
#include "core/tcScopeTimer.h"
#include "platform/vision/tnMilImage.h"
#include "platform/vision/tnMilModel.h"
#include "vision/tcCameraCalibration.h"
#include "vision/tcCircleFinder.h"

namespace
{
// The camera calibration when the vision subsystem made it; null (uncalibrated) otherwise.
const tcCameraCalibration *calibration()
{
    return qobject_cast<const tcCameraCalibration *>(tcPlatformData::instance()->cameraCalibration());
}

QPointF pixelToMil(const QPointF &arPoint)
{
    const tcCameraCalibration *pCal = calibration();
    return pCal && pCal->isCalibrated() ? pCal->mapPixelToMil(arPoint) : arPoint;
}

QPointF milToPixel(const QPointF &arPoint)
{
    const tcCameraCalibration *pCal = calibration();
    return pCal && pCal->isCalibrated() ? pCal->mapMilToPixel(arPoint) : arPoint;
}

double mmToPixels(double anLength)
{
    const tcCameraCalibration *pCal = calibration();
    return pCal ? pCal->mmToPixels(anLength) : anLength;
}

QPointF polar(const QPointF &arCenter, double anRadius, double anAngle)
{
    // Angles run counter-clockwise on screen: image y grows downwards, hence the minus on the
    // sine. From centre (100, 100), radius 10 at 90 degrees gives (100, 90).
    const double t = anAngle * M_PI / 180.0;
    return arCenter + QPointF(anRadius * std::cos(t), -anRadius * std::sin(t));
}

constexpr qint64 kGreen = 0x4000FF00;
constexpr qint64 kRed = 0x400000FF;
constexpr qint64 kBlue = 0x40FF0000;
constexpr qint64 kMagenta = 0x40FF00FF;
} // namespace

QPointF pointOnEllipse(const QPointF &arCenter, const QSizeF &arAxes, double anAngle, double t)
{
    // Positive angles turn clockwise on screen here, the opposite of polar, so an angle in polar's
    // sense must be passed as 360 minus itself. Axes (3, 2) at 90 degrees with t = 0 give the
    // point 3 below the centre.
    const double th = anAngle * M_PI / 180.0, u = 2 * M_PI * t;
    const double a = arAxes.width(), b = arAxes.height();
    return QPointF(arCenter.x() + a * std::cos(u) * std::cos(th) - b * std::sin(u) * std::sin(th),
                   arCenter.y() + a * std::cos(u) * std::sin(th) + b * std::sin(u) * std::cos(th));
}

double ellipseDistance(const QPointF &arCenter, const QSizeF &arAxes, double anAngle, const QPointF &arPoint)
{
    // The point's direction from the centre, less the axis angle, serves as the ellipse parameter.
    // That is exact for a circle and at the axis ends, and approximate elsewhere.
    const double t = std::atan2(arPoint.y() - arCenter.y(), arPoint.x() - arCenter.x()) / (2 * M_PI) - anAngle / 360.0;
    const QPointF A = pointOnEllipse(arCenter, arAxes, anAngle, t + 0.0001);
    const QPointF B = pointOnEllipse(arCenter, arAxes, anAngle, t - 0.0001);
    double d;
    // The chord from A to B serves as the tangent; when it is too short to give a direction, the
    // distance to A is used.
    if (QLineF(A, B).length() < 0.0001)
        d = QLineF(arPoint, A).length();
    else {
        const QPointF u = (B - A) / QLineF(A, B).length();
        const QPointF v = arPoint - A;
        // Perpendicular distance to the tangent. For a circle of radius 10 about the origin and
        // the point (12, 0), v is about (2, 0) and u is (0, -1), so d is 2.
        d = std::abs(v.x() * u.y() - v.y() * u.x());
    }
    return QLineF(arCenter, arPoint).length() < QLineF(arCenter, A).length() ? -d : d;
}

CWedgeDataList::CWedgeDataList(int anDiameterIndex) : tcDebugSource("CWedgeDataList"), mnDiameterIndex(anDiameterIndex)
{
    resetStats(120);
}

CWedgeDataList::~CWedgeDataList() = default;

void CWedgeDataList::resetStats(int anN)
{
    const size_t n = size_t(std::max(0, anN));
    for (std::vector<int> *pList : {&stats.noEdges, &stats.outerMeanTooLow, &stats.edgeAngleBad, &stats.lineFitError,
                                    &stats.radialCull}) {
        pList->clear();
        pList->reserve(n);
    }
    stats.residualCurve.clear();
    stats.residualCurve.reserve(n);
    stats.iterations = 0;
    stats.elapsedMs = 0;
}

void CWedgeDataList::Init(tcCircleFinder *apFinder, MIL_ID anSystem, const QPointF &arCenter, double anRadius, int anN)
{
    Q_UNUSED(anSystem) // the wedges' edge chains are plain values here; nothing to allocate
    tcScopeTimer cTimer(QStringLiteral("CWedgeDataList::Init"), 0);
    mcCenter = arCenter;
    mnApproxRadius = anRadius;
    const int n = std::max(1, anN);
    mvWedges.resize(size_t(n));
    tpSettings cSettings = tcSettings::getSettings();
    cSettings->beginGroup(QStringLiteral("MIL"));
    // Both limits are fractions of the coarse radius: 0.95 and 1.05 with a radius of 200 give a
    // ring from 190 to 210 pixels.
    mnInnerRadius = apFinder->getParam(cSettings, QStringLiteral("InnerRadialLineScaledLength"), mnDiameterIndex, mnInnerScale)
                        .toDouble() * anRadius;
    mnOuterRadius = apFinder->getParam(cSettings, QStringLiteral("OuterRadialLineScaledLength"), mnDiameterIndex, mnOuterScale)
                        .toDouble() * anRadius;
    cSettings->endGroup();
    mnWedgeAngle = 360.0 / n;
    for (int i = 0; i < n; ++i) {
        CWedgeData &w = mvWedges[size_t(i)];
        // A fresh value drops the chains, edge points and residual of an earlier run, which resize
        // alone would keep.
        w = CWedgeData();
        w.mnIndex = i;
        w.mnEdgeIndex = -1;
        w.mnStartAngle = i * mnWedgeAngle;
        w.mnEndAngle = w.mnStartAngle + mnWedgeAngle;
        w.mvCorners = {polar(mcCenter, mnInnerRadius, w.mnStartAngle), polar(mcCenter, mnOuterRadius, w.mnStartAngle),
                       polar(mcCenter, mnInnerRadius, w.mnEndAngle), polar(mcCenter, mnOuterRadius, w.mnEndAngle)};
        QRectF cRect(w.mvCorners[0], QSizeF(0, 0));
        for (const QPointF &p : w.mvCorners) {
            cRect.setLeft(std::min(cRect.left(), p.x()));
            cRect.setRight(std::max(cRect.right(), p.x()));
            cRect.setTop(std::min(cRect.top(), p.y()));
            cRect.setBottom(std::max(cRect.bottom(), p.y()));
        }
        w.bRect = cRect;
    }
    resetStats(n);
}

void CWedgeDataList::selectEdge(int anIndex, double anOuterMeanThreshold, double anCosThreshold, double anLineFitThreshold,
                                bool abForegroundWhite)
{
    // anIndex must name a wedge that Init made.
    CWedgeData &w = mvWedges[size_t(anIndex)];
    const size_t n = w.mvChains.size();
    // The negated comparison also rejects a NaN mean. A wedge without chains counts under noEdges
    // whatever its mean.
    if (!(w.mnOuterMean > anOuterMeanThreshold) || n == 0) {
        (n == 0 ? stats.noEdges : stats.outerMeanTooLow).push_back(anIndex);
        w.mnEdgeIndex = -1;
        return;
    }
    w.mnEdgeIndex = -1;
    double rBest = std::numeric_limits<double>::min();
    bool bAnyAngle = false, bAnyBoth = false;
    for (size_t k = 0; k < n; ++k) {
        const tnMil::tsEdgeChain &c = w.mvChains[k];
        const QPointF p = c.mcCentroid;
        const double rNorm = std::hypot(c.mnA, c.mnB);
        // (mnA, mnB) is normal to the fitted line, so this is the unit vector along it. A zero
        // normal gives NaN, which fails the angle test below.
        const QPointF cLine(c.mnB / rNorm, -c.mnA / rNorm);
        const QPointF d = p - mcCenter;
        const double rDist = std::hypot(d.x(), d.y());
        if (!(rDist > 0))
            continue;
        const QPointF cRadial = d / rDist;
        // Cosine of the angle between chain and radius: near 0 for a chain running along the
        // outline, near 1 or -1 for one pointing at the centre. A limit of 0.5 accepts chains
        // within 30 degrees of the tangent.
        const double rDot = cLine.x() * cRadial.x() + cLine.y() * cRadial.y();
        // The outline's polarity: with a dark lens the brightness rises outwards across its edge.
        const double rOutward = c.mcGradient.x() * cRadial.x() + c.mcGradient.y() * cRadial.y();
        const bool bPolarity = abForegroundWhite ? rOutward < 0 : rOutward > 0;
        const bool bAngle = std::abs(rDot) < anCosThreshold && bPolarity;
        const bool bBoth = bAngle && c.mnLineFitError < anLineFitThreshold;
        bAnyAngle |= bAngle;
        bAnyBoth |= bBoth;
        // Of the chains that pass, the outermost wins; at equal distance the earlier one stays.
        if (bBoth && rDist * rDist > rBest) {
            rBest = rDist * rDist;
            w.mnEdgeIndex = qint64(k);
            w.edgePt = p;
            w.mnLineFitError = c.mnLineFitError;
            w.mnChainLength = c.mnLength;
            w.mnChainValue55 = c.mnStrength;
            w.mnRadialDistance = rDist;
            w.mnRadialDot = rDot;
        }
    }
    // A wedge whose chains all fail on angle or polarity enters both lists, as none can pass the
    // combined test either. An entry in lineFitError alone means that a chain had the right
    // direction but too large a fit error.
    if (w.mnEdgeIndex < 0) {
        if (!bAnyAngle)
            stats.edgeAngleBad.push_back(anIndex);
        if (!bAnyBoth)
            stats.lineFitError.push_back(anIndex);
    }
}

double CWedgeDataList::residualSigma() const
{
    // Population standard deviation about the mean: residuals 1 and 3 give a mean of 2 and a
    // variance of 10 / 2 - 4 = 1. Without an edge in any wedge the result is NaN.
    double s = 0, s2 = 0;
    int n = 0;
    for (const CWedgeData &w : mvWedges)
        if (w.mnEdgeIndex >= 0) {
            s += w.mnResidual;
            s2 += w.mnResidual * w.mnResidual;
            ++n;
        }
    if (n == 0)
        return std::nan("");
    const double m = s / n;
    // Rounding can take the difference just below zero when the residuals are nearly equal, and
    // sqrt would then return NaN.
    return std::sqrt(std::max(0.0, s2 / n - m * m));
}

void CWedgeDataList::FilterEdgePoints(MIL_ID anSystem, const QSizeF &arSize, int anIterationsMax, double anSigmaScale)
{
    tpSettings cSettings = tcSettings::getSettings();
    tcScopeTimer cTimer(QStringLiteral("CWedgeDataList::FilterEdgePoints"),
                        cSettings->value(QStringLiteral("MIL/reportTimes")).toInt());
    double rPrevSigma = 0;
    size_t nPrevCulled = 0;
    for (int i = 0; i < anIterationsMax; ++i) {
        // Refits to the wedges still holding an edge. The fit uses all their mvEdgePoints, while
        // the residuals below are measured at edgePt, one per wedge.
        FitEllipse(anSystem, arSize, mnApproxRadius, 0, false);
        stats.iterations += 1;
        // A failed fit leaves nothing to measure residuals against.
        if (!mbFitOk)
            break;
        const QPointF c = mcEllipse.getCenter();
        const QSizeF cAxes(mcEllipse.getMajorRadius(), mcEllipse.getMinorRadius());
        for (CWedgeData &w : mvWedges)
            if (w.mnEdgeIndex >= 0) {
                const QPointF q = pixelToMil(w.edgePt);
                // mcEllipse carries the fit's counter-clockwise angle, and ellipseDistance takes a
                // clockwise one.
                w.mnResidual = ellipseDistance(c, cAxes, 360.0 - mcEllipse.getAngle(), q) / 1000.0;
                w.mnRadialDeviation = (QLineF(c, q).length() - mcEllipse.getAveDiameter() / 2.0) / 1000.0;
            }
        const double rSigma = residualSigma();
        // Stops once sigma repeats to about twelve digits. In the first pass the previous value is
        // 0, so only a sigma of exactly 0 ends the loop here.
        if (std::abs(rPrevSigma - rSigma) * 1e12 <= std::min(std::abs(rPrevSigma), std::abs(rSigma)))
            break;
        int nCulled = 0;
        for (CWedgeData &w : mvWedges)
            if (w.mnEdgeIndex != -1 && w.mnResidual > rSigma * anSigmaScale) {
                w.mnEdgeIndex = -1;
                stats.radialCull.push_back(w.mnIndex);
                w.edgePt = QPointF(-1, -1);
                ++nCulled;
            }
        DBGLINE(2) << "Iteration" << i << "Culled" << nCulled;
        // Without a new cull the next fit would get the same points again.
        if (stats.radialCull.size() == nPrevCulled)
            break;
        nPrevCulled = stats.radialCull.size();
        rPrevSigma = rSigma;
    }
}

tsEllipseResult CWedgeDataList::FitEllipse(MIL_ID anSystem, const QSizeF &arSize, double anRadius, MIL_ID anMarkup,
                                           bool abMarkup)
{
    Q_UNUSED(anSystem)
    Q_UNUSED(arSize)
    Q_UNUSED(anRadius)
    std::vector<QPointF> vPoints;
    for (const CWedgeData &w : mvWedges)
        if (w.mnEdgeIndex >= 0)
            vPoints.insert(vPoints.end(), w.mvEdgePoints.begin(), w.mvEdgePoints.end());
    // Points far off the outline (dust, a bubble, a holder arm) are culled inside the fit as well.
    const tnMil::tsEllipseFit cFit = tnMil::fitEllipse(vPoints, 3.0, 0.5, 6);
    // A failed fit leaves mcEllipse as it was and returns it with zero scores; mbFitOk tells the
    // cases apart.
    mbFitOk = cFit.mbOk;
    if (!cFit.mbOk) {
        mnFitScore = 0;
        mnModelScore = 0;
        return tsEllipseResult{mcEllipse, 0.0, 0.0};
    }
    // Centre and axis ends mapped to calibrated units, as the model finder's results are.
    const QPointF c(cFit.mnCx, cFit.mnCy);
    // The fit gives full axis lengths, hence the halves. Each axis end is mapped on its own and
    // measured from the mapped centre, so a scale that differs between directions reaches both
    // radii. The angle stays that of the pixel fit.
    const QPointF cMaj = polar(c, cFit.mnMajor / 2, cFit.mnAngle), cMin = polar(c, cFit.mnMinor / 2, cFit.mnAngle + 90);
    const QPointF mc = pixelToMil(c);
    mcEllipse = tcEllipse(mc, cFit.mnAngle, QLineF(mc, pixelToMil(cMaj)).length(), QLineF(mc, pixelToMil(cMin)).length());
    size_t nKept = 0;
    for (char k : cFit.mvKept)
        nKept += k ? 1 : 0;
    // Percentage of points the fit kept: 45 of 50 give 90.
    mnModelScore = 100.0 * double(nKept) / double(vPoints.size());
    // Falls as the RMS error grows: 0 gives 100, 0.5 gives 80 and 1 gives 50.
    mnFitScore = 100.0 / (1.0 + cFit.mnRms * cFit.mnRms);
    if (abMarkup && anMarkup) {
        // Both strokes of the cross are as long as the average diameter, so they show the axes'
        // directions; the texts give the lengths.
        const double w = mmToPixels(mcEllipse.getAveDiameter());
        const QPointF m = milToPixel(mcEllipse.getCenter());
        const double phi = (360.0 - mcEllipse.getAngle()) * M_PI / 180.0;
        const QPointF u(std::cos(phi), std::sin(phi)), v(std::cos(phi + M_PI / 2), std::sin(phi + M_PI / 2));
        tnMil::drawLine(anMarkup, kMagenta, (m - u * w / 2).x(), (m - u * w / 2).y(), (m + u * w / 2).x(), (m + u * w / 2).y());
        tnMil::drawLine(anMarkup, kMagenta, (m - v * w / 2).x(), (m - v * w / 2).y(), (m + v * w / 2).x(), (m + v * w / 2).y());
        tnMil::drawText(anMarkup, kMagenta, (m + u * w / 4).x(), (m + u * w / 4).y(),
                        QStringLiteral("majorAxis(%1) angle(%2 deg)").arg(2 * mcEllipse.getMajorRadius()).arg(mcEllipse.getAngle()));
        tnMil::drawText(anMarkup, kMagenta, (m + v * w / 4).x(), (m + v * w / 4).y(),
                        QStringLiteral("minorAxis(%1) fitScore(%2)").arg(2 * mcEllipse.getMinorRadius()).arg(mnFitScore));
        tnMil::drawArc(anMarkup, kMagenta, cFit.mnCx, cFit.mnCy, cFit.mnMajor / 2, cFit.mnMinor / 2, 0, 360);
    }
    return tsEllipseResult{mcEllipse, mnFitScore, mnModelScore};
}

QString CWedgeDataList::statsText(const QString &arPrefix) const
{
    QString cText = QStringLiteral("%1 Wedge data list stats (%2 total vertices)\n").arg(arPrefix).arg(mvWedges.size());
    cText += QStringLiteral("%1%2 ms\n").arg(QStringLiteral("Elapsed time = "), 24).arg(stats.elapsedMs);
    const std::pair<const char *, const std::vector<int> *> aLists[] = {
        {"stats.noEdges", &stats.noEdges},
        {"stats.outerMeanTooLow", &stats.outerMeanTooLow},
        {"stats.edgeAngleBad", &stats.edgeAngleBad},
        {"stats.lineFitError", &stats.lineFitError},
        {"stats.radialCull", &stats.radialCull}};
    // Names are padded on the left to 24 columns, which lines up the equals signs. A wedge can
    // stand in two lists, so the entries need not add up to the wedge count.
    for (const auto &cList : aLists) {
        cText += QStringLiteral("%1 = ").arg(QLatin1String(cList.first), 24);
        for (int n : *cList.second)
            cText += QStringLiteral(" %1").arg(n);
        cText += QLatin1Char('\n');
    }
    cText += QStringLiteral("%1 iterations\n").arg(stats.iterations);
    return cText;
}

std::string CWedgeDataList::toText() const
{
    std::string cText;
    char aLine[256];
    int n = 0;
    // Edge points are printed in frame pixels, the ellipse further down in the units of mcEllipse,
    // its radii doubled to full axes.
    for (const CWedgeData &w : mvWedges)
        if (w.mnEdgeIndex >= 0) {
            snprintf(aLine, sizeof aLine, "index(%d), edgePt(%.2f %.2f)\n", w.mnIndex, w.edgePt.x(), w.edgePt.y());
            cText += aLine;
            ++n;
        }
    snprintf(aLine, sizeof aLine, "found %d edge points\n", n);
    cText += aLine;
    snprintf(aLine, sizeof aLine, "gmf ellipse ctr(%.2f, %.2f) size(%.2f %.2f) angle(%.2f) fitError(%.2f)\n",
             mcEllipse.getCenter().x(), mcEllipse.getCenter().y(), 2 * mcEllipse.getMajorRadius(),
             2 * mcEllipse.getMinorRadius(), mcEllipse.getAngle(), 1 - mnFitScore);
    cText += aLine;
    return cText;
}

void CWedgeDataList::DoMarkup(MIL_ID anMarkup)
{
    tnMil::tsBufInfo cInfo;
    if (!tnMil::bufInquire(anMarkup, cInfo))
        return;
    const QRectF cImage(0, 0, cInfo.mnWidth, cInfo.mnHeight);
    for (const CWedgeData &w : mvWedges) {
        // A wedge whose box reaches past the image is left out whole, its edges and number
        // included.
        if (!cImage.contains(w.bRect))
            continue;
        tnMil::drawArc(anMarkup, kGreen, mcCenter.x(), mcCenter.y(), mnInnerRadius, mnInnerRadius, w.mnStartAngle, w.mnEndAngle);
        tnMil::drawArc(anMarkup, kGreen, mcCenter.x(), mcCenter.y(), mnOuterRadius, mnOuterRadius, w.mnStartAngle, w.mnEndAngle);
        tnMil::drawLine(anMarkup, kGreen, w.mvCorners[0].x(), w.mvCorners[0].y(), w.mvCorners[1].x(), w.mvCorners[1].y());
        tnMil::drawLine(anMarkup, kGreen, w.mvCorners[2].x(), w.mvCorners[2].y(), w.mvCorners[3].x(), w.mvCorners[3].y());
        const QPointF d = w.bRect.center() - mcCenter;
        const double rLen = std::hypot(d.x(), d.y());
        if (rLen > 0) {
            const QPointF t = mcCenter + d / rLen * mnOuterRadius;
            tnMil::drawText(anMarkup, kGreen, t.x(), t.y(), QString::number(w.mnIndex));
        }
        if (w.mnEdgeIndex >= 0) {
            // The chosen chain is drawn second, so its blue lies over the red.
            tnMil::edgeDraw(anMarkup, w.mvChains, -1, kRed);
            tnMil::edgeDraw(anMarkup, w.mvChains, long(w.mnEdgeIndex), kBlue);
            const QPointF e = w.edgePt - mcCenter;
            const double rE = std::hypot(e.x(), e.y());
            if (rE > 0) {
                const QPointF u = e / rE;
                // A tick of 10 pixels along the radius, centred on the edge point.
                tnMil::drawLine(anMarkup, kMagenta, (w.edgePt + 5 * u).x(), (w.edgePt + 5 * u).y(), (w.edgePt - 5 * u).x(),
                                (w.edgePt - 5 * u).y());
            }
        }
    }
}

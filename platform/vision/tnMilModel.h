#pragma once

#include <QPointF>
#include <atomic>
#include <vector>

#include "platform/vision/tnMil.h"
#include "platform/vision/tnMilEdge.h"

// Geometric model finder of the image-processing layer: ellipses of a nominal size (see tnMil.h for the
// conventions). Lengths and positions are in the buffer's world units when it carries a calibration, else in
// its pixels.
namespace tnMil
{
struct tsEllipseModel
{
    double mnWidth = 0.0;                 // nominal full axes
    double mnHeight = 0.0;
    tePolarity mePolarity = eDarkInside;  // dark lens or dots on a bright ground, or a bright spot
    double mnScaleMin = 1.0;              // accepted sizes, relative to the nominal one
    double mnScaleMax = 1.0;
    int mnMaxOccurrences = 1;             // best first
    double mnAcceptance = 50.0;           // least score of an occurrence
    double mnSmoothness = 50.0;           // 0 .. 100: smoothing before the search
    // Set by another thread to give the search up: it then returns soon, with nothing found. Null: never.
    const std::atomic<bool> *mpCancel = nullptr;
};

struct tsOccurrence
{
    double mnCx = 0.0, mnCy = 0.0;
    double mnMajor = 0.0, mnMinor = 0.0; // full axes
    double mnAngle = 0.0;                // of the major axis, degrees in [0, 180)
    double mnScore = 0.0;                // 0 .. 100: share of the outline found in the image
    double mnFitScore = 0.0;             // 0 .. 100: how closely the found outline follows an ellipse
};

// Occurrences of the model in the buffer, best first. A search over the accepted sizes by gradient voting for
// centres, each candidate's outline then located to a fraction of a pixel along rays and fitted with an ellipse.
std::vector<tsOccurrence> modFindEllipses(MIL_ID anBuffer, const tsEllipseModel &arModel);

// Ellipse through points (pixels or any unit), fitted by gradient-weighted least squares; points farther from
// the fit than anCullSigmas robust standard deviations (and at least anMinCull) are left out, and the fit
// repeated, at most anPasses times.
struct tsEllipseFit
{
    bool mbOk = false;
    double mnCx = 0.0, mnCy = 0.0;
    double mnMajor = 0.0, mnMinor = 0.0; // full axes
    double mnAngle = 0.0;                // degrees in [0, 180), counter-clockwise with y down
    double mnRms = 0.0;                  // RMS distance of the points kept
    std::vector<double> mvResidual;      // signed distance of every point, positive outside
    std::vector<char> mvKept;            // whether the point took part in the final fit
};
tsEllipseFit fitEllipse(const std::vector<QPointF> &arPoints, double anCullSigmas = 3.0, double anMinCull = 0.5,
                        int anPasses = 4);
} // namespace tnMil

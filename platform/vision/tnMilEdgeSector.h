#pragma once

#include <vector>

#include "platform/vision/tnMilEdge.h"

// Edge chains of one sector of an annulus, found along rays from its centre (see tnMil.h for the conventions).
// Made for a ring-shaped outline: every ray is sampled on the raw 8-bit pixels, smoothed and differentiated
// along its length, and the slope peaks of neighbouring rays are linked into chains.
namespace tnMil
{
struct tsSectorSpec
{
    double mnCx = 0.0, mnCy = 0.0;         // centre of the rays, pixels
    double mnInner = 0.0, mnOuter = 0.0;   // radii of the band searched
    double mnStartAngle = 0.0, mnEndAngle = 0.0; // degrees
    double mnMeanFrom = 0.0;               // the mean grey level is taken between this radius and mnOuter
    double mnRaySpacing = 1.0;             // pixels between neighbouring rays at the middle of the band
    double mnSmoothness = 50.0;            // as tsEdgeSpec
    teEdgeFilter meFilter = eEdgeShen;
    double mnMinStrength = 4.0;            // as tsEdgeSpec
    double mnRelativeStrength = 0.0;
    double mnLinkTolerance = 1.5;          // largest radial step between linked peaks of neighbouring rays
};

struct tsSectorEdges
{
    bool mbOk = false;               // the sector lies in the image and was searched
    double mnMean = 0.0;             // mean grey level between mnMeanFrom and mnOuter (area-weighted)
    std::vector<tsEdgeChain> mvChains; // in frame pixels, each at most one point per ray
};

// Searches the sector of the grey buffer; rays reaching out of it are left out (mbOk false when all are).
bool edgeFindSector(MIL_ID anBuffer, const tsSectorSpec &arSpec, tsSectorEdges &arOut);

// Where the rays from (cx, cy) at the given angles (degrees) cross an edge of the given sign (1: brighter
// outwards, -1: darker) within anRange pixels of their expected radii: the peak of the slope under a
// derivative-of-Gaussian filter of anSigma pixels, to a fraction of a pixel. arRadius[i] is NaN for a ray with
// no such peak of at least anMinSlope grey levels per pixel, or reaching out of the image.
void edgeLocateOnRays(MIL_ID anBuffer, double cx, double cy, const std::vector<double> &arAngles,
                      const std::vector<double> &arExpected, int anSign, double anRange, double anSigma,
                      double anMinSlope, std::vector<double> &arRadius);
} // namespace tnMil

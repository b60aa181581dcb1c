#pragma once

#include <QPointF>
#include <vector>

#include "platform/vision/tnMil.h"

// Edge extraction of the image-processing layer (see tnMil.h for the conventions).
namespace tnMil
{
enum teEdgeFilter { eEdgeShen = 2050, eEdgeDeriche = 0x90000A };

struct tsEdgeSpec
{
    double mnSmoothness = 50.0;       // 0 (none) .. 100 (strongest) smoothing before the gradient
    teEdgeFilter meFilter = eEdgeShen; // Shen: exponential smoothing; Deriche: Gaussian smoothing
    MIL_ID mnMask = 0;                // grey buffer of the source's size: edges only where it is non-zero
    double mnMinStrength = 4.0;       // grey levels per pixel a chain must reach somewhere
    double mnRelativeStrength = 0.0;  // ... and at least this share of the strongest gradient searched
};

// One connected chain of edge pixels, positions refined to a fraction of a pixel across the edge.
struct tsEdgeChain
{
    std::vector<QPointF> mvPoints; // in pixels of the buffer searched
    double mnLength = 0.0;         // extent along its fitted line, pixels
    QPointF mcCentroid;            // mean of the points
    double mnA = 0.0, mnB = 0.0, mnC = 0.0; // fitted line A x + B y + C = 0 with A^2 + B^2 = 1
    double mnLineFitError = 0.0;   // RMS distance of the points from that line, pixels
    double mnStrength = 0.0;       // mean gradient magnitude, grey levels per pixel
    QPointF mcGradient;            // mean gradient direction (unit vector, towards brighter)
};

// Chains of the buffer (a child buffer is searched in its own coordinates).
std::vector<tsEdgeChain> edgeFind(MIL_ID anBuffer, const tsEdgeSpec &arSpec);
// Keeps the chains whose length lies within [anMin, anMax].
void edgeSelectByLength(std::vector<tsEdgeChain> &arChains, double anMin, double anMax);
// Draws the points of a chain (or of all chains with anIndex -1) with an offset added to each point.
bool edgeDraw(MIL_ID anBuffer, const std::vector<tsEdgeChain> &arChains, long anIndex, qint64 anColour,
              QPointF acOffset = QPointF());

// Polarity of an outline: whether its inside is darker or brighter than its outside.
enum tePolarity { eDarkInside = 256, eBrightInside = 128 };

// Where a ray from (cx, cy) at an angle (degrees, counter-clockwise from 3 o'clock, y down) crosses an edge of
// the given polarity between radii anFrom and anTo: the centroid of the intensity derivative around its peak,
// which for a blurred step is the step's position to a small fraction of a pixel. Among peaks of at least
// anMinStrength grey levels per pixel the one nearest anPrefer is taken (the strongest when anPrefer <= 0).
struct tsRayEdge
{
    bool mbInside = false; // the whole ray lies inside the image (an edge may be found on a part of it)
    bool mbFound = false;
    double mnRadius = 0.0;
    double mnStrength = 0.0;
};
std::vector<tsRayEdge> edgeAlongRays(MIL_ID anBuffer, double cx, double cy, const std::vector<double> &arAngles,
                                     double anFrom, double anTo, tePolarity aePolarity, double anMinStrength,
                                     const std::vector<double> &arPrefer = std::vector<double>());
} // namespace tnMil

#pragma once

#include <QPointF>
#include <array>
#include <vector>

#include "platform/vision/tnMil.h"

// Camera calibration of the image-processing layer: a plane-to-plane (projective) model from image pixels to
// world millimetres on the target plane, fitted to the dots of a circle-grid target.
namespace tnMil
{
constexpr int ceCalibrated = 768;     // status of a calibration whose fit succeeded
constexpr int ceNotCalibrated = 769;  // status before a fit, or after a failed one

struct tsGridSpec
{
    int mnRows = 0;            // dot rows; the fit fails when the dots span fewer
    int mnCols = 0;            // dot columns, likewise
    double mnRowSpacing = 1.0; // mm between dot centres down a column
    double mnColSpacing = 1.0; // mm between dot centres along a row
    double mnOffsetX = 0.0;    // world position of the top-left dot
    double mnOffsetY = 0.0;
};

// The fitted model and its figures; what a calibration file holds.
struct tsCalModel
{
    int mnStatus = ceNotCalibrated;
    tsGridSpec mcGrid;
    std::array<double, 9> mvPixelToWorld{{1, 0, 0, 0, 1, 0, 0, 0, 1}}; // row-major 3 x 3 projective matrix
    int mnPoints = 0;            // dots used by the fit
    double mnAveErrPixels = 0.0; // mean and largest distance of a dot from its fitted position, pixels
    double mnMaxErrPixels = 0.0;
    double mnAveErrWorld = 0.0;  // the same in world units
    double mnMaxErrWorld = 0.0;
};

// A new, not yet fitted calibration.
MIL_ID calAlloc(MIL_ID anSystem);
// A calibration holding a stored model; 0 when the model is not a valid fitted one.
MIL_ID calFromModel(MIL_ID anSystem, const tsCalModel &arModel);
bool calModel(MIL_ID anCalibration, tsCalModel &arModel);

// Fits the calibration to dot centres found in an image (pixels), taking world positions from the grid:
// neighbouring dots give the grid's directions, every dot gets its row and column, the top-left one lies at
// the offsets. Returns the new status.
int calGrid(MIL_ID anCalibration, const std::vector<QPointF> &arDots, const tsGridSpec &arGrid);

// Pixel to world (abPixelToWorld) or back through a fitted calibration; false when it is not fitted.
bool calTransform(MIL_ID anCalibration, bool abPixelToWorld, double &x, double &y);

// The source resampled so that its pixels are square and of one size in world units (the model's scale at the
// image centre, which keeps its world position): removes the perspective. The destination (a buffer of the
// source's size and bands) carries the corrected calibration afterwards.
bool calWarp(MIL_ID anCalibration, MIL_ID anSource, MIL_ID anDest);
} // namespace tnMil

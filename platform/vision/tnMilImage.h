#pragma once

#include "platform/vision/tnMil.h"

// Drawing and image operations of the image-processing layer (see tnMil.h for the conventions).
namespace tnMil
{
// --- drawing (into grey or colour buffers; coordinates in pixels of the buffer) ----------------------
// Straight line from (x1, y1) to (x2, y2), one pixel wide.
bool drawLine(MIL_ID anBuffer, qint64 anColour, double x1, double y1, double x2, double y2);
// Outline of the axis-parallel rectangle with corners (x1, y1) and (x2, y2).
bool drawRect(MIL_ID anBuffer, qint64 anColour, double x1, double y1, double x2, double y2);
// Arc of the ellipse with centre (cx, cy) and radii rx, ry from anStart to anEnd degrees: every pixel whose
// centre lies within half a pixel of the curve and whose angle lies in the range. A full turn draws the
// whole ellipse.
bool drawArc(MIL_ID anBuffer, qint64 anColour, double cx, double cy, double rx, double ry, double anStart,
             double anEnd);
// Filled sector of the same ellipse: every pixel whose centre lies inside the ellipse and within the angular
// range (the boundary included).
bool drawArcFill(MIL_ID anBuffer, qint64 anColour, double cx, double cy, double rx, double ry, double anStart,
                 double anEnd);
// Text with its top-left corner at (x, y), in a small plain font.
bool drawText(MIL_ID anBuffer, qint64 anColour, double x, double y, const QString &arText);

// --- image operations (source and destination distinct unless said otherwise) -------------------------
// Resizes the source to fill the destination, averaging the source pixels each destination pixel covers.
bool imResize(MIL_ID anSource, MIL_ID anDest);
// Grey to 3-band colour (each band the grey value); or a plain copy between buffers of equal bands.
bool imConvertGreyToColour(MIL_ID anSource, MIL_ID anDest);
// |a - b| per pixel into the destination; all three of the same size.
bool imSubtractAbs(MIL_ID anA, MIL_ID anB, MIL_ID anDest);
// Grey closing (dilation, then erosion) with a disk of anElementSize pixels across, anPasses times each.
bool imClose(MIL_ID anSource, MIL_ID anDest, int anElementSize, int anPasses);
// 3 x 3 median filter.
bool imMedian3x3(MIL_ID anSource, MIL_ID anDest);
// 255 where the source is at or above anThreshold, else 0.
bool imBinarize(MIL_ID anSource, MIL_ID anDest, int anThreshold);
// Mean grey level over the buffer's region (bufSetRegion), or over the whole buffer; NaN when the region is
// empty.
double imMean(MIL_ID anBuffer);
} // namespace tnMil

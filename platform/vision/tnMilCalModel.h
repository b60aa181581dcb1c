#pragma once

// The fitted calibration as the layer uses it internally (forward and inverse matrices).

#include <opencv2/core.hpp>

#include "platform/vision/tnMilCal.h"

namespace tnMil
{
namespace detail
{
struct tsCalModel
{
    tnMil::tsCalModel mcPublic;
    cv::Matx33d mcToWorld;
    cv::Matx33d mcToPixel;

    explicit tsCalModel(const tnMil::tsCalModel &arModel);
    bool isFitted() const { return mcPublic.mnStatus == ceCalibrated; }
    cv::Point2d toWorld(cv::Point2d acPixel) const;
    cv::Point2d toPixel(cv::Point2d acWorld) const;
    // Pixels per world unit at a pixel position (square root of the local area scale).
    double pixelsPerUnit(cv::Point2d acPixel) const;
};
} // namespace detail
} // namespace tnMil

#pragma once

#include <QImage>
#include <QPointF>
#include <QRgb>
#include <QSize>
#include <QVector>

// Renders the visible part of an image at widget resolution: every widget pixel takes the nearest image
// pixel under the drawing transform (widget = (p - centre) * scale + widget centre), so the cost follows the
// widget size, not the image size.
namespace tnImageFrameRender
{
// With a look-up table (256 entries) each pixel becomes the entry for its value (the largest of its red,
// green and blue; the grey level of a grey image) and widget pixels outside the image take entry 0, as if the
// image were padded with black. Without one the image's own colours are drawn and the outside is black.
// The result is opaque (RGB32, every colour as it shows over black), of arWidgetSize.
QImage render(const QImage &arImage, const QSize &arWidgetSize, const QPointF &arCentre, double arScale,
              const QVector<QRgb> &arLookup);
} // namespace tnImageFrameRender

#pragma once

#include <QImage>
#include <QPointF>
#include <QRect>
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
// The result is opaque (RGB32, every colour as it shows over black), of arWidgetSize, drawn into arOut: an
// image of that size and format that nobody else holds is drawn over in place (a live image is rendered at
// every frame, and fresh memory of that size would be faulted in each time), any other is replaced.
void render(const QImage &arImage, const QSize &arWidgetSize, const QPointF &arCentre, double arScale,
            const QVector<QRgb> &arLookup, QImage &arOut);
// The same picture, only its part arRect (widget coordinates, within the widget), drawn into 32-bit pixels at
// apTarget: the first of them is arRect's top left corner, and rows are anBytesPerLine apart.
void render(const QImage &arImage, const QSize &arWidgetSize, const QPointF &arCentre, double arScale,
            const QVector<QRgb> &arLookup, uchar *apTarget, qsizetype anBytesPerLine, const QRect &arRect);
} // namespace tnImageFrameRender

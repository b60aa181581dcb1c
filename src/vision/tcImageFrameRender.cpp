#include "vision/tcImageFrameRender.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// Source index per widget column (or row); -1 outside the image.
std::vector<int> sourceIndices(int anWidgetExtent, int anImageExtent, double arCentre, double arScale)
{
    std::vector<int> cIndices(static_cast<size_t>(anWidgetExtent));
    const double rHalf = anWidgetExtent / 2.0;
    for (int n = 0; n < anWidgetExtent; ++n) {
        const double rSource = std::floor((n + 0.5 - rHalf) / arScale + arCentre);
        cIndices[static_cast<size_t>(n)] =
            (rSource >= 0.0 && rSource < anImageExtent) ? static_cast<int>(rSource) : -1;
    }
    return cIndices;
}

constexpr QRgb cnBlack = 0xff000000u;

// A colour as it shows over black: premultiplied, then opaque.
inline QRgb onBlack(QRgb anPixel)
{
    return qPremultiply(anPixel) | cnBlack;
}

inline int valueOf(QRgb anPixel)
{
    return qMax(qRed(anPixel), qMax(qGreen(anPixel), qBlue(anPixel)));
}
} // namespace

QImage tnImageFrameRender::render(const QImage &arImage, const QSize &arWidgetSize, const QPointF &arCentre,
                                  double arScale, const QVector<QRgb> &arLookup)
{
    // Opaque, so that the painter copies it into the window rather than blending it over a black fill.
    QImage cOut(arWidgetSize, QImage::Format_RGB32);
    if (cOut.isNull())
        return cOut;
    if (arImage.isNull() || arScale <= 0.0) {
        cOut.fill(Qt::black);
        return cOut;
    }

    const bool bGrey = arImage.format() == QImage::Format_Grayscale8;
    QImage cSource = arImage;
    if (!bGrey && cSource.format() != QImage::Format_RGB32 && cSource.format() != QImage::Format_ARGB32)
        cSource = cSource.convertToFormat(QImage::Format_ARGB32);

    const bool bMapped = arLookup.size() == 256;
    QVector<QRgb> cLookup = arLookup;
    if (!bMapped && bGrey) {
        cLookup.resize(256);
        for (int n = 0; n < 256; ++n)
            cLookup[n] = qRgb(n, n, n);
    }
    const QRgb nOutside = bMapped ? onBlack(arLookup[0]) : cnBlack;
    if (bMapped)
        for (QRgb &rEntry : cLookup)
            rEntry = onBlack(rEntry);

    const int nWidth = arWidgetSize.width();
    const std::vector<int> cColumns = sourceIndices(nWidth, cSource.width(), arCentre.x(), arScale);
    const std::vector<int> cRows = sourceIndices(arWidgetSize.height(), cSource.height(), arCentre.y(), arScale);
    const QRgb *pLookup = cLookup.constData();

    int nPreviousRow = -2;
    for (int y = 0; y < arWidgetSize.height(); ++y) {
        auto *pOut = reinterpret_cast<QRgb *>(cOut.scanLine(y));
        const int nRow = cRows[static_cast<size_t>(y)];
        if (nRow == nPreviousRow && y > 0) {
            // Zoomed in, neighbouring widget rows often show the same image row.
            std::memcpy(pOut, cOut.constScanLine(y - 1), static_cast<size_t>(nWidth) * sizeof(QRgb));
            continue;
        }
        nPreviousRow = nRow;
        if (nRow < 0) {
            std::fill(pOut, pOut + nWidth, nOutside);
            continue;
        }
        if (bGrey) {
            const uchar *pIn = cSource.constScanLine(nRow);
            for (int x = 0; x < nWidth; ++x) {
                const int nCol = cColumns[static_cast<size_t>(x)];
                pOut[x] = nCol < 0 ? nOutside : pLookup[pIn[nCol]];
            }
        } else {
            const auto *pIn = reinterpret_cast<const QRgb *>(cSource.constScanLine(nRow));
            for (int x = 0; x < nWidth; ++x) {
                const int nCol = cColumns[static_cast<size_t>(x)];
                if (nCol < 0)
                    pOut[x] = nOutside;
                else if (bMapped)
                    pOut[x] = pLookup[valueOf(pIn[nCol])];
                else
                    pOut[x] = onBlack(pIn[nCol]);
            }
        }
    }
    return cOut;
}

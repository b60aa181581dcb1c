#include "vision/tcImageFrameRender.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// Source index per widget column (or row); -1 outside the image. Indices grow with the widget position (the
// scale is positive), so those inside the image form one run.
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

// A widget row of a grey image: four pixels at a time, their loads independent of the stores.
void greyRow(const uchar *__restrict apIn, const int *__restrict apColumns, const QRgb *__restrict apLookup,
             QRgb *__restrict apOut, int anCount)
{
    int x = 0;
    for (; x + 4 <= anCount; x += 4) {
        const QRgb n0 = apLookup[apIn[apColumns[x]]];
        const QRgb n1 = apLookup[apIn[apColumns[x + 1]]];
        const QRgb n2 = apLookup[apIn[apColumns[x + 2]]];
        const QRgb n3 = apLookup[apIn[apColumns[x + 3]]];
        apOut[x] = n0;
        apOut[x + 1] = n1;
        apOut[x + 2] = n2;
        apOut[x + 3] = n3;
    }
    for (; x < anCount; ++x)
        apOut[x] = apLookup[apIn[apColumns[x]]];
}

// The grey levels as opaque colours, for a grey image drawn without a look-up table.
const QRgb *greyTable()
{
    static const std::vector<QRgb> scTable = [] {
        std::vector<QRgb> cTable(256);
        for (int n = 0; n < 256; ++n)
            cTable[static_cast<size_t>(n)] = qRgb(n, n, n);
        return cTable;
    }();
    return scTable.data();
}
} // namespace

void tnImageFrameRender::render(const QImage &arImage, const QSize &arWidgetSize, const QPointF &arCentre,
                                double arScale, const QVector<QRgb> &arLookup, QImage &arOut)
{
    // Opaque, so that the painter copies it into the window rather than blending it over a black fill.
    if (arOut.size() != arWidgetSize || arOut.format() != QImage::Format_RGB32 || !arOut.isDetached())
        arOut = QImage(arWidgetSize, QImage::Format_RGB32);
    if (arOut.isNull())
        return;
    render(arImage, arWidgetSize, arCentre, arScale, arLookup, arOut.bits(), arOut.bytesPerLine(), arOut.rect());
}

void tnImageFrameRender::render(const QImage &arImage, const QSize &arWidgetSize, const QPointF &arCentre,
                                double arScale, const QVector<QRgb> &arLookup, uchar *apTarget,
                                qsizetype anBytesPerLine, const QRect &arRect)
{
    const QRect cRect = arRect & QRect(QPoint(0, 0), arWidgetSize);
    if (cRect.isEmpty())
        return;
    const int nLeft = cRect.left(), nRight = cRect.right() + 1, nCount = cRect.width();
    // The target row of widget row y; its widget column x is at [x - nLeft].
    auto targetRow = [&](int y) { return reinterpret_cast<QRgb *>(apTarget + qptrdiff(y - cRect.top()) * anBytesPerLine); };
    if (arImage.isNull() || arScale <= 0.0) {
        for (int y = cRect.top(); y <= cRect.bottom(); ++y)
            std::fill(targetRow(y), targetRow(y) + nCount, cnBlack);
        return;
    }

    const bool bGrey = arImage.format() == QImage::Format_Grayscale8;
    QImage cSource = arImage;
    if (!bGrey && cSource.format() != QImage::Format_RGB32 && cSource.format() != QImage::Format_ARGB32)
        cSource = cSource.convertToFormat(QImage::Format_ARGB32);

    const bool bMapped = arLookup.size() == 256;
    QRgb anMapped[256];
    if (bMapped)
        for (int n = 0; n < 256; ++n)
            anMapped[n] = onBlack(arLookup[n]);
    const QRgb *pLookup = bMapped ? anMapped : greyTable();
    const QRgb nOutside = bMapped ? anMapped[0] : cnBlack;

    const std::vector<int> cColumns = sourceIndices(arWidgetSize.width(), cSource.width(), arCentre.x(), arScale);
    const std::vector<int> cRows = sourceIndices(arWidgetSize.height(), cSource.height(), arCentre.y(), arScale);
    // The columns of the part that show the image; those either side show the outside.
    const auto iBegin = cColumns.cbegin() + nLeft, iEnd = cColumns.cbegin() + nRight;
    const auto iFirst = std::find_if(iBegin, iEnd, [](int anColumn) { return anColumn >= 0; });
    const int nFirst = int(iFirst - cColumns.cbegin());
    const int nEnd = int(std::find(iFirst, iEnd, -1) - cColumns.cbegin());
    const int *pColumns = cColumns.data() + nLeft;
    const int nShownFirst = nFirst - nLeft, nShownEnd = nEnd - nLeft;

    int nPreviousRow = -2;
    for (int y = cRect.top(); y <= cRect.bottom(); ++y) {
        QRgb *pOut = targetRow(y);
        const int nRow = cRows[static_cast<size_t>(y)];
        if (nRow == nPreviousRow) {
            // Zoomed in, neighbouring widget rows often show the same image row.
            std::memcpy(pOut, targetRow(y - 1), static_cast<size_t>(nCount) * sizeof(QRgb));
            continue;
        }
        nPreviousRow = nRow;
        if (nRow < 0) {
            std::fill(pOut, pOut + nCount, nOutside);
            continue;
        }
        std::fill(pOut, pOut + nShownFirst, nOutside);
        std::fill(pOut + nShownEnd, pOut + nCount, nOutside);
        if (bGrey) {
            greyRow(cSource.constScanLine(nRow), pColumns + nShownFirst, pLookup, pOut + nShownFirst,
                    nShownEnd - nShownFirst);
        } else {
            const auto *pIn = reinterpret_cast<const QRgb *>(cSource.constScanLine(nRow));
            if (bMapped) {
                for (int x = nShownFirst; x < nShownEnd; ++x)
                    pOut[x] = pLookup[valueOf(pIn[pColumns[x]])];
            } else {
                for (int x = nShownFirst; x < nShownEnd; ++x)
                    pOut[x] = onBlack(pIn[pColumns[x]]);
            }
        }
    }
}

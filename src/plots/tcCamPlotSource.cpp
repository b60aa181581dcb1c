/*
 * Samples a camera frame along one line and publishes the result as a series of points, position
 * against brightness from 0 to 255. The kind given at construction selects the line in newImage,
 * and through kKinds also the name and the key. Each new frame replaces the whole profile before
 * dataUpdate is emitted.
 */
#include "plots/tcCamPlotSource.h"

#include "camera/tcCamInterface.h"

namespace
{
struct tsKind
{
    const char *mpName;
    QUuid mcKey;
};

// Indexed by teKind, so the order must follow the enum. A further kind needs an entry here, a new
// eeNumPlot and a case in newImage.
const tsKind kKinds[] = {
    {"H. Center", QUuid(QStringLiteral("57632876-aa27-4a86-b4dc-f5eca03568fe"))},
    {"V. Center", QUuid(QStringLiteral("8167c15e-f6ca-46b5-850c-c6823ea148a5"))},
    {"Diagonal TL->BR", QUuid(QStringLiteral("7a4c79b5-fab0-42a6-bbab-ebbbfc4f02d4"))},
    {"Diagonal TR->BL", QUuid(QStringLiteral("3b759c4a-f1d4-40a1-8872-f22ade94808e"))},
};

bool validKind(int anKind)
{
    return anKind >= 0 && anKind < tcCamPlotSource::eeNumPlot;
}

QString kindName(int anKind)
{
    return validKind(anKind) ? QString::fromLatin1(kKinds[anKind].mpName) : QStringLiteral("Error eeNumPlot");
}

// The HSV value of the pixel; outside the image an invalid colour, hence 0.
int intensity(const QImage &arImage, int anX, int anY)
{
    if (!arImage.valid(anX, anY))
        return 0;
    // Camera frames are 8-bit grey; an indexed frame without a colour table holds grey levels too.
    if (arImage.format() == QImage::Format_Grayscale8 ||
        (arImage.format() == QImage::Format_Indexed8 && arImage.colorCount() == 0))
        return arImage.constScanLine(anY)[anX];
    // The value in HSV is the largest channel: (10, 200, 30) gives 200.
    const QRgb nRgb = arImage.pixel(anX, anY);
    return std::max({qRed(nRgb), qGreen(nRgb), qBlue(nRgb)});
}
} // namespace

tcCamPlotSource::tcCamPlotSource(tcCamInterface *apCamera, int anKind)
    : tcPlotSource(kindName(anKind)), mpCamera(apCamera), mnKind(anKind)
{
    if (validKind(anKind))
        setKey(kKinds[anKind].mcKey);
}

QUuid tcCamPlotSource::kindKey(int anKind)
{
    return validKind(anKind) ? kKinds[anKind].mcKey : QUuid();
}

void tcCamPlotSource::yLimits(double &arMin, double &arMax) const
{
    arMin = 0;
    arMax = 255;
}

int tcCamPlotSource::profileLength() const
{
    if (!mvProfile.isEmpty() || !mpCamera)
        return mvProfile.size();
    return mpCamera->getROI().width();
}

void tcCamPlotSource::newImage(const QImage &arImage)
{
    mvProfile.clear();
    const int nW = arImage.width();
    const int nH = arImage.height();
    switch (mnKind) {
    case eeHCenter: {
        // A set row outside the frame still gives a series of full length, with zeros.
        const int nRow = mnPosition == -1 ? nH / 2 : mnPosition;
        mvProfile.reserve(nW);
        for (int x = 0; x < nW; ++x)
            mvProfile.append(QPointF(x, intensity(arImage, x, nRow)));
        break;
    }
    case eeVCenter: {
        const int nColumn = mnPosition == -1 ? nW / 2 : mnPosition;
        mvProfile.reserve(nH);
        for (int y = 0; y < nH; ++y)
            mvProfile.append(QPointF(y, intensity(arImage, nColumn, y)));
        break;
    }
    // One sample per column, with the row scaled to the height: at 640 by 480, column 639 gives
    // 479.25, hence row 479.
    case eeDiagonalTLBR:
        mvProfile.reserve(nW);
        for (int x = 0; x < nW; ++x)
            mvProfile.append(QPointF(x, intensity(arImage, x, int(double(x) * nH / nW))));
        break;
    // Stored by rising x, so the series starts at the bottom left: at 640 by 480, column 0 reads
    // row 479 and column 639 reads row 0.
    case eeDiagonalTRBL:
        mvProfile.resize(nW);
        for (int x = nW - 1; x >= 0; --x)
            mvProfile[x] = QPointF(x, intensity(arImage, x, int((nH - 1) - double(x) * (nH - 1) / nW)));
        break;
    // An unknown kind leaves the profile empty and emits nothing.
    default:
        return;
    }
    emit dataUpdate(key(), 0, mvProfile);
}

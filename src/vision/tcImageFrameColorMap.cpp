/*
 * Turns a text file of colours into the 256-entry table that grey levels are looked up in, and
 * writes that table back out in the same text form. Loading parses lines into a local list, and
 * only a list of at least two colours replaces the control colours and triggers a rebuild for the
 * full window. Later window changes rebuild from the stored control colours, so nothing is read
 * from disk again. Saving works from the table, not from the control colours.
 */
#include "vision/tcImageFrameColorMap.h"

#include <QDebug>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextStream>

#include <qwt_color_map.h>
#include <qwt_interval.h>

#include <cmath>

namespace
{
// Comments and malformed lines do not count towards this limit. A saved table has 256 lines, so it
// is read back whole.
constexpr int cnMaxColors = 257;
} // namespace

tcImageFrameColorMap::tcImageFrameColorMap() : mpMap(new QwtLinearColorMap(QwtColorMap::RGB))
{
}

// Defined here because the header only forward-declares QwtLinearColorMap, and unique_ptr needs
// the complete type to delete it.
tcImageFrameColorMap::~tcImageFrameColorMap() = default;

// Values above 1 wrap instead of saturating: 1.1 gives 280, whose low 8 bits are 24.
bool tcImageFrameColorMap::componentOf(const QString &arField, int &arComponent)
{
    bool bOk = false;
    const double rValue = arField.toDouble(&bOk);
    // Bounded before the conversion to int, which is undefined for values out of its range.
    if (!bOk || !std::isfinite(rValue) || std::fabs(rValue) > 1.0e6)
        return false;
    // The writer keeps 6 significant digits (127 becomes 0.498039, 126.99995 when read); the small allowance
    // lets a saved map read back to the same colours and truncates every other value as before.
    arComponent = static_cast<int>(rValue * 255.0 + 0.001) & 0xff;
    return true;
}

bool tcImageFrameColorMap::load(const QString &arPath)
{
    QFile cFile(arPath);
    if (!cFile.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream cStream(&cFile);
    static const QRegularExpression ccSpace(QStringLiteral("\\s+"));

    QVector<QRgb> cColors;
    int nLine = 0;
    QString cLine = cStream.readLine().trimmed();
    // The null line returned at the end of the file also counts as empty, so it ends the loop just
    // as a blank line does.
    while (!cLine.isEmpty() && cColors.size() < cnMaxColors) {
        ++nLine;
        if (!cLine.startsWith(QLatin1Char('#'))) {
            const QStringList cFields = cLine.split(ccSpace, Qt::SkipEmptyParts);
            int nRed = 0, nGreen = 0, nBlue = 0;
            if (cFields.size() == 3 && componentOf(cFields[0], nRed) && componentOf(cFields[1], nGreen)
                && componentOf(cFields[2], nBlue))
                cColors.append(qRgb(nRed, nGreen, nBlue));
            else
                qWarning() << "tcImageFrame::LoadColorMap"
                           << QStringLiteral("%1.%2 - malformed line - %3").arg(arPath).arg(nLine).arg(cLine);
        }
        cLine = cStream.readLine();
    }

    if (cColors.size() < 2) {
        qWarning() << "tcImageFrame::LoadColorMap"
                   << "Not enough entries in colormap file" << arPath << " :" << mcTable.size() << "required,"
                   << cColors.size() << "found";
        return false;
    }
    // Assigned after the last failure return, so a rejected file leaves the current colours and
    // table as they were.
    mcColors = cColors;
    updateTable(0, 255);
    return true;
}

void tcImageFrameColorMap::updateTable(int anLow, int anHigh)
{
    const int nColors = mcColors.size();
    if (nColors < 2)
        return;
    const double rLow = anLow / 255.0;
    const double rWidth = double(anHigh - anLow) / (255.0 * nColors);
    // This also drops the inner stops of the previous rebuild. With five colours and the window
    // 0..255 the step is 0.2: colours 1 and 2 go to 0 and 0.2, and from there the map blends into
    // colour 4 at 1.
    mpMap->setColorInterval(QColor::fromRgb(mcColors.first()), QColor::fromRgb(mcColors.last()));
    // The inner colours spread over the window; the second-last colour is left out, so the last inner stop
    // blends into the last colour.
    for (int k = 1; k <= nColors - 3; ++k)
        mpMap->addColorStop(rLow + (k - 1) * rWidth, QColor::fromRgb(mcColors[k]));
    mcTable = mpMap->colorTable(QwtInterval(rLow, anHigh / 255.0));
}

bool tcImageFrameColorMap::save(const QString &arPath, QString *apError) const
{
    QSaveFile cFile(arPath);
    if (!cFile.open(QIODevice::WriteOnly | QIODevice::Text)) {
        if (apError)
            *apError = cFile.errorString();
        return false;
    }
    QTextStream cStream(&cFile);
    for (QRgb nColor : mcTable)
        cStream << QString::number(qRed(nColor) / 255.0, 'g', 6) << '\t'
                << QString::number(qGreen(nColor) / 255.0, 'g', 6) << '\t'
                << QString::number(qBlue(nColor) / 255.0, 'g', 6) << '\n';
    // The stream buffers its text, so it must reach the file before the commit. Without a commit
    // QSaveFile discards what was written and the earlier file stays.
    cStream.flush();
    if (cStream.status() != QTextStream::Ok || !cFile.commit()) {
        if (apError)
            *apError = cFile.errorString();
        return false;
    }
    return true;
}

#pragma once

#include <QRgb>
#include <QString>
#include <QVector>
#include <memory>

class QwtLinearColorMap;

// The image frame's false-colour map: the control colours of a colour-map file, spread linearly over a
// grey-level window, sampled into a 256-entry look-up table indexed by the pixel value.
// File: one colour a line, three reals red green blue (nominally 0..1) separated by white space; "#" starts a
// comment; reading ends at the first empty line or after 257 colours; at least two colours.
class tcImageFrameColorMap
{
public:
    tcImageFrameColorMap();
    ~tcImageFrameColorMap();

    // Replaces the control colours and rebuilds the table for the window 0..255. False (with a warning
    // logged, and the current map kept) for a file that cannot be read or holds fewer than two colours.
    bool load(const QString &arPath);
    // Rebuilds the look-up table for the grey-level window anLow..anHigh (0..255).
    void updateTable(int anLow, int anHigh);
    // Writes the look-up table, 256 lines of tab-separated components as reals of up to 6 significant
    // digits. The earlier file is replaced only when the whole file was written; false otherwise.
    bool save(const QString &arPath, QString *apError = nullptr) const;

    // The control colours of the last file loaded; empty before any.
    const QVector<QRgb> &colors() const { return mcColors; }
    // Empty until the first load, then 256 entries.
    const QVector<QRgb> &table() const { return mcTable; }

    // An 8-bit component from a file value: v * 255 truncated (allowing for the writer's rounding), lowest
    // 8 bits kept. False for a value that is not a finite number of sensible size.
    static bool componentOf(const QString &arField, int &arComponent);

private:
    QVector<QRgb> mcColors;
    QVector<QRgb> mcTable;
    std::unique_ptr<QwtLinearColorMap> mpMap;
};

#pragma once

#include <QFile>
#include <QString>
#include <QVector>
#include <QPointF>

#include "core/tcMeasurement.h"

class QIODevice;

// The operator's measurement CSV: one row per measurement while CSV logging is on (stage position, up to four
// temperatures, the first five peaks with amplitudes and the path differences between them). A file of its own,
// opened for appending: every opening adds a banner and the header below what is there. GUI thread only.
class tcMeasurementCsv
{
public:
    static constexpr int cnTemperatures = 4;
    static constexpr int cnPeaks = 5;

    // Opens the file for appending and writes the banner and the header; false (with errorString) when the
    // file cannot be opened or written.
    bool open(const QString &arPath);
    void close();
    bool isOpen() const { return mcFile.isOpen(); }
    QString fileName() const { return mcFile.fileName(); }
    QString errorString() const { return mcError; }
    // One row for the measurement and its peak list (position mm, amplitude); false when the write failed.
    bool writeRow(const tpMeasurement &apMeasurement, const QVector<QPointF> &arPeaks);

    static QString header();
    static QString banner(const QDateTime &arOpened);
    // The row's text, line break included; nothing for a null measurement.
    static QString row(const tpMeasurement &apMeasurement, const QVector<QPointF> &arPeaks);

private:
    bool write(const QString &arText);

    QFile mcFile;
    QString mcError;
};

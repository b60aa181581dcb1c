/*
 * makeScan produces a deterministic record, zarEntry serialises it behind an eight-byte header,
 * and writeFile stores whatever bytes it is given, replacing earlier content.
 */
#pragma once

// Helpers of the gauge tests: scan records and ".zar" files built byte by byte.
#include "core/tsDataZar.h"
#include "platform/gauge/tnBristol.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <cstring>

inline tnBristol::tsScanData makeScan(quint16 anIndex, quint16 anChannel, bool abLaser, int anPeaks = 3)
{
    tnBristol::tsScanData sScan;
    // Clears padding too, because zarEntry copies the struct's raw bytes.
    std::memset(&sScan, 0, sizeof sScan);
    sScan.scan_index = anIndex;
    sScan.channel = anChannel;
    sScan.status = abLaser ? (1u << 4) : 0u;
    sScan.inp_gain = 2.0f;
    sScan.scaling = 0.002;
    sScan.num_peaks = quint32(anPeaks);
    // Peaks run 300, 400, 500 and so on; a count of 20 stays in num_peaks though only 16 entries
    // are filled.
    for (int n = 0; n < anPeaks && n < 16; ++n) {
        sScan.peaks[n] = 300.0 + 100.0 * n;
        sScan.amplitudes[n] = 500.0f;
    }
    sScan.num_samples = 4098;
    for (int n = 0; n < 4098; ++n)
        sScan.samples[n] = qint16(n % 97);
    return sScan;
}

// One recording entry: header and record.
inline QByteArray zarEntry(const tnBristol::tsScanData &arScan)
{
    QByteArray cEntry(8, '\0');
    // Byte order is fixed on any host: AB 0D ED FE.
    qToLittleEndian<quint32>(0xFEED0DABu, cEntry.data());
    qToLittleEndian<quint32>(8432u, cEntry.data() + 4);
    cEntry.append(reinterpret_cast<const char *>(&arScan), int(sizeof arScan));
    return cEntry;
}

inline bool writeFile(const QString &arPath, const QByteArray &arData)
{
    QFile cFile(arPath);
    // A failed open skips the write; a partial write also returns false.
    return cFile.open(QIODevice::WriteOnly | QIODevice::Truncate) && cFile.write(arData) == arData.size();
}

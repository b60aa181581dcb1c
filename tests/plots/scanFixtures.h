/*
 * Builds a synthetic scan record for the plot tests: a zeroed record gets its header fields, its
 * peak list and then samples computed from the same peaks, so that curve, log and file output can
 * be checked against known numbers. Peak positions are sample indices, and the scaling is stored
 * without being applied to them.
 */
#pragma once

#include "core/tsDataZar.h"

#include <cmath>
#include <cstring>

// A gauge scan with Gaussian peaks at the given sample positions, in the record's own layout.
inline tpDataZar makeScan(quint16 anIndex, int anSamples, std::initializer_list<double> alPeaks, double adHeight = 20000.0,
                          double adScaling = 0.001)
{
    tpDataZar pScan(new tsDataZar);
    // Clears the status bits and the unused peak slots too; tests rely on that when they set a
    // single status bit or raise the peak count.
    std::memset(pScan.data(), 0, sizeof(tsDataZar));
    pScan->scan_index = anIndex;
    pScan->scaling = adScaling;
    pScan->temperature = 21.5f;
    pScan->num_samples = quint32(anSamples);
    int nPeak = 0;
    for (double dPeak : alPeaks) {
        pScan->peaks[nPeak] = dPeak;
        // The amplitude leaves out the baseline: height 1000 is stored as 1000, while the sample
        // at the peak reads 1100.
        pScan->amplitudes[nPeak] = float(adHeight);
        ++nPeak;
    }
    pScan->num_peaks = quint32(nPeak);
    // num_samples keeps the requested count, but no more than cnMaxSamples samples are written.
    for (int i = 0; i < anSamples && i < tsDataZar::cnMaxSamples; ++i) {
        // Baseline 100, to which every peak adds its bell. With height 1000 a sample one step from
        // the centre gets 100 + 1000 * exp(-0.02), rounded to 1080.
        double dValue = 100.0;
        for (double dPeak : alPeaks)
            dValue += adHeight * std::exp(-(i - dPeak) * (i - dPeak) / 50.0);
        // The cap comes before the conversion, because a larger value would not fit into qint16.
        pScan->samples[i] = qint16(std::lround(std::min(dValue, 32767.0)));
    }
    return pScan;
}

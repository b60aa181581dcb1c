#pragma once

#include <QMetaType>
#include <QSharedPointer>
#include <QtGlobal>

#include <algorithm>
#include <cstddef>
#include <type_traits>

namespace ZuzuvorIruRiv
{
// One gauge scan exactly as the gauge library delivers it and as recordings store it: copied whole,
// never built field by field. Little-endian, 8432 bytes, no implicit padding (checked below).
// Read-only once wrapped in a tpDataZar: several threads may read one record at the same time.
struct tsDataZar
{
    static constexpr int cnMaxPeaks = 16;
    static constexpr int cnMaxSamples = 4098;

    static constexpr quint32 cnStatusLaserOn = 1u << 4;
    static constexpr quint32 cnStatusTracerOn = 1u << 5;
    static constexpr quint32 cnStatusPlayback = 1u << 31;

    quint16 scan_index;
    quint16 channel;
    quint32 status;
    float inp_gain;
    float ref_gain;
    double scaling; // mm of optical path per sample
    float pressure;
    float temperature;
    quint32 num_peaks;
    quint32 padding; // belongs to the library; carried unchanged
    double peaks[cnMaxPeaks]; // positions in samples
    float amplitudes[cnMaxPeaks];
    quint32 num_samples;
    qint16 samples[cnMaxSamples];

    // The counts come from the library or a file: never trust them beyond the arrays.
    int peakCount() const { return int(std::min<quint32>(num_peaks, cnMaxPeaks)); }
    int sampleCount() const { return int(std::min<quint32>(num_samples, cnMaxSamples)); }
    double peakPositionMm(int anIndex) const { return peaks[anIndex] * scaling; }
    bool laserOn() const { return (status & cnStatusLaserOn) != 0; }
};

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the scan record is copied byte for byte in little-endian order");
static_assert(std::is_standard_layout<tsDataZar>::value && std::is_trivially_copyable<tsDataZar>::value,
              "the scan record is copied as raw bytes");
static_assert(sizeof(tsDataZar) == 8432, "recordings carry 8432 as the record length");
static_assert(offsetof(tsDataZar, scan_index) == 0, "layout");
static_assert(offsetof(tsDataZar, channel) == 2, "layout");
static_assert(offsetof(tsDataZar, status) == 4, "layout");
static_assert(offsetof(tsDataZar, inp_gain) == 8, "layout");
static_assert(offsetof(tsDataZar, ref_gain) == 12, "layout");
static_assert(offsetof(tsDataZar, scaling) == 16, "layout");
static_assert(offsetof(tsDataZar, pressure) == 24, "layout");
static_assert(offsetof(tsDataZar, temperature) == 28, "layout");
static_assert(offsetof(tsDataZar, num_peaks) == 32, "layout");
static_assert(offsetof(tsDataZar, padding) == 36, "layout");
static_assert(offsetof(tsDataZar, peaks) == 40, "layout");
static_assert(offsetof(tsDataZar, amplitudes) == 168, "layout");
static_assert(offsetof(tsDataZar, num_samples) == 232, "layout");
static_assert(offsetof(tsDataZar, samples) == 236, "layout");
} // namespace ZuzuvorIruRiv

using ZuzuvorIruRiv::tsDataZar;

// Plain delete of the record is the deleter.
typedef QSharedPointer<ZuzuvorIruRiv::tsDataZar> tpDataZar;

Q_DECLARE_METATYPE(tpDataZar)

namespace ZuzuvorIruRiv
{
// Registers "tpDataZar" by name for queued connections; the gauge interface calls it when first created.
inline int registerDataZarMetaType()
{
    return qRegisterMetaType<tpDataZar>("tpDataZar");
}
} // namespace ZuzuvorIruRiv

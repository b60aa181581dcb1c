#pragma once

// Records and scans for the engine tests, built from the record types alone.
#include <QSharedPointer>
#include <QVector>

#include <cstring>
#include <initializer_list>

#include "core/tcMeasurement.h"
#include "core/tsDataZar.h"

// A gauge record as the engine builds it: peaks at the positions (mm, amplitude 1000) and their OPDs.
inline tpMeasurement makeRecord(std::initializer_list<double> aPositions, int anType = tcMeasurement::eNone)
{
    tpMeasurement pRecord(new tcMeasurement(anType));
    double nPrevious = 0.0;
    bool bFirst = true;
    for (double nPosition : aPositions) {
        pRecord->mvActivePeaks.append(QPointF(nPosition, 1000.0));
        if (!bFirst) {
            pRecord->mvOpdList.append(nPosition - nPrevious);
            pRecord->mvOpdMap.insert(QStringLiteral("OPD%1").arg(pRecord->mvOpdList.size()), nPosition - nPrevious);
        }
        nPrevious = nPosition;
        bFirst = false;
    }
    return pRecord;
}

// Peak positions (mm) whose path differences are the given values, starting at 1.0.
inline QVector<double> positionsFromOpds(const QVector<double> &arOpds)
{
    QVector<double> vPositions{1.0};
    for (double nOpd : arOpds)
        vPositions.append(vPositions.last() + nOpd);
    return vPositions;
}

// A gauge scan with peaks at the positions (mm) for a scaling of 0.001 mm per sample.
inline tpDataZar makeScan(quint16 anIndex, quint16 anChannel, const QVector<double> &arPositionsMm,
                          float anAmplitude = 1000.0f)
{
    tpDataZar pScan(new tsDataZar);
    std::memset(pScan.data(), 0, sizeof(tsDataZar));
    pScan->scan_index = anIndex;
    pScan->channel = anChannel;
    pScan->status = tsDataZar::cnStatusLaserOn;
    pScan->scaling = 0.001;
    const int n = std::min(arPositionsMm.size(), tsDataZar::cnMaxPeaks);
    pScan->num_peaks = quint32(n);
    for (int i = 0; i < n; ++i) {
        pScan->peaks[i] = arPositionsMm.at(i) / 0.001;
        pScan->amplitudes[i] = anAmplitude;
    }
    pScan->num_samples = 0;
    return pScan;
}

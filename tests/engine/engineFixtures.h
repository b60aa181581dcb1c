#pragma once

// Records and scans for the engine tests, built from the record types alone.
#include <QFile>
#include <QSettings>
#include <QSharedPointer>
#include <QStringList>
#include <QVariantMap>
#include <QVector>

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "core/tcCameraCalibrationIface.h"
#include "core/tcLensType.h"
#include "core/tcMeasurement.h"
#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "core/tsDataZar.h"
#include "tnTestFiles.h"

// Whether the fake camera calibration below says it is calibrated.
inline bool gbFakeCalibrated = true;

// The camera calibration as far as the engine asks: calibrated or not (gbFakeCalibrated); outline positions and
// lengths pass unchanged, so the tests' outlines are millimetres.
class tcFakeCalibration : public tcCameraCalibrationIface
{
public:
    using tcCameraCalibrationIface::tcCameraCalibrationIface;
    void loadSettings(const tpSettings &) override {}
    bool isCalibrated() const override { return gbFakeCalibrated; }
    double getPixelsPerMM() const override { return 10.0; }
    QPointF mapPixelToMil(const QPointF &arPoint) const override { return arPoint; }
    QRectF mapPixelToMil(const QRectF &arRect) const override { return arRect; }
    QPointF mapMilToPixel(const QPointF &arPoint) const override { return arPoint; }
    QRectF mapMilToPixel(const QRectF &arRect) const override { return arRect; }
    QString getCalibrationFile() const override { return QString(); }
};

// Makes the platform data with the fake calibration; call before anything else makes it.
inline void installFakeCalibration()
{
    tsImagingProvider sProvider;
    sProvider.mfCreateCalibration = [](QObject *apParent) { return new tcFakeCalibration(apParent); };
    sProvider.mfShutdown = []() {};
    tcPlatformData::setImagingProvider(sProvider);
    tcPlatformData::instance();
}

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

inline QString settingsPath()
{
    return tnTestFiles::tmpDir() + QStringLiteral("/qel.ini");
}

// The array "threshold" of the current group: (offset, value) steps.
inline void writeThresholds(QSettings &arFile, const QVector<QPointF> &arSteps)
{
    arFile.beginWriteArray(QStringLiteral("threshold"));
    for (int i = 0; i < arSteps.size(); ++i) {
        arFile.setArrayIndex(i);
        arFile.setValue(QStringLiteral("offset"), arSteps.at(i).x());
        arFile.setValue(QStringLiteral("value"), arSteps.at(i).y());
    }
    arFile.endArray();
}

inline void writeSettings(const QVariantMap &arValues, const QVector<QPointF> &arThresholds = {})
{
    QFile::remove(settingsPath());
    QSettings cFile(settingsPath(), QSettings::IniFormat);
    for (auto it = arValues.constBegin(); it != arValues.constEnd(); ++it)
        cFile.setValue(it.key(), it.value());
    cFile.beginGroup(QStringLiteral("zar"));
    writeThresholds(cFile, arThresholds);
    cFile.endGroup();
}

// A lens type in its own file: two layers with group indices 1.45 and 1.40, "CT Coeffs" (0.01, 1.0), "Sag Coeffs"
// (0, 1), "PSag OOR Coeffs" (0, 0), "Diameter Coeffs" (0, 1), edge flat 0.5 and "Max CT MM" 0.6 unless the options
// say otherwise. An empty pair leaves its key out of the file.
struct tsLensOptions
{
    QStringList mlCTCoeffs{QStringLiteral("0.01"), QStringLiteral("1.0")};
    QStringList mlDiameterCoeffs{QStringLiteral("0"), QStringLiteral("1")};
    QStringList mlSagCoeffs{QStringLiteral("0"), QStringLiteral("1")};
    QStringList mlPSagOORCoeffs{QStringLiteral("0"), QStringLiteral("0")};
    double mnMaxCT = 0.6;
    int mnDiameters = 1;
    int mnLayers = 2; // the first of them, with the indices above
    QVector<QPointF> mvThresholds;
};

inline tpLensType twoLayerLens(const tsLensOptions &arOptions = tsLensOptions())
{
    const QString cPath = tnTestFiles::tmpDir() + QStringLiteral("/lenses.ini");
    QFile::remove(cPath);
    {
        QSettings cFile(cPath, QSettings::IniFormat);
        cFile.beginGroup(QStringLiteral("Two Layer"));
        cFile.beginWriteArray(QStringLiteral("coeff"));
        for (int i = 0; i < 4; ++i) {
            cFile.setArrayIndex(i);
            cFile.setValue(QStringLiteral("value"), 0.0);
        }
        cFile.endArray();
        cFile.beginWriteArray(QStringLiteral("layers"));
        const double aIndices[] = {1.45, 1.40};
        for (int i = 0; i < std::min(arOptions.mnLayers, 2); ++i) {
            cFile.setArrayIndex(i);
            cFile.setValue(QStringLiteral("groupIndex"), aIndices[i]);
        }
        cFile.endArray();
        cFile.beginWriteArray(QStringLiteral("diameters"));
        for (int i = 0; i < arOptions.mnDiameters; ++i) {
            cFile.setArrayIndex(i);
            cFile.setValue(QStringLiteral("diameterMM"), 6.0 + i);
        }
        cFile.endArray();
        const QList<QPair<const char *, QStringList>> lPairs{{"CT Coeffs", arOptions.mlCTCoeffs},
                                                            {"Sag Coeffs", arOptions.mlSagCoeffs},
                                                            {"PSag OOR Coeffs", arOptions.mlPSagOORCoeffs},
                                                            {"Diameter Coeffs", arOptions.mlDiameterCoeffs}};
        for (const auto &rPair : lPairs)
            if (!rPair.second.isEmpty())
                cFile.setValue(QLatin1String(rPair.first), rPair.second);
        cFile.setValue(QStringLiteral("Edge Flat MM"), 0.5);
        cFile.setValue(QStringLiteral("Max CT MM"), arOptions.mnMaxCT);
        writeThresholds(cFile, arOptions.mvThresholds);
        cFile.endGroup();
    }
    return tpLensType(new tcLensType(QStringLiteral("Two Layer"), tcSettings::getSettings(cPath)));
}

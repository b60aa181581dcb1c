#pragma once

#include <QMap>
#include <QMetaType>
#include <QPointF>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include "core/tcSettings.h"

class tcLensType;
typedef QSharedPointer<tcLensType> tpLensType;

// One kind of lens from the lens-types file. Read once and never changed, so lens detection may read it from
// several pool threads at once; every accessor only reads.
class tcLensType
{
public:
    // Reads the group arName of the lens-types file.
    tcLensType(const QString &arName, const tpSettings &arFile);

    tcLensType(const tcLensType &) = delete;
    tcLensType &operator=(const tcLensType &) = delete;

    QString name() const { return mcName; }

    int layerCount() const { return mcGroupIndices.size(); }
    double getGroupIndex(int anLayer) const;
    int diameterCount() const { return mcDiameters.size(); }
    double getDiameterMM(int anIndex) const;

    double getEdgeFlatMM() const { return mrEdgeFlatMM; }
    double getMaxCTMM() const { return mrMaxCTMM; }
    double getOORToleranceMM() const { return mrOORToleranceMM; }

    // Correction pairs: x is the constant term, y the factor. The diameter, sag and CT pairs always have a gain.
    QPointF getDiameterCoeffs() const { return mcDiameterCoeffs; }
    QPointF getSagCoeffs() const { return mcSagCoeffs; }
    QPointF getCTCoeffs() const { return mcCTCoeffs; }
    QPointF getPSagOORCoeffs() const { return mcPSagOORCoeffs; }

    // Empty when the lens type has its own no curve (the instrument's curve applies then).
    QVector<QPointF> getThresholds() const { return mcThresholds; }

    // The key of diameter anIndex, else the lens-wide key, else an invalid variant.
    QVariant getParam(const QString &arKey, int anIndex) const;

    QString toString() const;

    // A lens type holding a value no lens can have (not finite; a diameter, group index, gain or edge flat that
    // is not positive; an edge flat not below half the diameter) is refused: it is not offered for a group. One
    // reason per refused key, each naming the lens type and the key, as also logged when the type was read.
    bool isRefused() const { return !mcRefusals.isEmpty(); }
    QStringList refusals() const { return mcRefusals; }

    // The lens-types file version: "File Version" of the last file read, "unknown" before any and when the
    // key is absent. A null file (none configured or found) sets "unknown". GUI thread only.
    static void readFileVersion(const tpSettings &arFile);
    static QString fileVersion();

    // Array lengths beyond these are not read: a broken file must not make loading run away.
    static constexpr int kMaxLayers = 64;
    static constexpr int kMaxDiameters = 64;

private:
    enum teNeed
    {
        Finite,
        Positive,
    };
    double readNumber(tcSettings &arFile, const QString &arKey, double arDefault, teNeed aeNeed);
    void refuse(const tcSettings &arFile, const QString &arKey, const QString &arValue, const QString &arWhy);
    void readPair(tcSettings &arFile, const QString &arKey, QPointF &arPair);
    // A pair applied as offset + gain x value; missing or without gain it is the identity (0, 1).
    void readGainPair(tcSettings &arFile, const QString &arKey, QPointF &arPair);

    QString mcName;
    QVector<double> mcCoefficients;
    QVector<double> mcGroupIndices;
    QVector<double> mcDiameters;
    QPointF mcOffset;
    double mrEdgeFlatMM = 1.0;
    double mrMaxCTMM = 0.6;
    double mrOORToleranceMM = 1.0;
    QPointF mcDiameterCoeffs;
    QPointF mcSagCoeffs;
    QPointF mcCTCoeffs;
    QPointF mcPSagOORCoeffs;
    // -1: the keys written directly in the lens type's group; i >= 0: the keys of diameter i.
    QMap<int, QMap<QString, QVariant>> mcParameters;
    QVector<QPointF> mcThresholds;
    QStringList mcRefusals;
};

Q_DECLARE_METATYPE(tpLensType)

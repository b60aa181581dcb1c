#include "core/tcLensType.h"

#include <QDebug>

#include <cmath>

#include "core/tnSystem.h"

namespace
{
// Written on the GUI thread only.
QString gcFileVersion = QStringLiteral("unknown");

const QString kFileVersionKey = QStringLiteral("File Version");

// Reads the size of an array and leaves it open; sizes beyond anMax are cut with a warning.
int openArray(tcSettings &arFile, const QString &arArray, const QString &arName, int anMax)
{
    int nSize = arFile.beginReadArray(arArray);
    if (nSize > anMax) {
        qWarning() << "tcLensType::tcLensType" << arName << arArray << "has" << nSize << "entries, reading the first"
                   << anMax;
        nSize = anMax;
    }
    return qMax(nSize, 0);
}

// A number of the file; a value that is no finite number (text, "nan", an empty value) falls back to the
// default, as an absent one does.
double readNumber(tcSettings &arFile, const QString &arKey, double arDefault)
{
    bool bOk = false;
    const double rValue = arFile.storedValue(arKey, arDefault).toDouble(&bOk);
    return bOk && std::isfinite(rValue) ? rValue : arDefault;
}
} // namespace

tcLensType::tcLensType(const QString &arName, const tpSettings &arFile) : mcName(arName)
{
    tcSettings &cFile = *arFile;
    cFile.beginGroup(arName);

    const int nCoeffs = cFile.beginReadArray(QStringLiteral("coeff"));
    if (nCoeffs != 4)
        qWarning() << "tcLensType::tcLensType" << mcName << "only" << nCoeffs << "coeffs. Expected" << 4;
    for (int i = 0; i < 4; ++i) {
        double rValue = 0.0;
        if (i < nCoeffs) {
            cFile.setArrayIndex(i);
            rValue = readNumber(cFile, QStringLiteral("value"), 0.0);
        }
        mcCoefficients << rValue;
    }
    cFile.endArray();

    const int nLayers = openArray(cFile, QStringLiteral("layers"), mcName, kMaxLayers);
    for (int i = 0; i < nLayers; ++i) {
        cFile.setArrayIndex(i);
        mcGroupIndices << readNumber(cFile, QStringLiteral("groupIndex"), 0.0);
    }
    cFile.endArray();
    if (mcGroupIndices.isEmpty())
        mcGroupIndices << readNumber(cFile, QStringLiteral("refractiveIndex"), 1.0);

    const int nDiameters = openArray(cFile, QStringLiteral("diameters"), mcName, kMaxDiameters);
    for (int i = 0; i < nDiameters; ++i) {
        cFile.setArrayIndex(i);
        mcDiameters << readNumber(cFile, QStringLiteral("diameterMM"), 1.0);
        QMap<QString, QVariant> &cEntry = mcParameters[i];
        for (const QString &cKey : cFile.childKeys())
            cEntry.insert(cKey, cFile.storedValue(cKey));
    }
    cFile.endArray();
    if (mcDiameters.isEmpty())
        mcDiameters << readNumber(cFile, QStringLiteral("diameterMM"), 1.0);

    // A value that is no point (QSettings' own notation) converts to (0, 0).
    mcOffset = cFile.storedValue(QStringLiteral("offsetMM")).toPointF();
    mrEdgeFlatMM = readNumber(cFile, QStringLiteral("Edge Flat MM"), 1.0);
    mrOORToleranceMM = readNumber(cFile, QStringLiteral("OOR Tolerance MM"), 1.0);
    mrMaxCTMM = readNumber(cFile, QStringLiteral("Max CT MM"), 0.6);

    readGainPair(cFile, QStringLiteral("Diameter Coeffs"), mcDiameterCoeffs);
    readGainPair(cFile, QStringLiteral("Sag Coeffs"), mcSagCoeffs);
    readGainPair(cFile, QStringLiteral("CT Coeffs"), mcCTCoeffs);
    readPair(cFile, QStringLiteral("PSag OOR Coeffs"), mcPSagOORCoeffs);

    // Lens detection asks for its parameters by name; every key of the group is one.
    QMap<QString, QVariant> &cLensWide = mcParameters[-1];
    for (const QString &cKey : cFile.childKeys())
        cLensWide.insert(cKey, cFile.storedValue(cKey));

    const int nThresholds = cFile.beginReadArray(QStringLiteral("threshold"));
    cFile.endArray();
    if (nThresholds > 0)
        mcThresholds = tnSystem::loadThresholdCurve(arFile);

    cFile.endGroup();
}

void tcLensType::readPair(tcSettings &arFile, const QString &arKey, QPointF &arPair)
{
    QPointF cPair;
    if (!arFile.pointValue(arKey, cPair)) {
        qWarning() << "tcLensType::tcLensType"
                   << "error loading " << arKey;
        cPair = QPointF();
    }
    arPair = cPair;
}

void tcLensType::readGainPair(tcSettings &arFile, const QString &arKey, QPointF &arPair)
{
    // Applied as offset + gain x value: a pair without gain would turn every value into its offset (a diameter
    // of 0, a CT that passes every maximum). Such a pair, or none, leaves the values as measured.
    QPointF cPair;
    if (!arFile.pointValue(arKey, cPair)) {
        qWarning().noquote() << QStringLiteral("Lens type %1: \"%2\" missing or no pair; values taken as measured")
                                    .arg(mcName, arKey);
        cPair = QPointF(0.0, 1.0);
    } else if (std::fabs(cPair.y()) <= 1e-12) {
        qWarning().noquote() << QStringLiteral("Lens type %1: \"%2\" (%3, %4) have no gain; values taken as measured")
                                    .arg(mcName, arKey)
                                    .arg(cPair.x())
                                    .arg(cPair.y());
        cPair = QPointF(0.0, 1.0);
    }
    arPair = cPair;
}

double tcLensType::getGroupIndex(int anLayer) const
{
    if (anLayer < 0 || anLayer >= mcGroupIndices.size()) {
        qWarning() << "tcLensType::getGroupIndex"
                   << "Layer (" << anLayer << ") not found [" << mcGroupIndices.size() << " layers]";
        return 0.0;
    }
    return mcGroupIndices.at(anLayer);
}

double tcLensType::getDiameterMM(int anIndex) const
{
    if (anIndex < 0 || anIndex >= mcDiameters.size())
        return 0.0;
    return mcDiameters.at(anIndex);
}

QVariant tcLensType::getParam(const QString &arKey, int anIndex) const
{
    // constFind: the lookup runs on several threads at once and must not insert.
    const auto it = mcParameters.constFind(anIndex);
    if (it != mcParameters.constEnd()) {
        const auto cValue = it->constFind(arKey);
        if (cValue != it->constEnd())
            return *cValue;
    }
    const auto cLensWide = mcParameters.constFind(-1);
    if (cLensWide != mcParameters.constEnd()) {
        const auto cValue = cLensWide->constFind(arKey);
        if (cValue != cLensWide->constEnd())
            return *cValue;
    }
    return QVariant();
}

QString tcLensType::toString() const
{
    QString cText = mcName;
    for (int i = 0; i < mcCoefficients.size(); ++i)
        cText += QStringLiteral(" C%1=%2").arg(i).arg(mcCoefficients.at(i));
    cText += QStringLiteral(" D(mm) =");
    for (int i = 0; i < mcDiameters.size(); ++i) {
        if (i > 0)
            cText += QLatin1Char(',');
        cText += QStringLiteral(" %1").arg(mcDiameters.at(i));
    }
    cText += QStringLiteral("P =%1,%2mm").arg(mcOffset.x()).arg(mcOffset.y());
    cText += QStringLiteral(" RI=[%1]").arg(mcGroupIndices.size());
    for (int i = 0; i < mcGroupIndices.size(); ++i) {
        if (i > 0)
            cText += QLatin1Char(',');
        cText += QStringLiteral(" %1").arg(mcGroupIndices.at(i));
    }
    cText += QStringLiteral(" EF=%1mm").arg(mrEdgeFlatMM);
    cText += QStringLiteral("mCT=%1mm").arg(mrMaxCTMM);
    cText += QStringLiteral(" OT=%1mm").arg(mrOORToleranceMM);
    cText += QStringLiteral(" DC=%1,%2").arg(mcDiameterCoeffs.x()).arg(mcDiameterCoeffs.y());
    cText += QStringLiteral(" SC=%1,%2").arg(mcSagCoeffs.x()).arg(mcSagCoeffs.y());
    cText += QStringLiteral(" TC=%1,%2").arg(mcCTCoeffs.x()).arg(mcCTCoeffs.y());
    cText += QStringLiteral(" PO=%1,%2").arg(mcPSagOORCoeffs.x()).arg(mcPSagOORCoeffs.y());
    return cText;
}

void tcLensType::readFileVersion(const tpSettings &arFile)
{
    gcFileVersion = arFile ? arFile->storedValue(kFileVersionKey, QStringLiteral("unknown")).toString()
                           : QStringLiteral("unknown");
}

QString tcLensType::fileVersion()
{
    return gcFileVersion;
}

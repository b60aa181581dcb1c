/*
 * Reads one lens type from its group of the settings file, checks its values and answers queries
 * about them. The constructor goes through the group section by section, with readNumber, readPair
 * and readGainPair fetching and checking values. A bad value does not stop the reading: refuse
 * logs and collects the reason, and the object is completed all the same, so its user has to ask
 * isRefused. The settings object holds the current group and array as state, so each begin call
 * must be matched by its end call before the next section is read.
 */
#include "core/tcLensType.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

#include "core/tnSystem.h"

namespace
{
QString pairText(const QPointF &arPair)
{
    return QStringLiteral("%1, %2").arg(arPair.x()).arg(arPair.y());
}

// Written on the GUI thread only.
QString gcFileVersion = QStringLiteral("unknown");

const QString kFileVersionKey = QStringLiteral("File Version");

// Reads the size of an array and leaves it open; sizes beyond anMax are cut with a warning.
int openArray(tcSettings &arFile, const QString &arArray, const QString &arName, int anMax)
{
    // The array is open from here on, even when it is empty, so the caller must call endArray in
    // every case.
    int nSize = arFile.beginReadArray(arArray);
    if (nSize > anMax) {
        qWarning() << "tcLensType::tcLensType" << arName << arArray << "has" << nSize << "entries, reading the first"
                   << anMax;
        nSize = anMax;
    }
    return qMax(nSize, 0);
}

} // namespace

void tcLensType::refuse(const tcSettings &arFile, const QString &arKey, const QString &arValue, const QString &arWhy)
{
    // The key as the file's editor sees it: inside the lens type's group, array entries included ("layers/2/groupIndex").
    const QString cGroup = arFile.group().mid(mcName.size() + 1);
    // For a lens type "A" and the current group "A/layers/2", cGroup is "layers/2" and the key
    // reads "layers/2/groupIndex"; directly in the group "A", cGroup is empty and the key stands
    // alone.
    const QString cKey = cGroup.isEmpty() ? arKey : cGroup + QLatin1Char('/') + arKey;
    const QString cReason = QStringLiteral("Lens type %1: \"%2\" = \"%3\" %4; the lens type is refused").arg(mcName, cKey, arValue, arWhy);
    qWarning().noquote() << cReason;
    mcRefusals << cReason;
}

double tcLensType::readNumber(tcSettings &arFile, const QString &arKey, double arDefault, teNeed aeNeed)
{
    // Absent, the key's default applies. Present, it is a finite number or the lens type is refused: a lens type
    // that measures with a value no lens can have is worse than one that is not offered.
    double rValue = arDefault;
    if (arFile.contains(arKey)) {
        const QVariant cStored = arFile.storedValue(arKey);
        bool bOk = false;
        rValue = cStored.toDouble(&bOk);
        if (!bOk || !std::isfinite(rValue)) {
            // A value stored as a list does not convert to a number either; joining its parts
            // shows all of it in the message.
            refuse(arFile, arKey, cStored.toStringList().join(QStringLiteral(", ")), QStringLiteral("is no finite number"));
            // Returning here skips the check for a positive value, so a key gets one reason at
            // most.
            return arDefault;
        }
    }
    // The default is checked too, which makes some keys mandatory: a layer without "groupIndex"
    // yields 0.0 and is refused with an empty value, while an absent "refractiveIndex" yields 1.0
    // and passes. The value that failed is still returned and stored.
    if (aeNeed == Positive && !(rValue > 0.0))
        refuse(arFile, arKey, arFile.contains(arKey) ? QString::number(rValue) : QString(), QStringLiteral("is not positive"));
    return rValue;
}

tcLensType::tcLensType(const QString &arName, const tpSettings &arFile) : mcName(arName)
{
    tcSettings &cFile = *arFile;
    cFile.beginGroup(arName);

    const int nCoeffs = cFile.beginReadArray(QStringLiteral("coeff"));
    if (nCoeffs != 4)
        qWarning() << "tcLensType::tcLensType" << mcName << "only" << nCoeffs << "coeffs. Expected" << 4;
    // The list always gets four coefficients: with two entries in the file, the third and fourth
    // are 0.0, and entries beyond the fourth are not read.
    for (int i = 0; i < 4; ++i) {
        double rValue = 0.0;
        if (i < nCoeffs) {
            cFile.setArrayIndex(i);
            rValue = readNumber(cFile, QStringLiteral("value"), 0.0, Finite);
        }
        mcCoefficients << rValue;
    }
    cFile.endArray();

    const int nLayers = openArray(cFile, QStringLiteral("layers"), mcName, kMaxLayers);
    for (int i = 0; i < nLayers; ++i) {
        cFile.setArrayIndex(i);
        mcGroupIndices << readNumber(cFile, QStringLiteral("groupIndex"), 0.0, Positive);
    }
    cFile.endArray();
    // Without layers the lens counts as a single layer with the lens-wide index, so layerCount is
    // at least 1.
    if (mcGroupIndices.isEmpty())
        mcGroupIndices << readNumber(cFile, QStringLiteral("refractiveIndex"), 1.0, Positive);

    const int nDiameters = openArray(cFile, QStringLiteral("diameters"), mcName, kMaxDiameters);
    for (int i = 0; i < nDiameters; ++i) {
        cFile.setArrayIndex(i);
        mcDiameters << readNumber(cFile, QStringLiteral("diameterMM"), 1.0, Positive);
        // All keys of the entry are kept under the diameter's index, including ones this class
        // does not read itself, so that getParam can find them by name.
        QMap<QString, QVariant> &cEntry = mcParameters[i];
        for (const QString &cKey : cFile.childKeys())
            cEntry.insert(cKey, cFile.storedValue(cKey));
    }
    cFile.endArray();
    // This also guarantees a non-empty list for the min_element call below, whose result is
    // dereferenced without a check.
    if (mcDiameters.isEmpty())
        mcDiameters << readNumber(cFile, QStringLiteral("diameterMM"), 1.0, Positive);

    // A value that is no point (QSettings' own notation) converts to (0, 0).
    mcOffset = cFile.storedValue(QStringLiteral("offsetMM")).toPointF();
    const QString cEdgeFlatKey = QStringLiteral("Edge Flat MM");
    if (cFile.contains(cEdgeFlatKey)) {
        // The flat runs in from the edge: it is positive and leaves part of the smallest diameter inside it.
        const int nRefused = mcRefusals.size();
        mrEdgeFlatMM = readNumber(cFile, cEdgeFlatKey, 1.0, Positive);
        const double rSmallest = *std::min_element(mcDiameters.cbegin(), mcDiameters.cend());
        // An unchanged count of refusals means readNumber accepted the value, so one already
        // refused gets no second reason. With a smallest diameter of 60, a flat of 29.9 passes and
        // one of 30 is refused.
        if (mcRefusals.size() == nRefused && !(mrEdgeFlatMM < rSmallest / 2.0))
            refuse(cFile, cEdgeFlatKey, QString::number(mrEdgeFlatMM),
                   QStringLiteral("is not below half the diameter (%1 mm)").arg(rSmallest));
    }
    // Both limits only have to be finite; zero and negative values are accepted.
    mrOORToleranceMM = readNumber(cFile, QStringLiteral("OOR Tolerance MM"), 1.0, Finite);
    mrMaxCTMM = readNumber(cFile, QStringLiteral("Max CT MM"), 0.6, Finite);

    readGainPair(cFile, QStringLiteral("Diameter Coeffs"), mcDiameterCoeffs);
    readGainPair(cFile, QStringLiteral("Sag Coeffs"), mcSagCoeffs);
    readGainPair(cFile, QStringLiteral("CT Coeffs"), mcCTCoeffs);
    // No gain is required of this pair, and a missing one becomes (0, 0) instead of the identity.
    readPair(cFile, QStringLiteral("PSag OOR Coeffs"), mcPSagOORCoeffs);

    // Lens detection asks for its parameters by name; every key of the group is one.
    QMap<QString, QVariant> &cLensWide = mcParameters[-1];
    // The arrays are closed again at this point, so childKeys lists the keys written directly in
    // the lens type's group.
    for (const QString &cKey : cFile.childKeys())
        cLensWide.insert(cKey, cFile.storedValue(cKey));

    // The array is opened only to learn its size; the curve itself is loaded while the lens type's
    // group is still open. Without entries mcThresholds stays empty.
    const int nThresholds = cFile.beginReadArray(QStringLiteral("threshold"));
    cFile.endArray();
    if (nThresholds > 0)
        mcThresholds = tnSystem::loadThresholdCurve(arFile);

    // The settings object is shared with the caller and must be back in the group it was in
    // before.
    cFile.endGroup();
}

// An unreadable pair only logs a warning, while one that is not finite refuses the lens type;
// either way (0, 0) is stored.
void tcLensType::readPair(tcSettings &arFile, const QString &arKey, QPointF &arPair)
{
    QPointF cPair;
    if (!arFile.pointValue(arKey, cPair)) {
        qWarning() << "tcLensType::tcLensType"
                   << "error loading " << arKey;
        cPair = QPointF();
    } else if (!std::isfinite(cPair.x()) || !std::isfinite(cPair.y())) {
        refuse(arFile, arKey, pairText(cPair), QStringLiteral("is no pair of finite numbers"));
        cPair = QPointF();
    }
    arPair = cPair;
}

void tcLensType::readGainPair(tcSettings &arFile, const QString &arKey, QPointF &arPair)
{
    // Applied as offset + gain x value. Missing, it leaves the values as measured; present, its gain is positive
    // (one of 0 would turn every value into the offset: a diameter of 0, a CT that passes every maximum).
    QPointF cPair;
    if (!arFile.pointValue(arKey, cPair)) {
        qWarning().noquote() << QStringLiteral("Lens type %1: \"%2\" missing or no pair; values taken as measured")
                                    .arg(mcName, arKey);
        // With offset 0 and gain 1, a value of 60 stays 0 + 1 x 60 = 60.
        cPair = QPointF(0.0, 1.0);
    } else if (!std::isfinite(cPair.x()) || !std::isfinite(cPair.y())) {
        refuse(arFile, arKey, pairText(cPair), QStringLiteral("is no pair of finite numbers"));
        cPair = QPointF(0.0, 1.0);
    } else if (!(cPair.y() > 0.0)) {
        refuse(arFile, arKey, pairText(cPair), QStringLiteral("has no positive gain"));
        cPair = QPointF(0.0, 1.0);
    }
    arPair = cPair;
}

// Layers count from 0. An index out of range gives 0.0, a value that no layer of an accepted lens
// type has.
double tcLensType::getGroupIndex(int anLayer) const
{
    if (anLayer < 0 || anLayer >= mcGroupIndices.size()) {
        qWarning() << "tcLensType::getGroupIndex"
                   << "Layer (" << anLayer << ") not found [" << mcGroupIndices.size() << " layers]";
        return 0.0;
    }
    return mcGroupIndices.at(anLayer);
}

// Gives 0.0 for an index out of range, like getGroupIndex, but without a warning.
double tcLensType::getDiameterMM(int anIndex) const
{
    if (anIndex < 0 || anIndex >= mcDiameters.size())
        return 0.0;
    return mcDiameters.at(anIndex);
}

// A key of the diameter hides the lens-wide key of the same name. An anIndex without an entry of
// its own, such as one past the last diameter, goes straight to the lens-wide keys.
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

// Puts all values on one line; the number in brackets after RI is the layer count, followed by the
// group indices.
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

// Replaces the version kept for the whole program, whichever lens types were read before.
void tcLensType::readFileVersion(const tpSettings &arFile)
{
    gcFileVersion = arFile ? arFile->storedValue(kFileVersionKey, QStringLiteral("unknown")).toString()
                           : QStringLiteral("unknown");
}

QString tcLensType::fileVersion()
{
    return gcFileVersion;
}

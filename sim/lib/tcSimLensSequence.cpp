/*
 * Steps a simulated instrument through a list of lenses by writing their values into the shared
 * world, and works out from that same world what a measurement should give. Input from a file or
 * an array goes through one check before the first lens is applied; next() then moves on lens by
 * lens. The world holds the values in force, while this class keeps the list, the position and the
 * timer that ends the gap between two lenses. truth() reads the world and not the list, so a value
 * changed there by other means counts too.
 */
#include "sim/lib/tcSimLensSequence.h"

#include <QFile>
#include <QJsonDocument>
#include <QTimer>

#include <cmath>

#include "sim/lib/tcSimWorld.h"

namespace
{
// Lens keys and the world values they set.
const struct
{
    // The table both checks and applies: load() refuses a key that has no entry here, and apply()
    // sets the values in this order.
    const char *mpKey;
    const char *mpWorld;
} caKeys[] = {{"ct", "lens.ct"},       {"psag", "lens.psag"},   {"diameter", "lens.diameter"},
              {"oor", "lens.oor"},     {"angle", "lens.angle"}, {"groupIndex", "lens.groupIndex"},
              {"x", "lens.x"},         {"y", "lens.y"},         {"ct2", "lens.ct2"},
              {"groupIndex2", "lens.groupIndex2"},              {"type", "lens.type"}};

constexpr qint64 cnMaxFile = 1 << 20;
constexpr int cnMaxLenses = 1000;
} // namespace

tcSimLensSequence::tcSimLensSequence(tcSimWorld *apWorld, QObject *apParent)
    : QObject(apParent), mpWorld(apWorld), mpGap(new QTimer(this))
{
    // One shot for each gap; a repeating timer would keep putting the lens back after something
    // else had cleared lens.present.
    mpGap->setSingleShot(true);
    connect(mpGap, &QTimer::timeout, this, [this] { mpWorld->set(QStringLiteral("lens.present"), true); });
}

bool tcSimLensSequence::load(const QJsonArray &arLenses, QString *apError)
{
    auto fail = [&](const QString &arWhy) {
        if (apError)
            *apError = arWhy;
        return false;
    };
    if (arLenses.isEmpty() || arLenses.size() > cnMaxLenses)
        return fail(QStringLiteral("a lens sequence holds 1 to %1 lenses").arg(cnMaxLenses));
    QVector<QJsonObject> cLenses;
    for (int n = 0; n < arLenses.size(); ++n) {
        if (!arLenses.at(n).isObject())
            return fail(QStringLiteral("lens %1 is not an object").arg(n));
        // An empty object passes, since no key is required; that lens leaves the world's values as
        // they are.
        const QJsonObject cLens = arLenses.at(n).toObject();
        for (auto cIt = cLens.begin(); cIt != cLens.end(); ++cIt) {
            bool bKnown = false;
            for (const auto &rKey : caKeys) {
                if (cIt.key() != QLatin1String(rKey.mpKey))
                    continue;
                bKnown = true;
                const QString cName = QLatin1String(rKey.mpWorld);
                if (!cIt.value().isDouble() || !std::isfinite(cIt.value().toDouble()))
                    return fail(QStringLiteral("lens %1: \"%2\" is not a number").arg(n).arg(cIt.key()));
                double dMin = 0.0, dMax = 0.0;
                const double dValue = cIt.value().toDouble();
                // A value for which the world gives no range is accepted as it is; both limits
                // themselves are allowed.
                if (mpWorld->range(cName, dMin, dMax) && (dValue < dMin || dValue > dMax))
                    return fail(QStringLiteral("lens %1: \"%2\" must lie in %3..%4").arg(n).arg(cIt.key()).arg(dMin).arg(dMax));
            }
            if (!bKnown)
                return fail(QStringLiteral("lens %1: unknown value \"%2\"").arg(n).arg(cIt.key()));
        }
        cLenses << cLens;
    }
    // A gap still running from the former list would otherwise set lens.present later on, whatever
    // had happened in between.
    mpGap->stop();
    mcLenses = cLenses;
    mnCurrent = 0;
    // Missing keys are not reset: if one lens sets "ct2" and the following one omits it, the
    // second layer stays. A lens that is to be single-layer after such a one must say "ct2" 0.
    apply(mcLenses.first(), nullptr);
    mpWorld->set(QStringLiteral("lens.present"), true);
    return true;
}

bool tcSimLensSequence::loadFile(const QString &arPath, QString *apError)
{
    QFile cFile(arPath);
    // The size is checked before reading, so an oversized file is never pulled into memory;
    // exactly 1048576 bytes still pass.
    if (!cFile.open(QIODevice::ReadOnly) || cFile.size() > cnMaxFile) {
        if (apError)
            *apError = QStringLiteral("cannot read lens sequence %1").arg(arPath);
        return false;
    }
    QJsonParseError sError;
    const QJsonDocument cDoc = QJsonDocument::fromJson(cFile.readAll(), &sError);
    if (!cDoc.isArray()) {
        if (apError)
            *apError = QStringLiteral("%1: not a JSON list of lenses (%2)").arg(arPath, sError.errorString());
        return false;
    }
    return load(cDoc.array(), apError);
}

bool tcSimLensSequence::next(int anGapMs, QString *apError)
{
    // Position -1 means nothing is loaded. With 3 lenses and position 2, 2 + 1 >= 3 refuses the
    // step and leaves the last lens in place.
    if (mnCurrent < 0 || mnCurrent + 1 >= mcLenses.size()) {
        if (apError)
            *apError = QStringLiteral("no lens left in the sequence");
        return false;
    }
    ++mnCurrent;
    mpGap->stop();
    // The holder is emptied before the values change, so the old lens is never seen present with
    // values of the new one. With a gap the new values are already in the world while lens.present
    // is still false.
    mpWorld->set(QStringLiteral("lens.present"), false);
    apply(mcLenses.at(mnCurrent), nullptr);
    if (anGapMs > 0)
        mpGap->start(anGapMs);
    else
        mpWorld->set(QStringLiteral("lens.present"), true);
    return true;
}

// Stops at the first value the world refuses, and those set before it stay set. Keys whose world
// value is not declared are skipped without an error.
bool tcSimLensSequence::apply(const QJsonObject &arLens, QString *apError)
{
    for (const auto &rKey : caKeys) {
        const QString cName = QLatin1String(rKey.mpWorld);
        if (arLens.contains(QLatin1String(rKey.mpKey)) && mpWorld->has(cName)
            && !mpWorld->set(cName, arLens.value(QLatin1String(rKey.mpKey)).toDouble(), apError))
            return false;
    }
    return true;
}

QJsonObject tcSimLensSequence::truth() const
{
    const int nType = int(std::lround(mpWorld->number(QStringLiteral("lens.type"))));
    // A type number outside the list, or an empty list, falls back to the defaults: own indices,
    // gain 1 and offset 0.
    const tsSimLensType sType = nType >= 0 && nType < mvTypes.size() ? mvTypes.at(nType) : tsSimLensType();
    // The gauge sees optical thickness; the application divides each layer by the type's index, not the lens's own.
    const double adLayerCt[2] = {mpWorld->number(QStringLiteral("lens.ct")), mpWorld->number(QStringLiteral("lens.ct2"))};
    const double adLayerIndex[2] = {mpWorld->number(QStringLiteral("lens.groupIndex")),
                                    mpWorld->number(QStringLiteral("lens.groupIndex2"))};
    double dCt = 0.0;
    for (int n = 0; n < 2; ++n) {
        // Example: a layer of 0.14 mm with index 1.5, measured as a type with index 1.4, is
        // reported as 0.14 * 1.5 / 1.4 = 0.15 mm. A layer for which the type has no index uses its
        // own, so the indices cancel out.
        const double dTypeIndex = n < sType.mvGroupIndices.size() ? sType.mvGroupIndices.at(n) : adLayerIndex[n];
        dCt += adLayerCt[n] * adLayerIndex[n] / dTypeIndex;
    }
    dCt = sType.mcCT.x() + sType.mcCT.y() * dCt;
    // The outline's semi-axes differ by half the out-of-roundness: 2 (a - b) is the out-of-roundness itself.
    const double dOor = mpWorld->number(QStringLiteral("lens.oor"));
    const double dPSag = sType.mcSag.x() + sType.mcSag.y() * mpWorld->number(QStringLiteral("lens.psag")) +
                         sType.mcPSagOOR.x() + dOor * sType.mcPSagOOR.y();
    // Every nominal diameter finds the one edge of the lens: its mean diameter with the type's correction.
    const double dDiameter = sType.mcDiameter.x() + sType.mcDiameter.y() * mpWorld->number(QStringLiteral("lens.diameter"));
    QJsonArray cDiameters;
    // At least one diameter is reported, even for a type without nominal diameters.
    for (int n = 0; n < std::max(1, int(sType.mvDiametersMm.size())); ++n)
        cDiameters.append(dDiameter);
    // Base curve: the sphere through the sag at the edge of the optical zone.
    const double dH = dDiameter / 2.0 - sType.mdEdgeFlat;
    // For sag s and half chord h the radius is (s² + h²) / 2s. Diameter 14.0 and edge flat 0.1
    // give h = 6.9; with s = 3.0 that is (9 + 47.61) / 6 = 9.435 mm. A sag of zero or less has no
    // such sphere and gives 0.
    const double dBce = dPSag > 0.0 ? (dPSag * dPSag + dH * dH) / (2.0 * dPSag) : 0.0;
    return QJsonObject{
        {QStringLiteral("index"), mnCurrent},
        {QStringLiteral("present"), mpWorld->flag(QStringLiteral("lens.present"))},
        {QStringLiteral("ct_mm"), dCt},
        {QStringLiteral("psag_mm"), dPSag},
        {QStringLiteral("asag_mm"), dCt + dPSag},
        {QStringLiteral("bce_mm"), dBce},
        {QStringLiteral("diameters_mm"), cDiameters},
        {QStringLiteral("oor_mm"), dOor},
        {QStringLiteral("centre_mm"),
         QJsonArray{mpWorld->number(QStringLiteral("lens.x")), mpWorld->number(QStringLiteral("lens.y"))}},
    };
}

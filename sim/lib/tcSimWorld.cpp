#include "sim/lib/tcSimWorld.h"

#include <cmath>

tcSimWorld::tcSimWorld(QObject *apParent) : QObject(apParent)
{
    // Stage (mm), within the travel of the default stage pair.
    declare(QStringLiteral("stage.x"), 12.0, 0.0, 25.0);
    declare(QStringLiteral("stage.y"), 12.0, 0.0, 25.0);
    // The lens in its holder: centre in stage coordinates (mm), outline and thickness (mm).
    declare(QStringLiteral("lens.present"), true);
    declare(QStringLiteral("lens.x"), 12.0, 0.0, 25.0);
    declare(QStringLiteral("lens.y"), 12.0, 0.0, 25.0);
    declare(QStringLiteral("lens.diameter"), 12.0, 1.0, 25.0); // 1832 px at the camera's 152.7 px/mm: the whole edge in a 2048-px frame
    declare(QStringLiteral("lens.ct"), 0.1, 0.01, 2.0);
    declare(QStringLiteral("lens.groupIndex"), 1.4, 1.0, 3.0);
    // A second layer on the first (thickness 0: none), and the lens type the lens is measured as.
    declare(QStringLiteral("lens.ct2"), 0.0, 0.0, 2.0);
    declare(QStringLiteral("lens.groupIndex2"), 1.38, 1.0, 3.0);
    declare(QStringLiteral("lens.type"), 0, 0, 1);
    // The diameter-verification artifact in place of the lens: a perfectly round opaque-edged disc (mm).
    declare(QStringLiteral("artifact.present"), false);
    declare(QStringLiteral("artifact.diameter"), 10.0, 1.0, 25.0);
    // Lighting brightness in tenths of a percent.
    declare(QStringLiteral("lighting.on"), true);
    declare(QStringLiteral("lighting.brightness"), 400, 0, 1000);
    // Gauge measurement laser and alignment beam.
    declare(QStringLiteral("laser.on"), false);
    declare(QStringLiteral("laser.alignment"), false);
    // Temperatures in degrees Celsius.
    declare(QStringLiteral("temp.ambient"), 22.0, -20.0, 80.0);
    declare(QStringLiteral("temp.lensHolder"), 22.0, -20.0, 80.0);
}

void tcSimWorld::declare(const QString &arName, const QVariant &arStart, double adMin, double adMax)
{
    if (mcValues.contains(arName))
        return;
    tsEntry sEntry;
    sEntry.mcValue = arStart;
    sEntry.mnType = arStart.userType();
    sEntry.mdMin = adMin;
    sEntry.mdMax = adMax;
    mcValues.insert(arName, sEntry);
}

QVariant tcSimWorld::value(const QString &arName) const
{
    return mcValues.value(arName).mcValue;
}

bool tcSimWorld::set(const QString &arName, const QVariant &arValue, QString *apError)
{
    auto fail = [&](const QString &arWhy) {
        if (apError)
            *apError = arWhy;
        return false;
    };
    auto cIt = mcValues.find(arName);
    if (cIt == mcValues.end())
        return fail(QStringLiteral("unknown world value \"%1\"").arg(arName));
    QVariant cValue = arValue;
    const bool bNumber = cIt->mnType == QMetaType::Int || cIt->mnType == QMetaType::Double;
    if (cIt->mnType == QMetaType::Bool && cValue.userType() == QMetaType::QString) {
        const QString cText = cValue.toString();
        if (cText != QLatin1String("true") && cText != QLatin1String("false"))
            return fail(QStringLiteral("\"%1\" needs true or false").arg(arName));
        cValue = cText == QLatin1String("true");
    }
    if (!cValue.convert(cIt->mnType))
        return fail(QStringLiteral("\"%1\" cannot take %2").arg(arName, arValue.toString()));
    if (bNumber) {
        const double dValue = cValue.toDouble();
        if (!std::isfinite(dValue) || dValue < cIt->mdMin || dValue > cIt->mdMax)
            return fail(QStringLiteral("\"%1\" must lie in %2..%3").arg(arName).arg(cIt->mdMin).arg(cIt->mdMax));
        if (cIt->mnType == QMetaType::Int && std::floor(arValue.toDouble()) != arValue.toDouble())
            return fail(QStringLiteral("\"%1\" needs a whole number").arg(arName));
    }
    if (cIt->mcValue == cValue)
        return true;
    cIt->mcValue = cValue;
    emit valueChanged(arName, cValue);
    return true;
}

void tcSimWorld::setStagePosition(double adX, double adY)
{
    set(QStringLiteral("stage.x"), adX);
    set(QStringLiteral("stage.y"), adY);
}

bool tcSimWorld::range(const QString &arName, double &arMin, double &arMax) const
{
    const auto cIt = mcValues.constFind(arName);
    if (cIt == mcValues.constEnd() || (cIt->mnType != QMetaType::Int && cIt->mnType != QMetaType::Double))
        return false;
    arMin = cIt->mdMin;
    arMax = cIt->mdMax;
    return true;
}

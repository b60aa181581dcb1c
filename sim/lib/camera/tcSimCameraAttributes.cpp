/*
 * Holds a simulated camera's attributes in one list and answers reads and writes of them by name,
 * with the status codes of the wire protocol. get and set look the attribute up, test access and
 * type, and then convert between the stored double or text and the wire's bytes. The limits of the
 * ROI attributes are worked out from one another at the time of the call. While the camera is
 * configured, set refuses the attributes marked as locked. Brightness and frame rate are derived
 * from the stored numbers when asked for.
 */
#include "sim/lib/camera/tcSimCameraAttributes.h"

#include <cmath>

using namespace tnSimCameraWire;

namespace
{
const char *const cpExposureTime = "CameraAttributes::AcquisitionControl::ExposureTime";
const char *const cpExposureTimeAbs = "CameraAttributes::AcquisitionTrigger::ExposureTimeAbs";

bool isNumeric(teValueType aeType)
{
    return aeType == eU32 || aeType == eI64 || aeType == eF64 || aeType == eEnum || aeType == eBool || aeType == eCommand;
}

// Whether a value of the wire type aeWire may be read from or written to an attribute of type aeAttribute.
bool compatible(teValueType aeAttribute, teValueType aeWire)
{
    // Text goes with text alone, and a blob with no wire type at all, not even eBlob.
    if (aeAttribute == eString)
        return aeWire == eString;
    if (aeAttribute == eBlob || aeWire == eString || aeWire == eBlob)
        return false;
    // An enumeration on the wire needs an enumeration attribute, but the reverse is looser: an
    // enumeration can also be read or written as a plain number, its item index.
    if (aeWire == eEnum)
        return aeAttribute == eEnum;
    return isNumeric(aeAttribute) && isNumeric(aeWire);
}
} // namespace

tcSimCameraAttributes::tcSimCameraAttributes()
{
    restoreDefaults();
}

// Replaces the whole list, so pointers obtained from find or findWritable before the call no
// longer hold.
void tcSimCameraAttributes::restoreDefaults()
{
    const QStringList cAuto{QStringLiteral("Off"), QStringLiteral("Once"), QStringLiteral("Continuous")};
    auto numeric = [](const char *apName, teValueType aeType, double adValue, double adMin, double adMax, double adInc,
                      bool abWritable = true, bool abLocked = false, int anVisibility = 4096) {
        return tsAttribute{QLatin1String(apName), aeType, true, abWritable, anVisibility, adValue, adMin, adMax, adInc,
                           QString(), QStringList(), true, abLocked};
    };
    auto enumeration = [](const char *apName, const QStringList &arItems, int anValue, bool abLocked = false) {
        return tsAttribute{QLatin1String(apName), eEnum, true, true, 4096, double(anValue), 0.0, double(arItems.size() - 1),
                           1.0, QString(), arItems, true, abLocked};
    };
    auto text = [](const char *apName, const QString &arText, bool abWritable) {
        return tsAttribute{QLatin1String(apName), eString, true, abWritable, 4096, 0.0, 0.0, 0.0, 0.0, arText, QStringList(), true, false};
    };
    // The order here is the order in which all() lists them. The maxima given for Width, Height
    // and the offsets are replaced by limits() whenever a limit is asked for or a value checked.
    mcAttributes = {
        numeric("PacketSize", eU32, 1500, 576, 9000, 4, true, true),
        numeric("Width", eU32, 2048, 16, cnSensorWidth, 16, true, true),
        numeric("Height", eU32, 2048, 16, cnSensorHeight, 2, true, true),
        numeric("OffsetX", eU32, 200, 0, cnSensorWidth - 16, 8, true, true),
        numeric("OffsetY", eU32, 0, 0, cnSensorHeight - 16, 2, true, true),
        numeric("CameraAttributes::ImageFormatControl::SensorWidth", eU32, cnSensorWidth, cnSensorWidth, cnSensorWidth, 1, false),
        numeric("CameraAttributes::ImageFormatControl::SensorHeight", eU32, cnSensorHeight, cnSensorHeight, cnSensorHeight, 1, false),
        enumeration("CameraAttributes::ImageFormatControl::PixelFormat", {QStringLiteral("Mono8")}, 0, true),
        numeric("CameraAttributes::ImageFormatControl::ReverseX", eBool, 0, 0, 1, 1),
        enumeration("CameraAttributes::AnalogControl::GainAuto", cAuto, 0),
        numeric("CameraAttributes::AnalogControl::Gain", eF64, 0.0, 0.0, 24.0, 0.0),
        enumeration("CameraAttributes::AcquisitionControl::ExposureAuto", cAuto, 0),
        numeric(cpExposureTime, eF64, 500.0, 10.0, 1e6, 0.0),
        numeric(cpExposureTimeAbs, eI64, 500, 10, 1000000, 1),
        numeric("CameraAttributes::AcquisitionTrigger::AcquisitionFrameRateAbs", eF64, 25.0, 1.0, 25.0, 0.0),
        numeric("CameraAttributes::AcquisitionTrigger::AcquisitionFrameRateEnable", eBool, 0, 0, 1, 1),
        numeric("CameraAttributes::DeviceInformation::DeviceTemperature", eF64, 41.5, -40.0, 120.0, 0.0, false, false, 8192),
        text("CameraAttributes::DeviceInformation::DeviceModelName", QStringLiteral("KV-2448M"), false),
        text("CameraAttributes::DeviceInformation::DeviceUserID", QString(), true),
        {QStringLiteral("CameraAttributes::UserSetControl::UserSetLoad"), eCommand, false, true, 8192, 0, 0, 1, 1, QString(), QStringList(), true, true},
        {QStringLiteral("CameraAttributes::EventControl::EventData"), eBlob, true, false, 16384, 0, 0, 0, 0, QString(), QStringList(), true, false},
        {QStringLiteral("CameraAttributes::ChunkDataControl::ChunkTimestamp"), eI64, false, false, 16384, 0, 0, 0, 0, QString(), QStringList(), true, false},
        {QStringLiteral("CameraAttributes::AnalogControl::BlackLevel"), eF64, true, true, 8192, 0, 0, 255, 0, QString(), QStringList(), false, false},
    };
}

const tcSimCameraAttributes::tsAttribute *tcSimCameraAttributes::find(const QString &arName) const
{
    for (const tsAttribute &rAttribute : mcAttributes)
        if (rAttribute.mcName == arName)
            return &rAttribute;
    return nullptr;
}

tcSimCameraAttributes::tsAttribute *tcSimCameraAttributes::findWritable(const QString &arName)
{
    for (tsAttribute &rAttribute : mcAttributes)
        if (rAttribute.mcName == arName)
            return &rAttribute;
    return nullptr;
}

// An unknown name reads as 0, as does a text attribute, since its mdValue stays 0.
double tcSimCameraAttributes::number(const QString &arName) const
{
    const tsAttribute *pAttribute = find(arName);
    return pAttribute ? pAttribute->mdValue : 0.0;
}

bool tcSimCameraAttributes::reverseX() const
{
    return number(QStringLiteral("CameraAttributes::ImageFormatControl::ReverseX")) != 0.0;
}

// Item index 2 is Continuous; under Off or Once the set value counts. Exposure acts in proportion
// and gain in decibels of amplitude: 1000 us and 20 dB give 2 * 10 = 20.
double tcSimCameraAttributes::brightnessFactor() const
{
    double dFactor = 1.0;
    if (number(QStringLiteral("CameraAttributes::AcquisitionControl::ExposureAuto")) != 2.0)
        dFactor *= number(QLatin1String(cpExposureTime)) / 500.0;
    if (number(QStringLiteral("CameraAttributes::AnalogControl::GainAuto")) != 2.0)
        dFactor *= std::pow(10.0, number(QStringLiteral("CameraAttributes::AnalogControl::Gain")) / 20.0);
    return dFactor;
}

// The camera's own rate limit counts once AcquisitionFrameRateEnable is on, and it can lower the
// rate but not raise it above adMaxFps.
double tcSimCameraAttributes::frameRate(double adMaxFps) const
{
    if (number(QStringLiteral("CameraAttributes::AcquisitionTrigger::AcquisitionFrameRateEnable")) == 0.0)
        return adMaxFps;
    return std::min(adMaxFps, number(QStringLiteral("CameraAttributes::AcquisitionTrigger::AcquisitionFrameRateAbs")));
}

// With the default OffsetX of 200, Width may go up to 2248; for the full 2448 the offset has to be
// set to 0 first. Likewise a Width of 2048 limits OffsetX to 400.
void tcSimCameraAttributes::limits(const tsAttribute &arAttribute, double &arMin, double &arMax) const
{
    arMin = arAttribute.mdMin;
    arMax = arAttribute.mdMax;
    // The ROI stays on the sensor: each side's maximum follows the other's value.
    if (arAttribute.mcName == QLatin1String("Width"))
        arMax = cnSensorWidth - offsetX();
    else if (arAttribute.mcName == QLatin1String("Height"))
        arMax = cnSensorHeight - offsetY();
    else if (arAttribute.mcName == QLatin1String("OffsetX"))
        arMax = cnSensorWidth - width();
    else if (arAttribute.mcName == QLatin1String("OffsetY"))
        arMax = cnSensorHeight - height();
}

qint32 tcSimCameraAttributes::get(const QString &arName, int anWhich, teValueType aeType, QByteArray &arValue) const
{
    const tsAttribute *pAttribute = find(arName);
    if (!pAttribute || !pAttribute->mbSupported)
        return eNotSupported;
    // Readability matters for the value alone; limits and increment can be asked of an attribute
    // that cannot be read.
    if (anWhich == 0 && !pAttribute->mbReadable)
        return eNotReadable;
    if (!compatible(pAttribute->meType, aeType))
        return eInvalidAttributeType;
    double dValue = pAttribute->mdValue;
    if (anWhich != 0) {
        // Text, flags and commands have no limits to report, though flags carry 0 and 1 in the
        // list.
        if (pAttribute->meType == eString || pAttribute->meType == eBool || pAttribute->meType == eCommand)
            return eNotSupported;
        double dMin, dMax;
        limits(*pAttribute, dMin, dMax);
        dValue = anWhich == 1 ? dMin : anWhich == 2 ? dMax : pAttribute->mdIncrement;
    }
    tcWriter cOut;
    switch (aeType) {
    case eString:
        cOut.putString(pAttribute->mcText.toUtf8());
        break;
    case eI64:
        // Whole-number wire types get the rounded value: a gain of 2.5 is read as 3.
        cOut.put<qint64>(qint64(std::llround(dValue)));
        break;
    case eF64:
        cOut.putDouble(dValue);
        break;
    case eEnum: {
        const int nIndex = int(dValue);
        cOut.put<quint32>(quint32(nIndex));
        cOut.putString(nIndex >= 0 && nIndex < pAttribute->mcItems.size() ? pAttribute->mcItems.at(nIndex).toUtf8() : QByteArray());
        break;
    }
    default: // U32, Bool, Command
        // Unsigned on the wire, so a negative value is sent as 0: the lower limit of
        // DeviceTemperature, -40, reads as 0 this way.
        cOut.put<quint32>(quint32(std::max(0LL, std::llround(dValue))));
        break;
    }
    arValue = cOut.data();
    return eOk;
}

qint32 tcSimCameraAttributes::set(const QString &arName, teValueType aeType, const QByteArray &arValue)
{
    tsAttribute *pAttribute = findWritable(arName);
    if (!pAttribute || !pAttribute->mbSupported)
        return eNotSupported;
    // Tested before the type and the bytes, so a locked attribute answers eNotWritable whatever is
    // sent.
    if (!pAttribute->mbWritable || (pAttribute->mbLockedWhileConfigured && mbConfigured))
        return eNotWritable;
    if (!compatible(pAttribute->meType, aeType))
        return eInvalidAttributeType;
    tcReader cIn(arValue);
    if (aeType == eString) {
        const QByteArray cText = cIn.getString();
        if (!cIn.ok() || !cIn.atEnd())
            return eInvalidParameter;
        pAttribute->mcText = QString::fromLatin1(cText);
        return eOk;
    }
    double dValue;
    switch (aeType) {
    case eI64:
        dValue = double(cIn.get<qint64>());
        break;
    case eF64:
        dValue = cIn.getDouble();
        break;
    default:
        dValue = double(cIn.get<quint32>());
        break;
    }
    if (!cIn.ok() || !cIn.atEnd() || !std::isfinite(dValue))
        return eInvalidParameter;
    if (pAttribute->meType == eCommand) {
        // The loaded defaults replace the list pAttribute points into, so it must not be used
        // after this. The command is itself locked while configured, which keeps the ROI from
        // changing under a configured ring.
        if (arName == QLatin1String("CameraAttributes::UserSetControl::UserSetLoad"))
            restoreDefaults();
        return eOk;
    }
    // Before the range check, so that writing 5 switches a flag on instead of being refused.
    if (pAttribute->meType == eBool)
        dValue = dValue != 0.0 ? 1.0 : 0.0;
    double dMin, dMax;
    limits(*pAttribute, dMin, dMax);
    if (dValue < dMin || dValue > dMax)
        return eInvalidParameter;
    // Steps count from the minimum, not from zero: Width starts at 16 in steps of 16, so 2064
    // passes and 2050 is refused. An increment of 0 means any value in range.
    if (pAttribute->mdIncrement > 0.0 && std::fmod(dValue - dMin, pAttribute->mdIncrement) != 0.0)
        return eInvalidParameter;
    if (pAttribute->meType != eF64)
        dValue = std::round(dValue);
    pAttribute->mdValue = dValue;
    // The two exposure attributes are one setting of the sensor.
    if (arName == QLatin1String(cpExposureTime))
        findWritable(QLatin1String(cpExposureTimeAbs))->mdValue = std::clamp(std::round(dValue), 10.0, 1e6);
    else if (arName == QLatin1String(cpExposureTimeAbs))
        findWritable(QLatin1String(cpExposureTime))->mdValue = dValue;
    return eOk;
}

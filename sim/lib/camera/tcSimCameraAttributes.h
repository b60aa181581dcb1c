#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include "sim/lib/camera/tnSimCameraWire.h"

// The attributes of one simulated camera, as GenICam cameras publish them through the camera library:
// typed values with limits and increments, readable and writable flags, a visibility level, enumeration
// items. Width, Height and the offsets keep the ROI inside the 2448 x 2048 sensor and cannot change while
// acquisition is configured. Besides what the application uses there are a string, a command, a blob, an
// unreadable and an unsupported attribute.
class tcSimCameraAttributes
{
public:
    static constexpr int cnSensorWidth = 2448;
    static constexpr int cnSensorHeight = 2048;

    struct tsAttribute
    {
        QString mcName;
        tnSimCameraWire::teValueType meType;
        bool mbReadable;
        bool mbWritable;
        int mnVisibility; // 4096 simple, 8192 intermediate, 16384 advanced
        double mdValue;   // numeric types
        double mdMin;
        double mdMax;
        double mdIncrement;
        QString mcText;        // strings
        QStringList mcItems;   // enumerations: item v is named mcItems[v]
        bool mbSupported;      // listed, yet every access answers "not supported"
        bool mbLockedWhileConfigured;
    };

    tcSimCameraAttributes();

    // Status and the value's bytes in the wire's encoding; anWhich 0 value, 1 minimum, 2 maximum, 3 increment.
    qint32 get(const QString &arName, int anWhich, tnSimCameraWire::teValueType aeType, QByteArray &arValue) const;
    // Status; arValue holds the wire's value bytes. A command runs when written.
    qint32 set(const QString &arName, tnSimCameraWire::teValueType aeType, const QByteArray &arValue);
    const QVector<tsAttribute> &all() const { return mcAttributes; }
    const tsAttribute *find(const QString &arName) const;

    void setConfigured(bool abConfigured) { mbConfigured = abConfigured; }

    // Shortcuts for the renderer and the service.
    double number(const QString &arName) const;
    int width() const { return int(number(QStringLiteral("Width"))); }
    int height() const { return int(number(QStringLiteral("Height"))); }
    int offsetX() const { return int(number(QStringLiteral("OffsetX"))); }
    int offsetY() const { return int(number(QStringLiteral("OffsetY"))); }
    bool reverseX() const;
    // Brightness factor of exposure and gain: 1 at 500 us and 0 dB, and 1 under automatic control.
    double brightnessFactor() const;
    // Frames per second the camera delivers, at most adMaxFps.
    double frameRate(double adMaxFps) const;

private:
    tsAttribute *findWritable(const QString &arName);
    void limits(const tsAttribute &arAttribute, double &arMin, double &arMax) const;
    void restoreDefaults();

    QVector<tsAttribute> mcAttributes;
    bool mbConfigured = false;
};

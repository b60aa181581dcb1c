#pragma once

#include <QMetaType>
#include <QString>
#include <QVector>

// One camera that the camera can be connected to: a text for people and the identifier that
// tcCamInterface::connectCamera takes (the serial number as 16 lower-case hexadecimal digits).
struct tcCameraInfo
{
    QString text;
    QString id;
};

Q_DECLARE_METATYPE(tcCameraInfo)
Q_DECLARE_METATYPE(QVector<tcCameraInfo>)

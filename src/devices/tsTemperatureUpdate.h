#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>
#include <QVector>

// One reported channel of a temperature reading: offset already applied.
struct tsTempValue
{
    int mnChannel = 0;
    QString mcName;
    float mrValue = 0.0f;
};

// One reading of the board: the active channels that were read, in ascending channel order.
// Never changed after it was emitted.
struct tsTemperatureUpdate
{
    QDateTime mcTime;
    QVector<tsTempValue> mcValues;
};
typedef QSharedPointer<tsTemperatureUpdate> tpTemperatureUpdate;
Q_DECLARE_METATYPE(tpTemperatureUpdate)

// One element of the settings array "sensor" of group "csTempRec".
struct tsSensorConfig
{
    int mnChannel = -1;
    QString mcLabel;
    float mrOffset = 0.0f;
};

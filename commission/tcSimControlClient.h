#pragma once

#include <QJsonObject>
#include <QString>
#include <QTcpSocket>

// The simulator's control channel: one JSON object per line each way, a request answered before the next.
class tcSimControlClient
{
public:
    // False with arError when the channel does not take the connection within anWaitMs.
    bool connectTo(quint16 anPort, QString &arError, int anWaitMs = 30000);
    void close() { mcSocket.abort(); }
    // One request; the answer, or {"ok":false,"error":...} when the channel failed.
    QJsonObject request(const QJsonObject &arRequest, int anWaitMs = 30000);
    // A world value, or an undefined value when the channel failed.
    QJsonValue get(const QString &arName);
    bool set(const QString &arName, const QJsonValue &arValue);

private:
    QTcpSocket mcSocket;
};

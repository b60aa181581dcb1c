/*
 * Talks to the simulator over a local TCP socket, blocking the caller until an answer line or a
 * time-out. connectTo must succeed first; get and set only build the JSON object and pass it to
 * request, which does all writing, waiting and parsing.
 */
#include "commission/tcSimControlClient.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QJsonDocument>

bool tcSimControlClient::connectTo(quint16 anPort, QString &arError, int anWaitMs)
{
    // Drops an earlier connection and its unread data, so the client can connect again.
    mcSocket.abort();
    mcSocket.connectToHost(QHostAddress(QHostAddress::LocalHost), anPort);
    if (mcSocket.waitForConnected(anWaitMs))
        return true;
    arError = QStringLiteral("control channel on port %1: %2").arg(anPort).arg(mcSocket.errorString());
    return false;
}

QJsonObject tcSimControlClient::request(const QJsonObject &arRequest, int anWaitMs)
{
    // Compact JSON holds no raw line break, so the added one marks the end of the request.
    mcSocket.write(QJsonDocument(arRequest).toJson(QJsonDocument::Compact) + '\n');
    mcSocket.flush();
    const QDeadlineTimer cDeadline(anWaitMs);
    // An answer may come in pieces, so short waits repeat until a whole line, the deadline or a
    // disconnect.
    while (!mcSocket.canReadLine() && !cDeadline.hasExpired() && mcSocket.state() == QAbstractSocket::ConnectedState)
        mcSocket.waitForReadyRead(100);
    if (!mcSocket.canReadLine())
        return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("no answer")}};
    QJsonParseError sError;
    const QJsonDocument cAnswer = QJsonDocument::fromJson(mcSocket.readLine(), &sError);
    if (sError.error != QJsonParseError::NoError || !cAnswer.isObject())
        return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("answer not understood")}};
    return cAnswer.object();
}

QJsonValue tcSimControlClient::get(const QString &arName)
{
    const QJsonObject cAnswer = request({{QStringLiteral("cmd"), QStringLiteral("get")}, {QStringLiteral("name"), arName}});
    return cAnswer.value(QStringLiteral("ok")).toBool() ? cAnswer.value(QStringLiteral("value")) : QJsonValue(QJsonValue::Undefined);
}

bool tcSimControlClient::set(const QString &arName, const QJsonValue &arValue)
{
    return request({{QStringLiteral("cmd"), QStringLiteral("set")}, {QStringLiteral("name"), arName}, {QStringLiteral("value"), arValue}})
        .value(QStringLiteral("ok"))
        .toBool();
}

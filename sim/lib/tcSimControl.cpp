/*
 * Serves a local TCP channel on which a client inspects and steers the simulated instrument with
 * one JSON object per line. accept() wires up each connection, readFrom() collects its bytes in a
 * buffer of its own and cuts them into lines, and execute() carries out one request and returns
 * the answer, which goes back as one compact line. Answers therefore follow the order of the
 * requests on a connection. Each carries "ok", with "error" giving the reason when it is false.
 */
#include "sim/lib/tcSimControl.h"

#include "sim/lib/tcSimInstrument.h"
#include "sim/lib/tcSimLensSequence.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>

namespace
{
const int cnLineMax = 64 * 1024;

QJsonObject failure(const QString &arError)
{
    return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), arError}};
}

QJsonObject success()
{
    return QJsonObject{{QStringLiteral("ok"), true}};
}
} // namespace

tcSimControl::tcSimControl(tcSimInstrument *apInstrument, QObject *apParent)
    : QObject(apParent), mpInstrument(apInstrument), mpServer(new QTcpServer(this))
{
    connect(mpServer, &QTcpServer::newConnection, this, &tcSimControl::accept);
}

bool tcSimControl::listen(quint16 anPort, QString *apError)
{
    // Listens on the loopback address only. With port 0 the system picks a free port, which port()
    // then reports.
    if (mpServer->listen(QHostAddress::LocalHost, anPort))
        return true;
    if (apError)
        *apError = QStringLiteral("control channel on port %1: %2").arg(anPort).arg(mpServer->errorString());
    return false;
}

quint16 tcSimControl::port() const
{
    return mpServer->serverPort();
}

void tcSimControl::accept()
{
    // One signal can stand for several waiting connections, so the queue is emptied here.
    while (QTcpSocket *pPeer = mpServer->nextPendingConnection()) {
        pPeer->setParent(this);
        connect(pPeer, &QTcpSocket::readyRead, this, [this, pPeer] { readFrom(pPeer); });
        connect(pPeer, &QTcpSocket::disconnected, this, [this, pPeer] {
            // The buffer is keyed by the socket's address, so the entry must go before the socket
            // does; otherwise a later socket at the same address would inherit old bytes.
            mcPending.remove(pPeer);
            // Deferred, because the socket is still emitting the signal being handled.
            pPeer->deleteLater();
        });
    }
}

void tcSimControl::readFrom(QTcpSocket *apPeer)
{
    // Creates an empty buffer on first use. What remains after the last newline waits here for the
    // next read, so a request may arrive in pieces.
    QByteArray &rBuffer = mcPending[apPeer];
    rBuffer += apPeer->readAll();
    int nEnd;
    while ((nEnd = rBuffer.indexOf('\n')) >= 0) {
        // Trimming also removes the CR of a CR LF line end.
        const QByteArray cLine = rBuffer.left(nEnd).trimmed();
        rBuffer.remove(0, nEnd + 1);
        if (cLine.isEmpty())
            continue;
        QJsonParseError sError;
        const QJsonDocument cRequest = QJsonDocument::fromJson(cLine, &sError);
        QJsonObject cAnswer;
        // Catches text that fails to parse as well as valid JSON of another kind, such as an
        // array. The connection stays open and the next line is handled normally.
        if (!cRequest.isObject())
            cAnswer = failure(QStringLiteral("not a JSON object: %1").arg(sError.errorString()));
        else
            cAnswer = execute(cRequest.object());
        apPeer->write(QJsonDocument(cAnswer).toJson(QJsonDocument::Compact) + '\n');
    }
    // Complete lines are already gone, so this measures an unfinished remainder: 65536 bytes are
    // still kept, one more ends the connection.
    if (rBuffer.size() > cnLineMax) {
        apPeer->write(QJsonDocument(failure(QStringLiteral("request line too long"))).toJson(QJsonDocument::Compact)
                      + '\n');
        rBuffer.clear(); // before the hang-up, which may drop the buffer's entry at once
        apPeer->disconnectFromHost();
    }
}

// Compares the command name with each known one in turn; every branch returns, so reaching the end
// means it is unknown. A missing or non-text "cmd" reads as an empty string and ends there too.
QJsonObject tcSimControl::execute(const QJsonObject &arRequest)
{
    const QString cCommand = arRequest.value(QStringLiteral("cmd")).toString();
    tcSimWorld *pWorld = mpInstrument->world();

    if (cCommand == QLatin1String("ping"))
        return success();

    if (cCommand == QLatin1String("endpoints")) {
        QJsonArray cList;
        for (tcSimEndpoint *pEndpoint : mpInstrument->endpoints()) {
            cList.append(QJsonObject{
                {QStringLiteral("name"), pEndpoint->name()},
                {QStringLiteral("kind"), pEndpoint->link() ? pEndpoint->link()->kind() : QString()},
                {QStringLiteral("address"), pEndpoint->link() ? pEndpoint->link()->address() : QString()},
                {QStringLiteral("fault"), tcSimEndpoint::faultName(pEndpoint->fault())},
            });
        }
        QJsonObject cAnswer = success();
        cAnswer.insert(QStringLiteral("endpoints"), cList);
        return cAnswer;
    }

    if (cCommand == QLatin1String("get")) {
        QJsonObject cAnswer = success();
        // The mere presence of "name" selects a single value; without it the whole world is
        // returned.
        if (arRequest.contains(QStringLiteral("name"))) {
            const QString cName = arRequest.value(QStringLiteral("name")).toString();
            if (!pWorld->has(cName))
                return failure(QStringLiteral("unknown world value \"%1\"").arg(cName));
            cAnswer.insert(QStringLiteral("value"), QJsonValue::fromVariant(pWorld->value(cName)));
            return cAnswer;
        }
        QJsonObject cWorld;
        for (const QString &rName : pWorld->names())
            cWorld.insert(rName, QJsonValue::fromVariant(pWorld->value(rName)));
        cAnswer.insert(QStringLiteral("world"), cWorld);
        return cAnswer;
    }

    if (cCommand == QLatin1String("set")) {
        QString cError;
        // Checking name and value is left to the world; its error text goes to the client as it
        // is.
        if (!pWorld->set(arRequest.value(QStringLiteral("name")).toString(),
                         arRequest.value(QStringLiteral("value")).toVariant(), &cError))
            return failure(cError);
        return success();
    }

    if (cCommand == QLatin1String("lenses")) {
        QString cError;
        if (!mpInstrument->lenses()->load(arRequest.value(QStringLiteral("lenses")).toArray(), &cError))
            return failure(cError);
        return success();
    }

    if (cCommand == QLatin1String("nextLens")) {
        // A missing or non-numeric gap counts as 0.
        const double dGap = arRequest.value(QStringLiteral("gapMs")).toDouble(0.0);
        QString cError;
        if (!(dGap >= 0.0 && dGap <= 60000.0))
            return failure(QStringLiteral("\"gapMs\" must lie in 0..60000"));
        // The fraction is cut off, so 1500.9 becomes 1500 ms. The range check above keeps the
        // conversion within int.
        if (!mpInstrument->lenses()->next(int(dGap), &cError))
            return failure(cError);
        return success();
    }

    if (cCommand == QLatin1String("truth")) {
        QJsonObject cAnswer = success();
        cAnswer.insert(QStringLiteral("truth"), mpInstrument->lenses()->truth());
        return cAnswer;
    }

    if (cCommand == QLatin1String("state")) {
        const QString cName = arRequest.value(QStringLiteral("endpoint")).toString();
        tcSimEndpoint *pEndpoint = mpInstrument->endpoint(cName);
        if (!pEndpoint)
            return failure(QStringLiteral("unknown endpoint \"%1\"").arg(cName));
        QJsonObject cAnswer = success();
        cAnswer.insert(QStringLiteral("state"), pEndpoint->state());
        return cAnswer;
    }

    // Both commands need an existing endpoint, so they share the lookup and its error.
    if (cCommand == QLatin1String("fault") || cCommand == QLatin1String("received")) {
        const QString cName = arRequest.value(QStringLiteral("endpoint")).toString();
        tcSimEndpoint *pEndpoint = mpInstrument->endpoint(cName);
        if (!pEndpoint)
            return failure(QStringLiteral("unknown endpoint \"%1\"").arg(cName));
        if (cCommand == QLatin1String("fault")) {
            tcSimEndpoint::teFault eFault;
            const QString cFault = arRequest.value(QStringLiteral("fault")).toString();
            if (!tcSimEndpoint::faultFromName(cFault, eFault))
                return failure(QStringLiteral("unknown fault \"%1\" (one of %2)")
                                   .arg(cFault, tcSimEndpoint::faultNames().join(QLatin1String(", "))));
            QString cError;
            // An endpoint can refuse a fault even though its name is known; the reason then comes
            // from the endpoint.
            if (!pEndpoint->setFault(eFault, &cError))
                return failure(cError);
            return success();
        }
        // Copied before the optional clear, so the answer still holds the bytes being discarded.
        const QByteArray cData = pEndpoint->received();
        if (arRequest.value(QStringLiteral("clear")).toBool())
            pEndpoint->clearReceived();
        QJsonObject cAnswer = success();
        // Latin-1 turns a byte into the character of the same number, 0xB5 into U+00B5 for
        // instance, which suits readable text; the base64 field carries the bytes unchanged.
        cAnswer.insert(QStringLiteral("data"), QString::fromLatin1(cData));
        cAnswer.insert(QStringLiteral("base64"), QString::fromLatin1(cData.toBase64()));
        return cAnswer;
    }

    return failure(QStringLiteral("unknown command \"%1\"").arg(cCommand));
}

/*
 * Carries bytes between a link and a device's protocol handler and plays faults on the way.
 * onReceived() records the input and passes it to the subclass's handle(), which can cut it with
 * takeFrames() and answers through reply(), where the fault decides what is sent. A link must be
 * attached before anything arrives or leaves; Drop and Refuse also act on the connections
 * themselves.
 */
#include "sim/lib/tcSimEndpoint.h"

#include <QSettings>

namespace
{
const int cnReceivedKept = 64 * 1024;
const int cnPendingMax = 64 * 1024;

struct tsFaultName
{
    tcSimEndpoint::teFault meFault;
    const char *mpName;
};
// Both name lookups and the list of names read this table, so a new fault needs a row here.
const tsFaultName caFaultNames[] = {
    {tcSimEndpoint::teFault::None, "none"},
    {tcSimEndpoint::teFault::Silence, "silence"},
    {tcSimEndpoint::teFault::Garble, "garble"},
    {tcSimEndpoint::teFault::Short, "short"},
    {tcSimEndpoint::teFault::Drop, "drop"},
    {tcSimEndpoint::teFault::Refuse, "refuse"},
    {tcSimEndpoint::teFault::OutOfRange, "out-of-range"},
};
} // namespace

QStringList tcSimEndpoint::faultNames()
{
    QStringList cNames;
    for (const auto &rEntry : caFaultNames)
        cNames << QLatin1String(rEntry.mpName);
    return cNames;
}

QString tcSimEndpoint::faultName(teFault aeFault)
{
    for (const auto &rEntry : caFaultNames)
        if (rEntry.meFault == aeFault)
            return QLatin1String(rEntry.mpName);
    return QString();
}

bool tcSimEndpoint::faultFromName(const QString &arName, teFault &arFault)
{
    for (const auto &rEntry : caFaultNames) {
        if (arName == QLatin1String(rEntry.mpName)) {
            arFault = rEntry.meFault;
            return true;
        }
    }
    return false;
}

tcSimEndpoint::tcSimEndpoint(const QString &arName, tcSimWorld *apWorld, QObject *apParent)
    : QObject(apParent), mcName(arName), mpWorld(apWorld)
{
}

tcSimEndpoint::~tcSimEndpoint() = default;

void tcSimEndpoint::attach(std::unique_ptr<tcSimLink> apLink)
{
    // The old link, if there is one, goes together with its signal connections; deleting null is
    // harmless.
    delete mpLink;
    mpLink = apLink.release();
    mpLink->setParent(this);
    connect(mpLink, &tcSimLink::received, this, &tcSimEndpoint::onReceived);
    connect(mpLink, &tcSimLink::peerConnected, this, [this] {
        ++mnPeers;
        if (meFault == teFault::Drop || meFault == teFault::Refuse)
            mpLink->dropConnections();
    });
}

bool tcSimEndpoint::setFault(teFault aeFault, QString *apError)
{
    meFault = aeFault;
    if (!mpLink)
        return true;
    if (aeFault == teFault::Drop || aeFault == teFault::Refuse)
        mpLink->dropConnections();
    // Called for every fault, since a change away from Refuse must open the port again. The new
    // fault stays stored even when that fails.
    if (!mpLink->setRefusing(aeFault == teFault::Refuse)) {
        if (apError)
            *apError = QStringLiteral("%1: cannot listen on %2 again").arg(mcName, mpLink->address());
        return false;
    }
    return true;
}

void tcSimEndpoint::writeSettings(QSettings &) const {}

QJsonObject tcSimEndpoint::state() const
{
    return QJsonObject();
}

bool tcSimEndpoint::reply(const QByteArray &arData)
{
    if (!mpLink || arData.isEmpty())
        return false;
    switch (meFault) {
    case teFault::None:
    case teFault::OutOfRange: // the endpoint itself puts the values out of range
        return mpLink->write(arData);
    case teFault::Silence:
    case teFault::Refuse:
        return false;
    case teFault::Drop:
        mpLink->dropConnections();
        return false;
    case teFault::Garble: {
        // Keeps the frame's end character so that a reader sees one complete but garbled reply.
        QByteArray cGarbled = arData;
        // XOR with 0x55 turns "OK\n" into the bytes 0x1A and 0x1E and an untouched line feed.
        for (int n = 0; n < cGarbled.size() - 1; ++n)
            cGarbled[n] = char(cGarbled.at(n) ^ 0x55);
        return mpLink->write(cGarbled);
    }
    case teFault::Short:
        // Nine bytes are cut to four; a single byte would be cut to nothing, so it is not sent.
        return arData.size() > 1 ? mpLink->write(arData.left(arData.size() / 2)) : false;
    }
    return false;
}

QList<QByteArray> tcSimEndpoint::takeFrames(const QByteArray &arData, char acEnd)
{
    mcPending += arData;
    QList<QByteArray> cFrames;
    int nStart = 0;
    for (int nEnd = mcPending.indexOf(acEnd); nEnd >= 0; nEnd = mcPending.indexOf(acEnd, nStart)) {
        cFrames << mcPending.mid(nStart, nEnd - nStart + 1);
        nStart = nEnd + 1;
    }
    // Only the unfinished rest is measured against the limit. "ab\ncd" yields the frame "ab\n" and
    // leaves "cd" to be joined with the next input.
    mcPending.remove(0, nStart);
    // A peer that never sends the end character must not grow the buffer without bound.
    if (mcPending.size() > cnPendingMax)
        mcPending.clear();
    return cFrames;
}

void tcSimEndpoint::onReceived(const QByteArray &arData)
{
    mcReceived += arData;
    if (mcReceived.size() > cnReceivedKept)
        mcReceived.remove(0, mcReceived.size() - cnReceivedKept);
    emit dataReceived(arData);
    // Drop keeps the request from handle(). Under Silence handle() still runs and can change the
    // world; only its answer is lost.
    if (meFault == teFault::Drop) {
        mpLink->dropConnections();
        return;
    }
    handle(arData);
}

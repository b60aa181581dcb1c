/*
 * Notes the stream's device position at construction and, when printing, logs the distance moved
 * at destruction, so the stream has to outlive the tracer.
 */
#include "core/tcReadTracer.h"

#include <QDataStream>
#include <QDebug>
#include <QIODevice>

namespace
{
qint64 devicePos(QDataStream *apStream)
{
    // A missing stream or device counts as position 0.
    if (!apStream || !apStream->device())
        return 0;
    return apStream->device()->pos();
}
} // namespace

tcReadTracer::tcReadTracer(QDataStream *apStream, const QString &arLabel, bool abPrint)
    : mcTimer(arLabel, abPrint ? 1 : 0), mbPrint(abPrint), mcLabel(arLabel), mpStream(apStream),
      mnStartPos(devicePos(apStream))
{
}

tcReadTracer::~tcReadTracer()
{
    if (!mbPrint)
        return;
    const qint64 nNow = devicePos(mpStream);
    const int nStatus = mpStream ? int(mpStream->status()) : 0;
    qDebug().noquote() << mcLabel << nStatus << positionText(mnStartPos, nNow);
}

QString tcReadTracer::positionText(qint64 anStart, qint64 anNow)
{
    if (anNow == anStart)
        return QStringLiteral("[ pos=%1 ]").arg(anNow);
    // From 100 to 164 this gives "100 -> 164 [ 64 bytes ]"; a backward seek gives a negative
    // count.
    return QStringLiteral("%1 -> %2 [ %3 bytes ]").arg(anStart).arg(anNow).arg(anNow - anStart);
}

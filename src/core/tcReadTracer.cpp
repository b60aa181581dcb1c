#include "core/tcReadTracer.h"

#include <QDataStream>
#include <QDebug>
#include <QIODevice>

namespace
{
qint64 devicePos(QDataStream *apStream)
{
    if (!apStream || !apStream->device())
        return 0;
    return apStream->device()->pos();
}
} // namespace

tcReadTracer::tcReadTracer(QDataStream *apStream, const QString &arLabel, bool abPrint)
    : mcLabel(arLabel), mbPrint(abPrint), mcStart(std::chrono::steady_clock::now()), mpStream(apStream),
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
    const qint64 nUs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - mcStart).count() /
        1000;
    qDebug().noquote() << QStringLiteral("%1 %2 us").arg(mcLabel).arg(nUs);
}

QString tcReadTracer::positionText(qint64 anStart, qint64 anNow)
{
    if (anNow == anStart)
        return QStringLiteral("[ pos=%1 ]").arg(anNow);
    return QStringLiteral("%1 -> %2 [ %3 bytes ]").arg(anStart).arg(anNow).arg(anNow - anStart);
}

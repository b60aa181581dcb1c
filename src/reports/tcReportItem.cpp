#include "reports/tcReportItem.h"

#include <QDataStream>
#include <QIODevice>

#include "core/tcReadException.h"

namespace
{
qint64 streamPos(QDataStream &arStream)
{
    return arStream.device() ? arStream.device()->pos() : 0;
}

[[noreturn]] void fail(QDataStream &arStream, const QString &arMessage, int anLine, const char *apFunction)
{
    arStream.setStatus(QDataStream::ReadCorruptData);
    throw tcReadException(arMessage.arg(streamPos(arStream)), QStringLiteral(__FILE__), anLine,
                          QString::fromLatin1(apFunction));
}

QString hex8(quint32 anValue)
{
    return QStringLiteral("%1").arg(anValue, 8, 16, QLatin1Char('0'));
}
} // namespace

void tcReportItem::prepareStream(QDataStream &arStream)
{
    arStream.setVersion(snDSVersion);
    arStream.setByteOrder(QDataStream::BigEndian);
    arStream.setFloatingPointPrecision(QDataStream::DoublePrecision);
}

void tcReportItem::tsHeader::write(QDataStream &arStream) const
{
    arStream << mnMagic << mnDSVersion << mnHdrVersion << meType;
}

void tcReportItem::tsHeader::read(QDataStream &arStream)
{
    arStream >> mnMagic;
    if (arStream.status() != QDataStream::Ok || mnMagic != snMagic)
        fail(arStream, QStringLiteral("Bad Magic Number [0x%1] at offset %2").arg(hex8(mnMagic)), __LINE__, Q_FUNC_INFO);
    arStream >> mnDSVersion;
    if (arStream.status() != QDataStream::Ok || mnDSVersion != snDSVersion)
        fail(arStream, QStringLiteral("Bad DS Version [%1] at offset %2").arg(mnDSVersion), __LINE__, Q_FUNC_INFO);
    arStream >> mnHdrVersion;
    if (arStream.status() != QDataStream::Ok || mnHdrVersion > snHdrVersion)
        fail(arStream, QStringLiteral("Bad Magic Number [0x%1] at offset %2").arg(hex8(mnHdrVersion)), __LINE__,
             Q_FUNC_INFO);
    arStream >> meType;
    if (arStream.status() != QDataStream::Ok || meType < 1 || meType > 6)
        fail(arStream, QStringLiteral("Bad Magic Number [%1] at offset %2").arg(meType), __LINE__, Q_FUNC_INFO);
}

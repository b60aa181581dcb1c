/*
 * Streams a comment record as the base item's data followed by a version number; read() must take
 * both in the order write() puts them.
 */
#include "reports/tcReportComment.h"

#include <QDataStream>

tcReportComment::tcReportComment() : tcReportItem(eComment)
{
}

QString tcReportComment::description() const
{
    return QStringLiteral("Comment %1").arg(mcText);
}

void tcReportComment::write(QDataStream &arStream)
{
    tcReportItem::write(arStream);
    arStream << snVersion;
}

void tcReportComment::read(QDataStream &arStream)
{
    tcReportItem::read(arStream);
    quint32 nVersion = 0;
    arStream >> nVersion;
}

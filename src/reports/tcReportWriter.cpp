#include "reports/tcReportWriter.h"

#include <QDataStream>

#include "core/tcMeasurement.h"
#include "core/tsDataZar.h"
#include "reports/tcReportComment.h"
#include "reports/tcReportGroup.h"
#include "reports/tcReportLens.h"
#include "reports/tcReportMeasurement.h"
#include "reports/tcReportText.h"
#include "reports/tcWorkRequest.h"
#include "reports/tnJournalFile.h"

tcReportWriter::tcReportWriter(QObject *apParent) : tcReportVisitor(apParent), tcDebugSource("tcReportWriter")
{
}

tcReportWriter::~tcReportWriter() = default;

QString tcReportWriter::writeItem(tcWorkRequest *apRoot, tcReportItem *apItem)
{
    if (!apRoot || !apItem)
        return QString();
    // The whole append is built first, so that it reaches the file in one write or not at all.
    QByteArray cRecord;
    {
        QDataStream cStream(&cRecord, QIODevice::WriteOnly);
        tcReportItem::prepareStream(cStream);
        writeItemTree(cStream, apItem);
    }
    const QString cPath = apRoot->fileName();
    QString cError;
    if (!tnJournalFile::append(cPath, cRecord, cError)) {
        qWarning().noquote() << cError;
        emit error(cError);
        return QString();
    }
    return cPath;
}

void tcReportWriter::writeItemTree(QDataStream &arStream, tcReportItem *apItem)
{
    DBGLINE(1) << "Writing report item" << apItem->description();
    apItem->write(arStream);
    for (int i = 0; i < apItem->childCount(); ++i)
        writeItemTree(arStream, apItem->child(i));
}

QString tcReportWriter::formatInfo()
{
    QString cText;
    auto fLine = [&cText](const char *apLabel, qint64 anValue) {
        cText += QLatin1String(apLabel) + QString::number(anValue) + QLatin1Char('\n');
    };
    fLine("sizeof(tcMeasurement)=", qint64(sizeof(tcMeasurement)));
    fLine("sizeof(tcMeasurement::ioVersion())=", qint64(sizeof(tcMeasurement::snVersion)));
    fLine("tcMeasurement::cnMagicBean=", tcMeasurement::cnMagicBean);
    fLine("tcMeasurement::snVersion=", tcMeasurement::snVersion);
    fLine("sizeof(ZuzuvorIruRiv::tsDataZar)=", qint64(sizeof(tsDataZar)));
    fLine("tcReportItem::snMagic=", tcReportItem::snMagic);
    fLine("tcReportItem::snDSVersion=", tcReportItem::snDSVersion);
    fLine("tcReportItem::snHdrVersion=", tcReportItem::snHdrVersion);
    fLine("tcReportItem::snCmnVersion=", tcReportItem::snCmnVersion);
    fLine("tcWorkRequest::snVersion=", tcWorkRequest::snVersion);
    fLine("tcReportGroup::snVersion=", tcReportGroup::snVersion);
    fLine("tcReportLens::snVersion=", tcReportLens::snVersion);
    fLine("tcReportMeasurement::snVersion=", tcReportMeasurement::snVersion);
    fLine("tcReportText::snVersion=", tcReportText::snVersion);
    fLine("tcReportComment::snVersion=", tcReportComment::snVersion);
    return cText;
}

/*
 * Rebuilds a report tree from its journal, a flat run of records in which lenses and measurements
 * name their parent by identifier. readRIzE4 loads the file into memory, reads the first record
 * into the caller's root, then alternates between readItem, which creates an item from header and
 * body, and place, which hangs it into the tree. Parents have to come before their children in the
 * file. A bad stream status and an exception from a header both end the reading, and the sign of
 * the result tells how it ended.
 */
#include "reports/tcReportReader.h"

#include <QDir>
#include <QFileInfo>

#include "core/tcReadException.h"
#include "reports/tcReportComment.h"
#include "reports/tcReportGroup.h"
#include "reports/tcReportLens.h"
#include "reports/tcReportMeasurement.h"
#include "reports/tcReportText.h"
#include "reports/tcWorkRequest.h"

namespace
{
constexpr qint64 cnHeaderBytes = 16;
} // namespace

tcReportReader::tcReportReader(tcWorkRequest *apRoot, QObject *apParent)
    : tcReportVisitor(apParent), tcDebugSource("tcReportReader"), mpRoot(apRoot)
{
}

tcReportReader::~tcReportReader() = default;

qint64 tcReportReader::fileSize() const
{
    return mpFile ? mpFile->size() : 0;
}

qint64 tcReportReader::stopAt(qint64 anOffset, const QString &arWhy)
{
    // The offset goes back negated: damage in the record at byte 500 yields -500. Offset 0 would
    // look like a file that could not be opened, so the caller returns -1 itself when the report
    // record is the damaged one.
    report(QStringLiteral("Report file \"%1\": %2 at offset %3; the records before it were read.")
               .arg(QDir::toNativeSeparators(mpFile->fileName()), arWhy, QString::number(anOffset)));
    return -anOffset;
}

void tcReportReader::refuseAt(qint64 anOffset, const QString &arWhy)
{
    report(QStringLiteral("Report file \"%1\": %2 at offset %3.")
               .arg(QDir::toNativeSeparators(mpFile->fileName()), arWhy, QString::number(anOffset)));
}

void tcReportReader::report(const QString &arText)
{
    qWarning().noquote() << arText;
    emit error(arText);
}

qint64 tcReportReader::readRIzE4(const QString &arFileName)
{
    if (!mpRoot)
        return 0;
    const QString cPath = arFileName.isEmpty() ? QStringLiteral("%1/%2.%3").arg(mpRoot->directory(),
                                                                               mpRoot->reportName(),
                                                                               QStringLiteral("qel4"))
                                               : arFileName;
    mpFile.reset(new QFile(cPath));
    if (!mpFile->open(QIODevice::ReadOnly))
        return 0;
    DBGLINE(1) << "Loading RIZe4 file" << cPath << "[" << mpFile->size() << "bytes ]";
    mcContent = mpFile->readAll();
    // A failed readAll may deliver only part of the file, and going on would make the lost rest
    // look like a damaged tail.
    if (mpFile->error() != QFileDevice::NoError)
        return 0;
    // QBuffer ignores setBuffer while it is open. It then works on mcContent itself, not on a
    // copy, so the content must stay unchanged while the stream is in use.
    mcBuffer.close();
    mcBuffer.setBuffer(&mcContent);
    mcBuffer.setObjectName(QDir::toNativeSeparators(cPath)); // named in messages about its records
    mcBuffer.open(QIODevice::ReadOnly);
    mcStream.setDevice(&mcBuffer);
    tcReportItem::prepareStream(mcStream);

    // Stays 0 until the report record is done, which lets the handler below tell a bad first
    // header (-1) from a bad later one (minus its offset).
    qint64 nRecordStart = 0;
    try {
        tcReportItem::tsHeader cHeader;
        // With fewer than 16 bytes the header keeps type 0, and the next test turns the file away
        // without an exception.
        if (mcContent.size() >= cnHeaderBytes)
            cHeader.read(mcStream);
        if (cHeader.meType != tcReportItem::eReport) {
            emit error(QStringLiteral("File is not a QEL4 Report file."));
            mpFile->close();
            return -1;
        }
        mpRoot->read(mcStream);
        if (mcStream.status() != QDataStream::Ok) {
            stopAt(0, QStringLiteral("the report record is incomplete or damaged"));
            return -1;
        }
        // Appends go to the file that was opened, wherever the report was first created.
        mpRoot->setJournalPath(QFileInfo(cPath).absoluteFilePath());
        mpCurrent = mpRoot;
        mcSeen.clear();
        mcSeen.insert(mpRoot->uuid());

        qint64 nPos = mcBuffer.pos();
        while (nPos > 0 && !mcStream.atEnd()) {
            // Failures below report where the record starts, not where reading broke off, so a cut
            // at that offset leaves whole records only.
            nRecordStart = nPos;
            // In a file of 1000 bytes whose last record starts at 990, the 10 bytes left cannot
            // hold a header, and the result is -990.
            if (mcContent.size() - nRecordStart < cnHeaderBytes)
                return stopAt(nRecordStart, QStringLiteral("incomplete record"));
            std::unique_ptr<tcReportItem> pItem = readItem(mcStream);
            if (!pItem)
                return stopAt(nRecordStart, QStringLiteral("a second report record"));
            DBGLINE(2) << "status" << mcStream.status() << "pos" << mcBuffer.pos();
            // A record that did not read whole is never placed: its missing fields would be zeros.
            if (mcStream.status() != QDataStream::Ok)
                return stopAt(nRecordStart, QStringLiteral("incomplete or damaged record"));
            // An item is in a report once: a repeated record (a damaged or edited file) would count twice.
            if (pItem->type() != tcReportItem::eComment && pItem->type() != tcReportItem::eText &&
                mcSeen.contains(pItem->uuid())) {
                refuseAt(nRecordStart, QStringLiteral("a second record of item %1 was refused")
                                           .arg(pItem->uuid().toString()));
            } else if (!place(std::move(pItem))) {
                // Its parent's identifier is damaged, or its parent's record is missing: the record and all
                // after it would leave the report unseen. Damage, which the operator is told of.
                return stopAt(nRecordStart, QStringLiteral("a record whose parent is not in the report"));
            }
            // A record carries no length, so the next one is found only by reading this one to its
            // end. That is why damage stops the loop instead of being skipped.
            nPos = mcBuffer.pos();
        }
        // Equals the file size here; tcReportSession::open compares the two to recognise a whole
        // journal.
        return nPos;
    } catch (const tcReadException &rError) {
        qWarning().noquote() << rError.message();
        emit error(rError.message());
        return nRecordStart > 0 ? -nRecordStart : -1;
    }
}

std::unique_ptr<tcReportItem> tcReportReader::readItem(QDataStream &arStream)
{
    tcReportItem::tsHeader cHeader;
    cHeader.read(arStream);
    std::unique_ptr<tcReportItem> pItem;
    switch (cHeader.meType) {
    case tcReportItem::eGroup:
        pItem.reset(new tcReportGroup);
        break;
    case tcReportItem::eLens:
        pItem.reset(new tcReportLens);
        break;
    case tcReportItem::eMeasurement:
        pItem.reset(new tcReportMeasurement);
        break;
    case tcReportItem::eComment:
        pItem.reset(new tcReportComment);
        break;
    case tcReportItem::eText:
        pItem.reset(new tcReportText);
        break;
    // Of the types that pass the header check, only eReport ends up here.
    default:
        DBGLINE(1) << "Unable to read item" << cHeader.mnMagic << cHeader.mnDSVersion << cHeader.mnHdrVersion
                   << cHeader.meType;
        return nullptr;
    }
    // The virtual call reads the shared fields and then those of the concrete type. Whether the
    // body was complete is left to the caller, which has to check the stream status.
    pItem->read(arStream);
    DBGLINE(1) << "Read item" << pItem->description();
    return pItem;
}

bool tcReportReader::place(std::unique_ptr<tcReportItem> apItem)
{
    switch (apItem->type()) {
    case tcReportItem::eGroup: {
        tcReportItem *pGroup = apItem.get();
        mcSeen.insert(pGroup->uuid());
        // addGroup takes the concrete type, hence the release and the cast, which the case label
        // justifies. pGroup was taken beforehand because apItem is empty afterwards.
        mpRoot->addGroup(std::unique_ptr<tcReportGroup>(static_cast<tcReportGroup *>(apItem.release())));
        mpCurrent = pGroup;
        return true;
    }
    case tcReportItem::eLens:
    case tcReportItem::eMeasurement: {
        // Records follow their parents closely: try the current item and its ancestors before a search.
        const QUuid cParentUuid = apItem->parentUuid();
        // With a lens as the current item, its next measurement matches at once, and the next lens
        // of the same group matches one step up.
        tcReportItem *pParent = mpCurrent;
        while (pParent && pParent->uuid() != cParentUuid)
            pParent = pParent->parent();
        if (!pParent)
            pParent = mpRoot->findItem(cParentUuid);
        // Lenses live in groups and measurements in lenses; anything else in a damaged file is dropped
        // rather than put where the exports would take it for the wrong kind of item.
        const qint32 eParentType = apItem->type() == tcReportItem::eLens ? tcReportItem::eGroup : tcReportItem::eLens;
        if (!pParent || pParent->type() != eParentType)
            return false;
        tcReportItem *pItem = apItem.get();
        mcSeen.insert(pItem->uuid());
        // Attached directly, because tcReportLens::addMeasurement would replace the index, name
        // and operator that came from the journal.
        pParent->attachChild(std::move(apItem));
        // A measurement does not become current, since no lens or measurement can be placed under
        // it.
        if (pItem->type() == tcReportItem::eLens)
            mpCurrent = pItem;
        return true;
    }
    case tcReportItem::eComment: {
        // A comment record does not join the tree: its text replaces the comment of the item it
        // names, so the last one in the journal wins.
        tcReportItem *pTarget = mpRoot->findItem(apItem->parentUuid());
        if (!pTarget)
            return false;
        pTarget->setComment(apItem->comment());
        return true;
    }
    default:
        return true; // text blocks have no effect
    }
}

/*
 * Holds one open report and the lock on its journal from create or open until close. open reads
 * the tree back and sorts the outcome into whole, damaged or unusable; a damaged journal waits,
 * marked by mnWholeBytes, until useDamaged cuts it back or decline closes it. saveMeasurement puts
 * a result into the tree, then into the journal, and takes it out of the tree if the write fails.
 * Audit lines for created reports and saved measurements follow the journal record, and
 * recoverAuditLines adds those the trail lacks.
 */
#include "reports/tcReportSession.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMap>
#include <QSet>

#include <cstdlib>

#include "core/tcEventLog.h"
#include "core/tcFileLock.h"
#include "core/tnSystem.h"
#include "reports/tcReportComment.h"
#include "reports/tcReportGroup.h"
#include "reports/tcReportLens.h"
#include "reports/tcReportMeasurement.h"
#include "reports/tcReportReader.h"
#include "reports/tcReportWriter.h"
#include "reports/tcWorkRequest.h"
#include "reports/tnJournalFile.h"

namespace
{
// One lock per file, whichever path names it (a journal not made yet by its folder's own path).
std::unique_ptr<tcFileLock> journalLock(const QString &arJournal)
{
    // canonicalFilePath resolves links but is empty for a path that does not exist, so a new
    // journal is named by its folder's canonical path. With /a linked to /data/b, both /a/r.qel4
    // and /data/b/r.qel4 lead to the lock file /data/b/r.qel4.lock.
    const QFileInfo cInfo(arJournal);
    const QString cFolder = QFileInfo(cInfo.absolutePath()).canonicalFilePath();
    const QString cPath = cInfo.exists() ? cInfo.canonicalFilePath()
                                         : (cFolder.isEmpty() ? cInfo.absolutePath() : cFolder) + QLatin1Char('/') +
                                               cInfo.fileName();
    return std::unique_ptr<tcFileLock>(new tcFileLock(cPath + QStringLiteral(".lock")));
}

QString lockRefusal(const tcFileLock &arLock)
{
    return arLock.errorString().isEmpty()
               ? QStringLiteral("in use by %1 (lock file %2)")
                     .arg(tcFileLock::describe(arLock.holder()), QDir::toNativeSeparators(arLock.path()))
               : arLock.errorString();
}

// Both texts are written to the audit trail and searched for there by recoverAuditLines. If either
// changes, existing lines are no longer recognised and their measurements are entered again.
const QString gcSavedPrefix = QStringLiteral("Measurement saved ");
const QString gcRecovered = QStringLiteral(" (recovered on open");
} // namespace

tcReportSession::tcReportSession(QObject *apParent) : QObject(apParent), tcDebugSource("tcReportSession")
{
    // Queued signal connections can only carry argument types that are registered with Qt.
    qRegisterMetaType<tpMeasurement>("tpMeasurement");
}

tcReportSession::~tcReportSession()
{
    close();
}

bool tcReportSession::create(const QString &arFolder, const QString &arName, const QString &arComments,
                             const QString &arOperator, const QString &arSoftwareVersion,
                             const QString &arInstrumentId, QString &arError)
{
    // The report open so far is closed first and stays closed even when the creation fails.
    close();
    std::unique_ptr<tcWorkRequest> pReport(new tcWorkRequest(arFolder, arName));
    pReport->setJournalPath(QFileInfo(pReport->fileName()).absoluteFilePath());
    const QString cJournal = pReport->fileName();
    // Locked before it exists: two processes creating one report never both write its root record.
    std::unique_ptr<tcFileLock> pLock = journalLock(cJournal);
    if (!pLock->tryLock(arOperator)) {
        arError = QStringLiteral("The report file %1 is %2.").arg(QDir::toNativeSeparators(cJournal), lockRefusal(*pLock));
        return false;
    }
    // A second report record would end the journal's readable part.
    if (QFileInfo::exists(cJournal)) {
        arError = QStringLiteral("The report file %1 exists already.").arg(QDir::toNativeSeparators(cJournal));
        return false;
    }
    pReport->setComment(arComments);
    pReport->setName(arName);
    pReport->setOperatorName(arOperator);
    pReport->touch(arSoftwareVersion, arOperator, arInstrumentId);
    // The root record first: a journal that cannot be created leaves no report open.
    tcReportWriter cWriter;
    // The lambda keeps a reference to arError, which is valid because the writer, and the
    // connection with it, ends with this function.
    connect(&cWriter, &tcReportWriter::error, this, [&arError](const QString &arText) { arError = arText; });
    if (cWriter.writeItem(pReport.get(), pReport.get()).isEmpty())
        return false;
    // The members are set only now. The earlier returns drop the local report and lock, which
    // leaves the session closed.
    mpReport = std::move(pReport);
    mpLock = std::move(pLock);
    mcOperator = arOperator;
    // If the process dies before this line is logged, the next open finds it missing and adds it.
    mpReport->audit(tcEventLog::WorkingFileCreated, QStringLiteral("%1 created by %2").arg(cJournal, arOperator));
    return true;
}

tcReportSession::tsRead tcReportSession::open(const QString &arPath, const QString &arDirectory,
                                              const QString &arName, const QString &arOperator)
{
    close();
    const QString cJournal = QFileInfo(arPath).absoluteFilePath();
    tsRead sRead;
    // Locked before it is read: a journal that another process appends to is not read, let alone written.
    std::unique_ptr<tcFileLock> pLock = journalLock(cJournal);
    if (!pLock->tryLock(arOperator)) {
        sRead.meResult = eLocked;
        sRead.mcHolder = lockRefusal(*pLock);
        tcEventLog::log(tcEventLog::WorkingFileCreated,
                        QStringLiteral("%1 not opened by %2: %3").arg(cJournal, arOperator, sRead.mcHolder) +
                            tcWorkRequest::auditSuffix(arName, cJournal));
        return sRead;
    }
    mpLock = std::move(pLock);
    mcOperator = arOperator;
    mpReport.reset(new tcWorkRequest(arDirectory, arName));
    {
        // The reader keeps the file open until it is destroyed, so this scope closes it before
        // anything is appended to the journal or cut from it.
        tcReportReader cReader(mpReport.get());
        connect(&cReader, &tcReportReader::error, this, &tcReportSession::error);
        sRead.mnRead = cReader.readRIzE4(arPath);
        sRead.mnSize = cReader.fileSize();
    }
    // Appends go to the journal that was opened, wherever its root record says it was made.
    mpReport->setJournalPath(cJournal);
    // For a file of 1000 bytes, 1000 means whole, -640 means 640 usable bytes, -1 no journal and 0
    // a file that could not be read. A damaged report record also gives -1, so such a file is not
    // offered for cutting back.
    if (sRead.mnRead > 0 && sRead.mnRead == sRead.mnSize) {
        sRead.meResult = eWhole;
        opened();
    } else if (sRead.mnRead > 0 || sRead.mnRead < -1) {
        // Every record before that offset is whole and in the tree.
        sRead.meResult = eDamaged;
        // A value of 0 or more marks a damaged journal that awaits a decision; close sets it back
        // to -1.
        mnWholeBytes = std::abs(sRead.mnRead);
    } else {
        // Nothing usable: a file that would not open, or one without a readable report record (an empty
        // file, another kind of file) whose bytes are never taken for a journal.
        // Named as the caller names it: what such a file says of itself is not taken.
        sRead.meResult = sRead.mnRead == 0 ? eCannotOpen : eNotAJournal;
        tcEventLog::log(tcEventLog::WorkingFileCreated,
                        QStringLiteral("%1 not opened by %2: %3")
                                .arg(cJournal, arOperator,
                                     sRead.meResult == eCannotOpen ? QStringLiteral("the file cannot be read")
                                                                   : QStringLiteral("not a report file")) +
                            tcWorkRequest::auditSuffix(arName, cJournal));
        // Releases the lock as well, and leaves mpReport null so that the lens type check below is
        // skipped.
        close();
    }
    if (mpReport) {
        // Groups keep their lens type by name; the operator learns which ones this installation lacks.
        QMap<QString, QStringList> cMissing;
        for (const tcReportGroup *pGroup : mpReport->groups())
            if (!pGroup->missingLensType().isEmpty())
                cMissing[pGroup->missingLensType()] << QStringLiteral("\"%1\"").arg(pGroup->name());
        // One warning is given for each missing type: groups A and B that both lack type X share
        // one line naming groups "A", "B".
        for (auto it = cMissing.cbegin(); it != cMissing.cend(); ++it)
            sRead.mcWarnings << QStringLiteral("Unable to find lens \"%1\" used for %2 %3 from file \"%4\"")
                                    .arg(it.key(), it->size() == 1 ? QStringLiteral("group") : QStringLiteral("groups"),
                                         it->join(QStringLiteral(", ")), QDir::toNativeSeparators(arPath));
    }
    // decline takes the file size for its audit line from here.
    msLastRead = sRead;
    return sRead;
}

void tcReportSession::decline()
{
    if (!mpReport || mnWholeBytes < 0)
        return;
    // Logged before close, which discards the report and the operator name that the line needs.
    mpReport->audit(tcEventLog::WorkingFileCreated,
                    QStringLiteral("%1 not opened by %2: damaged at offset %3 of %4 bytes, use declined")
                        .arg(mpReport->fileName(), mcOperator, QString::number(mnWholeBytes),
                             QString::number(msLastRead.mnSize)));
    close();
}

void tcReportSession::opened()
{
    // Missing lines go in first, so the trail shows the creation and the saved measurements before
    // this opening.
    recoverAuditLines();
    mpReport->audit(tcEventLog::WorkingFileCreated, QStringLiteral("%1 opened by %2").arg(mpReport->fileName(), mcOperator));
}

void tcReportSession::recoverAuditLines()
{
    // Whether the trail names this journal as created, and the dotted names of the measurements it names as saved.
    const QString cSuffix = tcWorkRequest::auditSuffix(mpReport->reportName(), mpReport->fileName());
    // The patterns have to match the event log's line format exactly. If they stop matching, the
    // creation and the measurements of a report count as missing and are logged again at the next
    // open.
    const QString cEvent = QStringLiteral(",%1,%2 - %3")
                               .arg(QString::number(tcEventLog::MeasurementSaved),
                                    tcEventLog::eventName(tcEventLog::MeasurementSaved), gcSavedPrefix);
    const QByteArray cSuffixBytes = cSuffix.toUtf8();
    const QByteArray cEventBytes = cEvent.toUtf8();
    const QByteArray cCreated = QStringLiteral(",%1,%2 - %3 created by ")
                                    .arg(QString::number(tcEventLog::WorkingFileCreated),
                                         tcEventLog::eventName(tcEventLog::WorkingFileCreated), mpReport->fileName())
                                    .toUtf8();
    bool bCreated = false;
    QSet<QString> cAudited;
    QFile cTrail(tcEventLog::instance()->fileName());
    // A trail that cannot be opened is treated like an empty one: everything in the report counts
    // as missing.
    if (cTrail.open(QIODevice::ReadOnly)) {
        while (!cTrail.atEnd()) {
            QByteArray cLine = cTrail.readLine();
            // Line ends go first because the next test looks at the very end of the line.
            while (cLine.endsWith('\n') || cLine.endsWith('\r'))
                cLine.chop(1);
            if (!cLine.endsWith(cSuffixBytes))
                continue;
            bCreated = bCreated || cLine.contains(cCreated);
            if (!cLine.contains(cEventBytes))
                continue;
            QString cDetail = QString::fromUtf8(cLine);
            // The line is decoded before it is cut, because cSuffix.size() counts UTF-16 units,
            // which differ from the UTF-8 bytes as soon as a name holds a non-ASCII letter.
            cDetail.chop(cSuffix.size());
            cDetail = cDetail.mid(cDetail.indexOf(cEvent) + cEvent.size());
            const int nRecovered = cDetail.indexOf(gcRecovered);
            // A detail "G1.L1.MEAS2 (recovered on open; ...)" is stored as G1.L1.MEAS2, so a line
            // recovered once is not added again at the next open.
            cAudited.insert(nRecovered < 0 ? cDetail : cDetail.left(nRecovered));
        }
    }
    // A record whose audit line a kill prevented gets it now, with the time the journal gives it.
    const QString cRecovered = gcRecovered + QStringLiteral("; record written %1)");
    // Operator and time are those of the report itself, not of the person who opens it now.
    if (!bCreated)
        mpReport->audit(tcEventLog::WorkingFileCreated,
                        QStringLiteral("%1 created by %2").arg(mpReport->fileName(), mpReport->operatorName()) +
                            cRecovered.arg(QLocale::c().toString(mpReport->timestamp(), tnSystem::dateTimeFormat())));
    for (tcReportGroup *pGroup : mpReport->groups()) {
        for (tcReportLens *pLens : pGroup->lenses()) {
            for (int i = 0; i < pLens->childCount(); ++i) {
                const tcReportItem *pItem = pLens->child(i);
                // Has to keep the group.lens.measurement form that saveMeasurement logs, or saved
                // measurements would be taken for missing ones.
                const QString cName = QStringLiteral("%1.%2.%3").arg(pGroup->name(), pLens->name(), pItem->name());
                if (cAudited.contains(cName))
                    continue;
                mpReport->audit(tcEventLog::MeasurementSaved,
                                gcSavedPrefix + cName +
                                    cRecovered.arg(QLocale::c().toString(pItem->timestamp(), tnSystem::dateTimeFormat())));
            }
        }
    }
}

bool tcReportSession::useDamaged(QString &arNotice, QString &arError)
{
    if (!mpReport || mnWholeBytes < 0) {
        arError = QStringLiteral("No damaged report file is open.");
        return false;
    }
    const QString cJournal = mpReport->fileName();
    // Taken before the cut, since the number of bytes set aside follows from the former size: 1000
    // - 640 = 360.
    const qint64 nSize = QFileInfo(cJournal).size();
    const QString cStamp = QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("yyyyMMdd-HHmmss"));
    QString cCopy = QStringLiteral("%1.damaged-%2").arg(cJournal, cStamp);
    // The stamp is only exact to the second, so further copies within the same second end in -2,
    // -3 and so on.
    for (int n = 2; QFileInfo::exists(cCopy); ++n)
        cCopy = QStringLiteral("%1.damaged-%2-%3").arg(cJournal, cStamp, QString::number(n));
    // On failure mnWholeBytes keeps its value, so the journal still counts as damaged and the call
    // can be repeated.
    if (!tnJournalFile::setAside(cJournal, mnWholeBytes, cCopy, arError))
        return false;
    const qint64 nSetAside = nSize - mnWholeBytes;
    // From here on the journal counts as whole, and a further call of useDamaged or decline
    // changes nothing.
    mnWholeBytes = -1;
    arNotice = QStringLiteral("%1 bytes after the last whole record (offset %2) were set aside; the file as it was "
                              "is kept as %3")
                   .arg(QString::number(nSetAside), QString::number(nSize - nSetAside), QDir::toNativeSeparators(cCopy));
    // One multi-argument fill: a '%' in a path stays as written.
    mpReport->audit(tcEventLog::WorkingFileCreated,
                    QStringLiteral("%1 cut back to %2 bytes, %3 bytes set aside in %4")
                        .arg(cJournal, QString::number(nSize - nSetAside), QString::number(nSetAside), cCopy));
    // Catches up on what open left out for a damaged journal.
    opened();
    return true;
}

void tcReportSession::takeOver(const QString &arUser)
{
    if (!mpReport || mpReport->operatorName() == arUser)
        return;
    // Logged before the change, while the report still holds the former name.
    mpReport->audit(tcEventLog::OperatorChanged, QStringLiteral("%1 -> %2").arg(mpReport->operatorName(), arUser));
    mpReport->setOperatorName(arUser);
}

void tcReportSession::close()
{
    // The report goes before the lock, so this session no longer holds a report on the journal
    // once another process can lock it.
    mpReport.reset();
    mnWholeBytes = -1;
    mpLock.reset();
    mcOperator.clear();
}

bool tcReportSession::append(tcReportItem *apItem)
{
    // A missing report or item gives false without a signal; only a failed write emits error.
    if (!mpReport || !apItem)
        return false;
    tcReportWriter cWriter;
    QString cError;
    connect(&cWriter, &tcReportWriter::error, this, [&cError](const QString &arText) { cError = arText; });
    if (!cWriter.writeItem(mpReport.get(), apItem).isEmpty())
        return true;
    emit error(cError.isEmpty() ? QStringLiteral("Unable to write to %1").arg(mpReport->fileName()) : cError);
    return false;
}

bool tcReportSession::appendComment(tcReportItem *apItem)
{
    if (!apItem)
        return false;
    // A changed comment becomes a record of its own that names the item as its parent, and
    // tcReportReader::place copies it back onto that item. Writing the item a second time would
    // not work, since the reader refuses a repeated identifier.
    tcReportComment cComment;
    cComment.setParentUuid(apItem->uuid());
    cComment.setComment(apItem->comment());
    return append(&cComment);
}

bool tcReportSession::isLastSaved(const tpMeasurement &apResult) const
{
    // mpLastSaved does not keep the result alive. Once the result is freed it yields null, so a
    // new result at the same address is not mistaken for it.
    return apResult && apResult == mpLastSaved.toStrongRef();
}

void tcReportSession::saveMeasurement(const tpMeasurement &apResult, tcReportGroup *apGroup, const QString &arLensId,
                                      qint32 anFlags)
{
    if (!apResult) {
        emit saveFailed(apResult, QString());
        return;
    }
    // A double click or a repeated signal must not put one result into the report twice.
    if (isLastSaved(apResult)) {
        emit error(tr("This measurement has already been saved."));
        // A repeat is answered with saved, since the result is in the journal already; the empty
        // name and the count 0 show that nothing was added.
        emit saved(apResult, QString(), 0);
        return;
    }
    if (!mpReport || !apGroup) {
        emit saveFailed(apResult, tr("Unable to add measurement as no group is selected."));
        return;
    }
    std::unique_ptr<tcReportMeasurement> pNew(new tcReportMeasurement(apResult));
    pNew->setName(arLensId);
    pNew->addFlags(anFlags);
    // Stays usable after the move below, but only while the tree owns the item, that is, once
    // nCount is no longer negative.
    tcReportMeasurement *pMeasurement = pNew.get();
    // -1 means not added. With mfAdd set, that function inserts the item and returns the count;
    // otherwise the lens must already exist in the group.
    int nCount = -1;
    if (msTreeEdits.mfAdd) {
        nCount = msTreeEdits.mfAdd(apGroup, std::move(pNew));
    } else if (tcReportLens *pLens = apGroup->findLensByName(arLensId)) {
        mpReport->addMeasurement(std::move(pNew), pLens);
        nCount = pLens->childCount();
    }
    if (nCount < 0) {
        emit saveFailed(apResult, msTreeEdits.mfAdd ? QString()
                                                    : QStringLiteral("Unable to add measurement as no lens is selected"));
        return;
    }
    // Read after the add, because tcReportLens::addMeasurement replaces the name with MEASn, and
    // copied because the failure path below gives the item up before the message uses the name.
    const QString cName = pMeasurement->name();
    if (!append(pMeasurement)) {
        // Not in the journal, so not in the report: the tree gives it back and the result can be saved again.
        if (msTreeEdits.mfRemove) {
            msTreeEdits.mfRemove(pMeasurement);
        } else if (tcReportItem *pLens = pMeasurement->parent()) {
            // The returned owner is dropped at once, which destroys the item; pMeasurement must
            // not be used after this.
            pLens->detachChild(pMeasurement);
            pLens->update();
        }
        emit saveFailed(apResult, tr("An Error has occurred!<br>Unable to write measurement to qel4 file.<br>"
                                     "Group \"%1\" lens \"%2\" measurement %3")
                                      .arg(apGroup->name().toHtmlEscaped(), arLensId.toHtmlEscaped(), cName));
        return;
    }
    // Set only once the record is in the journal, so a failed save does not block another try with
    // the same result.
    mpLastSaved = apResult;
    // A crash before this line is made good by recoverAuditLines at the next open. In the reverse
    // order, the trail could name a measurement that the journal does not hold.
    mpReport->audit(tcEventLog::MeasurementSaved,
                    gcSavedPrefix + QStringLiteral("%1.%2.%3").arg(apGroup->name(), arLensId, cName));
    emit saved(apResult, cName, nCount);
}

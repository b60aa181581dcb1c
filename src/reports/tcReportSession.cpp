#include "reports/tcReportSession.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMap>

#include <cstdlib>

#include "core/tcEventLog.h"
#include "reports/tcReportComment.h"
#include "reports/tcReportGroup.h"
#include "reports/tcReportLens.h"
#include "reports/tcReportMeasurement.h"
#include "reports/tcReportReader.h"
#include "reports/tcReportWriter.h"
#include "reports/tcWorkRequest.h"
#include "reports/tnJournalFile.h"

tcReportSession::tcReportSession(QObject *apParent) : QObject(apParent), tcDebugSource("tcReportSession")
{
    qRegisterMetaType<tpMeasurement>("tpMeasurement");
}

tcReportSession::~tcReportSession() = default;

bool tcReportSession::create(const QString &arFolder, const QString &arName, const QString &arComments,
                             const QString &arOperator, const QString &arSoftwareVersion,
                             const QString &arInstrumentId, QString &arError)
{
    close();
    std::unique_ptr<tcWorkRequest> pReport(new tcWorkRequest(arFolder, arName));
    pReport->setComment(arComments);
    pReport->setName(arName);
    pReport->setOperatorName(arOperator);
    pReport->touch(arSoftwareVersion, arOperator, arInstrumentId);
    // The root record first: a journal that cannot be created leaves no report open.
    tcReportWriter cWriter;
    connect(&cWriter, &tcReportWriter::error, this, [&arError](const QString &arText) { arError = arText; });
    if (cWriter.writeItem(pReport.get(), pReport.get()).isEmpty())
        return false;
    mpReport = std::move(pReport);
    tcEventLog::log(tcEventLog::WorkingFileCreated, mpReport->fileName());
    return true;
}

tcReportSession::tsRead tcReportSession::open(const QString &arPath, const QString &arDirectory,
                                              const QString &arName)
{
    close();
    mpReport.reset(new tcWorkRequest(arDirectory, arName));
    tsRead sRead;
    {
        tcReportReader cReader(mpReport.get());
        connect(&cReader, &tcReportReader::error, this, &tcReportSession::error);
        sRead.mnRead = cReader.readRIzE4(arPath);
        sRead.mnSize = cReader.fileSize();
    }
    // Appends go to the journal that was opened, wherever its root record says it was made.
    mpReport->setJournalPath(QFileInfo(arPath).absoluteFilePath());
    if (sRead.mnRead > 0 && sRead.mnRead == sRead.mnSize) {
        sRead.meResult = eWhole;
    } else if (sRead.mnRead > 0 || sRead.mnRead < -1) {
        // Every record before that offset is whole and in the tree.
        sRead.meResult = eDamaged;
        mnWholeBytes = std::abs(sRead.mnRead);
    } else {
        // Nothing usable: a file that would not open, or one without a readable report record (an empty
        // file, another kind of file) whose bytes are never taken for a journal.
        sRead.meResult = sRead.mnRead == 0 ? eCannotOpen : eNotAJournal;
        close();
    }
    if (mpReport) {
        // Groups keep their lens type by name; the operator learns which ones this installation lacks.
        QMap<QString, QStringList> cMissing;
        for (const tcReportGroup *pGroup : mpReport->groups())
            if (!pGroup->missingLensType().isEmpty())
                cMissing[pGroup->missingLensType()] << QStringLiteral("\"%1\"").arg(pGroup->name());
        for (auto it = cMissing.cbegin(); it != cMissing.cend(); ++it)
            sRead.mcWarnings << QStringLiteral("Unable to find lens \"%1\" used for %2 %3 from file \"%4\"")
                                    .arg(it.key(), it->size() == 1 ? QStringLiteral("group") : QStringLiteral("groups"),
                                         it->join(QStringLiteral(", ")), QDir::toNativeSeparators(arPath));
    }
    return sRead;
}

bool tcReportSession::useDamaged(QString &arNotice, QString &arError)
{
    if (!mpReport || mnWholeBytes < 0) {
        arError = QStringLiteral("No damaged report file is open.");
        return false;
    }
    const QString cJournal = mpReport->fileName();
    const qint64 nSize = QFileInfo(cJournal).size();
    const QString cStamp = QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("yyyyMMdd-HHmmss"));
    QString cCopy = QStringLiteral("%1.damaged-%2").arg(cJournal, cStamp);
    for (int n = 2; QFileInfo::exists(cCopy); ++n)
        cCopy = QStringLiteral("%1.damaged-%2-%3").arg(cJournal, cStamp, QString::number(n));
    if (!tnJournalFile::setAside(cJournal, mnWholeBytes, cCopy, arError))
        return false;
    const qint64 nSetAside = nSize - mnWholeBytes;
    mnWholeBytes = -1;
    arNotice = QStringLiteral("%1 bytes after the last whole record (offset %2) were set aside; the file as it was "
                              "is kept as %3")
                   .arg(QString::number(nSetAside), QString::number(nSize - nSetAside), QDir::toNativeSeparators(cCopy));
    // One multi-argument fill: a '%' in a path stays as written.
    tcEventLog::log(tcEventLog::WorkingFileCreated,
                    QStringLiteral("%1 cut back to %2 bytes, %3 bytes set aside in %4")
                        .arg(cJournal, QString::number(nSize - nSetAside), QString::number(nSetAside), cCopy));
    return true;
}

void tcReportSession::takeOver(const QString &arUser)
{
    if (!mpReport || mpReport->operatorName() == arUser)
        return;
    tcEventLog::log(tcEventLog::OperatorChanged, QStringLiteral("%1 -> %2").arg(mpReport->operatorName(), arUser));
    mpReport->setOperatorName(arUser);
}

void tcReportSession::close()
{
    mpReport.reset();
    mnWholeBytes = -1;
}

bool tcReportSession::append(tcReportItem *apItem)
{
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
    tcReportComment cComment;
    cComment.setParentUuid(apItem->uuid());
    cComment.setComment(apItem->comment());
    return append(&cComment);
}

bool tcReportSession::isLastSaved(const tpMeasurement &apResult) const
{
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
    tcReportMeasurement *pMeasurement = pNew.get();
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
    const QString cName = pMeasurement->name();
    if (!append(pMeasurement)) {
        // Not in the journal, so not in the report: the tree gives it back and the result can be saved again.
        if (msTreeEdits.mfRemove) {
            msTreeEdits.mfRemove(pMeasurement);
        } else if (tcReportItem *pLens = pMeasurement->parent()) {
            pLens->detachChild(pMeasurement);
            pLens->update();
        }
        emit saveFailed(apResult, tr("An Error has occurred!<br>Unable to write measurement to qel4 file.<br>"
                                     "Group \"%1\" lens \"%2\" measurement %3")
                                      .arg(apGroup->name().toHtmlEscaped(), arLensId.toHtmlEscaped(), cName));
        return;
    }
    mpLastSaved = apResult;
    tcEventLog::log(tcEventLog::MeasurementSaved,
                    tr("Measurement saved %1").arg(QStringLiteral("%1.%2.%3").arg(apGroup->name(), arLensId, cName)));
    emit saved(apResult, cName, nCount);
}

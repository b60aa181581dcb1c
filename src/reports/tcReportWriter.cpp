/*
 * Turns report items into journal records, and a whole report into workbook and PDF files. An
 * append is serialised in memory and then handed to tnJournalFile in one piece. An export settles
 * its folder and a free number first, then runs a format writer and audits the file that was
 * written. writeExcel leaves the place for an earlier PDF in mcEarlierPdf, so the PDF belonging to
 * a workbook has to be written by the same object, after the workbook. An empty path is the answer
 * on failure.
 */
#include "reports/tcReportWriter.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/tcEventLog.h"
#include "core/tcMeasurement.h"
#include "core/tcSettings.h"
#include "core/tnSystem.h"
#include "core/tsDataZar.h"
#include "reports/tcFileIOExcel.h"
#include "reports/tcFileIOPdf.h"
#include "reports/tcFileIOVRD.h"
#include "reports/tcFilenameValidator.h"
#include "reports/tcReportComment.h"
#include "reports/tcReportDesktop.h"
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

// A null root or item answers empty without an error() signal; a failed append is both logged and
// signalled.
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

// Depth first, each item before its children and the children in index order: A with children B
// and C, where B holds D, gives A, B, D, C. All go to the one stream, so a subtree stays together
// in the journal.
void tcReportWriter::writeItemTree(QDataStream &arStream, tcReportItem *apItem)
{
    DBGLINE(1) << "Writing report item" << apItem->description();
    apItem->write(arStream);
    for (int i = 0; i < apItem->childCount(); ++i)
        writeItemTree(arStream, apItem->child(i));
}

// The text is rich text, so callers escape the names and paths they insert; a "<" in a folder name
// would otherwise be read as markup. The log gets the same text, tags included.
void tcReportWriter::report(const QString &arText)
{
    qWarning().noquote() << arText;
    emit error(arText);
}

QString tcReportWriter::formatInfo()
{
    QString cText;
    // Values are widened to qint64, so an unsigned 32-bit version keeps its sign and prints in
    // decimal: 0x01000000 of tcReportText appears as 16777216.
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

// Checks the name, then the folder, then looks for a number. The root must not be null; both
// exports test it before they call. The name is only found free, not reserved: no file is created
// here.
QString tcReportWriter::getFilename(tcWorkRequest *apRoot, const QString &arPattern, bool abPdfBeside)
{
    // The report name becomes part of a file name: it must be one.
    if (!tcFilenameValidator::isSafeName(apRoot->reportName())) {
        report(QStringLiteral("The report name \"%1\" cannot be used in a file name.")
                                    .arg(apRoot->reportName().toHtmlEscaped()));
        return QString();
    }
    const QString cConfigured = tcSettings::getSettings()->value(QStringLiteral("WorkReqDir")).toString();
    QString cFolder;
    // An empty setting means the current directory, so the operator is asked only when the folder
    // does not exist.
    const QDir cDir(cConfigured.isEmpty() ? QDir::currentPath() : cConfigured);
    if (cDir.exists()) {
        cFolder = cDir.absolutePath();
    } else {
        report(QStringLiteral("Original Report directory \"%1\" does not exist.<br>Please select "
                                               "another directory to write report to.")
                                    .arg(cConfigured.toHtmlEscaped()));
        // The chosen folder serves this call alone; the setting is not changed, so the next export
        // asks again while the configured folder is missing.
        cFolder = tcReportDesktop::current().chooseFolder(tr("Select output dir"), cConfigured);
        if (cFolder.isEmpty()) {
            qWarning().noquote() << "User Cancelled output file directory selection for" << apRoot->reportName();
            return QString();
        }
    }
    const QFileInfo cFolderInfo(cFolder);
    if (!cFolderInfo.isDir() || !cFolderInfo.isWritable()) {
        qWarning().noquote() << "Unable to access output directory for" << apRoot->reportName() << cFolder;
        return QString();
    }
    if (!abPdfBeside)
        return cFolder + QLatin1Char('/') + tnSystem::uniqueFileName(cFolder, arPattern);
    // A workbook and its PDF share their number: it is free only when neither file has it.
    const QDir cTarget(cFolder);
    // Counts from 1 and takes the first gap. For "R7_%1.xlsx" with R7_1.xlsx and R7_2.pdf present,
    // 1 and 2 are both taken and the answer is R7_3.xlsx.
    for (int n = 1;; ++n) {
        const QString cName = QString(arPattern).replace(QLatin1String("%1"), QString::number(n));
        if (!cTarget.exists(cName) && !cTarget.exists(QFileInfo(cName).completeBaseName() + QStringLiteral(".pdf")))
            return cFolder + QLatin1Char('/') + cName;
    }
}

// The rename comes before the audit line, so the trail names only moves that happened. On false
// the earlier file still has its fixed name, and the caller must not write there.
bool tcReportWriter::keepEarlier(tcWorkRequest *apRoot, const QString &arFixed, const QString &arNumbered)
{
    if (!QFileInfo::exists(arFixed))
        return true;
    if (!tnSystem::durableRename(arFixed, arNumbered)) {
        qWarning().noquote() << "Unable to keep the earlier report file" << arFixed << "as" << arNumbered;
        return false;
    }
    // Earlier audit lines name the fixed name: the trail says where that file went.
    apRoot->audit(tcEventLog::ReportGenerated, QStringLiteral("%1 renamed to %2")
                                                   .arg(QDir::toNativeSeparators(arFixed), QDir::toNativeSeparators(arNumbered)));
    return true;
}

// Creates the folder that holds arPath, not arPath itself; a folder that exists already counts as
// success.
bool tcReportWriter::ensurePathExists(const QString &arPath)
{
    const QString cFolder = QFileInfo(arPath).absolutePath();
    if (QDir().mkpath(cFolder))
        return true;
    qWarning().noquote() << "Unable to create directory:" << cFolder;
    return false;
}

QString tcReportWriter::writeExcel(tcWorkRequest *apRoot)
{
    if (!apRoot)
        return QString();
    const QString cName = apRoot->reportName();
    // The two-argument arg() fills both places in one pass, so the "%1" put in for %2 survives as
    // the number's place: "R7" gives "R7_%1.xlsx".
    const QString cPath = getFilename(apRoot, QStringLiteral("%1_%2.xlsx").arg(cName, QStringLiteral("%1")), true);
    if (cPath.isEmpty() || !ensurePathExists(cPath))
        return QString();
    const QString cFormat = tcSettings::getSettings()
                                ->groupValue(QStringLiteral("Application"), QStringLiteral("reportFormat"))
                                .toString();
    QString cTarget = cPath;
    // Cleared on each call, so that a path left by an earlier export cannot make writePdf move a
    // file for this one.
    mcEarlierPdf.clear();
    std::unique_ptr<tcFileIOExcel> pWriter;
    if (cFormat == QLatin1String("Legacy")) {
        // The fixed name; an earlier workbook of that name moves to the numbered one and survives, and so will
        // an earlier PDF, under the same number.
        cTarget = QFileInfo(cPath).absolutePath() + QLatin1Char('/') + cName + QStringLiteral(".xlsx");
        // With R7.xlsx present and R7_3.xlsx free, the old workbook becomes R7_3.xlsx, the new one
        // is R7.xlsx, and R7_3.pdf is set aside for an old R7.pdf. If the move fails, the new
        // workbook takes R7_3.xlsx itself and the old one stays untouched.
        if (keepEarlier(apRoot, cTarget, cPath))
            mcEarlierPdf = QFileInfo(cPath).absolutePath() + QLatin1Char('/') + QFileInfo(cPath).completeBaseName() +
                           QStringLiteral(".pdf");
        else
            cTarget = cPath;
        pWriter.reset(new tcFileIOVRD);
    } else {
        // Any setting other than exactly "Legacy", a missing one included, keeps the numbered
        // name.
        pWriter.reset(new tcFileIOExcel);
    }
    const int nResult = pWriter->write(cTarget, apRoot);
    const QString cShown = QDir::toNativeSeparators(cTarget).toHtmlEscaped();
    // A workbook whose protection failed is still a file on disk, so it is audited like a complete
    // one.
    if (nResult == tcFileIO::eWritten || nResult == tcFileIO::eProtectionFailed)
        apRoot->audit(tcEventLog::ReportGenerated, cTarget);
    if (nResult == tcFileIO::eProtectionFailed) {
        report(QStringLiteral("Report file for Report \"%1\"<br>\"%2\"<br><center><b>Report Protection "
                                               "Failed.<br>Contact System Owner or SME.</b></center>")
                                    .arg(cName.toHtmlEscaped(), cShown));
        return cTarget;
    }
    if (nResult != tcFileIO::eWritten) {
        report(QStringLiteral("There was an error generating the Excel file<br>for Report \"%1\"<br>"
                                               "\"%2\"<br>Please check the log for details...")
                                    .arg(cName.toHtmlEscaped(), cShown));
        return QString();
    }
    return cTarget;
}

QString tcReportWriter::writePdf(tcWorkRequest *apRoot, const QString &arWorkbookPath)
{
    if (!apRoot)
        return QString();
    const QString cName = apRoot->reportName();
    QString cPath;
    if (!arWorkbookPath.isEmpty()) {
        const QFileInfo cWorkbook(arWorkbookPath);
        // completeBaseName() cuts only the last suffix, so a dot in the report name survives:
        // "R7.a_2.xlsx" gives "R7.a_2.pdf".
        cPath = cWorkbook.absolutePath() + QLatin1Char('/') + cWorkbook.completeBaseName() + QStringLiteral(".pdf");
    } else {
        cPath = getFilename(apRoot, QStringLiteral("%1_%2.pdf").arg(cName, QStringLiteral("%1")));
    }
    QString cResult;
    // An earlier PDF under the fixed name is kept like the earlier workbook, under its number.
    const bool bKept = cPath.isEmpty() || mcEarlierPdf.isEmpty() || !QFileInfo::exists(cPath) ||
                       keepEarlier(apRoot, cPath, mcEarlierPdf);
    if (bKept && !cPath.isEmpty() && ensurePathExists(cPath)) {
        tcFileIOPdf cWriter;
        // Unlike the workbook, only eWritten counts here; any other result is neither audited nor
        // opened.
        if (cWriter.write(cPath, apRoot) == tcFileIO::eWritten) {
            cResult = cPath;
            apRoot->audit(tcEventLog::ReportGenerated, cPath);
            // A PDF that no program opens is named to the operator by the desktop.
            tcReportDesktop::current().openDocument(cPath);
        }
    }
    // One message covers each way to fail, also when getFilename found no name; the path shown is
    // then empty.
    if (cResult.isEmpty())
        report(QStringLiteral("There was an error generating the PDF report<br>for Report \"%1\"<br>"
                                               "\"%2\"<br>Please check the log for details...")
                                    .arg(cName.toHtmlEscaped(), QDir::toNativeSeparators(cPath).toHtmlEscaped()));
    return cResult;
}

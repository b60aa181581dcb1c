// Report exports: the output folder and free file names, the layout chosen by the settings, and each
// writer failure turned into its text for the screen (the writer itself opens no box). Nothing is opened
// on the desktop: a recorder stands in.

#include <QAbstractButton>
#include <QDir>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>


#include "core/tcEventLog.h"
#include "core/tcPlatformData.h"
#include "core/tnPdfPages.h"
#include "core/tcSettings.h"
#include "tnBoxAnswerer.h"
#include "tnTestFiles.h"
#include "reportfixtures.h"
#include "reports/tcReportDesktop.h"
#include "reports/tcReportWriter.h"

using namespace reportfixtures;

namespace
{
// What the program asked of the desktop during one test, in order. The test object owns it and the
// recorder only refers to it, so it can be read after the recorder has been handed over to
// tcReportDesktop.
struct tsDesktopLog
{
    QStringList mcOpened;
    QStringList mcAsked;
    // Left empty, it plays a user who cancels the dialog.
    QString mcFolder; // answer of the folder dialog
};

// Answers at once without touching the real desktop: each document counts as opened, and the
// folder dialog returns whatever the test put into the log beforehand.
class tcRecordingDesktop : public tcReportDesktop
{
public:
    explicit tcRecordingDesktop(tsDesktopLog &arLog) : mrLog(arLog) {}
    bool openDocument(const QString &arPath) override
    {
        mrLog.mcOpened << arPath;
        return true;
    }
    QString chooseFolder(const QString &arTitle, const QString &) override
    {
        mrLog.mcAsked << arTitle;
        return mrLog.mcFolder;
    }

private:
    // A reference, so the log must outlive the installed recorder; cleanup() takes the recorder
    // out after each test.
    tsDesktopLog &mrLog;
};

// Hidden files are included so that a temporary file left behind by a failed write shows up in the
// comparisons. Subfolders are not listed. The order is case-sensitive, which puts audit.log after
// the WR files.
QStringList files(const QString &arDir)
{
    return QDir(arDir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}
} // namespace

// init() gives each test an empty folder, cleared settings and an empty record of opened
// documents, boxes and error texts. A test may then change settings, builds a report in memory and
// checks the writer by its return value, the folder's contents and those records.
class tst_Exports : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void numberedNamesAndPdfBeside_data();
    void numberedNamesAndPdfBeside();
    void legacyKeepsEarlierWorkbook();
    void emptyFolderSettingMeansCurrentDirectory();
    void missingFolderAsksForAnother();
    void failuresGiveTheirTexts();
    void unsafeReportNameWritesNothing();
    void reportFilesAuditedWithUsualPermissions_data();
    void reportFilesAuditedWithUsualPermissions();
    void legacyKeepsEarlierPdfUnderItsWorkbooksNumber();

private:
    void setSetting(const QString &arKey, const QVariant &arValue);
    std::unique_ptr<tcWorkRequest> report(const QString &arName);

    // Replaced in init(), which also deletes the folder of the previous test with everything in
    // it.
    std::unique_ptr<QTemporaryDir> mpDir;
    tsDesktopLog mcDesktop;
    // Texts of message boxes that appeared. Tests expect it to stay empty, because the writer
    // reports through its error signal.
    QStringList mcBoxes;
    QStringList mcErrors; // the writer's texts
    // Called for each writer whose texts matter. In a test that does not call it, mcErrors stays
    // empty whatever the writer reports.
    void listen(tcReportWriter &arWriter)
    {
        connect(&arWriter, &tcReportWriter::error, this, [this](const QString &arText) { mcErrors << arText; });
    }
};

// The platform data knows the test machine has no operator group; it shows no box (start-up does).
void tst_Exports::initTestCase()
{
    QVERIFY(tnTest::takePlatformDataNotice());
}

void tst_Exports::init()
{
    mpDir.reset(new QTemporaryDir);
    QVERIFY(mpDir->isValid());
    tpSettings pSettings = tcSettings::getSettings();
    // Without this a format or folder set by one test would carry over into the next. It also
    // leaves the report format unset, so a test that sets none runs with the default.
    pSettings->clear();
    pSettings->setValue(QStringLiteral("WorkReqDir"), mpDir->path());
    pSettings->sync();
    // Emptied in place: the recorder installed on the next line keeps a reference to this same
    // object.
    mcDesktop = tsDesktopLog();
    tcReportDesktop::install(std::unique_ptr<tcReportDesktop>(new tcRecordingDesktop(mcDesktop)));
    mcBoxes.clear();
    mcErrors.clear();
    tnTest::collectMessageBoxes(mcBoxes);
}

void tst_Exports::cleanup()
{
    // An empty answerer ends the collecting of boxes into this object's list.
    tnTest::setMessageBoxAnswerer(tnTest::tfMessageBoxAnswerer());
    tcReportDesktop::install(nullptr);
}

// For changes within a test, after init() has cleared everything and set the folder.
void tst_Exports::setSetting(const QString &arKey, const QVariant &arValue)
{
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->setValue(arKey, arValue);
    pSettings->sync();
}

// The smallest report with content: one group, one lens, one measurement. The name is used as
// given, so a test can pass one that contains a path.
std::unique_ptr<tcWorkRequest> tst_Exports::report(const QString &arName)
{
    std::unique_ptr<tcWorkRequest> pRoot(new tcWorkRequest(mpDir->path(), arName));
    pRoot->setName(arName);
    addMeasurement(*pRoot, addLens(*pRoot, addGroup(*pRoot, QStringLiteral("G")), QStringLiteral("1")), 1);
    return pRoot;
}

// The format name is compared with regard to case, so "legacy" gets the numbered names of the
// current layout.
void tst_Exports::numberedNamesAndPdfBeside_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("current") << "Current";
    QTest::newRow("legacy in lower case is not legacy") << "legacy";
}

void tst_Exports::numberedNamesAndPdfBeside()
{
    QFETCH(QString, format);
    setSetting(QStringLiteral("Application/reportFormat"), format);
    std::unique_ptr<tcWorkRequest> pRoot = report(QStringLiteral("WR"));
    tcReportWriter cWriter;
    const QString cDir = mpDir->path();
    QCOMPARE(cWriter.writeExcel(pRoot.get()), cDir + "/WR_1.xlsx");
    // WR_1.xlsx is taken now, so the second workbook gets the next number and the first stays
    // untouched.
    const QString cSecond = cWriter.writeExcel(pRoot.get());
    QCOMPARE(cSecond, cDir + "/WR_2.xlsx");
    // Given a workbook, the PDF takes over its name and number: WR_2.xlsx leads to WR_2.pdf.
    QCOMPARE(cWriter.writePdf(pRoot.get(), cSecond), cDir + "/WR_2.pdf");
    // Without a workbook the PDF gets the first number free among the PDFs. WR_1.xlsx exists, but
    // it does not push the PDF to another number.
    QCOMPARE(cWriter.writePdf(pRoot.get(), QString()), cDir + "/WR_1.pdf");
    QCOMPARE(files(cDir), QStringList({"WR_1.pdf", "WR_1.xlsx", "WR_2.pdf", "WR_2.xlsx"}));
    // Only the PDFs are opened on the desktop, in the order they were written; the workbooks are
    // not.
    QCOMPARE(mcDesktop.mcOpened, QStringList({cDir + "/WR_2.pdf", cDir + "/WR_1.pdf"}));
    QCOMPARE(mcBoxes, QStringList());
}

void tst_Exports::legacyKeepsEarlierWorkbook()
{
    // "Legacy" is the default format.
    QFile cOld(mpDir->path() + "/WR.xlsx");
    QVERIFY(cOld.open(QIODevice::WriteOnly));
    cOld.write("earlier");
    cOld.close();
    std::unique_ptr<tcWorkRequest> pRoot = report(QStringLiteral("WR"));
    tcReportWriter cWriter;
    // The legacy name has no number. The file already there is moved to WR_1.xlsx and not
    // overwritten.
    QCOMPARE(cWriter.writeExcel(pRoot.get()), mpDir->path() + "/WR.xlsx");
    QFile cMoved(mpDir->path() + "/WR_1.xlsx");
    QVERIFY(cMoved.open(QIODevice::ReadOnly));
    QCOMPARE(cMoved.readAll(), QByteArray("earlier"));
    // Far more than the seven bytes of the old file, so a new workbook really stands under the
    // name.
    QVERIFY(QFileInfo(mpDir->path() + "/WR.xlsx").size() > 1000);
    // WR_1.xlsx is taken by now, so this run moves the previous workbook to WR_2.xlsx.
    QCOMPARE(cWriter.writeExcel(pRoot.get()), mpDir->path() + "/WR.xlsx");
    QCOMPARE(files(mpDir->path()), QStringList({"WR.xlsx", "WR_1.xlsx", "WR_2.xlsx"}));
}

void tst_Exports::emptyFolderSettingMeansCurrentDirectory()
{
    setSetting(QStringLiteral("WorkReqDir"), QString());
    setSetting(QStringLiteral("Application/reportFormat"), QStringLiteral("Current"));
    const QString cBefore = QDir::currentPath();
    QVERIFY(QDir::setCurrent(mpDir->path()));
    std::unique_ptr<tcWorkRequest> pRoot = report(QStringLiteral("Here"));
    tcReportWriter cWriter;
    const QString cPath = cWriter.writeExcel(pRoot.get());
    // Restored before the comparison, because a failing QCOMPARE returns from the test and would
    // leave the process in a folder about to be deleted.
    QDir::setCurrent(cBefore);
    QCOMPARE(cPath, QDir(mpDir->path()).absolutePath() + "/Here_1.xlsx");
}

void tst_Exports::missingFolderAsksForAnother()
{
    setSetting(QStringLiteral("WorkReqDir"), mpDir->path() + "/gone");
    setSetting(QStringLiteral("Application/reportFormat"), QStringLiteral("Current"));
    QVERIFY(QDir(mpDir->path()).mkdir("other"));
    // The user's answer, set before the export because the dialog is answered from within
    // writeExcel().
    mcDesktop.mcFolder = mpDir->path() + "/other";
    std::unique_ptr<tcWorkRequest> pRoot = report(QStringLiteral("WR"));
    tcReportWriter cWriter;
    listen(cWriter);
    QCOMPARE(cWriter.writeExcel(pRoot.get()), mpDir->path() + "/other/WR_1.xlsx");
    QCOMPARE(mcDesktop.mcAsked, QStringList({"Select output dir"}));
    QVERIFY2(mcErrors.size() == 1, qPrintable(mcErrors.join("|")));
    QVERIFY(mcErrors.at(0).startsWith(QStringLiteral("Original Report directory \"%1/gone\" does not exist.")
                                         .arg(mpDir->path())));

    // Cancelled: nothing written, no further text.
    mcDesktop.mcFolder.clear();
    mcErrors.clear();
    QCOMPARE(cWriter.writeExcel(pRoot.get()), QString());
    // The one text is that of the missing folder again; cancelling adds none of its own.
    QCOMPARE(mcErrors.size(), 1);
    // The configured folder must not be created on the quiet.
    QVERIFY(!QFileInfo::exists(mpDir->path() + "/gone"));
    QCOMPARE(mcBoxes, QStringList());
}

void tst_Exports::failuresGiveTheirTexts()
{
    setSetting(QStringLiteral("Application/reportFormat"), QStringLiteral("Current"));
    std::unique_ptr<tcWorkRequest> pRoot = report(QStringLiteral("WR"));
    tcReportWriter cWriter;
    listen(cWriter);

    // Not written (the file-size limit stops the workbook): empty, and the error text.
    QString cFailed;
    {
        // The limit is confined to this block, so that it covers the export and not the checks or
        // the later files.
        tcFileSizeLimit cLimit(2000);
        QVERIFY(cLimit.isSet());
        cFailed = cWriter.writeExcel(pRoot.get());
    }
    QCOMPARE(cFailed, QString());
    QCOMPARE(mcErrors.size(), 1);
    QCOMPARE(mcErrors.at(0), QStringLiteral("There was an error generating the Excel file<br>for Report \"WR\"<br>\"%1\"<br>"
                                           "Please check the log for details...")
                                .arg(mpDir->path() + "/WR_1.xlsx"));
    // A failed export leaves nothing behind, neither a partial workbook nor a hidden temporary
    // file.
    QCOMPARE(files(mpDir->path()), QStringList());

    // Protection fails (the protected workbook, a few hundred bytes larger, no longer fits under the
    // file-size limit): the workbook is delivered unprotected under its name, with the protection text.
    const QString cProtected = cWriter.writeExcel(pRoot.get());
    QCOMPARE(cProtected, mpDir->path() + "/WR_1.xlsx");
    // The size is measured from a successful run, because the limit below must fall between the
    // unprotected and the protected size.
    const qint64 nProtected = QFileInfo(cProtected).size();
    // Frees the name, so that the next run gets WR_1 again.
    QVERIFY(QFile::remove(cProtected));
    mcErrors.clear();
    QString cUnprotected;
    {
        // If the protected workbook had 8000 bytes, the limit would be 7940: too small for it, but
        // enough for the unprotected one, which is a few hundred bytes smaller.
        tcFileSizeLimit cLimit(rlim_t(nProtected - 60));
        QVERIFY(cLimit.isSet());
        cUnprotected = cWriter.writeExcel(pRoot.get());
    }
    QCOMPARE(cUnprotected, mpDir->path() + "/WR_1.xlsx");
    QCOMPARE(mcErrors.size(), 1);
    QCOMPARE(mcErrors.at(0), QStringLiteral("Report file for Report \"WR\"<br>\"%1\"<br><center><b>Report Protection "
                                           "Failed.<br>Contact System Owner or SME.</b></center>")
                                .arg(cUnprotected));
    QVERIFY(QFileInfo(cUnprotected).size() < nProtected);
    QCOMPARE(files(mpDir->path()), QStringList({"WR_1.xlsx"}));

    // A PDF that cannot be written: empty, its text, nothing opened.
    mcErrors.clear();
    // The workbook is a file, so a path that uses it as a folder cannot be created, whatever the
    // user's permissions.
    QCOMPARE(cWriter.writePdf(pRoot.get(), cUnprotected + "/inside.xlsx"), QString());
    QCOMPARE(mcErrors.size(), 1);
    QVERIFY(mcErrors.at(0).startsWith(QStringLiteral("There was an error generating the PDF report<br>for Report \"WR\"")));
    QVERIFY(mcDesktop.mcOpened.isEmpty());
    QCOMPARE(mcBoxes, QStringList());
}

// The name would lead out of the report folder into its parent. Both folders are therefore
// checked, and the report folder is a subfolder so that its parent can be inspected as well.
void tst_Exports::unsafeReportNameWritesNothing()
{
    QVERIFY(QDir(mpDir->path()).mkdir("in"));
    setSetting(QStringLiteral("WorkReqDir"), mpDir->path() + "/in");
    std::unique_ptr<tcWorkRequest> pRoot = report(QStringLiteral("../out"));
    tcReportWriter cWriter;
    listen(cWriter);
    QCOMPARE(cWriter.writeExcel(pRoot.get()), QString());
    QCOMPARE(cWriter.writePdf(pRoot.get(), QString()), QString());
    // The subfolder itself does not count, since files() lists no folders.
    QCOMPARE(files(mpDir->path()), QStringList());
    QCOMPARE(files(mpDir->path() + "/in"), QStringList());
    QVERIFY(!mcErrors.isEmpty());
    QCOMPARE(mcBoxes, QStringList());
}

QTEST_MAIN(tst_Exports)
// Every report file is audited, the rename of an earlier workbook too, and each gets the permissions of a
// new file of the user (another account on a shared reports folder can read it).
void tst_Exports::reportFilesAuditedWithUsualPermissions_data()
{
    QTest::addColumn<int>("mask");
    // The leading zero makes these octal. A new file gets 0666 without the bits of the mask: 0644
    // for 022, and 0640 for 027.
    QTest::newRow("022") << 022;
    QTest::newRow("027") << 027;
}

void tst_Exports::reportFilesAuditedWithUsualPermissions()
{
    QFETCH(int, mask);
    const QString cAudit = mpDir->path() + "/audit.log";
    tcEventLog::instance()->setFileName(cAudit);
    // The mask applies to the whole process. It is put back before the first check that could
    // return early, so a failure cannot carry it into other tests.
    const mode_t nOld = ::umask(mode_t(mask));
    const mode_t nExpected = mode_t(0666 & ~mask);

    QFile cOld(mpDir->path() + "/WR.xlsx");
    QVERIFY(cOld.open(QIODevice::WriteOnly));
    cOld.write("earlier");
    cOld.close();
    std::unique_ptr<tcWorkRequest> pRoot = report(QStringLiteral("WR"));
    tcReportWriter cWriter;
    const QString cWorkbook = cWriter.writeExcel(pRoot.get());
    const QString cPdf = cWriter.writePdf(pRoot.get(), cWorkbook);
    // The diameter-verification report is printed the same way.
    const QString cOther = mpDir->path() + "/dv.pdf";
    const bool bOther = tnPdfPages::write(cOther, QPageLayout::Landscape, QStringLiteral("<p>h</p>"),
                                          [](int, int) { return QStringLiteral("<p>f</p>"); }, QStringLiteral("<p>b</p>"),
                                          QStringLiteral("test PDF"));
    ::umask(nOld);
    QCOMPARE(cWorkbook, mpDir->path() + "/WR.xlsx");
    QCOMPARE(cPdf, mpDir->path() + "/WR.pdf");
    QVERIFY(bOther);
    for (const QString &rPath : {cWorkbook, cPdf, cOther}) {
        struct stat sInfo;
        QCOMPARE(::stat(QFile::encodeName(rPath).constData(), &sInfo), 0);
        // Compares the nine permission bits and prints them in octal on a failure.
        QVERIFY2((sInfo.st_mode & 0777) == nExpected, qPrintable(QStringLiteral("%1 %2").arg(rPath).arg(sInfo.st_mode & 0777, 0, 8)));
    }

    // In the order of the events: the earlier workbook moved, then the new workbook, then its PDF, each naming
    // the report.
    const QString cReport = tcWorkRequest::auditSuffix("WR", mpDir->path() + "/WR.qel4");
    // Keeps the report-generated lines. The three expected are the move, the workbook and its PDF;
    // dv.pdf, written outside the report writer, adds none of this kind.
    const QStringList lLines = QString::fromUtf8(tnTestFiles::readAll(cAudit)).split('\n').filter(",22,");
    QCOMPARE(lLines.size(), 3);
    QVERIFY2(lLines.at(0).endsWith(",22,Report Generated - " + cWorkbook + " renamed to " + mpDir->path() +
                                   "/WR_1.xlsx" + cReport),
             qPrintable(lLines.at(0)));
    QVERIFY(lLines.at(1).endsWith(",22,Report Generated - " + cWorkbook + cReport));
    QVERIFY(lLines.at(2).endsWith(",22,Report Generated - " + cPdf + cReport));
}

// The fixed names of the legacy layout: a second report keeps the earlier PDF as it keeps the earlier workbook,
// under the same number (one that neither kind of file has yet), audited.
void tst_Exports::legacyKeepsEarlierPdfUnderItsWorkbooksNumber()
{
    const QString cDir = mpDir->path();
    const QString cAudit = cDir + "/audit.log";
    tcEventLog::instance()->setFileName(cAudit);
    // Number 1 is taken among the PDFs but free among the workbooks. A number chosen from the
    // workbooks alone would be 1 and would collide with this file.
    QVERIFY(!tnTestFiles::writeFile(cDir + "/WR_1.pdf", "a PDF of its own").isEmpty());
    std::unique_ptr<tcWorkRequest> pRoot = report(QStringLiteral("WR"));
    QByteArray cFirstPdf;
    // The first run creates WR.xlsx and WR.pdf; the second has to move both aside, to number 2.
    // Within a run one writer makes both files, the workbook first.
    for (int nRun = 0; nRun < 2; ++nRun) {
        tcReportWriter cWriter;
        listen(cWriter);
        const QString cWorkbook = cWriter.writeExcel(pRoot.get());
        QCOMPARE(cWorkbook, cDir + "/WR.xlsx");
        QCOMPARE(cWriter.writePdf(pRoot.get(), cWorkbook), cDir + "/WR.pdf");
        // Read after the first run, since the second puts a new file under this name. The bytes
        // show later that WR_2.pdf is the earlier PDF, moved unchanged.
        if (nRun == 0)
            cFirstPdf = tnTestFiles::readAll(cDir + "/WR.pdf");
    }
    QCOMPARE(files(cDir), QStringList({"WR.pdf", "WR.xlsx", "WR_1.pdf", "WR_2.pdf", "WR_2.xlsx", "audit.log"}));
    QCOMPARE(tnTestFiles::readAll(cDir + "/WR_1.pdf"), QByteArray("a PDF of its own"));
    QCOMPARE(tnTestFiles::readAll(cDir + "/WR_2.pdf"), cFirstPdf);
    // Guards the comparison above, which two empty results would also pass.
    QVERIFY(cFirstPdf.startsWith("%PDF"));
    const QString cReport = tcWorkRequest::auditSuffix("WR", cDir + "/WR.qel4");
    const QString cAuditText = QString::fromUtf8(tnTestFiles::readAll(cAudit));
    QVERIFY2(cAuditText.contains(",22,Report Generated - " + cDir + "/WR.pdf renamed to " + cDir + "/WR_2.pdf" +
                                 cReport + "\n"),
             qPrintable(cAuditText));
    QCOMPARE(mcBoxes, QStringList());
    QCOMPARE(mcErrors, QStringList());
}

#include "tst_exports.moc"

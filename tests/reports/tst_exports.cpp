// Report exports: the output folder and free file names, the layout chosen by the settings, and each
// writer failure turned into its warning box. Nothing is opened on the desktop: a recorder stands in.

#include <QAbstractButton>
#include <QDir>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>


#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "tnBoxAnswerer.h"
#include "reportfixtures.h"
#include "reports/tcReportDesktop.h"
#include "reports/tcReportWriter.h"

using namespace reportfixtures;

namespace
{
struct tsDesktopLog
{
    QStringList mcOpened;
    QStringList mcAsked;
    QString mcFolder; // answer of the folder dialog
};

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
    tsDesktopLog &mrLog;
};

QStringList files(const QString &arDir)
{
    return QDir(arDir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}
} // namespace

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
    void failuresShowTheirBoxes();
    void unsafeReportNameWritesNothing();

private:
    void setSetting(const QString &arKey, const QVariant &arValue);
    std::unique_ptr<tcWorkRequest> report(const QString &arName);

    std::unique_ptr<QTemporaryDir> mpDir;
    tsDesktopLog mcDesktop;
    QStringList mcBoxes;
};

// The platform data tells at its creation that the test machine has no operator group; not a report box.
void tst_Exports::initTestCase()
{
    bool bAnswered = false;
    tnTest::setMessageBoxAnswerer([&bAnswered](QMessageBox &arBox) {
        bAnswered = true;
        arBox.button(QMessageBox::Ok)->click();
    });
    tcPlatformData::instance();
    QTRY_VERIFY_WITH_TIMEOUT(bAnswered, 10000);
    tnTest::setMessageBoxAnswerer(tnTest::tfMessageBoxAnswerer());
}

void tst_Exports::init()
{
    mpDir.reset(new QTemporaryDir);
    QVERIFY(mpDir->isValid());
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->clear();
    pSettings->setValue(QStringLiteral("WorkReqDir"), mpDir->path());
    pSettings->sync();
    mcDesktop = tsDesktopLog();
    tcReportDesktop::install(std::unique_ptr<tcReportDesktop>(new tcRecordingDesktop(mcDesktop)));
    mcBoxes.clear();
    tnTest::collectMessageBoxes(mcBoxes);
}

void tst_Exports::cleanup()
{
    tnTest::setMessageBoxAnswerer(tnTest::tfMessageBoxAnswerer());
    tcReportDesktop::install(nullptr);
}

void tst_Exports::setSetting(const QString &arKey, const QVariant &arValue)
{
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->setValue(arKey, arValue);
    pSettings->sync();
}

std::unique_ptr<tcWorkRequest> tst_Exports::report(const QString &arName)
{
    std::unique_ptr<tcWorkRequest> pRoot(new tcWorkRequest(mpDir->path(), arName));
    pRoot->setName(arName);
    addMeasurement(*pRoot, addLens(*pRoot, addGroup(*pRoot, QStringLiteral("G")), QStringLiteral("1")), 1);
    return pRoot;
}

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
    const QString cSecond = cWriter.writeExcel(pRoot.get());
    QCOMPARE(cSecond, cDir + "/WR_2.xlsx");
    QCOMPARE(cWriter.writePdf(pRoot.get(), cSecond), cDir + "/WR_2.pdf");
    QCOMPARE(cWriter.writePdf(pRoot.get(), QString()), cDir + "/WR_1.pdf");
    QCOMPARE(files(cDir), QStringList({"WR_1.pdf", "WR_1.xlsx", "WR_2.pdf", "WR_2.xlsx"}));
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
    QCOMPARE(cWriter.writeExcel(pRoot.get()), mpDir->path() + "/WR.xlsx");
    QFile cMoved(mpDir->path() + "/WR_1.xlsx");
    QVERIFY(cMoved.open(QIODevice::ReadOnly));
    QCOMPARE(cMoved.readAll(), QByteArray("earlier"));
    QVERIFY(QFileInfo(mpDir->path() + "/WR.xlsx").size() > 1000);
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
    QDir::setCurrent(cBefore);
    QCOMPARE(cPath, QDir(mpDir->path()).absolutePath() + "/Here_1.xlsx");
}

void tst_Exports::missingFolderAsksForAnother()
{
    setSetting(QStringLiteral("WorkReqDir"), mpDir->path() + "/gone");
    setSetting(QStringLiteral("Application/reportFormat"), QStringLiteral("Current"));
    QVERIFY(QDir(mpDir->path()).mkdir("other"));
    mcDesktop.mcFolder = mpDir->path() + "/other";
    std::unique_ptr<tcWorkRequest> pRoot = report(QStringLiteral("WR"));
    tcReportWriter cWriter;
    QCOMPARE(cWriter.writeExcel(pRoot.get()), mpDir->path() + "/other/WR_1.xlsx");
    QCOMPARE(mcDesktop.mcAsked, QStringList({"Select output dir"}));
    QVERIFY2(mcBoxes.size() == 1, qPrintable(mcBoxes.join("|")));
    QVERIFY(mcBoxes.at(0).startsWith(QStringLiteral("Original Report directory \"%1/gone\" does not exist.")
                                         .arg(mpDir->path())));

    // Cancelled: nothing written, no further box.
    mcDesktop.mcFolder.clear();
    mcBoxes.clear();
    QCOMPARE(cWriter.writeExcel(pRoot.get()), QString());
    QCOMPARE(mcBoxes.size(), 1);
    QVERIFY(!QFileInfo::exists(mpDir->path() + "/gone"));
}

void tst_Exports::failuresShowTheirBoxes()
{
    setSetting(QStringLiteral("Application/reportFormat"), QStringLiteral("Current"));
    std::unique_ptr<tcWorkRequest> pRoot = report(QStringLiteral("WR"));
    tcReportWriter cWriter;

    // Not written (the file-size limit stops the workbook): empty, and the error box.
    QString cFailed;
    {
        tcFileSizeLimit cLimit(2000);
        QVERIFY(cLimit.isSet());
        cFailed = cWriter.writeExcel(pRoot.get());
    }
    QCOMPARE(cFailed, QString());
    QCOMPARE(mcBoxes.size(), 1);
    QCOMPARE(mcBoxes.at(0), QStringLiteral("There was an error generating the Excel file<br>for Report \"WR\"<br>\"%1\"<br>"
                                           "Please check the log for details...")
                                .arg(mpDir->path() + "/WR_1.xlsx"));
    QCOMPARE(files(mpDir->path()), QStringList());

    // Protection fails (the protected workbook, a few hundred bytes larger, no longer fits under the
    // file-size limit): the workbook is delivered unprotected under its name, with the protection box.
    const QString cProtected = cWriter.writeExcel(pRoot.get());
    QCOMPARE(cProtected, mpDir->path() + "/WR_1.xlsx");
    const qint64 nProtected = QFileInfo(cProtected).size();
    QVERIFY(QFile::remove(cProtected));
    mcBoxes.clear();
    QString cUnprotected;
    {
        tcFileSizeLimit cLimit(rlim_t(nProtected - 60));
        QVERIFY(cLimit.isSet());
        cUnprotected = cWriter.writeExcel(pRoot.get());
    }
    QCOMPARE(cUnprotected, mpDir->path() + "/WR_1.xlsx");
    QCOMPARE(mcBoxes.size(), 1);
    QCOMPARE(mcBoxes.at(0), QStringLiteral("Report file for Report \"WR\"<br>\"%1\"<br><center><b>Report Protection "
                                           "Failed.<br>Contact System Owner or SME.</b></center>")
                                .arg(cUnprotected));
    QVERIFY(QFileInfo(cUnprotected).size() < nProtected);
    QCOMPARE(files(mpDir->path()), QStringList({"WR_1.xlsx"}));

    // A PDF that cannot be written: empty, its box, nothing opened.
    mcBoxes.clear();
    QCOMPARE(cWriter.writePdf(pRoot.get(), cUnprotected + "/inside.xlsx"), QString());
    QCOMPARE(mcBoxes.size(), 1);
    QVERIFY(mcBoxes.at(0).startsWith(QStringLiteral("There was an error generating the PDF report<br>for Report \"WR\"")));
    QVERIFY(mcDesktop.mcOpened.isEmpty());
}

void tst_Exports::unsafeReportNameWritesNothing()
{
    QVERIFY(QDir(mpDir->path()).mkdir("in"));
    setSetting(QStringLiteral("WorkReqDir"), mpDir->path() + "/in");
    std::unique_ptr<tcWorkRequest> pRoot = report(QStringLiteral("../out"));
    tcReportWriter cWriter;
    QCOMPARE(cWriter.writeExcel(pRoot.get()), QString());
    QCOMPARE(cWriter.writePdf(pRoot.get(), QString()), QString());
    QCOMPARE(files(mpDir->path()), QStringList());
    QCOMPARE(files(mpDir->path() + "/in"), QStringList());
    QVERIFY(!mcBoxes.isEmpty());
}

QTEST_MAIN(tst_Exports)
#include "tst_exports.moc"

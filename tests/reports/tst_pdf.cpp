// PDF reports of hand-made report trees, read back with pdftotext: values, escaped text, statistics and
// the page footers of a report of several pages.

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "core/tcSettings.h"
#include "reportfixtures.h"
#include "reports/tcFileIOPdf.h"

using namespace reportfixtures;

namespace
{
// Answers an empty string when pdftotext can't be started, runs longer than 60 s or ends with an
// error, so a test that looks for text fails on it. Absence checks would pass on an empty text, so
// valuesStatisticsAndEscapedText asks for a non-empty one first.
QString pdfText(const QString &arPath)
{
    QProcess cProcess;
    // With -layout the cells of a table row stay on one text line, which linesWith and the row
    // checks depend on; the final "-" sends the text to standard output instead of a file.
    cProcess.start(QStringLiteral("/usr/bin/pdftotext"), {QStringLiteral("-layout"), arPath, QStringLiteral("-")});
    if (!cProcess.waitForFinished(60000) || cProcess.exitCode() != 0)
        return QString();
    return QString::fromUtf8(cProcess.readAllStandardOutput());
}

// The lines of the text that hold arKey, spaces collapsed.
QStringList linesWith(const QString &arText, const QString &arKey)
{
    // The key is looked for in the raw line, before its spaces are collapsed, so a key with a
    // space inside matches just where the layout has that same single space.
    QStringList lLines;
    for (const QString &rLine : arText.split(QLatin1Char('\n')))
        if (rLine.contains(arKey))
            lLines << rLine.simplified();
    return lLines;
}
} // namespace

// The tests build a report tree in memory, write it with tcFileIOPdf and check the text that
// pdftotext finds in the file. They share the application's settings and mpDir, both renewed by
// init, so no test or data row depends on what an earlier one left behind.
class tst_Pdf : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void valuesStatisticsAndEscapedText();
    void pagesCarryHeaderAndFooter();
    void tableHeaderOnEveryPage();
    void unwritableTargetAnswersMinusTwo();
    void calibrationDueDate_data();
    void calibrationDueDate();

private:
    std::unique_ptr<QTemporaryDir> mpDir;
};

// Qt Test runs this before every test function and every data row. The settings have to be emptied
// as well as the folder: the row "no calibration" would otherwise find the date that the row
// before it stored.
void tst_Pdf::init()
{
    mpDir.reset(new QTemporaryDir);
    QVERIFY(mpDir->isValid());
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->clear();
    pSettings->sync();
}

void tst_Pdf::valuesStatisticsAndEscapedText()
{
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->setValue(QStringLiteral("reportPrecision"), 2);
    pSettings->sync();

    // The work request, operator and group names hold <, > and &, so a name put into the HTML
    // unescaped would lose characters or turn into markup.
    tcWorkRequest cRoot(mpDir->path(), QStringLiteral("WR<1>"));
    cRoot.touch(QStringLiteral("2020.12.2"), QStringLiteral("ann & <bob>"), QStringLiteral("QEL-7"));
    tcReportGroup *pGroup = addGroup(cRoot, QStringLiteral("Lot <b>7</b> & co"));
    tcReportLens *pA = addLens(cRoot, pGroup, QStringLiteral("A1"));
    tcReportLens *pB = addLens(cRoot, pGroup, QStringLiteral("B2"));
    addLens(cRoot, pGroup, QStringLiteral("C3")); // no measurements: N 0, empty values, out of the statistics
    // Three measurements of one seed per lens: their average is the value of a single one, so the
    // expected row can be taken straight from result(10).
    for (int m = 0; m < 3; ++m) {
        addMeasurement(cRoot, pA, 10);
        addMeasurement(cRoot, pB, 20);
    }
    pA->measurement().mnLensCT = 0.12345; // replaced by the average when the writer averages
    addGroup(cRoot, QStringLiteral("Empty"));
    // The lens's own time stamp, as the journal gives it back, is its test time.
    QByteArray cBytes;
    // The bytes go to a scratch buffer and are not looked at. The time stamp is read after
    // write(), so the order of these steps matters.
    QDataStream cStream(&cBytes, QIODevice::WriteOnly);
    tcReportItem::prepareStream(cStream);
    pA->write(cStream);
    // The C locale keeps the month names English on any machine. The first 11 characters, as in
    // 02-Dec-2020, are the date alone, which is what the expected table row ends with.
    const QString cStamp = QLocale::c().toString(pA->timestamp(), QStringLiteral("dd-MMM-yyyy hh:mm:ss a"));

    const QString cPath = mpDir->path() + "/r.pdf";
    tcFileIOPdf cWriter;
    QCOMPARE(cWriter.write(cPath, &cRoot), 0);
    // Hidden files are listed too, so a temporary file left beside the finished report would fail
    // here.
    QCOMPARE(QDir(mpDir->path()).entryList(QDir::Files | QDir::Hidden), QStringList({"r.pdf"}));
    const QString cText = pdfText(cPath);
    QVERIFY2(!cText.isEmpty(), "pdftotext read nothing");

    QVERIFY(cText.contains(QStringLiteral("Group: Lot <b>7</b> & co [ Lens: unknown ]")));
    QVERIFY(cText.contains(QStringLiteral("QEL V2020.12.2 Report")));
    QVERIFY(cText.contains(QStringLiteral("Report: WR<1>")));
    QVERIFY(cText.contains(QStringLiteral("No Measurements")));
    const QString cA = QString::number(result(10)->mnLensCT, 'f', 2);
    // The columns in order: name, number of measurements, first diameter, mnLensCT, mnPSag, mnBCE,
    // then the date part of the test time. The whole stamp is looked for separately, anywhere in
    // the text.
    const QString cRow = QStringLiteral("A1 3 %1 %2 %3 %4 %5")
                             .arg(QString::number(result(10)->mvLensDiameters.at(0), 'f', 2), cA,
                                  QString::number(result(10)->mnPSag, 'f', 2), QString::number(result(10)->mnBCE, 'f', 2),
                                  cStamp.left(11));
    // value(0) answers an empty string when no line holds the key, so a missing row fails the
    // comparison instead of reading past the end of the list.
    QVERIFY2(linesWith(cText, QStringLiteral("A1 ")).value(0).startsWith(cRow), qPrintable(cRow));
    QVERIFY2(cText.contains(cStamp), qPrintable(cStamp));
    QCOMPARE(linesWith(cText, QStringLiteral("C3")).value(0).section(QLatin1Char(' '), 0, 1), QStringLiteral("C3 0"));
    // Lens C3 has nothing to average; a division by its count of 0 would show up in the text as
    // nan.
    QVERIFY(!cText.contains(QStringLiteral("nan"), Qt::CaseInsensitive));
    // Statistics over the two measured lenses; the standard deviation with one more decimal.
    const double nDiameterStd = std::fabs(result(20)->mvLensDiameters.at(0) - result(10)->mvLensDiameters.at(0)) / 2;
    // For two values the standard deviation over n is half their distance: 7.0 and 7.4 give 0.2,
    // where dividing by n - 1 would give 0.283. C3 counted as a third value would change the
    // result too.
    QCOMPARE(linesWith(cText, QStringLiteral("Std")).value(0).section(QLatin1Char(' '), 0, 1),
             QStringLiteral("Std %1").arg(QString::number(nDiameterStd, 'f', 3)));
    QCOMPARE(linesWith(cText, QStringLiteral("Max")).value(0).section(QLatin1Char(' '), 0, 1),
             QStringLiteral("Max %1").arg(QString::number(result(20)->mvLensDiameters.at(0), 'f', 2)));
    QVERIFY(cText.contains(QStringLiteral("ann & <bob>")));
    QVERIFY(cText.contains(QStringLiteral("[ann & <bob>]")));
    QVERIFY(cText.contains(QStringLiteral("QEL-7")));
    QVERIFY(cText.contains(QStringLiteral("Reviewer Signature")));
    QVERIFY(cText.contains(QStringLiteral("Page 1 of ")));
    QVERIFY(cText.contains(QStringLiteral("Report Generated")));

    // The HTML itself carries the texts escaped.
    const QString cHtml = cWriter.bodyHtml();
    QVERIFY(cHtml.contains(QStringLiteral("Lot &lt;b&gt;7&lt;/b&gt; &amp; co")));
    QVERIFY(!cHtml.contains(QStringLiteral("<b>7</b>")));
}

void tst_Pdf::pagesCarryHeaderAndFooter()
{
    {
        tcWorkRequest cShort(mpDir->path(), QStringLiteral("Short"));
        addMeasurement(cShort, addLens(cShort, addGroup(cShort, QStringLiteral("G")), QStringLiteral("1")), 1);
        tcFileIOPdf cWriter;
        QCOMPARE(cWriter.write(mpDir->path() + "/short.pdf", &cShort), 0);
        const QString cText = pdfText(mpDir->path() + "/short.pdf");
        // pdftotext ends a page with a form feed, so splitting there and dropping the empty rest
        // gives one entry per page.
        QCOMPARE(cText.split(QLatin1Char('\f'), Qt::SkipEmptyParts).size(), 1);
        QVERIFY(cText.contains(QStringLiteral("Page 1 of 1")));
    }
    tcWorkRequest cRoot(mpDir->path(), QStringLiteral("Long"));
    cRoot.touch(QStringLiteral("2020.12.2"), QString(), QString());
    // Three groups of 25 lenses make 75 rows, enough to spread the report over several pages. The
    // lens names 0 to 24 repeat from group to group.
    for (int g = 0; g < 3; ++g) {
        tcReportGroup *pGroup = addGroup(cRoot, QStringLiteral("G%1").arg(g));
        for (int l = 0; l < 25; ++l)
            addMeasurement(cRoot, addLens(cRoot, pGroup, QString::number(l)), l);
    }
    const QString cPath = mpDir->path() + "/long.pdf";
    tcFileIOPdf cWriter;
    QCOMPARE(cWriter.write(cPath, &cRoot), 0);
    const QString cText = pdfText(cPath);
    const QStringList lPages = cText.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    QVERIFY2(lPages.size() >= 3, qPrintable(QString::number(lPages.size())));
    for (int k = 0; k < lPages.size(); ++k) {
        // The total in the footer is compared with the number of pages really found, so with 3
        // pages k = 0 expects "Page 1 of 3" and k = 2 expects "Page 3 of 3".
        QVERIFY2(lPages.at(k).contains(QStringLiteral("Page %1 of %2").arg(k + 1).arg(lPages.size())),
                 qPrintable(QStringLiteral("page %1").arg(k + 1)));
        QVERIFY(lPages.at(k).contains(QStringLiteral("QEL V2020.12.2 Report")));
    }
    // No operator: N/A, and only the reviewer's lines.
    QVERIFY(linesWith(cText, QStringLiteral("Operator")).value(0).contains(QStringLiteral("N/A")));
    QVERIFY(!cText.contains(QStringLiteral("Operator Signature")));
}

// A table that runs over several pages starts each of them with its column headers.
void tst_Pdf::tableHeaderOnEveryPage()
{
    tcWorkRequest cRoot(mpDir->path(), QStringLiteral("Hundred"));
    tcReportGroup *pGroup = addGroup(cRoot, QStringLiteral("G"));
    // Names are padded to three digits, L000 to L099, so that one pattern fits each lens row.
    for (int l = 0; l < 100; ++l)
        addMeasurement(cRoot, addLens(cRoot, pGroup, QStringLiteral("L%1").arg(l, 3, 10, QLatin1Char('0'))), l % 10);
    const QString cPath = mpDir->path() + "/hundred.pdf";
    tcFileIOPdf cWriter;
    QCOMPARE(cWriter.write(cPath, &cRoot), 0);
    const QStringList lPages = pdfText(cPath).split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    QVERIFY2(lPages.size() >= 4, qPrintable(QString::number(lPages.size())));
    // The multiline option lets ^ match at the start of any line, not just of the page. Blanks and
    // tabs are named instead of \s, which would also run across line breaks; the heading LENS ID
    // has no digits after its L and does not match.
    const QRegularExpression cLensRow(QStringLiteral("^[ \\t]*L\\d{3}\\s"), QRegularExpression::MultilineOption);
    int nPagesWithRows = 0;
    int nRows = 0;
    for (int k = 0; k < lPages.size(); ++k) {
        const QString &rPage = lPages.at(k);
        const QRegularExpressionMatch cFirst = cLensRow.match(rPage);
        // A page without lens rows, such as one that holds just the closing part, needs no column
        // headers.
        if (!cFirst.hasMatch())
            continue;
        ++nPagesWithRows;
        nRows += rPage.count(cLensRow);
        const QString cAbove = rPage.left(cFirst.capturedStart());
        QVERIFY2(cAbove.contains(QStringLiteral("LENS ID")) && cAbove.contains(QStringLiteral("Test Time")),
                 qPrintable(QStringLiteral("page %1 starts without the header:\n%2").arg(k + 1).arg(rPage.left(600))));
    }
    // A row lost or printed twice at a page break would change this sum.
    QCOMPARE(nRows, 100);
    QVERIFY(nPagesWithRows >= 3);
}

void tst_Pdf::unwritableTargetAnswersMinusTwo()
{
    tcWorkRequest cRoot(mpDir->path(), QStringLiteral("WR"));
    tcFileIOPdf cWriter;
    // A missing target folder is answered with -2, and the writer does not create it.
    QCOMPARE(cWriter.write(mpDir->path() + "/gone/r.pdf", &cRoot), -2);
    QVERIFY(!QFileInfo::exists(mpDir->path() + "/gone"));

    // A PDF cut off by a full device (here the file-size limit) is not delivered; the earlier one stays.
    const QString cPath = mpDir->path() + "/r.pdf";
    QFile cOld(cPath);
    QVERIFY(cOld.open(QIODevice::WriteOnly));
    cOld.write("earlier");
    cOld.close();
    addMeasurement(cRoot, addLens(cRoot, addGroup(cRoot, QStringLiteral("G")), QStringLiteral("1")), 1);
    int nResult = 0;
    {
        // The limit object lives in this inner block, so it is gone before the results are
        // checked. At 3000 bytes the report does not fit.
        tcFileSizeLimit cLimit(3000);
        QVERIFY(cLimit.isSet());
        nResult = cWriter.write(cPath, &cRoot);
    }
    QCOMPARE(nResult, -2);
    // Opened again under the same path: the old content shows that the failed write has not
    // replaced the file, and the listing below that it left no partial one.
    QVERIFY(cOld.open(QIODevice::ReadOnly));
    QCOMPARE(cOld.readAll(), QByteArray("earlier"));
    QCOMPARE(QDir(mpDir->path()).entryList(QDir::Files | QDir::Hidden), QStringList({"r.pdf"}));
}

void tst_Pdf::calibrationDueDate_data()
{
    QTest::addColumn<QString>("calibrated"); // the stored calibration date, ISO; empty: none
    QTest::addColumn<int>("interval");
    QTest::addColumn<QString>("due");
    // From 1 December, 30 days lead to 31 December, 31 more to 31 January and 28 more to 28
    // February; the 90th day is 1 March 2027.
    QTest::newRow("90 days") << "2026-12-01T09:00:00" << 90 << "01-Mar-2027";
    QTest::newRow("a year") << "2026-06-15T16:30:00" << 365 << "15-Jun-2027";
    QTest::newRow("no calibration") << QString() << 90 << "N/A";
}

// The administrative table's "Calibration Due Date" is when the instrument's calibration falls due.
void tst_Pdf::calibrationDueDate()
{
    QFETCH(QString, calibrated);
    QFETCH(int, interval);
    QFETCH(QString, due);
    tpSettings pSettings = tcSettings::getSettings();
    // Without a date the key stays absent, as init left it, instead of being stored as an empty
    // text. The interval alone must then give N/A.
    if (!calibrated.isEmpty())
        pSettings->setValue(QStringLiteral("instrument/calDate"), calibrated);
    pSettings->setValue(QStringLiteral("instrument/calIntervalDays"), interval);
    pSettings->sync();
    tcWorkRequest cRoot(mpDir->path(), QStringLiteral("WR-D"));
    cRoot.touch(QStringLiteral("2020.12.2"), QStringLiteral("ann"), QStringLiteral("QEL-7"));
    const QString cPath = mpDir->path() + "/due.pdf";
    tcFileIOPdf cWriter;
    QCOMPARE(cWriter.write(cPath, &cRoot), 0);
    const QStringList lLines = linesWith(pdfText(cPath), QStringLiteral("Calibration Due Date"));
    // Comparing the whole list also demands that the label stands on exactly one line of the
    // report.
    QCOMPARE(lLines, QStringList{QStringLiteral("Calibration Due Date %1").arg(due)});
}

QTEST_MAIN(tst_Pdf)
#include "tst_pdf.moc"

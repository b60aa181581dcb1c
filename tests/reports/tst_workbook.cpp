// Workbook exports written from hand-made report trees and read back by openpyxl: every sheet, header,
// number and formula where the layouts put them, protection, and the export's failure paths.

#include <QCryptographicHash>
#include <QDir>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>


#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "reportfixtures.h"
#include "reports/tcExcelInterface.h"
#include "reports/tcFileIOExcel.h"
#include "reports/tcFileIOVRD.h"
#include "reports/tcXlsxDocument.h"
#include "tcMessageCapture.h"

#include <zip.h>

using namespace reportfixtures;

namespace
{
// The workbook as openpyxl reads it; with abStoredValues a formula cell holds the value stored with it.
QJsonObject dumpWorkbook(const QString &arPath, bool abStoredValues = false)
{
    // Runs the dump script in a separate Python process and parses the JSON it prints.
    QByteArray cOutput;
    const QStringList lArgs = abStoredValues ? QStringList{QStringLiteral("--data-only"), arPath} : QStringList{arPath};
    const int nCode = runPython(QStringLiteral(RIZE4_TESTS_DIR "/reports/workbook_dump.py"), lArgs, &cOutput);
    // On failure the script's output goes to the test log and the caller gets an empty object, in
    // which no sheet or cell is found.
    if (nCode != 0) {
        qWarning().noquote() << cOutput;
        return QJsonObject();
    }
    return QJsonDocument::fromJson(cOutput).object();
}

QJsonObject sheetOf(const QJsonObject &arBook, const QString &arName)
{
    // Compares names exactly, including case and trailing blanks; an unknown name gives an empty
    // object, so later lookups on it find nothing instead of failing.
    for (const QJsonValue &rSheet : arBook.value("sheets").toArray())
        if (rSheet.toObject().value("name").toString() == arName)
            return rSheet.toObject();
    return QJsonObject();
}

QStringList sheetNames(const QJsonObject &arBook)
{
    QStringList lNames;
    // Keeps the order of the sheets in the workbook, which the layout tests compare as well.
    for (const QJsonValue &rSheet : arBook.value("sheets").toArray())
        lNames << rSheet.toObject().value("name").toString();
    return lNames;
}

QJsonObject cell(const QJsonObject &arSheet, const QString &arRef)
{
    // A cell's object holds its value under v, its type under t, its number format under f and its
    // bold flag under b. A missing level on the way gives an empty object.
    return arSheet.value("cells").toObject().value(arRef).toObject();
}

QString text(const QJsonObject &arSheet, const QString &arRef)
{
    // A cell that holds a number gives an empty string here, so a text comparison also shows that
    // the cell was written as text.
    return cell(arSheet, arRef).value("v").toString();
}

double number(const QJsonObject &arSheet, const QString &arRef)
{
    const QJsonValue cValue = cell(arSheet, arRef).value("v");
    return cValue.isDouble() ? cValue.toDouble() : std::nan("");
}

bool empty(const QJsonObject &arSheet, const QString &arRef)
{
    // Tests for the absence of the cell, not for an empty value. It is also true for an unknown
    // sheet, so pair it with a check that finds something on the same sheet.
    return !arSheet.value("cells").toObject().contains(arRef);
}

// The report of the tests: groups that show every case of the layouts.
std::unique_ptr<tcWorkRequest> sampleReport()
{
    std::unique_ptr<tcWorkRequest> pRoot(new tcWorkRequest(QStringLiteral("/r"), QStringLiteral("WR-9")));
    tcWorkRequest &r = *pRoot;
    r.setName(QStringLiteral("WR-9"));
    // Starts like a formula on purpose: the export has to store it as text.
    r.setComment(QStringLiteral("=report note"));
    // This operator is set apart from those named by touch(); the report lists all three together.
    r.setOperatorName(QStringLiteral("cy"));
    r.touch(QStringLiteral("2020.12.2"), QStringLiteral("ann"), QStringLiteral("QEL-7"));
    r.touch(QStringLiteral("2020.12.2"), QStringLiteral("bob"), QStringLiteral("QEL-7"));

    tcReportGroup *pOne = addGroup(r, QStringLiteral("Lot 7"), QStringLiteral("first lot"));
    // One lens with two measurements, which tells a count of lenses (1) from a count of
    // measurements (2).
    tcReportLens *pL1 = addLens(r, pOne, QStringLiteral("L1"));
    addMeasurement(r, pL1, 1);
    tcReportMeasurement *pMoved = addMeasurement(r, pL1, 3);
    // The flag shows as MXY in the raw details; the first measurement stays without it for
    // contrast.
    pMoved->addFlags(1);
    pMoved->setComment(QStringLiteral("@SUM(A1)"));

    // Four lenses of which three are measured, so the lens count and the number of values in the
    // statistics differ.
    tcReportGroup *pThree = addGroup(r, QStringLiteral("B"));
    addMeasurement(r, addLens(r, pThree, QStringLiteral("1")), 1);
    addMeasurement(r, addLens(r, pThree, QStringLiteral("2")), 3);
    addLens(r, pThree, QStringLiteral("3")); // not measured: no values, out of the statistics
    // Looks like a formula, and has no leading number, so it sorts ahead of lenses 1 to 3 although
    // it is added last.
    addMeasurement(r, addLens(r, pThree, QStringLiteral("=1+2")), 5);

    addGroup(r, QStringLiteral("Empty"));
    // Contains the characters a sheet name may not have (/ ? * [ ] : and the backslash) and runs
    // past the 31 characters allowed.
    addGroup(r, QStringLiteral("a/b?c*[d]:e\\f and a name far too long for a sheet"));
    // Repeats the first group's name exactly, which sends its rows to the same sheet.
    tcReportGroup *pAgain = addGroup(r, QStringLiteral("Lot 7"));
    addMeasurement(r, addLens(r, pAgain, QStringLiteral("L9")), 9);
    // Differs from Lot 7 by case alone. Spreadsheets compare sheet names without case, so this
    // group needs a sheet with a suffix.
    addGroup(r, QStringLiteral("LOT 7"));
    return pRoot;
}
} // namespace

// Writes workbooks into a fresh directory, reads them back through the Python dump and compares
// cells by reference. Expected numbers are worked out from the fixture's result(i), so a change to
// the fixture moves both sides together. Row positions are literal, and a change to a layout or to
// sampleReport() shifts them.
class tst_Workbook : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void currentLayout();
    void legacyLayout();
    void rowsShowWhatWasMeasured_data();
    void rowsShowWhatWasMeasured();
    void numberFormatsFollowSettings_data();
    void numberFormatsFollowSettings();
    void tempColumnFollowsMainChannel();
    void unknownValuesAreBlank_data();
    void unknownValuesAreBlank();
    void failedWriteLeavesEarlierWorkbook();
    void failedProtectionDeliversUnprotected();
    void sheetProtectionHashMatchesPassword();
    void protectionKeepsCompressedSheetData();
    void localeLoggedByDebugLevel_data();
    void localeLoggedByDebugLevel();

private:
    // Owns the directory of the running test; replacing it deletes the earlier one with its files.
    std::unique_ptr<QTemporaryDir> mpDir;
};

// Qt Test calls this before each test and each data row, so files and settings don't carry over.
void tst_Workbook::init()
{
    mpDir.reset(new QTemporaryDir);
    QVERIFY(mpDir->isValid());
    tpSettings pSettings = tcSettings::getSettings();
    // Settings outlive a single test; without clearing, a temperature channel or number format
    // chosen by one test would change the cells of the next.
    pSettings->clear();
    // The saline index that the raw details are expected to show in column J.
    pSettings->setValue(QStringLiteral("refractiveIndex"), 1.335);
    pSettings->sync();
}

void tst_Workbook::currentLayout()
{
    std::unique_ptr<tcWorkRequest> pRoot = sampleReport();
    const QString cPath = mpDir->path() + "/WR-9_1.xlsx";
    tcFileIOExcel cWriter;
    QCOMPARE(cWriter.write(cPath, pRoot.get()), 0);
    // Hidden files are listed too, so a temporary file left by the writing or protecting step
    // would show up here.
    QCOMPARE(QDir(mpDir->path()).entryList(QDir::Files | QDir::Hidden), QStringList({"WR-9_1.xlsx"}));
    const QJsonObject cBook = dumpWorkbook(cPath);
    QVERIFY(!cBook.isEmpty());

    // Six groups give five group sheets, as both groups named Lot 7 share one. The long name loses
    // its forbidden characters and is cut at 31 characters, which takes the Data ending away as
    // well.
    QCOMPARE(sheetNames(cBook), QStringList({"Report", "Raw Details", "Group Lot 7 Data", "Group B Data",
                                             "Group Empty Data", "Group abcdef and a name far too",
                                             "Group LOT 7 Data (2)"}));
    QCOMPARE(cBook.value("active").toString(), QStringLiteral("Report"));
    for (const QJsonValue &rSheet : cBook.value("sheets").toArray())
        QVERIFY(rSheet.toObject().value("protected").toBool());
    // Each sheet's password as a salted SHA-512 hash with spins, never the 16-bit legacy hash.
    const QJsonObject cSheetProtections = cBook.value("sheetProtections").toObject();
    // Two fixed sheets and five group sheets.
    QCOMPARE(cSheetProtections.size(), 7);
    for (const QJsonValue &rProtection : cSheetProtections) {
        const QJsonObject cSheet = rProtection.toObject();
        QCOMPARE(cSheet.value("sheet").toString(), QStringLiteral("1"));
        QCOMPARE(cSheet.value("algorithmName").toString(), QStringLiteral("SHA-512"));
        QCOMPARE(cSheet.value("spinCount").toString(), QStringLiteral("100000"));
        // Lengths are checked after decoding: 16 bytes of salt, and 64 bytes for a SHA-512 value.
        // The text itself differs from one random salt to the next.
        QCOMPARE(QByteArray::fromBase64(cSheet.value("saltValue").toString().toLatin1()).size(), 16);
        QCOMPARE(QByteArray::fromBase64(cSheet.value("hashValue").toString().toLatin1()).size(), 64);
        QVERIFY(!cSheet.contains("password"));
    }
    // Locking the structure is separate from protecting the sheets: it covers adding, removing and
    // renaming sheets, not their cells.
    const QJsonObject cProtection = cBook.value("workbookProtection").toObject();
    QCOMPARE(cProtection.value("lockStructure").toString(), QStringLiteral("1"));
    QCOMPARE(cProtection.value("workbookAlgorithmName").toString(), QStringLiteral("SHA-512"));
    QCOMPARE(cBook.value("fileSharing").toObject().value("readOnlyRecommended").toString(), QStringLiteral("1"));

    // Summary sheet.
    const QJsonObject cReport = sheetOf(cBook, "Report");
    QCOMPARE(text(cReport, "A1"), QStringLiteral("Metrology Report"));
    QVERIFY(cell(cReport, "A1").value("b").toBool());
    QCOMPARE(text(cReport, "B2"), QStringLiteral("WR-9"));
    // The two operators from touch() come first, then the one set by setOperatorName().
    QCOMPARE(text(cReport, "B4"), QStringLiteral("ann,bob,cy"));
    QCOMPARE(text(cReport, "B5"), QStringLiteral("=report note"));
    QCOMPARE(cell(cReport, "B5").value("t").toString(), QStringLiteral("s")); // text, never a formula
    QCOMPARE(text(cReport, "A9"), QStringLiteral("Lens Type Ver."));
    QCOMPARE(text(cReport, "C12"), QStringLiteral("Dia (mm)"));
    QCOMPARE(text(cReport, "I12"), QStringLiteral("Temp") + QChar(0x00B0));
    // N counts the lenses of the group, not its two measurements.
    QCOMPARE(text(cReport, "J12"), QStringLiteral("(N=1)"));
    QCOMPARE(text(cReport, "A13"), QStringLiteral("Group:Lot 7"));
    QCOMPARE(text(cReport, "B13"), QStringLiteral("first lot"));
    // The group has one lens, so its average is that lens's own average over results 1 and 3.
    const double nL1CT = (result(1)->mnLensCT + result(3)->mnLensCT) / 2;
    QCOMPARE(number(cReport, "F13"), nL1CT);
    QCOMPARE(cell(cReport, "F13").value("f").toString(), QStringLiteral("0.000"));
    QCOMPARE(text(cReport, "J13"), QStringLiteral("Avg"));
    // The spread over a single lens is zero; it is shown with one decimal more than the values.
    QCOMPARE(number(cReport, "F14"), 0.0);
    QCOMPARE(cell(cReport, "F14").value("f").toString(), QStringLiteral("0.0000"));
    QCOMPARE(text(cReport, "J16"), QStringLiteral("Min"));
    QVERIFY(empty(cReport, "A17"));
    // Group B: three lenses with results; the unmeasured one is left out of the statistics.
    QCOMPARE(text(cReport, "J18"), QStringLiteral("(N=4)"));
    // The header says N=4, yet the sum is divided by 3: the unmeasured lens counts as a lens but
    // gives no value.
    QCOMPARE(number(cReport, "F19"), (result(1)->mnLensCT + result(3)->mnLensCT + result(5)->mnLensCT) / 3);
    // A block has a heading row, then average, deviation, maximum and minimum, then a blank row.
    // Group B therefore takes rows 18 to 22, with the maximum in 21 and the minimum in 22.
    QCOMPARE(number(cReport, "F21"), result(5)->mnLensCT);
    QCOMPARE(number(cReport, "F22"), result(1)->mnLensCT);
    // The childless group: count 0, "No Lens" across, one row.
    QCOMPARE(text(cReport, "J24"), QStringLiteral("(N=0)"));
    QCOMPARE(text(cReport, "C25"), QStringLiteral("No Lens"));
    QCOMPARE(text(cReport, "I25"), QStringLiteral("No Lens"));
    // The block without lenses is shorter: heading in 24, one row in 25, a blank, and the next
    // heading in 27.
    QCOMPARE(text(cReport, "J27"), QStringLiteral("(N=0)"));
    // Widths are stored with the spreadsheet's cell padding: 18 characters show as 18.71.
    QCOMPARE(qRound(cReport.value("widths").toObject().value("A").toDouble()), 19);
    QCOMPARE(qRound(cReport.value("widths").toObject().value("B").toDouble()), 16);

    // Group sheet with the lens rows and statistics.
    const QJsonObject cB = sheetOf(cBook, "Group B Data");
    // Report data fill the top rows, the column headings are in row 8 and the lenses start in row
    // 9.
    QCOMPARE(text(cB, "A1"), QStringLiteral("Report Name:"));
    QCOMPARE(text(cB, "B1"), QStringLiteral("WR-9"));
    QCOMPARE(text(cB, "B5"), QStringLiteral("SL-1"));
    QCOMPARE(text(cB, "B6"), QStringLiteral("01-Mar-2027"));
    QCOMPARE(text(cB, "A8"), QStringLiteral("Lens ID"));
    QCOMPARE(text(cB, "I8"), QStringLiteral("N"));
    // Lens IDs in numeric-aware order: "=1+2" has no leading number and comes first.
    QCOMPARE(text(cB, "A9"), QStringLiteral("=1+2"));
    QCOMPARE(cell(cB, "A9").value("t").toString(), QStringLiteral("s"));
    QCOMPARE(text(cB, "A10"), QStringLiteral("1"));
    QCOMPARE(number(cB, "E10"), result(1)->mnLensCT);
    QCOMPARE(number(cB, "B10"), result(1)->mvLensDiameters.at(0));
    // Column C is the sum of two measured values, PSag and centre thickness.
    QCOMPARE(number(cB, "C10"), result(1)->mnPSag + result(1)->mnLensCT);
    QVERIFY(empty(cB, "H10")); // no main temperature channel configured: no temperature known
    // On a group sheet N is the number of measurements of that lens.
    QCOMPARE(number(cB, "I10"), 1.0);
    QCOMPARE(text(cB, "A12"), QStringLiteral("3"));
    QVERIFY(empty(cB, "B12")); // the unmeasured lens: no values, N 0
    QCOMPARE(number(cB, "I12"), 0.0);
    QVERIFY(empty(cB, "A13"));
    // Four lenses fill rows 9 to 12, row 13 stays blank, and the statistics take rows 14 to 17.
    QCOMPARE(text(cB, "A14"), QStringLiteral("Average."));
    // The standard deviation divides by the number of values, 3, and not by 2. Result 3 stands in
    // for the mean, which holds as long as the fixture's thickness rises evenly from result 1 to
    // 5.
    QCOMPARE(number(cB, "E15"), std::sqrt(((result(1)->mnLensCT - result(3)->mnLensCT) *
                                               (result(1)->mnLensCT - result(3)->mnLensCT) +
                                           (result(5)->mnLensCT - result(3)->mnLensCT) *
                                               (result(5)->mnLensCT - result(3)->mnLensCT)) /
                                          3));
    // The deviation has four decimals where the lens value checked next has three.
    QCOMPARE(cell(cB, "E15").value("f").toString(), QStringLiteral("0.0000"));
    QCOMPARE(cell(cB, "E10").value("f").toString(), QStringLiteral("0.000"));
    QCOMPARE(text(cB, "A17"), QStringLiteral("Minimum"));

    // Two groups of one name share a sheet: the second's rows follow at once.
    const QJsonObject cLot = sheetOf(cBook, "Group Lot 7 Data");
    QCOMPARE(text(cLot, "A9"), QStringLiteral("L1"));
    QCOMPARE(number(cLot, "I9"), 2.0);
    QCOMPARE(text(cLot, "A14"), QStringLiteral("Minimum"));
    // The first group ends in row 14 with its minimum, so the second starts in row 15 without a
    // blank row or new headings.
    QCOMPARE(text(cLot, "A15"), QStringLiteral("L9"));
    QCOMPARE(text(cLot, "A17"), QStringLiteral("Average."));
    // The second block's statistics cover its own lens alone, not the rows of the first group
    // above.
    QCOMPARE(number(cLot, "E17"), result(9)->mnLensCT);
    QCOMPARE(text(sheetOf(cBook, "Group Empty Data"), "A9"), QStringLiteral("No Lenses"));

    // Raw details: no temperature monitor, so 83 columns; one row per measurement in tree order.
    const QJsonObject cRaw = sheetOf(cBook, "Raw Details");
    // Column 83 is CE (3 * 26 + 5), the last heading checked below.
    QCOMPARE(cRaw.value("maxColumn").toInt(), 83);
    QCOMPARE(text(cRaw, "A1"), QStringLiteral("Lens No."));
    QCOMPARE(text(cRaw, "H1"), QStringLiteral("Lens Holder OPD"));
    QCOMPARE(text(cRaw, "CE1"), QStringLiteral("Delta Center Y 5"));
    // A row is named by group, lens and the measurement's number within the lens, counted from 1.
    QCOMPARE(text(cRaw, "A2"), QStringLiteral("Lot 7.L1.1"));
    QCOMPARE(text(cRaw, "A3"), QStringLiteral("Lot 7.L1.2"));
    QCOMPARE(number(cRaw, "E3"), result(3)->mnLensCT);
    QCOMPARE(number(cRaw, "F3"), result(3)->mnBCE);
    QCOMPARE(number(cRaw, "H3"), 0.5);
    QCOMPARE(text(cRaw, "I3"), QStringLiteral("No Lens"));
    QCOMPARE(number(cRaw, "J3"), 1.335);
    QCOMPARE(cell(cRaw, "M3").value("v").toBool(), false);
    // The type is checked as well, because toBool() also gives false for a cell that is missing or
    // holds something else.
    QCOMPARE(cell(cRaw, "M3").value("t").toString(), QStringLiteral("b"));
    // Date and time have a column each with a format of its own; the first ten characters are the
    // date part of the dumped value.
    QCOMPARE(text(cRaw, "T3").left(10), QStringLiteral("2026-12-17"));
    QCOMPARE(cell(cRaw, "T3").value("f").toString(), QStringLiteral("yyyy-mm-dd"));
    QCOMPARE(cell(cRaw, "U3").value("f").toString(), QStringLiteral("hh:mm:ss"));
    QCOMPARE(text(cRaw, "AA3"), QStringLiteral("MXY"));
    QCOMPARE(text(cRaw, "AB3"), QStringLiteral("@SUM(A1)"));
    QCOMPARE(cell(cRaw, "AB3").value("t").toString(), QStringLiteral("s"));
    // The first measurement has no flag, and its cell is left out instead of being written as
    // empty text.
    QVERIFY(empty(cRaw, "AA2"));
    QCOMPARE(number(cRaw, "AD3"), 1000.0); // first peak position in micrometres
    QCOMPARE(number(cRaw, "AE3"), 1000.0);
    QCOMPARE(number(cRaw, "AF3"), 1500.0);
    QCOMPARE(number(cRaw, "BJ3"), result(3)->mvLensDiameters.at(0));
    QCOMPARE(number(cRaw, "BK3"), result(3)->mvLensDiameters.at(1));
    // Rows follow the sorted lenses: row 4 is the formula-like name of group B, row 5 lens 1 and
    // row 6 lens 2. Lens 3 was not measured and gets no row, so the second Lot 7 group follows in
    // row 7.
    QCOMPARE(text(cRaw, "A4"), QStringLiteral("B.=1+2.1"));
    QCOMPARE(text(cRaw, "A6"), QStringLiteral("B.2.1"));
    QCOMPARE(text(cRaw, "A7"), QStringLiteral("Lot 7.L9.1"));
    QVERIFY(empty(cRaw, "A8"));
    QCOMPARE(qRound(cRaw.value("widths").toObject().value("CE").toDouble()), 19);
    // The format is set for the whole column, so it is looked up by column and not by cell.
    QCOMPARE(cRaw.value("columnFormats").toObject().value("CE").toString(), QStringLiteral("0.000"));
}

// Exports the same tree through the legacy writer and checks chiefly where it departs from the
// current layout: sheet names, the start of the raw data and the calculated column F.
void tst_Workbook::legacyLayout()
{
    std::unique_ptr<tcWorkRequest> pRoot = sampleReport();
    const QString cPath = mpDir->path() + "/WR-9.xlsx";
    tcFileIOVRD cWriter;
    QCOMPARE(cWriter.write(cPath, pRoot.get()), 0);
    const QJsonObject cBook = dumpWorkbook(cPath);
    // Group names stand without prefix or ending, which leaves more of the long name: the cut at
    // 31 characters falls just after a blank, and that blank stays.
    QCOMPARE(sheetNames(cBook), QStringList({"Report", "RawData", "Lot 7", "B", "Empty",
                                             "abcdef and a name far too long ", "LOT 7 (2)"}));
    const QJsonObject cRaw = sheetOf(cBook, "RawData");
    // The raw data leave the top rows free: headings in row 5, measurements from row 6.
    QVERIFY(empty(cRaw, "A1"));
    QCOMPARE(text(cRaw, "A5"), QStringLiteral("LensID"));
    QCOMPARE(text(cRaw, "B5"), QStringLiteral("Dia (mm)"));
    QCOMPARE(text(cRaw, "A6"), QStringLiteral("L1"));
    // Both measurements carry the bare lens name; the numbered form with the group belongs to the
    // current layout.
    QCOMPARE(text(cRaw, "A7"), QStringLiteral("L1"));
    QCOMPARE(cell(cRaw, "A6").value("f").toString(), QStringLiteral("#"));
    // Column F is a live formula over the row's own cells, and its row number has to follow the
    // row: 6 for the first measurement, 11 for the sixth and last.
    QCOMPARE(text(cRaw, "F6"), QStringLiteral("=IF(ISERROR((((((B6 - 2*G6)^2) /4) + D6^2) /2) / D6),\" - \","
                                              "((((((B6 - 2*G6)^2) /4) + D6^2) /2) / D6))"));
    QCOMPARE(cell(cRaw, "F6").value("t").toString(), QStringLiteral("f"));
    QCOMPARE(text(cRaw, "F11"), QStringLiteral("=IF(ISERROR((((((B11 - 2*G11)^2) /4) + D11^2) /2) / D11),\" - \","
                                               "((((((B11 - 2*G11)^2) /4) + D11^2) /2) / D11))"));
    QCOMPARE(number(cRaw, "E7"), result(3)->mnLensCT);
    QCOMPARE(text(sheetOf(cBook, "Report"), "A13"), QStringLiteral("Group:Lot 7"));
    QCOMPARE(text(sheetOf(cBook, "B"), "A8"), QStringLiteral("Lens ID"));
    QVERIFY(!cBook.value("workbookProtection").isNull());
    const QJsonObject cSheetProtections = cBook.value("sheetProtections").toObject();
    // Comparing the two counts shows that no sheet was left without protection.
    QCOMPARE(cSheetProtections.size(), cBook.value("sheets").toArray().size());
    for (const QJsonValue &rProtection : cSheetProtections) {
        QCOMPARE(rProtection.toObject().value("algorithmName").toString(), QStringLiteral("SHA-512"));
        QVERIFY(!rProtection.toObject().contains("password"));
    }
}

// The raw-data rows as readers that do not calculate see them: the saline index each measurement used (the
// controller's default 1.33465 when neither the record nor the settings name one), the base-curve radius the
// legacy formula gives for the row's own cells, and edge-point counts only where the outline's points are known.
void tst_Workbook::rowsShowWhatWasMeasured_data()
{
    QTest::addColumn<bool>("legacy");
    QTest::newRow("current layout") << false;
    QTest::newRow("legacy layout") << true;
}

// Writes three lenses in either layout: one with full data, one without saline index, PSag or edge
// points, and one that went through the record stream.
void tst_Workbook::rowsShowWhatWasMeasured()
{
    QFETCH(bool, legacy);
    // init() stores an index; with it in place the controller's default could not show up for the
    // second lens.
    tcSettings::getSettings()->remove(QStringLiteral("refractiveIndex"));
    std::unique_ptr<tcWorkRequest> pRoot(new tcWorkRequest(QStringLiteral("/r"), QStringLiteral("WR-3")));
    tcReportGroup *pGroup = addGroup(*pRoot, QStringLiteral("G"));
    tcReportMeasurement *pFirst = addMeasurement(*pRoot, addLens(*pRoot, pGroup, QStringLiteral("1")), 1);
    tcReportMeasurement *pSecond = addMeasurement(*pRoot, addLens(*pRoot, pGroup, QStringLiteral("2")), 2);
    tcMeasurement &rFirst = pFirst->measurement();
    rFirst.setSalineRI(1.3349);
    rFirst.mvLensDiameters = {12.056};
    rFirst.mnEdgeFlat = 0.25;
    rFirst.setCorrectedPSag(0.228);
    tcEllipse cOutline(QPointF(12.0, 12.0), 0.0, 6.0125, 5.9875);
    // 120 vertices are made and the loop sets 100 of them, so the count of known points (100) and
    // the count of all points (120) can be told apart in the row.
    cOutline.resizeVertices(120);
    for (int i = 0; i < 100; ++i)
        cOutline.mvVertexX[i] = 6.0 + i * 0.01;
    rFirst.setEllipse(cOutline, 0);
    // A second nominal diameter's outline, a little larger and without points, comes first.
    rFirst.setEllipse(tcEllipse(QPointF(12.0, 12.0), 0.0, 6.02, 5.99), 1);
    // States what the case depends on: the ellipse given by default is the one without points, so
    // the writer has to look at the other diameter's outline to find them.
    QVERIFY(rFirst.getEllipse().mvVertexX.isEmpty());
    tcMeasurement &rSecond = pSecond->measurement();
    // Zero stands for an index that was not recorded, so the row falls back to the default.
    rSecond.setSalineRI(0.0);
    // A zero PSag makes the formula's divisor zero, which leads to the dash checked at the end.
    rSecond.setCorrectedPSag(0.0);
    // An ellipse with axes but no vertices: both count cells must stay blank and not show 0.
    rSecond.setEllipse(tcEllipse(QPointF(12.0, 12.0), 0.0, 6.0, 6.0), 0);
    // The first result as a reopened journal gives it back: the record stream keeps its edge points.
    tcReportMeasurement *pThird = addMeasurement(*pRoot, addLens(*pRoot, pGroup, QStringLiteral("3")), 3);
    {
        // Both streams use the default settings of QDataStream, so they agree with each other
        // without prepareStream().
        QByteArray cBytes;
        QDataStream cOut(&cBytes, QIODevice::WriteOnly);
        cOut << rFirst;
        QDataStream cIn(cBytes);
        // Overwrites what the fixture put into the third lens, so its row must repeat the first
        // one.
        cIn >> pThird->measurement();
        QCOMPARE(cIn.status(), QDataStream::Ok);
    }

    const QString cPath = mpDir->path() + "/WR-3.xlsx";
    std::unique_ptr<tcFileIOExcel> pWriter(legacy ? new tcFileIOVRD : new tcFileIOExcel);
    QCOMPARE(pWriter->write(cPath, pRoot.get()), 0);
    // Stored values are asked for, because column F of the legacy layout would otherwise come back
    // as formula text.
    const QJsonObject cRaw = sheetOf(dumpWorkbook(cPath, true), legacy ? "RawData" : "Raw Details");
    const int nFirst = legacy ? 6 : 2;
    // Builds a reference from a column and a row counted from the first data row: at("J", 1) is J3
    // in the current layout and J7 in the legacy one.
    const auto at = [nFirst](const char *apColumn, int anRow) { return QStringLiteral("%1%2").arg(apColumn).arg(nFirst + anRow); };
    QCOMPARE(number(cRaw, at("J", 0)), 1.3349);
    QCOMPARE(number(cRaw, at("J", 1)), 1.33465);
    QCOMPARE(number(cRaw, at("O", 0)), 100.0);
    QCOMPARE(number(cRaw, at("S", 0)), 120.0);
    QVERIFY(empty(cRaw, at("O", 1)));
    QVERIFY(empty(cRaw, at("S", 1)));
    QCOMPARE(number(cRaw, at("J", 2)), 1.3349);
    QCOMPARE(number(cRaw, at("O", 2)), 100.0);
    QCOMPARE(number(cRaw, at("S", 2)), 120.0);
    // The current layout writes the measured radius as a plain number; the checks after this
    // concern the legacy formula alone.
    if (!legacy) {
        QCOMPARE(number(cRaw, at("F", 0)), rFirst.mnBCE);
        return;
    }
    // (((B - 2 G)^2 / 4 + D^2) / 2) / D with the row's diameter, edge flat and PSag; " - " where D is 0.
    const double h = (12.056 - 2 * 0.25) / 2, s = 0.228;
    QVERIFY2(qAbs(number(cRaw, at("F", 0)) - (h * h + s * s) / (2 * s)) < 1e-9, qPrintable(text(cRaw, at("F", 0))));
    // Equality here means that diameter, edge flat and PSag all survived the record stream.
    QCOMPARE(number(cRaw, at("F", 2)), number(cRaw, at("F", 0)));
    QCOMPARE(text(cRaw, at("F", 1)), QStringLiteral(" - "));
}

// An empty format or a precision of -1 means that the setting is left out, so the writer's own
// default applies.
void tst_Workbook::numberFormatsFollowSettings_data()
{
    QTest::addColumn<QString>("colFormat");
    QTest::addColumn<int>("precision");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("fine");
    QTest::newRow("defaults") << QString() << -1 << "0.000" << "0.0000";
    // Precision 0 keeps the decimal point of the base format and adds no digit; the fine format
    // has one digit more in each row.
    QTest::newRow("precision 0") << QString() << 0 << "0." << "0.0";
    // Two zeros are appended to the configured base, and three for the fine format.
    QTest::newRow("grouped, 2") << "#,##0." << 2 << "#,##0.00" << "#,##0.000";
}

void tst_Workbook::numberFormatsFollowSettings()
{
    QFETCH(QString, colFormat);
    QFETCH(int, precision);
    QFETCH(QString, value);
    QFETCH(QString, fine);
    tpSettings pSettings = tcSettings::getSettings();
    // A setting is stored only if the row names it; storing the empty text or -1 would test
    // something else than the defaults.
    if (!colFormat.isEmpty())
        pSettings->setValue(QStringLiteral("reportColFormat"), colFormat);
    if (precision >= 0)
        pSettings->setValue(QStringLiteral("reportPrecision"), precision);
    pSettings->sync();
    // Created after the settings are in place, so it cannot have picked up earlier ones.
    tcFileIOExcel cWriter;
    QCOMPARE(cWriter.valueFormat(), value);
    QCOMPARE(cWriter.fineValueFormat(), fine);
}

// The same tree that leaves the temperature column empty in currentLayout() shows readings once a
// main channel is set.
void tst_Workbook::tempColumnFollowsMainChannel()
{
    tpSettings pSettings = tcSettings::getSettings();
    // The setting counts channels from 1 while the readings are keyed from 0, so 3 selects key 2.
    pSettings->setValue(QStringLiteral("csTempRec/ShowOnMain"), 3); // channel key 2
    pSettings->sync();
    std::unique_ptr<tcWorkRequest> pRoot = sampleReport();
    const QString cPath = mpDir->path() + "/t.xlsx";
    tcFileIOExcel cWriter;
    QCOMPARE(cWriter.write(cPath, pRoot.get()), 0);
    const QJsonObject cBook = dumpWorkbook(cPath);
    QCOMPARE(number(sheetOf(cBook, "Group B Data"), "H10"), 21.0);
    QCOMPARE(number(sheetOf(cBook, "Report"), "I13"), 21.0);
}

void tst_Workbook::unknownValuesAreBlank_data()
{
    QTest::addColumn<bool>("legacy");
    QTest::newRow("current layout") << false;
    QTest::newRow("legacy layout") << true;
}

// A temperature that is not known (a record made before the first reading, a channel without a sensor) is an
// empty cell and counts in no statistic; a group without a saline lot has no saline expiry.
void tst_Workbook::unknownValuesAreBlank()
{
    QFETCH(bool, legacy);
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->setValue(QStringLiteral("csTempRec/ShowOnMain"), 1); // channel key 0
    pSettings->sync();
    // Names eight channels, which gives the raw data eight temperature columns whether or not a
    // channel has readings.
    tcPlatformData::setChannelNameSource([] {
        QStringList lNames;
        for (int i = 1; i <= 8; ++i)
            lNames << QStringLiteral("Channel %1").arg(i);
        return lNames;
    });
    std::unique_ptr<tcWorkRequest> pRoot(new tcWorkRequest(QStringLiteral("/r"), QStringLiteral("WR-T")));
    tcReportGroup *pGroup = addGroup(*pRoot, QStringLiteral("T"));
    addMeasurement(*pRoot, addLens(*pRoot, pGroup, QStringLiteral("1")), 1)->measurement().mvTempValues =
        {{0, 24.0}, {1, 25.0}, {2, 23.5}};
    // No reading at all for the second lens, while its other measured values stay.
    addMeasurement(*pRoot, addLens(*pRoot, pGroup, QStringLiteral("2")), 2)->measurement().mvTempValues.clear();
    // Has the main channel alone, so the statistics of that channel rest on lenses 1 and 3.
    addMeasurement(*pRoot, addLens(*pRoot, pGroup, QStringLiteral("3")), 3)->measurement().mvTempValues = {{0, 24.5}};
    // The group gets an expiry date but an empty lot, so a blank expiry cell must come from the
    // missing lot and not from a missing date.
    std::unique_ptr<tcReportGroup> pNoLot(
        new tcReportGroup(QStringLiteral("N"), QString(), QString(), QDate::currentDate(), tpLensType()));
    pRoot->addGroup(std::move(pNoLot));

    const QString cPath = mpDir->path() + "/WR-T.xlsx";
    std::unique_ptr<tcFileIOExcel> pWriter(legacy ? new tcFileIOVRD : new tcFileIOExcel);
    QCOMPARE(pWriter->write(cPath, pRoot.get()), 0);
    // The source is shared by the whole program. It is taken back before the cells are checked,
    // because a failing check leaves the function at once.
    tcPlatformData::setChannelNameSource(nullptr);
    const QJsonObject cBook = dumpWorkbook(cPath);

    const QJsonObject cReport = sheetOf(cBook, "Report");
    QCOMPARE(text(cReport, "I12"), QStringLiteral("Temp") + QChar(0x00B0));
    QCOMPARE(text(cReport, "J13"), QStringLiteral("Avg"));
    // Divided by the two known readings: 24.25. Counting the unknown one as 0 would give about
    // 16.17 and a minimum of 0.
    QCOMPARE(number(cReport, "I13"), (24.0 + 24.5) / 2);
    QCOMPARE(number(cReport, "I15"), 24.5);
    QCOMPARE(number(cReport, "I16"), 24.0);

    const QJsonObject cGroup = sheetOf(cBook, legacy ? "T" : "Group T Data");
    QCOMPARE(text(cGroup, "H8"), QStringLiteral("Temp") + QChar(0x00B0));
    QCOMPARE(text(cGroup, "B6"), QStringLiteral("01-Mar-2027"));
    QCOMPARE(text(cGroup, "A10"), QStringLiteral("2"));
    QCOMPARE(number(cGroup, "H9"), 24.0);
    // Row 10 is the second lens; its temperature cell is missing altogether and does not hold a
    // zero.
    QVERIFY(empty(cGroup, "H10"));
    QCOMPARE(number(cGroup, "E10"), result(2)->mnLensCT); // the lens's other values stand
    QCOMPARE(text(cGroup, "A13"), QStringLiteral("Average."));
    // Three lenses fill rows 9 to 11, so the average is in row 13, the maximum in 15 and the
    // minimum in 16.
    QCOMPARE(number(cGroup, "H13"), (24.0 + 24.5) / 2);
    QCOMPARE(number(cGroup, "H15"), 24.5);
    QCOMPARE(number(cGroup, "H16"), 24.0);
    QCOMPARE(text(cGroup, "A16"), QStringLiteral("Minimum"));
    const QJsonObject cNoLot = sheetOf(cBook, legacy ? "N" : "Group N Data");
    QCOMPARE(text(cNoLot, "A6"), QStringLiteral("Saline Expiry:"));
    QVERIFY(empty(cNoLot, "B6"));

    // Raw data: a column per channel; channels 4 to 8 have no sensor, the second lens no reading at all.
    const QJsonObject cRaw = sheetOf(cBook, legacy ? "RawData" : "Raw Details");
    const int nHeader = legacy ? 5 : 1;
    // Row 0 is the heading here and data start at 1, unlike the helper in
    // rowsShowWhatWasMeasured(), which counts from the first data row.
    const auto at = [nHeader](const char *apColumn, int anRow) {
        return QStringLiteral("%1%2").arg(QLatin1String(apColumn)).arg(nHeader + anRow);
    };
    QCOMPARE(text(cRaw, at("H", 0)), QStringLiteral("Channel 1"));
    QCOMPARE(text(cRaw, at("O", 0)), QStringLiteral("Channel 8"));
    // The row's name is checked along with the blanks below, so that an absent row can't pass as
    // one with unknown values.
    QCOMPARE(text(cRaw, at("A", 1)), legacy ? QStringLiteral("1") : QStringLiteral("T.1.1"));
    QCOMPARE(number(cRaw, at("H", 1)), 24.0);
    QCOMPARE(number(cRaw, at("I", 1)), 25.0);
    QCOMPARE(number(cRaw, at("J", 1)), 23.5);
    QCOMPARE(text(cRaw, at("A", 2)), legacy ? QStringLiteral("2") : QStringLiteral("T.2.1"));
    // Columns K to O are channels 4 to 8 in the first lens's row.
    for (const char *pColumn : {"K", "L", "M", "N", "O"})
        QVERIFY2(empty(cRaw, at(pColumn, 1)), pColumn);
    for (const char *pColumn : {"H", "I", "J", "K", "L", "M", "N", "O"})
        QVERIFY2(empty(cRaw, at(pColumn, 2)), pColumn);
    QCOMPARE(number(cRaw, at("P", 2)), 0.5); // the lens holder's OPD follows the channels
}

// A workbook that cannot be written leaves the earlier one of that name as it was, and no temporary file.
void tst_Workbook::failedWriteLeavesEarlierWorkbook()
{
    const QString cPath = mpDir->path() + "/WR-9.xlsx";
    // Plain text stands in for the earlier workbook: its content just has to be recognisable byte
    // for byte afterwards.
    QFile cOld(cPath);
    QVERIFY(cOld.open(QIODevice::WriteOnly));
    cOld.write("the earlier workbook");
    cOld.close();
    std::unique_ptr<tcWorkRequest> pRoot = sampleReport();

    int nResult = 0;
    {
        // The writer lives longer than the size limit, so its error text can still be asked for
        // after the limit has ended.
        tcFileIOExcel cWriter;
        {
            // While this object exists, files can't grow past 2000 bytes, so the export breaks off
            // partway. Its own scope ends the limit before anything else is written.
            tcFileSizeLimit cLimit(2000);
            QVERIFY(cLimit.isSet());
            nResult = cWriter.write(cPath, pRoot.get());
        }
        QVERIFY(!cWriter.errorText().isEmpty());
    }
    // -2 reports that the workbook could not be written; a failure of the protection step gives -1
    // in the next test.
    QCOMPARE(nResult, -2);
    QVERIFY(cOld.open(QIODevice::ReadOnly));
    QCOMPARE(cOld.readAll(), QByteArray("the earlier workbook"));
    QCOMPARE(QDir(mpDir->path()).entryList(QDir::Files | QDir::Hidden), QStringList({"WR-9.xlsx"}));

    tcFileIOExcel cWriter;
    // A missing directory is a write failure too, and the export must not create it.
    QCOMPARE(cWriter.write(mpDir->path() + "/gone/x.xlsx", pRoot.get()), -2);
    QVERIFY(!QFileInfo::exists(mpDir->path() + "/gone"));
}

void tst_Workbook::failedProtectionDeliversUnprotected()
{
    // A protection step that cannot save under the target leaves what is there alone.
    const QString cBlocked = mpDir->path() + "/blocked.xlsx";
    // A directory that already has the target's name can't be replaced by a file, which makes the
    // last save fail after the workbook itself was built.
    QVERIFY(QDir(mpDir->path()).mkdir("blocked.xlsx"));
    std::unique_ptr<tcWorkRequest> pRoot = sampleReport();
    tcFileIOExcel cWriter;
    QCOMPARE(cWriter.write(cBlocked, pRoot.get()), -1);
    QVERIFY(QFileInfo(cBlocked).isDir());
    // The filter leaves directories out, so an empty list means that no file, hidden or not, was
    // left behind.
    QCOMPARE(QDir(mpDir->path()).entryList(QDir::Files | QDir::Hidden), QStringList());

    // The protection edit refuses what is not a workbook and names the file.
    tcExcelInterface cProtection;
    const QString cText = mpDir->path() + "/text.xlsx";
    QFile cFile(cText);
    QVERIFY(cFile.open(QIODevice::WriteOnly));
    cFile.write("not a zip");
    cFile.close();
    // The source exists and can be read but is no zip archive; the call must fail with a message
    // and without creating the output.
    QVERIFY(!cProtection.protectFile(cText, tcExcelInterface::newPassword(), mpDir->path() + "/out.xlsx"));
    QVERIFY(!cProtection.lastError().isEmpty());
    QVERIFY(!QFileInfo::exists(mpDir->path() + "/out.xlsx"));
    QVERIFY(!cProtection.protectFile(mpDir->path() + "/missing.xlsx", QStringLiteral("pw"), mpDir->path() + "/out.xlsx"));
    QVERIFY(cProtection.lastError().contains(QStringLiteral("Unable to get workbook for file")));
    // Two calls give different passwords, so the password of one export doesn't open another.
    QVERIFY(tcExcelInterface::newPassword() != tcExcelInterface::newPassword());
}

// Lists for each level the texts that must appear in the log and those that must not, so that too
// much detail fails as well as too little.
void tst_Workbook::localeLoggedByDebugLevel_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QStringList>("logged");
    QTest::addColumn<QStringList>("notLogged");
    // The setting is written with a hyphen, fr-FR; the log shows the locale's own name with an
    // underscore.
    const QString cName = QStringLiteral("locale.name()= \"fr_FR\"");
    const QString cSeparator = QStringLiteral("mcLCListSeparator= \",\"");
    const QString cLanguage = QStringLiteral("locale.language()= \"French\"");
    // The month name is in French, which shows that the configured locale is used and not that of
    // the machine.
    const QString cMonth = QStringLiteral("locale.monthName(11)= \"novembre\"");
    const QString cScript = QStringLiteral("locale.script()=");
    // The script line appears from level 2 on, so its absence here and at level 1 marks the limit
    // between the levels.
    QTest::newRow("level 0: nothing") << 0 << QStringList() << QStringList{cName, cScript};
    QTest::newRow("level 1: name, separator, language") << 1 << QStringList{cName, cSeparator, cLanguage}
                                                         << QStringList{cScript, cMonth};
    QTest::newRow("level 2: the whole locale") << 2 << QStringList{cName, cLanguage, cScript, cMonth,
                                                                    QStringLiteral("locale.decimalPoint()= ','")}
                                               << QStringList();
}

// The writer logs the locale that "LANG" names, in as much detail as its debug level asks for.
void tst_Workbook::localeLoggedByDebugLevel()
{
    QFETCH(int, level);
    QFETCH(QStringList, logged);
    QFETCH(QStringList, notLogged);
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->setValue(QStringLiteral("LANG"), QStringLiteral("fr-FR"));
    pSettings->setValue(QStringLiteral("tcFileIOExcel/debugLevel"), level);
    pSettings->sync();
    // Levels come from the settings file, as in the running program.
    tcDebugSource::setSettingsProvider([] { return tcSettings::getSettings(); });
    QString cLog;
    {
        // The capture has to exist before the writer, because the locale is logged while the
        // writer is constructed.
        tcMessageCapture cCapture;
        tcFileIOExcel cWriter;
        cLog = cCapture.take().join(QLatin1Char('\n'));
    }
    // Removes the shared provider before the checks, which return from the test on failure.
    tcDebugSource::setSettingsProvider(nullptr);
    // On a miss the whole captured log is printed, since the missing text alone wouldn't show what
    // was logged instead.
    for (const QString &rText : logged)
        QVERIFY2(cLog.contains(rText), qPrintable(rText + QStringLiteral(" not in:\n") + cLog));
    for (const QString &rText : notLogged)
        QVERIFY2(!cLog.contains(rText), qPrintable(rText));
}

// The generated main() needs just the class definition above, so the slots defined after this line
// run as well.
QTEST_GUILESS_MAIN(tst_Workbook)
// The sheets' hash, recomputed here from the salt with another SHA-512, proves the password it protects.
void tst_Workbook::sheetProtectionHashMatchesPassword()
{
    const QString cPlain = mpDir->path() + "/plain.xlsx";
    {
        tcXlsxDocument cDoc(cPlain);
        // Two sheets, so that the check also covers a sheet other than the first.
        QVERIFY(cDoc.addSheet(QStringLiteral("One")));
        cDoc.writeString(1, 1, QStringLiteral("x"));
        QVERIFY(cDoc.addSheet(QStringLiteral("Two")));
        // Gives the sheets a protection to start from. The hash below must match the password
        // passed to protectFile(), not this one.
        cDoc.protectSheets(QStringLiteral("unused"));
        QCOMPARE(cDoc.save(), LXW_NO_ERROR);
    }
    // The accented letter shows which encoding is hashed: é is E9 00 in UTF-16 but C3 A9 in UTF-8.
    const QString cPassword = QStringLiteral("s3cret-\u00e9");
    tcExcelInterface cProtection;
    const QString cProtected = mpDir->path() + "/protected.xlsx";
    QVERIFY2(cProtection.protectFile(cPlain, cPassword, cProtected), qPrintable(cProtection.lastError()));
    const QJsonObject cBook = dumpWorkbook(cProtected);
    const QJsonObject cSheets = cBook.value("sheetProtections").toObject();
    QCOMPARE(cSheets.size(), 2);
    for (const QJsonValue &rProtection : cSheets) {
        const QJsonObject cSheet = rProtection.toObject();
        const QByteArray cSalt = QByteArray::fromBase64(cSheet.value("saltValue").toString().toLatin1());
        // The password enters the hash as UTF-16 with the low byte first, so the leading s becomes
        // 73 00.
        QByteArray cPassword16;
        for (const QChar c : cPassword) {
            cPassword16.append(char(c.unicode() & 0xff));
            cPassword16.append(char(c.unicode() >> 8));
        }
        // The first round hashes the salt followed by the password; swapping the two would give
        // another value.
        QByteArray cHash = QCryptographicHash::hash(cSalt + cPassword16, QCryptographicHash::Sha512);
        // The number of rounds must equal the spin count stored in the sheet, which
        // currentLayout() checks to be 100000.
        for (quint32 i = 0; i < 100000; ++i) {
            // The round number follows the previous hash as four bytes, lowest first: round 258
            // appends 02 01 00 00.
            const char aRound[4] = {char(i & 0xff), char((i >> 8) & 0xff), char((i >> 16) & 0xff), char(i >> 24)};
            cHash = QCryptographicHash::hash(cHash + QByteArray(aRound, 4), QCryptographicHash::Sha512);
        }
        QCOMPARE(cSheet.value("hashValue").toString().toLatin1(), cHash.toBase64());
    }
}

// The compressed data of a part as the archive holds it; empty when it cannot be read.
static QByteArray compressedPart(const QString &arPath, const char *apName)
{
    QByteArray cData;
    zip_t *pArchive = zip_open(QFile::encodeName(arPath).constData(), ZIP_RDONLY, nullptr);
    if (!pArchive)
        return cData;
    zip_stat_t sStat;
    zip_stat_init(&sStat);
    // The size field holds a meaning only if its flag is set in valid, so both are tested before
    // memory is reserved.
    if (zip_stat(pArchive, apName, 0, &sStat) == 0 && (sStat.valid & ZIP_STAT_COMP_SIZE)) {
        cData.resize(int(sStat.comp_size));
        // With this flag libzip hands out the bytes as they are stored, without inflating them.
        zip_file_t *pFile = zip_fopen(pArchive, apName, ZIP_FL_COMPRESSED);
        // A partial read is dropped completely, so a caller gets the whole part or nothing.
        if (!pFile || zip_fread(pFile, cData.data(), sStat.comp_size) != zip_int64_t(sStat.comp_size))
            cData.clear();
        if (pFile)
            zip_fclose(pFile);
    }
    // Closes the archive without writing anything back to it.
    zip_discard(pArchive);
    return cData;
}

// Protecting a large workbook compresses none of its sheet data again: the compressed blocks before the
// protection element stay as the workbook writer made them, and readers (openpyxl with the formulas and with
// the stored values, Python's zip module checking every part's checksum) read every cell as before.
void tst_Workbook::protectionKeepsCompressedSheetData()
{
    const QString cPlain = mpDir->path() + "/plain.xlsx";
    {
        tcXlsxDocument cDoc(cPlain);
        QVERIFY(cDoc.addSheet(QStringLiteral("Data")));
        // Varied cells, enough for many compressed blocks.
        for (int r = 1; r <= 4000; ++r) {
            // The sine keeps neighbouring values unlike each other; regular numbers would compress
            // to very little and leave few blocks to compare.
            const double nValue = r * 0.001 + std::sin(r);
            cDoc.writeNumber(r, 1, nValue);
            // 7919 and 10007 are both prime, so the 4000 texts differ from each other and come in
            // scattered order: row 1 gives 7919, row 2 gives 5831.
            cDoc.writeString(r, 2, QStringLiteral("lens %1").arg(r * 7919 % 10007));
            // The result is stored with the formula, so the dump with stored values has something
            // to compare in column 3.
            cDoc.writeFormula(r, 3, QStringLiteral("A%1*2").arg(r), 2 * nValue, QString());
        }
        QVERIFY(cDoc.addSheet(QStringLiteral("Small")));
        cDoc.writeString(1, 1, QStringLiteral("x"));
        cDoc.protectSheets(QStringLiteral("unused"));
        QCOMPARE(cDoc.save(), LXW_NO_ERROR);
    }
    const QString cProtected = mpDir->path() + "/protected.xlsx";
    tcExcelInterface cProtection;
    QVERIFY2(cProtection.protectFile(cPlain, tcExcelInterface::newPassword(), cProtected),
             qPrintable(cProtection.lastError()));

    QByteArray cOutput;
    // testzip() returns the first part with a wrong checksum, or None; the script turns None into
    // exit code 0.
    QCOMPARE(runPython(QStringLiteral("-c"),
                       {QStringLiteral("import sys, zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)"),
                        cProtected},
                       &cOutput),
             0);
    // Runs once for the formulas as written and once for the values stored with them.
    for (const bool bStored : {false, true}) {
        const QJsonObject cBefore = dumpWorkbook(cPlain, bStored), cAfter = dumpWorkbook(cProtected, bStored);
        QCOMPARE(sheetNames(cAfter), QStringList({"Data", "Small"}));
        for (const QString &rSheet : sheetNames(cBefore))
            QVERIFY(sheetOf(cBefore, rSheet).value("cells") == sheetOf(cAfter, rSheet).value("cells"));
        // 4000 rows of three cells. The count also rules out that the comparison above passed
        // because both dumps were empty.
        QCOMPARE(sheetOf(cAfter, "Data").value("cells").toObject().size(), 12000);
        QVERIFY(sheetOf(cAfter, "Data").value("protected").toBool());
    }
    QCOMPARE(dumpWorkbook(cProtected).value("sheetProtections").toObject().value("xl/worksheets/sheet1.xml")
                 .toObject().value("algorithmName").toString(),
             QStringLiteral("SHA-512"));

    const QByteArray cOld = compressedPart(cPlain, "xl/worksheets/sheet1.xml");
    const QByteArray cNew = compressedPart(cProtected, "xl/worksheets/sheet1.xml");
    // The sheet must be large enough for the share of kept bytes to mean something; on a tiny
    // sheet the last block would be nearly all of it.
    QVERIFY(cOld.size() > 20000);
    int nSame = 0;
    // Counts the leading bytes that both archives have in common and stops at the first difference
    // or at the end of the shorter part.
    while (nSame < std::min(cOld.size(), cNew.size()) && cOld.at(nSame) == cNew.at(nSame))
        ++nSame;
    // Only the last block or so, which holds the end of the sheet data, is compressed again.
    QVERIFY2(nSame >= cOld.size() * 3 / 4, qPrintable(QStringLiteral("%1 of %2 bytes kept").arg(nSame).arg(cOld.size())));
}

#include "tst_workbook.moc"

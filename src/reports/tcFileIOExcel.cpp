/*
 * Turns a work request into an xlsx workbook with a summary sheet, a sheet of raw measurements and
 * sheets of lenses by group, then has it password-protected. write() runs the whole job: it
 * averages the groups, builds the workbook in a temporary file beside the target and hands that
 * file to tcExcelInterface, which saves the protected result under the target path. The sheet
 * writers work on one open document and pass row numbers along, each returning or deriving the row
 * where the next block starts. They share the cell formats, channel names and work request held as
 * members, so they can run only from within buildWorkbook(), which sets these up.
 */
#include "reports/tcFileIOExcel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>

#include "core/tcLensType.h"
#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "core/tnSystem.h"
#include "engine/tcQelController.h"
#include "reports/tcExcelInterface.h"
#include "reports/tcReportGroup.h"
#include "reports/tcReportLens.h"
#include "reports/tcWorkRequest.h"

namespace
{
// Room reserved for each repeating block on the raw sheet. writeRawHeaderRow() loops over these
// counts, but writeRawValues() reaches the later blocks through fixed offsets (T + 54, T + 59, T +
// 65) that are sums of them, so a changed count needs changed offsets too.
constexpr int cnPeaks = 16;
constexpr int cnDiameters = 5;
constexpr int cnLayers = 5;
constexpr int cnEllipses = 5;
} // namespace

// The settings read here hold for the life of the object. buildWorkbook() reads its own settings
// again for each workbook.
tcFileIOExcel::tcFileIOExcel(QObject *apParent) : tcFileIO("tcFileIOExcel", apParent)
{
    mnMainTempChannel = tcPlatformData::instance()->mainTemperatureChannel();
    const tpSettings pSettings = tcSettings::getSettings();
    mnWideColumnWidth = pSettings->groupValue(QStringLiteral("Application"), QStringLiteral("reportWideColumnWidth"))
                            .toInt();
    const QString cColFormat = pSettings->value(QStringLiteral("reportColFormat")).toString();
    const int nPrecision = pSettings->value(QStringLiteral("reportPrecision")).toInt();
    if (!cColFormat.isEmpty()) {
        // The precision is appended as that many zeros: a format of "0." with precision 3 gives
        // "0.000", and the fine format, used for standard deviations, gets one more digit,
        // "0.0000". With no format configured both members keep the values they had.
        mcValueFormat = cColFormat + QString(nPrecision, QLatin1Char('0'));
        mcFineValueFormat = mcValueFormat + QLatin1Char('0');
    }
    mcGroupSheetPattern = QStringLiteral("Group %1 Data");
    // Formulas are stored in the file's own syntax, whose argument separator is always ",".
    mcLCListSeparator = QStringLiteral(",");
    logLocale(pSettings->value(QStringLiteral("LANG")).toString());
}

void tcFileIOExcel::logLocale(const QString &arName) const
{
    // The locale of "LANG" serves only this log: what the installation's language setting says.
    const QLocale cLocale(arName);
    DBGLINE(1) << "locale.name()=" << cLocale.name() << "mcLCListSeparator=" << mcLCListSeparator
               << "locale.language()=" << QLocale::languageToString(cLocale.language());
    DBGLINE(2) << "locale.script()=" << QLocale::scriptToString(cLocale.script())
               << "locale.bcp47Name()=" << cLocale.bcp47Name() << "locale.dateTimeFormat()=" << cLocale.dateTimeFormat()
               << "locale.decimalPoint()=" << cLocale.decimalPoint() << "locale.groupSeparator()=" << cLocale.groupSeparator()
               << "locale.percent()=" << cLocale.percent() << "locale.zeroDigit()=" << cLocale.zeroDigit()
               << "locale.negativeSign()=" << cLocale.negativeSign() << "locale.positiveSign()=" << cLocale.positiveSign()
               << "locale.exponential()=" << cLocale.exponential() << "locale.monthName(11)=" << cLocale.monthName(11)
               << "locale.standaloneMonthName(11)=" << cLocale.standaloneMonthName(11)
               << "locale.dayName(2)=" << cLocale.dayName(2) << "locale.standaloneDayName(2)=" << cLocale.standaloneDayName(2)
               << "locale.firstDayOfWeek()=" << cLocale.firstDayOfWeek() << "locale.weekdays()=" << cLocale.weekdays()
               << "locale.amText()=" << cLocale.amText() << "locale.pmText()=" << cLocale.pmText();
}

tcFileIOExcel::~tcFileIOExcel()
{
    DBGLINE(1) << "tcFileIOExcel::~tcFileIOExcel";
}

// The order is the column order of each value table and must match reportValues(), which fills the
// same positions. An entry added to one needs the other and cnValues changed with it, as the
// column arithmetic rests on cnValues.
QStringList tcFileIOExcel::valueHeaders()
{
    return {QStringLiteral("Dia (mm)"), QStringLiteral("ASag (mm)"), QStringLiteral("PSag (mm)"),
            QStringLiteral("CT (mm)"),  QStringLiteral("BCE (mm)"),  QStringLiteral("EF (mm)"),
            QStringLiteral("Temp") + QChar(0x00B0)};
}

tcFileIOExcel::taValues tcFileIOExcel::reportValues(const tcMeasurement &arRecord) const
{
    return {arRecord.getLensDiameter(0),
            arRecord.getASag(),
            arRecord.getCorrectedPSag(),
            arRecord.getLensCT(),
            arRecord.mnBCE,
            arRecord.mnEdgeFlat,
            temperature(arRecord, mnMainTempChannel)};
}

// value() falls back to NaN when the record has nothing for the channel, so callers may ask for
// any configured channel without checking the record first.
double tcFileIOExcel::temperature(const tcMeasurement &arRecord, int anChannel)
{
    // A channel without a reading (no sensor, or none read before the record was made) is not known: blank.
    return arRecord.mvTempValues.value(anChannel, std::nan(""));
}

// Gathers the lens values column by column and then reduces each column by itself, so columns can
// rest on different counts: with three lenses, one of them lacking a temperature, the temperature
// mean comes from two values and the others from three. The four outputs are filled on each path,
// which lets the callers write their rows without looking at the result. False means that no lens
// had measurements.
bool tcFileIOExcel::statistics(tcReportGroup *apGroup, taValues &arMean, taValues &arStd, taValues &arMax,
                               taValues &arMin) const
{
    std::array<std::vector<double>, cnValues> aColumns;
    bool bLensWithResult = false;
    for (tcReportLens *pLens : apGroup->lenses()) {
        if (pLens->measurement().meStatus == 0)
            continue; // no measurements: no values to count
        const taValues aValues = reportValues(pLens->measurement());
        // Set before the values are checked: a lens that has measurements but no finite value
        // still makes the result true, and its columns are blanked one by one below.
        bLensWithResult = true;
        // A value that is not known (a temperature never read) is blank in its row and counts nowhere.
        for (int i = 0; i < cnValues; ++i)
            if (std::isfinite(aValues[size_t(i)]))
                aColumns[size_t(i)].push_back(aValues[size_t(i)]);
    }
    if (!bLensWithResult) {
        // Only lenses without measurements: the rows stand, their cells stay empty.
        const double nNone = std::nan("");
        for (taValues *pValues : {&arMean, &arStd, &arMax, &arMin})
            pValues->fill(nNone);
        return false;
    }
    for (size_t i = 0; i < size_t(cnValues); ++i) {
        // Must come before the reductions: on an empty column max_element() and min_element()
        // return end(), which may not be dereferenced.
        if (aColumns[i].empty()) {
            arMean[i] = arStd[i] = arMax[i] = arMin[i] = std::nan("");
            continue;
        }
        arMean[i] = mean(aColumns[i]);
        arStd[i] = stdDev(aColumns[i], 0.0);
        arMax[i] = *std::max_element(aColumns[i].begin(), aColumns[i].end());
        arMin[i] = *std::min_element(aColumns[i].begin(), aColumns[i].end());
    }
    return true;
}

// Returns eWritten when the protected workbook is in place and eWriteFailed when nothing was
// delivered. eProtectionFailed covers two outcomes: an existing target was left alone, or, where
// there was none, the unprotected workbook was put there. In the failing cases mcError holds the
// reason. The request must stay alive during the call, since the sheet writers read it through
// mpWorkRequest.
int tcFileIOExcel::write(const QString &arPath, tcWorkRequest *apWorkRequest)
{
    mcError.clear();
    mpWorkRequest = apWorkRequest;
    if (!mpWorkRequest) {
        mcError = QStringLiteral("No report to write");
        return eWriteFailed;
    }
    // Has to run before any sheet is built, because the tables read the lens measurements as they
    // stand at that time.
    mpWorkRequest->averageGroups();

    // Beside the target, so that the finished workbook is renamed into place.
    const QFileInfo cTarget(arPath);
    QTemporaryFile cTemp(cTarget.absolutePath() + QStringLiteral("/.rize4-XXXXXX.xlsx"));
    if (!cTemp.open()) {
        mcError = QStringLiteral("Unable to create a temporary workbook in %1: %2")
                      .arg(QDir::toNativeSeparators(cTarget.absolutePath()), cTemp.errorString());
        qWarning().noquote() << mcError;
        return eWriteFailed;
    }
    // Closing does not delete the file. cTemp removes it when it goes out of scope, so the early
    // returns below need no cleanup of their own.
    cTemp.close();
    const QString cTempPath = cTemp.fileName();

    // Created before the build because the same password is needed twice: by buildWorkbook() for
    // the sheets and by protectFile() for the workbook. It is emptied on both ways out, once
    // neither needs it.
    mcPassword = tcExcelInterface::newPassword();
    if (!buildWorkbook(cTempPath)) {
        mcPassword.fill(QLatin1Char('\0'));
        mcPassword.clear();
        qWarning().noquote() << "Unable to write workbook" << QDir::toNativeSeparators(arPath) << ":" << mcError;
        return eWriteFailed;
    }

    int nResult = eWritten;
    {
        tcExcelInterface cProtection;
        // Reads the temporary file and writes a new one under the target path, so the temporary
        // file is still there afterwards, either for cTemp to delete or for the fallback below to
        // move.
        if (!cProtection.protectFile(cTempPath, mcPassword, arPath)) {
            qWarning().noquote() << "tcFileIOExcel::protectReport"
                                 << "Failed to set protection on" << QDir::toNativeSeparators(arPath);
            mcError = cProtection.lastError();
            nResult = eProtectionFailed;
        }
    }
    mcPassword.fill(QLatin1Char('\0'));
    mcPassword.clear();
    // Unprotected, the workbook is still delivered, but never over one that is there already.
    if (nResult == eProtectionFailed && !QFileInfo::exists(arPath)) {
        // The mode is set before the rename, so the workbook appears under its final name with its
        // final permissions; Qt creates temporary files for their owner alone on Unix. If setting
        // the mode fails, the rename is not tried.
        if (tnSystem::giveNewFileMode(cTempPath) && tnSystem::durableRename(cTempPath, arPath)) {
            // The file now belongs to the target, so cTemp must no longer treat it as its own to
            // delete.
            cTemp.setAutoRemove(false);
        } else {
            mcError = QStringLiteral("Unable to move the workbook to %1").arg(QDir::toNativeSeparators(arPath));
            nResult = eWriteFailed;
        }
    }
    return nResult;
}

// Sets the members the sheet writers depend on, then writes the sheets in the order the workbook
// shows them: report, raw details, groups. The format pointers belong to the document and end with
// cDoc, so they must not be used after this method returns.
bool tcFileIOExcel::buildWorkbook(const QString &arPath)
{
    const tpSettings pSettings = tcSettings::getSettings();
    // For records that do not carry the index they were measured with; the controller's default.
    mnSalineIndex = pSettings->value(QStringLiteral("refractiveIndex")).toDouble();
    // Peak positions are fetched in millimetres, and this factor turns them into microns when the
    // setting asks for it: 0.25 becomes 250. Only the x value of a peak is scaled.
    mnPeakFactor = pSettings->value(QStringLiteral("ZARDetailMicrons")).toBool() ? 1000.0 : 1.0;
    mcChannelNames = tcPlatformData::instance()->temperatureChannelNames();
    mcInstrumentId = tcPlatformData::instance()->instrumentId();

    tcXlsxDocument cDoc(arPath);
    mpBold = cDoc.addFormat(QString(), true);
    mpValue = cDoc.addFormat(mcValueFormat);
    mpFineValue = cDoc.addFormat(mcFineValueFormat);
    mpCount = cDoc.addFormat(QStringLiteral("#"));
    mpDate = cDoc.addFormat(QStringLiteral("yyyy-mm-dd"));
    mpTime = cDoc.addFormat(QStringLiteral("hh:mm:ss"));
    // Covers the sheets only. The workbook structure is locked later by protectFile(), with the
    // same password.
    cDoc.protectSheets(mcPassword);

    const QString cReport = QStringLiteral("Report");
    if (!cDoc.addSheet(cReport)) {
        mcError = cDoc.errorText();
        return false;
    }
    QStringList lOperators = mpWorkRequest->operators();
    // The current operator is listed once: "A" and "B" with current operator "B" give "A,B", with
    // "C" they give "A,B,C".
    if (!lOperators.contains(mpWorkRequest->operatorName()))
        lOperators.append(mpWorkRequest->operatorName());
    const QStringList cLabels = {QStringLiteral("Metrology Report"), QStringLiteral("Name"),
                                 QStringLiteral("Created"),          QStringLiteral("Operator"),
                                 QStringLiteral("Comments"),         QStringLiteral("Instru. ID"),
                                 QStringLiteral("Calib. Date"),      QStringLiteral("Software Ver."),
                                 QStringLiteral("Lens Type Ver.")};
    // Paired with the labels by position. The empty first entry belongs to the title, which has no
    // value beside it.
    const QStringList cValues = {QString(),
                                 mpWorkRequest->name(),
                                 QLocale::c().toString(QDateTime::currentDateTime(), tnSystem::dateTimeFormat()),
                                 lOperators.join(QLatin1Char(',')),
                                 mpWorkRequest->comment(),
                                 mpWorkRequest->instrumentId(),
                                 mpWorkRequest->calibrationDate(),
                                 tnSystem::versionString(false),
                                 QStringLiteral("v%1").arg(tcLensType::fileVersion())};
    for (int i = 0; i < cLabels.size(); ++i) {
        cDoc.writeString(i + 1, 1, cLabels.at(i), mpBold);
        cDoc.writeString(i + 1, 2, cValues.at(i));
    }
    // The headers start in column 3 and fill seven columns, so the returned column is 10. The lens
    // count of each group goes there, above the Avg, Std, Max and Min labels.
    const int nCountColumn = setColumnFormats(cDoc, 12, 3);
    int nRow = 12;
    for (tcReportGroup *pGroup : mpWorkRequest->groups()) {
        cDoc.writeString(nRow, nCountColumn, QStringLiteral("(N=%1)").arg(pGroup->childCount()), mpBold);
        // The extra row leaves a gap between groups. The first table starts on row 13 and returns
        // 17, so row 17 stays blank and the next count is on row 18, with its table from row 19.
        // An empty group uses one row: 13 returns 14, and the next count is on row 15.
        nRow = writeGroupTable(cDoc, nRow + 1, pGroup) + 1;
    }
    cDoc.setColumns(1, 1, mnWideColumnWidth);
    if (cDoc.lastColumn() >= 2)
        cDoc.setColumns(2, cDoc.lastColumn(), 15);
    // The value columns keep their format under the wider width.
    cDoc.setColumns(3, 9, 15, mpValue);

    writeRawDetailsSheet(cDoc);
    for (tcReportGroup *pGroup : mpWorkRequest->groups())
        writeGroupSheet(cDoc, pGroup);

    // The sheets added since have taken over as the current one; this makes the workbook open on
    // the report.
    cDoc.activate(cReport);
    const lxw_error eError = cDoc.save();
    // Both checks are needed. The sheet writers return quietly when a sheet cannot be added, so a
    // problem met on the way is noticed here through the document's error text even if saving
    // itself reports none.
    if (eError != LXW_NO_ERROR || !cDoc.errorText().isEmpty()) {
        mcError = cDoc.errorText();
        return false;
    }
    return true;
}

// Writes the value headers and returns the first column after them: 10 for a start at column 3, 9
// for a start at column 2.
int tcFileIOExcel::setColumnFormats(tcXlsxDocument &arDoc, int anRow, int anColumn)
{
    const QStringList cHeaders = valueHeaders();
    for (int i = 0; i < cHeaders.size(); ++i)
        arDoc.writeString(anRow, anColumn + i, cHeaders.at(i));
    arDoc.setColumns(anColumn, anColumn + cnValues - 1, 15, mpValue);
    return anColumn + cnValues;
}

// A null format leaves the cell to the format of its column, so the column formats set elsewhere
// decide how such numbers look. The label goes right after the values. Group sheets pass an empty
// one because their labels stand in column 1.
int tcFileIOExcel::writeValueRow(tcXlsxDocument &arDoc, const taValues &arValues, int anRow, int anColumn,
                                 const QString &arLabel, lxw_format *apFormat)
{
    for (int i = 0; i < cnValues; ++i)
        arDoc.writeNumber(anRow, anColumn + i, arValues[size_t(i)], apFormat);
    if (!arLabel.isEmpty())
        arDoc.writeString(anRow, anColumn + cnValues, arLabel, mpBold);
    return anRow;
}

// Returns the first row after the table: one row further for a group without lenses, four
// otherwise. Lenses that have no measurements still produce the four rows.
int tcFileIOExcel::writeGroupTable(tcXlsxDocument &arDoc, int anRow, tcReportGroup *apGroup)
{
    arDoc.writeString(anRow, 1, QStringLiteral("Group:%1").arg(apGroup->name()), mpBold);
    arDoc.writeString(anRow, 2, apGroup->comment());
    if (apGroup->childCount() == 0) {
        for (int c = 3; c <= 9; ++c)
            arDoc.writeString(anRow, c, QStringLiteral("No Lens"));
        return anRow + 1;
    }
    taValues aMean, aStd, aMax, aMin;
    statistics(apGroup, aMean, aStd, aMax, aMin);
    writeValueRow(arDoc, aMean, anRow, 3, QStringLiteral("Avg"), nullptr);
    writeValueRow(arDoc, aStd, anRow + 1, 3, QStringLiteral("Std"), mpFineValue);
    writeValueRow(arDoc, aMax, anRow + 2, 3, QStringLiteral("Max"), nullptr);
    writeValueRow(arDoc, aMin, anRow + 3, 3, QStringLiteral("Min"), nullptr);
    return anRow + 4;
}

// Groups whose names lead to the same sheet name share one sheet. The later group is appended
// below what is there, without a second header.
void tcFileIOExcel::writeGroupSheet(tcXlsxDocument &arDoc, tcReportGroup *apGroup)
{
    const QString cName = arDoc.sheetNameFor(QString(mcGroupSheetPattern).replace(QLatin1String("%1"), apGroup->name()));
    int nRow;
    if (arDoc.hasSheet(cName)) {
        arDoc.selectSheet(cName);
        nRow = arDoc.lastRow() + 1;
    } else {
        if (!arDoc.addSheet(cName))
            return;
        nRow = writeGroupHeader(arDoc, apGroup);
    }
    if (apGroup->childCount() == 0) {
        arDoc.writeString(nRow, 1, tr("No Lenses"), mpBold);
        return;
    }
    for (tcReportLens *pLens : apGroup->lenses()) {
        arDoc.writeString(nRow, 1, pLens->name());
        if (pLens->measurement().meStatus != 0) {
            const taValues aValues = reportValues(pLens->measurement());
            for (int i = 0; i < cnValues; ++i)
                arDoc.writeNumber(nRow, 2 + i, aValues[size_t(i)]);
        }
        // The number of measurements under the lens. It is written even when the value cells are
        // left empty.
        arDoc.writeNumber(nRow, 9, pLens->childCount());
        ++nRow;
    }
    // The first row after the lenses stays blank as a separator. Two lenses on rows 9 and 10 make
    // e 11, and the statistics fill rows 12 to 15.
    const int e = nRow;
    taValues aMean, aStd, aMax, aMin;
    statistics(apGroup, aMean, aStd, aMax, aMin);
    arDoc.writeString(e + 1, 1, QStringLiteral("Average."), mpBold);
    writeValueRow(arDoc, aMean, e + 1, 2, QString(), nullptr);
    arDoc.writeString(e + 2, 1, QStringLiteral("Std. Dev."), mpBold);
    writeValueRow(arDoc, aStd, e + 2, 2, QString(), mpFineValue);
    arDoc.writeString(e + 3, 1, QStringLiteral("Maximum"), mpBold);
    writeValueRow(arDoc, aMax, e + 3, 2, QString(), nullptr);
    arDoc.writeString(e + 4, 1, QStringLiteral("Minimum"), mpBold);
    writeValueRow(arDoc, aMin, e + 4, 2, QString(), nullptr);
}

// Notes take rows 1 to 6, the empty third pair being a gap, and the column headers row 8. The
// returned 9 is the first lens row, so it must move along with the header row.
int tcFileIOExcel::writeGroupHeader(tcXlsxDocument &arDoc, tcReportGroup *apGroup)
{
    // The group form offers today as the expiry: without a saline lot it dates nothing.
    const QDate cExpiry = apGroup->salineLot().trimmed().isEmpty() ? QDate() : apGroup->salineExpiry();
    const QStringList cLabels = {QStringLiteral("Report Name:"), QStringLiteral("Report Notes:"), QString(),
                                 QStringLiteral("Group Notes:"), QStringLiteral("Saline Lot:"),
                                 QStringLiteral("Saline Expiry:")};
    const QStringList cValues = {mpWorkRequest->name(), mpWorkRequest->comment(), QString(), apGroup->comment(),
                                 apGroup->salineLot(),
                                 cExpiry.isValid() ? QLocale::c().toString(cExpiry, tnSystem::dateFormat()) : QString()};
    for (int i = 0; i < cLabels.size(); ++i) {
        arDoc.writeString(i + 1, 1, cLabels.at(i), mpBold);
        arDoc.writeString(i + 1, 2, cValues.at(i));
    }
    arDoc.writeString(8, 1, QStringLiteral("Lens ID"), mpBold);
    setColumnFormats(arDoc, 8, 2);
    arDoc.writeString(8, 9, QStringLiteral("N"), mpBold);
    arDoc.setColumns(1, 1, mnWideColumnWidth);
    arDoc.setColumns(2, 8, 15, mpValue);
    arDoc.setColumns(9, 10, 15);
    return 9;
}

// Writes one row for each single measurement, through all groups and lenses, so a lens without
// measurements leaves no row here.
void tcFileIOExcel::writeRawSheet(tcXlsxDocument &arDoc, const QString &arName)
{
    int nRow;
    if (arDoc.hasSheet(arName)) {
        arDoc.selectSheet(arName);
        nRow = arDoc.lastRow() + 1;
    } else {
        if (!arDoc.addSheet(arName))
            return;
        nRow = writeRawHeader(arDoc);
    }
    for (tcReportGroup *pGroup : mpWorkRequest->groups())
        for (tcReportLens *pLens : pGroup->lenses())
            for (int m = 0; m < pLens->childCount(); ++m)
                writeRawRows(arDoc, nRow++, pGroup, pLens, pLens->child(m));
}

void tcFileIOExcel::writeRawDetailsSheet(tcXlsxDocument &arDoc)
{
    writeRawSheet(arDoc, QStringLiteral("Raw Details"));
}

int tcFileIOExcel::writeRawHeader(tcXlsxDocument &arDoc)
{
    writeRawHeaderRow(arDoc, 1, QStringLiteral("Lens No."));
    return 2;
}

// The order of the headers is the layout that writeRawValues() fills by column number. A header
// inserted, removed or moved here shifts the columns after it, and the offsets there must follow.
void tcFileIOExcel::writeRawHeaderRow(tcXlsxDocument &arDoc, int anRow, const QString &arFirstHeader)
{
    QStringList lHeaders = {arFirstHeader,           QStringLiteral("Dia (mm)"), QStringLiteral("ASag (mm)"),
                            QStringLiteral("PSag (mm)"), QStringLiteral("CT (mm)"),  QStringLiteral("BCE (mm)"),
                            QStringLiteral("EF (mm)")};
    // As many columns as the instrument has temperature channels, which is why the columns after
    // them have no fixed number.
    lHeaders += mcChannelNames;
    lHeaders += {QStringLiteral("Lens Holder OPD"), QStringLiteral("Lens Type"), QStringLiteral("Saline Grp Indx"),
                 QStringLiteral("Dia_Max"),         QStringLiteral("Dia_Min"),   QStringLiteral("E Fit Valid?"),
                 QStringLiteral("E Resid"),         QStringLiteral("E Pts Used"), QStringLiteral("C_Fit Valid"),
                 QStringLiteral("C Resid"),         QStringLiteral("C Pts used"), QStringLiteral("Total Pts"),
                 QStringLiteral("Date"),            QStringLiteral("Time"),      QStringLiteral("QEL ID"),
                 QStringLiteral("Operator"),        QStringLiteral("Group Tag"), QStringLiteral("Out of Round (mm)"),
                 QStringLiteral("OSM (mm)"),        QStringLiteral("Flags"),     QStringLiteral("Comment"),
                 QStringLiteral("Lens Comment")};
    for (int j = 1; j <= cnPeaks; ++j)
        lHeaders << QStringLiteral("P%1").arg(j) << QStringLiteral("A%1").arg(j);
    for (int i = 1; i <= cnDiameters; ++i)
        lHeaders << QStringLiteral("%1 %2").arg(QStringLiteral("Dia (mm)")).arg(i);
    for (int i = 1; i <= cnLayers; ++i)
        lHeaders << QStringLiteral("%1 %2").arg(QStringLiteral("Layer")).arg(i);
    lHeaders << QStringLiteral("Center X") << QStringLiteral("Center Y");
    for (int n = 1; n <= cnEllipses; ++n)
        lHeaders << QStringLiteral("Delta %1 %2").arg(QStringLiteral("Center X")).arg(n)
                 << QStringLiteral("Delta %1 %2").arg(QStringLiteral("Center Y")).arg(n);
    for (int c = 0; c < lHeaders.size(); ++c)
        arDoc.writeString(anRow, c + 1, lHeaders.at(c));
    // The number format covers all columns, text ones included. Date and time cells bring their
    // own format in writeRawValues().
    arDoc.setColumns(1, lHeaders.size(), mnWideColumnWidth, mpValue);
}

void tcFileIOExcel::writeRawRows(tcXlsxDocument &arDoc, int anRow, tcReportGroup *apGroup, tcReportLens *apLens,
                                 tcReportItem *apMeasurement)
{
    // Builds an identifier such as "A.L1.1" from group, lens and the measurement's position
    // counted from 1. Both names go into one arg() call, so a percent sign followed by a digit in
    // a group name is not taken for a placeholder.
    arDoc.writeString(anRow, 1,
                      QStringLiteral("%1.%2").arg(apGroup->name(), apLens->name()) +
                          QStringLiteral(".%1").arg(apLens->indexOf(apMeasurement) + 1));
    writeRawValues(arDoc, anRow, apGroup, apLens, apMeasurement);
    arDoc.writeNumber(anRow, 6, apMeasurement->measurement().mnBCE);
}

// Every column but the first and the BCE column, which the two layouts fill differently.
void tcFileIOExcel::writeRawValues(tcXlsxDocument &arDoc, int anRow, tcReportGroup *apGroup, tcReportLens *apLens,
                                   tcReportItem *apMeasurement)
{
    const tcMeasurement &r = apMeasurement->measurement();
    // The last temperature column, from which the later columns are counted: seven leading columns
    // plus the channels. With three channels T is 10, so the OPD is in column 11 and the first
    // peak in columns 33 and 34.
    const int T = 7 + mcChannelNames.size();
    arDoc.writeNumber(anRow, 2, r.getLensDiameter(0));
    arDoc.writeNumber(anRow, 3, r.getASag());
    arDoc.writeNumber(anRow, 4, r.getCorrectedPSag());
    arDoc.writeNumber(anRow, 5, r.getLensCT());
    arDoc.writeNumber(anRow, 7, r.mnEdgeFlat);
    for (int i = 0; i < mcChannelNames.size(); ++i)
        arDoc.writeNumber(anRow, 8 + i, temperature(r, i));
    const QList<double> lOpds = r.getOpdList();
    arDoc.writeNumber(anRow, T + 1, lOpds.isEmpty() ? 0.0 : lOpds.first());
    arDoc.writeString(anRow, T + 2, apLens->lensType() ? apLens->lensType()->name() : QStringLiteral("No Lens"));
    // The index stored with the record wins if it is positive; otherwise the configured one read
    // in buildWorkbook() is used.
    arDoc.writeNumber(anRow, T + 3, r.getSalineRI() > 0.0 ? r.getSalineRI() : mnSalineIndex);
    const tcEllipse cMain = r.getEllipse();
    // The ellipse holds radii, while the columns show diameters.
    arDoc.writeNumber(anRow, T + 4, 2.0 * cMain.getMajorRadius());
    arDoc.writeNumber(anRow, T + 5, 2.0 * cMain.getMinorRadius());
    arDoc.writeBoolean(anRow, T + 6, cMain.getMajorRadius() > 0.0);
    arDoc.writeNumber(anRow, T + 7, r.getFitScore());
    // The edge points belong to the outline of the first nominal diameter, which need not be the largest (read
    // back from a journal they sit on the main outline). A record without them does not know the counts: blank,
    // never 0.
    const auto pPoints = std::find_if(r.mvEllipses.begin(), r.mvEllipses.end(),
                                      [](const tcEllipse &e) { return !e.mvVertexX.isEmpty(); });
    const bool bPoints = pPoints != r.mvEllipses.end();
    // Points count as used when their x is above zero, whereas the total further down takes the
    // whole list: x values of 5.1, 0 and 4.9 give 2 used of 3.
    if (bPoints)
        arDoc.writeNumber(anRow, T + 8, int(std::count_if(pPoints->mvVertexX.begin(), pPoints->mvVertexX.end(),
                                                          [](double x) { return x > 0.0; })));
    arDoc.writeString(anRow, T + 9, QStringLiteral("-"));
    arDoc.writeString(anRow, T + 10, QStringLiteral("-"));
    arDoc.writeString(anRow, T + 11, QStringLiteral("-"));
    if (bPoints)
        arDoc.writeNumber(anRow, T + 12, pPoints->mvVertexX.size());
    const QDateTime cTime = r.getTimestamp();
    arDoc.writeDate(anRow, T + 13, cTime.date(), mpDate);
    arDoc.writeTime(anRow, T + 14, cTime.time(), mpTime);
    arDoc.writeString(anRow, T + 15, mcInstrumentId);
    arDoc.writeString(anRow, T + 16, apMeasurement->operatorName());
    arDoc.writeString(anRow, T + 17, apGroup->name());
    arDoc.writeNumber(anRow, T + 18, r.mnOOR);
    arDoc.writeNumber(anRow, T + 19, r.getFitScore());
    arDoc.writeString(anRow, T + 20, (apMeasurement->flags() & 1) ? QStringLiteral("MXY") : QString());
    arDoc.writeString(anRow, T + 21, apMeasurement->comment());
    arDoc.writeString(anRow, T + 22, apLens->comment());
    // Blocks beyond the layout's room are cut, so that every column stays under its header.
    const QVector<QPointF> vPeaks = r.getPeaks(tcMeasurement::eMillimetres);
    // Each peak takes two columns, position and height under P and A: the first T + 23 and T + 24,
    // the sixteenth T + 53 and T + 54. A seventeenth would run into the diameters, which start at
    // T + 55.
    for (int j = 1; j <= std::min(cnPeaks, vPeaks.size()); ++j) {
        arDoc.writeNumber(anRow, T + 21 + 2 * j, vPeaks.at(j - 1).x() * mnPeakFactor);
        arDoc.writeNumber(anRow, T + 22 + 2 * j, vPeaks.at(j - 1).y());
    }
    for (int i = 1; i <= std::min(cnDiameters, r.mvLensDiameters.size()); ++i)
        arDoc.writeNumber(anRow, T + 54 + i, r.mvLensDiameters.at(i - 1));
    // Layers fill T + 60 to T + 64, directly before the main centre. Missing entries leave their
    // cells unwritten, and the columns after them do not move.
    for (int i = 1; i <= std::min(cnLayers, r.mvLayerThicknesses.size()); ++i)
        arDoc.writeNumber(anRow, T + 59 + i, r.mvLayerThicknesses.at(i - 1));
    arDoc.writeNumber(anRow, T + 65, cMain.getCenter().x());
    arDoc.writeNumber(anRow, T + 66, cMain.getCenter().y());
    for (int n = 1; n <= std::min(cnEllipses, r.mvEllipses.size()); ++n) {
        const QPointF cCenter = r.mvEllipses.at(n - 1).getCenter();
        // Offsets from the main centre, not absolute positions: a centre at x 4.1 with the main
        // one at 4.0 gives 0.1. The pairs run from T + 67 to T + 76, the last columns of the
        // layout.
        arDoc.writeNumber(anRow, T + 65 + 2 * n, cCenter.x() - cMain.getCenter().x());
        arDoc.writeNumber(anRow, T + 66 + 2 * n, cCenter.y() - cMain.getCenter().y());
    }
}

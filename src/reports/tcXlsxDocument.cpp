/*
 * Writes one workbook through libxlsxwriter, from its creation to its closing. A sheet is added or
 * selected first; the write methods then work on that current sheet, shift the 1-based positions
 * to the library's 0-based ones and note the furthest cell used. The first error text is kept and
 * later ones do not replace it, so a caller can write many cells and ask errorText() once. save()
 * comes last: it frees the workbook and its sheets, so no sheet may be selected or activated after
 * it.
 */
#include "reports/tcXlsxDocument.h"

#include <QFile>

#include <cmath>
#include <sodium.h>

namespace
{
// Counted in QString characters and including any number that sheetNameFor() appends.
constexpr int cnMaxSheetName = 31;
} // namespace

tcXlsxDocument::tcXlsxDocument(const QString &arPath)
{
    const QByteArray cPath = QFile::encodeName(arPath);
    // The library opens the file with C calls, so it gets the path in the file system's encoding.
    // On failure the pointer stays null, which addFormat(), addSheet() and save() test for.
    mpWorkbook = workbook_new(cPath.constData());
    if (!mpWorkbook)
        mcError = QStringLiteral("Unable to create the workbook");
}

// An unsaved workbook is still closed, which frees it; its file is the caller's to remove.
tcXlsxDocument::~tcXlsxDocument()
{
    // save() sets the pointer to null, so a saved workbook is not closed a second time here.
    if (mpWorkbook)
        workbook_close(mpWorkbook);
    // Unlike a plain memset before the memory is freed, this call is not dropped by the optimizer.
    if (!mcPassword.isEmpty())
        sodium_memzero(mcPassword.data(), size_t(mcPassword.size()));
}

lxw_format *tcXlsxDocument::addFormat(const QString &arNumberFormat, bool abBold)
{
    if (!mpWorkbook)
        return nullptr;
    lxw_format *pFormat = workbook_add_format(mpWorkbook);
    if (!pFormat)
        return nullptr;
    if (!arNumberFormat.isEmpty())
        format_set_num_format(pFormat, arNumberFormat.toUtf8().constData());
    if (abBold)
        format_set_bold(pFormat);
    return pFormat;
}

bool tcXlsxDocument::addSheet(const QString &arName)
{
    if (!mpWorkbook)
        return false;
    lxw_worksheet *pSheet = workbook_add_worksheet(mpWorkbook, arName.toUtf8().constData());
    if (!pSheet) {
        if (mcError.isEmpty())
            mcError = QStringLiteral("The workbook refused the sheet name \"%1\"").arg(arName);
        // With no current sheet, writes meant for the refused sheet are dropped instead of landing
        // on the sheet before it.
        mpCurrent = nullptr;
        return false;
    }
    // mpCurrent may point into the map because QMap keeps each entry in its own node, which stays
    // in place when more sheets are added. mcOrder is kept beside it since the map sorts by name
    // and would lose the order of adding.
    tsSheet &rSheet = mcSheets[arName];
    rSheet.mpSheet = pSheet;
    mcOrder.append(arName);
    mpCurrent = &rSheet;
    return true;
}

bool tcXlsxDocument::selectSheet(const QString &arName)
{
    // An unknown name leaves the current sheet as it was.
    auto it = mcSheets.find(arName);
    if (it == mcSheets.end())
        return false;
    mpCurrent = &it.value();
    return true;
}

bool tcXlsxDocument::hasSheet(const QString &arName) const
{
    return mcSheets.contains(arName);
}

QString tcXlsxDocument::sheetNameFor(const QString &arText)
{
    // The answer must come from the map on a repeated call. Otherwise the text would find its own
    // earlier name taken and get a " (2)".
    const auto it = mcNameFor.constFind(arText);
    if (it != mcNameFor.constEnd())
        return it.value();
    // Illegal and control characters are dropped, not replaced: "'Lens: A/B" becomes "Lens AB"
    // once the leading apostrophe is gone too.
    QString cBase;
    for (const QChar c : arText)
        if (!QStringLiteral("[]:*?/\\").contains(c) && c.category() != QChar::Other_Control)
            cBase.append(c);
    while (cBase.startsWith(QLatin1Char('\'')))
        cBase.remove(0, 1);
    // The cut comes before the trailing apostrophes are removed, because it can itself leave an
    // apostrophe at the end.
    cBase.truncate(cnMaxSheetName);
    while (cBase.endsWith(QLatin1Char('\'')))
        cBase.chop(1);
    if (cBase.isEmpty())
        cBase = QStringLiteral("Sheet");

    // Names already handed out count as taken even before their sheet is added, so two texts asked
    // for in advance do not get the same name.
    auto fTaken = [this](const QString &arName) {
        if (arName.compare(QLatin1String("History"), Qt::CaseInsensitive) == 0)
            return true; // reserved by spreadsheet programs
        for (const QString &rName : mcOrder)
            if (rName.compare(arName, Qt::CaseInsensitive) == 0)
                return true;
        for (const QString &rName : mcNameFor)
            if (rName.compare(arName, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    QString cName = cBase;
    // Each try starts from cBase, so suffixes do not pile up, and the base gives way to the
    // suffix: a 31-character base is cut to 27 for " (2)" and to 26 for " (10)". A short one such
    // as "Data" simply becomes "Data (2)".
    for (int n = 2; fTaken(cName); ++n) {
        const QString cSuffix = QStringLiteral(" (%1)").arg(n);
        cName = cBase.left(cnMaxSheetName - cSuffix.size()) + cSuffix;
    }
    mcNameFor.insert(arText, cName);
    return cName;
}

// Passes on the result of a cell write. Only a successful write extends the used range; the error
// text names the cell by its 1-based position.
bool tcXlsxDocument::check(lxw_error aeError, int anRow, int anColumn)
{
    if (aeError == LXW_NO_ERROR) {
        used(anRow, anColumn);
        return true;
    }
    if (mcError.isEmpty())
        mcError = QStringLiteral("Cell (%1, %2): %3").arg(anRow).arg(anColumn).arg(QString::fromLatin1(lxw_strerror(aeError)));
    return false;
}

void tcXlsxDocument::used(int anRow, int anColumn)
{
    // Needs a current sheet, which the write methods have tested before they get here.
    mpCurrent->mnLastRow = std::max(mpCurrent->mnLastRow, anRow);
    mpCurrent->mnLastColumn = std::max(mpCurrent->mnLastColumn, anColumn);
}

void tcXlsxDocument::writeString(int anRow, int anColumn, const QString &arText, lxw_format *apFormat)
{
    if (!mpCurrent || anRow < 1 || anColumn < 1)
        return;
    // An empty text would be an empty string cell; leave the cell blank instead.
    if (arText.isEmpty()) {
        // The blank cell still counts as used: an empty text at (5, 3) on a new sheet makes
        // lastRow() 5 and lastColumn() 3.
        used(anRow, anColumn);
        return;
    }
    check(worksheet_write_string(mpCurrent->mpSheet, lxw_row_t(anRow - 1), lxw_col_t(anColumn - 1),
                                 arText.toUtf8().constData(), apFormat),
          anRow, anColumn);
}

void tcXlsxDocument::writeNumber(int anRow, int anColumn, double anValue, lxw_format *apFormat)
{
    // A NaN or an infinity has no form as a number cell. It is skipped without an error and does
    // not extend the used range.
    if (!mpCurrent || anRow < 1 || anColumn < 1 || !std::isfinite(anValue))
        return;
    check(worksheet_write_number(mpCurrent->mpSheet, lxw_row_t(anRow - 1), lxw_col_t(anColumn - 1), anValue, apFormat),
          anRow, anColumn);
}

void tcXlsxDocument::writeBoolean(int anRow, int anColumn, bool abValue, lxw_format *apFormat)
{
    if (!mpCurrent || anRow < 1 || anColumn < 1)
        return;
    check(worksheet_write_boolean(mpCurrent->mpSheet, lxw_row_t(anRow - 1), lxw_col_t(anColumn - 1), abValue ? 1 : 0,
                                  apFormat),
          anRow, anColumn);
}

void tcXlsxDocument::writeDate(int anRow, int anColumn, const QDate &arDate, lxw_format *apFormat)
{
    // Dates outside the years 1900 to 9999 are skipped in the same silent way as invalid ones.
    if (!mpCurrent || anRow < 1 || anColumn < 1 || !arDate.isValid() || arDate.year() < 1900 || arDate.year() > 9999)
        return;
    lxw_datetime sValue = {arDate.year(), arDate.month(), arDate.day(), 0, 0, 0.0};
    check(worksheet_write_datetime(mpCurrent->mpSheet, lxw_row_t(anRow - 1), lxw_col_t(anColumn - 1), &sValue, apFormat),
          anRow, anColumn);
}

void tcXlsxDocument::writeTime(int anRow, int anColumn, const QTime &arTime, lxw_format *apFormat)
{
    if (!mpCurrent || anRow < 1 || anColumn < 1 || !arTime.isValid())
        return;
    // A date part of zeros makes the library store a pure time of day. The seconds are a double
    // and take the milliseconds along: 15 s and 250 ms give 15.25.
    lxw_datetime sValue = {0, 0, 0, arTime.hour(), arTime.minute(), arTime.second() + arTime.msec() / 1000.0};
    check(worksheet_write_datetime(mpCurrent->mpSheet, lxw_row_t(anRow - 1), lxw_col_t(anColumn - 1), &sValue, apFormat),
          anRow, anColumn);
}

void tcXlsxDocument::writeFormula(int anRow, int anColumn, const QString &arFormula, double anValue,
                                  const QString &arError, lxw_format *apFormat)
{
    if (!mpCurrent || anRow < 1 || anColumn < 1)
        return;
    const QByteArray cFormula = arFormula.toUtf8();
    const lxw_row_t nRow = lxw_row_t(anRow - 1);
    const lxw_col_t nColumn = lxw_col_t(anColumn - 1);
    // A caller passes a NaN or an infinity to have arError stored as the result. The formula text
    // itself is the same in both cases.
    check(std::isfinite(anValue)
              ? worksheet_write_formula_num(mpCurrent->mpSheet, nRow, nColumn, cFormula.constData(), apFormat, anValue)
              : worksheet_write_formula_str(mpCurrent->mpSheet, nRow, nColumn, cFormula.constData(), apFormat,
                                            arError.toUtf8().constData()),
          anRow, anColumn);
}

void tcXlsxDocument::setColumns(int anFirst, int anLast, double anWidth, lxw_format *apFormat)
{
    if (!mpCurrent || anFirst < 1 || anLast < anFirst)
        return;
    // Formatting columns does not count as using them, so lastColumn() is unaffected.
    const lxw_error eError =
        worksheet_set_column(mpCurrent->mpSheet, lxw_col_t(anFirst - 1), lxw_col_t(anLast - 1), anWidth, apFormat);
    if (eError != LXW_NO_ERROR && mcError.isEmpty())
        mcError = QString::fromLatin1(lxw_strerror(eError));
}

int tcXlsxDocument::lastRow() const
{
    return mpCurrent ? mpCurrent->mnLastRow : 0;
}

int tcXlsxDocument::lastColumn() const
{
    return mpCurrent ? mpCurrent->mnLastColumn : 0;
}

void tcXlsxDocument::protectSheets(const QString &arPassword)
{
    // Only remembered here; save() acts on it, so this must be called before save().
    mcPassword = arPassword.toUtf8();
}

void tcXlsxDocument::activate(const QString &arName)
{
    // The sheet also becomes the current one, so later writes go to it.
    if (selectSheet(arName))
        worksheet_activate(mpCurrent->mpSheet);
}

lxw_error tcXlsxDocument::save()
{
    if (!mpWorkbook)
        return LXW_ERROR_CREATING_XLSX_FILE;
    // The sheets are marked protected here; their password hash (the strong kind, which this library does
    // not write) is added when the finished workbook is protected.
    if (!mcPassword.isEmpty())
        for (const tsSheet &rSheet : mcSheets)
            worksheet_protect(rSheet.mpSheet, nullptr, nullptr);
    // Closing writes the file and frees the workbook even when it fails. Protection therefore has
    // to be set before this call, and both pointers are cleared whatever the result.
    const lxw_error eError = workbook_close(mpWorkbook);
    mpWorkbook = nullptr;
    mpCurrent = nullptr;
    if (eError != LXW_NO_ERROR && mcError.isEmpty())
        mcError = QString::fromLatin1(lxw_strerror(eError));
    return eError;
}

#pragma once

#include <QDate>
#include <QMap>
#include <QString>
#include <QTime>

#include <xlsxwriter.h>

#include <vector>

// One workbook being written with libxlsxwriter. Rows and columns are counted from 1, as in the
// spreadsheet; the library's 0-based positions stay inside this class. Texts are always text cells
// (never formulas), and numbers that are not finite leave their cell empty.
class tcXlsxDocument
{
public:
    explicit tcXlsxDocument(const QString &arPath);
    ~tcXlsxDocument();
    tcXlsxDocument(const tcXlsxDocument &) = delete;
    tcXlsxDocument &operator=(const tcXlsxDocument &) = delete;

    // A format with a number format (none when empty) and optionally bold; owned by the workbook.
    lxw_format *addFormat(const QString &arNumberFormat, bool abBold = false);

    // Adds a sheet, which becomes the current one; false (with the error set) when the library refuses.
    bool addSheet(const QString &arName);
    bool selectSheet(const QString &arName);
    bool hasSheet(const QString &arName) const;
    QStringList sheetNames() const { return mcOrder; }
    // A legal sheet name from any text: no []:*?/\, no apostrophe at either end, at most 31 characters,
    // not taken by another sheet ignoring case. The same text always answers the same name.
    QString sheetNameFor(const QString &arText);

    void writeString(int anRow, int anColumn, const QString &arText, lxw_format *apFormat = nullptr);
    void writeNumber(int anRow, int anColumn, double anValue, lxw_format *apFormat = nullptr);
    void writeBoolean(int anRow, int anColumn, bool abValue, lxw_format *apFormat = nullptr);
    void writeDate(int anRow, int anColumn, const QDate &arDate, lxw_format *apFormat);
    void writeTime(int anRow, int anColumn, const QTime &arTime, lxw_format *apFormat);
    // The only way a formula gets into the workbook. Its value goes with it, so that readers that do not
    // calculate (and spreadsheets before they do) show the number; a value that is no finite number is stored
    // as the text arError, as the formula itself would show it.
    void writeFormula(int anRow, int anColumn, const QString &arFormula, double anValue, const QString &arError,
                      lxw_format *apFormat = nullptr);
    void setColumns(int anFirst, int anLast, double anWidth, lxw_format *apFormat = nullptr);

    // Last used row and column of the current sheet; 0 when it is empty.
    int lastRow() const;
    int lastColumn() const;

    // Every sheet is marked protected when the workbook is saved (no protection without a password); the
    // password's hash goes in when the finished workbook is protected (tcExcelInterface).
    void protectSheets(const QString &arPassword);
    void activate(const QString &arName);
    // Writes the file; the library's error code (LXW_NO_ERROR on success).
    lxw_error save();
    // The first error the library reported, as text; empty when none.
    QString errorText() const { return mcError; }

private:
    struct tsSheet
    {
        lxw_worksheet *mpSheet = nullptr;
        int mnLastRow = 0;
        int mnLastColumn = 0;
    };
    bool check(lxw_error aeError, int anRow, int anColumn);
    void used(int anRow, int anColumn);

    lxw_workbook *mpWorkbook = nullptr;
    QMap<QString, tsSheet> mcSheets;
    QStringList mcOrder;
    QMap<QString, QString> mcNameFor; // text -> sheet name
    tsSheet *mpCurrent = nullptr;
    QByteArray mcPassword;
    QString mcError;
};

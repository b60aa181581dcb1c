#pragma once

#include <QString>

#include <array>

#include "core/tcFileIO.h"
#include "reports/tcXlsxDocument.h"

class tcReportGroup;
class tcReportItem;
class tcReportLens;
class tcReportMeasurement;
class tcMeasurement;

// Writes a report as a protected workbook: the summary sheet "Report", the raw-data sheet with one row per
// saved measurement and a data sheet per group. Reads its settings once, at construction.
class tcFileIOExcel : public tcFileIO
{
    Q_OBJECT
public:
    static constexpr int cnValues = 7;
    typedef std::array<double, cnValues> taValues;

    explicit tcFileIOExcel(QObject *apParent = nullptr);
    ~tcFileIOExcel() override;

    // 0 written and protected; -1 written but not protected; -2 not written (errorText() says why). The
    // workbook reaches the target path by an atomic rename; a failure leaves a file already there untouched.
    int write(const QString &arPath, tcWorkRequest *apWorkRequest) override;
    QString errorText() const { return mcError; }

    QString valueFormat() const { return mcValueFormat; }
    QString fineValueFormat() const { return mcFineValueFormat; }

protected:
    virtual bool buildWorkbook(const QString &arPath);
    virtual int writeGroupTable(tcXlsxDocument &arDoc, int anRow, tcReportGroup *apGroup);
    virtual int setColumnFormats(tcXlsxDocument &arDoc, int anRow, int anColumn);
    virtual void writeGroupSheet(tcXlsxDocument &arDoc, tcReportGroup *apGroup);
    virtual int writeGroupHeader(tcXlsxDocument &arDoc, tcReportGroup *apGroup);
    virtual void writeRawDetailsSheet(tcXlsxDocument &arDoc);
    virtual int writeRawHeader(tcXlsxDocument &arDoc);
    virtual void writeRawRows(tcXlsxDocument &arDoc, int anRow, tcReportGroup *apGroup, tcReportLens *apLens,
                              tcReportItem *apMeasurement);

    int writeValueRow(tcXlsxDocument &arDoc, const taValues &arValues, int anRow, int anColumn, const QString &arLabel,
                      lxw_format *apFormat);
    // The seven report values of a record: Dia, ASag, PSag, CT, BCE, EF, Temp.
    taValues reportValues(const tcMeasurement &arRecord) const;
    // Mean, standard deviation, maximum and minimum per value over the lenses that have a result; false,
    // with every value not a number (written as an empty cell), when none has one.
    bool statistics(tcReportGroup *apGroup, taValues &arMean, taValues &arStd, taValues &arMax, taValues &arMin) const;
    static QStringList valueHeaders();
    // The record's temperature of a channel; not a number when the record has none.
    static double temperature(const tcMeasurement &arRecord, int anChannel);

    // Raw-data sheet layout shared with the legacy variant.
    void writeRawHeaderRow(tcXlsxDocument &arDoc, int anRow, const QString &arFirstHeader);
    void writeRawValues(tcXlsxDocument &arDoc, int anRow, tcReportGroup *apGroup, tcReportLens *apLens,
                        tcReportItem *apMeasurement);
    void writeRawSheet(tcXlsxDocument &arDoc, const QString &arName);

    int mnMainTempChannel;
    int mnWideColumnWidth;
    QString mcValueFormat;
    QString mcFineValueFormat;
    QString mcGroupSheetPattern;
    double mnSalineIndex = 0.0;  // read once per workbook; rows take their record's own when it has one
    double mnPeakFactor = 1000.0; // peak positions in micrometres by default
    QStringList mcChannelNames;
    QString mcInstrumentId; // read once per workbook: a settings read per row would cost more than the row
    QString mcLCListSeparator;
    tcWorkRequest *mpWorkRequest = nullptr; // not owned; set by write
    lxw_format *mpBold = nullptr;           // formats of the workbook being built
    lxw_format *mpValue = nullptr;
    lxw_format *mpFineValue = nullptr;
    lxw_format *mpCount = nullptr;
    lxw_format *mpDate = nullptr;
    lxw_format *mpTime = nullptr;

private:
    // At debug level 1 and above, the locale that "LANG" names.
    void logLocale(const QString &arName) const;

    QString mcPassword; // of the workbook being written only
    QString mcError;
};

/*
 * Builds a report as HTML and has tnPdfPages lay it out as a portrait PDF. write() stores the
 * request, has its groups averaged and reads the number of decimals, and only then asks for header
 * and body, because bodyHtml() and headerHtml() take their data from those members. Both therefore
 * need a request to have been stored first. footerHtml() depends on its arguments alone and is
 * handed over as a function. Text from the request goes through esc() or orNA() before it enters
 * the markup.
 */
#include "reports/tcFileIOPdf.h"

#include <QFile>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/tcSettings.h"
#include "core/tnPdfPages.h"
#include "core/tnSystem.h"
#include "reports/tcReportGroup.h"
#include "reports/tcReportLens.h"
#include "reports/tcWorkRequest.h"

namespace
{
QString esc(const QString &arText)
{
    return arText.toHtmlEscaped();
}

// An empty text becomes "N/A" so that the cell is not blank; any other is escaped here, so callers
// pass it raw.
QString orNA(const QString &arText)
{
    return arText.isEmpty() ? QStringLiteral("N/A") : esc(arText);
}

const QString cSignatureLine(40, QLatin1Char('_'));

} // namespace

tcFileIOPdf::tcFileIOPdf(QObject *apParent) : tcFileIO("tcFileIOPdf", apParent)
{
}

// Appends the parts in print order: for each group a title and either a lens table or a heading,
// then the administrative table and the signature block. Changes nothing in the object, but needs
// mpWorkRequest set.
QString tcFileIOPdf::bodyHtml() const
{
    const int p = mnPrecision;
    // NaN and infinity give an empty text, so a value that could not be computed leaves its cell
    // blank instead of printing "nan" or "inf".
    auto fValue = [](double anValue, int anDecimals) {
        return std::isfinite(anValue) ? QString::number(anValue, 'f', anDecimals) : QString();
    };
    QString cHtml = QStringLiteral(
        "<html><head>"
        "<style>table {border-width:1px; border-style:solid; border-spacing:0px; border-color:black;}</style>"
        "<style>th {font-size: 12px; text-align:center;}</style>"
        "<style>td {font-size: 12px; text-align:center;}</style>"
        "</head><body><br>");
    for (tcReportGroup *pGroup : mpWorkRequest->groups()) {
        // Both texts go into one arg() call, which replaces the markers in a single pass: a group
        // name that itself contains "%2" stays as typed.
        cHtml += QStringLiteral("<span style='font-size:14.0pt'>Group: %1 [ Lens: %2 ]</span><br>")
                     .arg(esc(pGroup->name()),
                          pGroup->lensType() ? esc(pGroup->lensType()->name()) : QStringLiteral("unknown"));
        const QList<tcReportLens *> lLenses = pGroup->lenses();
        if (lLenses.isEmpty()) {
            cHtml += QStringLiteral("<H3>No Measurements</H3>");
        } else {
            // A header row: the layout repeats it at the top of every page the table continues on.
            cHtml += QStringLiteral("<table cellspacing=0 cellpadding=10>"
                                    "<thead><tr><th>LENS ID</th><th>N</th><th>Diameter</th><th>CT</th><th>PSag</th>"
                                    "<th>BCE</th><th>Test Time</th></tr></thead>");
            // One vector per value column, in the order of aValues and of the headers Diameter,
            // CT, PSag and BCE. They are filled while the lens rows are written and read for the
            // statistics rows below, so the three orders must change together.
            std::vector<double> vColumns[4];
            for (tcReportLens *pLens : lLenses) {
                const tcMeasurement &r = pLens->measurement();
                // Status 0 means the lens has no result: its row still appears with name, count
                // and time, but its four value cells stay empty and nothing enters the statistics.
                const bool bResult = r.meStatus != 0;
                const double aValues[4] = {r.getLensDiameter(0), r.getLensCT(), r.getCorrectedPSag(), r.mnBCE};
                cHtml += QStringLiteral("<tr><td>%1</td><td>%2</td>").arg(esc(pLens->name())).arg(pLens->childCount());
                for (int c = 0; c < 4; ++c) {
                    cHtml += QStringLiteral("<td>%1</td>").arg(bResult ? fValue(aValues[c], p) : QString());
                    if (bResult)
                        vColumns[c].push_back(aValues[c]);
                }
                // The lens's own time, as the journal keeps it.
                const QDateTime cTime = pLens->timestamp().isValid() ? pLens->timestamp() : r.getTimestamp();
                // The C locale keeps any month or day names in English whatever language the
                // system is set to.
                cHtml += QStringLiteral("<td><span style=\"font-size: 10px;\">%1</span></td></tr>")
                             .arg(QLocale::c().toString(cTime, tnSystem::dateTimeFormat()));
            }
            // Lenses without measurements are left out; with none left the cells stay empty.
            const char *aLabels[4] = {"Avg", "Std", "Max", "Min"};
            // One row per statistic, one cell per value column; the cell under N stays empty. With
            // three decimals, diameters of 14.0 and 14.2 give Avg 14.100, Max 14.200 and Min
            // 14.000.
            for (int s = 0; s < 4; ++s) {
                cHtml += QStringLiteral("<tr><td><bold>%1</bold></td><td/>").arg(QLatin1String(aLabels[s]));
                for (int c = 0; c < 4; ++c) {
                    const std::vector<double> &v = vColumns[c];
                    QString cText;
                    // On an empty vector max_element and min_element return end(), which must not
                    // be dereferenced, so this test has to stay ahead of the switch.
                    if (!v.empty()) {
                        switch (s) {
                        case 0:
                            cText = fValue(mean(v), p);
                            break;
                        case 1:
                            // One decimal more than the values: with a precision of 3, a deviation
                            // of 0.0004 prints as 0.0004 and not as 0.000.
                            cText = fValue(stdDev(v, 0.0), p + 1);
                            break;
                        case 2:
                            cText = fValue(*std::max_element(v.begin(), v.end()), p);
                            break;
                        default:
                            cText = fValue(*std::min_element(v.begin(), v.end()), p);
                        }
                    }
                    cHtml += QStringLiteral("<td>%1</td>").arg(cText);
                }
                cHtml += QStringLiteral("</tr>");
            }
            cHtml += QStringLiteral("</table>");
        }
        cHtml += QStringLiteral("<br><br>");
    }

    // Used twice: joined by commas in the administrative table, then one signature block for each
    // name.
    const QStringList lOperators = mpWorkRequest->operators();
    cHtml += QStringLiteral("<table cellspacing=0 cellpadding=10>");
    // Without operators the joined text is empty, so orNA() prints "N/A".
    cHtml += QStringLiteral("<tr><th>Operator</th><td>%1</td></tr>").arg(orNA(lOperators.join(QLatin1Char(','))));
    cHtml += QStringLiteral("<tr><th>Instrument ID</th><td>%1</td></tr>").arg(orNA(mpWorkRequest->instrumentId()));
    cHtml += QStringLiteral("<tr><th>Calibration Due Date</th><td>%1</td></tr>")
                 .arg(orNA(mpWorkRequest->calibrationDueDate()));
    cHtml += QStringLiteral("<tr><th>Report Generated</th><td>%1</td></tr>")
                 .arg(QLocale::c().toString(QDateTime::currentDateTime(), tnSystem::dateTimeFormat()));
    cHtml += QStringLiteral("</table><br><br>");

    cHtml += QStringLiteral("<p><span style=\"font-size: 10px; text-align:left;\"><table border=\"0\">");
    // The marker %1 stands twice in the block, and one argument fills both: the signature line and
    // the date line. With no operators only the reviewer's block below remains.
    for (const QString &rOperator : lOperators)
        cHtml += QStringLiteral("<tr><td style=\"text-align:left;\">Operator Signature</td><td>%1</td></tr>"
                                "<tr><td >[%2]</td></tr>"
                                "<tr><td style=\"text-align:left;\">Date</td><td>%1</td></tr><tr></tr>")
                     .arg(cSignatureLine, esc(rOperator));
    cHtml += QStringLiteral("<tr></tr><tr><td style=\"text-align:left;\">Reviewer Signature</td><td>%1</td></tr>"
                            "<tr><td>(for GxP only)</td></tr>"
                            "<tr><td style=\"text-align:left;\">Date</td><td>%1</td></tr>"
                            "</table></span></p></body></html>")
                 .arg(cSignatureLine);
    return cHtml;
}

// Shows today's date, not that of the measurements. Version and name are escaped first, and a
// single arg() call keeps a "%3" in the report name from being taken for the date's marker.
QString tcFileIOPdf::headerHtml() const
{
    return QStringLiteral("<header><p><span style=\"font-size: 16px; font-weight:bold;\">QEL V%1 Report</span>"
                          "<span style=\"font-size: 12px;  \">&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;"
                          "Report: %2</span></p></header>"
                          "<p><span style=\"font-size: 12px; \">%3</span></p>")
        .arg(esc(mpWorkRequest->softwareVersion()), esc(mpWorkRequest->reportName()),
             QLocale::c().toString(QDate::currentDate(), tnSystem::dateFormat()));
}

// Page 2 of 5 gives "Page 2 of 5"; a total of 0 or less means it is not known, and the text is
// just "Page 2".
QString tcFileIOPdf::footerHtml(int anPage, int anPages)
{
    QString cText = QStringLiteral("Page %1").arg(anPage);
    if (anPages > 0)
        cText += QStringLiteral(" of %1").arg(anPages);
    return QStringLiteral("<hr><div style=\"font-size: 10px; text-align:right \">%1</div>").arg(cText);
}

int tcFileIOPdf::write(const QString &arPath, tcWorkRequest *apWorkRequest)
{
    mpWorkRequest = apWorkRequest;
    if (!mpWorkRequest)
        return eWriteFailed;
    // Has to run before bodyHtml() reads the lens measurements.
    mpWorkRequest->averageGroups();
    // Read at each write, so a changed setting takes effect with the next report. A value that
    // does not convert to a number gives 0, which prints no decimals.
    mnPrecision = tcSettings::getSettings()->value(QStringLiteral("reportPrecision")).toInt();

    return tnPdfPages::write(arPath, QPageLayout::Portrait, headerHtml(), &tcFileIOPdf::footerHtml, bodyHtml(),
                             QStringLiteral("PDF report"))
               ? eWritten
               : eWriteFailed;
}

/*
 * Turns one finished verification run into a PDF with a single row of results. writeReport has
 * rowCells gather labels and values, bodyHtml lay them out above the signature block, and
 * tnPdfPages::write put the result on pages with a header and a footer. Limits, measured value and
 * verdict come from the caller; the rest comes from the settings, the platform's user name and the
 * clock at the time of writing.
 */
#include "vision/tcDvReport.h"

#include <QDateTime>
#include <QLocale>

#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "core/tnPdfPages.h"
#include "core/tnSystem.h"

namespace
{
// The C locale keeps month names in English whatever the system language. Each call reads the
// clock anew, so the time in the table and in a footer can differ slightly.
QString now()
{
    return QLocale::c().toString(QDateTime::currentDateTime(), tnSystem::dateTimeFormat());
}

QString mm(double anValue)
{
    return QString::number(anValue, 'f', 3);
}

const QString cSignatureLine(38, QLatin1Char('_'));

QString headerHtml()
{
    return QStringLiteral("<header><p><span style=\"font-size: 16px; font-weight:bold;\">QEL V%1 Report</span></header>")
               .arg(tnSystem::versionString(false).toHtmlEscaped()) +
           QStringLiteral("<p><span style=\"font-size: 12px; \">%1</span></p>")
               .arg(QLocale::c().toString(QDate::currentDate(), tnSystem::dateFormat()));
}

QString footerHtml(int anPage)
{
    return QStringLiteral("<hr><div style=\"font-size: 10px; text-align:right \">Page %1  %2</div>").arg(anPage).arg(now());
}
} // namespace

tcDvReport::tcDvReport(QObject *apParent) : tcFileIO("tcDvReport", apParent)
{
}

// Answers with failure so that a caller going through tcFileIO does not take the unwritten file
// for a saved one.
int tcDvReport::write(const QString &, tcWorkRequest *)
{
    return eWriteFailed;
}

// The order of the list is the order of the report's columns. The limits are passed in so that the
// report states those the run was judged by, even if the settings have changed meanwhile.
QVector<QPair<QString, QString>> tcDvReport::rowCells(double anLower, double anUpper, double anMeasured, bool abPass)
{
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->beginGroup(QStringLiteral("instrument"));
    const QString cSerial = pSettings->value(QStringLiteral("DiamVerifyArtifactSN")).toString();
    const QString cInstrument = pSettings->value(QStringLiteral("instrumentId")).toString();
    // Read again now: the settings may have changed since the run began.
    const double nExpected = pSettings->value(QStringLiteral("DiamVerifyNominalMM")).toDouble();
    pSettings->endGroup();
    return {{tr("S/N"), cSerial},
            {tr("QEL ID"), cInstrument},
            {tr("Operator"), tcPlatformData::instance()->userName()},
            {tr("Date/Time"), now()},
            {tr("Lower Limit"), mm(anLower)},
            {tr("Upper Limit"), mm(anUpper)},
            {tr("Expected"), mm(nExpected)},
            {tr("Measured"), mm(anMeasured)},
            {tr("Pass/Fail"), abPass ? QStringLiteral("PASS") : QStringLiteral("FAIL")}};
}

// Reads no settings and touches no file. Headings and values are written in two passes over the
// same list, which keeps each value under its heading.
QString tcDvReport::bodyHtml(const QVector<QPair<QString, QString>> &arCells, const QString &arUser)
{
    QString cHtml = QStringLiteral(
        "<html><head>"
        "<style>body { font-family:\"Arial\"; }table {border-width:1px; border-style:solid; border-spacing:0px; "
        "border-color:black;}th {font-size: 12px; text-align:center;}td {font-size: 12px; text-align:center;}</style>   "
        "<style type=\"text/css\">.title {font-weight:700; text-decoration:none; vertical-align:baseline; "
        "font-size:14pt; font-family:\"Arial\"; font-style:normal; text-align:center; }.columnL { float: left; "
        "width: 45%; padding: 10px;}.columnR { float: left; width: 45%; padding: 10px;}.row:after { content: ; "
        "display: table; clear: both;}div#footer {position:absolute;bottom:0;width:100%;300px;}</style>"
        "</head><body>"
        "<h1><span class=\"title\">RIZe4 Diameter Verification Report</span></h1><br><br>"
        "<table width=\"90%\"><tbody><tr>");
    // Settings and the operator's name are text, never markup.
    for (const auto &rCell : arCells)
        cHtml += QStringLiteral("<th>%1</th>").arg(rCell.first.toHtmlEscaped());
    cHtml += QStringLiteral("</tr><tr>");
    for (const auto &rCell : arCells)
        cHtml += QStringLiteral("<td>%1</td>").arg(rCell.second.toHtmlEscaped());
    cHtml += QStringLiteral("</tr></tbody></table><br><br><br><br><br><br><br><br><br><br>");
    // One arg call replaces both places marked %1, so the same line serves operator and reviewer.
    cHtml += QStringLiteral("<div id=\"footer\"><table border=\"0\"><tr>"
                            "<td style=\"text-align:left;\">Operator Signature</td><td>%1</td>"
                            "<td width=\"10%\"></td>"
                            "<td style=\"text-align:left;\">Reviewer Signature</td><td>%1</td></tr>")
                 .arg(cSignatureLine);
    cHtml += QStringLiteral("<tr><td style=\"text-align:left;\">[%1]</td><td/><td width=\"10%\"/>"
                            "<td style=\"text-align:left;\">(for GxP only)</td></tr>")
                 .arg(arUser.toHtmlEscaped());
    cHtml += QStringLiteral("<tr><td style=\"text-align:left;\">Date</td><td>%1</td><td width=\"10%\"/>"
                            "<td style=\"text-align:left;\">Date</td><td>%1</td></tr>")
                 .arg(cSignatureLine);
    cHtml += QStringLiteral("</table></div></body></html>");
    return cHtml;
}

// Builds the body once, before the pages are written, while the footer is a callback that receives
// the page number.
int tcDvReport::writeReport(const QString &arPath, double anLower, double anUpper, double anMeasured, bool abPass)
{
    DBGLINE(1) << arPath << anLower << anUpper << anMeasured << abPass;
    const QString cBody = bodyHtml(rowCells(anLower, anUpper, anMeasured, abPass), tcPlatformData::instance()->userName());

    // The footer carries the time at which it is made.
    auto fFooter = [](int anPage, int) { return footerHtml(anPage); };
    // The nine columns profit from the width of a landscape page. A true result becomes eWritten,
    // the value that generateReport tests before it shows or opens the path.
    return tnPdfPages::write(arPath, QPageLayout::Landscape, headerHtml(), fFooter, cBody,
                             QStringLiteral("diameter verification report"))
               ? eWritten
               : eWriteFailed;
}

#include "vision/tcDvReport.h"

#include <QAbstractTextDocumentLayout>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryFile>
#include <QTextDocument>

#include <cmath>
#include <cstdio>
#include <memory>

#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "core/tnSystem.h"

namespace
{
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

// The PDF engine reports no write errors: a file cut off by a full device lacks its end-of-file marker.
bool isComplete(const QString &arPath)
{
    QFile cFile(arPath);
    if (!cFile.open(QIODevice::ReadOnly) || cFile.size() < 64 || !cFile.read(5).startsWith("%PDF-"))
        return false;
    cFile.seek(cFile.size() - 32);
    return cFile.read(32).contains("%%EOF");
}
} // namespace

tcDvReport::tcDvReport(QObject *apParent) : tcFileIO("tcDvReport", apParent)
{
}

int tcDvReport::write(const QString &, tcWorkRequest *)
{
    return eWriteFailed;
}

QVector<QPair<QString, QString>> tcDvReport::rowCells(double anLower, double anUpper, double anMeasured, bool abPass)
{
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->beginGroup(QStringLiteral("instrument"));
    const QString cSerial = pSettings->value(QStringLiteral("DiamVerifyArtifactSN")).toString();
    const QString cInstrument = pSettings->value(QStringLiteral("instrumentId")).toString();
    // Read again now: the settings may have changed since the run began.
    const double nExpected = pSettings->value(QStringLiteral("DiamVerifyNominalMM"), 0.0).toDouble();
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

int tcDvReport::writeReport(const QString &arPath, double anLower, double anUpper, double anMeasured, bool abPass)
{
    DBGLINE(1) << arPath << anLower << anUpper << anMeasured << abPass;
    const QString cBody = bodyHtml(rowCells(anLower, anUpper, anMeasured, abPass), tcPlatformData::instance()->userName());

    // Printed beside the target and renamed over it once complete.
    const QFileInfo cTarget(arPath);
    if (arPath.isEmpty() || !cTarget.absoluteDir().exists()) {
        qWarning().noquote() << "Unable to write the diameter verification report: no folder"
                             << QDir::toNativeSeparators(cTarget.absolutePath());
        return eWriteFailed;
    }
    QTemporaryFile cTemp(cTarget.absolutePath() + QStringLiteral("/.rize4-XXXXXX.pdf"));
    if (!cTemp.open()) {
        qWarning().noquote() << "Unable to create the diameter verification report in"
                             << QDir::toNativeSeparators(cTarget.absolutePath()) << cTemp.errorString();
        return eWriteFailed;
    }
    cTemp.close();
    if (!print(cTemp.fileName(), cBody) || !isComplete(cTemp.fileName())) {
        qWarning().noquote() << "Unable to write the diameter verification report" << QDir::toNativeSeparators(arPath);
        return eWriteFailed;
    }
    if (std::rename(QFile::encodeName(cTemp.fileName()).constData(), QFile::encodeName(arPath).constData()) != 0) {
        qWarning().noquote() << "Unable to move the diameter verification report to" << QDir::toNativeSeparators(arPath);
        return eWriteFailed;
    }
    cTemp.setAutoRemove(false);
    return eWritten;
}

bool tcDvReport::print(const QString &arPath, const QString &arBody)
{
    QPrinter cPrinter(QPrinter::PrinterResolution);
    cPrinter.setOutputFormat(QPrinter::PdfFormat);
    cPrinter.setPageSize(QPageSize(QPageSize::Letter));
    cPrinter.setPageOrientation(QPageLayout::Landscape);
    cPrinter.setOutputFileName(arPath);

    const QRectF cPage = cPrinter.pageRect(QPrinter::DevicePixel);
    QTextDocument cHeader;
    cHeader.setPageSize(cPage.size());
    cHeader.setHtml(headerHtml());
    const double nHeader = cHeader.documentLayout()->documentSize().height();
    QTextDocument cFooter;
    cFooter.setPageSize(cPage.size());
    int nPage = 1;
    cFooter.setHtml(footerHtml(nPage));
    const double nFooter = cFooter.documentLayout()->documentSize().height();

    QTextDocument cBody;
    cBody.setPageSize(QSizeF(cPage.width(), cPage.height() - nHeader - nFooter));
    cBody.setHtml(arBody);

    QPainter cPainter;
    if (!cPainter.begin(&cPrinter))
        return false;
    const QRectF cContent(QPointF(0, 0), cBody.documentLayout()->documentSize());
    QRectF cWindow(QPointF(0, 0), cBody.pageSize());
    while (cWindow.intersects(cContent)) {
        cPainter.resetTransform();
        cPainter.translate(0, nHeader - cWindow.top());
        cBody.drawContents(&cPainter, cWindow);
        cPainter.resetTransform();
        cHeader.drawContents(&cPainter, QRectF(0, 0, cPage.width(), nHeader));
        cPainter.translate(0, nHeader + cWindow.height());
        cFooter.drawContents(&cPainter, QRectF(0, 0, cPage.width(), nFooter));
        cWindow.translate(0, cWindow.height());
        if (cWindow.intersects(cContent)) {
            if (!cPrinter.newPage()) {
                cPainter.end();
                return false;
            }
            cFooter.setHtml(footerHtml(++nPage));
        }
    }
    return cPainter.end();
}

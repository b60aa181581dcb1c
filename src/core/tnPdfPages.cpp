/*
 * Lays out header, footer and body as separate text documents, paints them page by page into a
 * temporary PDF and moves that file to its final name. The body height depends on the measured
 * header and footer, so those are laid out first. The move happens only after painting has ended
 * and the file has passed a check of its start and end, which is what protects an earlier report.
 */
#include "core/tnPdfPages.h"

#include "core/tnSystem.h"

#include <QAbstractTextDocumentLayout>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryFile>
#include <QTextDocument>

#include <cmath>

namespace
{
// The PDF engine reports no write errors: a file cut off by a full device lacks its end-of-file marker.
bool isComplete(const QString &arPath)
{
    QFile cFile(arPath);
    if (!cFile.open(QIODevice::ReadOnly) || cFile.size() < 64 || !cFile.read(5).startsWith("%PDF-"))
        return false;
    // The size test above keeps this offset positive: in a file of 1000 bytes the last 32 are read
    // from 968.
    cFile.seek(cFile.size() - 32);
    return cFile.read(32).contains("%%EOF");
}

bool print(const QString &arPath, QPageLayout::Orientation aeOrientation, const QString &arHeaderHtml,
           const tnPdfPages::tfFooter &afFooter, const QString &arBodyHtml)
{
    QPrinter cPrinter(QPrinter::PrinterResolution);
    cPrinter.setOutputFormat(QPrinter::PdfFormat);
    cPrinter.setPageSize(QPageSize(QPageSize::Letter));
    cPrinter.setPageOrientation(aeOrientation);
    cPrinter.setOutputFileName(arPath);

    const QRectF cPage = cPrinter.pageRect(QPrinter::DevicePixel);
    QTextDocument cHeader;
    cHeader.setPageSize(cPage.size());
    cHeader.setHtml(arHeaderHtml);
    const double nHeader = std::round(cHeader.documentLayout()->documentSize().height());
    QTextDocument cFooter;
    cFooter.setPageSize(cPage.size());
    // The page total is not known yet, so 0 stands in just to measure the height. That height is
    // kept for all pages; a footer that grows later is clipped to it.
    cFooter.setHtml(afFooter(1, 0));
    const double nFooter = std::round(cFooter.documentLayout()->documentSize().height());

    QTextDocument cBody;
    // With a page 1000 high, a header of 100 and a footer of 50, each page takes 850 of the body.
    cBody.setPageSize(QSizeF(cPage.width(), cPage.height() - nHeader - nFooter));
    cBody.setHtml(arBodyHtml);
    const int nPages = cBody.pageCount();
    cFooter.setHtml(afFooter(1, nPages));

    QPainter cPainter;
    if (!cPainter.begin(&cPrinter))
        return false;
    const QRectF cBodyArea(QPointF(0, 0), cBody.documentLayout()->documentSize());
    QRectF cWindow(QPointF(0, 0), cBody.pageSize());
    int nPage = 1;
    while (cWindow.intersects(cBodyArea)) {
        cPainter.save();
        // Shifts the current slice of the body to just under the header. With a header of 100 and
        // slices of 850, page two moves by 100 - 850 = -750, so body position 850 lands at 100.
        cPainter.translate(0, nHeader - cWindow.top());
        cBody.drawContents(&cPainter, cWindow);
        cPainter.restore();
        cHeader.drawContents(&cPainter, QRectF(0, 0, cPage.width(), nHeader));
        cPainter.save();
        cPainter.translate(0, nHeader + cWindow.height());
        cFooter.drawContents(&cPainter, QRectF(0, 0, cPage.width(), nFooter));
        cPainter.restore();
        cWindow.translate(0, cWindow.height());
        // A new page is started only while body remains; otherwise the document would end with a
        // blank page.
        if (cWindow.intersects(cBodyArea)) {
            if (!cPrinter.newPage()) {
                cPainter.end();
                return false;
            }
            cFooter.setHtml(afFooter(++nPage, nPages));
        }
    }
    return cPainter.end();
}
} // namespace

bool tnPdfPages::write(const QString &arPath, QPageLayout::Orientation aeOrientation, const QString &arHeaderHtml,
                       const tfFooter &afFooter, const QString &arBodyHtml, const QString &arWhat)
{
    const QFileInfo cTarget(arPath);
    if (arPath.isEmpty() || !cTarget.absoluteDir().exists()) {
        qWarning().noquote() << "Unable to write the" << arWhat << "- no folder" << QDir::toNativeSeparators(cTarget.absolutePath());
        return false;
    }
    // Created in the target's own folder so that the final rename stays within one file system.
    // Until auto-removal is switched off, each early return below deletes it.
    QTemporaryFile cTemp(cTarget.absolutePath() + QStringLiteral("/.rize4-XXXXXX.pdf"));
    if (!cTemp.open()) {
        qWarning().noquote() << "Unable to create the" << arWhat << "in" << QDir::toNativeSeparators(cTarget.absolutePath());
        return false;
    }
    // Only the handle is closed: the name stays reserved, and the printer opens the file by that
    // name.
    cTemp.close();
    if (!print(cTemp.fileName(), aeOrientation, arHeaderHtml, afFooter, arBodyHtml) || !isComplete(cTemp.fileName())) {
        qWarning().noquote() << "Unable to write the" << arWhat << QDir::toNativeSeparators(arPath);
        return false;
    }
    // The temporary file is private; the report is not. The data is on the device before the name is.
    if (!tnSystem::giveNewFileMode(cTemp.fileName()) || !tnSystem::durableRename(cTemp.fileName(), arPath)) {
        qWarning().noquote() << "Unable to move the" << arWhat << "to" << QDir::toNativeSeparators(arPath);
        return false;
    }
    cTemp.setAutoRemove(false);
    return true;
}

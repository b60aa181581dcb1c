#pragma once

#include <QPageLayout>
#include <QString>

#include <functional>

// Paged PDF documents laid out from HTML on US Letter: the header on top of every page, the body flowed
// across the pages, a footer under each. GUI thread only (text documents and the printer).
namespace tnPdfPages
{
// The footer's HTML for page anPage (from 1) of anPages.
typedef std::function<QString(int anPage, int anPages)> tfFooter;

// Prints beside arPath and renames the result over it once complete. False when anything failed; an earlier
// file at arPath is then left as it was, and the reason is logged as a warning naming arWhat.
bool write(const QString &arPath, QPageLayout::Orientation aeOrientation, const QString &arHeaderHtml,
           const tfFooter &afFooter, const QString &arBodyHtml, const QString &arWhat);
} // namespace tnPdfPages

/*
 * Registers itself as Qt's handler for the "file" scheme and records each URL's local path.
 */
#include "tcOpenedUrls.h"

#include <QDesktopServices>

tcOpenedUrls::tcOpenedUrls()
{
    // Qt calls the slot by name at run time: a renamed openFile() would still compile but receive
    // nothing.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openFile");
}

tcOpenedUrls::~tcOpenedUrls()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

void tcOpenedUrls::openFile(const QUrl &arUrl)
{
    mcPaths << arUrl.toLocalFile();
}

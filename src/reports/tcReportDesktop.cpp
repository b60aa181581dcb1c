#include "reports/tcReportDesktop.h"

#include <QDesktopServices>
#include <QUrl>

namespace
{
std::unique_ptr<tcReportDesktop> &slot()
{
    static std::unique_ptr<tcReportDesktop> pDesktop(new tcReportDesktop);
    return pDesktop;
}
} // namespace

tcReportDesktop::~tcReportDesktop() = default;

bool tcReportDesktop::openDocument(const QString &arPath)
{
    // A local-file URL: the path is never taken for a scheme or a command.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(arPath));
}

QString tcReportDesktop::chooseFolder(const QString &, const QString &)
{
    return QString();
}

tcReportDesktop &tcReportDesktop::current()
{
    return *slot();
}

void tcReportDesktop::install(std::unique_ptr<tcReportDesktop> apDesktop)
{
    slot() = apDesktop ? std::move(apDesktop) : std::unique_ptr<tcReportDesktop>(new tcReportDesktop);
}

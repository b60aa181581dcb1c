#include "reports/tcReportDesktop.h"

#include "core/tnDesktop.h"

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
    // When nothing opens it, a box names the file for the operator to open by hand.
    return tnSystem::openLocalFile(arPath);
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

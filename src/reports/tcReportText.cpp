/*
 * Passes the eText type to the base and builds the description.
 */
#include "reports/tcReportText.h"

tcReportText::tcReportText() : tcReportItem(eText)
{
}

QString tcReportText::description() const
{
    return QStringLiteral("Text %1").arg(mcText);
}

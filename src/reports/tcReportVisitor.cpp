/*
 * Holds only construction and destruction; moc generates the signal bodies.
 */
#include "reports/tcReportVisitor.h"

tcReportVisitor::tcReportVisitor(QObject *apParent) : QObject(apParent)
{
}

tcReportVisitor::~tcReportVisitor() = default;

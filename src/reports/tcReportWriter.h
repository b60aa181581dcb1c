#pragma once

#include "core/tcDebugSource.h"
#include "reports/tcReportVisitor.h"

class QDataStream;
class tcReportItem;
class tcWorkRequest;

// Appends report items to the journal and runs the report exports. Short-lived: one per operation.
class tcReportWriter : public tcReportVisitor, public tcDebugSource
{
    Q_OBJECT
public:
    explicit tcReportWriter(QObject *apParent = nullptr);
    ~tcReportWriter() override;

    // Appends the item and its subtree, durably, to the root's journal. The journal path, or empty (with
    // error() emitted and the journal as it was) when the append failed.
    QString writeItem(tcWorkRequest *apRoot, tcReportItem *apItem);
    void writeItemTree(QDataStream &arStream, tcReportItem *apItem);

    static QString formatInfo();
};

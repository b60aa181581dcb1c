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

    // Exports, each answering the file written or empty; failures (and the notice before a folder is asked
    // for) come as error() texts in rich text, for the screen to show.
    // The workbook (layout by the "reportFormat" setting); also answered when only its protection failed.
    QString writeExcel(tcWorkRequest *apRoot);
    // The PDF report beside the workbook (or under a free name of its own), then opened for viewing.
    QString writePdf(tcWorkRequest *apRoot, const QString &arWorkbookPath);
    // A free numbered file name from the pattern in the report folder; empty when there is no usable folder.
    QString getFilename(tcWorkRequest *apRoot, const QString &arPattern);
    static bool ensurePathExists(const QString &arPath);

private:
    void report(const QString &arText);
};

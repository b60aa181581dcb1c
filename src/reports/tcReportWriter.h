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
    // The PDF report beside the workbook (or under a free name of its own), then opened for viewing. Beside a
    // workbook of the fixed name, an earlier PDF of that name moves to the number its workbook moved to; when
    // it cannot, nothing is written over it.
    QString writePdf(tcWorkRequest *apRoot, const QString &arWorkbookPath);
    // A free numbered file name from the pattern ("%1" is the number) in the report folder; with abPdfBeside
    // (a workbook's name) no PDF there has that number either. Empty when there is no usable folder.
    QString getFilename(tcWorkRequest *apRoot, const QString &arPattern, bool abPdfBeside = false);
    static bool ensurePathExists(const QString &arPath);

private:
    void report(const QString &arText);
    // Moves an earlier report file from its fixed name to the numbered one, durably and audited. True when
    // there was none or it moved.
    bool keepEarlier(tcWorkRequest *apRoot, const QString &arFixed, const QString &arNumbered);

    QString mcEarlierPdf; // where the last writeExcel keeps an earlier PDF of the fixed name; empty: nowhere
};

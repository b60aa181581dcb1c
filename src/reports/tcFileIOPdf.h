#pragma once

#include <QString>

#include "core/tcFileIO.h"

class QTextDocument;

// Writes a report as a PDF on Letter pages: a summary table per group with statistics, the administrative
// data and signature lines, a header on every page and a "Page k of m" footer.
class tcFileIOPdf : public tcFileIO
{
    Q_OBJECT
public:
    explicit tcFileIOPdf(QObject *apParent = nullptr);

    // 0 written; -2 not written (nothing, or an earlier file of that name, is left at the path).
    int write(const QString &arPath, tcWorkRequest *apWorkRequest) override;

    // The report body as HTML; every text from the journal or the settings is escaped.
    QString bodyHtml() const;
    QString headerHtml() const;
    static QString footerHtml(int anPage, int anPages);

private:

    tcWorkRequest *mpWorkRequest = nullptr; // not owned; set by write
    int mnPrecision = 3;
};

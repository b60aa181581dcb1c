#pragma once

#include <QPair>
#include <QString>
#include <QVector>

#include "core/tcFileIO.h"

// The record of one diameter verification run as a PDF: artifact, instrument, operator and time, the limits,
// the expected and the measured diameter, the verdict and the signature lines. One object per run.
class tcDvReport : public tcFileIO
{
    Q_OBJECT
public:
    explicit tcDvReport(QObject *apParent = nullptr);

    // Writes the PDF to arPath: eWritten, or eWriteFailed when no complete file could be written there (an
    // earlier file at the path is then left as it was).
    int writeReport(const QString &arPath, double anLower, double anUpper, double anMeasured, bool abPass);

    // A verification report is only made by writeReport: this writes nothing.
    int write(const QString &arPath, tcWorkRequest *apWorkRequest) override;

    // The (label, value) cells of the report's row, read from the settings now; texts as given, not escaped.
    static QVector<QPair<QString, QString>> rowCells(double anLower, double anUpper, double anMeasured, bool abPass);
    static QString bodyHtml(const QVector<QPair<QString, QString>> &arCells, const QString &arUser);
};

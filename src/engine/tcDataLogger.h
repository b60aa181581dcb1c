#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

#include "core/tcDebugSource.h"
#include "core/tcMeasurement.h"

class QTextStream;
class tcCalcEngine;

// Writes measurement records as comma-separated text: the per-work-request measurement CSV (one row per
// saved lens, fixed named columns) and the raw trend log (one row per trend sample, a header that follows
// the path-difference names and the temperature channels). Every cell ends with a comma; a cell that holds
// a comma, a quote or a line break is quoted as RFC 4180 says, others are written as they are.
// GUI thread only.
class tcDataLogger : public QObject, public tcDebugSource
{
    Q_OBJECT
public:
    struct tsColumn
    {
        QString mcName;
        std::function<QString(const tcCalcEngine &, const tcMeasurement &)> mfCell;
    };

    explicit tcDataLogger(QObject *apParent = nullptr);
    ~tcDataLogger() override;

    // Appends one row, with the header first when the file is new; false when nothing was written.
    bool writeMeasurement(const QString &arPath, const tcCalcEngine *apEngine, const tpMeasurement &apRecord);
    void setLayerNames(const QStringList &arNames) { mlLayerNames = arNames; }
    QStringList layerNames() const { return mlLayerNames; }
    void writeRawHeader(QTextStream &arStream) const;
    void logMeasurement(const tpMeasurement &apRecord, QTextStream &arStream, const QString &arLensType) const;

    const QVector<tsColumn> &columns() const { return mvColumns; }
    // The cell as written: quoted only when it holds a comma, a quote or a line break.
    static QString csvCell(const QString &arText);

signals:
    void logString(const QString &arMsg);
    void errString(const QString &arMsg);

private:
    void reportFailure(const QString &arPath, const QString &arError);

    QVector<tsColumn> mvColumns;
    QStringList mlLayerNames;
    QSet<QString> mcFailedPaths; // reported once until a row is written there again
};

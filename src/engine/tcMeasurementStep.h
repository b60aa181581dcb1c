#pragma once

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>

#include "core/tcDebugSource.h"
#include "core/tcMeasurement.h"

class QIODevice;

// One stage of a measurement sequence: takes records into blocks of a fixed size and averages a block
// into an MBLOCK record and the block averages into an AVE record. Its owner files the block averages
// back with addBlockResult; the step is complete once it holds as many as it needs.
// GUI thread only, used by its controller; no locks.
class tcMeasurementStep : public tcDebugSource
{
public:
    tcMeasurementStep(const QString &arName, int anPerBlock, int anBlockCount, int anRequiredPeaks,
                      int anEntryType, int anStepId);
    ~tcMeasurementStep() override;

    virtual void clearMeasurements();
    // Takes the record (and writes its type, index and block id) while the step is not full.
    virtual bool addMeasurement(const tpMeasurement &apRecord, bool *apBlockChanged);
    virtual bool isComplete() const;
    // The average of the block being filled; the caller files it with addBlockResult.
    virtual tpMeasurement computeBlockAverage(QIODevice *apLog);
    virtual tpMeasurement computeStepAverage(QIODevice *apLog);

    void addBlockResult(const tpMeasurement &apRecord);
    int getBlockCount() const { return mnCompletedBlocks; }
    void addStepResult(const tpMeasurement &apRecord) { mlStepResults.append(apRecord); }
    QList<tpMeasurement> getStepResults() const { return mlStepResults; }
    QList<tpMeasurement> getBlockResults() const { return mlBlockResults; }
    tpMeasurement getLastMeasurement() const;
    QList<tpMeasurement> getMeasurements() const { return mlMeasurements; }
    int getStepId() const { return mnStepId; }
    int getBlocksBegun() const { return mnBlocksBegun; }
    bool hasLayerPeaks() const { return mnRequiredPeaks > 3; }
    QString progressText() const;

    QString name() const { return mcName; }
    int requiredPeaks() const { return mnRequiredPeaks; }
    void setRequiredPeaks(int anPeaks) { mnRequiredPeaks = anPeaks; }
    int perBlockCount() const { return mnPerBlock; }
    int blockCount() const { return mnBlockCount; }
    int entryType() const { return meEntryType; }

    // The named path differences the averages use, chosen by the required peak count.
    static QMap<QString, double> namedValues(const QVector<QPointF> &arPeaks, int anRequiredPeaks);

protected:
    // Sums of one average: peaks element by element, named values per key.
    struct tsSums
    {
        QVector<QPointF> mvPeaks;
        QMap<QString, double> mcValues;
        QMap<QString, int> mcCounts;
        int mnLargestPeakCount = 0;
    };
    tsSums startSums() const;
    static void addPeaks(tsSums &arSums, const QVector<QPointF> &arPeaks);
    // Takes a record of the block being averaged (WAIT or NORMAL, that block id) into the sums: stores its
    // named values on it and writes it to the log. False for a record of another block or type.
    bool sumBlockRecord(const tpMeasurement &apRecord, int anBlock, tsSums &arSums, QIODevice *apLog) const;
    // Fills the common fields of a block average and writes it to the log.
    void finishBlockAverage(tcMeasurement &arResult, tsSums &arSums, int anAveraged, int anBlock,
                            const tpMeasurement &apLast, QIODevice *apLog) const;
    tpMeasurement stepAverage(QIODevice *apLog, const char *apWhere);

    QList<tpMeasurement> mlMeasurements;
    QList<tpMeasurement> mlBlockResults;
    QList<tpMeasurement> mlStepResults;
    int mnPerBlock;
    int mnBlockCount;
    int mnBlocksBegun = 0;
    int mnCompletedBlocks = 0;
    int mnStepId;
    QString mcName;
    int mnRequiredPeaks;
    int meEntryType;
};

typedef QSharedPointer<tcMeasurementStep> tpMeasurementStep;

Q_DECLARE_METATYPE(tpMeasurementStep)

#pragma once

#include <QDateTime>
#include <QStringList>

#include "core/tcDebugSource.h"
#include "reports/tcReportGroup.h"
#include "reports/tcReportItem.h"

class tcCalcEngine;
class tcReportGroup;
class tcReportLens;
class tcReportMeasurement;

// The root of a report's tree. The tree grows only through addGroup, addLens and addMeasurement.
class tcWorkRequest : public tcReportItem, public tcDebugSource
{
public:
    static constexpr quint32 snVersion = 0x01000000;

    tcWorkRequest(const QString &arDirectory, const QString &arReportName);

    void addGroup(std::unique_ptr<tcReportGroup> apGroup);
    // Does nothing when the target is not a group.
    void addLens(std::unique_ptr<tcReportLens> apLens, tcReportItem *apTarget);
    void addMeasurement(std::unique_ptr<tcReportMeasurement> apMeasurement, tcReportLens *apLens);

    QList<tcReportGroup *> groups() const { return childrenAs<tcReportGroup>(); }
    QString directory() const { return mcDirectory; }
    QString reportName() const { return mcReportName; }
    // The journal appends go to: the file the report was read from, else "<directory>/<report name>.qel4".
    QString fileName() const;
    void setJournalPath(const QString &arPath) { mcJournalPath = arPath; }

    // Every audit line about a report ends with "; report <name>, journal <path>": reports of one name in two
    // folders, and saves after another report was opened, stay apart in the trail.
    static QString auditSuffix(const QString &arReportName, const QString &arJournal);
    // Audit event anEvent with arWhat followed by this report's suffix.
    void audit(int anEvent, const QString &arWhat) const;

    QString softwareVersion() const { return mcSoftwareVersion; }
    QStringList operators() const { return mcOperators; }
    QDateTime lastModified() const { return mcLastModified; }
    QString instrumentId() const { return mcInstrumentId; }
    QString calibrationDate() const { return mcCalibrationDate; }
    // The date the calibration of calibrationDate falls due, by the calibration interval of the settings; empty
    // without a calibration date.
    QString calibrationDueDate() const;

    // Refreshes the report fields from the engine's version, operator and instrument and the platform data.
    void touch(const tcCalcEngine *apEngine);
    void touch(const QString &arSoftwareVersion, const QString &arOperator, const QString &arInstrumentId);
    void averageGroups();

    QString description() const override;
    void update() override;
    void write(QDataStream &arStream) override;
    void read(QDataStream &arStream) override;

private:
    QString mcDirectory;
    QString mcReportName;
    QString mcSoftwareVersion;
    QStringList mcOperators;
    QDateTime mcLastModified;
    QString mcInstrumentId;
    QString mcCalibrationDate;
    QString mcJournalPath;
};

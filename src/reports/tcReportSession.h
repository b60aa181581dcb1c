#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "core/tcDebugSource.h"
#include "core/tcMeasurement.h"

class tcFileLock;
class tcReportGroup;
class tcReportItem;
class tcReportMeasurement;
class tcWorkRequest;

// The open report and its journal, without any window: creating and opening a report, every append, the
// roll-back of a save whose record did not reach the journal, and the audit lines of these events, each naming
// the report and its journal. Failures come back as return values and signals; the screen that drives it shows
// them. While a report is open its journal is locked ("<journal>.lock" names host, process and operator), so
// that one journal has one writer. GUI thread only.
class tcReportSession : public QObject, public tcDebugSource
{
    Q_OBJECT
public:
    explicit tcReportSession(QObject *apParent = nullptr);
    ~tcReportSession() override;

    // The open report, or null.
    tcWorkRequest *workRequest() const { return mpReport.get(); }

    // A new report whose root record starts its journal "<folder>/<name>.qel4", audited with the journal's path.
    // False (arError says why) leaves no report open: also when that journal exists already or is locked.
    bool create(const QString &arFolder, const QString &arName, const QString &arComments, const QString &arOperator,
                const QString &arSoftwareVersion, const QString &arInstrumentId, QString &arError);

    enum teRead
    {
        eWhole,       // every record read: the report is open
        eCannotOpen,  // nothing read, nothing open
        eNotAJournal, // not a report journal: never used, nothing open
        eDamaged,     // read up to a damaged or incomplete record: open until useDamaged() or decline()
        eLocked       // another process has the journal open (mcHolder says who): nothing read, nothing open
    };
    struct tsRead
    {
        teRead meResult = eCannotOpen;
        qint64 mnRead = 0; // the reader's answer: bytes read, negated when it stopped early
        qint64 mnSize = 0; // the file's size
        // What the operator is told once about a report that was read, all together: groups whose lens type
        // the installation lacks, one line per lens type.
        QStringList mcWarnings;
        QString mcHolder;  // eLocked: who holds the journal, or why its lock could not be taken
    };
    // Reads a journal into a new report (arDirectory and arName until its root record replaces them) for the
    // operator arOperator. A journal read whole is audited as opened, and every saved measurement in it that
    // the audit trail does not name gets its audit line now ("recovered on open", with the record's time).
    // Refusals are audited. The reader's messages arrive through error().
    tsRead open(const QString &arPath, const QString &arDirectory, const QString &arName, const QString &arOperator);
    // Makes the damaged journal of the last open() usable: the whole file is kept as
    // "<journal>.damaged-<yyyyMMdd-HHmmss>", the journal is cut back to its last whole record, and that is
    // audited, with the opening; appends then follow readable records. arNotice tells the operator what was set
    // aside. False (arError) leaves the journal as it was and the report open, so that the caller can close it.
    bool useDamaged(QString &arNotice, QString &arError);
    // The operator would not use the damaged journal of the last open(): audited, and the report is closed.
    void decline();
    // The open report's operator becomes arUser; a change is audited, the journal is not touched.
    void takeOver(const QString &arUser);
    void close();

    // Appends the item and its children to the journal; false (with error()) when it is not there.
    bool append(tcReportItem *apItem);
    // A comment record carrying the item's current comment.
    bool appendComment(tcReportItem *apItem);

    // How a measurement enters and leaves the tree. Without them it goes straight to the group's lens named
    // like the item; a view installs its own, which announce the rows. mfAdd answers the lens's number of
    // measurements, or -1 when it refused (and said why).
    struct tsTreeEdits
    {
        std::function<int(tcReportGroup *apGroup, std::unique_ptr<tcReportMeasurement> apItem)> mfAdd;
        std::function<void(tcReportMeasurement *apItem)> mfRemove;
    };
    void setTreeEdits(const tsTreeEdits &arEdits) { msTreeEdits = arEdits; }

    // Saves a result as the next measurement of the group's lens named arLensId: into the tree, appended to the
    // journal, audited. Answers with saved() or saveFailed(); a record that did not reach the journal leaves
    // the tree again, so that the same result can be saved once more.
    void saveMeasurement(const tpMeasurement &apResult, tcReportGroup *apGroup, const QString &arLensId,
                         qint32 anFlags);
    bool isLastSaved(const tpMeasurement &apResult) const;

signals:
    // The result is in the report: its measurement's name and its lens's number of measurements. A count of 0
    // answers a result that was saved before (nothing new was written).
    void saved(tpMeasurement apResult, const QString &arName, int anCount);
    // The result is not in the report; arText says why (empty when the tree refused it and said so itself).
    void saveFailed(tpMeasurement apResult, const QString &arText);
    // Texts for the operator's status line: reader damage reports, failed appends.
    void error(const QString &arText);

private:
    // The audit lines the report's records are missing (its creation, its saved measurements), then the
    // opening.
    void opened();
    void recoverAuditLines();

    std::unique_ptr<tcWorkRequest> mpReport;
    std::unique_ptr<tcFileLock> mpLock; // the open report's journal lock
    QString mcOperator;                 // who opened the report
    tsRead msLastRead;                  // of the last open()
    qint64 mnWholeBytes = -1; // after a damaged read: the length of the whole records
    tsTreeEdits msTreeEdits;
    QWeakPointer<tcMeasurement> mpLastSaved; // a second save of the same result is refused
};

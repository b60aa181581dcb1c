#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVector>
#include <functional>

class QTimer;

// The audit log: one line per significant event, appended to a plain text file
//   "<dd-MMM-yyyy hh:mm:ss a>,<operator>,<number>,<name> - <detail>"
// The file is opened and closed for every event; lines of saved results and reports are synced. Events are written on the GUI thread; a call from
// another thread is handed over to it.
class tcEventLog : public QObject
{
    Q_OBJECT
public:
    enum teEventType {
        FirstStartup = 0,
        AuditLogChanged = 1,
        SoftwareUpdate = 2,
        LensFileUpdate = 3,
        SystemCalibrationApplied = 4,
        XYStageCalibration = 5,
        CalibrationDeclined = 6,
        DiameterVerification = 7,
        DiameterVerificationDeclined = 8,
        DiameterMinChanged = 9,
        DiameterMaxChanged = 10,
        HardwareChanged = 11,
        UserNote = 12,
        InstrumentIDChanged = 13,
        SalineRIChanged = 14,
        IlluminationChanged = 15,
        CameraExposureChanged = 16,
        CameraROIChanged = 17,
        LensHolderTempChanged = 18,
        ZARGainChanged = 19,
        ZARHighGain = 20,
        MeasurementSaved = 21,
        ReportGenerated = 22,
        WorkingFileCreated = 23,
        CriticalError = 24,
        DiameterVerificationArtifactChanged = 25,
        SettingsFileChanged = 26,
        OperatorChanged = 27
    };

    // Created on first use (main() does that early, on the GUI thread); lives until process exit.
    static tcEventLog *instance();

    static void log(int anEvent, const QString &arDetail);
    // The fixed name of an event number; empty outside 0..27.
    static QString eventName(int anEvent);

    // Switches to another audit file; a new file gets event 1 with its path shortly afterwards.
    void setFileName(const QString &arPath);
    QString fileName() const;

    // Time source of the lines; tests fix it. An empty function restores the local clock.
    typedef std::function<QDateTime()> tfClock;
    static void setClock(tfClock afClock);

    // What the operator is to be told about the audit file: its folder cannot be made (critical), or it cannot
    // be written (once per file). Kept until a screen takes it; noticesPending() says there is some. GUI thread.
    struct tsNotice
    {
        QString mcText;
        bool mbCritical = false;
    };
    QVector<tsNotice> takeNotices();

signals:
    void noticesPending();

private:
    tcEventLog();
    ~tcEventLog() override;

    void prepareFile();
    // abSync: on the device before it returns.
    void writeLine(const QString &arLine, bool abSync);
    void processDeferred();

    struct tsPendingStart
    {
        QString cPath;
        QString cFailedFolder; // not empty when the folder could not be created
    };

    QString mcFileName;
    QString mcOperator;
    bool mbWarnedUnwritable = false; // the operator has been told about mcFileName
    bool mbWarnPending = false;
    QVector<tsPendingStart> mcPendingStarts;
    QVector<tsNotice> mcNotices;
    QTimer *mpDeferred = nullptr; // child; runs what must not happen inside the caller
};

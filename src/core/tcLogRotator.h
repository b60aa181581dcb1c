#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QThread;
class QTimer;

// Owns the process-wide log message handler and the daily log files: one file per program start and a new one at
// every local midnight, files older than seven days removed then. The handler and the last file stay in place after
// the rotator is destroyed, so lines logged during the rest of the exit still reach the file.
//
// Process-wide state (current file, line flags) is guarded by the log lock; every line is formatted and written
// under it, so lines from different threads never interleave. The debugger copy goes to stderr, outside the lock.
class tcLogRotator : public QObject
{
    Q_OBJECT
public:
    typedef std::function<QDateTime()> tfClock;

    // With abOwnThread the rotator moves to a thread of its own (then it must have no parent).
    explicit tcLogRotator(bool abOwnThread = true, QObject *apParent = nullptr);
    ~tcLogRotator() override;

    // Configuration, called before start(). An empty folder means the user's documents folder.
    void setLogDir(const QString &arFolder);
    QString logDir() const;
    // Stores the base name and opens the first log file at once (unless a log file is already current).
    void setBaseName(const QString &arBaseName);
    // Local time source for file stamps, the midnight timer and the age cut-off; the system clock by default.
    void setClock(tfClock afClock);

    static void setAddThreadId(bool abOn);
    static void setPrefixInfo(bool abOn);
    // Minimum interval between attempts to reopen a log file that could not be opened; 5000 ms by default.
    static void setOpenRetryInterval(int anMs);

    // Path of the current log file, empty when there is none.
    QString currentFileName() const;
    // The current log file of the live rotator; empty when no rotator exists.
    static QString instanceFileName();

    static void messageHandler(QtMsgType aeType, const QMessageLogContext &arContext, const QString &arText);

    static constexpr int keepDays = 7;

public slots:
    void start();
    void initialize();
    void timerTick();
    void stop();

signals:
    void logFileOpened(const QString &arFileName);

private slots:
    void slot_midnightTimeout();

private:
    QDateTime now() const;
    void openNewFile(bool abReplace);
    void removeOldLogs();
    void armTimer();

    std::unique_ptr<QThread> mpThread;
    QPointer<QTimer> mpTimer; // lives on the rotator's thread
    QDateTime mcNextMidnight;
    tfClock mfClock;          // set before start
    QString mcLogDir;         // guarded by the log lock
    QString mcBaseName;       // guarded by the log lock
};

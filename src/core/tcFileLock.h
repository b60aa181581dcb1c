#pragma once

#include <QDateTime>
#include <QString>

// A lock file that names its holder: the host, the process and the operator. It is created whole or not at all
// (a complete temporary file linked to the lock's name), so that another process never reads half a holder.
// A lock left behind by a process that has ended on this host (or before the host's last start) is stale and
// taken over; a lock of another host is never taken over. The lock is released when the object ends.
class tcFileLock
{
public:
    struct tsHolder
    {
        QString mcHost;
        qint64 mnPid = 0;
        QString mcOperator;
        QString mcProgram;
        QDateTime mcSince;
        QString mcBoot;     // the host's boot id when the lock was taken
        quint64 mnStart = 0; // the process's start time in clock ticks since boot, which a reused pid does not share
    };

    explicit tcFileLock(const QString &arPath);
    ~tcFileLock();
    tcFileLock(const tcFileLock &) = delete;
    tcFileLock &operator=(const tcFileLock &) = delete;

    QString path() const { return mcPath; }
    // Takes the lock for this process and arOperator. False when another holder has it (holder() tells who)
    // or the lock file cannot be made (errorString()).
    bool tryLock(const QString &arOperator);
    bool isLocked() const { return mbLocked; }
    // Removes the lock file, when it is still this process's.
    void unlock();
    // After a refused tryLock: the holder as its lock file names it (empty fields when it could not be read).
    tsHolder holder() const { return msHolder; }
    QString errorString() const { return mcError; }
    // "operator <o> on host <h> (process <pid>, since <time>)"
    static QString describe(const tsHolder &arHolder);

    // This process as a holder.
    static tsHolder self(const QString &arOperator);
    // True when the holder's process has ended: the same host and another boot, no such process, or a
    // process of that pid that started at another time.
    static bool isStale(const tsHolder &arHolder);

private:
    bool readHolder(tsHolder &arHolder, QByteArray &arBytes) const;

    QString mcPath;
    bool mbLocked = false;
    tsHolder msHolder;
    QByteArray mcOwnBytes; // the lock file's text while this object holds it
    QString mcError;
};

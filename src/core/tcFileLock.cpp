/*
 * Guards a path with a small key=value text file that names the process holding it. tryLock()
 * writes that text to a temporary file and links it to the lock's name; when the name is taken, it
 * parses the present holder and asks isStale() whether that process has ended. A stale file is
 * removed and the link tried once more, while a live or unreadable holder refuses the lock. The
 * exact bytes written are kept, and unlock(), which the destructor also calls, compares them with
 * the file before removing it.
 */
#include "core/tcFileLock.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSysInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "core/tnSystem.h"

namespace
{
// Reads at most 4096 bytes. A file that cannot be opened gives the same empty result as an empty
// one, and the callers treat both as nothing known.
QByteArray readSmallFile(const QString &arPath)
{
    QFile cFile(arPath);
    return cFile.open(QIODevice::ReadOnly) ? cFile.read(4096) : QByteArray();
}

QString bootId()
{
    return QString::fromLatin1(readSmallFile(QStringLiteral("/proc/sys/kernel/random/boot_id")).trimmed());
}

// Field 22 of /proc/<pid>/stat; 0 when there is no such process. The command name (field 2) may hold blanks and
// parentheses, so the fields are counted after its last ')'.
quint64 processStart(qint64 anPid)
{
    const QByteArray cStat = readSmallFile(QStringLiteral("/proc/%1/stat").arg(anPid));
    const int nEnd = cStat.lastIndexOf(')');
    if (nEnd < 0)
        return 0;
    // Skipping ") " makes field 3 the first list entry, so field 22 is at index 22 - 3 = 19.
    const QList<QByteArray> lFields = cStat.mid(nEnd + 2).split(' ');
    return lFields.size() > 19 ? lFields.at(19).toULongLong() : 0;
}

// The holder text is split at line ends when read back, so an operator name holding "\npid=1"
// would otherwise replace the real pid.
QString singleLine(QString acText)
{
    return acText.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
}

// Where a folder has no hard links: created exclusively and then written, so that for a moment its holder
// cannot be read (and the lock counts as held). 0, or -1 with errno.
int createWith(const QByteArray &arPath, const QByteArray &arText)
{
    const int nFd = ::open(arPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (nFd < 0)
        return -1;
    const bool bWritten = ::write(nFd, arText.constData(), size_t(arText.size())) == ssize_t(arText.size());
    // Kept before close() and unlink(), which may change errno; the caller builds its message from
    // it. A partly written file is removed because it would otherwise go on refusing the lock.
    const int nErrno = errno;
    ::close(nFd);
    if (bWritten)
        return 0;
    ::unlink(arPath.constData());
    errno = nErrno;
    return -1;
}

QByteArray holderText(const tcFileLock::tsHolder &arHolder)
{
    // The keys must match those in readHolder(). One arg() call fills all the places in a single
    // pass, so a "%1" inside a name stays as it is.
    return QStringLiteral("pid=%1\nhost=%2\noperator=%3\nprogram=%4\nsince=%5\nboot=%6\nstart=%7\n")
        .arg(QString::number(arHolder.mnPid), singleLine(arHolder.mcHost), singleLine(arHolder.mcOperator),
             singleLine(arHolder.mcProgram), arHolder.mcSince.toString(Qt::ISODate), arHolder.mcBoot,
             QString::number(arHolder.mnStart))
        .toUtf8();
}
} // namespace

tcFileLock::tcFileLock(const QString &arPath) : mcPath(arPath)
{
}

tcFileLock::~tcFileLock()
{
    unlock();
}

tcFileLock::tsHolder tcFileLock::self(const QString &arOperator)
{
    tsHolder sSelf;
    sSelf.mcHost = QSysInfo::machineHostName();
    sSelf.mnPid = qint64(::getpid());
    sSelf.mcOperator = arOperator;
    sSelf.mcProgram = QCoreApplication::applicationName();
    sSelf.mcSince = QDateTime::currentDateTime();
    sSelf.mcBoot = bootId();
    sSelf.mnStart = processStart(sSelf.mnPid);
    return sSelf;
}

bool tcFileLock::isStale(const tsHolder &arHolder)
{
    // Nothing is known of another host's processes; an unreadable holder may be one being written.
    if (arHolder.mnPid <= 0 || arHolder.mcHost != QSysInfo::machineHostName())
        return false;
    if (!arHolder.mcBoot.isEmpty() && arHolder.mcBoot != bootId())
        return true;
    // Signal 0 sends nothing and merely tests for the process. A failure with EPERM means that it
    // exists under another user, so ESRCH alone counts as ended.
    if (::kill(pid_t(arHolder.mnPid), 0) != 0 && errno == ESRCH)
        return true;
    const quint64 nStart = processStart(arHolder.mnPid);
    // The pid is in use, but a different start time shows that another process has it now. A start
    // time of 0 is unknown on either side, and then the lock counts as held.
    return arHolder.mnStart != 0 && nStart != 0 && nStart != arHolder.mnStart;
}

QString tcFileLock::describe(const tsHolder &arHolder)
{
    return QStringLiteral("operator %1 on host %2 (process %3, since %4)")
        .arg(arHolder.mcOperator.isEmpty() ? QStringLiteral("unknown") : arHolder.mcOperator,
             arHolder.mcHost.isEmpty() ? QStringLiteral("unknown") : arHolder.mcHost,
             arHolder.mnPid > 0 ? QString::number(arHolder.mnPid) : QStringLiteral("unknown"),
             arHolder.mcSince.isValid() ? QLocale::c().toString(arHolder.mcSince, tnSystem::dateTimeFormat())
                                        : QStringLiteral("unknown"));
}

// arBytes returns the raw text, so that tryLock() can later tell whether the file has changed. The
// result is false without a positive pid, though other fields may have been filled.
bool tcFileLock::readHolder(tsHolder &arHolder, QByteArray &arBytes) const
{
    arHolder = tsHolder();
    arBytes = readSmallFile(mcPath);
    if (arBytes.isEmpty())
        return false;
    for (const QByteArray &rLine : arBytes.split('\n')) {
        // The first '=' separates key and value, so "operator=a=b" gives "a=b". Lines without a
        // key and unknown keys are passed over.
        const int nEquals = rLine.indexOf('=');
        if (nEquals <= 0)
            continue;
        const QByteArray cKey = rLine.left(nEquals);
        const QString cValue = QString::fromUtf8(rLine.mid(nEquals + 1));
        if (cKey == "pid")
            arHolder.mnPid = cValue.toLongLong();
        else if (cKey == "host")
            arHolder.mcHost = cValue;
        else if (cKey == "operator")
            arHolder.mcOperator = cValue;
        else if (cKey == "program")
            arHolder.mcProgram = cValue;
        else if (cKey == "since")
            arHolder.mcSince = QDateTime::fromString(cValue, Qt::ISODate);
        else if (cKey == "boot")
            arHolder.mcBoot = cValue;
        else if (cKey == "start")
            arHolder.mnStart = cValue.toULongLong();
    }
    return arHolder.mnPid > 0;
}

bool tcFileLock::tryLock(const QString &arOperator)
{
    mcError.clear();
    msHolder = tsHolder();
    // A repeated call keeps the existing file, including the operator and time it was first taken
    // with.
    if (mbLocked)
        return true;
    const QByteArray cOwn = holderText(self(arOperator));
    const QFileInfo cInfo(mcPath);
    // Made in the lock's own folder because a hard link cannot cross file systems. The text is
    // flushed before linking, so the lock's name never shows a partial file. The temporary name
    // goes when cTemp ends; the linked lock file stays.
    QTemporaryFile cTemp(cInfo.absolutePath() + QStringLiteral("/.") + cInfo.fileName() + QStringLiteral("-XXXXXX"));
    // Readable by every user of the folder, so that they are told who holds it.
    if (!cTemp.open() || cTemp.write(cOwn) != cOwn.size() || !cTemp.flush() ||
        !tnSystem::giveNewFileMode(cTemp.fileName())) {
        mcError = QStringLiteral("Unable to create the lock file %1: %2")
                      .arg(QDir::toNativeSeparators(mcPath), cTemp.errorString());
        return false;
    }
    const QByteArray cTarget = QFile::encodeName(mcPath);
    // Twice at most: a stale lock is removed once, a second one is a live holder's.
    for (int nTry = 0; nTry < 2; ++nTry) {
        int nLinked = ::link(QFile::encodeName(cTemp.fileName()).constData(), cTarget.constData());
        // These errors can mean that the file system has no hard links. createWith() also fails
        // with EEXIST when the name is taken, so the checks below serve both ways.
        if (nLinked != 0 && (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS))
            nLinked = createWith(cTarget, cOwn);
        if (nLinked == 0) {
            tnSystem::syncFolderOf(mcPath);
            mbLocked = true;
            mcOwnBytes = cOwn;
            return true;
        }
        if (errno != EEXIST) {
            mcError = QStringLiteral("Unable to create the lock file %1: %2")
                          .arg(QDir::toNativeSeparators(mcPath), QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        QByteArray cBytes;
        const bool bRead = readHolder(msHolder, cBytes);
        // Refused with mcError still empty, which is how a caller tells a held lock from a lock
        // file that could not be made.
        if (!bRead || !isStale(msHolder))
            return false;
        // Removed only when it is still the stale holder's file: another process may have taken it over.
        qWarning().noquote() << "Stale lock" << QDir::toNativeSeparators(mcPath) << "of" << describe(msHolder)
                             << "taken over";
        // If the text has changed, nothing is removed here and the second pass reads the new
        // holder.
        if (readSmallFile(mcPath) == cBytes)
            ::unlink(cTarget.constData());
    }
    return false;
}

void tcFileLock::unlock()
{
    if (!mbLocked)
        return;
    mbLocked = false;
    // Another process may have replaced the file since it was taken; removing it by name alone
    // would release that process's lock.
    if (readSmallFile(mcPath) == mcOwnBytes)
        ::unlink(QFile::encodeName(mcPath).constData());
    else
        qWarning().noquote() << "Lock file" << QDir::toNativeSeparators(mcPath) << "is no longer this process's";
    mcOwnBytes.clear();
}

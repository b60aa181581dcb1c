/*
 * Appends records to a journal file and cuts a damaged journal back after copying it, with plain
 * POSIX calls that control when the data reaches the device. Success is reported only after a
 * flush, and the copy is flushed before the journal is shortened. Failure is told by false and a
 * text in arError. The caller must be the only writer during a call, since a cut back to a
 * remembered length would take another writer's record with it.
 */
#include "reports/tnJournalFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/tnSystem.h"

namespace
{
QString errnoText(int anErrno)
{
    return QString::fromLocal8Bit(std::strerror(anErrno));
}
} // namespace

namespace tnJournalFile
{
bool append(const QString &arPath, const QByteArray &arData, QString &arError)
{
    const QByteArray cPath = QFile::encodeName(arPath);
    bool bCreated = false;
    // The first try does not create, so that the function knows whether the file is its own.
    // O_EXCL keeps that certain: if the file appears between the two calls, the second one fails
    // instead of claiming it, and bCreated stays false.
    int nFd = ::open(cPath.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (nFd < 0 && errno == ENOENT) {
        nFd = ::open(cPath.constData(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        bCreated = nFd >= 0;
    }
    if (nFd < 0) {
        arError = QStringLiteral("Unable to open report file \"%1\" for appending: %2")
                      .arg(QDir::toNativeSeparators(arPath), errnoText(errno));
        return false;
    }

    struct stat sInfo;
    if (::fstat(nFd, &sInfo) != 0 || !S_ISREG(sInfo.st_mode)) {
        const int nErrno = errno;
        ::close(nFd);
        arError = QStringLiteral("Report file \"%1\" is not a regular file: %2")
                      .arg(QDir::toNativeSeparators(arPath), errnoText(nErrno));
        return false;
    }
    // The point to return to after a failure: if 120 of 300 bytes reach a file of 1000, it is cut
    // from 1120 back to 1000.
    const off_t nBefore = sInfo.st_size;

    int nErrno = 0;
    ssize_t nWritten;
    // An interrupted write that returns -1 has written nothing, so repeating it cannot double any
    // data. A short write is not continued but counts as a failure.
    do
        nWritten = ::write(nFd, arData.constData(), size_t(arData.size()));
    while (nWritten < 0 && errno == EINTR);
    if (nWritten < 0)
        nErrno = errno;
    else if (nWritten != ssize_t(arData.size()))
        nErrno = ENOSPC; // a short write: the device or a file-size limit is full
    else if (::fdatasync(nFd) != 0)
        nErrno = errno;

    // The write and flush failures meet here with their code already saved, because the cleanup
    // calls may change errno. The cut is flushed as well, so that it also outlasts a power loss.
    if (nErrno != 0) {
        // Cut the partial record off (and anything of it that may have reached the file).
        if (::ftruncate(nFd, nBefore) == 0)
            ::fdatasync(nFd);
        ::close(nFd);
        if (bCreated)
            ::unlink(cPath.constData());
        arError = QStringLiteral("Unable to write to report file \"%1\": %2")
                      .arg(QDir::toNativeSeparators(arPath), errnoText(nErrno));
        return false;
    }
    ::close(nFd); // data and size are on the device already
    if (bCreated)
        tnSystem::syncFolderOf(arPath); // the new name survives a power loss as well as the data
    return true;
}

bool setAside(const QString &arPath, qint64 anKeep, const QString &arCopyPath, QString &arError)
{
    const QString cShown = QDir::toNativeSeparators(arPath);
    // One descriptor serves both for reading and for the later cut, so the file that was copied is
    // the file that gets shortened, even if the path is renamed meanwhile.
    const int nIn = ::open(QFile::encodeName(arPath).constData(), O_RDWR | O_CLOEXEC);
    if (nIn < 0) {
        arError = QStringLiteral("Unable to open report file \"%1\": %2").arg(cShown, errnoText(errno));
        return false;
    }
    struct stat sInfo;
    // anKeep may run from 0 to the present size. A larger value must be refused, since ftruncate()
    // would lengthen the file with zero bytes.
    if (::fstat(nIn, &sInfo) != 0 || !S_ISREG(sInfo.st_mode) || anKeep < 0 || anKeep > sInfo.st_size) {
        ::close(nIn);
        arError = QStringLiteral("Report file \"%1\" cannot be cut back to %2 bytes").arg(cShown).arg(anKeep);
        return false;
    }
    // O_EXCL makes an existing copy an error, so an earlier one is not lost. The copy takes the
    // journal's permission bits, less those the umask removes.
    const int nOut = ::open(QFile::encodeName(arCopyPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                            sInfo.st_mode & 0777);
    if (nOut < 0) {
        // Saved first because close() may overwrite errno.
        const int nErrno = errno;
        ::close(nIn);
        arError = QStringLiteral("Unable to create the copy \"%1\": %2")
                      .arg(QDir::toNativeSeparators(arCopyPath), errnoText(nErrno));
        return false;
    }
    int nErrno = 0;
    char aBuffer[65536];
    off_t nOffset = 0;
    while (nErrno == 0) {
        // pread() works from nOffset, so an interrupted read can simply be tried again. A result
        // of 0 is the end of the file.
        const ssize_t nRead = ::pread(nIn, aBuffer, sizeof aBuffer, nOffset);
        if (nRead < 0 && errno == EINTR)
            continue;
        if (nRead < 0) {
            nErrno = errno;
            break;
        }
        if (nRead == 0)
            break;
        // write() may take less than it is offered: of 65536 bytes it may accept 40000, and the
        // next round offers the other 25536. After an interruption nDone is unchanged and the same
        // bytes are offered again.
        for (ssize_t nDone = 0; nDone < nRead && nErrno == 0;) {
            const ssize_t nWritten = ::write(nOut, aBuffer + nDone, size_t(nRead - nDone));
            if (nWritten < 0 && errno != EINTR)
                nErrno = errno;
            else if (nWritten > 0)
                nDone += nWritten;
        }
        nOffset += nRead;
    }
    if (nErrno == 0 && ::fsync(nOut) != 0)
        nErrno = errno;
    ::close(nOut);
    // An incomplete copy is removed; the journal has not been touched up to this point.
    if (nErrno != 0) {
        ::close(nIn);
        ::unlink(QFile::encodeName(arCopyPath).constData());
        arError = QStringLiteral("Unable to copy report file \"%1\": %2").arg(cShown, errnoText(nErrno));
        return false;
    }
    tnSystem::syncFolderOf(arCopyPath);
    // The copy holds every byte: only now may the journal lose its tail.
    if (::ftruncate(nIn, off_t(anKeep)) != 0 || ::fsync(nIn) != 0) {
        nErrno = errno;
        ::close(nIn);
        arError = QStringLiteral("Unable to cut back report file \"%1\": %2").arg(cShown, errnoText(nErrno));
        return false;
    }
    ::close(nIn);
    return true;
}
} // namespace tnJournalFile

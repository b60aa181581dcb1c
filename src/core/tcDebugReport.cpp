/*
 * Builds the report archive in two phases. The constructor reserves a file name, opens the zip
 * handle and registers the members: settings, build texts and screenshot as finished memory
 * buffers, the other files as open handles with a recorded size. Their content is read only when
 * fileName() calls zip_close(), which pulls it through fileSourceCallback(). The open files in
 * mcFiles must therefore outlive that call. Failures to create or write the archive end in fail()
 * with an empty path, while a member that cannot be added is left out and the rest continues.
 */
#include "core/tcDebugReport.h"

#include "core/tcPasswordStore.h"
#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "core/tnBuildInfo.h"
#include "core/tnMessageBoxes.h"
#include "core/tnSystem.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPixmap>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QWidget>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <zip.h>

namespace
{
// Reads one member file from a handle that the report keeps open, up to the size seen when the
// report was made (the log file keeps growing meanwhile).
struct tsFileSource
{
    QFile *mpFile = nullptr;
    qint64 mnSize = 0;
    // Upper limit for reading; bytes appended to the file later are not part of the member.
    qint64 mnRead = 0;
    time_t mnModified = 0;
    zip_error_t mcError;
};

// Serves libzip's requests for one member. A read returns the number of bytes delivered, 0 at the
// end and -1 on failure, with the reason kept in mcError for ZIP_SOURCE_ERROR.
zip_int64_t fileSourceCallback(void *apState, void *apData, zip_uint64_t anLength, zip_source_cmd_t aeCommand)
{
    tsFileSource *pSource = static_cast<tsFileSource *>(apState);
    switch (aeCommand) {
    case ZIP_SOURCE_OPEN:
        // Each opening starts again at the first byte with a zero count, so a source opened twice
        // delivers the same range both times.
        if (!pSource->mpFile->seek(0)) {
            zip_error_set(&pSource->mcError, ZIP_ER_SEEK, 0);
            return -1;
        }
        pSource->mnRead = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        // The request is capped at INT64_MAX first, so the conversion to a signed type cannot turn
        // negative. With a recorded size of 1000 and 900 bytes read, a request for 8192 becomes
        // 100, and the next one ends the member.
        const qint64 nWanted = qMin<qint64>(static_cast<qint64>(qMin<zip_uint64_t>(anLength, INT64_MAX)),
                                            pSource->mnSize - pSource->mnRead);
        if (nWanted <= 0)
            return 0;
        const qint64 nGot = pSource->mpFile->read(static_cast<char *>(apData), nWanted);
        if (nGot <= 0) {
            // An error, or the file became shorter than it was: the member would be cut off.
            zip_error_set(&pSource->mcError, ZIP_ER_READ, nGot < 0 ? EIO : ENODATA);
            return -1;
        }
        pSource->mnRead += nGot;
        return nGot;
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        if (anLength < sizeof(zip_stat_t)) {
            zip_error_set(&pSource->mcError, ZIP_ER_INVAL, 0);
            return -1;
        }
        zip_stat_t *pStat = static_cast<zip_stat_t *>(apData);
        zip_stat_init(pStat);
        pStat->size = static_cast<zip_uint64_t>(pSource->mnSize);
        pStat->mtime = pSource->mnModified;
        // libzip uses just the fields flagged as valid; the size announced here must match what
        // the reads deliver.
        pStat->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&pSource->mcError, apData, anLength);
    // libzip's last call for this source. Only the state is deleted; the QFile belongs to
    // addFileMember() or mcFiles.
    case ZIP_SOURCE_FREE:
        zip_error_fini(&pSource->mcError);
        delete pSource;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(&pSource->mcError, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// The listed keys are compared exactly, the general test ignores case: "AdminPassWord" is caught
// by the second.
bool isPasswordKey(const QByteArray &arKey)
{
    // The hash, the installation's initial hash and the legacy scrambled "Password" are named
    // explicitly; any other key that names a password goes too.
    for (const char *pKey : {tcPasswordStore::hashKey, tcPasswordStore::initialHashKey, tcPasswordStore::legacyKey}) {
        if (arKey == pKey)
            return true;
    }
    return arKey.toLower().contains("password");
}

// Recognises a hash by its value, so one stored under an unrelated key is dropped as well.
// QSettings puts quotes round values with characters such as commas, hence the one leading quote
// removed before the prefix test.
bool isPasswordHash(const QByteArray &arValue)
{
    QByteArray cValue = arValue.trimmed();
    if (cValue.startsWith('"'))
        cValue.remove(0, 1);
    return cValue.startsWith("$argon2") || cValue.startsWith("$7$");
}
} // namespace

tcDebugReport::tcDebugReport(QWidget *apWindow, const tsInputs &arInputs) : QObject(apWindow), mpWindow(apWindow)
{
    const QString cSettingsFile =
        arInputs.mcSettingsFile.isEmpty() ? tcSettings::applicationSettingsPath() : arInputs.mcSettingsFile;
    tpSettings cSettings = tcSettings::getSettings(cSettingsFile);

    if (!createArchive())
        return;

    // Pending changes of other settings objects over the same file go into the file first.
    cSettings->sync();
    // The settings file takes its own route because its password lines must be removed;
    // addFileMember() would pack it unchanged.
    addSettingsMember(cSettings->fileName());
    addFileMember(arInputs.mcCalibrationFile);
    addFileMember(cSettings->value(QStringLiteral("lensesFile")).toString());
    addFileMember(cSettings->value(QStringLiteral("curvettesFile")).toString());
    addFileMember(cSettings->value(QStringLiteral("auditLogFilename")).toString());
    addFileMember(arInputs.mcLogFile);

    // The screenshot goes in from memory: no file in a shared temporary folder.
    if (mpWindow) {
        QByteArray cPng;
        QBuffer cBuffer(&cPng);
        cBuffer.open(QIODevice::WriteOnly);
        if (mpWindow->grab().save(&cBuffer, "PNG"))
            addBufferMember(QStringLiteral("screenshot.png"), cPng);
    }
    addBufferMember(QStringLiteral("svninfo.txt"), arInputs.mcBuildInfo.toLocal8Bit());
    addBufferMember(QStringLiteral("about.html"), arInputs.mcAboutText.toLatin1());
    addBufferMember(QStringLiteral("modules.html"), arInputs.mcModuleTable.toLatin1());
}

// A handle still set means fileName() has not run yet, since it clears the handle on success and
// on failure. mcFiles is destroyed after this body, so its files are still open here.
tcDebugReport::~tcDebugReport()
{
    // Complete the archive when nobody asked for it; the member files are read here.
    if (mpZip)
        fileName();
}

tcDebugReport::tsInputs tcDebugReport::systemInputs()
{
    tsInputs cInputs;
    cInputs.mcSettingsFile = tcSettings::applicationSettingsPath();
    // Without a calibration object the path stays empty, and addFileMember() skips empty paths.
    if (const tcCameraCalibrationIface *pCalibration = tcPlatformData::instance()->cameraCalibration())
        cInputs.mcCalibrationFile = pCalibration->getCalibrationFile();
    cInputs.mcLogFile = tnSystem::currentLogFileName();
    cInputs.mcModuleTable = tnSystem::moduleVersionTable();
    cInputs.mcBuildInfo = tnSystem::buildInformation();
    return cInputs;
}

QString tcDebugReport::desktopFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

bool tcDebugReport::createArchive()
{
    const QString cFolder = desktopFolder();
    // The C locale keeps the digits and format of the stamp independent of the user's language.
    const QString cStamp = QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("yyyy-MM-dd-HH-mm-ss"));
    const QString cBase = QStringLiteral("%1/%2_dbg_info_%3").arg(cFolder, QStringLiteral("qel"), cStamp);
    QDir().mkpath(cFolder);

    // Reserve a name of our own: a second report in the same second gets "_2", and so on.
    QString cPath;
    QFile cReserve;
    for (int n = 1; n <= 100; ++n) {
        cPath = n == 1 ? cBase + QStringLiteral(".zip") : QStringLiteral("%1_%2.zip").arg(cBase).arg(n);
        cReserve.setFileName(cPath);
        // NewOnly makes the check and the creation one step: it fails if the file exists, so two
        // reports cannot take the same name.
        if (cReserve.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            break;
        // Opening failed although no such file exists, so the name is not the problem and further
        // numbers would fail too.
        if (!cReserve.exists())
            break;
    }
    if (!cReserve.isOpen()) {
        fail(tr("There was an error trying to open the report file\n%1\n%2").arg(cPath, cReserve.errorString()));
        return false;
    }
    cReserve.close();
    mcPath = cPath;

    int nError = 0;
    // The reserved file exists and is empty; ZIP_TRUNCATE makes libzip start a new archive instead
    // of reading it as one.
    mpZip = zip_open(QFile::encodeName(mcPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &nError);
    if (!mpZip) {
        // Removes the empty placeholder; the cleared path makes fileName() report the failure.
        QFile::remove(mcPath);
        mcPath.clear();
        fail(tr("There was an error creating the zip archive\n%1").arg(cPath));
        return false;
    }
    return true;
}

// Registers a file without reading its content. An empty path or a file that cannot be opened is
// skipped without a message, so the report is still made.
void tcDebugReport::addFileMember(const QString &arPath)
{
    if (arPath.isEmpty() || !mpZip)
        return;
    std::unique_ptr<QFile> pFile(new QFile(arPath));
    if (!pFile->open(QIODevice::ReadOnly))
        return;
    const QFileInfo cInfo(arPath);
    tsFileSource *pState = new tsFileSource;
    // A borrowed pointer. Moving the unique_ptr into mcFiles below does not move the QFile itself,
    // so it stays valid.
    pState->mpFile = pFile.get();
    pState->mnSize = pFile->size();
    pState->mnModified = static_cast<time_t>(cInfo.lastModified().toSecsSinceEpoch());
    zip_error_init(&pState->mcError);
    zip_error_t cError;
    zip_error_init(&cError);
    zip_source_t *pSource = zip_source_function(mpZip, fileSourceCallback, pState);
    // Without a source libzip has not taken over the state, so it is released here; from then on
    // ZIP_SOURCE_FREE does that.
    if (!pSource) {
        zip_error_fini(&pState->mcError);
        delete pState;
        zip_error_fini(&cError);
        return;
    }
    zip_error_fini(&cError);
    // On success the archive owns the source. No overwrite flag is given, so a second file with
    // the same base name is refused and left out.
    if (zip_file_add(mpZip, QFile::encodeName(cInfo.fileName()).constData(), pSource, ZIP_FL_ENC_UTF_8) < 0) {
        qWarning("tcDebugReport: %s left out: %s", qUtf8Printable(arPath), zip_strerror(mpZip));
        zip_source_free(pSource); // frees the state
        return;
    }
    mcFiles.push_back(std::move(pFile));
}

void tcDebugReport::addSettingsMember(const QString &arPath)
{
    if (arPath.isEmpty() || !mpZip)
        return;
    QFile cFile(arPath);
    if (!cFile.open(QIODevice::ReadOnly))
        return;
    // Read and filtered at once, so later changes to the file do not reach the archive.
    addBufferMember(QFileInfo(arPath).fileName(), redactedSettings(cFile.readAll()));
}

void tcDebugReport::addBufferMember(const QString &arName, const QByteArray &arData)
{
    if (!mpZip)
        return;
    // libzip frees the copy once the archive is written or discarded.
    void *pCopy = std::malloc(static_cast<size_t>(qMax(1, arData.size())));
    if (!pCopy)
        return;
    std::memcpy(pCopy, arData.constData(), static_cast<size_t>(arData.size()));
    // The final 1 hands the buffer to libzip. If no source is made, ownership stays here and the
    // copy is freed below.
    zip_source_t *pSource = zip_source_buffer(mpZip, pCopy, static_cast<zip_uint64_t>(arData.size()), 1);
    if (!pSource) {
        std::free(pCopy);
        return;
    }
    if (zip_file_add(mpZip, arName.toUtf8().constData(), pSource, ZIP_FL_ENC_UTF_8) < 0) {
        qWarning("tcDebugReport: %s left out: %s", qUtf8Printable(arName), zip_strerror(mpZip));
        zip_source_free(pSource);
    }
}

QString tcDebugReport::fileName()
{
    if (mbClosed)
        return mcPath;
    // Set before the work, so the archive is closed at most once and later calls return the stored
    // path.
    mbClosed = true;
    if (!mpZip)
        return mcPath;
    // The file members are read during this call. On failure the handle stays valid, so its error
    // text can be fetched, and it still has to be discarded.
    if (zip_close(mpZip) != 0) {
        const QString cReason = QString::fromLocal8Bit(zip_strerror(mpZip));
        // Copied because discardArchive() clears mcPath before the message is built.
        const QString cPath = mcPath;
        discardArchive();
        fail(tr("There was an error writing the zip archive\n%1\n%2").arg(cPath, cReason));
        return QString();
    }
    mpZip = nullptr;
    mcFiles.clear();
    return mcPath;
}

void tcDebugReport::discardArchive()
{
    const QString cPath = mcPath;
    if (mpZip) {
        // Discarding releases the sources while their files are still open. It does not delete the
        // reserved file, so that is removed separately below.
        zip_discard(mpZip);
        mpZip = nullptr;
    }
    mcFiles.clear();
    if (!cPath.isEmpty())
        QFile::remove(cPath);
    mcPath.clear();
}

void tcDebugReport::fail(const QString &arMessage)
{
    mcError = arMessage;
    tnSystem::warningDialog(arMessage);
}

// Filters the text line by line and copies kept lines unchanged, including a carriage return at
// the end.
QByteArray tcDebugReport::redactedSettings(const QByteArray &arIniContent)
{
    QByteArray cOut;
    cOut.reserve(arIniContent.size());
    const QList<QByteArray> cLines = arIniContent.split('\n');
    bool bSkipContinuation = false;
    for (int i = 0; i < cLines.size(); ++i) {
        const QByteArray &rLine = cLines.at(i);
        QByteArray cBody = rLine;
        if (cBody.endsWith('\r'))
            cBody.chop(1);
        // A value continued on the next line ends with an unescaped backslash.
        int nSlashes = 0;
        for (int j = cBody.size() - 1; j >= 0 && cBody.at(j) == '\\'; --j)
            ++nSlashes;
        // An odd count leaves one backslash unescaped: three at the end mean the value continues,
        // two are one escaped backslash and the value ends.
        const bool bContinues = (nSlashes % 2) == 1;

        bool bDrop = bSkipContinuation;
        if (!bSkipContinuation) {
            const QByteArray cTrimmed = cBody.trimmed();
            const int nEquals = cTrimmed.indexOf('=');
            // Section headers, comments and lines without a key before the equals sign are kept.
            if (!cTrimmed.startsWith('[') && !cTrimmed.startsWith(';') && nEquals > 0) {
                const QByteArray cKey = cTrimmed.left(nEquals).trimmed();
                const QByteArray cValue = cTrimmed.mid(nEquals + 1);
                bDrop = isPasswordKey(cKey) || isPasswordHash(cValue);
            }
        }
        // Keeps dropping while the dropped lines continue: a password value spread over three
        // lines loses all three, and the fourth is judged afresh.
        bSkipContinuation = bDrop && bContinues;
        if (bDrop)
            continue;
        cOut += rLine;
        // split() yields one piece more than there are line breaks: "a\nb\n" gives "a", "b" and
        // "", and the empty last piece gets no extra break.
        if (i + 1 < cLines.size())
            cOut += '\n';
    }
    return cOut;
}

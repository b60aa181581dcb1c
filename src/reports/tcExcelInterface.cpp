#include "reports/tcExcelInterface.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <sodium.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>
#include <unistd.h>

#include "core/tnSystem.h"

namespace
{
// Larger parts than these are not workbooks this system wrote.
constexpr qint64 cnMaxWorkbookBytes = qint64(1) << 31;
constexpr zip_uint64_t cnMaxPartBytes = 16u << 20;
constexpr int cnSpinCount = 100000;
const char *const cpWorkbookPart = "xl/workbook.xml";

// The password hash of the workbook format (SHA-512 over salt and UTF-16LE password, then one more
// round per spin with the round number appended, little-endian).
QByteArray passwordHash(const QString &arPassword, const QByteArray &arSalt)
{
    QByteArray cPassword;
    for (const QChar c : arPassword) {
        cPassword.append(char(c.unicode() & 0xff));
        cPassword.append(char(c.unicode() >> 8));
    }
    QByteArray cHash(crypto_hash_sha512_BYTES, '\0');
    crypto_hash_sha512_state sState;
    crypto_hash_sha512_init(&sState);
    crypto_hash_sha512_update(&sState, reinterpret_cast<const unsigned char *>(arSalt.constData()), size_t(arSalt.size()));
    crypto_hash_sha512_update(&sState, reinterpret_cast<const unsigned char *>(cPassword.constData()),
                              size_t(cPassword.size()));
    crypto_hash_sha512_final(&sState, reinterpret_cast<unsigned char *>(cHash.data()));
    sodium_memzero(cPassword.data(), size_t(cPassword.size()));
    for (quint32 i = 0; i < quint32(cnSpinCount); ++i) {
        const unsigned char aRound[4] = {static_cast<unsigned char>(i & 0xff), static_cast<unsigned char>((i >> 8) & 0xff),
                                         static_cast<unsigned char>((i >> 16) & 0xff),
                                         static_cast<unsigned char>((i >> 24) & 0xff)};
        crypto_hash_sha512_init(&sState);
        crypto_hash_sha512_update(&sState, reinterpret_cast<const unsigned char *>(cHash.constData()),
                                  size_t(cHash.size()));
        crypto_hash_sha512_update(&sState, aRound, sizeof aRound);
        crypto_hash_sha512_final(&sState, reinterpret_cast<unsigned char *>(cHash.data()));
    }
    return cHash;
}

struct tsZipSourceFree
{
    void operator()(zip_source_t *apSource) const { zip_source_free(apSource); }
};

// A place in a raw deflate stream where one block ends and the next begins: the compressed bits before it
// and the uncompressed bytes they hold.
struct tsBlockEnd
{
    qint64 mnBits = 0;
    int mnOut = 0;
};

// Inflates a part's raw deflate data into arXml, which has the part's size, and notes where each block ends.
bool inflateNotingBlocks(const QByteArray &arRaw, QByteArray &arXml, std::vector<tsBlockEnd> &arEnds)
{
    z_stream sStream{};
    if (inflateInit2(&sStream, -MAX_WBITS) != Z_OK)
        return false;
    sStream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(arRaw.constData()));
    sStream.avail_in = uInt(arRaw.size());
    sStream.next_out = reinterpret_cast<Bytef *>(arXml.data());
    sStream.avail_out = uInt(arXml.size());
    arEnds.assign(1, tsBlockEnd());
    int nResult = Z_OK;
    while (nResult == Z_OK) {
        nResult = inflate(&sStream, Z_BLOCK);
        // After an end-of-block code fewer than eight bits of the last byte taken are left unused.
        if (nResult == Z_OK && (sStream.data_type & 128))
            arEnds.push_back({qint64(sStream.total_in) * 8 - (sStream.data_type & 7), int(sStream.total_out)});
    }
    const bool bOk = nResult == Z_STREAM_END && sStream.total_out == uLong(arXml.size());
    inflateEnd(&sStream);
    return bOk;
}

// The raw deflate data of arXml that keeps arRaw's compressed blocks before aEnd as they are and compresses
// only the rest, with the bytes before aEnd as its window: arXml equals what arRaw holds up to aEnd.
QByteArray spliceDeflate(const QByteArray &arRaw, const tsBlockEnd &aEnd, const QByteArray &arXml)
{
    const int nWhole = int(aEnd.mnBits / 8);
    const int nBits = int(aEnd.mnBits % 8);
    z_stream sStream{};
    if (deflateInit2(&sStream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    const int nWindow = std::min(aEnd.mnOut, 1 << MAX_WBITS);
    const Bytef *pXml = reinterpret_cast<const Bytef *>(arXml.constData());
    bool bOk = nWindow == 0 || deflateSetDictionary(&sStream, pXml + aEnd.mnOut - nWindow, uInt(nWindow)) == Z_OK;
    // The bits of the last kept byte that belong to the kept blocks start the new output.
    if (bOk && nBits > 0)
        bOk = deflatePrime(&sStream, nBits, static_cast<unsigned char>(arRaw.at(nWhole)) & ((1 << nBits) - 1)) == Z_OK;
    QByteArray cOut = arRaw.left(nWhole);
    sStream.next_in = const_cast<Bytef *>(pXml + aEnd.mnOut);
    sStream.avail_in = uInt(arXml.size() - aEnd.mnOut);
    int nResult = Z_OK;
    while (bOk && nResult == Z_OK) {
        const int nDone = cOut.size();
        const int nRoom = int(deflateBound(&sStream, sStream.avail_in)) + 64;
        cOut.resize(nDone + nRoom);
        sStream.next_out = reinterpret_cast<Bytef *>(cOut.data() + nDone);
        sStream.avail_out = uInt(nRoom);
        nResult = deflate(&sStream, Z_FINISH);
        cOut.resize(nDone + nRoom - int(sStream.avail_out));
        bOk = nResult == Z_OK || nResult == Z_STREAM_END;
    }
    deflateEnd(&sStream);
    return bOk ? cOut : QByteArray();
}

// A part whose data is compressed already (raw deflate), handed to the archive, which copies it unchanged.
struct tsDeflatedPart
{
    QByteArray mcData;
    zip_uint64_t mnSize = 0;
    zip_uint32_t mnCrc = 0;
    time_t mnTime = 0;
    int mnRead = 0;
    zip_error_t msError;
};

zip_int64_t deflatedPartCallback(void *apState, void *apData, zip_uint64_t anLength, zip_source_cmd_t aeCommand)
{
    tsDeflatedPart *pPart = static_cast<tsDeflatedPart *>(apState);
    switch (aeCommand) {
    case ZIP_SOURCE_OPEN:
        pPart->mnRead = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        const int nCount = int(std::min<zip_uint64_t>(anLength, zip_uint64_t(pPart->mcData.size() - pPart->mnRead)));
        std::memcpy(apData, pPart->mcData.constData() + pPart->mnRead, size_t(nCount));
        pPart->mnRead += nCount;
        return nCount;
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        zip_stat_t *pStat = ZIP_SOURCE_GET_ARGS(zip_stat_t, apData, anLength, &pPart->msError);
        if (!pStat)
            return -1;
        pStat->size = pPart->mnSize;
        pStat->comp_size = zip_uint64_t(pPart->mcData.size());
        pStat->crc = pPart->mnCrc;
        pStat->comp_method = ZIP_CM_DEFLATE;
        pStat->encryption_method = ZIP_EM_NONE;
        pStat->mtime = pPart->mnTime;
        pStat->valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD |
                        ZIP_STAT_ENCRYPTION_METHOD | ZIP_STAT_MTIME;
        return zip_int64_t(sizeof(zip_stat_t));
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&pPart->msError, apData, anLength);
    case ZIP_SOURCE_FREE:
        zip_error_fini(&pPart->msError);
        delete pPart;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(&pPart->msError, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}
} // namespace

tcExcelInterface::tcExcelInterface(QObject *apParent) : QObject(apParent)
{
}

tcExcelInterface::~tcExcelInterface() = default;

void tcExcelInterface::fail(const char *apOperation, const QString &arText)
{
    mcLastError = QStringLiteral("%1 : %2").arg(QLatin1String(apOperation), arText);
    qWarning().noquote() << mcLastError;
}

QString tcExcelInterface::newPassword()
{
    if (sodium_init() < 0)
        return QString();
    unsigned char aBytes[18];
    randombytes_buf(aBytes, sizeof aBytes);
    const QString cPassword = QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(aBytes), int(sizeof aBytes)).toBase64(QByteArray::Base64UrlEncoding));
    sodium_memzero(aBytes, sizeof aBytes);
    return cPassword;
}

QByteArray tcExcelInterface::protectedWorkbook(const QByteArray &arWorkbook, const QString &arPassword,
                                               QString &arError)
{
    if (arPassword.isEmpty() || sodium_init() < 0) {
        arError = QStringLiteral("No password for the workbook protection.");
        return QByteArray();
    }
    zip_error_t sError;
    zip_error_init(&sError);
    // The source holds the archive and, after zip_close, the rewritten one. It owns a copy of its own:
    // on rewriting, libzip may hand fragments of the first buffer to the second and free them with it.
    void *pCopy = std::malloc(size_t(std::max(1, arWorkbook.size())));
    if (!pCopy) {
        arError = QStringLiteral("out of memory");
        return QByteArray();
    }
    std::memcpy(pCopy, arWorkbook.constData(), size_t(arWorkbook.size()));
    std::unique_ptr<zip_source_t, tsZipSourceFree> pSource(
        zip_source_buffer_create(pCopy, zip_uint64_t(arWorkbook.size()), 1, &sError));
    if (!pSource) {
        std::free(pCopy);
        arError = QString::fromLocal8Bit(zip_error_strerror(&sError));
        zip_error_fini(&sError);
        return QByteArray();
    }
    // A successful open takes the caller's reference to the source; one more keeps it alive after zip_close.
    zip_t *pArchive = zip_open_from_source(pSource.get(), 0, &sError);
    if (pArchive)
        zip_source_keep(pSource.get());
    if (!pArchive) {
        arError = QStringLiteral("not a workbook: %1").arg(QString::fromLocal8Bit(zip_error_strerror(&sError)));
        zip_error_fini(&sError);
        return QByteArray();
    }
    zip_error_fini(&sError);

    auto fAbandon = [pArchive, &arError](const QString &arWhy) {
        arError = arWhy;
        zip_discard(pArchive);
        return QByteArray();
    };
    // Reads and replaces parts of the archive; false with arError set.
    auto fReadPart = [pArchive](zip_uint64_t anIndex, QByteArray &arXml) {
        zip_stat_t sStat;
        zip_stat_init(&sStat);
        if (zip_stat_index(pArchive, anIndex, 0, &sStat) != 0 || !(sStat.valid & ZIP_STAT_SIZE) ||
            sStat.size > cnMaxPartBytes)
            return false;
        arXml = QByteArray(int(sStat.size), '\0');
        zip_file_t *pPart = zip_fopen_index(pArchive, anIndex, 0);
        const zip_int64_t nRead = pPart ? zip_fread(pPart, arXml.data(), sStat.size) : -1;
        if (pPart)
            zip_fclose(pPart);
        return nRead == zip_int64_t(sStat.size);
    };
    auto fReplacePart = [pArchive](zip_uint64_t anIndex, const QByteArray &arXml) {
        void *pPartCopy = std::malloc(size_t(std::max(1, arXml.size())));
        if (!pPartCopy)
            return false;
        std::memcpy(pPartCopy, arXml.constData(), size_t(arXml.size()));
        zip_source_t *pNewPart = zip_source_buffer(pArchive, pPartCopy, zip_uint64_t(arXml.size()), 1);
        if (!pNewPart) {
            std::free(pPartCopy);
            return false;
        }
        if (zip_file_replace(pArchive, anIndex, pNewPart, ZIP_FL_ENC_UTF_8) != 0) {
            zip_source_free(pNewPart);
            return false;
        }
        return true;
    };

    // Parts compressed already (the sheets' start, kept as it is) go in as they are.
    auto fReplaceDeflated = [pArchive](zip_uint64_t anIndex, const QByteArray &arData, const QByteArray &arXml,
                                       time_t anTime) {
        auto pPart = std::make_unique<tsDeflatedPart>();
        pPart->mcData = arData;
        pPart->mnSize = zip_uint64_t(arXml.size());
        pPart->mnCrc = zip_uint32_t(crc32_z(0, reinterpret_cast<const Bytef *>(arXml.constData()), size_t(arXml.size())));
        pPart->mnTime = anTime;
        zip_error_init(&pPart->msError);
        zip_source_t *pNewPart = zip_source_function(pArchive, deflatedPartCallback, pPart.get());
        if (!pNewPart) {
            zip_error_fini(&pPart->msError);
            return false;
        }
        pPart.release(); // the source's now; freed with it
        if (zip_file_replace(pArchive, anIndex, pNewPart, ZIP_FL_ENC_UTF_8) != 0) {
            zip_source_free(pNewPart);
            return false;
        }
        return true;
    };

    const zip_int64_t nIndex = zip_name_locate(pArchive, cpWorkbookPart, 0);
    QByteArray cXml;
    if (nIndex < 0 || !fReadPart(zip_uint64_t(nIndex), cXml))
        return fAbandon(QStringLiteral("the workbook has no usable workbook part"));

    // Elements in the order the format prescribes: fileSharing before workbookPr, workbookProtection
    // before bookViews.
    const int nWorkbookPr = cXml.indexOf("<workbookPr");
    const int nBookViews = cXml.indexOf("<bookViews");
    if (nWorkbookPr < 0 || nBookViews < nWorkbookPr || cXml.contains("<workbookProtection") ||
        cXml.contains("<fileSharing"))
        return fAbandon(QStringLiteral("the workbook part has an unexpected layout"));
    // One salt and hash for the workbook and its sheets: they protect with the same password, so a hash of
    // their own would tell nothing more and cost another 100 000 rounds.
    QByteArray cSalt(16, '\0');
    randombytes_buf(cSalt.data(), size_t(cSalt.size()));
    const QByteArray cHash = passwordHash(arPassword, cSalt).toBase64();
    const QByteArray cProtection = "<workbookProtection workbookAlgorithmName=\"SHA-512\" workbookHashValue=\"" + cHash +
                                   "\" workbookSaltValue=\"" + cSalt.toBase64() + "\" workbookSpinCount=\"" +
                                   QByteArray::number(cnSpinCount) + "\" lockStructure=\"1\"/>";
    cXml.insert(nBookViews, cProtection);
    cXml.insert(nWorkbookPr, "<fileSharing readOnlyRecommended=\"1\"/>");
    if (!fReplacePart(zip_uint64_t(nIndex), cXml))
        return fAbandon(QString::fromLocal8Bit(zip_strerror(pArchive)));

    // Protected sheets get the strong hash in place of the 16-bit legacy one. That element comes after the
    // sheet data, so a sheet compressed with deflate keeps its compressed blocks before it unchanged and only
    // the rest is compressed again.
    const QByteArray cSheetAttributes = " algorithmName=\"SHA-512\" hashValue=\"" + cHash + "\" saltValue=\"" +
                                        cSalt.toBase64() + "\" spinCount=\"" + QByteArray::number(cnSpinCount) + "\"";
    const zip_int64_t nEntries = zip_get_num_entries(pArchive, 0);
    for (zip_int64_t i = 0; i < nEntries; ++i) {
        const char *pName = zip_get_name(pArchive, zip_uint64_t(i), 0);
        const QByteArray cName(pName ? pName : "");
        if (!cName.startsWith("xl/worksheets/sheet") || !cName.endsWith(".xml"))
            continue;
        const QString cUnreadable = QStringLiteral("the sheet part %1 cannot be read").arg(QString::fromUtf8(cName));
        zip_stat_t sStat;
        zip_stat_init(&sStat);
        if (zip_stat_index(pArchive, zip_uint64_t(i), 0, &sStat) != 0)
            return fAbandon(cUnreadable);
        const zip_uint64_t nNeeded = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD;
        const bool bDeflated = (sStat.valid & nNeeded) == nNeeded && sStat.comp_method == ZIP_CM_DEFLATE;
        QByteArray cSheet;
        QByteArray cRaw;
        std::vector<tsBlockEnd> vEnds;
        if (bDeflated) {
            if (sStat.size > cnMaxPartBytes || sStat.comp_size > cnMaxPartBytes)
                return fAbandon(cUnreadable);
            cRaw = QByteArray(int(sStat.comp_size), '\0');
            cSheet = QByteArray(int(sStat.size), '\0');
            zip_file_t *pPart = zip_fopen_index(pArchive, zip_uint64_t(i), ZIP_FL_COMPRESSED);
            const zip_int64_t nRead = pPart ? zip_fread(pPart, cRaw.data(), sStat.comp_size) : -1;
            if (pPart)
                zip_fclose(pPart);
            if (nRead != zip_int64_t(sStat.comp_size) || !inflateNotingBlocks(cRaw, cSheet, vEnds))
                return fAbandon(cUnreadable);
        } else if (!fReadPart(zip_uint64_t(i), cSheet)) {
            return fAbandon(cUnreadable);
        }
        const QByteArray cElement("<sheetProtection");
        const int nElement = cSheet.indexOf(cElement);
        if (nElement < 0)
            continue;
        const int nEnd = cSheet.indexOf('>', nElement);
        if (nEnd < 0)
            return fAbandon(QStringLiteral("the sheet part %1 has an unexpected layout").arg(QString::fromUtf8(cName)));
        // Any legacy hash goes; the strong one takes its place.
        QByteArray cTag = cSheet.mid(nElement, nEnd - nElement);
        const int nLegacy = cTag.indexOf(" password=\"");
        if (nLegacy >= 0) {
            const int nClose = cTag.indexOf('"', nLegacy + 11);
            if (nClose < 0)
                return fAbandon(QStringLiteral("the sheet part %1 has an unexpected layout").arg(QString::fromUtf8(cName)));
            cTag.remove(nLegacy, nClose + 1 - nLegacy);
        }
        if (cTag.contains("hashValue="))
            return fAbandon(QStringLiteral("the sheet part %1 is protected already").arg(QString::fromUtf8(cName)));
        cTag.insert(cElement.size(), cSheetAttributes);
        cSheet.replace(nElement, nEnd - nElement, cTag);
        bool bReplaced = false;
        if (bDeflated) {
            // The last block that ends before the element; the first "block end" is the stream's start.
            const auto it = std::upper_bound(vEnds.cbegin(), vEnds.cend(), nElement,
                                             [](int n, const tsBlockEnd &arEnd) { return n < arEnd.mnOut; });
            const QByteArray cData = spliceDeflate(cRaw, *std::prev(it), cSheet);
            const time_t nTime = (sStat.valid & ZIP_STAT_MTIME) ? sStat.mtime : time(nullptr);
            bReplaced = !cData.isEmpty() && fReplaceDeflated(zip_uint64_t(i), cData, cSheet, nTime);
        } else {
            bReplaced = fReplacePart(zip_uint64_t(i), cSheet);
        }
        if (!bReplaced)
            return fAbandon(QString::fromLocal8Bit(zip_strerror(pArchive)));
    }
    if (zip_close(pArchive) != 0) {
        arError = QString::fromLocal8Bit(zip_strerror(pArchive));
        zip_discard(pArchive);
        return QByteArray();
    }

    // Read the rewritten archive back out of the source.
    zip_source_t *pOut = pSource.get();
    QByteArray cResult;
    if (zip_source_open(pOut) != 0) {
        arError = QStringLiteral("the protected workbook cannot be read back");
        return QByteArray();
    }
    if (zip_source_seek(pOut, 0, SEEK_END) == 0) {
        const zip_int64_t nSize = zip_source_tell(pOut);
        if (nSize > 0 && nSize < cnMaxWorkbookBytes && zip_source_seek(pOut, 0, SEEK_SET) == 0) {
            cResult.resize(int(nSize));
            if (zip_source_read(pOut, cResult.data(), zip_uint64_t(nSize)) != nSize)
                cResult.clear();
        }
    }
    zip_source_close(pOut);
    if (cResult.isEmpty())
        arError = QStringLiteral("the protected workbook cannot be read back");
    return cResult;
}

bool tcExcelInterface::readFile(const QString &arPath, QByteArray &arBytes)
{
    QFile cFile(arPath);
    if (!cFile.open(QIODevice::ReadOnly) || cFile.size() > cnMaxWorkbookBytes) {
        fail("tcExcelInterface::getWorkbook",
             QStringLiteral("Unable to get workbook for file %1").arg(QDir::toNativeSeparators(arPath)));
        return false;
    }
    arBytes = cFile.readAll();
    return true;
}

bool tcExcelInterface::saveFile(const QString &arPath, const QByteArray &arBytes)
{
    // Unbuffered, so that a short write (a full device) shows here and the commit never replaces the
    // target with a cut-off workbook. The data is on the device before the rename, the new name after it.
    QSaveFile cFile(arPath);
    if (!cFile.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || cFile.write(arBytes) != arBytes.size() ||
        ::fdatasync(cFile.handle()) != 0 || !cFile.commit() || !tnSystem::syncFolderOf(arPath)) {
        fail("tcExcelInterface::saveAs", QStringLiteral("Unable to save workbook %1: %2")
                                             .arg(QDir::toNativeSeparators(arPath), cFile.errorString()));
        return false;
    }
    return true;
}

bool tcExcelInterface::protectFile(const QString &arSource, const QString &arPassword, const QString &arTarget)
{
    mcLastError.clear();
    QByteArray cWorkbook;
    if (!readFile(arSource, cWorkbook))
        return false;
    QString cError;
    const QByteArray cProtected = protectedWorkbook(cWorkbook, arPassword, cError);
    if (cProtected.isEmpty()) {
        fail("tcExcelInterface::protectSharing", cError);
        return false;
    }
    return saveFile(arTarget.isEmpty() ? arSource : arTarget, cProtected);
}

bool tcExcelInterface::saveAs(const QString &arSource, const QString &arTarget)
{
    mcLastError.clear();
    QByteArray cWorkbook;
    return readFile(arSource, cWorkbook) && saveFile(arTarget.isEmpty() ? arSource : arTarget, cWorkbook);
}

bool tcExcelInterface::protectSharing(const QString &arPath, const QString &arPassword)
{
    return protectFile(arPath, arPassword, arPath);
}

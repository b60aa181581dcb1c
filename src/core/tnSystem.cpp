/*
 * Gathers helpers for version and module reports, durable file handling, curves and fits, text
 * formatting and widget styling. Most stand alone. The longest chain starts at moduleVersionTable,
 * which lists the loaded modules and asks fileVersion about each, which in turn reads the soname
 * from the ELF file. durableRename builds on the two sync functions, one before and one after the
 * rename. Apart from constant tables and colours built on first use, no state is kept here.
 */
#include "core/tnSystem.h"

#include "buildinfo.h"
#include "core/tcLogRotator.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QPalette>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QWidget>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <limits>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Upper bounds for what an ELF file may claim, so a damaged file cannot make us read without end.
constexpr quint64 kMaxProgramHeaders = 4096;
// 1 << 20 is 1 MiB, room for 65536 entries of 16 bytes in a 64-bit file; a larger claim is handled
// like a file without a dynamic section.
constexpr quint64 kMaxDynamicBytes = 1 << 20;
constexpr int kMaxSonameBytes = 4096;
// The threshold curve covers positions 0 to 4096; more steps than that come from a damaged file.
constexpr int kMaxThresholdSteps = 4096;

// Gauge readings per second is 19.8; its reciprocal in single precision.
constexpr float kSecondsPerReading = 0.050505053f;

// T must be a plain struct, since the file's bytes are copied straight over it. An offset past the
// end shows up as a short read and fails; arOut is then not to be used.
template <typename T> bool readAt(QFile &arFile, quint64 anOffset, T &arOut)
{
    if (!arFile.seek(static_cast<qint64>(anOffset)))
        return false;
    return arFile.read(reinterpret_cast<char *>(&arOut), sizeof(T)) == static_cast<qint64>(sizeof(T));
}

// Goes from the program headers to the dynamic section and from there to the string table. The
// struct types make the same steps fit 32-bit and 64-bit files. arSoname is written only when a
// name is found, so true with it untouched means there is none.
template <typename Ehdr, typename Phdr, typename Dyn> bool readSoname(QFile &arFile, QString &arSoname)
{
    Ehdr cHeader;
    // The header is read again from offset 0 because the caller has already consumed the ident
    // bytes. The entry size must match the struct, as the loop below steps by sizeof(Phdr).
    if (!readAt(arFile, 0, cHeader) || cHeader.e_phentsize != sizeof(Phdr) || cHeader.e_phnum > kMaxProgramHeaders)
        return false;
    quint64 nDynOffset = 0;
    quint64 nDynSize = 0;
    // Kept for later: the string table's address is known only once the dynamic section has been
    // read.
    QVector<Phdr> cLoads;
    for (quint64 i = 0; i < cHeader.e_phnum; ++i) {
        Phdr cPh;
        if (!readAt(arFile, cHeader.e_phoff + i * sizeof(Phdr), cPh))
            return false;
        if (cPh.p_type == PT_DYNAMIC) {
            nDynOffset = cPh.p_offset;
            nDynSize = cPh.p_filesz;
        } else if (cPh.p_type == PT_LOAD) {
            cLoads.append(cPh);
        }
    }
    if (nDynSize == 0 || nDynSize > kMaxDynamicBytes)
        return true; // no dynamic section: a valid file without a soname
    quint64 nStrTab = 0;
    quint64 nSoname = 0;
    bool bHasSoname = false;
    // Only whole entries are read. The two tags may come in either order, so both are collected
    // before either is used.
    for (quint64 n = 0; n + sizeof(Dyn) <= nDynSize; n += sizeof(Dyn)) {
        Dyn cDyn;
        if (!readAt(arFile, nDynOffset + n, cDyn))
            return false;
        if (cDyn.d_tag == DT_NULL)
            break;
        if (cDyn.d_tag == DT_STRTAB)
            nStrTab = cDyn.d_un.d_ptr;
        else if (cDyn.d_tag == DT_SONAME) {
            nSoname = cDyn.d_un.d_val;
            bHasSoname = true;
        }
    }
    if (!bHasSoname)
        return true;
    // DT_STRTAB is an address; find the loaded segment that holds it to get the file offset.
    for (const Phdr &rLoad : cLoads) {
        if (nStrTab >= rLoad.p_vaddr && nStrTab < rLoad.p_vaddr + rLoad.p_filesz) {
            // Example: a table at 0x5000 in a segment with p_vaddr 0x4000 and p_offset 0x3000, and
            // a name at 0x10 in the table, give 0x1000 + 0x3000 + 0x10 = 0x4010.
            const quint64 nOffset = nStrTab - rLoad.p_vaddr + rLoad.p_offset + nSoname;
            if (!arFile.seek(static_cast<qint64>(nOffset)))
                return false;
            const QByteArray cBytes = arFile.read(kMaxSonameBytes);
            const int nEnd = cBytes.indexOf('\0');
            // 0 is an empty name and -1 a name without an end within the bytes read; both count as
            // a damaged file.
            if (nEnd <= 0)
                return false;
            arSoname = QString::fromLatin1(cBytes.constData(), nEnd);
            return true;
        }
    }
    return false;
}

// Reads the soname of an ELF file of this machine's byte order. False when the file is not a readable ELF file;
// true with an empty soname when the file has none.
bool elfSoname(const QString &arPath, QString &arSoname)
{
    // Cleared first, so a failure cannot leave the caller's earlier text behind.
    arSoname.clear();
    QFile cFile(arPath);
    if (!cFile.open(QIODevice::ReadOnly))
        return false;
    unsigned char cIdent[EI_NIDENT];
    if (cFile.read(reinterpret_cast<char *>(cIdent), EI_NIDENT) != EI_NIDENT || std::memcmp(cIdent, ELFMAG, SELFMAG) != 0)
        return false;
    // The structs are read without swapping bytes, so a file of the other byte order has to stop
    // here.
    const unsigned char nNative = (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) ? ELFDATA2LSB : ELFDATA2MSB;
    if (cIdent[EI_DATA] != nNative)
        return false;
    if (cIdent[EI_CLASS] == ELFCLASS64)
        return readSoname<Elf64_Ehdr, Elf64_Phdr, Elf64_Dyn>(cFile, arSoname);
    if (cIdent[EI_CLASS] == ELFCLASS32)
        return readSoname<Elf32_Ehdr, Elf32_Phdr, Elf32_Dyn>(cFile, arSoname);
    return false;
}

// Digits with single dots between them: "5.15.8" passes, while "5.", ".5" and "5..1" do not.
bool isVersionText(const QString &arText)
{
    if (arText.isEmpty() || arText.startsWith(QLatin1Char('.')) || arText.endsWith(QLatin1Char('.')))
        return false;
    for (const QChar c : arText) {
        if (!c.isDigit() && c != QLatin1Char('.'))
            return false;
    }
    return !arText.contains(QLatin1String(".."));
}

// A loaded module as the dynamic loader reports it; the base address serves only the debug output.
struct tsModule
{
    QString mcPath;
    quintptr mnBase;
};

int collectModule(struct dl_phdr_info *apInfo, size_t, void *apData)
{
    auto *pList = static_cast<QVector<tsModule> *>(apData);
    // The name is copied, because the loader's record is meant for use during the callback only.
    pList->append({QString::fromLocal8Bit(apInfo->dlpi_name ? apInfo->dlpi_name : ""),
                   static_cast<quintptr>(apInfo->dlpi_addr)});
    // Any value but 0 would end the walk after this module.
    return 0;
}

// Leading run of decimal digits as a number; an empty or oversized run counts 0.
qulonglong leadingNumber(const QString &arText, int &arRunLength)
{
    // The length is set even when the number is too large, so versionLessThan can still step over
    // the run.
    arRunLength = 0;
    while (arRunLength < arText.size() && arText.at(arRunLength) >= QLatin1Char('0') &&
           arText.at(arRunLength) <= QLatin1Char('9'))
        ++arRunLength;
    bool bOk = false;
    const qulonglong nValue = arText.leftRef(arRunLength).toULongLong(&bOk);
    return bOk ? nValue : 0;
}
} // namespace

namespace tnSystem
{
const QMap<teTempCtrlType, QString> &tempCtrlTypeNames()
{
    static const QMap<teTempCtrlType, QString> scNames{
        {eTempCtrlCuvette, QStringLiteral("Cuvette Temp Controller")},
        {eTempCtrlVial, QStringLiteral("Vial Temp Controller")},
        {eTempCtrlLensHolder, QStringLiteral("Lens Holder Temp Controller")},
    };
    return scNames;
}

tpSettings debugSettingsProvider()
{
    return tcSettings::getSettings();
}

// The revision appears only together with the build number, and only when the macro was defined at
// compile time.
QString versionString(bool abBuildText)
{
    QString cText = QStringLiteral("%1.%2.%3").arg(RIZE4_VERSION_MAJOR).arg(RIZE4_VERSION_MINOR).arg(RIZE4_VERSION_PATCH);
    if (abBuildText) {
        cText += QStringLiteral(" build %1").arg(RIZE4_VERSION_BUILD);
#ifdef RIZE4_SOURCE_REVISION
        cText += QStringLiteral(" - SVN revision: %1").arg(QStringLiteral(RIZE4_SOURCE_REVISION));
#endif
    }
    return cText;
}

QString currentLogFileName()
{
    return tcLogRotator::instanceFileName();
}

QString windowsErrorText(quint32 anCode)
{
    if (anCode == 0)
        return QString();
    // strerrordesc_np takes an int and returns null for a number it does not know. Codes above the
    // int range skip the call, since the cast would turn them into other numbers.
    const char *pKnown = anCode <= static_cast<quint32>(std::numeric_limits<int>::max())
                             ? strerrordesc_np(static_cast<int>(anCode))
                             : nullptr;
    if (!pKnown)
        return QStringLiteral("Unable to decode error 0x%1").arg(anCode, 8, 16, QLatin1Char(' '));
    // GNU strerror_r may return a string of its own and leave this buffer unused, so only the
    // returned pointer is read.
    char cBuffer[256];
    // GNU strerror_r: the user's language where a translation exists.
    const char *pText = strerror_r(static_cast<int>(anCode), cBuffer, sizeof cBuffer);
    // A known error ends with a newline, the undecodable one above does not; callers joining texts
    // must allow for both.
    return QString::fromLocal8Bit(pText) + QLatin1Char('\n');
}

QString dataRootPath()
{
    // An unset and an empty variable both lead to the home folder. The path is only put together
    // here, not created.
    QString cRoot = qEnvironmentVariable("PUBLIC");
    if (cRoot.isEmpty())
        cRoot = QDir::homePath();
    return cRoot + QStringLiteral("/Documents/Kavro/") + QStringLiteral("qel");
}

QStringList getLoadedModulesProcess()
{
    qDebug() << "tnSystem::getLoadedModulesProcess ID" << ::getpid();
    QVector<tsModule> cModules;
    // The callback just collects. Filtering and logging wait until the walk is over, when the
    // loader's lock is no longer held.
    dl_iterate_phdr(&collectModule, &cModules);
    QStringList cPaths;
    for (int i = 0; i < cModules.size(); ++i) {
        QString cPath = cModules.at(i).mcPath;
        // The program itself comes first and without a name.
        if (i == 0 && cPath.isEmpty())
            cPath = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
        // The kernel's virtual object has a bare name and no file.
        if (cPath.isEmpty() || !QDir::isAbsolutePath(cPath))
            continue;
        qDebug() << "Handle:" << QStringLiteral("0x%1").arg(cModules.at(i).mnBase, 0, 16) << cPath;
        cPaths.append(cPath);
    }
    return cPaths;
}

// Combines two sources, the soname inside the file and the real file name after following links.
// The result is empty when the file cannot be read as ELF or neither source holds a version.
QString fileVersion(const QString &arPath)
{
    QString cSoname;
    if (!elfSoname(arPath, cSoname)) {
        qDebug() << "error in GetFileVersionInfo";
        return QString();
    }
    const int nSo = cSoname.indexOf(QLatin1String(".so."));
    // The 4 skips ".so." itself: libQt5Core.so.5 gives "5". A soname ending in plain ".so" gives
    // nothing here.
    QString cVersion = nSo >= 0 ? cSoname.mid(nSo + 4) : QString();
    if (!cVersion.isEmpty() && !isVersionText(cVersion))
        cVersion.clear();
    // libQt5Core.so.5 usually names libQt5Core.so.5.15.8: take the longer version when the file carries it.
    const QString cReal = QFileInfo(QFileInfo(arPath).canonicalFilePath()).fileName();
    // For the soname libQt5Core.so.5 and the file libQt5Core.so.5.15.8 the extra part is "15.8",
    // which joins "5" to make "5.15.8". For libfoo.so and the file libfoo.so.1.2 it stands alone
    // as "1.2".
    if (!cSoname.isEmpty() && cReal.startsWith(cSoname + QLatin1Char('.'))) {
        const QString cExtra = cReal.mid(cSoname.size() + 1);
        if (isVersionText(cExtra))
            cVersion = cVersion.isEmpty() ? cExtra : cVersion + QLatin1Char('.') + cExtra;
    }
    if (cVersion.isEmpty())
        qDebug() << "error in VerQueryValue";
    return cVersion;
}

// Every module path gets a row; one without a version keeps an empty cell. Paths and versions are
// escaped because the result is HTML.
QString moduleVersionTable()
{
    QString cHtml = QStringLiteral("<table cellspacing=\"10\">");
    cHtml += QStringLiteral("<tr><th>Module</th><th>Version</th></tr>");
    for (const QString &rPath : getLoadedModulesProcess()) {
        cHtml += QStringLiteral("<tr><td>") + rPath.toHtmlEscaped() + QStringLiteral("</td><td>") +
                 fileVersion(rPath).toHtmlEscaped() + QStringLiteral("</td></tr>");
    }
    cHtml += QStringLiteral("</table>");
    return cHtml;
}

namespace
{
// The process's umask, read without changing it (setting it to read it back would race other threads
// creating files).
mode_t currentUmask()
{
    QFile cStatus(QStringLiteral("/proc/self/status"));
    if (cStatus.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lLines = cStatus.readAll().split('\n');
        for (const QByteArray &rLine : lLines) {
            if (rLine.startsWith("Umask:")) {
                bool bOk = false;
                // The kernel writes the mask in octal, hence base 8: "0022" is read as 022.
                const uint nMask = rLine.mid(6).trimmed().toUInt(&bOk, 8);
                if (bOk)
                    return mode_t(nMask & 0777);
            }
        }
    }
    // Without a readable line the common mask 022 is assumed, which leaves group and others
    // without write permission.
    return mode_t(022);
}
} // namespace

// Gives an existing file the mode a newly created one would get: 0666 with the umask 022 becomes
// 0644.
bool giveNewFileMode(const QString &arPath)
{
    return ::chmod(QFile::encodeName(arPath).constData(), mode_t(0666) & ~currentUmask()) == 0;
}

namespace
{
// Opens the path just long enough to sync it. afSync is called with the descriptor and must return
// 0 on success, as fsync and fdatasync do.
bool syncPath(const QString &arPath, int anFlags, int (*afSync)(int))
{
    const int nFd = ::open(QFile::encodeName(arPath).constData(), anFlags | O_CLOEXEC);
    if (nFd < 0)
        return false;
    const bool bSynced = afSync(nFd) == 0;
    // close() may change errno, so the value left by the sync is kept for a caller that reports
    // the failure.
    const int nErrno = errno;
    ::close(nFd);
    errno = nErrno;
    return bSynced;
}
} // namespace

// fdatasync writes the contents and what is needed to read them back, such as a changed size, but
// may leave out the file times.
bool syncFileData(const QString &arPath)
{
    return syncPath(arPath, O_RDONLY, ::fdatasync);
}

// A file's name is stored in its folder, so syncing the file alone does not secure a rename.
// absolutePath() also handles a bare file name, which belongs to the current folder.
bool syncFolderOf(const QString &arPath)
{
    return syncPath(QFileInfo(arPath).absolutePath(), O_RDONLY | O_DIRECTORY, ::fsync);
}

bool durableRename(const QString &arFrom, const QString &arTo)
{
    // The data must reach the disk before the name changes; otherwise a crash could leave arTo
    // with incomplete contents. The rename replaces an existing arTo in one step and works only
    // within one file system.
    if (!syncFileData(arFrom) ||
        std::rename(QFile::encodeName(arFrom).constData(), QFile::encodeName(arTo).constData()) != 0)
        return false;
    // A false from here means that arTo already has the new contents, but the change of name may
    // not have reached the disk.
    return syncFolderOf(arTo);
}

// Tries numbers upwards from anStart. With 1 and 2 taken, "run_%1.txt" gives "run_3.txt", and
// "run" without a placeholder gives "run_3". Only the name is returned; creating the file is up to
// the caller.
QString uniqueFileName(const QString &arFolder, const QString &arPattern, int anStart)
{
    const QDir cFolder(arFolder);
    const bool bPlaceholder = arPattern.contains(QLatin1String("%1"));
    // The counter is wider than anStart, so a start near the largest int can still count on.
    for (qint64 n = anStart;; ++n) {
        const QString cNumber = QString::number(n);
        const QString cCandidate = bPlaceholder ? QString(arPattern).replace(QLatin1String("%1"), cNumber)
                                                : arPattern + QLatin1Char('_') + cNumber;
        if (!cFolder.exists(cCandidate))
            return cCandidate;
    }
}

// Compares number by number rather than as text, so 5.9 is less than 5.15 because 9 is less than
// 15.
bool versionLessThan(const QString &arA, const QString &arB)
{
    QString cA = arA;
    QString cB = arB;
    for (;;) {
        int nRunA = 0;
        int nRunB = 0;
        const qulonglong nA = leadingNumber(cA, nRunA);
        const qulonglong nB = leadingNumber(cB, nRunB);
        if (nA < nB)
            return true;
        // The comparison ends when either text is used up, so only the parts both have count:
        // neither of 5.15 and 5.15.1 is less than the other.
        if (nA != nB || nRunA >= cA.size() || nRunB >= cB.size())
            return false;
        // The extra 1 drops the separator, whatever character it is. It also shortens both texts
        // in each round, so the loop ends even when they hold no digits.
        cA = cA.mid(nRunA + 1);
        cB = cB.mid(nRunB + 1);
    }
}

// Linear interpolation between neighbouring points. arXs must ascend; surplus values of the longer
// list are ignored, and fewer than two points give NaN, which callers have to check for.
double interpolate(const QVector<double> &arXs, const QVector<double> &arYs, double arX, bool abExtrapolate)
{
    const int n = qMin(arXs.size(), arYs.size());
    if (arXs.size() < 2 || arYs.size() < 2)
        return std::numeric_limits<double>::quiet_NaN();
    int i = 0;
    // The last segment also serves positions beyond the end. Otherwise the first segment whose
    // right end reaches arX is taken: with 0, 10, 20 and 30, the position 10 falls into the
    // segment from 0 to 10.
    if (arX >= arXs.at(n - 2)) {
        i = n - 2;
    } else {
        while (i < n - 2 && arXs.at(i + 1) < arX)
            ++i;
    }
    const double rX0 = arXs.at(i);
    const double rX1 = arXs.at(i + 1);
    const double rY0 = arYs.at(i);
    const double rY1 = arYs.at(i + 1);
    // Without extrapolation the curve stays flat outside its points, at the first or last value.
    if (!abExtrapolate) {
        if (arX < rX0)
            return rY0;
        if (arX > rX1)
            return rY1;
    }
    // Two points at the same position form a step; dividing by their distance of 0 is avoided by
    // taking the left value.
    if (rX1 == rX0)
        return rY0;
    return rY0 + (rY1 - rY0) * (arX - rX0) / (rX1 - rX0);
}

// Least-squares line through the points. (0,1) and (2,5) have the mean (1,3) and a denominator of
// 4 - 2 * 1 = 2, which gives the slope (10 - 6 * 1) / 2 = 2 and the intercept 1. On false, slope
// and intercept keep their earlier values.
bool linearFit(const QVector<QPointF> &arPoints, double &arSlope, double &arIntercept, QPointF *apMean)
{
    const int n = arPoints.size();
    if (n < 2)
        return false;
    double rSx = 0, rSy = 0, rSxy = 0, rSxx = 0;
    for (const QPointF &p : arPoints) {
        rSx += p.x();
        rSy += p.y();
        rSxy += p.x() * p.y();
        rSxx += p.x() * p.x();
    }
    const double rMeanX = rSx / n;
    const double rMeanY = rSy / n;
    // Set before the test below, so the mean is available even when no line can be fitted,
    // provided there are two points.
    if (apMean)
        *apMean = QPointF(rMeanX, rMeanY);
    // Equals the sum of squared distances from the mean x, so it is close to 0 when the points lie
    // above one another. The limit is absolute: x values of 0 and 0.0001 give 5e-9 and are
    // refused.
    const double rDenominator = rSxx - rSx * rMeanX;
    if (std::fabs(rDenominator) < 1e-7)
        return false;
    arSlope = (rSxy - rSx * rMeanY) / rDenominator;
    arIntercept = rMeanY - arSlope * rMeanX;
    return true;
}

// Builds a staircase in which each value holds from the previous offset to its own. Offsets 100
// and 200 with values 50 and 80 give (0,50), (100,50), (100,80), (200,80) and (4096,80).
QVector<QPointF> loadThresholdCurve(const tpSettings &apSettings)
{
    QVector<QPointF> cCurve;
    QPointF cRunning(0, 0);
    bool bKept = false;
    if (apSettings) {
        const int nSize = qBound(0, apSettings->beginReadArray(QStringLiteral("threshold")), kMaxThresholdSteps);
        for (int i = 0; i < nSize; ++i) {
            apSettings->setArrayIndex(i);
            // Lens-type files hold the same array, so the entry is read as stored; one without both numbers is skipped.
            bool bOffset = false;
            bool bValue = false;
            const double rOffset = apSettings->storedValue(QStringLiteral("offset")).toDouble(&bOffset);
            const double rValue = apSettings->storedValue(QStringLiteral("value")).toDouble(&bValue);
            // A text such as "nan" or "inf" converts without an error, hence the finite checks. A
            // skipped entry leaves the running point alone, so the next step starts at the last
            // kept offset.
            if (!bOffset || !bValue || !std::isfinite(rOffset) || !std::isfinite(rValue) || rOffset <= -1 || rValue <= 0)
                continue;
            cRunning.setY(rValue);
            cCurve.append(cRunning);
            cRunning.setX(rOffset);
            cCurve.append(cRunning);
            bKept = true;
        }
        apSettings->endArray();
    }
    // With no settings or no usable entry the curve is flat at 150 from 0 to 4096.
    if (!bKept) {
        cCurve.append(QPointF(0, 150));
        cRunning.setY(150);
    }
    // The last value is carried on to the end of the range.
    cCurve.append(QPointF(4096, cRunning.y()));
    return cCurve;
}

// Part seconds are cut off, not rounded: 19 readings are about 0.96 s and give 0, 20 are about
// 1.01 s and give 1.
qint64 readingsToSeconds(qint64 anReadings)
{
    return static_cast<qint64>(static_cast<float>(anReadings) * kSecondsPerReading);
}

QString pointToString(const QPoint &arPoint)
{
    return QStringLiteral("%1,%2").arg(arPoint.x()).arg(arPoint.y());
}

QString pointFToString(const QPointF &arPoint, int anPrecision)
{
    return QStringLiteral("%1,%2")
        .arg(QString::number(arPoint.x(), 'f', anPrecision), QString::number(arPoint.y(), 'f', anPrecision));
}

// Writes size and position with explicit signs, such as "800x600+10-5".
QString rectToString(const QRect &arRect)
{
    const auto sign = [](int n) { return n < 0 ? QStringLiteral("-") : QStringLiteral("+"); };
    // Widened first, because the smallest int has no positive counterpart in an int.
    const auto magnitude = [](int n) { return QString::number(qAbs(static_cast<qint64>(n))); };
    return QStringLiteral("%1x%2%3%4%5%6")
        .arg(arRect.width())
        .arg(arRect.height())
        .arg(sign(arRect.x()), magnitude(arRect.x()), sign(arRect.y()), magnitude(arRect.y()));
}

// Each unit is what remains after the larger ones, with a year counted as 365 days. Printing
// starts at the largest unit that is not 0 and keeps the zeros after it: 90061 gives "1d 1h 1m
// 1s", 3600 gives "1h 0m 0s".
QString durationToString(qint64 s)
{
    const qint64 nYears = s / 31536000;
    const qint64 nDays = s / 86400 - nYears * 365;
    const qint64 nHours = s / 3600 - (s / 86400) * 24;
    const qint64 nMinutes = s / 60 - (s / 3600) * 60;
    const qint64 nSeconds = s - (s / 60) * 60;
    if (nYears >= 1)
        return QStringLiteral("%1y %2d %3h %4m %5s").arg(nYears).arg(nDays).arg(nHours).arg(nMinutes).arg(nSeconds);
    if (nDays >= 1)
        return QStringLiteral("%1d %2h %3m %4s").arg(nDays).arg(nHours).arg(nMinutes).arg(nSeconds);
    if (nHours >= 1)
        return QStringLiteral("%1h %2m %3s").arg(nHours).arg(nMinutes).arg(nSeconds);
    if (nMinutes >= 1)
        return QStringLiteral("%1m %2s").arg(nMinutes).arg(nSeconds);
    // Zero and negative durations end up here too.
    if (nSeconds < 1)
        return QStringLiteral("<1s");
    return QStringLiteral("%1s").arg(nSeconds);
}

QString readingsDurationText(qint64 anReadings)
{
    return QStringLiteral(" (%1)").arg(durationToString(readingsToSeconds(anReadings)));
}

// The "a" adds am or pm and makes hh count from 01 to 12.
QString dateTimeFormat()
{
    return QStringLiteral("dd-MMM-yyyy hh:mm:ss a");
}

QString dateFormat()
{
    return QStringLiteral("dd-MMM-yyyy");
}

const QColor &okColor()
{
    static const QColor scColor(153, 255, 153);
    return scColor;
}

const QColor &warningColor()
{
    static const QColor scColor(255, 153, 51);
    return scColor;
}

const QColor &errorColor()
{
    static const QColor scColor(255, 51, 51);
    return scColor;
}

// Status 0 is green, 1 orange and 2 red. Any other value leaves the text colour as it is,
// including one set by an earlier call.
void setStatusPalette(QWidget *apWidget, int anStatus)
{
    if (!apWidget)
        return;
    static const QColor scTextColors[] = {QColor(0, 204, 0), QColor(255, 153, 51), QColor(255, 51, 51)};
    QPalette cPalette = apWidget->palette();
    if (anStatus >= 0 && anStatus <= 2)
        cPalette.setBrush(QPalette::All, QPalette::Text, QBrush(scTextColors[anStatus], Qt::SolidPattern));
    apWidget->setPalette(cPalette);
}

// Adds up header, rows and frame: a 25 pixel header, 5 rows of 30 and a frame of 1 need 25 + 150 +
// 2 = 177. Rows count with the default height, so individually resized ones are not considered.
void keepRowsInView(QTableView *apView, int anRows)
{
    int nHeight = apView->horizontalHeader()->isHidden() ? 0 : apView->horizontalHeader()->sizeHint().height();
    nHeight += anRows * apView->verticalHeader()->defaultSectionSize() + 2 * apView->frameWidth();
    // Counted even while the bar is hidden, since one that appears later would otherwise take room
    // from the rows.
    if (apView->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
        nHeight += apView->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, apView);
    apView->setMinimumHeight(nHeight);
}
} // namespace tnSystem

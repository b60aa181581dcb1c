/*
 * Converts images between QImage and the buffers of the image-processing layer, and saves such
 * buffers as TIFF files grouped by run. A run has no folder until its first save: saveMilImage
 * then has one made under the image root, which also prunes old runs, and later saves reuse it.
 * startImageRun and setImageFolder merely forget the current folder, so the next save opens
 * another. That folder state belongs to the whole process and is read and changed under one mutex;
 * the conversions keep no state here.
 */
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMutex>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>

#include "core/tcSettings.h"
#include "platform/vision/tnMil.h"
#include "vision/tcCameraCalibration.h"

namespace
{
QMutex gcFolderMutex;
QString gcImageFolder; // guarded by gcFolderMutex
QString gcRunFolder;   // the current run's folder once it has an image; guarded by gcFolderMutex

// The private temporary folder of this process, made on first use and removed at exit.
QString privateFolder()
{
    static QTemporaryDir cDir(QDir::tempPath() + QStringLiteral("/rize4-images-XXXXXX"));
    return cDir.isValid() ? cDir.path() : QString();
}

// An explicitly set folder wins over the one beside the settings file. Empty means neither is
// known: saveMilImage then falls back to privateFolder, while imageFolder hands the empty string
// to its caller.
QString imageRoot() // gcFolderMutex held
{
    if (!gcImageFolder.isEmpty())
        return gcImageFolder;
    const QString cSettings = tcSettings::applicationSettingsPath();
    return cSettings.isEmpty() ? QString() : QFileInfo(cSettings).absolutePath() + QStringLiteral("/calibration");
}

// A new run's folder in arRoot, named by the time; the oldest run folders beyond the kept number go.
QString newRunFolder(const QString &arRoot)
{
    QDir cRoot(arRoot);
    if (!cRoot.mkpath(QStringLiteral(".")))
        return QString();
    // Only folders named as runs, oldest first by name; anything else in the folder stays.
    static const QRegularExpression cRun(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}(_(\\d{2,}))?$"));
    // Reads the disk anew on each call, so the second call below also lists the folder just made.
    auto fRuns = [&cRoot] {
        QStringList lRuns = cRoot.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        lRuns.erase(std::remove_if(lRuns.begin(), lRuns.end(),
                                   [](const QString &arName) { return !cRun.match(arName).hasMatch(); }),
                    lRuns.end());
        return lRuns;
    };
    // Runs of the same second are numbered after the last one there, so that a new run always sorts last.
    const QString cStamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    // 0 means no run of this second yet, and a folder named by the bare stamp S counts as 1. With
    // S and S_02 present nLast is 2 and the new run becomes S_03.
    int nLast = 0;
    for (const QString &rRun : fRuns())
        if (rRun.startsWith(cStamp))
            nLast = std::max(nLast, rRun == cStamp ? 1 : cRun.match(rRun).captured(2).toInt());
    const QString cName = nLast == 0 ? cStamp : QStringLiteral("%1_%2").arg(cStamp).arg(nLast + 1, 2, 10, QLatin1Char('0'));
    // mkdir also fails when the name already exists, so a run never takes over another's folder.
    if (!cRoot.mkdir(cName))
        return QString();
    const QStringList lRuns = fRuns();
    // With five runs and three kept, indexes 0 and 1 go and 2 to 4 stay; the new run sorts last
    // and so is among those kept.
    for (int i = 0; i + tcCameraCalibration::kKeptImageRuns < lRuns.size(); ++i)
        QDir(cRoot.filePath(lRuns.at(i))).removeRecursively();
    return cRoot.filePath(cName);
}
} // namespace

MIL_ID tcCameraCalibration::qImageToMil(const QImage &arImage, bool abCopy)
{
    if (arImage.isNull())
        return 0;
    const MIL_ID nSystem = tcMilApplication::systemId();
    // constBits does not detach, so the buffer lies on the caller's own pixels; anything written
    // into it shows in the image and in copies sharing its data.
    if (arImage.format() == QImage::Format_Grayscale8 && !abCopy)
        return tnMil::bufCreateOnMemory(nSystem, arImage.width(), arImage.height(), const_cast<uchar *>(arImage.constBits()),
                                        arImage.bytesPerLine());
    // A converted image is a local that dies on return, which is why it is copied even when a view
    // was asked for.
    const QImage cGrey =
        arImage.format() == QImage::Format_Grayscale8 ? arImage : arImage.convertToFormat(QImage::Format_Grayscale8);
    const MIL_ID nBuffer = tnMil::bufAlloc(nSystem, cGrey.width(), cGrey.height(), 1);
    // The stride goes along because QImage pads its rows to four bytes: 1001 grey pixels take
    // 1004. A buffer that could not be filled is freed, not returned.
    if (nBuffer && !tnMil::bufPut(nBuffer, cGrey.constBits(), cGrey.bytesPerLine())) {
        tnMil::objFree(nBuffer);
        return 0;
    }
    return nBuffer;
}

QImage tcCameraCalibration::milToQImage(MIL_ID anImage)
{
    tnMil::tsBufInfo cInfo;
    if (!tnMil::bufInquire(anImage, cInfo))
        return QImage();
    QImage cImage(cInfo.mnWidth, cInfo.mnHeight, cInfo.mnBands == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    if (cImage.isNull() || !tnMil::bufGet(anImage, cImage.bits(), cImage.bytesPerLine()))
        return QImage();
    return cImage;
}

QString tcCameraCalibration::milImageInfo(MIL_ID anImage)
{
    tnMil::tsBufInfo cInfo;
    tnMil::bufInquire(anImage, cInfo);
    // arg() fills the lowest-numbered marker left, so %6, though first in the text, gets the last
    // argument, the buffer id.
    return QStringLiteral("MIL Image %6 - %1 x %2 %3 bands %4 bpp [ %5 bytes ]")
        .arg(cInfo.mnWidth)
        .arg(cInfo.mnHeight)
        .arg(cInfo.mnBands)
        .arg(cInfo.mnBitsPerPixel)
        .arg(cInfo.mnSizeBytes)
        .arg(anImage);
}

void tcCameraCalibration::setImageFolder(const QString &arFolder)
{
    QMutexLocker cLock(&gcFolderMutex);
    gcImageFolder = arFolder;
    // Without this, saves would go on into the old root's run folder.
    gcRunFolder.clear();
}

QString tcCameraCalibration::imageFolder()
{
    QMutexLocker cLock(&gcFolderMutex);
    // imageRoot relies on this lock and must not take it itself: the mutex is not recursive.
    return imageRoot();
}

void tcCameraCalibration::startImageRun()
{
    QMutexLocker cLock(&gcFolderMutex);
    // Nothing is created or pruned here, so a run that saves no image leaves no trace on disk.
    gcRunFolder.clear();
}

QString tcCameraCalibration::saveMilImage(MIL_ID anImage, const QString &arName)
{
    QString cName = arName;
    if (cName.isEmpty())
        cName = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    // Names come from this program only; still, never a path outside the folder.
    cName = QFileInfo(cName).fileName();
    // A name ending in a slash has no file part, and "." or ".." would be a folder.
    if (cName.isEmpty() || cName.startsWith(QLatin1Char('.')))
        return QString();
    if (!cName.endsWith(QLatin1String(".tif"), Qt::CaseInsensitive))
        cName += QLatin1String(".tif");
    QString cFolder;
    {
        QMutexLocker cLock(&gcFolderMutex);
        // A run folder deleted meanwhile is replaced by a new run. The lock covers only this
        // choice; the export below works on a local copy of the path and does not hold up other
        // threads.
        if (gcRunFolder.isEmpty() || !QFileInfo(gcRunFolder).isDir()) {
            const QString cRoot = imageRoot();
            // Without a settings file, the private temporary folder.
            gcRunFolder = newRunFolder(cRoot.isEmpty() ? privateFolder() : cRoot);
        }
        cFolder = gcRunFolder;
    }
    if (cFolder.isEmpty())
        return QString();
    const QString cPath = QDir(cFolder).filePath(cName);
    if (QFile::exists(cPath)) {
        // QFile::rename does not overwrite, so the older backup has to go first; one earlier
        // version is kept.
        QFile::remove(cPath + QLatin1String(".bak"));
        QFile::rename(cPath, cPath + QLatin1String(".bak"));
    }
    const bool bOk = tnMil::bufExportTiff(anImage, cPath);
    qDebug() << "tcCameraCalibration::saveMilImage" << milImageInfo(anImage) << cPath
             << (bOk ? QString() : tnMil::appErrorMessage());
    return bOk ? QDir::toNativeSeparators(cPath) : QString();
}

bool tcCameraCalibration::isImageCalibrated(MIL_ID anImage)
{
    return anImage && tnMil::bufCalibration(anImage) != 0;
}

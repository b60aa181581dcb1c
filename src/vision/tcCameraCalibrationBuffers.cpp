#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMutex>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "platform/vision/tnMil.h"
#include "vision/tcCameraCalibration.h"

namespace
{
QMutex gcFolderMutex;
QString gcImageFolder; // guarded by gcFolderMutex

// The private temporary folder of this process, made on first use and removed at exit.
QString privateFolder()
{
    static QTemporaryDir cDir(QDir::tempPath() + QStringLiteral("/rize4-images-XXXXXX"));
    return cDir.isValid() ? cDir.path() : QString();
}
} // namespace

MIL_ID tcCameraCalibration::qImageToMil(const QImage &arImage, bool abCopy)
{
    if (arImage.isNull())
        return 0;
    const MIL_ID nSystem = tcMilApplication::systemId();
    if (arImage.format() == QImage::Format_Grayscale8 && !abCopy)
        return tnMil::bufCreateOnMemory(nSystem, arImage.width(), arImage.height(), const_cast<uchar *>(arImage.constBits()),
                                        arImage.bytesPerLine());
    const QImage cGrey =
        arImage.format() == QImage::Format_Grayscale8 ? arImage : arImage.convertToFormat(QImage::Format_Grayscale8);
    const MIL_ID nBuffer = tnMil::bufAlloc(nSystem, cGrey.width(), cGrey.height(), 1);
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
}

QString tcCameraCalibration::imageFolder()
{
    QMutexLocker cLock(&gcFolderMutex);
    if (!gcImageFolder.isEmpty())
        return gcImageFolder;
    // The user's own Documents folder; the private temporary folder when there is none.
    const QString cDocuments = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !cDocuments.isEmpty() && QDir().mkpath(cDocuments) ? cDocuments : privateFolder();
}

QString tcCameraCalibration::saveMilImage(MIL_ID anImage, const QString &arName)
{
    QString cName = arName;
    if (cName.isEmpty())
        cName = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    // Names come from this program only; still, never a path outside the folder.
    cName = QFileInfo(cName).fileName();
    if (cName.isEmpty() || cName.startsWith(QLatin1Char('.')))
        return QString();
    if (!cName.endsWith(QLatin1String(".tif"), Qt::CaseInsensitive))
        cName += QLatin1String(".tif");
    const QString cFolder = imageFolder();
    if (cFolder.isEmpty())
        return QString();
    const QString cPath = QDir(cFolder).filePath(cName);
    if (QFile::exists(cPath)) {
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

#include "camera/tcSimCamThread.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <algorithm>

#include "camera/tcCameraData.h"

namespace
{
// The frame interval is slept in slices so that stop() is answered quickly even at long intervals.
const int cnSliceMs = 20;
// No camera of the instrument gives a frame wider or taller than this; a file declaring more is no frame.
constexpr qint64 cnMaxFrameSide = 8192;
// The most bytes a pixel takes in a file without compression (16-bit RGBA).
constexpr qint64 cnMaxFileBytesPerPixel = 8;
constexpr qint64 cnFileHeaderBytes = 64 * 1024;

// Names in the order a person counts: runs of digits by their value ("img_2" before "img_10"), the rest
// by code point, so upper-case letters come before lower-case ones.
bool playsBefore(const QString &a, const QString &b)
{
    int i = 0;
    int j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            int ie = i;
            int je = j;
            while (ie < a.size() && a.at(ie).isDigit())
                ++ie;
            while (je < b.size() && b.at(je).isDigit())
                ++je;
            // Leading zeros do not count; then the longer run is the larger number.
            const QStringRef cA = a.midRef(i, ie - i);
            const QStringRef cB = b.midRef(j, je - j);
            int za = 0;
            int zb = 0;
            while (za < cA.size() - 1 && cA.at(za) == QLatin1Char('0'))
                ++za;
            while (zb < cB.size() - 1 && cB.at(zb) == QLatin1Char('0'))
                ++zb;
            const QStringRef cDigitsA = cA.mid(za);
            const QStringRef cDigitsB = cB.mid(zb);
            if (cDigitsA.size() != cDigitsB.size())
                return cDigitsA.size() < cDigitsB.size();
            const int nCompare = cDigitsA.compare(cDigitsB, Qt::CaseSensitive);
            if (nCompare != 0)
                return nCompare < 0;
            i = ie;
            j = je;
            continue;
        }
        if (a.at(i) != b.at(j))
            return a.at(i) < b.at(j);
        ++i;
        ++j;
    }
    if (a.size() - i != b.size() - j)
        return a.size() - i < b.size() - j;
    // Equal but for leading zeros: any fixed order will do.
    return a.compare(b, Qt::CaseSensitive) < 0;
}

// One pass over the chunk headers of a PNG, before a decoder sees it: the decoder sets aside the bytes a chunk
// claims before it reads them, so a few bytes claiming hundreds of megabytes would cost that much at every read.
// Empty when the file is no PNG or every chunk fits in it (a broken end is for the decoder to report).
QString pngChunkReason(const QFileInfo &arFile)
{
    static const QByteArray scSignature("\x89PNG\r\n\x1a\n", 8);
    constexpr qint64 cnFrameBytes = 12; // length, type and CRC around a chunk's data
    QFile cFile(arFile.filePath());
    if (!cFile.open(QIODevice::ReadOnly) || cFile.read(scSignature.size()) != scSignature)
        return QString();
    const qint64 nFileSize = cFile.size();
    for (qint64 nAt = scSignature.size(); nAt + cnFrameBytes <= nFileSize;) {
        uchar aHeader[8];
        if (!cFile.seek(nAt) || cFile.read(reinterpret_cast<char *>(aHeader), sizeof aHeader) != qint64(sizeof aHeader))
            break;
        const qint64 nLength = qFromBigEndian<quint32>(aHeader);
        const QByteArray cType(reinterpret_cast<const char *>(aHeader + 4), 4);
        const bool bNamed = std::all_of(cType.cbegin(), cType.cend(), [](char c) { return QChar::fromLatin1(c).isLetter(); });
        if (nLength > nFileSize - nAt - cnFrameBytes)
            return QStringLiteral("its %1 chunk declares %2 bytes, more than the %3 bytes of the file")
                .arg(bNamed ? QString::fromLatin1(cType) : QStringLiteral("0x") + QString::fromLatin1(cType.toHex()))
                .arg(nLength)
                .arg(nFileSize);
        if (cType == "IEND")
            break;
        nAt += cnFrameBytes + nLength;
    }
    return QString();
}

// Before any pixel is decoded: a picture larger than a camera frame, or a file larger than its picture could
// need, would cost memory and time at every interval of the playback for nothing a camera could have taken.
QString oversizeReason(const QFileInfo &arFile)
{
    const QString cChunks = pngChunkReason(arFile);
    if (!cChunks.isEmpty())
        return cChunks;
    QImageReader cReader(arFile.filePath());
    const QSize cSize = cReader.size();
    if (!cSize.isValid())
        return QString(); // the header is unreadable: reading the file reports that
    if (cSize.width() > cnMaxFrameSide || cSize.height() > cnMaxFrameSide)
        return QStringLiteral("it declares %1 x %2 pixels, more than a camera frame of at most %3 x %3")
            .arg(cSize.width())
            .arg(cSize.height())
            .arg(cnMaxFrameSide);
    const qint64 nMaxBytes = qint64(cSize.width()) * cSize.height() * cnMaxFileBytesPerPixel + cnFileHeaderBytes;
    if (arFile.size() > nMaxBytes)
        return QStringLiteral("its %1 bytes are more than %2 x %3 pixels can take")
            .arg(arFile.size())
            .arg(cSize.width())
            .arg(cSize.height());
    return QString();
}
} // namespace

tcSimCamThread::tcSimCamThread(tcCameraData *apData) : tcCameraThread(apData, "tcSimCamThread"), mcFolder(apData->imageDir())
{
}

tcSimCamThread::~tcSimCamThread()
{
    stop();
}

void tcSimCamThread::startAcquire()
{
    armStart();
    QTimer::singleShot(0, this, &tcSimCamThread::start);
}

QStringList tcSimCamThread::playList(const QString &arFolder)
{
    QDir cDir(arFolder);
    QStringList cFiles;
    const QFileInfoList cAll = cDir.entryInfoList(QDir::Files | QDir::Readable, QDir::NoSort);
    for (const QFileInfo &rInfo : cAll) {
        const QString cSuffix = rInfo.fileName().section(QLatin1Char('.'), -1).toLower();
        if (!rInfo.fileName().contains(QLatin1Char('.'))
            || (cSuffix != QLatin1String("png") && cSuffix != QLatin1String("tif") && cSuffix != QLatin1String("jpg")))
            continue;
        // Checked once here, so a skipped file is reported once, not at every pass of a looping playback.
        const QString cReason = oversizeReason(rInfo);
        if (!cReason.isEmpty()) {
            qWarning().noquote() << QStringLiteral("Camera playback skips %1: %2").arg(rInfo.fileName(), cReason);
            continue;
        }
        cFiles << rInfo.fileName();
    }
    // Recordings are numbered without leading zeros: img_2 plays before img_10.
    std::sort(cFiles.begin(), cFiles.end(), playsBefore);
    return cFiles;
}

QImage tcSimCamThread::toGrey8(const QImage &arImage)
{
    if (arImage.isNull() || arImage.format() == QImage::Format_Grayscale8)
        return arImage;
    return arImage.convertToFormat(QImage::Format_Grayscale8);
}

void tcSimCamThread::start()
{
    if (!takeStart())
        return;
    if (mcFolder.isEmpty() || !QFileInfo(mcFolder).isDir()) {
        emit error(QStringLiteral("Error acessing Image Dir [%1]").arg(mcFolder));
        mbRun = false;
        return;
    }
    mbActive = true;
    const QStringList cFiles = playList(mcFolder);
    if (cFiles.isEmpty()) {
        emit error(QStringLiteral("Camera Playback list empty..."));
        mbRun = false;
    }
    const QDir cDir(mcFolder);
    int i = 0;
    int j = 0;
    while (mbRun) {
        const QString cPath = QFileInfo(cDir.filePath(cFiles.at(i))).canonicalFilePath();
        QImageReader cReader(cPath);
        const QImage cImage = toGrey8(cReader.read());
        emit info(cFiles.at(i));
        bool bQueued = false;
        if (cImage.isNull()) {
            qWarning().noquote() << QStringLiteral("Cannot read %1: %2").arg(cPath, cReader.errorString());
        } else {
            QMutexLocker cLock(&frameQueueMutex());
            if (!mbRun) {
                // Read while stop() ran: whoever stopped this worker counts on no more of its frames.
            } else if (mpData->mcFrameQueue.size() < mpData->mnQueueDepth) {
                mpData->mcFrameQueue.append(cImage);
                ++j;
                bQueued = true;
            } else {
                const int nDropped = mpData->mcFrameQueue.size();
                mpData->mnDroppedTotal += nDropped;
                mpData->mcFrameQueue.clear();
                qDebug() << nDropped << "Dropped frames: total=" << mpData->mnDroppedTotal;
            }
        }
        if (bQueued)
            mpData->mpInterface->notifyFrame(j);
        QElapsedTimer cClock;
        cClock.start();
        for (qint64 nLeft = mpData->mnSleepMs.load(); mbRun && nLeft > 0; nLeft = mpData->mnSleepMs.load() - cClock.elapsed())
            QThread::msleep(ulong(qMin<qint64>(nLeft, cnSliceMs)));
        if (i + 1 >= cFiles.size()) {
            if (!mpData->mbLoop.load())
                mbRun = false;
            i = 0;
        } else {
            ++i;
        }
    }
    DBGLINE(1) << "Camera sim thread terminating";
    mbActive = false;
}

void tcSimCamThread::stop()
{
    // Never waits for the loop (the caller is the GUI thread): once the queue is closed no frame of this
    // worker is queued, and the loop sees the stop within a slice of its pause.
    closeQueue();
}

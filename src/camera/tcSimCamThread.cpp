#include "camera/tcSimCamThread.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImageReader>
#include <QThread>
#include <QTimer>

#include <algorithm>

#include "camera/tcCameraData.h"

namespace
{
// The frame interval is slept in slices so that stop() is answered quickly even at long intervals.
const int cnSliceMs = 20;
}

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
        if (rInfo.fileName().contains(QLatin1Char('.'))
            && (cSuffix == QLatin1String("png") || cSuffix == QLatin1String("tif") || cSuffix == QLatin1String("jpg")))
            cFiles << rInfo.fileName();
    }
    // Code-point order: upper-case letters before lower-case ones.
    std::sort(cFiles.begin(), cFiles.end(), [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseSensitive) < 0; });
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
    closeQueue();
    for (int n = 0; n < 10 && mbActive; ++n)
        QThread::msleep(ulong(qBound(1, mpData->mnSleepMs.load(), cnSliceMs * 2)));
    if (mbActive)
        qWarning() << "Camera sim thread not finishing";
}

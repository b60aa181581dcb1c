#include "camera/tcIMAQThread.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <atomic>

#include "camera/tcCameraData.h"
#include "core/tcSettings.h"

namespace
{
const int cnPauseMs = 4;
// Frames held at once: the queue's few, the one on screen, the one the lens detector searches, and a spare.
const int cnRingFrames = 8;
}

tcIMAQThread::tcIMAQThread(tcCameraData *apData) : tcCameraThread(apData, "tcIMAQThread") {}

tcIMAQThread::~tcIMAQThread()
{
    stop();
}

void tcIMAQThread::startAcquire()
{
    armStart();
    QTimer::singleShot(0, this, &tcIMAQThread::start);
}

void tcIMAQThread::continueAcq()
{
    DBGLINE(2) << "wake";
    mbWoken = true;
    mcWake.wakeAll();
}

void tcIMAQThread::start()
{
    if (!takeStart())
        return;
    quint32 nLast = 0;     // buffer number at the last frame-rate report
    quint32 nPrevious = 0; // buffer number of the previous frame
    qint64 nRateTime = QDateTime::currentMSecsSinceEpoch();
    mbHeld = false;
    tpSettings pSettings = tcSettings::getSettings();
    const quint32 nWarnAt = pSettings->groupValue(QStringLiteral("camera"), QStringLiteral("missed_frame_warn_at")).toUInt();
    const quint32 nMax = pSettings->groupValue(QStringLiteral("camera"), QStringLiteral("missed_frame_max")).toUInt();
    pSettings.reset();
    quint32 nThreshold = nWarnAt;
    mbSaveFailReported = false;
    mbActive = true;

    while (mbRun) {
        QElapsedTimer cClock;
        cClock.start();
        if (mbHeld.load()) {
            QThread::msleep(5);
            continue;
        }
        mcMutex.lock();
        const qint64 nWait = cClock.elapsed();
        mpData->mnFrameRate = nWait;
        mbWoken = false;
        const bool bTimedOut = !mcWake.wait(&mcMutex, ulong(qMax<qint64>(cnPauseMs, nWait)));
        mcMutex.unlock();
        // A wake only restarts the pause; a grab follows only a pause that ran out.
        if (!bTimedOut || mbWoken || !mbRun)
            continue;

        quint32 nBuffer = 0;
        QImage cFrame;
        const bool bFlip = mpData->mbFlipY.load();
        const int nStatus = tnImaqdx::getImage(
            mpData->mnSessionId.load(),
            [this, &cFrame, bFlip](int anWidth, int anHeight, qptrdiff &arPitch) -> uchar * {
                uchar *pTop = frameMemory(anWidth, anHeight, cFrame);
                if (!pTop)
                    return nullptr;
                arPitch = cFrame.bytesPerLine();
                if (!bFlip)
                    return pTop;
                arPitch = -arPitch;
                return pTop + qptrdiff(anHeight - 1) * cFrame.bytesPerLine();
            },
            tnImaqdx::eNext, &nBuffer);
        // A worker being stopped loses its session on purpose (a reconnection, a shutdown, a new ROI): no fault to
        // report, no status that would make the next session look broken, and a buffer it still got belongs to
        // the acquisition that follows, whose missed buffers and good frames it must not count.
        if (!mbRun)
            break;
        if (nStatus == tnImaqdx::eInvalidPointer) {
            mbFailed = true;
            emit error(QStringLiteral("Unable to allocate image buffer..."));
            break;
        }
        if (nStatus != 0) {
            mpData->mnLastStatus = nStatus;
            mbFailed = true;
            emit error(mpData->errorText(nStatus));
            break;
        }
        // Missed buffers are counted from the previous frame: counted from the last rate report, a camera
        // faster than 20 frames/s would show more than "missed_frame_max" buffers in every half second
        // and be reconnected without having missed anything.
        if (nBuffer - nPrevious > nThreshold) {
            mpData->mnGoodFrames = 0;
            // Warned at the first frame of a run of gaps; the rest of the run shows in the debug log.
            if (nThreshold == nWarnAt) {
                qWarning() << "tcIMAQThread::start" << "bufferNumber=" << nBuffer << "lastBufferNumber=" << nPrevious
                           << "missed_frame_threshold=" << nThreshold;
            } else {
                DBGLINE(1) << "bufferNumber=" << nBuffer << "lastBufferNumber=" << nPrevious
                           << "missed_frame_threshold=" << nThreshold;
            }
            ++nThreshold;
            if (nThreshold > nMax) {
                mbFailed = true;
                emit error(QStringLiteral("Too many missed frames! reconnecting"));
                break;
            }
        } else {
            nThreshold = nWarnAt;
            ++mpData->mnGoodFrames;
        }
        nPrevious = nBuffer;
        const qint64 nNow = QDateTime::currentMSecsSinceEpoch();
        if (nNow - nRateTime >= 500) {
            emit frameRate(double(nBuffer - nLast) / double(nNow - nRateTime) * 1000.0);
            nRateTime = nNow;
            nLast = nBuffer;
        }

        QImage cQueued;
        {
            QMutexLocker cLock(&frameQueueMutex());
            if (!mbRun || cFrame.isNull()) {
                // Grabbed while stop() ran: whoever stopped this worker counts on no more of its frames.
            } else if (mpData->mcFrameQueue.size() < mpData->mnQueueDepth) {
                mpData->mcFrameQueue.append(cFrame);
                ++mnImgCount;
                cQueued = cFrame;
            } else {
                const int nDropped = mpData->mcFrameQueue.size();
                mpData->mnDroppedTotal += nDropped;
                mpData->mcFrameQueue.clear();
                qDebug() << nDropped << "Dropped frames: total=" << mpData->mnDroppedTotal;
            }
        }
        const bool bQueued = !cQueued.isNull();
        // Written outside the queue's lock: the GUI thread takes frames meanwhile.
        bool bSaveFailed = false;
        if (bQueued && mpData->meMode.load() == tcCamInterface::eRecord && !mbSaveFailReported) {
            const QString cPath = QDir(mpData->imageDir()).filePath(QStringLiteral("img_%1.png").arg(mnImgCount.load() - 1));
            if (!cQueued.save(cPath, "PNG")) {
                mbSaveFailReported = true;
                bSaveFailed = true;
            }
        }
        if (bSaveFailed) {
            // Once per worker: an unwritable folder would otherwise raise an error for every frame. The mode
            // changes first, so that whoever hears of the error sees the camera live again.
            mpData->meMode = tcCamInterface::eLive;
            emit error(QStringLiteral("Unable to save image %1").arg(QDir(mpData->imageDir()).filePath(QStringLiteral("img_%1.png").arg(mnImgCount.load() - 1))));
        }
        if (bQueued)
            mpData->mpInterface->notifyFrame(mnImgCount.load());
    }
    mvRing.clear();
    mbHeld = false;
    mbActive = false;
    qWarning() << "Camera control thread exiting...";
}

uchar *tcIMAQThread::frameMemory(int anWidth, int anHeight, QImage &arFrame)
{
    arFrame = QImage(); // a grab taken again lets go of the frame it had
    const QSize cSize(anWidth, anHeight);
    for (QImage &rFrame : mvRing) {
        if (rFrame.size() == cSize && rFrame.isDetached()) {
            // The last holder let go on another thread: its reads of the pixels come before these writes.
            std::atomic_thread_fence(std::memory_order_acquire);
            uchar *pBits = rFrame.bits(); // alone in holding it: no copy
            arFrame = rFrame;
            return pBits;
        }
    }
    QImage cNew(cSize, QImage::Format_Grayscale8);
    if (cNew.isNull())
        return nullptr;
    // Frames of another size (the region of interest changed) are not taken again.
    for (int i = mvRing.size() - 1; i >= 0; --i)
        if (mvRing.at(i).size() != cSize)
            mvRing.remove(i);
    uchar *pBits = cNew.bits();
    if (mvRing.size() < cnRingFrames)
        mvRing.append(cNew);
    arFrame = std::move(cNew);
    return pBits;
}

void tcIMAQThread::stop()
{
    // Never waits for the loop (the caller is the GUI thread): once the queue is closed no frame of this
    // worker is queued, and a grab under way ends with its session, which the caller closes next.
    if (!mbRun)
        return;
    closeQueue();
    mcWake.wakeAll();
}

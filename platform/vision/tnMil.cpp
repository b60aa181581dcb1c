/*
 * Keeps applications, systems, image buffers and calibrations in one table of numbered objects and
 * does the buffer work on OpenCV matrices. A call turns its identifier into a shared object
 * through object() or bufferMat(), which report an unknown number or a wrong kind; pixel work then
 * runs without the table lock. An application owns systems and a system owns buffers, so they must
 * be allocated in that order. Freeing an owner takes along what it owns, and errors climb the same
 * chain to find a hook.
 */
#include "platform/vision/tnMil.h"

#include <QFile>
#include <QHash>
#include <QImage>
#include <QImageWriter>
#include <QMutex>
#include <QMutexLocker>
#include <opencv2/imgproc.hpp>

#include "platform/vision/tnMilPrivate.h"

namespace tnMil
{
namespace detail
{
namespace
{
QMutex gcTableMutex;
QHash<MIL_ID, tpObject> gcTable; // guarded by gcTableMutex
MIL_ID gnNextId = 1;             // guarded by gcTableMutex
// One message per thread, so parallel callers do not overwrite each other's; a later success does
// not clear it.
thread_local QString gcLastError;

const char *kindName(teKind aeKind)
{
    switch (aeKind) {
    case eApp: return "application";
    case eSystem: return "system";
    case eBuffer: return "buffer";
    case eCalibration: return "calibration";
    }
    return "object";
}
} // namespace

MIL_ID addObject(const tpObject &apObject)
{
    QMutexLocker cLock(&gcTableMutex);
    // Numbers start at 1 and are not reused, which leaves 0 free for "no object" and keeps a freed
    // identifier from naming a newer object.
    const MIL_ID nId = gnNextId++;
    gcTable.insert(nId, apObject);
    return nId;
}

tpObject object(MIL_ID anId, teKind aeKind, const char *apFunction)
{
    tpObject pObject;
    {
        // The lock ends with this block because reportError() takes the same non-recursive mutex.
        // The shared pointer keeps the object alive even if another thread frees its identifier
        // meanwhile.
        QMutexLocker cLock(&gcTableMutex);
        pObject = gcTable.value(anId);
    }
    if (!pObject || pObject->meKind != aeKind) {
        reportError(apFunction, QStringLiteral("Invalid %1 identifier.").arg(QLatin1String(kindName(aeKind))),
                    QStringList() << QStringLiteral("Identifier: %1").arg(anId));
        return tpObject();
    }
    return pObject;
}

// Must not be called with gcTableMutex held, as it is taken here. The search climbs the owners
// from anAnyId: buffer 3 in system 2 of application 1 reaches the application in three of the four
// steps allowed. With 0, or without a hook on that path, any application that has a hook serves.
void reportError(const char *apFunction, const QString &arMessage, const QStringList &arSub, MIL_ID anAnyId)
{
    gcLastError = arMessage;
    tfErrorHook fHook;
    {
        QMutexLocker cLock(&gcTableMutex);
        // Walk up to the application that owns the object; without one, the first application there is.
        MIL_ID nId = anAnyId;
        for (int i = 0; i < 4 && nId; ++i) {
            const tpObject pObject = gcTable.value(nId);
            if (!pObject)
                break;
            if (pObject->meKind == eApp) {
                fHook = pObject->mfHook;
                break;
            }
            nId = pObject->mnOwner;
        }
        if (!fHook)
            for (auto it = gcTable.cbegin(); it != gcTable.cend(); ++it)
                if (it.value()->meKind == eApp && it.value()->mfHook) {
                    fHook = it.value()->mfHook;
                    break;
                }
    }
    // Runs on a copy and after the lock is released, so a hook may itself call functions that use
    // the table.
    if (fHook)
        fHook(QLatin1String(apFunction), arMessage, arSub.mid(0, 3));
}

// The matrix is a header over the buffer's own pixels, so writing through it changes the buffer.
// An empty one means that the identifier was refused and already reported, or that the buffer has
// no pixels.
cv::Mat bufferMat(MIL_ID anId, const char *apFunction)
{
    const tpObject pObject = object(anId, eBuffer, apFunction);
    return pObject ? pObject->mcMat : cv::Mat();
}

// Bit 0x40000000 marks a packed colour with red in the lowest byte; without it the value is a grey
// level clamped to 0..255. So 0x400000FF gives (255, 0, 0) on three bands and 0.299 * 255, about
// 76, on one, while a plain 300 gives 255 on every band.
cv::Scalar colourScalar(qint64 anColour, int anBands)
{
    const bool bColour = (anColour & 0x40000000) != 0;
    const double r = bColour ? double(anColour & 0xFF) : double(qBound<qint64>(0, anColour, 255));
    const double g = bColour ? double((anColour >> 8) & 0xFF) : r;
    const double b = bColour ? double((anColour >> 16) & 0xFF) : r;
    if (anBands == 1)
        return cv::Scalar(bColour ? (0.299 * r + 0.587 * g + 0.114 * b) : r);
    return cv::Scalar(r, g, b);
}
} // namespace detail

using namespace detail;

MIL_ID appAlloc()
{
    // The callers run their own operations in parallel (one lens outline per thread); OpenCV's own threads
    // would only compete with them.
    cv::setNumThreads(1);
    auto pApp = std::make_shared<tsObject>();
    pApp->meKind = eApp;
    return addObject(pApp);
}

void appHookErrors(MIL_ID anApp, tfErrorHook afHook)
{
    if (const tpObject pApp = object(anApp, eApp, "appHookErrors")) {
        // Taken only after object() has released it; reportError() copies the hook under the same
        // mutex.
        QMutexLocker cLock(&gcTableMutex);
        pApp->mfHook = std::move(afHook);
    }
}

QString appErrorMessage()
{
    return gcLastError;
}

namespace
{
// Frees the object and everything it owns, directly or through its children.
void freeTree(MIL_ID anId)
{
    QMutexLocker cLock(&gcTableMutex);
    // A pending list replaces recursion: an application is removed and its systems queued, then
    // each system's buffers. Removal drops only the table's reference, so a call still holding an
    // object can finish with it.
    QList<MIL_ID> cPending{anId};
    while (!cPending.isEmpty()) {
        const MIL_ID nId = cPending.takeLast();
        gcTable.remove(nId);
        for (auto it = gcTable.cbegin(); it != gcTable.cend(); ++it)
            if (it.value()->mnOwner == nId)
                cPending.append(it.key());
    }
}
} // namespace

void appFree(MIL_ID anApp)
{
    // Zero is passed over silently; a number of another kind is reported by object() and frees
    // nothing.
    if (anApp && object(anApp, eApp, "appFree"))
        freeTree(anApp);
}

MIL_ID sysAlloc(MIL_ID anApp)
{
    if (!object(anApp, eApp, "sysAlloc"))
        return 0;
    auto pSystem = std::make_shared<tsObject>();
    pSystem->meKind = eSystem;
    pSystem->mnOwner = anApp;
    return addObject(pSystem);
}

void sysFree(MIL_ID anSystem)
{
    if (anSystem && object(anSystem, eSystem, "sysFree"))
        freeTree(anSystem);
}

MIL_ID bufAlloc(MIL_ID anSystem, int anWidth, int anHeight, int anBands)
{
    if (!object(anSystem, eSystem, "bufAlloc"))
        return 0;
    if (anWidth <= 0 || anHeight <= 0 || anWidth > 65536 || anHeight > 65536 || (anBands != 1 && anBands != 3)) {
        reportError("bufAlloc", QStringLiteral("Invalid buffer size or band count."),
                    QStringList() << QStringLiteral("%1 x %2, %3 bands").arg(anWidth).arg(anHeight).arg(anBands),
                    anSystem);
        return 0;
    }
    auto pBuffer = std::make_shared<tsObject>();
    pBuffer->mnOwner = anSystem;
    // The limits above still admit 65536 x 65536 x 3 bytes, 12 GiB, so a failed allocation is
    // turned into a reported error and 0.
    try {
        pBuffer->mcMat = cv::Mat::zeros(anHeight, anWidth, anBands == 1 ? CV_8UC1 : CV_8UC3);
    } catch (const std::exception &e) {
        reportError("bufAlloc", QStringLiteral("Not enough memory to allocate the buffer."),
                    QStringList() << QString::fromLocal8Bit(e.what()), anSystem);
        return 0;
    }
    return addObject(pBuffer);
}

MIL_ID bufCreateOnMemory(MIL_ID anSystem, int anWidth, int anHeight, uchar *apData, qsizetype anPitchBytes)
{
    if (!object(anSystem, eSystem, "bufCreateOnMemory"))
        return 0;
    if (!apData || anWidth <= 0 || anHeight <= 0 || anPitchBytes < anWidth) {
        reportError("bufCreateOnMemory", QStringLiteral("Invalid host memory description."), QStringList(), anSystem);
        return 0;
    }
    auto pBuffer = std::make_shared<tsObject>();
    pBuffer->mnOwner = anSystem;
    // Copies nothing and takes no ownership: apData must outlive this buffer and every child or
    // region made from it.
    pBuffer->mcMat = cv::Mat(anHeight, anWidth, CV_8UC1, apData, size_t(anPitchBytes));
    return addObject(pBuffer);
}

MIL_ID bufChild(MIL_ID anParent, int anX, int anY, int anWidth, int anHeight)
{
    const tpObject pParent = object(anParent, eBuffer, "bufChild");
    if (!pParent)
        return 0;
    const cv::Rect cRect(anX, anY, anWidth, anHeight);
    // The overlap with the parent must equal the region itself: in a parent 100 wide, x 90 with
    // width 20 overlaps by only 10 and is refused.
    if (anWidth <= 0 || anHeight <= 0 || (cRect & cv::Rect(0, 0, pParent->mcMat.cols, pParent->mcMat.rows)) != cRect) {
        reportError("bufChild", QStringLiteral("Child region outside the parent buffer."),
                    QStringList() << QStringLiteral("%1,%2 %3 x %4").arg(anX).arg(anY).arg(anWidth).arg(anHeight),
                    anParent);
        return 0;
    }
    auto pChild = std::make_shared<tsObject>();
    // Owned by the parent's owner, not by the parent, so freeing the parent leaves the child in
    // the table. Both share the same pixels, so a write to one shows in the other.
    pChild->mnOwner = pParent->mnOwner;
    pChild->mcMat = pParent->mcMat(cRect);
    return addObject(pChild);
}

void objFree(MIL_ID anId)
{
    if (!anId)
        return;
    // Any kind may be freed here, so only presence is checked; the report waits until the lock is
    // released.
    bool bKnown = false;
    {
        QMutexLocker cLock(&gcTableMutex);
        bKnown = gcTable.contains(anId);
    }
    if (!bKnown)
        reportError("objFree", QStringLiteral("Invalid identifier."), QStringList() << QString::number(anId));
    else
        freeTree(anId);
}

bool bufInquire(MIL_ID anBuffer, tsBufInfo &arInfo)
{
    const cv::Mat cMat = bufferMat(anBuffer, "bufInquire");
    if (cMat.empty())
        return false;
    arInfo.mnWidth = cMat.cols;
    arInfo.mnHeight = cMat.rows;
    arInfo.mnBands = cMat.channels();
    arInfo.mnBitsPerPixel = 8;
    // In a child this is the parent's row length, so step through rows by it; mnSizeBytes counts
    // the pixels alone.
    arInfo.mnPitchBytes = qsizetype(cMat.step[0]);
    arInfo.mnSizeBytes = qsizetype(cMat.total() * cMat.elemSize());
    arInfo.mpHost = cMat.data;
    return true;
}

bool bufPut(MIL_ID anBuffer, const uchar *apData, qsizetype anPitchBytes)
{
    cv::Mat cMat = bufferMat(anBuffer, "bufPut");
    if (cMat.empty() || !apData)
        return false;
    const size_t nRow = cMat.cols * cMat.elemSize();
    // Compared as signed numbers, so that a negative pitch is refused too instead of counting as a
    // huge one.
    if (anPitchBytes < qsizetype(nRow)) {
        reportError("bufPut", QStringLiteral("Source rows shorter than the buffer's."), QStringList(), anBuffer);
        return false;
    }
    for (int y = 0; y < cMat.rows; ++y)
        memcpy(cMat.ptr(y), apData + y * anPitchBytes, nRow);
    return true;
}

bool bufGet(MIL_ID anBuffer, uchar *apData, qsizetype anPitchBytes)
{
    const cv::Mat cMat = bufferMat(anBuffer, "bufGet");
    if (cMat.empty() || !apData)
        return false;
    const size_t nRow = cMat.cols * cMat.elemSize();
    if (anPitchBytes < qsizetype(nRow)) {
        reportError("bufGet", QStringLiteral("Destination rows shorter than the buffer's."), QStringList(), anBuffer);
        return false;
    }
    for (int y = 0; y < cMat.rows; ++y)
        memcpy(apData + y * anPitchBytes, cMat.ptr(y), nRow);
    return true;
}

bool bufCopy(MIL_ID anSource, MIL_ID anDest)
{
    const cv::Mat cSrc = bufferMat(anSource, "bufCopy");
    cv::Mat cDst = bufferMat(anDest, "bufCopy");
    if (cSrc.empty() || cDst.empty())
        return false;
    // OpenCV gives a destination of the wrong size new memory; only the local header cDst would
    // get it and the buffer would stay unchanged.
    if (cSrc.size() != cDst.size()) {
        reportError("bufCopy", QStringLiteral("Buffers differ in size."), QStringList(), anDest);
        return false;
    }
    if (cSrc.channels() == cDst.channels())
        cSrc.copyTo(cDst);
    else if (cSrc.channels() == 1)
        cv::cvtColor(cSrc, cDst, cv::COLOR_GRAY2RGB);
    else
        cv::cvtColor(cSrc, cDst, cv::COLOR_RGB2GRAY);
    return true;
}

bool bufClear(MIL_ID anBuffer, qint64 anColour)
{
    cv::Mat cMat = bufferMat(anBuffer, "bufClear");
    if (cMat.empty())
        return false;
    cMat.setTo(colourScalar(anColour, cMat.channels()));
    return true;
}

bool bufSetRegion(MIL_ID anBuffer, MIL_ID anMask)
{
    const tpObject pBuffer = object(anBuffer, eBuffer, "bufSetRegion");
    if (!pBuffer)
        return false;
    if (!anMask) {
        pBuffer->mcRegion = cv::Mat();
        return true;
    }
    const cv::Mat cMask = bufferMat(anMask, "bufSetRegion");
    if (cMask.empty())
        return false;
    if (cMask.size() != pBuffer->mcMat.size() || cMask.channels() != 1) {
        reportError("bufSetRegion", QStringLiteral("Region mask must be grey and of the buffer's size."),
                    QStringList(), anBuffer);
        return false;
    }
    // Shares the mask's pixels instead of copying them, so later writes to the mask buffer change
    // the region too.
    pBuffer->mcRegion = cMask;
    return true;
}

bool bufExportTiff(MIL_ID anBuffer, const QString &arPath)
{
    const cv::Mat cMat = bufferMat(anBuffer, "bufExportTiff");
    if (cMat.empty())
        return false;
    // Buffers hold 8-bit grey or RGB pixels; the image only looks at them. Written by Qt's TIFF plugin, so that
    // the program needs none of OpenCV's image-file libraries.
    const QImage cImage(cMat.data, cMat.cols, cMat.rows, int(cMat.step),
                        cMat.channels() == 3 ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
    // Naming the format here keeps the suffix of arPath from deciding it.
    QImageWriter cWriter(arPath, QByteArrayLiteral("tiff"));
    cWriter.setCompression(0); // uncompressed
    if (!cWriter.write(cImage)) {
        reportError("bufExportTiff", QStringLiteral("Cannot write the file."),
                    QStringList() << arPath << cWriter.errorString(), anBuffer);
        return false;
    }
    return true;
}

bool bufAssociateCalibration(MIL_ID anBuffer, MIL_ID anCalibration)
{
    const tpObject pBuffer = object(anBuffer, eBuffer, "bufAssociateCalibration");
    if (!pBuffer)
        return false;
    if (!anCalibration) {
        pBuffer->mpCal.reset();
        pBuffer->mnCalId = 0;
        return true;
    }
    const tpObject pCal = object(anCalibration, eCalibration, "bufAssociateCalibration");
    if (!pCal)
        return false;
    // The calibration data is shared, so the buffer keeps it even after the calibration's
    // identifier is freed.
    pBuffer->mpCal = pCal->mpCal;
    pBuffer->mnCalId = anCalibration;
    return true;
}

MIL_ID bufCalibration(MIL_ID anBuffer)
{
    const tpObject pBuffer = object(anBuffer, eBuffer, "bufCalibration");
    return pBuffer && pBuffer->mpCal ? pBuffer->mnCalId : 0;
}
} // namespace tnMil

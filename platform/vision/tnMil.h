#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>

// Identifier of an object of the image-processing layer (application, system, buffer, calibration);
// 0 stands for none. Identifiers are never reused within a process.
typedef qlonglong MIL_ID;

// The image-processing layer, written over OpenCV. Every object lives in one process-wide table guarded by a
// mutex, so identifiers may be used from any thread; operations on distinct buffers run concurrently, and a
// buffer may be read by several threads at once while nobody writes it.
//
// Conventions: 8-bit images, grey (1 band) or colour (3 bands, stored R, G, B); colours are
// 0x40000000 + R + 256 G + 65536 B (a plain value 0..255 is a grey level); angles are degrees
// counter-clockwise from 3 o'clock with y pointing down; a failing operation reports through the error hook
// and answers 0, false or an empty result.
namespace tnMil
{
// Called on the failing thread with the operation's name, the message and up to three sub-errors.
typedef std::function<void(const QString &arFunction, const QString &arMessage, const QStringList &arSubErrors)>
    tfErrorHook;

// Application context; error reports go to the hook installed on it. 0 when the layer cannot start.
MIL_ID appAlloc();
// Installs the error hook of the application (a null hook removes it).
void appHookErrors(MIL_ID anApp, tfErrorHook afHook);
// The last error message reported on the calling thread; empty when none since the thread started.
QString appErrorMessage();
// Frees the application (and every object still allocated on its systems).
void appFree(MIL_ID anApp);

// System context on an application: every buffer and calibration is allocated on one.
MIL_ID sysAlloc(MIL_ID anApp);
void sysFree(MIL_ID anSystem);

// --- buffers ---------------------------------------------------------------------------------------
// New image of anWidth x anHeight, 1 or 3 bands of 8 bits, cleared to 0. 0 on failure.
MIL_ID bufAlloc(MIL_ID anSystem, int anWidth, int anHeight, int anBands = 1);
// A grey 8-bit buffer on memory owned by the caller (rows anPitchBytes apart); valid while that memory is.
MIL_ID bufCreateOnMemory(MIL_ID anSystem, int anWidth, int anHeight, uchar *apData, qsizetype anPitchBytes);
// A child sharing the parent's pixels; the rectangle must lie inside the parent. Free it before the parent.
MIL_ID bufChild(MIL_ID anParent, int anX, int anY, int anWidth, int anHeight);
// Frees a buffer (or any other object); 0 is ignored.
void objFree(MIL_ID anId);

struct tsBufInfo
{
    int mnWidth = 0;
    int mnHeight = 0;
    int mnBands = 0;
    int mnBitsPerPixel = 0;   // per band
    qsizetype mnPitchBytes = 0; // bytes from one row to the next
    qsizetype mnSizeBytes = 0;  // width x height x bands
    uchar *mpHost = nullptr;    // first pixel of the first row
};
bool bufInquire(MIL_ID anBuffer, tsBufInfo &arInfo);

// Copies rows in from / out to caller memory laid out like the buffer (bands interleaved R, G, B).
bool bufPut(MIL_ID anBuffer, const uchar *apData, qsizetype anPitchBytes);
bool bufGet(MIL_ID anBuffer, uchar *apData, qsizetype anPitchBytes);
bool bufCopy(MIL_ID anSource, MIL_ID anDest);
// Sets every pixel to a colour or grey value.
bool bufClear(MIL_ID anBuffer, qint64 anColour);
// Restricts the operations that honour a region (bufMean) to the mask's non-zero pixels; the mask has the
// buffer's size. 0 removes the region.
bool bufSetRegion(MIL_ID anBuffer, MIL_ID anMask);
// Writes the buffer as an uncompressed TIFF file.
bool bufExportTiff(MIL_ID anBuffer, const QString &arPath);
// Attaches a calibration (0 detaches); finders then report in its world units.
bool bufAssociateCalibration(MIL_ID anBuffer, MIL_ID anCalibration);
// The attached calibration, 0 when none.
MIL_ID bufCalibration(MIL_ID anBuffer);
} // namespace tnMil

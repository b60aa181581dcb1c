#pragma once

// Our camera library: the enumeration, session, attribute and acquisition calls, records and status
// codes of the camera library as the camera device uses them. It is a client of a camera service (the
// simulator's, or any peer speaking tnCameraWire.h) on loopback TCP: one control connection per session
// for the calls, one frame connection that announces each acquired buffer, and the pixels themselves in
// a POSIX shared-memory ring the service creates, so a 2048 x 2048 frame crosses as one copy.
//
// Every call returns a status: 0 on success, else one of the codes below (errorText gives the text).
// Thread-safe: calls on one session are serialised (the grab has a lock of its own, so a blocked grab
// does not hold up attribute calls); closeCamera from any thread wakes a grab blocked on that session.
// A dropped connection makes every later call on the session answer eCameraRemoved.

#include <QString>
#include <QtGlobal>

#include <functional>
#include <vector>

namespace tnImaqdx
{
typedef quint32 tSession; // 0 is no session

// Status codes.
constexpr int eOk = 0;
constexpr int eInternal = int(0xBFF69001u);            // the service broke the protocol
constexpr int eInvalidParameter = int(0xBFF69002u);    // also: a value outside the attribute's range or increment
constexpr int eInvalidPointer = int(0xBFF69003u);
constexpr int eInvalidSession = int(0xBFF69004u);
constexpr int eNotConfigured = int(0xBFF69008u);       // acquisition not configured or not started
constexpr int eCameraNotFound = int(0xBFF69009u);
constexpr int eCameraRemoved = int(0xBFF6900Cu);
constexpr int eNotSupported = int(0xBFF6900Fu);        // attribute not supported
constexpr int eTimeout = int(0xBFF69010u);
constexpr int eNotReadable = int(0xBFF69011u);
constexpr int eNotWritable = int(0xBFF69012u);
constexpr int eBufferTooSmall = int(0xBFF69016u);      // more records than the caller's array holds
constexpr int eGrabFailed = int(0xBFF69020u);          // the camera reported a failed frame
constexpr int eInvalidAttributeType = int(0xBFF69023u);

constexpr int cnStringSize = 512;
constexpr quint32 cnBusEthernet = 0x69707634u; // GigE Vision
constexpr quint32 cnBusUsb3 = 0x55534233u;     // USB3 Vision
constexpr quint32 cnBusFireWire = 0x31333934u;

// One enumerated camera.
struct tsCameraInformation
{
    quint32 Type;
    quint32 Version;
    quint32 Flags;
    quint32 SerialNumberHi;
    quint32 SerialNumberLo;
    quint32 BusType;
    char InterfaceName[cnStringSize];
    char VendorName[cnStringSize];
    char ModelName[cnStringSize];
    char CameraFileName[cnStringSize];
    char CameraAttributeURL[cnStringSize];
};

// Value types of attributes.
enum teValueType : int {
    eU32 = 0,     // quint32
    eI64 = 1,     // qint64
    eF64 = 2,     // double
    eString = 3,  // char[cnStringSize], NUL-terminated
    eEnum = 4,    // tsEnumItem (reading); quint32 value (writing)
    eBool = 5,    // quint32, 0 or 1
    eCommand = 6, // quint32; writing executes it
    eBlob = 7,    // not transferable by value
};

// Visibility levels of the attribute enumeration.
enum teVisibility : int { eSimple = 4096, eIntermediate = 8192, eAdvanced = 16384 };

struct tsAttributeInformation
{
    qint32 Type;
    quint32 Readable;
    quint32 Writable;
    char Name[cnStringSize];
};

struct tsEnumItem
{
    quint32 Value;
    quint32 Reserved;
    char Name[cnStringSize];
};

enum teCameraControlMode : int { eController = 0, eListener = 1 };
// eNext: the buffer after the one returned last (the oldest one still in the ring when that was
// overwritten, so the buffer numbers show what was missed).
enum teBufferMode : int { eNext = 0, eLast = 1 };

// A grabbed frame: 8-bit grey, rows pixelsPerLine bytes apart.
struct tsImage
{
    int mnWidth = 0;
    int mnHeight = 0;
    int mnPixelsPerLine = 0;
    std::vector<quint8> mcPixels;
};

// Where the camera service listens, "host:port"; empty or malformed removes it (every camera is then
// not found). False when the text was not an address.
bool setServiceAddress(const QString &arAddress);
QString serviceAddress();
// Longest wait for a connection and for each reply (default 3000 ms), and for a frame (default 5000 ms).
void setReplyTimeout(int anMs);
void setGrabTimeout(int anMs);
// Longest wait for each connection and reply of an open or a close (default 3000 ms, never above the reply
// time-out): a caller that retries gives up on a silent service sooner than on a slow attribute.
void setSessionTimeout(int anMs);

// apCount: the array's capacity in, the number of cameras out; a null array asks for the count only.
int enumerateCameras(tsCameraInformation *apList, quint32 *apCount, bool abConnectedOnly);
// apName: an interface name ("cam0") or "UUID:" and the 16 hexadecimal digits of the serial number.
int openCamera(const char *apName, teCameraControlMode aeMode, tSession *apSession);
int closeCamera(tSession anSession);

int configureAcquisition(tSession anSession, bool abContinuous, quint32 anBufferCount);
int startAcquisition(tSession anSession);
int stopAcquisition(tSession anSession);
int unconfigureAcquisition(tSession anSession);
// Blocks for the next buffer (grab time-out); apImage takes the frame, apActual its buffer number.
int getImage(tSession anSession, tsImage *apImage, teBufferMode aeMode, quint32 *apActual);
// Memory of the caller's for a grabbed frame of anWidth x anHeight bytes: the address of its top row, and in
// arPitch the bytes from one row to the next (negative: the rows go upwards in memory); null refuses the frame
// (eInvalidPointer). Called again when the service reused the slot during the copy.
typedef std::function<uchar *(int anWidth, int anHeight, qptrdiff &arPitch)> tfFrameMemory;
// The same grab copied once, straight out of the shared memory into the caller's memory.
int getImage(tSession anSession, const tfFrameMemory &afMemory, teBufferMode aeMode, quint32 *apActual);

// apValue points to the value of aeType (see teValueType).
int getAttribute(tSession anSession, const char *apName, teValueType aeType, void *apValue);
int getAttributeMinimum(tSession anSession, const char *apName, teValueType aeType, void *apValue);
int getAttributeMaximum(tSession anSession, const char *apName, teValueType aeType, void *apValue);
int getAttributeIncrement(tSession anSession, const char *apName, teValueType aeType, void *apValue);
// apValue points to quint32 (eU32, eEnum, eBool, eCommand), qint64, double or a NUL-terminated string.
int setAttribute(tSession anSession, const char *apName, teValueType aeType, const void *apValue);
// apCount: capacity in, number of attributes out; a null array asks for the count only.
int enumerateAttributes(tSession anSession, tsAttributeInformation *apList, quint32 *apCount, const char *apRoot,
                        teVisibility aeVisibility);
int enumerateAttributeValues(tSession anSession, const char *apName, tsEnumItem *apList, quint32 *apCount);

// Text of a status, NUL-terminated within anSize bytes; eInvalidParameter (buffer left empty) for a
// status this library does not know.
int getErrorString(int anStatus, char *apText, quint32 anSize);
} // namespace tnImaqdx

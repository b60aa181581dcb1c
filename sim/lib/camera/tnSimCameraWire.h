#pragma once

// The simulated camera service speaks the camera library's own framing (one definition, shared); it adds the
// statuses and value types it answers with.
#include "platform/camera/tnCameraWire.h"

namespace tnSimCameraWire
{
using namespace tnCameraWire;

// Statuses the service answers (the library's codes).
enum teStatus : qint32 {
    eOk = 0,
    eInvalidParameter = qint32(0xBFF69002u),
    eNotConfigured = qint32(0xBFF69008u),
    eCameraNotFound = qint32(0xBFF69009u),
    eCameraRemoved = qint32(0xBFF6900Cu),
    eNotSupported = qint32(0xBFF6900Fu),
    eNotReadable = qint32(0xBFF69011u),
    eNotWritable = qint32(0xBFF69012u),
    eGrabFailed = qint32(0xBFF69020u),
    eInvalidAttributeType = qint32(0xBFF69023u),
};

// Attribute value types.
enum teValueType : qint32 { eU32 = 0, eI64 = 1, eF64 = 2, eString = 3, eEnum = 4, eBool = 5, eCommand = 6, eBlob = 7 };
} // namespace tnSimCameraWire

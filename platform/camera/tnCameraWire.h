#pragma once

// Framing between our camera library and a camera service on loopback TCP. Every message is a 16-byte
// header (magic "RZC1", type u16, zero u16, request id u32, payload length u32; little-endian) and the
// payload. A reply carries the request's type with bit 7 set and the request's id, and starts with the
// status (i32). Strings are a u16 length and that many bytes (at most 511).
//
//   control connection (one per session; its end closes the session)
//   Enumerate 0x01     u8 connected only            -> u32 n, n x camera (u32 x 6, 5 strings)
//   Open 0x02          string name, u32 mode        -> u32 token (for the frame connection)
//   Close 0x03                                      -> (status only) the session ends; the camera is free at once
//   GetAttr 0x04       u8 which (0 value, 1 min, 2 max, 3 increment), i32 type, string name -> value
//   SetAttr 0x05       i32 type, string name, value
//   EnumAttrs 0x06     u32 visibility, string root  -> u32 n, n x (i32 type, u32 readable, u32 writable, string)
//   EnumValues 0x07    string name                  -> u32 n, n x (u32 value, string)
//   Configure 0x08     u8 continuous, u32 buffers   -> string shared-memory name, u32 slots, u32 slot size
//   Start 0x09, Stop 0x0A, Unconfigure 0x0B         -> (status only)
//   values: u32 for U32, Bool, Command and (writing) Enum; u32 and string for Enum (reading); i64; f64; string
//
//   frame connection (opened after Open)
//   Attach 0x0C        u32 token                    -> (status only)
//   Frame 0x90 (pushed) u32 buffer number, u32 slot, u32 width, u32 height, u32 stride, u64 sequence
//   FrameError 0x91 (pushed) i32 status, u32 buffer number
//
// Shared memory: slot k starts at k x slot size: u64 sequence (odd while the service writes the slot),
// u32 buffer number, u32 width, u32 height, u32 stride, then from byte cnSlotHeader the rows. A reader
// checks the sequence before and after copying; a change means the slot was reused meanwhile.

#include <QByteArray>
#include <QtEndian>

#include <cstring>

namespace tnCameraWire
{
constexpr quint32 cnMagic = 0x31435A52u; // "RZC1"
constexpr int cnHeaderSize = 16;
constexpr int cnMaxPayload = 1 << 20;
constexpr int cnMaxString = 511;
constexpr int cnSlotHeader = 64;
constexpr quint32 cnMaxSide = 16384;
constexpr quint32 cnMaxSlots = 64;

enum teType : quint16 {
    Enumerate = 0x01,
    Open = 0x02,
    Close = 0x03,
    GetAttr = 0x04,
    SetAttr = 0x05,
    EnumAttrs = 0x06,
    EnumValues = 0x07,
    Configure = 0x08,
    Start = 0x09,
    Stop = 0x0A,
    Unconfigure = 0x0B,
    Attach = 0x0C,
    Frame = 0x90,
    FrameError = 0x91,
};
constexpr quint16 cnReplyBit = 0x80;

inline QByteArray frame(quint16 anType, quint32 anId, const QByteArray &arPayload = QByteArray())
{
    QByteArray cFrame(cnHeaderSize, '\0');
    qToLittleEndian<quint32>(cnMagic, cFrame.data());
    qToLittleEndian<quint16>(anType, cFrame.data() + 4);
    qToLittleEndian<quint32>(anId, cFrame.data() + 8);
    qToLittleEndian<quint32>(quint32(arPayload.size()), cFrame.data() + 12);
    return cFrame + arPayload;
}

// Takes one complete message off the front of arBuffer. 1: one taken; 0: more bytes needed;
// -1: the stream is corrupt.
inline int takeFrame(QByteArray &arBuffer, quint16 &arType, quint32 &arId, QByteArray &arPayload)
{
    if (arBuffer.size() < cnHeaderSize)
        return 0;
    const char *pData = arBuffer.constData();
    if (qFromLittleEndian<quint32>(pData) != cnMagic || qFromLittleEndian<quint16>(pData + 6) != 0)
        return -1;
    const quint32 nLength = qFromLittleEndian<quint32>(pData + 12);
    if (nLength > quint32(cnMaxPayload))
        return -1;
    if (arBuffer.size() < cnHeaderSize + int(nLength))
        return 0;
    arType = qFromLittleEndian<quint16>(pData + 4);
    arId = qFromLittleEndian<quint32>(pData + 8);
    arPayload = arBuffer.mid(cnHeaderSize, int(nLength));
    arBuffer.remove(0, cnHeaderSize + int(nLength));
    return 1;
}

// Appends little-endian values.
class tcWriter
{
public:
    template <typename T> tcWriter &put(T aValue)
    {
        char ac[sizeof(T)];
        qToLittleEndian<T>(aValue, ac);
        mcData.append(ac, int(sizeof(T)));
        return *this;
    }
    tcWriter &putDouble(double adValue)
    {
        quint64 nBits;
        std::memcpy(&nBits, &adValue, sizeof nBits);
        return put<quint64>(nBits);
    }
    tcWriter &putString(const QByteArray &arText)
    {
        const QByteArray cText = arText.left(cnMaxString);
        put<quint16>(quint16(cText.size()));
        mcData.append(cText);
        return *this;
    }
    const QByteArray &data() const { return mcData; }

private:
    QByteArray mcData;
};

// Reads little-endian values with bounds: after the first short read ok() stays false and every value is 0.
class tcReader
{
public:
    explicit tcReader(const QByteArray &arData) : mcData(arData) {}
    template <typename T> T get()
    {
        if (!mbOk || mnPos + int(sizeof(T)) > mcData.size()) {
            mbOk = false;
            return T(0);
        }
        const T nValue = qFromLittleEndian<T>(mcData.constData() + mnPos);
        mnPos += int(sizeof(T));
        return nValue;
    }
    double getDouble()
    {
        const quint64 nBits = get<quint64>();
        double dValue;
        std::memcpy(&dValue, &nBits, sizeof dValue);
        return dValue;
    }
    QByteArray getString()
    {
        const quint16 nLength = get<quint16>();
        if (!mbOk || nLength > cnMaxString || mnPos + nLength > mcData.size()) {
            mbOk = false;
            return QByteArray();
        }
        const QByteArray cText = mcData.mid(mnPos, nLength);
        mnPos += nLength;
        return cText;
    }
    bool ok() const { return mbOk; }
    bool atEnd() const { return mnPos == mcData.size(); }

private:
    const QByteArray &mcData;
    int mnPos = 0;
    bool mbOk = true;
};
} // namespace tnCameraWire

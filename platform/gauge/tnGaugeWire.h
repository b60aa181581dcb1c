#pragma once

// Framing between our gauge library and the simulator's gauge service on loopback TCP. Every message
// is a 12-byte header (magic "RZG1", type, zero, payload length; little-endian) and the payload.
//
//   to the gauge                          payload
//   ReqComms 0x01, ReqUnitInfo 0x02,      none
//   ReqGain 0x03
//   SetChannelGain 0x04                   12-byte channel-gain record
//   SetGain 0x05                          40-byte gain record
//   SetSled 0x06, SetTracer 0x07          1 byte, 0 or 1
//   StartData 0x08                        mask (u16), view channel (i32)
//
//   from the gauge
//   Comms 0x81                            24-byte communications record
//   UnitInfo 0x82                         64-byte unit-information record
//   Gain 0x83                             40-byte gain record
//   Scan 0x84                             8432-byte scan record
//   DebugText 0x85, ErrorText 0x86        text, at most 1024 bytes, no NUL
//
// A payload longer than cnMaxPayload, or a record of the wrong size, is a protocol error: the
// connection is dropped.

#include <QByteArray>
#include <QtEndian>

namespace tnGaugeWire
{
constexpr quint32 cnMagic = 0x31475A52u; // "RZG1"
constexpr int cnHeaderSize = 12;
constexpr int cnMaxPayload = 16384;
constexpr int cnMaxText = 1024;

enum teType : quint16 {
    ReqComms = 0x01,
    ReqUnitInfo = 0x02,
    ReqGain = 0x03,
    SetChannelGain = 0x04,
    SetGain = 0x05,
    SetSled = 0x06,
    SetTracer = 0x07,
    StartData = 0x08,
    Comms = 0x81,
    UnitInfo = 0x82,
    Gain = 0x83,
    Scan = 0x84,
    DebugText = 0x85,
    ErrorText = 0x86,
};

inline QByteArray frame(quint16 anType, const QByteArray &arPayload = QByteArray())
{
    QByteArray cFrame(cnHeaderSize, '\0');
    qToLittleEndian<quint32>(cnMagic, cFrame.data());
    qToLittleEndian<quint16>(anType, cFrame.data() + 4);
    qToLittleEndian<quint32>(quint32(arPayload.size()), cFrame.data() + 8);
    return cFrame + arPayload;
}

// Takes one complete message off the front of arBuffer. 1: one taken; 0: more bytes needed;
// -1: the stream is corrupt.
inline int takeFrame(QByteArray &arBuffer, quint16 &arType, QByteArray &arPayload)
{
    if (arBuffer.size() < cnHeaderSize)
        return 0;
    const char *pData = arBuffer.constData();
    if (qFromLittleEndian<quint32>(pData) != cnMagic || qFromLittleEndian<quint16>(pData + 6) != 0)
        return -1;
    const quint32 nLength = qFromLittleEndian<quint32>(pData + 8);
    if (nLength > quint32(cnMaxPayload))
        return -1;
    if (arBuffer.size() < cnHeaderSize + int(nLength))
        return 0;
    arType = qFromLittleEndian<quint16>(pData + 4);
    arPayload = arBuffer.mid(cnHeaderSize, int(nLength));
    arBuffer.remove(0, cnHeaderSize + int(nLength));
    return 1;
}
} // namespace tnGaugeWire

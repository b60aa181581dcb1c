#pragma once

// Framing between our gauge library and the simulator's gauge service on loopback TCP. Every message
// is a 12-byte header (magic "RZG2", type, checksum, payload length; little-endian) and the payload.
// The checksum is the CRC-16/CCITT-FALSE of the header without its checksum field (bytes 0-5 and 8-11)
// followed by the payload, so that a frame made of the halves of two (a short write) never passes.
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
// A wrong magic or checksum, a payload longer than cnMaxPayload, or a record of the wrong size, is a
// protocol error: the connection is dropped.

#include <QByteArray>
#include <QtEndian>

#include <array>

namespace tnGaugeWire
{
constexpr quint32 cnMagic = 0x32475A52u; // "RZG2"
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

namespace detail
{
constexpr std::array<quint16, 256> crcTable()
{
    std::array<quint16, 256> aTable{};
    for (int n = 0; n < 256; ++n) {
        quint16 nCrc = quint16(n << 8);
        for (int b = 0; b < 8; ++b)
            nCrc = (nCrc & 0x8000) ? quint16((nCrc << 1) ^ 0x1021) : quint16(nCrc << 1);
        aTable[size_t(n)] = nCrc;
    }
    return aTable;
}
constexpr std::array<quint16, 256> caCrcTable = crcTable();

inline quint16 crc(quint16 anCrc, const char *apData, int anSize)
{
    for (int n = 0; n < anSize; ++n)
        anCrc = quint16((anCrc << 8) ^ caCrcTable[size_t(((anCrc >> 8) ^ quint8(apData[n])) & 0xFF)]);
    return anCrc;
}
} // namespace detail

// Checksum of a frame whose header starts at apHeader and whose payload follows it.
inline quint16 checksum(const char *apHeader, const char *apPayload, int anPayloadSize)
{
    quint16 nCrc = detail::crc(0xFFFF, apHeader, 6);
    nCrc = detail::crc(nCrc, apHeader + 8, 4);
    return detail::crc(nCrc, apPayload, anPayloadSize);
}

inline QByteArray frame(quint16 anType, const QByteArray &arPayload = QByteArray())
{
    QByteArray cFrame(cnHeaderSize, '\0');
    qToLittleEndian<quint32>(cnMagic, cFrame.data());
    qToLittleEndian<quint16>(anType, cFrame.data() + 4);
    qToLittleEndian<quint32>(quint32(arPayload.size()), cFrame.data() + 8);
    qToLittleEndian<quint16>(checksum(cFrame.constData(), arPayload.constData(), arPayload.size()), cFrame.data() + 6);
    return cFrame + arPayload;
}

// Takes one complete message off the front of arBuffer. 1: one taken; 0: more bytes needed;
// -1: the stream is corrupt.
inline int takeFrame(QByteArray &arBuffer, quint16 &arType, QByteArray &arPayload)
{
    if (arBuffer.size() < cnHeaderSize)
        return 0;
    const char *pData = arBuffer.constData();
    if (qFromLittleEndian<quint32>(pData) != cnMagic)
        return -1;
    const quint32 nLength = qFromLittleEndian<quint32>(pData + 8);
    if (nLength > quint32(cnMaxPayload))
        return -1;
    if (arBuffer.size() < cnHeaderSize + int(nLength))
        return 0;
    if (qFromLittleEndian<quint16>(pData + 6) != checksum(pData, pData + cnHeaderSize, int(nLength)))
        return -1;
    arType = qFromLittleEndian<quint16>(pData + 4);
    arPayload = arBuffer.mid(cnHeaderSize, int(nLength));
    arBuffer.remove(0, cnHeaderSize + int(nLength));
    return 1;
}
} // namespace tnGaugeWire

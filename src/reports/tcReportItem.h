#pragma once

#include <QtGlobal>

class QDataStream;

// The report journal's record conventions that embedded measurement records rely on. The report
// tree itself grows here.
class tcReportItem
{
public:
    static constexpr quint32 snMagic = 0x67122112;
    static constexpr qint32 snDSVersion = 17; // QDataStream::Qt_5_6
    static constexpr quint32 snHdrVersion = 0x01000000;

    // Journal streams: version 17, big-endian, 64-bit doubles.
    static void prepareStream(QDataStream &arStream);

    // The 16-byte header in front of every journal record.
    struct tsHeader
    {
        quint32 mnMagic = snMagic;
        qint32 mnDSVersion = snDSVersion;
        quint32 mnHdrVersion = snHdrVersion;
        qint32 meType = 0;

        void write(QDataStream &arStream) const;
        // Throws tcReadException, with the stream's status set to ReadCorruptData, at the first bad field.
        void read(QDataStream &arStream);
    };
};

/*
 * Reads strings and times from a stream whose content may be damaged. Lengths are held against the
 * bytes left before memory is allocated, and times are checked after Qt has parsed them. A failure
 * shows both in the return value and in the stream's status, so a caller that reads several values
 * can test the status afterwards.
 */
#include "core/tnDataStream.h"

#include <QSysInfo>
#include <QTimeZone>

namespace tnDataStream
{
// This only answers the question and leaves the stream's status alone; a caller that gets false
// sets ReadCorruptData itself.
bool countFits(QDataStream &arStream, quint64 anCount, qint64 anElementBytes)
{
    QIODevice *pDevice = arStream.device();
    if (!pDevice || pDevice->isSequential())
        return true;
    const qint64 nLeft = std::max<qint64>(0, pDevice->bytesAvailable());
    if (anElementBytes <= 0)
        return true;
    // Dividing avoids the overflow that multiplying a huge count could cause. With 20 bytes left
    // and 8 per element, 20 / 8 gives 2, so a count of 3 is refused.
    return anCount <= quint64(nLeft / anElementBytes);
}

bool readString(QDataStream &arStream, QString &arString)
{
    arString.clear();
    if (arStream.version() < QDataStream::Qt_4_0) {
        arStream >> arString;
        return arStream.status() == QDataStream::Ok;
    }
    quint32 nBytes = 0;
    arStream >> nBytes;
    if (arStream.status() != QDataStream::Ok)
        return false;
    // This marker is an odd number, so it must be tested before the length check below, which
    // would refuse it as corrupt.
    if (nBytes == 0xffffffffu) {
        arString = QString(); // null string
        return true;
    }
    // A UTF-16 unit takes two bytes, so an odd length cannot be right.
    if ((nBytes & 1u) || nBytes > quint32(INT_MAX) || !countFits(arStream, nBytes, 1)) {
        arStream.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    // Sequential devices: grow in steps so that a wild length costs no more than the data that arrives.
    const int nUnits = int(nBytes / 2);
    QString cText;
    int nDone = 0;
    while (nDone < nUnits) {
        const int nStep = std::min(nUnits - nDone, 1 << 20);
        cText.resize(nDone + nStep);
        const int nWant = nStep * 2;
        if (arStream.readRawData(reinterpret_cast<char *>(cText.data() + nDone), nWant) != nWant) {
            arStream.setStatus(QDataStream::ReadPastEnd);
            return false;
        }
        nDone += nStep;
    }
    const bool bBig = arStream.byteOrder() == QDataStream::BigEndian;
    // On a little-endian machine the big-endian bytes 00 41 are read as 0x4100 and swapped to
    // 0x0041, the letter A.
    if (bBig != (QSysInfo::ByteOrder == QSysInfo::BigEndian)) {
        ushort *pUnits = reinterpret_cast<ushort *>(cText.data());
        for (int i = 0; i < nUnits; ++i)
            pUnits[i] = ushort((pUnits[i] >> 8) | (pUnits[i] << 8));
    }
    // A length of zero gives an empty string that is not null, keeping it distinct from the null
    // marker.
    arString = nUnits == 0 ? QString(QLatin1String("")) : cText;
    return true;
}

bool validDateTime(const QDateTime &arTime)
{
    switch (arTime.timeSpec()) {
    case Qt::LocalTime:
    case Qt::UTC:
    case Qt::OffsetFromUTC:
        return true;
    case Qt::TimeZone:
        return arTime.timeZone().isValid();
    }
    return false;
}

bool readDateTime(QDataStream &arStream, QDateTime &arTime)
{
    // Reading into a local leaves the caller's value untouched on failure.
    QDateTime cTime;
    arStream >> cTime;
    if (arStream.status() != QDataStream::Ok)
        return false;
    if (!validDateTime(cTime)) {
        arStream.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    arTime = cTime;
    return true;
}
} // namespace tnDataStream

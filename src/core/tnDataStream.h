#pragma once

#include <QDataStream>
#include <QDateTime>
#include <QIODevice>
#include <QMap>
#include <QString>
#include <QVector>

#include <algorithm>
#include <climits>

// Container reads that trust no count from the stream: a count that cannot fit in the bytes left is
// corrupt data (never an allocation), and a failure mid-way leaves the container empty.
namespace tnDataStream
{
// Bytes one double takes at the stream's precision.
inline qint64 doubleBytes(const QDataStream &arStream)
{
    return arStream.floatingPointPrecision() == QDataStream::SinglePrecision ? 4 : 8;
}

// False (and the status set to ReadCorruptData) when anCount elements of at least anElementBytes each
// cannot be in what is left of a random-access device. Sequential devices cannot tell; their reads
// fail at the end of the data instead, and the readers below never reserve much ahead.
bool countFits(QDataStream &arStream, quint64 anCount, qint64 anElementBytes);

// Reserve no more than this many elements ahead of the data actually read.
constexpr int cnReserveLimit = 4096;

template <typename T>
bool readVector(QDataStream &arStream, QVector<T> &arVector, qint64 anElementBytes)
{
    arVector.clear();
    quint32 nCount = 0;
    arStream >> nCount;
    if (arStream.status() != QDataStream::Ok)
        return false;
    if (nCount > quint32(INT_MAX) || !countFits(arStream, nCount, anElementBytes)) {
        arStream.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    arVector.reserve(int(std::min<quint32>(nCount, cnReserveLimit)));
    for (quint32 i = 0; i < nCount; ++i) {
        T cValue;
        arStream >> cValue;
        if (arStream.status() != QDataStream::Ok) {
            arVector.clear();
            return false;
        }
        arVector.append(cValue);
    }
    return true;
}

// A QString in the stream's form, its byte length checked against the data left.
bool readString(QDataStream &arStream, QString &arString);

// False for a time that cannot be written again: a spec Qt does not know or a zone it cannot find (writing
// an unknown zone crashes inside Qt). A null time is valid.
bool validDateTime(const QDateTime &arTime);
// Reads a QDateTime; an invalid one (above) is corrupt data and leaves arTime as it was.
bool readDateTime(QDataStream &arStream, QDateTime &arTime);

template <typename T>
void readOne(QDataStream &arStream, T &arValue)
{
    arStream >> arValue;
}

inline void readOne(QDataStream &arStream, QString &arValue)
{
    readString(arStream, arValue);
}

template <typename K, typename V>
bool readMap(QDataStream &arStream, QMap<K, V> &arMap, qint64 anEntryBytes)
{
    arMap.clear();
    quint32 nCount = 0;
    arStream >> nCount;
    if (arStream.status() != QDataStream::Ok)
        return false;
    if (!countFits(arStream, nCount, anEntryBytes)) {
        arStream.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    for (quint32 i = 0; i < nCount; ++i) {
        K cKey;
        V cValue;
        readOne(arStream, cKey);
        readOne(arStream, cValue);
        if (arStream.status() != QDataStream::Ok) {
            arMap.clear();
            return false;
        }
        arMap.insert(cKey, cValue); // a repeated key keeps the last value
    }
    return true;
}
} // namespace tnDataStream

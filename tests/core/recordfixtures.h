/*
 * Builds measurement records with known values, writes them as stream bytes and describes in JSON
 * what those bytes must hold, so that a Python script can compare the two. fullRecord supplies the
 * input, toJournalBytes serializes it through the record's own stream operator, and
 * expectedStreamForm derives the expectation from the fields instead. Tests can exchange both with
 * the script as files and judge the result by runCodec's exit code. The functions are inline, so
 * several test programs can include the header.
 */
#pragma once
// Shared by the record tests of this folder: fixtures and the independent Python reader/writer.

#include <QByteArray>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtEndian>

#include "core/tcMeasurement.h"
#include "reports/tcReportItem.h"

namespace recordfixtures
{
inline QString codecScript()
{
    return QStringLiteral(RIZE4_TESTS_DIR "/core/record_codec.py");
}

// Runs the Python codec; returns its exit code (-1 when it did not finish) and its output.
inline int runCodec(const QStringList &arArgs, QString *apOutput)
{
    // Merged channels put the script's error messages into the same text as its normal output, so
    // a failed check can show them.
    QProcess cProcess;
    cProcess.setProcessChannelMode(QProcess::MergedChannels);
    cProcess.start(QStringLiteral(RIZE4_PYTHON), QStringList() << codecScript() << arArgs);
    // The limit is two minutes. A false result also covers a process that never started. After
    // kill, the second wait lets the process end before cProcess is destroyed. apOutput stays
    // untouched on this path.
    if (!cProcess.waitForFinished(120000)) {
        cProcess.kill();
        cProcess.waitForFinished();
        return -1;
    }
    if (apOutput)
        *apOutput = QString::fromUtf8(cProcess.readAll());
    // An exit code means something only after a normal exit, so a crash is reported as -1 too.
    return cProcess.exitStatus() == QProcess::NormalExit ? cProcess.exitCode() : -1;
}

inline bool writeFile(const QString &arPath, const QByteArray &arData)
{
    QFile cFile(arPath);
    // Opening for writing truncates an older file. A write shorter than arData counts as failure.
    return cFile.open(QIODevice::WriteOnly) && cFile.write(arData) == arData.size();
}

inline QByteArray readFile(const QString &arPath)
{
    QFile cFile(arPath);
    // A file that cannot be opened and an empty file both give an empty array; a caller that must
    // tell them apart has to check for itself.
    return cFile.open(QIODevice::ReadOnly) ? cFile.readAll() : QByteArray();
}

inline QByteArray toJournalBytes(const QList<const tcMeasurement *> &arRecords)
{
    QByteArray cBytes;
    QDataStream cStream(&cBytes, QIODevice::WriteOnly);
    // Must come before the first record, because stream settings affect only what is written after
    // them.
    tcReportItem::prepareStream(cStream);
    // The records follow each other with no count or separator added here. Each pointer is
    // dereferenced, so none may be null.
    for (const tcMeasurement *pRecord : arRecords)
        cStream << *pRecord;
    return cBytes;
}

// A computed record in which every streamed value is distinct, so that a value's bytes locate it.
inline tcMeasurement fullRecord()
{
    tcMeasurement cRecord(tcMeasurement::eFinal);
    // Must not be 0: expectedStreamForm reduces a record with status 0 to magic, version and
    // marker.
    cRecord.meStatus = 1;
    cRecord.mnIndex = 4;
    cRecord.mnBlockId = 2;
    cRecord.mnSequence = 0;
    cRecord.mvReservedPoints = {QPointF(0.515625, -0.25)};
    cRecord.mvActivePeaks = {QPointF(1.0625, 1200.0), QPointF(1.5625, 900.5), QPointF(2.703125, 640.25)};
    cRecord.mvTempValues = {{1, 35.0}, {2, 34.9}, {8, 21.125}};
    cRecord.mcTimestamp = QDateTime(QDate(2026, 12, 17), QTime(10, 11, 12, 345), Qt::LocalTime);
    cRecord.mcPosition = QPointF(1.5, -2.5);
    cRecord.mnLensRI = 1.4321;
    cRecord.mnSalineRI = 1.3345;
    cRecord.mnLensCT = 0.0875;
    // expectedStreamForm has no entry for this value, nor for mvOpdMap below; of the two sag
    // values it lists only mnPSag.
    cRecord.mnRawPSag = 3.5;
    cRecord.mnPSag = 3.456;
    tcEllipse cMain(QPointF(1.25, -0.75), 12.5, 6.0, 5.9);
    cMain.mvVertexX = {7.25, 8.25, 9.25};
    cMain.mvVertexY = {-7.25, -8.25, -9.25};
    cMain.mvPoints = {QPointF(3, 4)};
    // The smaller ellipse goes in first, so the order comes out right only if setEllipse sorts.
    // expectedStreamForm relies on this when it takes the first entry as the main ellipse.
    cRecord.setEllipse(tcEllipse(QPointF(0.125, 0.375), 3.5, 5.0, 4.875), 0);
    cRecord.setEllipse(cMain, 1); // sorts: the larger becomes the main ellipse
    cRecord.mnOOR = 0.2;
    cRecord.mnBCE = 8.6;
    cRecord.mnEdgeFlat = 0.05;
    cRecord.mvOpdMap = {{QStringLiteral("OPD1"), 0.5}};
    cRecord.mvOpdList = {0.53125, 1.140625};
    // The bytes C2 B5 are one character in UTF-8, so the comment covers text outside ASCII as well
    // as a line break.
    cRecord.mcComment = QString::fromUtf8("Lens \xc2\xb5 1\nsecond line");
    cRecord.mnFitScore = 97.5;
    cRecord.setLensDiameters({14.1, 11.2, 13.0});
    cRecord.mvLayerThicknesses = {0.046875, 0.0390625};
    return cRecord;
}

inline QJsonArray points(const QVector<QPointF> &arPoints)
{
    QJsonArray cArray;
    for (const QPointF &rPoint : arPoints)
        cArray.append(QJsonArray{rPoint.x(), rPoint.y()});
    return cArray;
}

inline QJsonArray doubles(const QVector<double> &arValues)
{
    QJsonArray cArray;
    for (double nValue : arValues)
        cArray.append(nValue);
    return cArray;
}

// The order is centre x, centre y, angle, major, minor. The main ellipse and the ellipse list both
// use it, so a change here alters both expectations.
inline QJsonArray geometry(const tcEllipse &arEllipse)
{
    return QJsonArray{arEllipse.mcCenter.x(), arEllipse.mcCenter.y(), arEllipse.mnAngle, arEllipse.mnMajor,
                      arEllipse.mnMinor};
}

// What a record's stream form must hold, from the record's values (not from our writer).
inline QJsonObject expectedStreamForm(const tcMeasurement &arRecord)
{
    // JSON numbers are held as doubles, which represent every 32-bit integer exactly; 0x10007
    // appears as 65543.
    QJsonObject cObject{{"magic", double(tcMeasurement::cnMagicBean)}, {"version", double(0x10007)}};
    // An empty record ends after marker 0, so its other fields are not expected even if they are
    // set.
    if (arRecord.meStatus == 0) {
        cObject.insert("marker", 0);
        return cObject;
    }
    cObject.insert("marker", 208);
    cObject.insert("type", arRecord.meType);
    cObject.insert("status", arRecord.meStatus);
    cObject.insert("index", arRecord.mnIndex);
    cObject.insert("blockId", arRecord.mnBlockId);
    cObject.insert("sequence", arRecord.mnSequence);
    cObject.insert("reservedPoints", points(arRecord.mvReservedPoints));
    cObject.insert("activePeaks", points(arRecord.mvActivePeaks));
    // JSON object keys are strings, so fullRecord's temperatures become "1": 35.0, "2": 34.9 and
    // "8": 21.125.
    QJsonObject cTemps;
    for (auto it = arRecord.mvTempValues.constBegin(); it != arRecord.mvTempValues.constEnd(); ++it)
        cTemps.insert(QString::number(it.key()), it.value());
    cObject.insert("tempValues", cTemps);
    // Converted first, so that day and milliseconds both refer to local time, which is what
    // timeSpec 0 stands for in Qt. For fullRecord, 10:11:12.345 gives 36672345 ms since midnight.
    const QDateTime cLocal = arRecord.mcTimestamp.toLocalTime();
    cObject.insert("timestamp", QJsonObject{{"jd", double(cLocal.date().toJulianDay())},
                                            {"ms", cLocal.time().msecsSinceStartOfDay()},
                                            {"timeSpec", 0}});
    cObject.insert("lensRI", arRecord.mnLensRI);
    cObject.insert("salineRI", arRecord.mnSalineRI);
    cObject.insert("lensCT", arRecord.mnLensCT);
    cObject.insert("psag", arRecord.mnPSag);
    // Without ellipses a default-constructed one supplies the geometry and vertex lists, while the
    // "ellipses" array below stays empty.
    const tcEllipse cMain = arRecord.mvEllipses.isEmpty() ? tcEllipse() : arRecord.mvEllipses.first();
    cObject.insert("ellipse", geometry(cMain));
    cObject.insert("oor", arRecord.mnOOR);
    cObject.insert("bce", arRecord.mnBCE);
    cObject.insert("edgeFlat", arRecord.mnEdgeFlat);
    cObject.insert("opdList", doubles(arRecord.mvOpdList));
    // A null string is expected as JSON null and an empty one as "", because QDataStream writes
    // the two differently.
    cObject.insert("comment", arRecord.mcComment.isNull() ? QJsonValue() : QJsonValue(arRecord.mcComment));
    // A constant, not taken from the record.
    cObject.insert("oldDiameter", 0.0);
    cObject.insert("fitScore", arRecord.mnFitScore);
    cObject.insert("vertexX", doubles(cMain.mvVertexX));
    cObject.insert("vertexY", doubles(cMain.mvVertexY));
    cObject.insert("lensDiameters", doubles(arRecord.mvLensDiameters));
    cObject.insert("layerThicknesses", doubles(arRecord.mvLayerThicknesses));
    // The main ellipse appears twice in the form: alone under "ellipse" and again as the first
    // entry here.
    QJsonArray cEllipses;
    for (const tcEllipse &rEllipse : arRecord.mvEllipses)
        cEllipses.append(geometry(rEllipse));
    cObject.insert("ellipses", cEllipses);
    return cObject;
}

inline QByteArray bigEndianDouble(double anValue)
{
    quint64 nBits;
    // Copies the bit pattern rather than converting the number. For example, 1.5 gives the bytes
    // 3F F8 followed by six zero bytes.
    memcpy(&nBits, &anValue, sizeof nBits);
    QByteArray cBytes(8, Qt::Uninitialized);
    qToBigEndian(nBits, cBytes.data());
    return cBytes;
}

inline void putBigEndian32(QByteArray &arBytes, int anOffset, quint32 anValue)
{
    // Overwrites four bytes in place without changing the size, so anOffset + 4 must not exceed
    // it. The value 208 becomes 00 00 00 D0.
    qToBigEndian(anValue, arBytes.data() + anOffset);
}
} // namespace recordfixtures

// The measurement record's stream form: written bytes checked by an independent Python reader, old
// versions made by an independent Python writer read back, and malformed data refused safely.

#include <QBuffer>
#include <QTime>

#include <cmath>
#include <QTemporaryDir>
#include <QtTest>

#include "core/tcMeasurement.h"
#include "recordfixtures.h"
#include "reports/tcReportItem.h"

using namespace recordfixtures;

namespace
{
// A device that cannot tell how much data is left, like a socket.
class tcSequentialBytes : public QIODevice
{
public:
    // Opens the device at once, so a stream can read from it straight after construction. The
    // bytes are held as a member and need not outlive the caller's array.
    explicit tcSequentialBytes(const QByteArray &arData) : mcData(arData) { open(QIODevice::ReadOnly); }
    // For a sequential device QIODevice reports only what it has already buffered as available, so
    // a reader cannot compare a stored count with the bytes that are left.
    bool isSequential() const override { return true; }

protected:
    // Hands out at most what remains and moves mnPos by the same amount, so mnPos cannot pass the
    // end. At the end it returns 0, which the stream meets as a short read.
    qint64 readData(char *apData, qint64 anMax) override
    {
        const qint64 nCount = qMin<qint64>(anMax, mcData.size() - mnPos);
        memcpy(apData, mcData.constData() + mnPos, size_t(nCount));
        mnPos += nCount;
        return nCount;
    }
    // QIODevice requires this override; -1 reports an error, as the device is for reading only.
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray mcData;
    qint64 mnPos = 0;
};

// Reads one record from the start of the bytes and returns the stream's status. Bytes after that
// record are not looked at. The record is the caller's, so a test can also check what a refused
// read left in it.
QDataStream::Status readInto(const QByteArray &arBytes, tcMeasurement &arRecord)
{
    // QBuffer needs a pointer to an array that is not const, hence the local copy.
    QByteArray cBytes = arBytes;
    QBuffer cBuffer(&cBytes);
    cBuffer.open(QIODevice::ReadOnly);
    QDataStream cStream(&cBuffer);
    tcReportItem::prepareStream(cStream);
    cStream >> arRecord;
    return cStream.status();
}

// Finds a byte pattern that must occur exactly once. Tests step back from it to the count in front
// of a list, so a fixture value that turns up twice would make the offset ambiguous and trips the
// assertion.
int offsetOf(const QByteArray &arBytes, const QByteArray &arNeedle)
{
    const int nAt = arBytes.indexOf(arNeedle);
    Q_ASSERT(nAt >= 0 && arBytes.indexOf(arNeedle, nAt + 1) < 0);
    return nAt;
}

// Compares the five streamed numbers of an outline, not its points or vertex lists, which callers
// check themselves. A failed QCOMPARE returns from this helper only; the test is marked as failed,
// but the caller goes on.
void compareGeometry(const tcEllipse &arActual, const tcEllipse &arExpected)
{
    QCOMPARE(arActual.mcCenter, arExpected.mcCenter);
    QCOMPARE(arActual.mnAngle, arExpected.mnAngle);
    QCOMPARE(arActual.mnMajor, arExpected.mnMajor);
    QCOMPARE(arActual.mnMinor, arExpected.mnMinor);
}

// A missing key or a value that is not an array gives an empty list, because toArray() then
// returns an empty array.
QVector<double> jsonDoubles(const QJsonValue &arValue)
{
    QVector<double> vValues;
    for (const QJsonValue &rValue : arValue.toArray())
        vValues.append(rValue.toDouble());
    return vValues;
}

// Each point is stored as a two-element array, x first: [1.5, 2] becomes QPointF(1.5, 2).
QVector<QPointF> jsonPoints(const QJsonValue &arValue)
{
    QVector<QPointF> vPoints;
    for (const QJsonValue &rValue : arValue.toArray())
        vPoints.append(QPointF(rValue.toArray().at(0).toDouble(), rValue.toArray().at(1).toDouble()));
    return vPoints;
}
} // namespace

// QtTest runs each private slot as a test, and a slot with the suffix _data supplies the rows for
// the slot of the same name. The tests share no members: each builds its own records and bytes, so
// their order does not matter.
class tst_MeasurementStream : public QObject
{
    Q_OBJECT

private slots:
    void rawRecordIsTwelveBytes();
    void independentReaderDecodesWrittenRecords();
    void roundTripKeepsStreamedFields();
    void legacyVersionsRead_data();
    void legacyVersionsRead();
    void legacyMapCountsBounded();
    void wrongMagicIsRefused();
    void unknownVersionIsRefused_data();
    void unknownVersionIsRefused();
    void hugeCountIsCorruptNotAllocated_data();
    void hugeCountIsCorruptNotAllocated();
    void hugeCountOnSequentialDevice();
    void everyTruncationFails();
    void unwritableValuesAreCorrupt_data();
    void unwritableValuesAreCorrupt();
    void failedStreamIsNotRead();
};

void tst_MeasurementStream::rawRecordIsTwelveBytes()
{
    // A record with status 0 is written as its header alone, whatever its other fields hold.
    tcMeasurement cRaw(tcMeasurement::eNone);
    cRaw.mnLensCT = 1.0; // ignored: status 0 carries nothing
    const QByteArray cBytes = toJournalBytes({&cRaw});
    // Three big-endian words of four bytes: the magic number, the version 0x10007 and the status
    // 0.
    QCOMPARE(cBytes, QByteArray::fromHex("67121146" "00010007" "00000000"));

    tcMeasurement cFresh(tcMeasurement::eNone);
    // Copied rather than constructed a second time, so the expected time stamp is the very one
    // cFresh had before the read.
    const tcMeasurement cBefore = cFresh;
    QCOMPARE(readInto(cBytes, cFresh), QDataStream::Ok);
    QCOMPARE(cFresh.meStatus, 0);
    QCOMPARE(cFresh.mnLensCT, 0.0);
    QCOMPARE(cFresh.mnIndex, -1);
    QCOMPARE(cFresh.mcTimestamp, cBefore.mcTimestamp);
    QVERIFY(cFresh.mvEllipses.isEmpty());
    QVERIFY(cFresh.mvLensDiameters.isEmpty());
}

// Writes four records back to back and lets the Python reader compare them with their JSON
// description. With short and long records mixed, one byte too many or too few in a record would
// shift all that follow it.
void tst_MeasurementStream::independentReaderDecodesWrittenRecords()
{
    QTemporaryDir cDir;
    QVERIFY(cDir.isValid());
    const tcMeasurement cRaw(tcMeasurement::eNone);
    const tcMeasurement cFull = fullRecord();
    tcMeasurement cBare(tcMeasurement::eAverage); // computed, but every list empty and no ellipse
    cBare.meStatus = 1;
    // QDataStream writes a null string differently from an empty one: the length 0xffffffff
    // instead of 0.
    cBare.mcComment = QString();
    const QByteArray cBytes = toJournalBytes({&cRaw, &cFull, &cBare, &cRaw});

    QJsonArray cExpected{expectedStreamForm(cRaw), expectedStreamForm(cFull), expectedStreamForm(cBare),
                         expectedStreamForm(cRaw)};
    const QString cBin = cDir.filePath("records.bin");
    const QString cJson = cDir.filePath("records.json");
    QVERIFY(writeFile(cBin, cBytes));
    QVERIFY(writeFile(cJson, QJsonDocument(cExpected).toJson()));
    QString cOutput;
    const int nExit = runCodec({"decode-measurements", cBin, cJson}, &cOutput);
    // The codec reports its verdict through the exit code; its output becomes the failure message.
    QVERIFY2(nExit == 0, qPrintable(cOutput));
}

// Writes the full record, reads it into an empty one and compares field by field, then compares
// the bytes of a second writing.
void tst_MeasurementStream::roundTripKeepsStreamedFields()
{
    const tcMeasurement cOriginal = fullRecord();
    tcMeasurement cBack(tcMeasurement::eNone);
    QCOMPARE(readInto(toJournalBytes({&cOriginal}), cBack), QDataStream::Ok);

    QCOMPARE(cBack.meType, cOriginal.meType);
    QCOMPARE(cBack.meStatus, 1);
    QCOMPARE(cBack.mnIndex, cOriginal.mnIndex);
    QCOMPARE(cBack.mnBlockId, cOriginal.mnBlockId);
    QCOMPARE(cBack.mnSequence, cOriginal.mnSequence);
    QCOMPARE(cBack.mvReservedPoints, cOriginal.mvReservedPoints);
    QCOMPARE(cBack.mvActivePeaks, cOriginal.mvActivePeaks);
    QCOMPARE(cBack.mvTempValues, cOriginal.mvTempValues);
    QCOMPARE(cBack.mcTimestamp, cOriginal.mcTimestamp);
    // QCOMPARE on single doubles allows a small relative difference. The byte comparison at the
    // end of this test is what shows that the values come back exactly.
    QCOMPARE(cBack.mnLensRI, cOriginal.mnLensRI);
    QCOMPARE(cBack.mnSalineRI, cOriginal.mnSalineRI);
    QCOMPARE(cBack.mnLensCT, cOriginal.mnLensCT);
    QCOMPARE(cBack.mnPSag, cOriginal.mnPSag);
    QCOMPARE(cBack.mnOOR, cOriginal.mnOOR);
    QCOMPARE(cBack.mnBCE, cOriginal.mnBCE);
    QCOMPARE(cBack.mnEdgeFlat, cOriginal.mnEdgeFlat);
    QCOMPARE(cBack.mvOpdList, cOriginal.mvOpdList);
    QCOMPARE(cBack.mcComment, cOriginal.mcComment);
    QCOMPARE(cBack.mnFitScore, cOriginal.mnFitScore);
    QCOMPARE(cBack.mvLayerThicknesses, cOriginal.mvLayerThicknesses);
    // Kept smallest first, whatever order they were set in.
    QCOMPARE(cBack.mvLensDiameters, (QVector<double>{11.2, 13.0, 14.1}));
    // The size must be checked before the loop, since at(i) needs both outlines to be there.
    QCOMPARE(cBack.mvEllipses.size(), 2);
    for (int i = 0; i < 2; ++i) {
        compareGeometry(cBack.mvEllipses.at(i), cOriginal.mvEllipses.at(i));
        QVERIFY(cBack.mvEllipses.at(i).mvPoints.empty());
    }
    // The edge points stay with the main outline; the other outline has none.
    QCOMPARE(cBack.mvEllipses.at(0).mvVertexX, cOriginal.mvEllipses.at(0).mvVertexX);
    QCOMPARE(cBack.mvEllipses.at(0).mvVertexY, cOriginal.mvEllipses.at(0).mvVertexY);
    QVERIFY(cBack.mvEllipses.at(1).mvVertexX.isEmpty());
    QVERIFY(cBack.mvEllipses.at(1).mvVertexY.isEmpty());
    // Not streamed: back at their initial values.
    QCOMPARE(cBack.mcPosition, QPointF(0, 0));
    QCOMPARE(cBack.mnRawPSag, 0.0);
    QVERIFY(cBack.mpDataZar.isNull());
    QVERIFY(cBack.mvOpdMap.isEmpty());

    // Written again, the record gives the same bytes apart from the re-sorted diameters.
    tcMeasurement cSorted = cOriginal;
    // The writer keeps the order of the list and the reader sorts it, so the original has to be
    // sorted before the bytes can match.
    std::sort(cSorted.mvLensDiameters.begin(), cSorted.mvLensDiameters.end());
    QCOMPARE(toJournalBytes({&cBack}), toJournalBytes({&cSorted}));
}

void tst_MeasurementStream::legacyVersionsRead_data()
{
    QTest::addColumn<quint32>("version");
    QTest::newRow("0x10001 OPD map to OPD12, no diameter") << quint32(0x10001);
    QTest::newRow("0x10003 OPD map, vertex lists") << quint32(0x10003);
    QTest::newRow("0x10004 OPD list, one diameter") << quint32(0x10004);
}

// The codec writes a record in the old version together with a JSON file of the values it stored.
// The record read back is compared with that JSON, and fields younger than the version are
// compared with their defaults.
void tst_MeasurementStream::legacyVersionsRead()
{
    QFETCH(quint32, version);
    QTemporaryDir cDir;
    QVERIFY(cDir.isValid());
    const QString cBin = cDir.filePath("legacy.bin");
    const QString cJson = cDir.filePath("legacy.json");
    QString cOutput;
    // The number is formatted in base 16 to give the codec an argument such as 0x10003.
    const int nExit = runCodec({"encode-legacy", QStringLiteral("0x%1").arg(version, 0, 16), cBin, cJson}, &cOutput);
    QVERIFY2(nExit == 0, qPrintable(cOutput));
    const QJsonObject cStored = QJsonDocument::fromJson(readFile(cJson)).object();
    // Unreadable JSON would give an empty object, and its missing keys would read as zeros that
    // could match default fields by chance.
    QVERIFY(!cStored.isEmpty());

    tcMeasurement cRecord(tcMeasurement::eNone);
    QCOMPARE(readInto(readFile(cBin), cRecord), QDataStream::Ok);

    QCOMPARE(cRecord.meType, cStored["type"].toInt());
    QCOMPARE(cRecord.meStatus, cStored["status"].toInt());
    QCOMPARE(cRecord.mnIndex, cStored["index"].toInt());
    QCOMPARE(cRecord.mnBlockId, cStored["blockId"].toInt());
    QCOMPARE(cRecord.mnSequence, cStored["sequence"].toInt());
    QCOMPARE(cRecord.mvReservedPoints, jsonPoints(cStored["reservedPoints"]));
    QCOMPARE(cRecord.mvActivePeaks, jsonPoints(cStored["activePeaks"]));
    // JSON object keys are strings, so the channel number is converted back. Comparing the sizes
    // first catches extra channels in the record, which the loop over the JSON keys would miss.
    const QJsonObject cTemps = cStored["tempValues"].toObject();
    QCOMPARE(cRecord.mvTempValues.size(), cTemps.size());
    for (auto it = cTemps.begin(); it != cTemps.end(); ++it)
        QCOMPARE(cRecord.getTempValue(it.key().toInt()), it.value().toDouble());
    const QJsonObject cTime = cStored["timestamp"].toObject();
    // Compares the calendar day and the milliseconds since midnight instead of an absolute time,
    // so the result does not depend on the time zone of the machine.
    QCOMPARE(cRecord.mcTimestamp.timeSpec(), Qt::LocalTime);
    QCOMPARE(cRecord.mcTimestamp.date().toJulianDay(), qint64(cTime["jd"].toDouble()));
    QCOMPARE(cRecord.mcTimestamp.time().msecsSinceStartOfDay(), cTime["ms"].toInt());
    QCOMPARE(cRecord.mnLensRI, cStored["lensRI"].toDouble());
    QCOMPARE(cRecord.mnSalineRI, cStored["salineRI"].toDouble());
    QCOMPARE(cRecord.mnLensCT, cStored["lensCT"].toDouble());
    QCOMPARE(cRecord.mnPSag, cStored["psag"].toDouble());
    QCOMPARE(cRecord.mnOOR, cStored["oor"].toDouble());
    QCOMPARE(cRecord.mnBCE, cStored["bce"].toDouble());
    QCOMPARE(cRecord.mnEdgeFlat, cStored["edgeFlat"].toDouble());
    QCOMPARE(cRecord.mcComment, cStored["comment"].toString());

    // The first two numbers are the centre; the other three go to the tcEllipse constructor in its
    // argument order. These versions yield exactly one outline.
    const QVector<double> vEllipse = jsonDoubles(cStored["ellipse"]);
    QCOMPARE(cRecord.mvEllipses.size(), 1);
    const tcEllipse &rMain = cRecord.mvEllipses.first();
    compareGeometry(rMain, tcEllipse(QPointF(vEllipse[0], vEllipse[1]), vEllipse[2], vEllipse[3], vEllipse[4]));

    // Vertex lists come with version 0x10003 and belong to the main outline; an older record
    // leaves them empty.
    if (version >= 0x10003) {
        QCOMPARE(rMain.mvVertexX, jsonDoubles(cStored["vertexX"]));
        QCOMPARE(rMain.mvVertexY, jsonDoubles(cStored["vertexY"]));
    } else {
        QVERIFY(rMain.mvVertexX.isEmpty());
    }
    // The fit score and the single diameter are expected from version 0x10002 on. For 0x10001 the
    // score is 0.0, and the diameter list holds one 0.0 rather than being empty.
    QCOMPARE(cRecord.mnFitScore, version >= 0x10002 ? cStored["fitScore"].toDouble() : 0.0);
    QCOMPARE(cRecord.mvLensDiameters,
             QVector<double>{version >= 0x10002 ? cStored["oldDiameter"].toDouble() : 0.0});
    if (version == 0x10004)
        QCOMPARE(cRecord.mvLensDiameters, QVector<double>{11.5});
    // The old versions read here yield a single layer, as thick as the lens centre value that was
    // read.
    QCOMPARE(cRecord.mvLayerThicknesses, QVector<double>{cRecord.mnLensCT});

    // From 0x10004 on the OPD values arrive as a list and the map stays empty. Before that they
    // arrive as a map, and the reader fills the list from it as well.
    if (version >= 0x10004) {
        QVERIFY(cRecord.mvOpdMap.isEmpty());
        QCOMPARE(cRecord.mvOpdList, jsonDoubles(cStored["opdList"]));
    } else {
        const QJsonObject cMap = cStored["opdMap"].toObject();
        QCOMPARE(cRecord.mvOpdMap.size(), cMap.size());
        // By the key's number: OPD1, OPD2, ..., OPD9, OPD10, OPD11, ...
        QVector<double> vExpected;
        // Sorted as text, OPD10 to OPD12 would come before OPD2, so the expected list is built by
        // counting. This needs keys numbered from 1 without gaps, which the contains check makes
        // sure of; a missing key would otherwise read as 0.0.
        for (int n = 1; n <= cMap.size(); ++n) {
            const QString cKey = QStringLiteral("OPD%1").arg(n);
            QVERIFY2(cMap.contains(cKey), qPrintable(cKey));
            QCOMPARE(cRecord.mvOpdMap.value(cKey), cMap[cKey].toDouble());
            vExpected.append(cMap[cKey].toDouble());
        }
        QCOMPARE(cRecord.mvOpdList, vExpected);
        if (version == 0x10003)
            QCOMPARE(cRecord.mvOpdList, (QVector<double>{0.5, 1.2}));
    }
}

// Damages the two counts at the start of the old OPD map, one at a time, and expects the reader to
// refuse each without leaving entries in the map.
void tst_MeasurementStream::legacyMapCountsBounded()
{
    QTemporaryDir cDir;
    QVERIFY(cDir.isValid());
    const QString cBin = cDir.filePath("legacy.bin");
    QString cOutput;
    QVERIFY2(runCodec({"encode-legacy", "0x10001", cBin, cDir.filePath("legacy.json")}, &cOutput) == 0,
             qPrintable(cOutput));
    const QByteArray cIntact = readFile(cBin);
    const int nFirstKey = cIntact.indexOf(QByteArray::fromHex("004f00500044")); // "OPD" in UTF-16BE
    // Both four-byte words in front of the key must lie inside the data for the offsets below to
    // be valid.
    QVERIFY(nFirstKey > 8);
    for (const int nOffset : {nFirstKey - 4, nFirstKey - 8}) { // the key's length, the map's count
        // As signed numbers these are 2147483646 and -2. Both are even, so a key length is not
        // refused merely for splitting a UTF-16 character. 0xffffffff is avoided because it marks
        // a null string in QDataStream.
        for (const quint32 nCount : {0x7ffffffeu, 0xfffffffeu}) {
            QByteArray cBytes = cIntact;
            putBigEndian32(cBytes, nOffset, nCount);
            tcMeasurement cRecord(tcMeasurement::eNone);
            QCOMPARE(readInto(cBytes, cRecord), QDataStream::ReadCorruptData);
            QVERIFY(cRecord.mvOpdMap.isEmpty());
        }
    }
}

void tst_MeasurementStream::wrongMagicIsRefused()
{
    QByteArray cBytes;
    {
        // Only the magic number is wrong; version and status are valid, so nothing else can cause
        // the refusal. The plain stream suffices, as QDataStream is big-endian by default.
        QDataStream cStream(&cBytes, QIODevice::WriteOnly);
        cStream << quint32(0x67122112) << quint32(0x10007) << qint32(0);
    }
    // Type and thickness are set to values other than the defaults, so a refused read that reset
    // or overwrote the record would show.
    tcMeasurement cRecord(tcMeasurement::eWait);
    cRecord.mnLensCT = 2.5;
    // Must come before the read. The test also fails if the announced warning does not appear.
    QTest::ignoreMessage(QtWarningMsg,
                         "operator >> Magic number not correct val= 0x67122112 tcMeasurement::cnMagicBean= 0x67121146");
    QCOMPARE(readInto(cBytes, cRecord), QDataStream::ReadCorruptData);
    QCOMPARE(cRecord.meType, int(tcMeasurement::eWait));
    QCOMPARE(cRecord.mnLensCT, 2.5);
}

void tst_MeasurementStream::unknownVersionIsRefused_data()
{
    QTest::addColumn<quint32>("version");
    // The rows lie on both sides of the known range: one above the current 0x10007, one below
    // 0x10001, and the two extremes of 32 bits.
    QTest::newRow("next") << quint32(0x10008);
    QTest::newRow("before the first") << quint32(0x10000);
    QTest::newRow("zero") << quint32(0);
    QTest::newRow("all bits") << quint32(0xffffffff);
}

void tst_MeasurementStream::unknownVersionIsRefused()
{
    QFETCH(quint32, version);
    const tcMeasurement cOriginal = fullRecord();
    QByteArray cBytes = toJournalBytes({&cOriginal});
    // The version follows the four bytes of the magic number. The rest of the record stays valid.
    putBigEndian32(cBytes, 4, version);
    tcMeasurement cRecord(tcMeasurement::eNone);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^operator >> Unknown version"));
    QCOMPARE(readInto(cBytes, cRecord), QDataStream::ReadCorruptData);
    // The stored record has status 1, so 0 here shows that no field was taken over after the
    // version was refused.
    QCOMPARE(cRecord.meStatus, 0);
    QCOMPARE(cRecord.meType, 0);
}

// Locates each count in an intact record by searching for the first value behind it, then pairs
// its offset with several bad counts.
void tst_MeasurementStream::hugeCountIsCorruptNotAllocated_data()
{
    const tcMeasurement cRecord = fullRecord();
    const QByteArray cBytes = toJournalBytes({&cRecord});
    const int nComment = cBytes.indexOf(QByteArray::fromHex("004c0065006e0073")); // "Lens" in UTF-16BE
    QVERIFY(nComment > 0);

    QTest::addColumn<int>("offset");
    QTest::addColumn<quint32>("count");
    // A count takes four bytes, so it starts four before the first element. Temperatures have a
    // four-byte channel number in between, hence eight. The ellipses end the record: two of five
    // doubles, 2 * 40 = 80 bytes, with their count four bytes earlier, so at size - 84.
    const struct
    {
        const char *mpName;
        int mnOffset;
    } aCounts[] = {
        {"reserved points", offsetOf(cBytes, bigEndianDouble(0.515625)) - 4},
        {"active peaks", offsetOf(cBytes, bigEndianDouble(1.0625)) - 4},
        {"temperatures", offsetOf(cBytes, bigEndianDouble(21.125)) - 8}, // last channel written first
        {"opd list", offsetOf(cBytes, bigEndianDouble(0.53125)) - 4},
        {"comment", nComment - 4},
        {"vertex x", offsetOf(cBytes, bigEndianDouble(7.25)) - 4},
        {"vertex y", offsetOf(cBytes, bigEndianDouble(-7.25)) - 4},
        {"diameters", offsetOf(cBytes, bigEndianDouble(14.1)) - 4},
        {"layers", offsetOf(cBytes, bigEndianDouble(0.046875)) - 4},
        {"ellipses", cBytes.size() - 4 - 2 * 40},
    };
    // The first two counts are huge, the second being negative when taken as signed. 1000 looks
    // believable by itself but must be refused too.
    for (const auto &rCount : aCounts) {
        QTest::newRow(QByteArray(rCount.mpName).append(" 0x7ffffffe").constData())
            << rCount.mnOffset << quint32(0x7ffffffe);
        QTest::newRow(QByteArray(rCount.mpName).append(" 0xfffffffe").constData())
            << rCount.mnOffset << quint32(0xfffffffe);
        QTest::newRow(QByteArray(rCount.mpName).append(" 1000").constData()) << rCount.mnOffset << quint32(1000);
    }
    // A string's length is stored in bytes and each UTF-16 unit takes two, so 3 cannot be a valid
    // length.
    QTest::newRow("comment of odd length") << nComment - 4 << quint32(3);
}

void tst_MeasurementStream::hugeCountIsCorruptNotAllocated()
{
    QFETCH(int, offset);
    QFETCH(quint32, count);
    // The offsets were computed from another call of fullRecord(), so it has to produce the same
    // bytes every time.
    const tcMeasurement cOriginal = fullRecord();
    QByteArray cBytes = toJournalBytes({&cOriginal});
    putBigEndian32(cBytes, offset, count);
    tcMeasurement cRecord(tcMeasurement::eNone);
    // The status has to be ReadCorruptData, not ReadPastEnd: the count itself is refused, instead
    // of the reader running into the end of the data.
    QCOMPARE(readInto(cBytes, cRecord), QDataStream::ReadCorruptData);
}

void tst_MeasurementStream::hugeCountOnSequentialDevice()
{
    const tcMeasurement cOriginal = fullRecord();
    QByteArray cBytes = toJournalBytes({&cOriginal});
    // 1.0625 is the first number of the active peaks, so their count sits in the four bytes before
    // it.
    putBigEndian32(cBytes, offsetOf(cBytes, bigEndianDouble(1.0625)) - 4, 0x7ffffffe);
    tcSequentialBytes cDevice(cBytes);
    QDataStream cStream(&cDevice);
    tcReportItem::prepareStream(cStream);
    tcMeasurement cRecord(tcMeasurement::eNone);
    cStream >> cRecord;
    // Any failure will do here, since the device does not reveal how many bytes are left. The list
    // must still stay empty.
    QVERIFY(cStream.status() != QDataStream::Ok);
    QVERIFY(cRecord.mvActivePeaks.isEmpty());

    // The same record intact reads from a sequential device as well.
    tcSequentialBytes cIntact(toJournalBytes({&cOriginal}));
    QDataStream cIntactStream(&cIntact);
    tcReportItem::prepareStream(cIntactStream);
    tcMeasurement cBack(tcMeasurement::eNone);
    cIntactStream >> cBack;
    // Shows that the failure above comes from the count and not from the kind of device.
    QCOMPARE(cIntactStream.status(), QDataStream::Ok);
    QCOMPARE(cBack.mvActivePeaks, cOriginal.mvActivePeaks);
}

// Values that the stream can carry but a record cannot hold: reading them again must not crash the writer
// (a zone Qt cannot find) nor change the record (a NaN among the sorted diameters).
void tst_MeasurementStream::unwritableValuesAreCorrupt_data()
{
    const tcMeasurement cRecord = fullRecord();
    const QByteArray cBytes = toJournalBytes({&cRecord});
    // Searches for the time stamp by its milliseconds since midnight: 10:11:12.345 is 36672345,
    // written as four big-endian bytes. QDataStream puts the time spec of a QDateTime in the
    // single byte after them.
    QByteArray cTime(4, '\0');
    qToBigEndian<quint32>(quint32(QTime(10, 11, 12, 345).msecsSinceStartOfDay()), cTime.data());
    const int nSpec = offsetOf(cBytes, cTime) + 4;
    // Confirms that the offset really hits the spec byte before the rows start to change it.
    QCOMPARE(cBytes.at(nSpec), char(Qt::LocalTime));

    // Replaces the spec byte and inserts what should follow it, such as a zone name; the rest of
    // the record moves back unchanged.
    auto withSpec = [&](char acSpec, const QByteArray &arAfter) {
        QByteArray cChanged = cBytes;
        cChanged[nSpec] = acSpec;
        cChanged.insert(nSpec + 1, arAfter);
        return cChanged;
    };
    // Writes the name with the same stream settings as a record, so that it has the form the
    // reader expects after a time zone spec.
    auto zone = [](const QString &arId) {
        QByteArray cZone;
        QDataStream cStream(&cZone, QIODevice::WriteOnly);
        tcReportItem::prepareStream(cStream);
        cStream << arId;
        return cZone;
    };
    // Puts eight bytes in place of eight, so the count and everything behind the diameter stay
    // valid.
    auto diameter = [&](double adValue) {
        QByteArray cChanged = cBytes;
        cChanged.replace(offsetOf(cBytes, bigEndianDouble(14.1)), 8, bigEndianDouble(adValue));
        return cChanged;
    };
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("warning");
    const QString cTimeWarning = QStringLiteral("operator >> Invalid time stamp");
    const QString cDiameterWarning = QStringLiteral("operator >> Diameter not finite");
    QTest::newRow("unknown zone") << withSpec(char(Qt::TimeZone), zone(QStringLiteral("Nowhere/Atlantis")))
                                  << cTimeWarning;
    QTest::newRow("no zone") << withSpec(char(Qt::TimeZone), zone(QStringLiteral("-No Time Zone Specified!")))
                             << cTimeWarning;
    // Qt::TimeSpec runs from 0 to 3, so 7 and -1 lie outside it on either side. No bytes are
    // inserted, as such a spec has no data of its own.
    QTest::newRow("unknown spec") << withSpec(char(7), QByteArray()) << cTimeWarning;
    QTest::newRow("negative spec") << withSpec(char(-1), QByteArray()) << cTimeWarning;
    QTest::newRow("NaN diameter") << diameter(std::nan("")) << cDiameterWarning;
    // Infinities could be sorted, unlike NaN, but they are refused by the same check for finite
    // values.
    QTest::newRow("infinite diameter") << diameter(HUGE_VAL) << cDiameterWarning;
    QTest::newRow("negative infinite diameter") << diameter(-HUGE_VAL) << cDiameterWarning;
}

void tst_MeasurementStream::unwritableValuesAreCorrupt()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, warning);
    tcMeasurement cRecord(tcMeasurement::eNone);
    QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    QCOMPARE(readInto(bytes, cRecord), QDataStream::ReadCorruptData);
    // What was read is still writable.
    QByteArray cAgain;
    QDataStream cStream(&cAgain, QIODevice::WriteOnly);
    tcReportItem::prepareStream(cStream);
    // Writes the record exactly as the refused read left it. This would fail or crash if the bad
    // value had been stored in it.
    cStream << cRecord;
    QCOMPARE(cStream.status(), QDataStream::Ok);
}

// Cuts the record at every length from 0 up to one byte short of complete. The status may be any
// error, since a cut can surface as missing bytes or as a count too large for the rest.
void tst_MeasurementStream::everyTruncationFails()
{
    const tcMeasurement cOriginal = fullRecord();
    const QByteArray cBytes = toJournalBytes({&cOriginal});
    for (int nLength = 0; nLength < cBytes.size(); ++nLength) {
        tcMeasurement cRecord(tcMeasurement::eNone);
        const QDataStream::Status eStatus = readInto(cBytes.left(nLength), cRecord);
        QVERIFY2(eStatus != QDataStream::Ok, qPrintable(QStringLiteral("length %1").arg(nLength)));
    }
}

// A stream that has already failed must be left alone, so that an error in one record is not
// followed by fields read from the wrong place.
void tst_MeasurementStream::failedStreamIsNotRead()
{
    const tcMeasurement cOriginal = fullRecord();
    QByteArray cBytes = toJournalBytes({&cOriginal});
    QBuffer cBuffer(&cBytes);
    cBuffer.open(QIODevice::ReadOnly);
    QDataStream cStream(&cBuffer);
    tcReportItem::prepareStream(cStream);
    // Sets the error before any byte is read, while the bytes themselves are a valid record.
    cStream.setStatus(QDataStream::ReadCorruptData);
    tcMeasurement cRecord(tcMeasurement::eNone);
    cStream >> cRecord;
    // Position 0 shows that not even the magic number was consumed.
    QCOMPARE(cBuffer.pos(), qint64(0));
    QCOMPARE(cRecord.meStatus, 0);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included after
// it because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_MeasurementStream)
#include "tst_measurementstream.moc"

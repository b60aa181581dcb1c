// The report journal: records built by hand read back field by field, the writer's output read by an
// independent reader, and the journal's promise that a completed record is never lost or damaged:
// truncation anywhere in the last record, a writer killed mid-append and a write that fails.

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <unistd.h>

#include "reportfixtures.h"
#include "tcMessageCapture.h"
#include "reports/tcReportComment.h"
#include "reports/tcReportReader.h"
#include "reports/tcReportWriter.h"

using namespace reportfixtures;

namespace
{
// Big-endian bytes as the journal stores them, written out field by field.
struct tsBytes
{
    // Grows by appending only, so the order of the calls is the byte order in the file. The
    // methods return the object itself, which lets a record be written as one chain.
    QByteArray mcData;

    // Sends the highest byte first: 0x01000001 goes out as 01 00 00 01.
    tsBytes &u32(quint32 anValue)
    {
        for (int nShift = 24; nShift >= 0; nShift -= 8)
            mcData.append(char((anValue >> nShift) & 0xff));
        return *this;
    }
    // High half first, then the low half. The value is cast to unsigned before the shift so that a
    // negative number keeps its bit pattern.
    tsBytes &i64(qint64 anValue)
    {
        u32(quint32(quint64(anValue) >> 32));
        return u32(quint32(quint64(anValue) & 0xffffffffu));
    }
    tsBytes &hex(const char *apHex)
    {
        mcData += QByteArray::fromHex(apHex);
        return *this;
    }
    // The length counts bytes, not characters: "L1" is the length 4 followed by 00 4c 00 31. An
    // empty string is a length of 0 with nothing after it, while a null string is the length
    // ffffffff, so the two can be told apart when read.
    tsBytes &str(const char *apText) // null for a null string
    {
        if (!apText)
            return u32(0xffffffffu);
        const QString cText = QString::fromUtf8(apText);
        u32(quint32(cText.size() * 2));
        for (const QChar c : cText) {
            mcData.append(char(c.unicode() >> 8));
            mcData.append(char(c.unicode() & 0xff));
        }
        return *this;
    }
    // Local date and time: Julian day, milliseconds, time spec 0.
    tsBytes &dateTime(qint64 anJulianDay, quint32 anMs)
    {
        i64(anJulianDay).u32(anMs);
        mcData.append(char(0));
        return *this;
    }
    // Sixteen bytes in four words; the version takes bytes 8 to 11 and the record type bytes 12 to
    // 15. The damaged rows further down count on these positions.
    tsBytes &header(quint32 anHdrVersion, qint32 anType)
    {
        return u32(0x67122112).u32(17).u32(anHdrVersion).u32(quint32(anType));
    }
    // Common data with the flags field (common version 0x01000001), or without it (0x01000000).
    tsBytes &common(bool abFlags, const char *apUuid, const char *apParent, const char *apName, const char *apComment,
                    const char *apOperator, quint32 anFlags = 0)
    {
        // The version word tells a reader whether a flags word closes the common data, so it must
        // match what the return statement appends.
        u32(abFlags ? 0x01000001 : 0x01000000).hex(apUuid).hex(apParent).str(apName).str(apComment);
        dateTime(2461392, 37230000).str(apOperator); // 17-Dec-2026 10:20:30
        return abFlags ? u32(anFlags) : *this;
    }
    // Twelve bytes that stand where a measurement would be; the zero at the end is the marker for
    // a record without one, and reads back as status 0.
    tsBytes &emptyBlock() { return u32(0x67121146).u32(0x10007).u32(0); }
};

// Each id is 32 hex digits, giving the 16 raw bytes a record stores. A child record names its
// parent by repeating the parent's id.
const char *const cReport = "11111111111111111111111111111111";
const char *const cGroup = "22222222222222222222222222222222";
const char *const cLens = "33333333333333333333333333333333";
const char *const cLens2 = "44444444444444444444444444444444";
const char *const cMeas = "55555555555555555555555555555555";
const char *const cNull = "00000000000000000000000000000000";

// Reads the bytes in RFC 4122 order, so a golden id can be compared with the id of an item that
// was read.
QUuid uuidOf(const char *apHex)
{
    return QUuid::fromRfc4122(QByteArray::fromHex(apHex));
}

// The first record of a journal, on which the others hang. The last-modified time is one second
// after the timestamp in the common data (37231000 against 37230000 ms), so a reader that mixed up
// the two would be noticed. The stored folder differs from where the tests put the file, for the
// same reason.
tsBytes reportRecord()
{
    tsBytes c;
    c.header(0x01000000, 1).common(true, cReport, cNull, "WR-1", "first report", "ann").emptyBlock();
    c.u32(0x01000000).str("/old/place").str("WR-1").str("2020.12.2").u32(2).str("ann").str("bob");
    c.dateTime(2461392, 37231000).str("QEL-7").str("01-Dec-2026");
    return c;
}

// A full measurement block as the record format writes it (that format has its own golden tests).
QByteArray measurementBlock(double anCT)
{
    tcMeasurement cRecord(tcMeasurement::eFinal);
    cRecord.meStatus = 1;
    cRecord.mnLensCT = anCT;
    cRecord.mnPSag = 3.25;
    cRecord.mvLensDiameters = {14.0, 14.5};
    QByteArray cBytes;
    QDataStream cStream(&cBytes, QIODevice::WriteOnly);
    // Must come before the first <<, because stream settings affect only what is written after
    // them.
    tcReportItem::prepareStream(cStream);
    cStream << cRecord;
    return cBytes;
}

// Answers the path, or a null string when the file does not open or accepts fewer bytes. The QFile
// closes as the function ends, so callers can read the file at once.
QString writeFile(const QString &arPath, const QByteArray &arBytes)
{
    QFile cFile(arPath);
    if (!cFile.open(QIODevice::WriteOnly) || cFile.write(arBytes) != arBytes.size())
        return QString();
    return arPath;
}

// A file that cannot be opened gives an empty array, just like an empty file; compare with known
// content to tell them apart.
QByteArray readFile(const QString &arPath)
{
    QFile cFile(arPath);
    return cFile.open(QIODevice::ReadOnly) ? cFile.readAll() : QByteArray();
}

// A journal written by the writer: report, one group, two lenses with two measurements each, appended
// item by item as the screens do. Answers the offset at which the last record starts.
qint64 writeSample(const QString &arDir, const QString &arName)
{
    tcWorkRequest cRoot(arDir, arName);
    cRoot.setName(arName);
    cRoot.setOperatorName(QStringLiteral("ann"));
    cRoot.touch(QStringLiteral("2020.12.2"), QStringLiteral("ann"), QStringLiteral("QEL-7"));
    tcReportWriter cWriter;
    // The report record has to be first in the file, as the reader rejects a journal that starts
    // with anything else.
    if (cWriter.writeItem(&cRoot, &cRoot).isEmpty())
        return -1;
    tcReportGroup *pGroup = addGroup(cRoot, QStringLiteral("Lot 7"), QStringLiteral("gc"));
    cWriter.writeItem(&cRoot, pGroup);
    qint64 nLast = 0;
    for (int l = 1; l <= 2; ++l) {
        tcReportLens *pLens = addLens(cRoot, pGroup, QStringLiteral("L%1").arg(l));
        cWriter.writeItem(&cRoot, pLens);
        for (int m = 0; m < 2; ++m) {
            // Taken before each append, so after both loops it holds the start of the fourth and
            // last measurement record.
            nLast = QFileInfo(cRoot.fileName()).size();
            // The seed is 10 * l + m, which gives 10 and 11 in the first lens, 20 and 21 in the
            // second. Later tests recompute the expected values from result(20) and result(21).
            cWriter.writeItem(&cRoot, addMeasurement(cRoot, pLens, 10 * l + m));
        }
    }
    return nLast;
}
} // namespace

// Each test gets a fresh folder from init and builds its journal there, either byte by byte with
// tsBytes or through writeSample. Results are then read into a new tcWorkRequest, so that nothing
// still in memory can hide a fault in the file.
class tst_Journal : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void goldenJournalReadsFieldByField();
    void oldRecordVersionsRead();
    void unknownLensTypeKeptByName();
    void rejectedAndStoppedFiles_data();
    void rejectedAndStoppedFiles();
    void writerOutputMatchesIndependentReader();
    void truncationAtEveryByteKeepsEarlierRecords();
    void appendsGoToTheOpenedJournal();
    void failedWriteLeavesJournalAsItWas();
    void appendToMissingFolderLeavesNoFile();
    void killedWriterLeavesReadableJournal();
    void repeatedItemRecordIsRefused();

private:
    // A copy of mpDir's path; it is valid only as long as mpDir holds that same folder.
    QString mcDir;
    // Owns the folder on disk and removes it with its content when replaced or destroyed.
    std::unique_ptr<QTemporaryDir> mpDir;
};

// Qt Test calls this before each test function and each data row, so rows can reuse a file name
// such as j.qel4 without seeing the previous one.
void tst_Journal::init()
{
    mpDir.reset(new QTemporaryDir);
    QVERIFY(mpDir->isValid());
    mcDir = mpDir->path();
}

void tst_Journal::goldenJournalReadsFieldByField()
{
    tsBytes c = reportRecord();
    c.header(0x01000000, 2).common(true, cGroup, cReport, "Lot 7", "group note", "bob").emptyBlock();
    // The expiry is a bare Julian day: 2461467 is 75 days after 2461392, 17-Dec-2026, which makes
    // it 2 March 2027.
    c.u32(0x01000000).str("").str("SL-9").i64(2461467); // 02-Mar-2027
    c.header(0x01000000, 3).common(true, cLens, cGroup, "L1", nullptr, "bob").emptyBlock().u32(0x01000000).str("");
    c.header(0x01000000, 4).common(true, cMeas, cLens, "MEAS1", "m note", "bob", 1);
    // The full block stands exactly where the other records have emptyBlock, between the common
    // data and the record's own version word.
    c.mcData += measurementBlock(0.125);
    c.u32(0x01000000);
    // Three comment edits of the lens: the last one counts.
    const int nCommentStart = c.mcData.size();
    // A comment edit is a record of its own: its parent is the lens, its text sits in the common
    // comment field, and its name is null.
    c.header(0x01000000, 5).common(true, "a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0", cLens, nullptr, "ok", nullptr).emptyBlock();
    c.u32(0x01000000);
    // Adds up as header 16, common version 4, two ids 32, null name 4, "ok" 8, time 13, null
    // operator 4, flags 4, empty block 12 and the last version word 4. A slip in the builder shows
    // here before the reader is blamed.
    QCOMPARE(c.mcData.size() - nCommentStart, 101);
    c.header(0x01000000, 5).common(true, "a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1", cLens, nullptr, "two", nullptr).emptyBlock();
    c.u32(0x01000000);
    c.header(0x01000000, 5).common(true, "a2a2a2a2a2a2a2a2a2a2a2a2a2a2a2a2", cLens, nullptr, "three", nullptr).emptyBlock();
    c.u32(0x01000000);
    // A text block is skipped, later records still read. (A record whose parent is not in the file is damage:
    // tst_reportSession.)
    c.header(0x01000000, 6).common(true, "b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0", cReport, "t", nullptr, nullptr).emptyBlock();
    // Mixes an old lens record without flags into a newer journal, so the versions have to be
    // judged per record and not once per file.
    c.header(1, 3).common(false, cLens2, cGroup, "L2", nullptr, "cy").emptyBlock().u32(0x01000000).str("");
    const QString cPath = writeFile(mcDir + "/golden.qel4", c.mcData);

    // Folder and name are deliberately different from the stored ones; the read must replace both.
    tcWorkRequest cRoot(QStringLiteral("/elsewhere"), QStringLiteral("x"));
    tcReportReader cReader(&cRoot);
    QSignalSpy cErrors(&cReader, &tcReportReader::error);
    // A positive result is the number of bytes read, so equality with the size means that no
    // record was left over.
    QCOMPARE(cReader.readRIzE4(cPath), qint64(c.mcData.size()));
    QCOMPARE(cReader.fileSize(), qint64(c.mcData.size()));
    QCOMPARE(cErrors.count(), 0);

    QCOMPARE(cRoot.uuid(), uuidOf(cReport));
    QVERIFY(cRoot.parentUuid().isNull());
    QCOMPARE(cRoot.name(), QStringLiteral("WR-1"));
    QCOMPARE(cRoot.comment(), QStringLiteral("first report"));
    QCOMPARE(cRoot.operatorName(), QStringLiteral("ann"));
    QCOMPARE(cRoot.timestamp(), QDateTime(QDate(2026, 12, 17), QTime(10, 20, 30), Qt::LocalTime));
    QCOMPARE(cRoot.directory(), QStringLiteral("/old/place"));
    QCOMPARE(cRoot.reportName(), QStringLiteral("WR-1"));
    QCOMPARE(cRoot.softwareVersion(), QStringLiteral("2020.12.2"));
    QCOMPARE(cRoot.operators(), QStringList({"ann", "bob"}));
    QCOMPARE(cRoot.lastModified(), QDateTime(QDate(2026, 12, 17), QTime(10, 20, 31), Qt::LocalTime));
    QCOMPARE(cRoot.instrumentId(), QStringLiteral("QEL-7"));
    QCOMPARE(cRoot.calibrationDate(), QStringLiteral("01-Dec-2026"));
    QCOMPARE(cRoot.measurement().meStatus, 0);

    QCOMPARE(cRoot.groups().size(), 1);
    tcReportGroup *pGroup = cRoot.groups().at(0);
    QCOMPARE(pGroup->uuid(), uuidOf(cGroup));
    QCOMPARE(pGroup->name(), QStringLiteral("Lot 7"));
    QCOMPARE(pGroup->comment(), QStringLiteral("group note"));
    QCOMPARE(pGroup->operatorName(), QStringLiteral("ann")); // a group read takes the report's operator
    QVERIFY(!pGroup->lensType());
    QCOMPARE(pGroup->salineLot(), QStringLiteral("SL-9"));
    QCOMPARE(pGroup->salineExpiry(), QDate(2027, 3, 2));

    // Two lenses, one per lens record; neither the comment edits nor the text block may show up as
    // items here.
    QCOMPARE(pGroup->lenses().size(), 2);
    tcReportLens *pLens = pGroup->lenses().at(0);
    QCOMPARE(pLens->name(), QStringLiteral("L1"));
    QCOMPARE(pLens->comment(), QStringLiteral("three"));
    // The comment edits carry a null name, which must not wipe the name of the lens they belong
    // to.
    QVERIFY(pLens->name().isNull() == false);
    // Only the measurement is a child; the three comment records change the lens and add nothing
    // below it.
    QCOMPARE(pLens->childCount(), 1);
    tcReportItem *pMeas = pLens->child(0);
    QCOMPARE(pMeas->type(), qint32(tcReportItem::eMeasurement));
    QCOMPARE(pMeas->uuid(), uuidOf(cMeas));
    QCOMPARE(pMeas->name(), QStringLiteral("MEAS1"));
    QCOMPARE(pMeas->comment(), QStringLiteral("m note"));
    QCOMPARE(pMeas->flags(), 1);
    QCOMPARE(pMeas->measurement().meStatus, 1);
    QCOMPARE(pMeas->measurement().mnLensCT, 0.125);
    QCOMPARE(pMeas->measurement().mvLensDiameters, QVector<double>({14.0, 14.5}));

    tcReportLens *pOld = pGroup->lenses().at(1);
    QCOMPARE(pOld->uuid(), uuidOf(cLens2));
    QCOMPARE(pOld->operatorName(), QStringLiteral("cy"));
    // The old record has no flags word, so the flags must come out as 0.
    QCOMPARE(pOld->flags(), 0);
    // Null and empty strings stay apart.
    QVERIFY(pLens->comment().isNull() == false);
    QVERIFY(pOld->comment().isNull());

    // Appends go to the file that was read, not to the folder stored in its report record.
    QCOMPARE(cRoot.fileName(), QFileInfo(cPath).absoluteFilePath());
}

void tst_Journal::oldRecordVersionsRead()
{
    // A report record of header version 1 and common version 0x01000000 (no flags).
    tsBytes c;
    c.header(1, 1).common(false, cReport, cNull, "WR", nullptr, nullptr).emptyBlock();
    // An operator count of 0 is followed directly by the date, with no strings between, and must
    // give an empty list.
    c.u32(0x01000000).str("").str("WR").str("").u32(0).dateTime(2461392, 0).str("").str("");
    const QString cPath = writeFile(mcDir + "/old.qel4", c.mcData);
    tcWorkRequest cRoot(mcDir, QStringLiteral("x"));
    tcReportReader cReader(&cRoot);
    QCOMPARE(cReader.readRIzE4(cPath), qint64(c.mcData.size()));
    QCOMPARE(cRoot.name(), QStringLiteral("WR"));
    QCOMPARE(cRoot.childCount(), 0);
    QVERIFY(cRoot.operators().isEmpty());
}

void tst_Journal::unknownLensTypeKeptByName()
{
    tsBytes c = reportRecord();
    c.header(0x01000000, 2).common(true, cGroup, cReport, "Lot 7", nullptr, nullptr).emptyBlock();
    c.u32(0x01000000).str("Nope").str("").i64(0);
    // The lens repeats the group's type name, so both lookups fail in the same read.
    c.header(0x01000000, 3).common(true, cLens, cGroup, "L1", nullptr, nullptr).emptyBlock().u32(0x01000000).str("Nope");
    const QString cPath = writeFile(mcDir + "/types.qel4", c.mcData);
    tcWorkRequest cRoot(mcDir, QStringLiteral("x"));
    tcReportReader cReader(&cRoot);
    // Has to exist before the read, or messages printed during it would be missed.
    tcMessageCapture cCapture;
    // An unknown lens type is not damage: the whole file is still read and the result stays
    // positive.
    QCOMPARE(cReader.readRIzE4(cPath), qint64(c.mcData.size()));
    // The read tells no one: the group keeps the name for the screen that asked for the read.
    QVERIFY(cCapture.take().filter(QStringLiteral("Nope")).isEmpty());
    QCOMPARE(cRoot.groups().at(0)->missingLensType(), QStringLiteral("Nope"));
    QVERIFY(!cRoot.groups().at(0)->lensType());
    QVERIFY(!cRoot.groups().at(0)->lenses().at(0)->lensType());
}

// The result column follows the reader's convention: the full length when all is read, -1 when the
// file is refused as a whole, and the negated offset of the bad record when reading stops there.
// The groups column says how many groups read before the stop must be kept.
void tst_Journal::rejectedAndStoppedFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("result");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("groups");

    const QByteArray cReportBytes = reportRecord().mcData;
    const qint64 nReport = cReportBytes.size();
    tsBytes cGroupRecord;
    cGroupRecord.header(0x01000000, 2).common(true, cGroup, cReport, "G", nullptr, nullptr).emptyBlock();
    cGroupRecord.u32(0x01000000).str("").str("").i64(0);
    const QByteArray cGroupBytes = cGroupRecord.mcData;

    QTest::newRow("starts with a group") << cGroupBytes << qint64(-1) << "File is not a QEL4 Report file." << 0;
    QTest::newRow("empty file") << QByteArray() << qint64(-1) << "File is not a QEL4 Report file." << 0;
    QTest::newRow("only the report") << cReportBytes << nReport << QString() << 0;
    // The second report starts after one report and one group, so that sum is the offset. The
    // group behind it is never reached, which leaves one group.
    QTest::newRow("second report stops")
        << cReportBytes + cGroupBytes + cReportBytes + cGroupBytes << -(nReport + cGroupBytes.size())
        << QStringLiteral("a second report record at offset %1").arg(nReport + cGroupBytes.size()) << 1;
    QByteArray cNewerHeader = cGroupBytes;
    // The version occupies bytes 8 to 11 of the header, so byte 11 is its lowest and 0x01000000
    // becomes 0x01000001.
    cNewerHeader[11] = 1; // header version 0x01000001
    // The two offsets differ: the result gives the start of the record, while the message gives
    // the position just after the version word, 12 bytes further on.
    QTest::newRow("newer header version") << cReportBytes + cGroupBytes + cNewerHeader << -(nReport + cGroupBytes.size())
                                          << QStringLiteral("Bad Magic Number [0x01000001] at offset %1")
                                                 .arg(nReport + cGroupBytes.size() + 12)
                                          << 1;
    QByteArray cBadBlock = cGroupBytes;
    cBadBlock[cBadBlock.size() - 12 - 4 - 4 - 8 - 12 + 3] = 0x47; // measurement block magic
    QTest::newRow("damaged measurement block")
        << cReportBytes + cBadBlock << -nReport << QStringLiteral("incomplete or damaged record at offset %1").arg(nReport)
        << 0;
    // A wild string length is damage, never an allocation.
    QByteArray cWild = cGroupBytes;
    // The name length follows the header (16), the common version (4) and two ids (32), hence
    // offset 52. The new length is far beyond the end of the file.
    cWild.replace(52, 4, QByteArray::fromHex("7ffffff0"));
    QTest::newRow("wild name length") << cReportBytes + cWild << -nReport
                                      << QStringLiteral("incomplete or damaged record at offset %1").arg(nReport) << 0;
    QByteArray cWildOperators = cReportBytes;
    // Finds the operator count by what follows it: the count 2, then the length 6 and the letters
    // of "ann". The earlier "ann" in the common data has no count before it and does not match.
    const int nOperators = cWildOperators.indexOf(QByteArray::fromHex("00000002000000060061006e006e"));
    cWildOperators.replace(nOperators, 4, QByteArray::fromHex("7fffffff"));
    // Damage inside the first record gives -1, because its offset is 0 and could not be told from
    // an ordinary result by its sign.
    QTest::newRow("wild operator count") << cWildOperators << qint64(-1) << "the report record is incomplete or damaged"
                                         << 0;
    // Times in a zone Qt does not know could not be written again.
    tsBytes cZoned;
    cZoned.header(0x01000000, 1).common(true, cReport, cNull, "WR-1", nullptr, "ann").emptyBlock();
    cZoned.u32(0x01000000).str("/old/place").str("WR-1").str("2020.12.2").u32(1).str("ann");
    // The date is spelled out because dateTime() always writes time spec 0. With spec 3 a zone
    // name follows the spec byte, before the next field.
    cZoned.i64(2461392).u32(37231000);
    cZoned.mcData.append(char(3)); // time spec: a named zone
    cZoned.str("Nowhere/Else").str("QEL-7").str("01-Dec-2026");
    QTest::newRow("last modified in an unknown zone") << cZoned.mcData << qint64(-1)
                                                      << "the report record is incomplete or damaged" << 0;
    tsBytes cZonedGroup;
    // The common data is written out by hand for the same reason: the zone name has to come
    // between the time and the operator.
    cZonedGroup.header(0x01000000, 2).u32(0x01000001).hex(cGroup).hex(cReport).str("G").str(nullptr);
    cZonedGroup.i64(2461392).u32(37231000);
    cZonedGroup.mcData.append(char(3));
    cZonedGroup.str("Nowhere/Else").str(nullptr).u32(0).emptyBlock();
    cZonedGroup.u32(0x01000000).str("").str("").i64(0);
    // The bad record has the same id as the good group before it, yet the expected error is the
    // damage and not a repeated item. The good group stays.
    QTest::newRow("item time in an unknown zone")
        << cReportBytes + cGroupBytes + cZonedGroup.mcData << -(nReport + cGroupBytes.size())
        << QStringLiteral("incomplete or damaged record at offset %1").arg(nReport + cGroupBytes.size()) << 1;
}

void tst_Journal::rejectedAndStoppedFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, result);
    QFETCH(QString, error);
    QFETCH(int, groups);
    const QString cPath = writeFile(mcDir + "/j.qel4", bytes);
    tcWorkRequest cRoot(mcDir, QStringLiteral("j"));
    tcReportReader cReader(&cRoot);
    QSignalSpy cErrors(&cReader, &tcReportReader::error);
    QCOMPARE(cReader.readRIzE4(cPath), result);
    if (error.isEmpty()) {
        QCOMPARE(cErrors.count(), 0);
    } else {
        // Exactly one message per failed read, so the user is not told twice about the same stop.
        QCOMPARE(cErrors.count(), 1);
        QVERIFY2(cErrors.at(0).at(0).toString().contains(error), qPrintable(cErrors.at(0).at(0).toString()));
    }
    // Checked after failures too: what was read before the bad record must remain in the tree.
    QCOMPARE(cRoot.groups().size(), groups);
}

void tst_Journal::writerOutputMatchesIndependentReader()
{
    QVERIFY(writeSample(mcDir, QStringLiteral("WR-2")) > 0);
    const QString cPath = mcDir + "/WR-2.qel4";
    QByteArray cOutput;
    // decodeJournal does not go through tcReportReader, so a mistake shared by the writer and that
    // reader would still be seen. Its output is kept to explain a failure.
    const QJsonArray cRecords = decodeJournal(cPath, &cOutput);
    QVERIFY2(!cRecords.isEmpty(), cOutput.constData());
    // One report, one group, and two lenses with two measurements each: 1 + 1 + 2 * 3 = 8 records.
    QCOMPARE(cRecords.size(), 1 + 1 + 2 * (1 + 2));

    // The same file is also read the normal way, which supplies the ids and values that the
    // decoded records are compared with.
    tcWorkRequest cRoot{QString(), QString()};
    tcReportReader cReader(&cRoot);
    QCOMPARE(cReader.readRIzE4(cPath), QFileInfo(cPath).size());

    const QJsonObject cReport = cRecords.at(0).toObject();
    QCOMPARE(cReport.value("type").toInt(), 1);
    QCOMPARE(cReport.value("hdrVersion").toInt(), 0x01000000);
    QCOMPARE(cReport.value("cmnVersion").toInt(), 0x01000001);
    QVERIFY(cReport.value("parent").toString() == QUuid().toString());
    QCOMPARE(cReport.value("uuid").toString(), cRoot.uuid().toString());
    QCOMPARE(cReport.value("directory").toString(), mcDir);
    QCOMPARE(cReport.value("reportName").toString(), QStringLiteral("WR-2"));
    QCOMPARE(cReport.value("software").toString(), QStringLiteral("2020.12.2"));
    QCOMPARE(cReport.value("operators").toArray().size(), 1);
    QCOMPARE(cReport.value("instrumentId").toString(), QStringLiteral("QEL-7"));
    QCOMPARE(cReport.value("measurement").toObject().value("marker").toInt(), 0);
    QCOMPARE(cReport.value("comment").type(), QJsonValue::Null); // a null string stays null
    QCOMPARE(cReport.value("timestamp").toObject().value("timeSpec").toInt(), 0);

    const QJsonObject cGroupRecord = cRecords.at(1).toObject();
    QCOMPARE(cGroupRecord.value("type").toInt(), 2);
    QCOMPARE(cGroupRecord.value("parent").toString(), cRoot.uuid().toString());
    QCOMPARE(cGroupRecord.value("lensType").toString(), QString()); // no lens type: an empty, not null, name
    QVERIFY(cGroupRecord.value("lensType").isString());
    QCOMPARE(cGroupRecord.value("salineLot").toString(), QStringLiteral("SL-1"));
    // JSON numbers are doubles, which hold a Julian day exactly, so casting back loses nothing.
    QCOMPARE(qint64(cGroupRecord.value("salineExpiry").toObject().value("jd").toDouble()),
             QDate(2027, 3, 1).toJulianDay());

    // Each measurement record under its lens, numbered within it, with the full result.
    tcReportGroup *pGroup = cRoot.groups().at(0);
    // Starts behind the report and the group, then moves on in file order: lens 2, measurements 3
    // and 4, lens 5, measurements 6 and 7.
    int nRecord = 2;
    for (tcReportLens *pLens : pGroup->lenses()) {
        const QJsonObject cLensRecord = cRecords.at(nRecord++).toObject();
        QCOMPARE(cLensRecord.value("type").toInt(), 3);
        QCOMPARE(cLensRecord.value("uuid").toString(), pLens->uuid().toString());
        QCOMPARE(cLensRecord.value("parent").toString(), pGroup->uuid().toString());
        for (int m = 0; m < 2; ++m) {
            const QJsonObject cMeas = cRecords.at(nRecord++).toObject();
            const tcMeasurement &rStored = pLens->child(m)->measurement();
            QCOMPARE(cMeas.value("type").toInt(), 4);
            QCOMPARE(cMeas.value("name").toString(), QStringLiteral("MEAS%1").arg(m + 1));
            QCOMPARE(cMeas.value("parent").toString(), pLens->uuid().toString());
            const QJsonObject cBlock = cMeas.value("measurement").toObject();
            QCOMPARE(cBlock.value("marker").toInt(), 208);
            // The stored index counts from 0 while the name counts from 1: m = 0 is index 0 in
            // "MEAS1".
            QCOMPARE(cBlock.value("index").toInt(), m);
            QCOMPARE(cBlock.value("lensCT").toDouble(), rStored.mnLensCT);
            QCOMPARE(cBlock.value("psag").toDouble(), rStored.mnPSag);
            QCOMPARE(cBlock.value("lensDiameters").toArray().at(0).toDouble(), rStored.mvLensDiameters.at(0));
        }
    }
}

void tst_Journal::truncationAtEveryByteKeepsEarlierRecords()
{
    const qint64 nLast = writeSample(mcDir, QStringLiteral("WR-3"));
    QVERIFY(nLast > 0);
    const QByteArray cWhole = readFile(mcDir + "/WR-3.qel4");
    // Guards the loop below: with a very short last record, or none, it would hardly test
    // anything.
    QVERIFY(cWhole.size() > nLast + 200);
    const QString cCut = mcDir + "/cut.qel4";
    // The first length cuts exactly between two records, the last is one byte short of the whole
    // file; each length between them ends inside the last record.
    for (qint64 nLength = nLast; nLength < cWhole.size(); ++nLength) {
        QVERIFY(!writeFile(cCut, cWhole.left(int(nLength))).isEmpty());
        // A new tree each time, since a read adds items and a reused root would carry over those
        // of the previous length.
        tcWorkRequest cRoot{QString(), QString()};
        tcReportReader cReader(&cRoot);
        QSignalSpy cErrors(&cReader, &tcReportReader::error);
        const qint64 nResult = cReader.readRIzE4(cCut);
        // The sample has four measurements; only the one being cut may be missing.
        QCOMPARE(measurementCount(cRoot), 3);
        if (nLength == nLast) {
            QCOMPARE(nResult, nLast);
            QCOMPARE(cErrors.count(), 0);
        } else {
            // The number is where the broken record starts, not where the file ends, so it is the
            // same for each cut inside that record.
            QCOMPARE(nResult, -nLast);
            QCOMPARE(cErrors.count(), 1);
            QVERIFY(cErrors.at(0).at(0).toString().contains(QStringLiteral("offset %1").arg(nLast)));
        }
        // The earlier records are whole: the last complete measurement carries its value.
        QCOMPARE(cRoot.groups().at(0)->lenses().at(1)->child(0)->measurement().mnLensCT, result(20)->mnLensCT);
    }
}

void tst_Journal::appendsGoToTheOpenedJournal()
{
    QVERIFY(writeSample(mcDir, QStringLiteral("WR-4")) > 0);
    const QString cOriginal = mcDir + "/WR-4.qel4";
    const QByteArray cBefore = readFile(cOriginal);
    // The copy lies in a subfolder, while its report record still names the original folder. That
    // is what could send an append to the wrong file.
    QVERIFY(QDir(mcDir).mkpath("moved"));
    const QString cCopy = mcDir + "/moved/WR-4.qel4";
    QVERIFY(QFile::copy(cOriginal, cCopy));

    tcWorkRequest cRoot{QString(), QString()};
    tcReportReader cReader(&cRoot);
    QVERIFY(cReader.readRIzE4(cCopy) > 0);
    tcReportLens *pLens = cRoot.groups().at(0)->lenses().at(0);
    tcReportWriter cWriter;
    QCOMPARE(cWriter.writeItem(&cRoot, addMeasurement(cRoot, pLens, 77)), QFileInfo(cCopy).absoluteFilePath());
    // Compared byte for byte, as even a single appended record in the original would mean two
    // diverging journals.
    QCOMPARE(readFile(cOriginal), cBefore);

    tcWorkRequest cBack{QString(), QString()};
    tcReportReader cReader2(&cBack);
    QCOMPARE(cReader2.readRIzE4(cCopy), QFileInfo(cCopy).size());
    QCOMPARE(measurementCount(cBack), 5);
    // The lens already had two measurements from the file, so numbering has to continue at 3 and
    // not restart.
    QCOMPARE(cBack.groups().at(0)->lenses().at(0)->child(2)->name(), QStringLiteral("MEAS3"));
}

// A write that does not fit under the file-size limit fails part-way, as on a full device.
void tst_Journal::failedWriteLeavesJournalAsItWas()
{
    QVERIFY(writeSample(mcDir, QStringLiteral("WR-5")) > 0);
    const QString cPath = mcDir + "/WR-5.qel4";
    const QByteArray cBefore = readFile(cPath);

    tcWorkRequest cRoot{QString(), QString()};
    tcReportReader cReader(&cRoot);
    QVERIFY(cReader.readRIzE4(cPath) > 0);
    tcReportLens *pLens = cRoot.groups().at(0)->lenses().at(0);
    // Added to the tree before the limit is set, so the failed write and the later retry concern
    // the same item.
    tcReportMeasurement *pMeas = addMeasurement(cRoot, pLens, 5);

    tcReportWriter cWriter;
    QSignalSpy cErrors(&cWriter, &tcReportWriter::error);
    QString cResult;
    {
        // The 40 extra bytes hold the 16-byte header and 24 bytes of common data, so the write
        // breaks off inside the record. The braces end the limit before the checks and the retry.
        tcFileSizeLimit cLimit(rlim_t(cBefore.size() + 40)); // room for part of the record only
        QVERIFY(cLimit.isSet());
        cResult = cWriter.writeItem(&cRoot, pMeas);
    }

    QVERIFY(cResult.isEmpty());
    QCOMPARE(cErrors.count(), 1);
    QVERIFY(cErrors.at(0).at(0).toString().contains(QStringLiteral("Unable to write")));
    // The part that did fit must be taken back, or the next append would land behind a broken
    // record and be unreadable.
    QCOMPARE(readFile(cPath), cBefore);

    // With room again the same append succeeds and reads back.
    QCOMPARE(cWriter.writeItem(&cRoot, pMeas), cPath);
    tcWorkRequest cBack{QString(), QString()};
    tcReportReader cReader2(&cBack);
    QCOMPARE(cReader2.readRIzE4(cPath), QFileInfo(cPath).size());
    // Four from the sample and one from the retry; the failed attempt must not count as another.
    QCOMPARE(measurementCount(cBack), 5);
}

void tst_Journal::appendToMissingFolderLeavesNoFile()
{
    tcWorkRequest cRoot(mcDir + "/gone", QStringLiteral("WR-6"));
    tcReportWriter cWriter;
    QSignalSpy cErrors(&cWriter, &tcReportWriter::error);
    QVERIFY(cWriter.writeItem(&cRoot, &cRoot).isEmpty());
    QCOMPARE(cErrors.count(), 1);
    // The writer must not create the folder on its own either.
    QVERIFY(!QFileInfo::exists(mcDir + "/gone"));

    // A journal that could not be created at all is not left behind empty.
    tcWorkRequest cNew(mcDir, QStringLiteral("WR-7"));
    QString cResult;
    {
        // With a limit of 0 a file can be created but cannot take a single byte, so the failure
        // comes after the file exists and the writer has to remove it.
        tcFileSizeLimit cLimit(0);
        QVERIFY(cLimit.isSet());
        cResult = cWriter.writeItem(&cNew, &cNew);
    }
    QVERIFY(cResult.isEmpty());
    QVERIFY(!QFileInfo::exists(mcDir + "/WR-7.qel4"));
}

void tst_Journal::killedWriterLeavesReadableJournal()
{
    QProcess cChild;
    cChild.setProcessChannelMode(QProcess::ForwardedChannels);
    // Starts this same program again; main sees the extra argument and runs appendForever in place
    // of the tests.
    cChild.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--append-forever"), mcDir});
    QVERIFY(cChild.waitForStarted());
    const QString cPath = mcDir + "/WR-K.qel4";
    // Killed once a good number of appends is through, wherever it then is.
    QVERIFY(QTest::qWaitFor([&cPath]() { return QFileInfo(cPath).size() > 60000; }, 120000));
    ::kill(pid_t(cChild.processId()), SIGKILL);
    QVERIFY(cChild.waitForFinished());
    // Shows that the kill ended the child. Had a write failed, the child would have returned 1 and
    // this would be a normal exit.
    QCOMPARE(cChild.exitStatus(), QProcess::CrashExit);

    const qint64 nSize = QFileInfo(cPath).size();
    tcWorkRequest cRoot{QString(), QString()};
    tcReportReader cReader(&cRoot);
    const qint64 nResult = cReader.readRIzE4(cPath);
    // Either the kill fell between two appends and all was read, or a torn tail is left. nSize +
    // nResult is the length of that tail: size 60400 and result -60000 give 400. The bound of 1000
    // keeps it to a small remainder.
    QVERIFY(nResult == nSize || (nResult < 0 && nSize + nResult < 1000));
    // Every complete measurement is there, numbered without gaps, with its own value.
    tcReportLens *pLens = cRoot.groups().at(0)->lenses().at(0);
    const int n = pLens->childCount();
    // Makes sure that enough appends were under way for the kill to mean something; the text shows
    // the numbers if not.
    QVERIFY2(n > 50, qPrintable(QStringLiteral("%1 measurements, read %2 of %3").arg(n).arg(nResult).arg(nSize)));
    for (int i = 0; i < n; ++i) {
        QCOMPARE(pLens->child(i)->name(), QStringLiteral("MEAS%1").arg(i + 1));
        // The child uses its loop counter as the seed, so the expected value of measurement i can
        // be computed here without talking to it.
        QCOMPARE(pLens->child(i)->measurement().mnLensCT, result(i)->mnLensCT);
    }
    const QJsonArray cRecords = decodeJournal(cPath);
    QVERIFY(!cRecords.isEmpty());
    // The decoder reports a torn tail as a last entry marked incomplete, which must not be
    // counted.
    const int nComplete = cRecords.last().toObject().contains("incomplete") ? cRecords.size() - 1 : cRecords.size();
    // The 3 are the report, the group and the lens written before the first measurement.
    QCOMPARE(nComplete, 3 + n);
}

// The child of killedWriterLeavesReadableJournal: appends measurements until it is killed.
static int appendForever(const QString &arDir)
{
    tcWorkRequest cRoot(arDir, QStringLiteral("WR-K"));
    tcReportWriter cWriter;
    if (cWriter.writeItem(&cRoot, &cRoot).isEmpty())
        return 1;
    tcReportGroup *pGroup = addGroup(cRoot, QStringLiteral("G"));
    if (cWriter.writeItem(&cRoot, pGroup).isEmpty())
        return 1;
    tcReportLens *pLens = addLens(cRoot, pGroup, QStringLiteral("L"));
    if (cWriter.writeItem(&cRoot, pLens).isEmpty())
        return 1;
    // Has no way out on success; it returns only when a write fails, and the parent then sees a
    // normal exit and not a crash.
    for (int i = 0;; ++i)
        if (cWriter.writeItem(&cRoot, addMeasurement(cRoot, pLens, i)).isEmpty())
            return 1;
}

// Written by hand because the program has two roles. The application object comes first, as the
// tests need it to find the program's own path.
int main(int argc, char **argv)
{
    QCoreApplication cApp(argc, argv);
    // Decided before qExec, which would take the extra argument for one of its own options.
    if (argc == 3 && std::strcmp(argv[1], "--append-forever") == 0)
        return appendForever(QString::fromLocal8Bit(argv[2]));
    tst_Journal cTest;
    return QTest::qExec(&cTest, argc, argv);
}

// A record present twice (an edited or damaged file) is one item: the later copy is refused and named.
void tst_Journal::repeatedItemRecordIsRefused()
{
    const qint64 nLast = writeSample(mcDir, QStringLiteral("WR-8"));
    QVERIFY(nLast > 0);
    const QString cPath = mcDir + "/WR-8.qel4";
    const QByteArray cWhole = readFile(cPath);
    // Appends the bytes from the last record's start to the end once more, id included, so the
    // copy is intact and only its repetition is wrong.
    const QByteArray cRepeated = cWhole + cWhole.mid(int(nLast));
    QVERIFY(!writeFile(cPath, cRepeated).isEmpty());

    tcWorkRequest cRoot{QString(), QString()};
    tcReportReader cReader(&cRoot);
    QSignalSpy cErrors(&cReader, &tcReportReader::error);
    // A refused copy does not stop the read: the result is positive and covers the copy as well.
    QCOMPARE(cReader.readRIzE4(cPath), qint64(cRepeated.size()));
    QCOMPARE(measurementCount(cRoot), 4);
    tcReportLens *pLens = cRoot.groups().at(0)->lenses().at(1);
    QCOMPARE(pLens->childCount(), 2);
    QCOMPARE(cErrors.count(), 1);
    const QString cText = cErrors.at(0).at(0).toString();
    // The copy begins where the original file ended, so the old size is the offset to be named.
    // child(1) is the item, being the last one written.
    QVERIFY2(cText.contains(QStringLiteral("a second record of item %1 was refused at offset %2")
                                .arg(pLens->child(1)->uuid().toString())
                                .arg(cWhole.size())),
             qPrintable(cText));
    // The lens average counts each measurement once.
    pLens->update();
    cRoot.averageGroups();
    QCOMPARE(pLens->measurement().mnLensCT, (result(20)->mnLensCT + result(21)->mnLensCT) / 2);
}

#include "tst_journal.moc"

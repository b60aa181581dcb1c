// The report item tree (numbering, ordering, averaging, lookups) and the journal record conventions:
// the stream settings and the record header, whose malformed fields raise the read exception.

#include <QBuffer>
#include <QDataStream>
#include <QtTest>

#include "core/tcMeasurement.h"
#include "core/tcReadException.h"
#include "reports/tcReportItem.h"
#include "reports/tcReportWriter.h"

#include "reportfixtures.h"

#include <cmath>

using namespace reportfixtures;

// Exercises the report item tree in memory and the byte layout of its journal header. The tree
// tests build root, group, lens and measurement from the top down with the fixtures, then check
// what the tree derived from them: names, order, averages, lookups and text. The stream tests call
// prepareStream on both the writing and the reading stream, since header and record come back
// right only under the same settings. Slots ending in _data fill the rows that Qt Test feeds to
// the slot of the same name, and no state passes from one test to the next.
class tst_ReportItem : public QObject
{
    Q_OBJECT

private slots:
    void measurementsNumberedWithinLens();
    void lensesInNumericAwareOrder_data();
    void lensesInNumericAwareOrder();
    void averagesOverResultsOnly();
    void lookupsAndNames();
    void touchKeepsOperatorsOnce();
    void dumpTreeText();
    void timestampSetOnEveryWrite();
    void headerAndRecordRoundTrip();
    void badHeaderThrows_data();
    void badHeaderThrows();
};

// Adds three measurements through the fixture and a fourth by hand, to show that the tree numbers
// a measurement by its place in the lens and overrides the name it came with.
void tst_ReportItem::measurementsNumberedWithinLens()
{
    tcWorkRequest cRoot(QStringLiteral("/r"), QStringLiteral("WR"));
    tcReportGroup *pGroup = addGroup(cRoot, QStringLiteral("G"));
    tcReportLens *pLens = addLens(cRoot, pGroup, QStringLiteral("L1"));
    for (int i = 0; i < 3; ++i)
        addMeasurement(cRoot, pLens, i);
    std::unique_ptr<tcReportMeasurement> pFourth(new tcReportMeasurement(result(3)));
    pFourth->setName(QStringLiteral("mine"));
    // The raw pointer is taken before the move, because pFourth is empty once the tree has the
    // item.
    tcReportMeasurement *pRaw = pFourth.get();
    cRoot.addMeasurement(std::move(pFourth), pLens);
    QCOMPARE(pRaw->name(), QStringLiteral("MEAS4"));
    // The stored index counts from 0 and the name from 1, so index 3 goes with MEAS4.
    QCOMPARE(pRaw->measurement().mnIndex, 3);
    QCOMPARE(pRaw->parentUuid(), pLens->uuid());
    QCOMPARE(pRaw->comment(), result(3)->getComment());
    // The journal's path is made of the root's two constructor arguments: directory, slash, name,
    // then the extension.
    QCOMPARE(cRoot.fileName(), QStringLiteral("/r/WR.qel4"));
    // Only a group takes lenses.
    std::unique_ptr<tcReportLens> pStray(new tcReportLens);
    cRoot.addLens(std::move(pStray), pLens);
    // Still the four measurements: the stray lens was offered to a lens as its parent and not
    // taken in.
    QCOMPARE(pLens->childCount(), 4);
}

// Names are given in the order of adding, next to the order the group must show.
void tst_ReportItem::lensesInNumericAwareOrder_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("order");
    // Plain text order would give 10, 2, 9, because it compares the first character alone before
    // the length matters.
    QTest::newRow("numbers") << QStringList({"10", "9", "2"}) << QStringList({"2", "9", "10"});
    // Parts between dots compare as whole numbers, so 10 follows 2; read as decimals, 1.10 would
    // come before 1.2.
    QTest::newRow("dotted") << QStringList({"1.10", "1.2"}) << QStringList({"1.2", "1.10"});
    // Neither name starts with a digit, so both rank as 0 and stay in the order they were added,
    // where text order would put A5 first.
    QTest::newRow("letters count 0") << QStringList({"B3", "A5"}) << QStringList({"B3", "A5"});
}

void tst_ReportItem::lensesInNumericAwareOrder()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, order);
    tcWorkRequest cRoot(QString(), QStringLiteral("WR"));
    tcReportGroup *pGroup = addGroup(cRoot, QStringLiteral("G"));
    for (const QString &rName : names)
        addLens(cRoot, pGroup, rName);
    QStringList lNames;
    for (tcReportLens *pLens : pGroup->lenses())
        lNames << pLens->name();
    QCOMPARE(lNames, order);
    // The order must hold both right after adding and after a full update, hence the second pass
    // over the lenses.
    cRoot.update();
    lNames.clear();
    for (tcReportLens *pLens : pGroup->lenses())
        lNames << pLens->name();
    QCOMPARE(lNames, order);
    QCOMPARE(pGroup->indexOf(pGroup->lenses().at(1)), 1);
    // A lens asked for its own index answers with its position in the group, although it has no
    // children itself.
    QCOMPARE(pGroup->lenses().at(1)->indexOf(pGroup->lenses().at(1)), 1);
}

void tst_ReportItem::averagesOverResultsOnly()
{
    tcWorkRequest cRoot(QString(), QStringLiteral("WR"));
    tcReportGroup *pGroup = addGroup(cRoot, QStringLiteral("G"));
    tcReportLens *pLens = addLens(cRoot, pGroup, QStringLiteral("1"));
    tcReportLens *pEmpty = addLens(cRoot, pGroup, QStringLiteral("2"));
    tcReportMeasurement *pA = addMeasurement(cRoot, pLens, 0);
    tcReportMeasurement *pB = addMeasurement(cRoot, pLens, 10);
    Q_UNUSED(pA);
    // Replaces the second measurement's readings after it was added, so the lens average is worked
    // out again by the update that follows.
    pB->measurement().mvTempValues = {{0, 30.0}, {1, 4.0}};
    pLens->update();
    const tcMeasurement &rLens = pLens->measurement();
    // Status 1 marks an item that has a result; the lens and the group without one keep 0 below.
    QCOMPARE(rLens.meStatus, 1);
    QCOMPARE(rLens.meType, 0);
    QCOMPARE(rLens.mnLensCT, (result(0)->mnLensCT + result(10)->mnLensCT) / 2);
    QCOMPARE(rLens.mvLensDiameters, QVector<double>({(14.0 + 15.0) / 2}));
    // Channel 1 is in one measurement only: not known in the other, it is that one's reading.
    QCOMPARE(rLens.mvTempValues.value(1), 4.0);
    // Channel 0 is in both measurements: (35 + 30) / 2 = 32.5.
    QCOMPARE(rLens.mvTempValues.value(0), (35.0 + 30.0) / 2);

    // A lens without measurements has no result, and the group's average leaves it out.
    cRoot.averageGroups();
    QCOMPARE(pEmpty->measurement().meStatus, 0);
    // Against 0.0 the fuzzy compare of doubles passes for an exact zero alone, so no rounding
    // residue is tolerated.
    QCOMPARE(pEmpty->measurement().mnLensCT, 0.0);
    QVERIFY(pEmpty->measurement().mvLensDiameters.isEmpty());
    QCOMPARE(pGroup->measurement().meStatus, 1);
    // Had the empty lens been averaged in as zero, the group would show half of this lens's value.
    QCOMPARE(pGroup->measurement().mnLensCT, rLens.mnLensCT);
    QVERIFY(std::isfinite(pGroup->measurement().mnBCE));

    tcReportGroup *pNone = addGroup(cRoot, QStringLiteral("H"));
    cRoot.averageGroups();
    QCOMPARE(pNone->measurement().meStatus, 0);
    // An average over no lenses must not divide by a count of zero, which would give NaN here.
    QVERIFY(std::isfinite(pNone->measurement().mnPSag));
}

// Uses one lens with five measurements, so valid child positions run from 0 to 4 and both
// neighbours of that range must give null.
void tst_ReportItem::lookupsAndNames()
{
    tcWorkRequest cRoot(QString(), QStringLiteral("WR"));
    tcReportGroup *pGroup = addGroup(cRoot, QStringLiteral("G"));
    tcReportLens *pLens = addLens(cRoot, pGroup, QStringLiteral("7"));
    for (int i = 0; i < 5; ++i)
        addMeasurement(cRoot, pLens, i);
    QVERIFY(!pLens->child(5));
    QVERIFY(!pLens->child(-1));
    QCOMPARE(pLens->child(4)->name(), QStringLiteral("MEAS5"));
    QCOMPARE(cRoot.findItem(pLens->child(2)->uuid()), pLens->child(2));
    QCOMPARE(cRoot.findItem(cRoot.uuid()), &cRoot);
    // The search starts at the item itself and goes down, so a group doesn't find its own parent.
    QVERIFY(!pGroup->findItem(cRoot.uuid()));
    QVERIFY(!cRoot.findItem(QUuid::createUuid()));
    QCOMPARE(pGroup->findLensByName(QStringLiteral("7")), pLens);
    // Names are matched as text: 07 is not 7, although both sort as the number 7.
    QVERIFY(!pGroup->findLensByName(QStringLiteral("07")));
    QCOMPARE(pLens->indexOf(nullptr), -1);
    QCOMPARE(tcReportItem::typeName(9), QStringLiteral("ERROR! unknown type 9"));
    QCOMPARE(tcReportItem::typeName(6), QStringLiteral("Text Block"));
    QCOMPARE(pGroup->description(), QStringLiteral("Group G - 1 children"));
    QCOMPARE(pLens->child(0)->description(), QStringLiteral("Measurement MEAS1"));
    QCOMPARE(pLens->childValues([](const tcReportItem *p) { return p->measurement().mnLensCT; }).size(), 5);
}

// Four touches in a row: operators collect without repeats in the order first seen, while version
// and instrument are those of the last touch.
void tst_ReportItem::touchKeepsOperatorsOnce()
{
    tcWorkRequest cRoot(QString(), QStringLiteral("WR"));
    cRoot.touch(QStringLiteral("1.2.3"), QStringLiteral("ann"), QStringLiteral("Q1"));
    cRoot.touch(QStringLiteral("1.2.3"), QStringLiteral("bob"), QStringLiteral("Q1"));
    cRoot.touch(QStringLiteral("1.2.4"), QStringLiteral("ann"), QStringLiteral("Q2"));
    // An empty operator name adds no entry to the list but still counts as a touch.
    cRoot.touch(QStringLiteral("1.2.4"), QString(), QStringLiteral("Q2"));
    QCOMPARE(cRoot.operators(), QStringList({"ann", "bob"}));
    QCOMPARE(cRoot.softwareVersion(), QStringLiteral("1.2.4"));
    QCOMPARE(cRoot.instrumentId(), QStringLiteral("Q2"));
    QVERIFY(cRoot.lastModified().isValid());
}

void tst_ReportItem::dumpTreeText()
{
    tcWorkRequest cRoot(QString(), QStringLiteral("WR"));
    cRoot.setName(QStringLiteral("WR"));
    tcReportGroup *pGroup = addGroup(cRoot, QStringLiteral("G"));
    tcReportLens *pLens = addLens(cRoot, pGroup, QStringLiteral("L"));
    addMeasurement(cRoot, pLens, 1);
    // Below the root an item gives two lines, its type with its name and then its child count,
    // indented by one tab per level. The four newlines at the end match the four levels from root
    // to measurement.
    QCOMPARE(cRoot.dumpTree(0), QStringLiteral("WR has 1 child...\n"
                                               "\tGroup G\n"
                                               "\tG has 1 child...\n"
                                               "\t\tLens L\n"
                                               "\t\tL has 1 child...\n"
                                               "\t\t\tMeasurement MEAS1\n"
                                               "\t\t\tMEAS1 has no children.\n"
                                               "\n\n\n\n"));
}

void tst_ReportItem::timestampSetOnEveryWrite()
{
    tcWorkRequest cRoot(QString(), QStringLiteral("WR"));
    QVERIFY(!cRoot.timestamp().isValid());
    QByteArray cBytes;
    QDataStream cStream(&cBytes, QIODevice::WriteOnly);
    tcReportItem::prepareStream(cStream);
    cRoot.write(cStream);
    const QDateTime cFirst = cRoot.timestamp();
    QVERIFY(cFirst.isValid());
    // Times are kept to the millisecond; without the wait both writes could get the same stamp and
    // the strict comparison would fail.
    QTest::qWait(2);
    cRoot.write(cStream);
    QVERIFY(cRoot.timestamp() > cFirst);
    // The number is 0x67122112 in decimal, the same four bytes that open the header in the round
    // trip below.
    QVERIFY(tcReportWriter::formatInfo().contains(QStringLiteral("tcReportItem::snMagic=1729241362\n")));
}

void tst_ReportItem::headerAndRecordRoundTrip()
{
    QByteArray cBytes;
    {
        QDataStream cStream(&cBytes, QIODevice::WriteOnly);
        tcReportItem::prepareStream(cStream);
        tcReportItem::tsHeader cHeader;
        cHeader.meType = 4;
        cHeader.write(cStream);
        tcMeasurement cRecord(tcMeasurement::eFinal);
        cRecord.meStatus = 1;
        // 0.125 is exact in binary, so it has to come back without any rounding.
        cRecord.mnLensCT = 0.125;
        cStream << cRecord;
    }
    // Four big-endian 32-bit fields: magic, stream version 0x11 = 17, header version, and the item
    // type 4 set above.
    QCOMPARE(cBytes.left(16).toHex(), QByteArray("67122112" "00000011" "01000000" "00000004"));

    QBuffer cBuffer(&cBytes);
    cBuffer.open(QIODevice::ReadOnly);
    QDataStream cStream(&cBuffer);
    tcReportItem::prepareStream(cStream);
    // The stream version is pinned to 17 whichever Qt the test is built with, because the header
    // stores and checks that number.
    QCOMPARE(cStream.version(), 17);
    QCOMPARE(cStream.byteOrder(), QDataStream::BigEndian);
    QCOMPARE(cStream.floatingPointPrecision(), QDataStream::DoublePrecision);
    tcReportItem::tsHeader cHeader;
    cHeader.read(cStream);
    QCOMPARE(cHeader.meType, 4);
    tcMeasurement cBack(tcMeasurement::eNone);
    cStream >> cBack;
    QCOMPARE(cStream.status(), QDataStream::Ok);
    QCOMPARE(cBack.mnLensCT, 0.125);
    // The record must read exactly as many bytes as it wrote; a remainder would shift whatever
    // follows it in a journal.
    QVERIFY(cStream.atEnd());
}

// Fields are checked in stream order, and the offset in the message is the position after the
// field just read: 4, 8, 12 or 16.
void tst_ReportItem::badHeaderThrows_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QString>("message");
    QTest::newRow("magic of a measurement record") << QByteArray::fromHex("67121146000000110100000000000004")
                                                   << "Bad Magic Number [0x67121146] at offset 4";
    QTest::newRow("stream version 18") << QByteArray::fromHex("67122112000000120100000000000004")
                                       << "Bad DS Version [18] at offset 8";
    QTest::newRow("newer header") << QByteArray::fromHex("67122112000000110100000100000004")
                                  << "Bad Magic Number [0x01000001] at offset 12";
    // The header version here is 1, below the current one, and passes; the error comes from the
    // type, which has to lie below 7.
    QTest::newRow("type 7") << QByteArray::fromHex("67122112000000110000000100000007")
                            << "Bad Magic Number [7] at offset 16";
    QTest::newRow("type 0") << QByteArray::fromHex("67122112000000110100000000000000")
                            << "Bad Magic Number [0] at offset 16";
    // Six bytes hold the magic and half of the version; the short read yields 0 and stops at
    // offset 6.
    QTest::newRow("truncated") << QByteArray::fromHex("671221120000") << "Bad DS Version [0] at offset 6";
}

void tst_ReportItem::badHeaderThrows()
{
    QFETCH(QByteArray, header);
    QFETCH(QString, message);
    QBuffer cBuffer(&header);
    cBuffer.open(QIODevice::ReadOnly);
    QDataStream cStream(&cBuffer);
    tcReportItem::prepareStream(cStream);
    tcReportItem::tsHeader cHeader;
    // Without this flag a header that is wrongly accepted would skip the catch block and the test
    // would pass.
    bool bThrown = false;
    try {
        cHeader.read(cStream);
    } catch (const tcReadException &rError) {
        bThrown = true;
        QCOMPARE(rError.message(), message);
        QVERIFY(rError.function().contains(QLatin1String("read")));
        QVERIFY(rError.line() > 0);
    }
    QVERIFY(bThrown);
    // The reader must mark the stream as failed itself: with all 16 bytes present, as in the magic
    // row, plain reading leaves the status Ok.
    QVERIFY(cStream.status() != QDataStream::Ok);
}

QTEST_GUILESS_MAIN(tst_ReportItem)
#include "tst_reportitem.moc"

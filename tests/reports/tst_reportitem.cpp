// Journal record conventions that embedded measurement records rely on: the stream settings and the
// record header, whose malformed fields raise the read exception.

#include <QBuffer>
#include <QDataStream>
#include <QtTest>

#include "core/tcMeasurement.h"
#include "core/tcReadException.h"
#include "reports/tcReportItem.h"

class tst_ReportItem : public QObject
{
    Q_OBJECT

private slots:
    void headerAndRecordRoundTrip();
    void badHeaderThrows_data();
    void badHeaderThrows();
};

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
        cRecord.mnLensCT = 0.125;
        cStream << cRecord;
    }
    QCOMPARE(cBytes.left(16).toHex(), QByteArray("67122112" "00000011" "01000000" "00000004"));

    QBuffer cBuffer(&cBytes);
    cBuffer.open(QIODevice::ReadOnly);
    QDataStream cStream(&cBuffer);
    tcReportItem::prepareStream(cStream);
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
    QVERIFY(cStream.atEnd());
}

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
    QTest::newRow("type 7") << QByteArray::fromHex("67122112000000110000000100000007")
                            << "Bad Magic Number [7] at offset 16";
    QTest::newRow("type 0") << QByteArray::fromHex("67122112000000110100000000000000")
                            << "Bad Magic Number [0] at offset 16";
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
    QVERIFY(cStream.status() != QDataStream::Ok);
}

QTEST_GUILESS_MAIN(tst_ReportItem)
#include "tst_reportitem.moc"

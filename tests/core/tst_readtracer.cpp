// The stream tracer's trace lines and the read exception.

#include <QBuffer>
#include <QDataStream>
#include <QtTest>

#include "core/tcReadException.h"
#include "core/tcReadTracer.h"
#include "tcMessageCapture.h"

// Checks what a tcReadTracer prints around reads from a QDataStream, and that a tcReadException
// keeps its fields when caught and copied. The trace tests start a tcMessageCapture, let a tracer
// live in an inner scope while integers are read, and take the captured lines once that scope has
// closed. The exception test needs neither stream nor capture.
class tst_ReadTracer : public QObject
{
    Q_OBJECT

private slots:
    void traceLine_data();
    void traceLine();
    void silentWithoutPrint();
    void exceptionCarriesItsFields();
};

void tst_ReadTracer::traceLine_data()
{
    QTest::addColumn<int>("ints");
    QTest::addColumn<int>("available");
    QTest::addColumn<QString>("expected");
    // Three 4-byte integers from offset 100 end at 112. The number after the label matches the
    // stream status: 0 is Ok, and the 1 in the last row is ReadPastEnd.
    QTest::newRow("12 bytes from 100") << 3 << 200 << "label 0 100 -> 112 [ 12 bytes ]";
    QTest::newRow("nothing read") << 0 << 200 << "label 0 [ pos=100 ]";
    // Only 4 bytes lie beyond offset 100: the first integer takes them, the second fails and
    // leaves the position at 104.
    QTest::newRow("read past the end") << 2 << 104 << "label 1 100 -> 104 [ 4 bytes ]";
}

void tst_ReadTracer::traceLine()
{
    QFETCH(int, ints);
    QFETCH(int, available);
    QFETCH(QString, expected);
    QByteArray cBytes(available, '\0');
    QBuffer cBuffer(&cBytes);
    cBuffer.open(QIODevice::ReadOnly);
    cBuffer.seek(100);
    QDataStream cStream(&cBuffer);
    tcMessageCapture cCapture;
    {
        // The inner scope destroys the tracer before take(), so output made on destruction is
        // captured too.
        tcReadTracer cTracer(&cStream, QStringLiteral("label"), true);
        for (int i = 0; i < ints; ++i) {
            qint32 nValue;
            cStream >> nValue;
        }
    }
    const QStringList cLines = cCapture.take();
    QCOMPARE(cLines.size(), 2);
    QCOMPARE(cLines.at(0), expected);
    QVERIFY2(QRegularExpression("^label \\d+ us$").match(cLines.at(1)).hasMatch(), qPrintable(cLines.at(1)));
}

void tst_ReadTracer::silentWithoutPrint()
{
    QByteArray cBytes(16, '\0');
    QDataStream cStream(cBytes);
    tcMessageCapture cCapture;
    {
        tcReadTracer cTracer(&cStream, QStringLiteral("quiet"), false);
        qint32 nValue;
        cStream >> nValue;
    }
    QVERIFY(cCapture.take().isEmpty());
}

void tst_ReadTracer::exceptionCarriesItsFields()
{
    const QString cMessage = QStringLiteral("Bad DS Version [%1] at offset %2").arg(18).arg(4);
    try {
        throw tcReadException(cMessage, QStringLiteral("tcReportItem.cpp"), 123, QStringLiteral("void read()"));
    } catch (const std::exception &rError) {
        QCOMPARE(QByteArray(rError.what()), QByteArray("Bad DS Version [18] at offset 4"));
        const tcReadException *pRead = dynamic_cast<const tcReadException *>(&rError);
        QVERIFY(pRead);
        QCOMPARE(pRead->message(), QStringLiteral("Bad DS Version [18] at offset 4"));
        const tcReadException cCopy(*pRead);
        QCOMPARE(cCopy.sourceFile(), QStringLiteral("tcReportItem.cpp"));
        QCOMPARE(cCopy.line(), 123);
        QCOMPARE(cCopy.function(), QStringLiteral("void read()"));
        QCOMPARE(QByteArray(cCopy.what()), QByteArray("Bad DS Version [18] at offset 4"));
    }
    // what() is read back as local 8-bit text, so the umlaut has to survive that encoding.
    const tcReadException cLocal(QString::fromUtf8("Ung\xc3\xbcltig"), QString(), 0, QString());
    QCOMPARE(QString::fromLocal8Bit(cLocal.what()), QString::fromUtf8("Ung\xc3\xbcltig"));
}

QTEST_GUILESS_MAIN(tst_ReadTracer)
#include "tst_readtracer.moc"

// The operator's measurement CSV: rows as the columns say (read back by Python's csv module), banners on every
// opening, and a file that cannot be written.
#include "mainwindow/tcMeasurementCsv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include "tnTestFiles.h"

namespace
{
// The position is fixed so that every test row starts with the same X and Y cells, 1.500000 and
// -2.250000; only the temperatures vary.
tpMeasurement measurement(const QMap<int, double> &arTemps)
{
    tpMeasurement pM(new tcMeasurement());
    pM->setPosition(QPointF(1.5, -2.25));
    pM->setTempValues(arTemps);
    return pM;
}

// Runs the script in a separate process and takes this path's rows from the JSON object it prints.
// A timeout, a non-zero exit or unusable output gives an empty array, which the caller sees as a
// wrong row count.
QJsonArray readBack(const QString &arPath)
{
    QProcess cPython;
    cPython.start(RIZE4_PYTHON, {QStringLiteral(RIZE4_TESTS_DIR) + "/engine/csv_readback.py", arPath});
    if (!cPython.waitForFinished(30000) || cPython.exitCode() != 0)
        return QJsonArray();
    return QJsonDocument::fromJson(cPython.readAllStandardOutput()).object().value(arPath).toArray();
}
} // namespace

class tst_measurementCsv : public QObject
{
    Q_OBJECT
private slots:
    void rows_data();
    void rows();
    void reopenAppendsBannerAndHeader();
    void unwritableFile();
};

void tst_measurementCsv::rows_data()
{
    // QVariantMap keys are strings, so channels are written as text here and turned back into
    // integers in rows().
    QTest::addColumn<QVariantMap>("temps"); // channel -> value
    QTest::addColumn<int>("peaks");
    QTest::addColumn<QStringList>("cells");
    const QStringList cXY{"1.500000", "-2.250000"};
    // Temperatures fill the four columns from the left in channel order, so channel 3 lands in the
    // second one. Three peaks take six cells, four blanks pad them, and the two closing 0.5 cells
    // equal the gaps 1.5 - 1.0 and 2.0 - 1.5.
    QTest::newRow("channels 0 and 3, three peaks")
        << QVariantMap{{"0", 35.0}, {"3", 21.5}} << 3
        << cXY + QStringList{"35.000000", "21.500000", "", "", "1.000000", "100.000000", "1.500000", "200.000000",
                             "2.000000", "300.000000", "", "", "", "", "0.500000", "0.500000"};
    // Without peaks there are no gap cells after the padding, so this row has 16 cells against 18
    // above.
    QTest::newRow("no peaks") << QVariantMap{} << 0
                              << cXY + QStringList{"", "", "", "", "", "", "", "", "", "", "", "", "", ""};
    QTest::newRow("six channels: four written")
        << QVariantMap{{"0", 1.0}, {"1", 2.0}, {"2", 3.0}, {"3", 4.0}, {"4", 5.0}, {"5", 6.0}} << 0
        << cXY + QStringList{"1.000000", "2.000000", "3.000000", "4.000000", "", "", "", "", "", "", "", "", "", ""};
}

void tst_measurementCsv::rows()
{
    QFETCH(QVariantMap, temps);
    QFETCH(int, peaks);
    QFETCH(QStringList, cells);
    QMap<int, double> cTemps;
    for (auto it = temps.cbegin(); it != temps.cend(); ++it)
        cTemps.insert(it.key().toInt(), it.value().toDouble());
    QVector<QPointF> cPeaks;
    for (int i = 0; i < peaks; ++i)
        cPeaks << QPointF(1.0 + 0.5 * i, 100.0 * (i + 1));
    // open() appends, so each data row needs a file of its own for the count of seven to hold.
    const QString cPath = tnTestFiles::tmpDir() + "/" + QTest::currentDataTag() + ".csv";
    tcMeasurementCsv cCsv;
    QVERIFY(cCsv.open(cPath));
    QVERIFY(cCsv.writeRow(measurement(cTemps), cPeaks));
    cCsv.close();
    const QJsonArray cRows = readBack(cPath);
    QCOMPARE(cRows.size(), 7); // banner (5), header, row
    QCOMPARE(cRows.at(5).toArray().first().toString(), QStringLiteral("X"));
    QStringList cRead;
    for (const QJsonValue &cCell : cRows.at(6).toArray())
        cRead << cCell.toString();
    // Every field is followed by a comma: the reader sees one empty field at the end.
    QCOMPARE(cRead, cells + QStringList{""});
}

void tst_measurementCsv::reopenAppendsBannerAndHeader()
{
    const QString cPath = tnTestFiles::tmpDir() + "/again.csv";
    tcMeasurementCsv cCsv;
    QVERIFY(cCsv.open(cPath));
    cCsv.writeRow(measurement({}), {});
    cCsv.close();
    QVERIFY(cCsv.open(cPath));
    cCsv.writeRow(measurement({}), {});
    cCsv.close();
    const QString cText = QString::fromUtf8(tnTestFiles::readAll(cPath));
    QCOMPARE(cText.count(tcMeasurementCsv::header()), 2);
    // The run of 54 hash signs with the lines after it opens a banner, so two matches mean one per
    // opening.
    QCOMPARE(cText.count(QString(54, '#') + "\n#\n# "), 2);
    // The first row standing before the second header shows that reopening kept the earlier
    // content.
    QVERIFY(cText.indexOf("1.500000") < cText.lastIndexOf(tcMeasurementCsv::header()));
    QVERIFY(tcMeasurementCsv::header().startsWith("X,Y,Temp0,Temp1,Temp2,Temp3,Peak0,Ampl0,"));
    QVERIFY(tcMeasurementCsv::header().endsWith("OPD0,OPD1,OPD2,OPD3,\n"));
}

void tst_measurementCsv::unwritableFile()
{
    tcMeasurementCsv cCsv;
    QVERIFY(!cCsv.open(tnTestFiles::tmpDir() + "/no/such/folder/x.csv"));
    QVERIFY(!cCsv.errorString().isEmpty());
    // After a failed open, writing must report failure too.
    QVERIFY(!cCsv.writeRow(measurement({}), {}));
    // A full disk: the open's banner cannot be written.
    QVERIFY(!cCsv.open("/dev/full"));
    // /dev/full can be opened but refuses writes for lack of space, so a failed banner must also
    // leave the object closed.
    QVERIFY(!cCsv.isOpen());
}

QTEST_MAIN(tst_measurementCsv)
#include "tst_measurementCsv.moc"

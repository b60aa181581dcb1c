// The data logger's measurement CSV and raw trend log, read back by Python's csv module.

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include "core/tcSettings.h"
#include "engine/tcCalcEngine.h"
#include "engine/tcDataLogger.h"
#include "engineFixtures.h"
#include "tnTestFiles.h"

namespace
{
// Rows of each file as Python's csv module reads them.
QJsonObject readBack(const QStringList &arPaths)
{
    // Result is one JSON object: each path maps to its rows, and the path plus "#crlf" maps to a
    // flag. A failed start, a run past 60 seconds or a non-zero exit code prints Python's error
    // output and gives an empty object, so the comparisons in the tests fail instead of hanging.
    QProcess cPython;
    cPython.start(QStringLiteral(RIZE4_PYTHON),
                  QStringList{QStringLiteral(RIZE4_TESTS_DIR "/engine/csv_readback.py")} + arPaths);
    if (!cPython.waitForFinished(60000) || cPython.exitCode() != 0) {
        qWarning() << cPython.readAllStandardError();
        return QJsonObject();
    }
    return QJsonDocument::fromJson(cPython.readAllStandardOutput()).object();
}

// A path or row number that does not exist ends as an empty list, because Qt's JSON lookups give
// undefined values that convert to empty arrays. A wrong index therefore shows up as a failed
// comparison, not a crash.
QStringList row(const QJsonObject &arFiles, const QString &arPath, int anRow)
{
    QStringList lCells;
    for (const QJsonValue &rCell : arFiles.value(arPath).toArray().at(anRow).toArray())
        lCells << rCell.toString();
    return lCells;
}

// The values are picked to make formatting visible: more than three decimals to round, two
// diameters of which the last is expected in the CSV, and half axes 7.05 and 7.0 that come out as
// 14.100 and 14.000. Temperature channels 1 and 3 are left out on purpose.
tpMeasurement savedLens()
{
    tpMeasurement pRecord = makeRecord({1.25, 1.5, 2.0});
    pRecord->mcTimestamp = QDateTime(QDate(2026, 3, 4), QTime(15, 6, 7));
    pRecord->setSalineRI(1.33465);
    pRecord->setLensCT(0.1234);
    pRecord->setCorrectedPSag(3.21);
    pRecord->addLensDiameter(14.2);
    pRecord->addLensDiameter(13.9);
    pRecord->setEllipse(tcEllipse(QPointF(1, 2), 0.0, 7.05, 7.0), 0);
    pRecord->mnOOR = 0.1;
    pRecord->mvTempValues = {{0, 35.25}, {2, 20.5}};
    return pRecord;
}
} // namespace

class tst_DataLogger : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void measurementCsv();
    void unwritableFileReportedOnce();
    void rawTrendLog();
};

void tst_DataLogger::initTestCase()
{
    // Runs before the other tests, so the engines they build find their settings path in the
    // temporary folder.
    tcSettings::setApplicationSettingsPath(tnTestFiles::tmpDir() + QStringLiteral("/qel.ini"));
}

void tst_DataLogger::measurementCsv()
{
    tcCalcEngine cEngine;
    cEngine.setGroupName(QStringLiteral("Lot, 7"));
    cEngine.setLensId(QStringLiteral("Lens \"A\""));
    cEngine.setLensNumber(QStringLiteral("3"));
    cEngine.setOperatorName(QStringLiteral("Ann\nLee"));
    tcDataLogger cLogger;
    QSignalSpy cLog(&cLogger, &tcDataLogger::logString);
    const QString cPath = tnTestFiles::tmpDir() + QStringLiteral("/WR_R1_measurements.csv");
    // These two refusals must come before the first good write: the check after them proves that a
    // missing engine or record does not even create the file.
    QVERIFY(!cLogger.writeMeasurement(cPath, nullptr, savedLens()));
    QVERIFY(!cLogger.writeMeasurement(cPath, &cEngine, tpMeasurement()));
    QVERIFY(!QFile::exists(cPath));
    QVERIFY(cLogger.writeMeasurement(cPath, &cEngine, savedLens()));
    cEngine.setGroupName(QStringLiteral("Plain"));
    cEngine.setLensId(QStringLiteral("L1"));
    cEngine.setOperatorName(QStringLiteral("Ann"));
    // Same path again, so this row is appended without a second header. The lens number is not set
    // again and stays "3", while the changed names appear only in the new row.
    QVERIFY(cLogger.writeMeasurement(cPath, &cEngine, makeRecord({})));
    QCOMPARE(cLog.size(), 2);
    QCOMPARE(cLog.first().first().toString(), QStringLiteral("Saved measurement file ") + cPath);

    const QJsonObject cFiles = readBack({cPath});
    // One header and two records. The line break inside the operator name is quoted, so the csv
    // module does not count it as a further row.
    QCOMPARE(cFiles.value(cPath).toArray().size(), 3);
    QVERIFY(!cFiles.value(cPath + QStringLiteral("#crlf")).toBool());
    QStringList lHeader{"Group", "Lens Type", "Lens ID", "Lens No.", "Operator", "Date/Time", "Saline RI", "Lens RI",
                        "CT", "PSag", "Diameter", "Major", "Minor", "OOR"};
    for (int i = 0; i < 10; ++i)
        lHeader << QStringLiteral("P%1").arg(i) << QStringLiteral("A%1").arg(i);
    lHeader << "T0" << "T1" << "T2" << "T3" << "";
    QCOMPARE(row(cFiles, cPath, 0), lHeader);

    const QStringList lRow = row(cFiles, cPath, 1);
    // 14 named cells, 10 peak pairs (20), 4 temperatures and the empty cell after the trailing
    // comma make 39.
    QCOMPARE(lRow.size(), 39);
    QCOMPARE(lRow.mid(0, 14), (QStringList{"Lot, 7", "", "Lens \"A\"", "3", "Ann\nLee", "04-Mar-2026 03:06:07 pm",
                                           "1.335", "0.000", "0.123", "3.210", "13.900", "14.100", "14.000", "0.100"}));
    // Three peaks from the record, the rest 0.
    QCOMPARE(lRow.mid(14, 8), (QStringList{"1.250", "1000.000", "1.500", "1000.000", "2.000", "1000.000", "0.000", "0.000"}));
    // Cell 33 is A9, the last amplitude: 14 + 2 * 9 + 1.
    QCOMPARE(lRow.at(33), QStringLiteral("0.000"));
    // Channels 1 and 3 were not read: empty, never 0.
    QCOMPARE(lRow.mid(34), (QStringList{"35.250", "", "20.500", "", ""}));

    // Quoting is kept to the cells that need it: the plain row has no quote at all.
    const QByteArray cBytes = tnTestFiles::readAll(cPath);
    // A plain split also cuts at the line break inside "Ann\nLee", so rows are addressed from the
    // end: the last piece is empty after the final newline, and the one before it is the plain
    // row.
    const QList<QByteArray> lLines = cBytes.split('\n');
    QVERIFY(lLines.last().isEmpty());
    QVERIFY(!lLines.at(lLines.size() - 2).contains('"'));
    QVERIFY(lLines.at(lLines.size() - 2).startsWith("Plain,,L1,3,Ann,"));
}

void tst_DataLogger::unwritableFileReportedOnce()
{
    tcCalcEngine cEngine;
    tcDataLogger cLogger;
    QSignalSpy cErr(&cLogger, &tcDataLogger::errString);
    const QString cPath = tnTestFiles::tmpDir() + QStringLiteral("/missing/folder/x.csv");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^tcDataLogger::writeMeasurement ")));
    QVERIFY(!cLogger.writeMeasurement(cPath, &cEngine, savedLens()));
    // The second failure on the same path still returns false but adds no error signal, hence the
    // count of 1 below.
    QVERIFY(!cLogger.writeMeasurement(cPath, &cEngine, savedLens()));
    QCOMPARE(cErr.size(), 1);
    QVERIFY(cErr.first().first().toString().startsWith(cPath + QLatin1Char(':')));

    // This device opens for writing but fails when data reaches it, which covers the write error
    // rather than the open error. Being another path, it is reported again and the count becomes
    // 2.
    if (QFile::exists(QStringLiteral("/dev/full"))) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^QIODevice::seek .*/dev/full")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^tcDataLogger::writeMeasurement /dev/full")));
        QVERIFY(!cLogger.writeMeasurement(QStringLiteral("/dev/full"), &cEngine, savedLens()));
        QCOMPARE(cErr.size(), 2);
    }
}

void tst_DataLogger::rawTrendLog()
{
    tcDataLogger cLogger;
    const QString cNamed = tnTestFiles::tmpDir() + QStringLiteral("/trend_named.csv");
    const QString cNumbered = tnTestFiles::tmpDir() + QStringLiteral("/trend_numbered.csv");
    {
        // The braces matter: the stream is destroyed first and flushes into the still open file,
        // which then closes. Without them Python could read an incomplete file.
        QFile cFile(cNamed);
        QVERIFY(cFile.open(QIODevice::WriteOnly));
        QTextStream cStream(&cFile);
        cLogger.setLayerNames({"XL", "XT", "X2", "XS"});
        cLogger.writeRawHeader(cStream);
        tpMeasurement pRecord = makeRecord({1.0, 1.5});
        // The map sorts its keys as XL, XS, XT whatever the order here. With -1.0 filtered out,
        // 0.5 and 0.25 are left for the four cells.
        pRecord->mvOpdMap = {{"XS", 0.25}, {"XL", 0.5}, {"XT", -1.0}};
        pRecord->mcPosition = QPointF(12.5, 11.0);
        // UTC keeps the expected milliseconds since the epoch independent of the machine's time
        // zone; 89 ms checks the zero padding to ".089".
        pRecord->mcTimestamp = QDateTime(QDate(2026, 3, 4), QTime(15, 6, 7, 89), Qt::UTC);
        cLogger.logMeasurement(pRecord, cStream, QStringLiteral("Type, \"B\""));
        QTest::ignoreMessage(QtWarningMsg, "tcDataLogger::logMeasurement no peaks");
        cLogger.logMeasurement(makeRecord({}), cStream, QStringLiteral("T"));
    }
    {
        QFile cFile(cNumbered);
        QVERIFY(cFile.open(QIODevice::WriteOnly));
        QTextStream cStream(&cFile);
        cLogger.setLayerNames({});
        // A monitor of two channels: the record read only the second.
        tcPlatformData::setChannelNameSource([] { return QStringList{"Cuvette", "Room"}; });
        cLogger.writeRawHeader(cStream);
        // Seven peaks are more than the five peak pairs and give more path differences than the
        // four OPD columns, so the row must be cut to keep the header's width.
        tpMeasurement pRecord = makeRecord({1, 2, 3, 4, 5, 6, 7});
        pRecord->mvTempValues = {{1, 22.5}};
        cLogger.logMeasurement(pRecord, cStream, QStringLiteral("T"));
        // The name source is static and would outlast this test, so it is removed once the row is
        // written.
        tcPlatformData::setChannelNameSource(nullptr);
    }
    const QJsonObject cFiles = readBack({cNamed, cNumbered});
    QCOMPARE(row(cFiles, cNamed, 0),
             (QStringList{"Lens Type", "X", "Y", "P0", "A0", "P1", "A1", "P2", "A2", "P3", "A3", "P4", "A4", "XL", "XT",
                          "X2", "XS", "Diameter", "OOR", "CT", "PSag", "BCE", "TimeStamp", "ms since epoch", ""}));
    const QStringList lRow = row(cFiles, cNamed, 1);
    QCOMPARE(lRow.size(), 25);
    QCOMPARE(lRow.mid(0, 3), (QStringList{"Type, \"B\"", "12.500000", "11.000000"}));
    // Two peaks, then empty cells for the three missing ones.
    QCOMPARE(lRow.mid(3, 10), (QStringList{"1.000000", "1000.000000", "1.500000", "1000.000000", "", "", "", "", "", ""}));
    // Named values in name order, positive only, then empty cells up to four.
    QCOMPARE(lRow.mid(13, 4), (QStringList{"0.500000", "0.250000", "", ""}));
    // Cell 22 follows 3 leading cells, 10 for peaks, 4 named values and 5 results.
    QCOMPARE(lRow.at(22), QStringLiteral("2026-03-04_15_06_07.089"));
    QCOMPARE(lRow.at(23), QString::number(QDateTime(QDate(2026, 3, 4), QTime(15, 6, 7, 89), Qt::UTC).toMSecsSinceEpoch()));
    QCOMPARE(row(cFiles, cNamed, 2).size(), 25);

    QCOMPARE(row(cFiles, cNumbered, 0).mid(13, 4), (QStringList{"OPD1", "OPD2", "OPD3", "OPD4"}));
    QCOMPARE(row(cFiles, cNumbered, 1).mid(13, 4), (QStringList{"1.000000", "1.000000", "1.000000", "1.000000"}));
    QCOMPARE(row(cFiles, cNumbered, 0).mid(17, 2), (QStringList{"Cuvette", "Room"}));
    QCOMPARE(row(cFiles, cNumbered, 1).mid(17, 2), (QStringList{"", "22.500000"}));
    // The 25 cells of the other layout plus two temperature columns, which sit directly after the
    // path differences.
    QCOMPARE(row(cFiles, cNumbered, 1).size(), 27);
}

QTEST_GUILESS_MAIN(tst_DataLogger)
#include "tst_dataLogger.moc"

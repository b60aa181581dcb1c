// The measurement record: peak gating by the threshold curve, OPDs, diameters, ellipses, names, units
// and the text forms.

#include <QBuffer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

#include "core/tcMeasurement.h"
#include "core/tcSettings.h"
#include "core/tnSystem.h"

namespace
{
// Scaling 0.5 mm per sample keeps every position below exact.
constexpr double cnScaling = 0.5;

// Takes peaks as (position in mm, amplitude) and stores positions in samples: 1.5 mm becomes 1.5 /
// 0.5 = 3. Left at its default, anPeakCount gives the number of peaks passed in; another value
// lets a scan claim a count that differs from its content.
tpDataZar makeScan(const QVector<QPointF> &arPeaksMm, quint32 anPeakCount = quint32(-1))
{
    tpDataZar pScan(new tsDataZar());
    // These values come back in the text expected by textDumpWithScan. The fractions are exact in
    // a float, so the dump shows no rounding digits.
    pScan->scan_index = 77;
    pScan->channel = 1;
    pScan->status = tsDataZar::cnStatusLaserOn;
    pScan->inp_gain = 2.5f;
    pScan->ref_gain = 1.25f;
    pScan->scaling = cnScaling;
    pScan->pressure = 1013.25f;
    pScan->temperature = 21.5f;
    // Peaks beyond the capacity of the arrays are left out.
    for (int i = 0; i < arPeaksMm.size() && i < tsDataZar::cnMaxPeaks; ++i) {
        pScan->peaks[i] = arPeaksMm.at(i).x() / cnScaling;
        pScan->amplitudes[i] = float(arPeaksMm.at(i).y());
    }
    pScan->num_peaks = anPeakCount == quint32(-1) ? quint32(arPeaksMm.size()) : anPeakCount;
    return pScan;
}

typedef QVector<QPointF> tvCurve;
} // namespace

// The tests do not depend on one another: each builds the records it checks.
class tst_Measurement : public QObject
{
    Q_OBJECT

private slots:
    void freshRecord();
    void gating_data();
    void gating();
    void gatingByCurveFromSettings();
    void gatingBuildsOpds();
    void gatingWithoutPeaksOrScan();
    void gatingClampsPeakCount();
    void opdListFallsBackToPeaks();
    void getPeaksConvertsUnits();
    void diametersSmallestFirst();
    void ellipsesSortedLargestFirst();
    void typeNames_data();
    void typeNames();
    void convertUnits_data();
    void convertUnits();
    void setTypeKeepsMinusOne();
    void copySharesScan();
    void textDumpWithScan();
    void textDumpWithoutScan();
    void writeToLogBlock();
};

void tst_Measurement::freshRecord()
{
    const QDateTime cBefore = QDateTime::currentDateTime();
    const tcMeasurement cRecord(tcMeasurement::eNormal);
    QCOMPARE(cRecord.getType(), 3);
    QCOMPARE(cRecord.meStatus, 0);
    QCOMPARE(cRecord.mnIndex, -1);
    QCOMPARE(cRecord.getBlockId(), -1);
    QCOMPARE(cRecord.mnSequence, -1);
    // One second of tolerance lets a timestamp pass that was cut to whole seconds.
    QVERIFY(cRecord.getTimestamp() >= cBefore.addSecs(-1));
    QCOMPARE(cRecord.getTimestamp().timeSpec(), Qt::LocalTime);
    // Asking a record without data for a peak, diameter, temperature or ellipse gives zeros
    // instead of failing.
    QCOMPARE(cRecord.getPeak(0), QPointF(0, 0));
    QCOMPARE(cRecord.getLensDiameter(0), 0.0);
    QCOMPARE(cRecord.getTempValue(8), 0.0);
    QCOMPARE(cRecord.getEllipse().getAveDiameter(), 0.0);
    QVERIFY(cRecord.getOpdList().isEmpty());
}

// A curve point is (position in mm, amplitude needed). A peak is accepted when its amplitude
// reaches the level of the segment that contains its position.
void tst_Measurement::gating_data()
{
    QTest::addColumn<tvCurve>("curve");
    QTest::addColumn<double>("position");
    QTest::addColumn<double>("amplitude");
    QTest::addColumn<bool>("accepted");

    // The level itself is enough: 150 passes, 149.9 does not.
    const tvCurve cFlat{QPointF(0, 150), QPointF(4096, 150)};
    QTest::newRow("flat 150: 150 accepted") << cFlat << 2.0 << 150.0 << true;
    QTest::newRow("flat 150: 149.9 refused") << cFlat << 2.0 << 149.9 << false;
    // A single point has no segment, so its level holds everywhere, before 5 mm as well as after
    // it.
    const tvCurve cOne{QPointF(5, 200)};
    QTest::newRow("one point: at its level") << cOne << 1.0 << 200.0 << true;
    QTest::newRow("one point: beyond its position") << cOne << 9.5 << 200.0 << true;
    QTest::newRow("one point: below its level") << cOne << 1.0 << 199.5 << false;
    // Two points at 1 mm form a vertical step. Position 1.0 belongs to the segments on both sides
    // and the first one wins, so 100 is enough; 1.5 lies in the segment from 1 to 4096 and needs
    // 300.
    const tvCurve cStep{QPointF(0, 100), QPointF(1, 100), QPointF(1, 300), QPointF(4096, 300)};
    QTest::newRow("step: peak at 1 mm takes the first segment") << cStep << 1.0 << 100.0 << true;
    QTest::newRow("step: past the step") << cStep << 1.5 << 299.0 << false;
    QTest::newRow("step: past the step, high") << cStep << 1.5 << 300.0 << true;
    // Interpolation would ask for 100 + 200 * 0.75 = 250 at 1.5 mm. An amplitude of 101 passes
    // because the left point's 100 counts for the entire segment.
    const tvCurve cRamp{QPointF(0, 100), QPointF(2, 300)};
    QTest::newRow("segment uses its left value, no interpolation") << cRamp << 1.5 << 101.0 << true;
    // Outside a curve with several points no amplitude is high enough, while the position of the
    // last point still belongs to it.
    const tvCurve cWindow{QPointF(1, 100), QPointF(10, 100)};
    QTest::newRow("before the first point") << cWindow << 0.5 << 1000.0 << false;
    QTest::newRow("after the last point") << cWindow << 10.5 << 1000.0 << false;
    QTest::newRow("at the last point") << cWindow << 10.0 << 100.0 << true;
    QTest::newRow("empty curve accepts all") << tvCurve() << 3.0 << 0.0 << true;
}

void tst_Measurement::gating()
{
    QFETCH(tvCurve, curve);
    QFETCH(double, position);
    QFETCH(double, amplitude);
    QFETCH(bool, accepted);
    tcMeasurement cRecord(makeScan({QPointF(position, amplitude)}), tcMeasurement::eNone);
    cRecord.applyThresholds(curve);
    QCOMPARE(cRecord.mvActivePeaks.size(), accepted ? 1 : 0);
    // The scan stores amplitudes as float, so the expected value goes through the same conversion.
    // A refused peak leaves nothing to compare.
    if (accepted)
        QCOMPARE(cRecord.getPeak(0), QPointF(position, double(float(amplitude))));
}

void tst_Measurement::gatingByCurveFromSettings()
{
    QTemporaryDir cDir;
    QVERIFY(cDir.isValid());
    const QString cPath = cDir.filePath("qel.ini");
    {
        // The inner block closes the file, so that its content is written out before the settings
        // read it.
        QFile cFile(cPath);
        QVERIFY(cFile.open(QIODevice::WriteOnly));
        // This is the array layout of QSettings: a size entry, then elements numbered from 1.
        cFile.write("[zar]\nthreshold\\size=2\nthreshold\\1\\offset=1\nthreshold\\1\\value=200\n"
                    "threshold\\2\\offset=3\nthreshold\\2\\value=120\n");
    }
    tpSettings pSettings = tcSettings::getSettings(cPath);
    pSettings->beginGroup(QStringLiteral("zar"));
    const QVector<QPointF> vCurve = tnSystem::loadThresholdCurve(pSettings);
    pSettings->endGroup();
    // Each entry's value holds up to its offset. The entries (1, 200) and (3, 120) become 200 from
    // 0 to 1 and 120 from 1 to 3; the first level is extended back to 0 and the last one on to
    // 4096.
    QCOMPARE(vCurve, (QVector<QPointF>{QPointF(0, 200), QPointF(1, 200), QPointF(1, 120), QPointF(3, 120),
                                       QPointF(4096, 120)}));

    // Up to 1 mm a peak needs 200, beyond it 120.
    tcMeasurement cRecord(makeScan({QPointF(0.5, 199), QPointF(0.75, 200), QPointF(1.0, 150), QPointF(1.5, 150),
                                    QPointF(3.5, 119.5), QPointF(5.0, 120)}),
                          tcMeasurement::eNone);
    cRecord.applyThresholds(vCurve);
    // At 0.5 mm 199 is below 200, and 150 at 1.0 mm still falls under the first level. At 3.5 mm
    // 119.5 misses 120, which leaves three peaks.
    QCOMPARE(cRecord.mvActivePeaks,
             (QVector<QPointF>{QPointF(0.75, 200), QPointF(1.5, 150), QPointF(5.0, 120)}));
    // OPDs are distances between neighbouring accepted peaks: 1.5 - 0.75 = 0.75 and 5.0 - 1.5 =
    // 3.5.
    QCOMPARE(cRecord.mvOpdList, (QVector<double>{0.75, 3.5}));
}

void tst_Measurement::gatingBuildsOpds()
{
    // The peak at 1.25 mm is below 150 and drops out, so the first OPD runs from 1.0 to 1.5 mm.
    tcMeasurement cRecord(makeScan({QPointF(1.0, 500), QPointF(1.25, 10), QPointF(1.5, 400), QPointF(2.7, 300)}),
                          tcMeasurement::eNone);
    // applyThresholds has to rebuild the map and not add to it; the key check below would show
    // this entry if it survived.
    cRecord.mvOpdMap.insert(QStringLiteral("stale"), 9.0);
    cRecord.applyThresholds({QPointF(0, 150), QPointF(4096, 150)});
    QCOMPARE(cRecord.mvActivePeaks.size(), 3);
    QCOMPARE(cRecord.mvOpdMap.keys(), (QStringList{"OPD1", "OPD2"}));
    QCOMPARE(cRecord.mvOpdMap.value("OPD1"), 0.5);
    // The result of 2.7 - 1.5 need not be exactly 1.2; QCOMPARE on two doubles allows for that.
    QCOMPARE(cRecord.mvOpdMap.value("OPD2"), 1.2);
    QCOMPARE(cRecord.mvOpdList.size(), 2);
    QCOMPARE(cRecord.mvOpdList.at(0), 0.5);
    QCOMPARE(cRecord.mvOpdList.at(1), 1.2);
    // Lists are compared element by element for exact equality, so the second expected value is
    // the stored one and not the literal 1.2.
    QCOMPARE(cRecord.getOpdList(), (QList<double>{0.5, cRecord.mvOpdList.at(1)}));
}

void tst_Measurement::gatingWithoutPeaksOrScan()
{
    // A scan with zero peaks still counts as a scan, so the old OPDs are removed as well, unlike
    // in the case without a scan below.
    tcMeasurement cEmpty(makeScan({}), tcMeasurement::eNone);
    cEmpty.mvOpdList = {1.0};
    cEmpty.applyThresholds({});
    QVERIFY(cEmpty.mvActivePeaks.isEmpty());
    QVERIFY(cEmpty.mvOpdMap.isEmpty());
    QVERIFY(cEmpty.mvOpdList.isEmpty());

    // Without a scan only the peaks are emptied; OPDs stay as they were.
    tcMeasurement cComputed(tcMeasurement::eAverage);
    cComputed.mvActivePeaks = {QPointF(1, 1)};
    cComputed.mvOpdList = {0.25};
    cComputed.applyThresholds({});
    QVERIFY(cComputed.mvActivePeaks.isEmpty());
    QCOMPARE(cComputed.mvOpdList, QVector<double>{0.25});
}

void tst_Measurement::gatingClampsPeakCount()
{
    QVector<QPointF> vPeaks;
    for (int i = 0; i < tsDataZar::cnMaxPeaks; ++i)
        vPeaks.append(QPointF(1.0 + i, 1000));
    // The count in a scan is not bound to the size of its arrays: one that claims 40 peaks must
    // still be read no further than cnMaxPeaks. With n peaks there are n - 1 OPDs.
    for (quint32 nCount : {17u, 40u, 0xffffffffu}) {
        tcMeasurement cRecord(makeScan(vPeaks, nCount), tcMeasurement::eNone);
        cRecord.applyThresholds({});
        QCOMPARE(cRecord.mvActivePeaks.size(), tsDataZar::cnMaxPeaks);
        QCOMPARE(cRecord.mvOpdList.size(), tsDataZar::cnMaxPeaks - 1);
    }
}

void tst_Measurement::opdListFallsBackToPeaks()
{
    tcMeasurement cRecord(tcMeasurement::eNone);
    // With mvOpdList empty, the OPDs are worked out from the peaks: 1.5 - 1.0 = 0.5 and 2.5 - 1.5
    // = 1.0. The peak at 0.0 does not count as a position, so neither pair that includes it, -2.5
    // and 3.0, appears.
    cRecord.mvActivePeaks = {QPointF(1.0, 0), QPointF(1.5, 0), QPointF(2.5, 0), QPointF(0.0, 0), QPointF(3.0, 0)};
    QCOMPARE(cRecord.getOpdList(), (QList<double>{0.5, 1.0}));
    // Once mvOpdList has content it takes precedence over the peaks.
    cRecord.mvOpdList = {7.0};
    QCOMPARE(cRecord.getOpdList(), QList<double>{7.0});
}

void tst_Measurement::getPeaksConvertsUnits()
{
    tcMeasurement cRecord(tcMeasurement::eNone);
    cRecord.mvActivePeaks = {QPointF(0.254, 42)};
    // 0.254 mm is 254 micrometres or 10 mils. The amplitude in y has no length unit and stays 42.
    QCOMPARE(cRecord.getPeaks(tcMeasurement::eMicrometres).first(), QPointF(254, 42));
    QCOMPARE(cRecord.getPeaks(tcMeasurement::eMils).first(), QPointF(10, 42));
    QCOMPARE(cRecord.getPeaks(tcMeasurement::eMillimetres).first(), QPointF(0.254, 42));
    // getPeaks converts a copy; the record itself stays in millimetres.
    QCOMPARE(cRecord.mvActivePeaks.first(), QPointF(0.254, 42));
}

void tst_Measurement::diametersSmallestFirst()
{
    tcMeasurement cRecord(tcMeasurement::eFinal);
    cRecord.addLensDiameter(11.2);
    // 14.1 is added before 13.0, so appending alone would not give the expected order.
    cRecord.addLensDiameter(14.1);
    cRecord.addLensDiameter(13.0);
    QCOMPARE(cRecord.mvLensDiameters, (QVector<double>{11.2, 13.0, 14.1}));
    QCOMPARE(cRecord.getLensDiameter(2), 14.1);
    // An index past the end or below zero gives 0.0 and does not read outside the list.
    QCOMPARE(cRecord.getLensDiameter(3), 0.0);
    QCOMPARE(cRecord.getLensDiameter(-1), 0.0);
    // Setting the complete list replaces the old one and keeps the given order, even when it is
    // not ascending.
    cRecord.setLensDiameters({9.0, 8.0});
    QCOMPARE(cRecord.mvLensDiameters, (QVector<double>{9.0, 8.0}));
}

void tst_Measurement::ellipsesSortedLargestFirst()
{
    tcMeasurement cRecord(tcMeasurement::eFinal);
    // The average diameter is the sum of the two axis values, which are therefore half axes: 6.0 +
    // 5.9 = 11.9.
    const tcEllipse cLarge(QPointF(1, 2), 0.5, 6.0, 5.9);
    // Index 2 in an empty list makes it grow to three entries, two of them empty ellipses. Sorting
    // then brings the large one to the front, so the index tells where to store it, not where it
    // ends up.
    cRecord.setEllipse(cLarge, 2);
    QCOMPARE(cRecord.mvEllipses.size(), 3);
    QCOMPARE(cRecord.mvEllipses.at(0).getAveDiameter(), 11.9);
    QCOMPARE(cRecord.getEllipse().getCenter(), QPointF(1, 2));
    QCOMPARE(cRecord.mvEllipses.at(1).getAveDiameter(), 0.0);

    // Index 1 refers to the sorted list and hits an empty ellipse, so the one with 11.9 survives
    // and moves to second place behind 14.0.
    cRecord.setEllipse(tcEllipse(QPointF(3, 3), 0, 7.0, 7.0), 1);
    QCOMPARE(cRecord.getEllipse().getAveDiameter(), 14.0);
    QCOMPARE(cRecord.mvEllipses.at(1).getAveDiameter(), 11.9);
    QCOMPARE(cRecord.mvEllipses.size(), 3);
}

void tst_Measurement::typeNames_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("name");
    QTest::newRow("0") << 0 << "None";
    QTest::newRow("1") << 1 << "WAIT";
    QTest::newRow("2") << 2 << "WBLOCK";
    QTest::newRow("3") << 3 << "NORMAL";
    QTest::newRow("4") << 4 << "MBLOCK";
    QTest::newRow("5") << 5 << "AVE";
    QTest::newRow("6") << 6 << "FINAL";
    // Numbers outside 0 to 6 are not an error; they give a text that contains the number.
    QTest::newRow("7") << 7 << "Unkown type 7";
    QTest::newRow("-1") << -1 << "Unkown type -1";
}

void tst_Measurement::typeNames()
{
    QFETCH(int, type);
    QFETCH(QString, name);
    QCOMPARE(tcMeasurement::typeName(type), name);
}

// The argument is 0.254 mm in each row. A unit code that is not known returns it unchanged, so the
// result is then still in millimetres.
void tst_Measurement::convertUnits_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<double>("value");
    QTest::newRow("micrometres") << 0 << 254.0;
    QTest::newRow("mils") << 1 << 10.0;
    QTest::newRow("millimetres") << 2 << 0.254;
    QTest::newRow("unknown unit") << 9 << 0.254;
}

void tst_Measurement::convertUnits()
{
    QFETCH(int, unit);
    QFETCH(double, value);
    QCOMPARE(tcMeasurement::convertUnits(0.254, unit), value);
}

void tst_Measurement::setTypeKeepsMinusOne()
{
    tcMeasurement cRecord(tcMeasurement::eNone);
    cRecord.setType(tcMeasurement::eNormal, 4, 12);
    // The value -1 means "leave as it is" for index and sequence, while the type always changes.
    cRecord.setType(tcMeasurement::eWait, -1, -1);
    QCOMPARE(cRecord.meType, 1);
    QCOMPARE(cRecord.mnIndex, 4);
    QCOMPARE(cRecord.mnSequence, 12);
}

void tst_Measurement::copySharesScan()
{
    tcMeasurement cRecord(makeScan({QPointF(1, 200)}), tcMeasurement::eNone);
    cRecord.applyThresholds({});
    // The copy shares the scan through its pointer but has its own list of peaks, so clearing that
    // list leaves the first record alone.
    tcMeasurement cCopy(cRecord);
    QCOMPARE(cCopy.mpDataZar.data(), cRecord.mpDataZar.data());
    cCopy.mvActivePeaks.clear();
    QCOMPARE(cRecord.mvActivePeaks.size(), 1);
    tpMeasurement pShared(new tcMeasurement(cRecord));
    QCOMPARE(pShared->mpDataZar.data(), cRecord.mpDataZar.data());
}

void tst_Measurement::textDumpWithScan()
{
    tcMeasurement cRecord(makeScan({QPointF(1.0, 500), QPointF(1.5, 400)}), tcMeasurement::eNone);
    cRecord.applyThresholds({});
    cRecord.mnSequence = 5;
    cRecord.mcPosition = QPointF(1.5, -2);
    cRecord.mnLensCT = 0.1;
    // The two diameters are added largest first; the dump shows them in ascending order and with
    // three decimals, so 14.1234 becomes 14.123.
    cRecord.addLensDiameter(14.1234);
    cRecord.addLensDiameter(11.5);
    // The dump follows the keys and not the order given, so the value of key 1, 35, comes before
    // that of key 9.
    cRecord.mvTempValues = {{9, 22.5}, {1, 35}};
    // A fixed time replaces the time of creation, which would make the text different on each run.
    cRecord.mcTimestamp = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5));

    QString cText;
    QTextStream cStream(&cText);
    // An unusual setting shows two things: the dump does not depend on the caller's number format,
    // and it puts that format back afterwards.
    cStream.setRealNumberNotation(QTextStream::ScientificNotation);
    cStream.setRealNumberPrecision(2);
    cStream << cRecord;
    QCOMPARE(cStream.realNumberNotation(), QTextStream::ScientificNotation);
    QCOMPARE(cStream.realNumberPrecision(), 2);
    // QTextStream buffers its output, so cText is complete only after the flush.
    cStream.flush();

    // The scan's own peaks appear in samples, (2, ...) and (3, ...), while mvActivePeaks at the
    // end gives the same two in millimetres as 1.0 and 1.5.
    const QString cExpected = QStringLiteral(
        "meType=0\nmeStatus=0\nmnIndex=-1\nmnBlockId=-1\nmnSequence=5\n"
        "zar\\scan_index=77\nzar\\channel=1\nzar\\status=16\nzar\\inp_gain=2.500000\nzar\\ref_gain=1.250000\n"
        "zar\\scaling=0.500000\nzar\\pressure=1013.250000\nzar\\temperature=21.500000\nzar\\num_peaks=2\n"
        "(2.000000,500.000000),(3.000000,400.000000)\n"
        "mcPosition=(1.500000,-2.000000)\n"
        "mnLensRI=0.000000\nmnSalineRI=0.000000\nmnLensCT=0.100000\nmnPSag=0.000000\n"
        "mvLensDiameters=11.500,14.123,\n"
        "mnFitScore0.000000\n"
        "opd\\0=0.500000\n"
        "\n\n"
        "mvTempValues=35.000000,22.500000\n"
        "mcTimestamp=Fri Jan 2 03:04:05 2026\n"
        "mvActivePeaks=(1.000000,500.000000),(1.500000,400.000000)\n");
    QCOMPARE(cText, cExpected);
}

void tst_Measurement::textDumpWithoutScan()
{
    tcMeasurement cRecord(tcMeasurement::eFinal);
    // Just the map is filled and not mvOpdList; the OPD lines then carry the keys of the map.
    cRecord.mvOpdMap = {{"OPD1", 0.25}, {"OPD2", 0.75}};
    QString cText;
    QTextStream cStream(&cText);
    cStream << cRecord;
    cStream.flush();
    QVERIFY(!cText.contains(QLatin1String("zar\\")));
    // An empty list still prints its key, followed directly by the line break.
    QVERIFY(cText.contains(QLatin1String("\nmvLensDiameters=\n")));
    QVERIFY(cText.contains(QLatin1String("\nopd\\OPD1=0.250000\nopd\\OPD2=0.750000\n\n\n")));
    QVERIFY(cText.endsWith(QLatin1String("\nmvActivePeaks=\n")));
}

void tst_Measurement::writeToLogBlock()
{
    tcMeasurement cRecord(tcMeasurement::eFinal);
    // Block and index get different numbers, so a header with the two swapped would not match.
    cRecord.mnBlockId = 2;
    cRecord.mnIndex = 4;
    QByteArray cBytes;
    QBuffer cBuffer(&cBytes);
    cBuffer.open(QIODevice::WriteOnly);
    cRecord.writeTo(QStringLiteral("Lens 7"), &cBuffer);
    QString cDump;
    QTextStream cStream(&cDump);
    cStream << cRecord;
    cStream.flush();
    // The header holds the given name, the type name, the block and the index. The body is
    // compared with the stream operator's own output, so a change of the dump format does not
    // break this test.
    QCOMPARE(QString::fromUtf8(cBytes), QStringLiteral("[Lens 7 FINAL 2 4]\n") + cDump + QStringLiteral("\n"));
    // A null device has to be tolerated; the check is that the call returns.
    cRecord.writeTo(QStringLiteral("nothing"), nullptr);
}

QTEST_GUILESS_MAIN(tst_Measurement)
#include "tst_measurement.moc"

/*
 * Checks how tcLensType reads one lens type from an ini file. A test composes the text, writes it
 * to a new file, constructs the type for a group and compares the getters, toString() or the list
 * of refusals. The constructor does the reading and issues the warnings, so expected messages are
 * announced before it runs. Most tests start from group(), which supplies four coefficients and
 * valid pairs, so that the extra lines alone cause what is being tested.
 */
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "core/tcLensType.h"
#include "core/tcSettings.h"
#include "tnTestFiles.h"

// Lens-types files are prepared outside the system, so the tests write them as text.
class tcLensTypeTest : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir mcDir;
    // Counted up before use, so the first file is lenses1.ini and each call gets its own path. No
    // test can then meet settings left from an earlier text.
    int mnFile = 0;

    // A lens-type group "L" with valid pairs and four coefficients, plus arExtra lines.
    tpSettings writeFile(const QByteArray &arText)
    {
        const QString cPath = tnTestFiles::writeFile(mcDir.filePath(QStringLiteral("lenses%1.ini").arg(++mnFile)), arText);
        // An empty path means that writing failed; the caller then gets an empty tpSettings.
        return cPath.isEmpty() ? tpSettings() : tcSettings::getSettings(cPath);
    }
    // In an ini file the backslash separates the levels of a key, so coeff\1\value is read as
    // coeff/1/value, and array entries count from 1. arExtra comes last and belongs to [L] unless
    // it opens a section of its own, as thresholds() does.
    static QByteArray group(const QByteArray &arExtra, bool abPairs = true)
    {
        QByteArray cText = "[L]\ncoeff\\size=4\ncoeff\\1\\value=1\ncoeff\\2\\value=2\ncoeff\\3\\value=3\ncoeff\\4\\value=4\n";
        if (abPairs)
            cText += "Diameter Coeffs=0, 1\nSag Coeffs=0, 1\nCT Coeffs=0, 1\nPSag OOR Coeffs=0, 1\n";
        return cText + arExtra;
    }

private slots:
    void initTestCase() { QVERIFY(mcDir.isValid()); }

    void toStringExact()
    {
        // The first section ends its lines with LF and the second with CRLF, and the pairs have
        // blanks in different places around the comma. None of this may show in the values.
        tpSettings cFile = writeFile("[General]\nFile Version=3\n\n"
                                     "[A]\r\ncoeff\\size=4\r\ncoeff\\1\\value=0\r\ncoeff\\2\\value=0\r\ncoeff\\3\\value=0\r\n"
                                     "coeff\\4\\value=0\r\ndiameters\\size=2\r\ndiameters\\1\\diameterMM=14.2\r\n"
                                     "diameters\\2\\diameterMM=14.5\r\nrefractiveIndex=1.4\r\nEdge Flat MM=0.1\r\n"
                                     "Max CT MM=0.6\r\nOOR Tolerance MM=1\r\nDiameter Coeffs=0, 1\r\n"
                                     "Sag Coeffs=0 , 1\r\nCT Coeffs=0,1\r\nPSag OOR Coeffs=0, 1\r\n");
        tcLensType cType(QStringLiteral("A"), cFile);
        // Compared to the letter, including the missing blanks before "P =" and between "mm" and
        // "mCT".
        QCOMPARE(cType.toString(), QStringLiteral("A C0=0 C1=0 C2=0 C3=0 D(mm) = 14.2, 14.5P =0,0mm RI=[1] 1.4 "
                                                  "EF=0.1mmmCT=0.6mm OT=1mm DC=0,1 SC=0,1 TC=0,1 PO=0,1"));
        // Reading leaves the file where it was.
        QCOMPARE(cFile->group(), QString());
    }

    void toStringNumbers()
    {
        // Numbers are printed with six significant digits: 1.3333333 becomes 1.33333 and
        // 0.0001234567 becomes 0.000123457. No diameter is given, so the list shows the default of
        // 1.
        tpSettings cFile = writeFile(group("layers\\size=2\nlayers\\1\\groupIndex=1.4235\nlayers\\2\\groupIndex=1.3333333\n"
                                           "OOR Tolerance MM=0.0001234567\n"));
        // The offset in the notation the settings class itself writes for a point.
        cFile->setValue(QStringLiteral("L/offsetMM"), QPointF(0.25, -1.5));
        cFile->sync();
        tcLensType cType(QStringLiteral("L"), cFile);
        QCOMPARE(cType.toString(), QStringLiteral("L C0=1 C1=2 C2=3 C3=4 D(mm) = 1P =0.25,-1.5mm RI=[2] 1.4235, 1.33333 "
                                                  "EF=1mmmCT=0.6mm OT=0.000123457mm DC=0,1 SC=0,1 TC=0,1 PO=0,1"));
    }

    // The diameter, sag and CT pairs are applied as offset + gain x value: missing, malformed or without gain
    // they read as the identity, with a warning. The out-of-roundness pair adds its terms only with a gain, so
    // it reads as (0, 0) then.
    void coefficientPairs_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QPointF>("pair");
        QTest::addColumn<QString>("warning");
        const QString cMissing = QStringLiteral("Lens type L: \"%1\" missing or no pair; values taken as measured");
        // Nine cases for each of the three keys, 27 rows in all; the out-of-roundness pair has its
        // own three rows below because its rules differ.
        for (const char *pKey : {"Diameter Coeffs", "Sag Coeffs", "CT Coeffs"}) {
            const QString cKey = QLatin1String(pKey);
            // Returns the row by reference so that the remaining columns can be streamed into it.
            // Without the explicit type the lambda would try to return a copy, which QTestData
            // does not allow.
            const auto row = [&](const char *apCase) -> QTestData & {
                return QTest::addRow("%s %s", pKey, apCase) << QByteArray(pKey);
            };
            // QSettings splits an unquoted value at the comma and returns a list, while a quoted
            // one arrives as a single string. Both forms must give the same pair.
            row("list") << QByteArray("0.02, 1.1") << QPointF(0.02, 1.1) << QString();
            row("list no blank") << QByteArray("0.02,1.1") << QPointF(0.02, 1.1) << QString();
            row("quoted text") << QByteArray("\"0.02,1.1\"") << QPointF(0.02, 1.1) << QString();
            // The file holds the value "\"0.02,1.1\"", so the string that is read still has quotes
            // around it, and these must be stripped before the numbers are parsed.
            row("quotes kept in text") << QByteArray("\"\\\"0.02,1.1\\\"\"") << QPointF(0.02, 1.1) << QString();
            row("single number") << QByteArray("0.02") << QPointF(0, 1) << cMissing.arg(cKey);
            row("three numbers") << QByteArray("1, 2, 3") << QPointF(0, 1) << cMissing.arg(cKey);
            row("empty") << QByteArray("") << QPointF(0, 1) << cMissing.arg(cKey);
            // A null QByteArray means that the key is left out of the file. The empty one in the
            // row above is not null and writes the key without a value.
            row("absent") << QByteArray() << QPointF(0, 1) << cMissing.arg(cKey);
            // A pair without gain refuses the lens type (see refusedAndAccepted); its values stay as measured.
            row("no gain") << QByteArray("0.01, 0") << QPointF(0, 1)
                           << QStringLiteral("Lens type L: \"%1\" = \"0.01, 0\" has no positive gain; the lens type is refused")
                                  .arg(cKey);
        }
        QTest::newRow("PSag OOR Coeffs list") << QByteArray("PSag OOR Coeffs") << QByteArray("0.001, 0.5")
                                              << QPointF(0.001, 0.5) << QString();
        // A gain of 0 is valid for this pair. The offset of 0.001 is kept and no warning is
        // expected, whereas the other three pairs fall back to (0, 1).
        QTest::newRow("PSag OOR Coeffs no gain") << QByteArray("PSag OOR Coeffs") << QByteArray("0.001, 0")
                                                 << QPointF(0.001, 0) << QString();
        QTest::newRow("PSag OOR Coeffs absent") << QByteArray("PSag OOR Coeffs") << QByteArray() << QPointF(0, 0)
                                                << QStringLiteral("tcLensType::tcLensType error loading  \"PSag OOR Coeffs\"");
    }
    void coefficientPairs()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, value);
        QFETCH(QPointF, pair);
        QFETCH(QString, warning);
        // Does not use group(), because the key under test must appear once with its own value or
        // not at all. The four declared coefficients have no values, which is enough to avoid the
        // warning about their number.
        QByteArray cLines = "[L]\ncoeff\\size=4\n";
        // The other keys get 0.5 and 2, a pair that no row expects. A value read from the wrong
        // key would therefore be noticed.
        for (const char *pKey : {"Diameter Coeffs", "Sag Coeffs", "CT Coeffs", "PSag OOR Coeffs"}) {
            if (key != pKey)
                cLines += QByteArray(pKey) + "=0.5, 2\n";
            else if (!value.isNull())
                cLines += key + "=" + value + "\n";
        }
        tpSettings cFile = writeFile(cLines);
        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, warning.toUtf8().constData());
        tcLensType cType(QStringLiteral("L"), cFile);
        const QMap<QByteArray, QPointF> cRead{{"Diameter Coeffs", cType.getDiameterCoeffs()},
                                              {"Sag Coeffs", cType.getSagCoeffs()},
                                              {"CT Coeffs", cType.getCTCoeffs()},
                                              {"PSag OOR Coeffs", cType.getPSagOORCoeffs()}};
        // Checks all four pairs, so a bad value under one key must leave the others as they were
        // written.
        for (auto it = cRead.constBegin(); it != cRead.constEnd(); ++it)
            QCOMPARE(it.value(), it.key() == key ? pair : QPointF(0.5, 2));
    }

    void layersAndDiameters_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QVector<double>>("indices");
        QTest::addColumn<QVector<double>>("diameters");
        QTest::newRow("defaults") << QByteArray() << QVector<double>{1.0} << QVector<double>{1.0};
        QTest::newRow("refractive index") << QByteArray("refractiveIndex=1.4\ndiameterMM=14.2\n") << QVector<double>{1.4}
                                          << QVector<double>{14.2};
        // A layers array takes precedence over refractiveIndex, so 1.4 does not appear among the
        // indices. The same holds below for diameters and diameterMM.
        QTest::newRow("layers win") << QByteArray("refractiveIndex=1.4\nlayers\\size=2\nlayers\\1\\groupIndex=1.41\n"
                                                  "layers\\2\\groupIndex=1.33\n")
                                    << QVector<double>{1.41, 1.33} << QVector<double>{1.0};
        // A layer without its key reads as 0, not as the default of 1. refusedAndAccepted() shows
        // that such a type is refused; its values can still be read.
        QTest::newRow("layer without index") << QByteArray("layers\\size=2\nlayers\\1\\groupIndex=1.41\n")
                                             << QVector<double>{1.41, 0.0} << QVector<double>{1.0};
        // The second entry exists through another key alone. Its diameter falls back to 1.0,
        // unlike a missing group index.
        QTest::newRow("diameters win") << QByteArray("diameterMM=9\ndiameters\\size=2\ndiameters\\1\\diameterMM=14.2\n"
                                                     "diameters\\2\\M_SMOOTHNESS=50\n")
                                       << QVector<double>{1.0} << QVector<double>{14.2, 1.0};
    }
    void layersAndDiameters()
    {
        QFETCH(QByteArray, lines);
        QFETCH(QVector<double>, indices);
        QFETCH(QVector<double>, diameters);
        tcLensType cType(QStringLiteral("L"), writeFile(group(lines)));
        QCOMPARE(cType.layerCount(), indices.size());
        for (int i = 0; i < indices.size(); ++i)
            QCOMPARE(cType.getGroupIndex(i), indices.at(i));
        QCOMPARE(cType.diameterCount(), diameters.size());
        for (int i = 0; i < diameters.size(); ++i)
            QCOMPARE(cType.getDiameterMM(i), diameters.at(i));
        // An index on either side of the range gives 0 for a diameter. A group index past the end
        // gives 0 as well, but with a warning.
        QCOMPARE(cType.getDiameterMM(-1), 0.0);
        QCOMPARE(cType.getDiameterMM(diameters.size()), 0.0);
        // arg() replaces each %1, so one number fills both places: with a single layer, asking for
        // layer 1 gives "( 1 ) not found [ 1  layers]".
        QTest::ignoreMessage(QtWarningMsg, QStringLiteral("tcLensType::getGroupIndex Layer ( %1 ) not found [ %1  layers]")
                                               .arg(indices.size())
                                               .toUtf8()
                                               .constData());
        QCOMPARE(cType.getGroupIndex(indices.size()), 0.0);
    }

    // A file claiming a huge array is cut, not followed.
    void hugeArrayBounded()
    {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("layers.*has 2000000000 entries")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("diameters.*has 2000000000 entries")));
        // 2000000000 still fits a 32-bit int, so the size is read as a valid number and the limit
        // itself has to stop it.
        tcLensType cType(QStringLiteral("L"), writeFile(group("layers\\size=2000000000\ndiameters\\size=2000000000\n")));
        // The count is cut down to the limit; it is not reset to the single default entry.
        QCOMPARE(cType.layerCount(), tcLensType::kMaxLayers);
        QCOMPARE(cType.diameterCount(), tcLensType::kMaxDiameters);
    }

    void coefficientCount_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<int>("size");
        QTest::addColumn<QVector<double>>("coeffs");
        // Missing coefficients are filled with 0, and a fifth one is dropped. Both cases give the
        // same warning with the number found.
        QTest::newRow("three") << QByteArray("coeff\\size=3\ncoeff\\1\\value=1\ncoeff\\2\\value=2\ncoeff\\3\\value=3\n")
                               << 3 << QVector<double>{1, 2, 3, 0};
        QTest::newRow("five") << QByteArray("coeff\\size=5\ncoeff\\1\\value=1\ncoeff\\2\\value=2\ncoeff\\3\\value=3\n"
                                            "coeff\\4\\value=4\ncoeff\\5\\value=5\n")
                              << 5 << QVector<double>{1, 2, 3, 4};
        QTest::newRow("none") << QByteArray() << 0 << QVector<double>{0, 0, 0, 0};
    }
    void coefficientCount()
    {
        QFETCH(QByteArray, lines);
        QFETCH(int, size);
        QFETCH(QVector<double>, coeffs);
        // The pairs are valid, so the number of coefficients is all there is to warn about.
        tpSettings cFile =
            writeFile("[L]\nDiameter Coeffs=0, 1\nSag Coeffs=0, 1\nCT Coeffs=0, 1\nPSag OOR Coeffs=0, 1\n" + lines);
        QTest::ignoreMessage(QtWarningMsg,
                             QStringLiteral("tcLensType::tcLensType \"L\" only %1 coeffs. Expected 4").arg(size).toUtf8().constData());
        tcLensType cType(QStringLiteral("L"), cFile);
        QString cExpected = QStringLiteral("L");
        for (int i = 0; i < 4; ++i)
            cExpected += QStringLiteral(" C%1=%2").arg(i).arg(coeffs.at(i));
        // The text that follows the coefficients is part of the comparison. Otherwise an extra "
        // C4=5" would slip through.
        QVERIFY2(cType.toString().startsWith(cExpected + QStringLiteral(" D(mm)")), qPrintable(cType.toString()));
    }

    void scalarsAndDefaults()
    {
        // The text has coefficients and pairs but no scalar keys, so these are the built-in
        // defaults.
        tcLensType cDefaults(QStringLiteral("L"), writeFile(group(QByteArray())));
        QCOMPARE(cDefaults.getEdgeFlatMM(), 1.0);
        QCOMPARE(cDefaults.getOORToleranceMM(), 1.0);
        QCOMPARE(cDefaults.getMaxCTMM(), 0.6);
        QVERIFY(cDefaults.getThresholds().isEmpty());

        // The offset is text that is no point and reads as (0, 0), which toString() shows as "P
        // =0,0mm".
        tcLensType cSet(QStringLiteral("L"), writeFile(group("Edge Flat MM=0.15\nOOR Tolerance MM=0.2\nMax CT MM=0.45\n"
                                                             "offsetMM=not a point\n")));
        QCOMPARE(cSet.getEdgeFlatMM(), 0.15);
        QCOMPARE(cSet.getOORToleranceMM(), 0.2);
        QCOMPARE(cSet.getMaxCTMM(), 0.45);
        QVERIFY(cSet.toString().contains(QStringLiteral("P =0,0mm")));
    }

    // A lens type holding a value no lens can have is refused when the file is read, with a warning naming the
    // type and the key; one holding only values a lens can have is accepted. Absent keys keep their defaults.
    void refusedAndAccepted_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QString>("key");
        // The group's pairs, one of them replaced.
        const auto pairs = [](const QByteArray &arKey, const QByteArray &arValue) {
            // Writes all four pairs as "0, 1" except the one named by arKey. An empty key matches
            // none, which gives the valid set in cPairs.
            QByteArray cLines;
            for (const char *pKey : {"Diameter Coeffs", "Sag Coeffs", "CT Coeffs", "PSag OOR Coeffs"})
                cLines += QByteArray(pKey) + "=" + (arKey == pKey ? arValue : QByteArray("0, 1")) + "\n";
            return cLines;
        };
        const QByteArray cPairs = pairs(QByteArray(), QByteArray());
        // The default edge flat of 1 is more than half the default diameter of 1, yet the type is
        // accepted. The limit tested below is thus not applied when both keys are absent.
        QTest::newRow("defaults") << cPairs << QString();
        QTest::newRow("a lens") << QByteArray("diameters\\size=2\ndiameters\\1\\diameterMM=14.2\ndiameters\\2\\diameterMM=14.5\n"
                                              "layers\\size=2\nlayers\\1\\groupIndex=1.41\nlayers\\2\\groupIndex=1.33\n"
                                              "Edge Flat MM=0.1\nOOR Tolerance MM=0.05\nMax CT MM=0.3\n"
                                              "PSag OOR Coeffs=0.001, 0\nCT Coeffs=-0.01, 1.02\n"
                                              "Diameter Coeffs=0, 1\nSag Coeffs=0, 1\n")
                                << QString();
        // The edge flat must be less than half the diameter: 4.9 passes for 10, while 7 is refused
        // for 14 because the limit itself is excluded.
        QTest::newRow("edge flat below half the diameter") << cPairs + "diameterMM=10\nEdge Flat MM=4.9\n" << QString();
        // Qt converts the texts "nan" and "inf" to numbers without an error, so a successful
        // conversion is not enough to accept a value.
        QTest::newRow("CT pair nan") << pairs("CT Coeffs", "nan, 1") << "CT Coeffs";
        QTest::newRow("diameter gain infinite") << pairs("Diameter Coeffs", "0, inf") << "Diameter Coeffs";
        QTest::newRow("sag without gain") << pairs("Sag Coeffs", "0.01, 0") << "Sag Coeffs";
        QTest::newRow("CT gain negative") << pairs("CT Coeffs", "0, -1") << "CT Coeffs";
        QTest::newRow("out-of-roundness pair nan") << pairs("PSag OOR Coeffs", "nan, 0") << "PSag OOR Coeffs";
        QTest::newRow("diameter infinite") << cPairs + "diameterMM=inf\n" << "diameterMM";
        QTest::newRow("diameter negative") << cPairs + "diameterMM=-12\n" << "diameterMM";
        QTest::newRow("diameter text") << cPairs + "diameterMM=wide\n" << "diameterMM";
        QTest::newRow("diameter empty") << cPairs + "diameterMM=\n" << "diameterMM";
        QTest::newRow("diameter a list") << cPairs + "diameterMM=14, 15\n" << "diameterMM";
        // The refusal names the full key with slashes and counts from 1, so the second entry is
        // diameters/2/diameterMM.
        QTest::newRow("second diameter 0") << cPairs + "diameters\\size=2\ndiameters\\1\\diameterMM=14\ndiameters\\2\\diameterMM=0\n"
                                           << "diameters/2/diameterMM";
        QTest::newRow("group index nan") << cPairs + "refractiveIndex=nan\n" << "refractiveIndex";
        QTest::newRow("group index 0") << cPairs + "refractiveIndex=0\n" << "refractiveIndex";
        QTest::newRow("layer without group index") << cPairs + "layers\\size=2\nlayers\\1\\groupIndex=1.41\n"
                                                   << "layers/2/groupIndex";
        QTest::newRow("layer group index negative") << cPairs + "layers\\size=1\nlayers\\1\\groupIndex=-1.4\n"
                                                    << "layers/1/groupIndex";
        QTest::newRow("edge flat 0") << cPairs + "diameterMM=14\nEdge Flat MM=0\n" << "Edge Flat MM";
        QTest::newRow("edge flat half the diameter") << cPairs + "diameterMM=14\nEdge Flat MM=7\n" << "Edge Flat MM";
        // The smallest diameter decides: 10 allows less than 5, although 14 alone would accept an
        // edge flat of 5.
        QTest::newRow("edge flat half the smallest diameter")
            << cPairs + "diameters\\size=2\ndiameters\\1\\diameterMM=14\ndiameters\\2\\diameterMM=10\nEdge Flat MM=5\n"
            << "Edge Flat MM";
        QTest::newRow("edge flat nan") << cPairs + "Edge Flat MM=nan\n" << "Edge Flat MM";
        QTest::newRow("tolerance infinite") << cPairs + "OOR Tolerance MM=inf\n" << "OOR Tolerance MM";
        QTest::newRow("maximum CT nan") << cPairs + "Max CT MM=nan\n" << "Max CT MM";
        // Brings its own coefficient array; the test function then leaves out the usual one.
        QTest::newRow("coefficient nan") << cPairs + "coeff\\size=4\ncoeff\\1\\value=nan\ncoeff\\2\\value=2\n"
                                                     "coeff\\3\\value=3\ncoeff\\4\\value=4\n"
                                         << "coeff/1/value";
    }
    void refusedAndAccepted()
    {
        QFETCH(QByteArray, lines);
        QFETCH(QString, key);
        QByteArray cText = "[L]\n" + lines;
        // Adds valid coefficients unless the row has its own. Two arrays of the same name in one
        // section would overwrite each other's entries.
        if (!lines.contains("coeff\\size"))
            cText += "coeff\\size=4\ncoeff\\1\\value=1\ncoeff\\2\\value=2\ncoeff\\3\\value=3\ncoeff\\4\\value=4\n";
        tpSettings cFile = writeFile(cText);
        // The key is escaped so that it is matched literally. The offending value is left open as
        // ".*", because its notation differs from row to row.
        const QString cWarning = QStringLiteral("Lens type L: \"%1\" = .* the lens type is refused").arg(QRegularExpression::escape(key));
        if (!key.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^") + cWarning + QStringLiteral("$")));
        tcLensType cType(QStringLiteral("L"), cFile);
        // An empty key stands for a type that must be accepted. In the other rows there must be
        // exactly one refusal, so a single bad value may not cause a second complaint.
        QCOMPARE(cType.isRefused(), !key.isEmpty());
        if (!key.isEmpty()) {
            QCOMPARE(cType.refusals().size(), 1);
            QVERIFY2(cType.refusals().first().contains(QRegularExpression(cWarning)), qPrintable(cType.refusals().first()));
        }
    }

    void thresholds_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QVector<QPointF>>("curve");
        QTest::newRow("none") << QByteArray() << QVector<QPointF>();
        // Each entry holds its value up to its offset. The level is 200 from 0 to 100, drops to
        // 120 at 100, and the last level runs on to 4096. The two points at 100 form the vertical
        // step.
        QTest::newRow("two steps") << QByteArray("threshold\\size=2\nthreshold\\1\\offset=100\nthreshold\\1\\value=200\n"
                                                 "threshold\\2\\offset=300\nthreshold\\2\\value=120\n")
                                   << QVector<QPointF>{{0, 200}, {100, 200}, {100, 120}, {300, 120}, {4096, 120}};
        // Entries that are all skipped still make the lens type carry the default level.
        QTest::newRow("only skipped entries") << QByteArray("threshold\\size=1\nthreshold\\1\\offset=100\n"
                                                            "threshold\\1\\value=0\n")
                                              << QVector<QPointF>{{0, 150}, {4096, 150}};
    }
    void thresholds()
    {
        QFETCH(QByteArray, lines);
        QFETCH(QVector<QPointF>, curve);
        // The [M] section follows with a threshold of its own. Its 5 and 9 must not reach the
        // curve of L.
        tpSettings cFile = writeFile(group(lines) + "[M]\nthreshold\\size=1\nthreshold\\1\\offset=5\nthreshold\\1\\value=9\n");
        tcLensType cType(QStringLiteral("L"), cFile);
        QCOMPARE(cType.getThresholds(), curve);
        // Thresholds are array entries, not lens-wide parameters.
        QVERIFY(!cType.getParam(QStringLiteral("threshold"), -1).isValid());
    }

    void parameters()
    {
        tcLensType cType(QStringLiteral("L"),
                         writeFile(group("EdgeDetectFilterSmoothness=60\nM_SMOOTHNESS=70\n"
                                         "diameters\\size=2\ndiameters\\1\\diameterMM=14.2\n"
                                         "diameters\\2\\diameterMM=14.5\ndiameters\\2\\EdgeDetectFilterSmoothness=80\n"
                                         "DesiredNumEdgePoints=10, 20\n")));
        const QString cKey = QStringLiteral("EdgeDetectFilterSmoothness");
        // The index counts from 0 and the file from 1, so index 1 is diameters\2 with its own 80.
        // Index 0 has no such entry and index 7 does not exist, so both fall back to the 60 of the
        // whole lens type. The values are strings, as an ini file stores text.
        QCOMPARE(cType.getParam(cKey, 1), QVariant(QStringLiteral("80")));
        QCOMPARE(cType.getParam(cKey, 0), QVariant(QStringLiteral("60")));
        QCOMPARE(cType.getParam(cKey, -1), QVariant(QStringLiteral("60")));
        QCOMPARE(cType.getParam(cKey, 7), QVariant(QStringLiteral("60")));
        // Array keys are per diameter, never lens-wide.
        QCOMPARE(cType.getParam(QStringLiteral("diameterMM"), 1), QVariant(QStringLiteral("14.5")));
        QVERIFY(!cType.getParam(QStringLiteral("diameterMM"), -1).isValid());
        QVERIFY(!cType.getParam(QStringLiteral("coeff"), -1).isValid());
        // Keys written directly in the group are lens-wide parameters, as the reader returns them.
        QCOMPARE(cType.getParam(QStringLiteral("CT Coeffs"), -1).toStringList(), QStringList({QStringLiteral("0"), QStringLiteral("1")}));
        // The unquoted comma makes this value a list of two, and it is handed on in that form.
        QCOMPARE(cType.getParam(QStringLiteral("DesiredNumEdgePoints"), 0).toStringList().size(), 2);
        // A key that is neither in the diameter entry nor in the group gives an invalid QVariant,
        // which differs from a stored empty value.
        QVERIFY(!cType.getParam(QStringLiteral("M_SCALE_MIN_FACTOR"), 0).isValid());
        // The lookup inserts nothing: an index asked once still falls through.
        QCOMPARE(cType.getParam(cKey, 7), QVariant(QStringLiteral("60")));
    }

    void fileVersion_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("version");
        // The version is kept as text; a conversion to a number would lose "3.2b".
        QTest::newRow("set") << QByteArray("[General]\nFile Version=3.2b\n[L]\ncoeff\\size=4\n") << QStringLiteral("3.2b");
        QTest::newRow("absent") << QByteArray("[L]\ncoeff\\size=4\n") << QStringLiteral("unknown");
        QTest::newRow("crlf") << QByteArray("[General]\r\nFile Version=7\r\n") << QStringLiteral("7");
    }
    void fileVersion()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, version);
        tcLensType::readFileVersion(writeFile(text));
        QCOMPARE(tcLensType::fileVersion(), version);
        // The version is held for the class and not for one lens type. Reading from an empty
        // pointer sets it back to "unknown", so no version is carried over to the next row.
        tcLensType::readFileVersion(tpSettings());
        QCOMPARE(tcLensType::fileVersion(), QStringLiteral("unknown"));
    }

    // Lens detection reads one lens type from several pool threads at once.
    void concurrentReads()
    {
        // K is 1 for the lens type, 2 for the first diameter and 3 for the third. The second
        // diameter has no K of its own.
        tpLensType cType(new tcLensType(QStringLiteral("L"),
                                        writeFile(group("K=1\ndiameters\\size=3\ndiameters\\1\\K=2\ndiameters\\3\\K=3\n"))));
        // Has its full size before the jobs start, and each job writes just its own element, so
        // the results need no lock.
        QVector<QPair<int, QString>> cResults(64);
        QThreadPool cPool;
        for (int i = 0; i < cResults.size(); ++i)
            cPool.start([&cResults, cType, i]() {
                // The repeats make the jobs overlap, so that reads really happen at the same time.
                for (int n = 0; n < 200; ++n)
                    cResults[i] = qMakePair(i % 5, cType->getParam(QStringLiteral("K"), i % 5 - 1).toString());
            });
        // The results may be read only after this, when no job can write any more.
        cPool.waitForDone();
        // Ordered by i % 5, which stands for the indices -1 to 3. Index -1 gives 1, index 0 gives
        // 2, index 1 falls back to 1, index 2 gives 3, and index 3 is past the end and gives 1
        // again.
        const QStringList cExpected = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("3"),
                                       QStringLiteral("1")};
        for (const auto &cResult : cResults)
            QCOMPARE(cResult.second, cExpected.at(cResult.first));
    }
};

// Reading settings needs no display, so a QCoreApplication is enough. The moc output is included
// below because the class is defined in this source file.
QTEST_GUILESS_MAIN(tcLensTypeTest)
#include "tst_lenstype.moc"

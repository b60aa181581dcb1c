// The bench_engine program's contract: a recording of the simulated gauge played through the engine gives the
// simulated lens's PSag and CT back, as CSV with the agreed header; bad arguments fail with exit code 2.

#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QtEndian>
#include <QtTest>

#include "sim/lib/gauge/tcSimGaugeEndpoint.h"
#include "sim/lib/tcSimInstrument.h"
#include "sim/lib/tcSimWorld.h"
#include "tnSimGauge.h"
#include "tnTestFiles.h"

namespace
{
QString program()
{
    return QStringLiteral(RIZE4_BIN_DIR "/bench/bench_engine");
}

struct tsRun
{
    int mnExit = -1;
    QStringList mlLines;
    QString mcError;
};

tsRun run(const QStringList &arArguments)
{
    tsRun sRun;
    QProcess cProcess;
    cProcess.start(program(), arArguments);
    if (!cProcess.waitForFinished(120000))
        return sRun;
    sRun.mnExit = cProcess.exitCode();
    sRun.mlLines = QString::fromUtf8(cProcess.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    sRun.mcError = QString::fromUtf8(cProcess.readAllStandardError());
    return sRun;
}
} // namespace

class tst_BenchEngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void recoversTheSimulatedLens_data();
    void recoversTheSimulatedLens();
    void refusesBadInput();
};

void tst_BenchEngine::initTestCase()
{
    if (!QFile::exists(program()))
        QSKIP("bench_engine is not built here (benchmarks are left out of sanitizer builds)");
}

void tst_BenchEngine::recoversTheSimulatedLens_data()
{
    QTest::addColumn<double>("psag");
    QTest::addColumn<double>("ct");
    QTest::addColumn<double>("index");
    QTest::addColumn<double>("ct2");
    QTest::addColumn<int>("type");
    QTest::newRow("default lens") << 3.3 << 0.1 << 1.4 << 0.0 << 0;
    QTest::newRow("flat thick lens") << 1.2 << 0.45 << 1.43 << 0.0 << 0;
    // Two layers, two nominal diameters, an edge flat and every correction pair of the lens type.
    QTest::newRow("corrected two-layer lens") << 3.1 << 0.07 << 1.41 << 0.05 << 1;
}

void tst_BenchEngine::recoversTheSimulatedLens()
{
    QFETCH(double, psag);
    QFETCH(double, ct);
    QFETCH(double, index);
    QFETCH(double, ct2);
    QFETCH(int, type);
    tcSimInstrument cSim;
    QString cError;
    tcSimGaugeEndpoint *pGauge = tnSimGauge::start(cSim, cError);
    QVERIFY2(pGauge, qPrintable(cError));
    tcSimWorld *pWorld = cSim.world();
    QVERIFY(pWorld->set("lens.psag", psag));
    QVERIFY(pWorld->set("lens.ct", ct));
    QVERIFY(pWorld->set("lens.groupIndex", index));
    QVERIFY(pWorld->set("lens.ct2", ct2));
    QVERIFY(pWorld->set("stage.x", pWorld->number("lens.x")));
    QVERIFY(pWorld->set("stage.y", pWorld->number("lens.y")));
    const QString cIniDir = tnTestFiles::tmpDir() + QStringLiteral("/sim-") + QTest::currentDataTag();
    QVERIFY(cSim.writeIniDir(cIniDir));

    // A recording as the gauge device writes it: header (magic, length) and the record, per scan.
    const QString cZar = cIniDir + QStringLiteral("/centre.zar");
    {
        QFile cFile(cZar);
        QVERIFY(cFile.open(QIODevice::WriteOnly));
        for (int i = 0; i < 200; ++i) {
            QByteArray cEntry(8, '\0');
            qToLittleEndian<quint32>(0xFEED0DABu, cEntry.data());
            qToLittleEndian<quint32>(8432u, cEntry.data() + 4);
            const QByteArray cScan = pGauge->makeScan(0);
            QCOMPARE(cScan.size(), 8432);
            QVERIFY(cFile.write(cEntry + cScan) == 8440);
        }
    }
    const double nSaline = pWorld->number("saline.index");
    // The simulated lens's diameter, its lens type and an outline of that size, out of round by 0.2 mm.
    const double dDiameter = pWorld->number("lens.diameter");
    const double a = dDiameter / 2, b = dDiameter / 2 - 0.1;
    const QString cType = tcSimInstrument::lensTypeName(type);
    const tsRun sRun = run({"--zar", cZar, "--lens-types", cIniDir + "/lenstypes.ini", "--lens-type", cType,
                            "--saline-index", QString::number(nSaline, 'g', 17), "--outline-mm",
                            QStringLiteral("%1,%2").arg(a).arg(b), "--diameter-mm", QString::number(dDiameter)});
    QCOMPARE(sRun.mnExit, 0);
    QVERIFY2(sRun.mcError.contains(QStringLiteral(" scans/s")), qPrintable(sRun.mcError));
    QCOMPARE(sRun.mlLines.value(0), QStringLiteral("n,psag_raw,psag,ct,asag,bce"));
    QCOMPARE(sRun.mlLines.size(), 201);

    // The lens type as the file gives it, read here with the file's own reader.
    QSettings cTypes(cIniDir + "/lenstypes.ini", QSettings::IniFormat);
    cTypes.beginGroup(cType);
    const auto pair = [&cTypes](const char *apKey) {
        const QStringList l = cTypes.value(QLatin1String(apKey)).toStringList();
        return QPointF(l.value(0).toDouble(), l.value(1).toDouble());
    };
    const QPointF cCT = pair("CT Coeffs"), cSag = pair("Sag Coeffs"), cOOR = pair("PSag OOR Coeffs");
    const double nEdgeFlat = cTypes.value("Edge Flat MM").toDouble();
    QVector<double> vIndices;
    const int nLayers = cTypes.beginReadArray("layers");
    for (int i = 0; i < nLayers; ++i) {
        cTypes.setArrayIndex(i);
        vIndices << cTypes.value("groupIndex").toDouble();
    }
    cTypes.endArray();
    QCOMPARE(nLayers, ct2 > 0 ? 2 : 1);
    if (type == 1) {
        QVERIFY(cCT.y() != 1.0 && cSag.y() != 1.0 && cOOR.y() != 0.0 && nEdgeFlat != 0.1);
        QCOMPARE(cTypes.value("diameters/size").toInt(), 2);
    }

    double nRawPSag = 0.0, nCT = 0.0;
    for (int i = 1; i < sRun.mlLines.size(); ++i) {
        const QStringList lCells = sRun.mlLines.at(i).split(QLatin1Char(','));
        QCOMPARE(lCells.size(), 6);
        QCOMPARE(lCells.at(0).toInt(), i - 1);
        const double nRaw = lCells.at(1).toDouble(), s = lCells.at(2).toDouble();
        nRawPSag += nRaw;
        nCT += lCells.at(3).toDouble();
        // PSag: the sag pair on the raw value, then the out-of-roundness pair with the outline's semi-axes.
        QVERIFY2(qAbs(s - (cSag.y() * nRaw + cSag.x() + cOOR.x() + 2 * (a - b) * cOOR.y())) < 1e-8,
                 qPrintable(sRun.mlLines.at(i)));
        QVERIFY(qAbs(lCells.at(4).toDouble() - (s + lCells.at(3).toDouble())) < 1e-8);
        // BCE through the sag and the given diameter less the edge flat of the lens type.
        const double h = dDiameter / 2 - nEdgeFlat;
        QVERIFY(qAbs(lCells.at(5).toDouble() - (s * s + h * h) / (2 * s)) < 1e-6);
    }
    nRawPSag /= sRun.mlLines.size() - 1;
    nCT /= sRun.mlLines.size() - 1;
    // The gauge's optical paths through each layer, divided by the type's indices, with the CT pair.
    double nLayerSum = ct * index / vIndices.at(0);
    if (ct2 > 0)
        nLayerSum += ct2 * pWorld->number("lens.groupIndex2") / vIndices.at(1);
    QVERIFY2(qAbs(nRawPSag - psag) < 0.001, qPrintable(QString::number(nRawPSag, 'f', 6)));
    QVERIFY2(qAbs(nCT - (cCT.y() * nLayerSum + cCT.x())) < 0.001, qPrintable(QString::number(nCT, 'f', 6)));
}

void tst_BenchEngine::refusesBadInput()
{
    const QString cBroken = tnTestFiles::writeFile(tnTestFiles::tmpDir() + QStringLiteral("/broken.zar"),
                                                   QByteArray("\xAB\x0D\xED\xFE\x10\x00\x00\x00", 8));
    QVERIFY(!cBroken.isEmpty());
    const QList<QStringList> lCases{{},
                                    {"--zar", cBroken},
                                    {"--zar", tnTestFiles::tmpDir() + "/none.zar"},
                                    {"--zar", cBroken, "--lens-types", cBroken},
                                    {"--zar", cBroken, "--outline-mm", "6"}};
    for (const QStringList &rArguments : lCases) {
        const tsRun sRun = run(rArguments);
        QCOMPARE(sRun.mnExit, 2);
        QVERIFY(sRun.mcError.startsWith(QStringLiteral("bench_engine: ")));
        QVERIFY(sRun.mlLines.isEmpty());
    }
}

QTEST_GUILESS_MAIN(tst_BenchEngine)
#include "tst_benchEngine.moc"

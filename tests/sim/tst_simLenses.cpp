// The simulator's tray of lenses through its control channel: loading checks every lens before anything
// changes, swapping empties the holder for the gap, and the published truth follows the lens in place
// and the lens type the application measures against.
#include "sim/lib/tcSimControl.h"
#include "sim/lib/tcSimInstrument.h"
#include "sim/lib/tcSimLensSequence.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

class tst_simLenses : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void truthFollowsTheLensInPlace();
    void swapEmptiesTheHolderForTheGap();
    void badSequencesChangeNothing_data();
    void badSequencesChangeNothing();
    void lensFileAtStartAndTypeIndex();

private:
    QJsonObject run(const QJsonObject &arRequest) { return mpControl->execute(arRequest); }
    QJsonObject truth() { return run({{"cmd", "truth"}}).value("truth").toObject(); }

    QTemporaryDir mcDir;
    std::unique_ptr<tcSimInstrument> mpSim;
    tcSimControl *mpControl = nullptr;
};

static const char *const cpTwoLenses = R"([
    {"ct": 0.12, "psag": 3.1, "diameter": 11.8, "oor": 0.05, "angle": 10, "groupIndex": 1.4, "x": 12.2, "y": 11.9},
    {"ct": 0.2,  "psag": 3.6, "diameter": 12.3, "oor": 0.02, "x": 11.7}
])";

void tst_simLenses::init()
{
    QVERIFY(mcDir.isValid());
    mpSim = std::make_unique<tcSimInstrument>();
    tsSimOptions sOptions;
    sOptions.mcDevices = QStringList{"gauge", "camera"};
    sOptions.mcIniDir = mcDir.path();
    QString cError;
    QVERIFY2(mpSim->start(sOptions, &cError), qPrintable(cError));
    mpControl = mpSim->findChild<tcSimControl *>();
    QVERIFY(mpControl);
}

void tst_simLenses::cleanup()
{
    mpSim.reset();
}

void tst_simLenses::truthFollowsTheLensInPlace()
{
    QJsonObject cAnswer = run({{"cmd", "lenses"}, {"lenses", QJsonDocument::fromJson(cpTwoLenses).array()}});
    QVERIFY2(cAnswer.value("ok").toBool(), qPrintable(cAnswer.value("error").toString()));
    QJsonObject cTruth = truth();
    QCOMPARE(cTruth.value("index").toInt(), 0);
    QCOMPARE(cTruth.value("ct_mm").toDouble(), 0.12);
    QCOMPARE(cTruth.value("psag_mm").toDouble(), 3.1);
    QCOMPARE(cTruth.value("asag_mm").toDouble(), 0.12 + 3.1);
    QCOMPARE(cTruth.value("oor_mm").toDouble(), 0.05);
    QCOMPARE(cTruth.value("diameters_mm").toArray(), (QJsonArray{11.8}));
    QCOMPARE(cTruth.value("centre_mm").toArray(), (QJsonArray{12.2, 11.9}));
    // Base curve through the sag at the edge of the optical zone: the type's edge flat is 0.1 mm.
    const double dH = 11.8 / 2.0 - 0.1;
    QVERIFY(std::fabs(cTruth.value("bce_mm").toDouble() - (3.1 * 3.1 + dH * dH) / (2.0 * 3.1)) < 1e-12);
    // What the devices render is the same lens.
    QCOMPARE(mpSim->world()->number("lens.diameter"), 11.8);
    QCOMPARE(mpSim->world()->number("lens.angle"), 10.0);
    QCOMPARE(mpSim->world()->number("lens.x"), 12.2);

    cAnswer = run({{"cmd", "nextLens"}});
    QVERIFY(cAnswer.value("ok").toBool());
    cTruth = truth();
    QCOMPARE(cTruth.value("index").toInt(), 1);
    QVERIFY(cTruth.value("present").toBool());
    QCOMPARE(cTruth.value("psag_mm").toDouble(), 3.6);
    QCOMPARE(cTruth.value("diameters_mm").toArray(), (QJsonArray{12.3}));
    // Values the second lens leaves out stay as the first lens left them.
    QCOMPARE(cTruth.value("centre_mm").toArray(), (QJsonArray{11.7, 11.9}));

    cAnswer = run({{"cmd", "nextLens"}});
    QVERIFY(!cAnswer.value("ok").toBool());
    QCOMPARE(truth().value("index").toInt(), 1);
}

void tst_simLenses::swapEmptiesTheHolderForTheGap()
{
    QVERIFY(run({{"cmd", "lenses"}, {"lenses", QJsonDocument::fromJson(cpTwoLenses).array()}}).value("ok").toBool());
    QSignalSpy cChanged(mpSim->world(), &tcSimWorld::valueChanged);
    QVERIFY(run({{"cmd", "nextLens"}, {"gapMs", 50}}).value("ok").toBool());
    QVERIFY(!truth().value("present").toBool());
    QTRY_VERIFY(truth().value("present").toBool());
    // Out, then in: the application sees the holder empty between two lenses.
    QStringList cPresence;
    for (const QList<QVariant> &rArgs : cChanged)
        if (rArgs.at(0).toString() == "lens.present")
            cPresence << rArgs.at(1).toString();
    QCOMPARE(cPresence, (QStringList{"false", "true"}));
    QVERIFY(!run({{"cmd", "nextLens"}, {"gapMs", -1}}).value("ok").toBool());
}

void tst_simLenses::badSequencesChangeNothing_data()
{
    QTest::addColumn<QByteArray>("lenses");
    QTest::newRow("empty") << QByteArray("[]");
    QTest::newRow("not an object") << QByteArray("[3]");
    QTest::newRow("unknown value") << QByteArray(R"([{"ct": 0.1}, {"colour": 2}])");
    QTest::newRow("text") << QByteArray(R"([{"ct": "thin"}])");
    QTest::newRow("out of range") << QByteArray(R"([{"ct": 0.1}, {"diameter": 400}])");
}

void tst_simLenses::badSequencesChangeNothing()
{
    QFETCH(QByteArray, lenses);
    const QJsonObject cBefore = truth();
    const QJsonObject cAnswer = run({{"cmd", "lenses"}, {"lenses", QJsonDocument::fromJson(lenses).array()}});
    QVERIFY(!cAnswer.value("ok").toBool());
    QVERIFY(!cAnswer.value("error").toString().isEmpty());
    QCOMPARE(truth(), cBefore);
}

void tst_simLenses::lensFileAtStartAndTypeIndex()
{
    // A tray from a file is in place before the settings are written: the lens type takes the first
    // lens's index, and a later lens of another index reports the thickness the application will compute.
    QFile cFile(mcDir.filePath("tray.json"));
    QVERIFY(cFile.open(QIODevice::WriteOnly));
    cFile.write(R"([{"ct": 0.1, "groupIndex": 1.5}, {"ct": 0.1, "groupIndex": 1.4}])");
    cFile.close();
    QTemporaryDir cIni;
    auto pSim = std::make_unique<tcSimInstrument>();
    tsSimOptions sOptions;
    sOptions.mcDevices = QStringList{"gauge"};
    sOptions.mcIniDir = cIni.path();
    sOptions.mcLensFile = cFile.fileName();
    QString cError;
    QVERIFY2(pSim->start(sOptions, &cError), qPrintable(cError));
    QSettings cTypes(cIni.filePath("lenstypes.ini"), QSettings::IniFormat);
    QCOMPARE(cTypes.value(tcSimInstrument::lensTypeName() + "/layers/1/groupIndex").toDouble(), 1.5);
    QCOMPARE(pSim->lenses()->truth().value("ct_mm").toDouble(), 0.1);
    QVERIFY(pSim->lenses()->next(0));
    QVERIFY(std::fabs(pSim->lenses()->truth().value("ct_mm").toDouble() - 0.1 * 1.4 / 1.5) < 1e-12);

    auto pBad = std::make_unique<tcSimInstrument>();
    sOptions.mcLensFile = mcDir.filePath("missing.json");
    QVERIFY(!pBad->start(sOptions, &cError));
    QVERIFY(cError.contains("missing.json"));
}

QTEST_GUILESS_MAIN(tst_simLenses)
#include "tst_simLenses.moc"

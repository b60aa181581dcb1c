// The lens type of a diameter verification: "Diameter Verify" from the settings file while it runs, and the
// lens type from before afterwards unless the operator chose another meanwhile.
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "core/tcSettings.h"
#include "engine/tcCalcEngine.h"
#include "engine/tcQelController.h"
#include "engineFixtures.h"

// Checks the hand-over of the lens type around a diameter verification, using a settings file
// written once for all rows. Each row sets a starting lens type, begins the verification,
// optionally selects another type, ends it and compares what remains. Engine and lens controller
// must agree both during and after the run.
class tst_diameterVerifyLens : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void lensTypeRestored_data();
    void lensTypeRestored();

private:
    // Holds the settings file and is removed with the test object, so the path stays valid for
    // every row.
    QTemporaryDir mcDir;
};

void tst_diameterVerifyLens::initTestCase()
{
    QVERIFY(mcDir.isValid());
    const QString cIni = mcDir.filePath(QStringLiteral("qel.ini"));
    tcSettings::setApplicationSettingsPath(cIni);
    // Leaving the function destroys this object, which writes the values to disk before the first
    // engine needs them.
    QSettings cSettings(cIni, QSettings::IniFormat);
    cSettings.beginGroup(QStringLiteral("Diameter Verify"));
    cSettings.beginWriteArray(QStringLiteral("diameters"), 1);
    cSettings.setArrayIndex(0);
    cSettings.setValue(QStringLiteral("diameterMM"), 10.0);
    cSettings.endArray();
    cSettings.endGroup();
}

void tst_diameterVerifyLens::lensTypeRestored_data()
{
    QTest::addColumn<bool>("before");
    QTest::addColumn<bool>("changedMeanwhile");
    QTest::newRow("lens type before") << true << false;
    QTest::newRow("no lens type before") << false << false;
    QTest::newRow("another chosen meanwhile") << true << true;
}

void tst_diameterVerifyLens::lensTypeRestored()
{
    QFETCH(bool, before);
    QFETCH(bool, changedMeanwhile);
    tcCalcEngine cEngine;
    const tpLensType pBefore = before ? twoLayerLens() : tpLensType();
    cEngine.setLensType(pBefore);
    // The previous lens type is handed to the caller, who has to pass it back to
    // endDiameterVerify; it may be null.
    const tpLensType pReturned = cEngine.doDiameterVerify();
    QCOMPARE(pReturned, pBefore);
    const tpLensType pArtifact = cEngine.lensType();
    QVERIFY(pArtifact);
    QCOMPARE(pArtifact->name(), QStringLiteral("Diameter Verify"));
    QCOMPARE(pArtifact->getDiameterMM(0), 10.0);
    QCOMPARE(cEngine.lensController()->lensType(), pArtifact);
    const tpLensType pChosen = twoLayerLens();
    if (changedMeanwhile)
        cEngine.setLensType(pChosen);
    cEngine.endDiameterVerify(pReturned);
    // With a type chosen meanwhile, the returned one must not overwrite it; otherwise the earlier
    // type comes back, including none at all.
    QCOMPARE(cEngine.lensType(), changedMeanwhile ? pChosen : pBefore);
    QCOMPARE(cEngine.lensController()->lensType(), cEngine.lensType());
}

QTEST_MAIN(tst_diameterVerifyLens)
#include "tst_diameterVerifyLens.moc"

// Diameter verification end to end, headless: the simulator's camera shows the round reference artifact,
// the main window's Setup entry opens the verification, lens detection measures the artifact, and the run
// passes or fails with its audit line and its PDF; closing the dialog gives the lens type back. The
// diameter-fit view sits among the tabs and follows the engine.
#include "mainwindow/tcMainWindow.h"

#include "camera/tcDeviceRegistry.h"
#include "core/tcEventLog.h"
#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "engine/tcCalcEngine.h"
#include "engine/tcQelController.h"
#include "engine/tcQelResultsWidget.h"
#include "tcSimThread.h"
#include "tcOpenedUrls.h"
#include "tnBoxAnswerer.h"
#include "tnPageTest.h"
#include "tnPdfText.h"
#include "tnSimCamera.h"
#include "vision/tcDiameterFitDlg.h"
#include "vision/tcDiameterVerifyDialog.h"
#include "vision/tcCameraCalibration.h"
#include "vision/tcMilApplication.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QUrl>
#include <QtTest>

class tst_mainWindowDiameter : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void fitViewIsATab();
    void verificationOfTheArtifact_data();
    void verificationOfTheArtifact();
    void dialogOnTopAndThePanelGivenBack_data();
    void dialogOnTopAndThePanelGivenBack();

private:
    QTemporaryDir mcDir;
    tcSimThread mcSim;
    tcOpenedUrls mcOpened;
};

void tst_mainWindowDiameter::initTestCase()
{
    // Every box is acknowledged; the artifact confirmation with Ok.
    tnTest::setMessageBoxAnswerer([](QMessageBox &arBox) {
        QAbstractButton *pOk = arBox.button(QMessageBox::Ok);
        if (pOk)
            pOk->click();
        else
            arBox.done(QMessageBox::Ok);
    });
    QVERIFY(mcDir.isValid());
    QApplication::setApplicationDisplayName(QStringLiteral("RIZe4"));
    QString cError;
    QVERIFY2(mcSim.startInstrument({QStringLiteral("camera")}, cError, mcDir.path()), qPrintable(cError));
    tcSettings::setApplicationSettingsPath(mcDir.filePath(QStringLiteral("qel.ini")));
    tcSettings::getSettings()->setValue(QStringLiteral("instrument/instrumentId"), QStringLiteral("QEL-9"));
    tcEventLog::instance()->setFileName(mcDir.filePath(QStringLiteral("audit.log")));
    tcMilApplication::installImaging();

    // The instrument is calibrated on the simulator's dot grid, so that outlines come in millimetres.
    {
        tcCameraCalibration cCalibration;
        QString cMessage;
        const MIL_ID nCalibration = cCalibration.doCalibration(tnTest::simulatedGridImage(), cMessage);
        QVERIFY2(nCalibration, qPrintable(cMessage));
        QVERIFY(cCalibration.saveCalibration(nCalibration));
    }
    QVERIFY(mcSim.setWorld(QStringLiteral("artifact.present"), true));
}

void tst_mainWindowDiameter::cleanupTestCase()
{
    mcSim.stopInstrument();
}

void tst_mainWindowDiameter::fitViewIsATab()
{
    tcMainWindow cWindow(true);
    tcDiameterFitDlg *pView = cWindow.diameterFitView();
    QVERIFY(pView);
    const int nTab = cWindow.tabWidget()->indexOf(pView);
    QVERIFY(nTab >= 0);
    QCOMPARE(cWindow.tabWidget()->tabText(nTab), QStringLiteral("Diameter Fit"));
    // The engine's texts reach it.
    emit cWindow.calcEngine()->infoText(QStringLiteral("CT       = 0.1000"));
    QCOMPARE(pView->findChild<QTextBrowser *>(QStringLiteral("textBrowser"))->toPlainText(),
             QStringLiteral("CT       = 0.1000"));
    QAction *pAction = cWindow.findChild<QAction *>(QStringLiteral("actionDiameter_Verification"));
    QVERIFY(pAction->isEnabled());
}

void tst_mainWindowDiameter::verificationOfTheArtifact_data()
{
    QTest::addColumn<double>("diameter");
    QTest::addColumn<bool>("pass");
    // The simulator's settings put the bounds 0.05 mm either side of the 10 mm nominal diameter.
    QTest::newRow("in tolerance") << 10.0 << true;
    QTest::newRow("out of tolerance") << 10.12 << false;
}

void tst_mainWindowDiameter::verificationOfTheArtifact()
{
    QFETCH(double, diameter);
    QFETCH(bool, pass);
    QVERIFY(mcSim.setWorld(QStringLiteral("artifact.diameter"), diameter));
    mcOpened.mcPaths.clear();

    tcMainWindow cWindow(false);
    cWindow.init();
    cWindow.show();
    tcCalcEngine *pEngine = cWindow.calcEngine();
    const tpLensType pBefore = tcPlatformData::instance()->lensTypes().value(0);
    QVERIFY(pBefore);
    pEngine->setLensType(pBefore);

    cWindow.findChild<QAction *>(QStringLiteral("actionDiameter_Verification"))->trigger();
    QPointer<tcDiameterVerifyDialog> pDialog = cWindow.diameterVerifyDialog();
    QVERIFY(pDialog);
    QCOMPARE(pEngine->lensType()->name(), QStringLiteral("Diameter Verify"));
    QTest::qWait(50); // its checks and the confirmation
    QVERIFY(pDialog);
    // The operator waits until the artifact shows before starting: frames from before may still be queued.
    QLineEdit *pShown = pDialog->findChild<QLineEdit *>(QStringLiteral("lineEditDiameter"));
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(pShown->text().toDouble() - diameter) < 0.01, 60000);
    QSignalSpy cFinished(pDialog.data(), &tcDiameterVerifyDialog::runFinished);
    QTest::mouseClick(pDialog->findChild<QPushButton *>(QStringLiteral("pushButtonStart")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(cFinished.count(), 1, 120000);
    QCOMPARE(cFinished.at(0).at(0).toBool(), pass);
    const QList<double> lValues = pDialog->collectedValues();
    QCOMPARE(lValues.size(), 3);
    for (double nValue : lValues)
        QVERIFY2(std::abs(nValue - diameter) < 0.01, qPrintable(QString::number(nValue, 'f', 5)));

    // The report in the simulator's reports folder, opened, with the values and the verdict.
    const QString cReport = cFinished.at(0).at(1).toString();
    QVERIFY(cReport.startsWith(mcDir.filePath(QStringLiteral("reports/Diameter_verify_QEL-9_"))));
    QCOMPARE(mcOpened.mcPaths, QStringList{cReport});
    const QString cText = tnTest::pdfText(cReport);
    QVERIFY(cText.contains(QStringLiteral("SIM-DV-001")));
    QVERIFY(cText.contains(QStringLiteral("9.950")));
    QVERIFY(cText.contains(QStringLiteral("10.050")));
    QVERIFY(cText.contains(pass ? QStringLiteral("PASS") : QStringLiteral("FAIL")));
    QVERIFY(cText.contains(QRegularExpression(QStringLiteral("Page 1\\s+\\d\\d-"))));

    QFile cAudit(tcEventLog::instance()->fileName());
    QVERIFY(cAudit.open(QIODevice::ReadOnly));
    const QString cLastAudit = QString::fromUtf8(cAudit.readAll()).trimmed().section(QLatin1Char('\n'), -1);
    QVERIFY2(cLastAudit.contains(pass ? QStringLiteral(",7,Diameter Verification - Measured diameter = ")
                                      : QStringLiteral(",7,Diameter Verification - Diameter Verification Failed.")),
             qPrintable(cLastAudit));

    // Closing gives back the lens type chosen before.
    pDialog->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(pDialog.isNull());
    QCOMPARE(pEngine->lensType(), pBefore);
}

void tst_mainWindowDiameter::dialogOnTopAndThePanelGivenBack_data()
{
    QTest::addColumn<bool>("typeBefore");
    QTest::newRow("a lens type before") << true;
    QTest::newRow("none before") << false;
}

// The verification opens as a window of the main window (so on top of it); once closed, the result panel names
// the lens type from before again (none included) and shows none of the artifact's numbers.
void tst_mainWindowDiameter::dialogOnTopAndThePanelGivenBack()
{
    QFETCH(bool, typeBefore);
    tcMainWindow cWindow(false);
    cWindow.init();
    cWindow.show();
    tcCalcEngine *pEngine = cWindow.calcEngine();
    tcQelResultsWidget *pPanel = pEngine->lensController()->resultsPanel();
    QVERIFY(pPanel);
    const tpLensType pBefore = typeBefore ? tcPlatformData::instance()->lensTypes().value(0) : tpLensType();
    pEngine->setLensType(pBefore);
    QLineEdit *pType = pPanel->findChild<QLineEdit *>(QStringLiteral("lineEditLensType"));
    QLineEdit *pDiameter = pPanel->findChild<QLineEdit *>(QStringLiteral("lineEditDaimeter"));

    cWindow.findChild<QAction *>(QStringLiteral("actionDiameter_Verification"))->trigger();
    QPointer<tcDiameterVerifyDialog> pDialog = cWindow.diameterVerifyDialog();
    QVERIFY(pDialog);
    QCOMPARE(pDialog->parentWidget(), &cWindow);
    QVERIFY(pDialog->isWindow());
    QCOMPARE(pDialog->windowTitle(), QStringLiteral("Diameter Verification"));
    QVERIFY(QTest::qWaitForWindowExposed(pDialog.data()));
    tnPageTest::saveScreenshot(*pDialog, QStringLiteral("diameterVerifyDialog"));
    QCOMPARE(tnPageTest::cutTexts(*pDialog), QStringList());
    QCOMPARE(pType->text(), QStringLiteral("Diameter Verify"));
    pPanel->setDiameter(10.002, true); // the artifact's numbers
    pPanel->setCt(0.5, true);

    pDialog->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(pDialog.isNull());
    QCOMPARE(pEngine->lensType(), pBefore);
    QCOMPARE(pType->text(), typeBefore ? pBefore->name() : QString());
    QCOMPARE(pDiameter->text(), QStringLiteral("-----"));
    QCOMPARE(pPanel->findChild<QLineEdit *>(QStringLiteral("lineEditCT"))->text(), QStringLiteral("-----"));
    if (!typeBefore) // no lens type: no lens to look for, and the status says so in grey, not as a missing lens
        QTRY_COMPARE(pPanel->findChild<QLabel *>(QStringLiteral("labelStatus"))->palette().color(QPalette::Window),
                     QColor(Qt::gray));
}

QTEST_MAIN(tst_mainWindowDiameter)
#include "tst_mainWindowDiameter.moc"

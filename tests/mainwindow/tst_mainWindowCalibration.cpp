// The main window's calibration actions: "Calibrate System..." runs the camera calibration and, once it is
// saved, the stage-to-camera calibration; lens processing and the frame's overlays are off meanwhile.
#include "mainwindow/tcMainWindow.h"

#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "engine/tcCalcEngine.h"
#include "engine/tcMeasurementController.h"
#include "sim/lib/camera/tcSimCameraScene.h"
#include "sim/lib/tcSimWorld.h"
#include "tcFakeGroupDatabase.h"
#include "tnBoxAnswerer.h"
#include "tnPageTest.h"
#include "vision/tcCameraCalDialog.h"
#include "vision/tcCameraCalibration.h"
#include "vision/tcImageFrame.h"
#include "vision/tcMilApplication.h"
#include "vision/tcXYCalDialog.h"

#include <QAction>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
// Two minutes in milliseconds. It is an upper limit: qWaitFor() returns as soon as its condition
// holds.
const int cnWait = 120000;

// Renders the calibration target with the simulator, so the dialog gets a picture without a
// camera. The target is switched on before the scene is asked for its sensor image. The pixels are
// copied into a QImage of its own, which stays valid after the scene and its matrix are gone.
QImage targetImage()
{
    tcSimWorld cWorld;
    tcSimCameraScene cScene(&cWorld);
    cWorld.set("camera.target", true);
    const cv::Mat &rMat = cScene.sensor(1.0);
    // QImage pads each line to a multiple of four bytes, so a width of 1001 takes 1004 bytes. The
    // matrix has its own line length, so the copy goes line by line.
    QImage cImage(rMat.cols, rMat.rows, QImage::Format_Grayscale8);
    for (int y = 0; y < rMat.rows; ++y)
        memcpy(cImage.scanLine(y), rMat.ptr(y), size_t(rMat.cols));
    return cImage;
}

// True only if every controller below the engine is processing, and also if there is none. A false
// result therefore means that at least one is off, not that all are.
bool processingOn(tcMainWindow &arWindow)
{
    bool bOn = true;
    for (const tcMeasurementController *pController : arWindow.calcEngine()->findChildren<tcMeasurementController *>())
        bOn = bOn && pController->isProcessingEnabled();
    return bOn;
}
} // namespace

// Both tests drive the window through its menu actions and find the dialogs as its children. They
// depend on initTestCase() having set the groups, the imaging and the answerer, without which a
// message box would wait for a user.
class tst_mainWindowCalibration : public QObject
{
    Q_OBJECT
    QTemporaryDir mcDir;
    // Texts of the boxes shown so far, in order; a test clears the list before it looks for its
    // own.
    QStringList mcBoxes;

private slots:
    void initTestCase()
    {
        // Every box is recorded; the question of an automatic stage run is answered No.
        tnTest::setMessageBoxAnswerer([this](QMessageBox &arBox) {
            mcBoxes << arBox.text();
            arBox.done(arBox.text() == QLatin1String("Run automatic calibration now?") ? QMessageBox::No : QMessageBox::Ok);
        });
        const QString cIni = mcDir.filePath("qel.ini");
        tcSettings::setApplicationSettingsPath(cIni);
        {
            QSettings cSettings(cIni, QSettings::IniFormat);
            cSettings.setValue("Application/applicationGroup", "lensops");
            cSettings.setValue("Application/expertGroup", "lensexperts");
            // The test feeds its own image to the frame, so no camera may be connected at
            // start-up.
            cSettings.setValue("camera/autoConnect", false);
        }
        tsFakeGroups cGroups;
        cGroups.mcMemberGroups = QStringList{"lensops", "lensexperts"};
        cGroups.mcAllGroups = QStringList{"users", "lensops", "lensexperts"};
        tcFakeGroupDatabase::install(cGroups);
        tcMilApplication::installImaging();
        // Calibration images go below the temporary folder and disappear with it.
        tcCameraCalibration::setImageFolder(mcDir.filePath("images"));
        QDir().mkpath(mcDir.filePath("images"));
        QVERIFY(tcPlatformData::instance()->isAuthorized());
    }

    void calibrateSystemThenStage()
    {
        tcMainWindow cWindow(true);
        cWindow.init();
        cWindow.applyExpertMode(true);
        cWindow.show();
        // init() may have shown boxes of its own; from here on the list holds those of the
        // calibration.
        mcBoxes.clear();
        QAction *pAction = cWindow.findChild<QAction *>("actionCalibrate_Camera_Grid");
        QVERIFY(pAction && pAction->isEnabled());
        pAction->trigger();
        QVERIFY(mcBoxes.contains("Please insert calibration target and press OK to continue."));
        auto *pDialog = cWindow.findChild<tcCameraCalDialog *>();
        QVERIFY(pDialog);
        // The window deletes the dialog later on; this pointer then turns null, while pDialog
        // would dangle.
        QPointer<tcCameraCalDialog> pCamDialog(pDialog);
        tcImageFrame *pFrame = cWindow.imageFrame();
        QVERIFY(!pFrame->allowOverlays());
        QVERIFY(!processingOn(cWindow));

        // The frame's images reach the dialog; a run and OK save the calibration and start the stage part.
        emit pFrame->newImage(targetImage());
        // The search for the target goes on after the image is handed over. qWaitFor() keeps the
        // event loop running, and the calibration starts only when the search is over.
        QVERIFY(QTest::qWaitFor([&] { return !pDialog->isSearching(); }, cnWait));
        pDialog->runCalibration();
        QVERIFY(QTest::qWaitFor([&] { return !pDialog->isRunning(); }, cnWait));
        // On failure the recorded box texts are printed, since they may tell why no calibration
        // came out.
        QVERIFY2(pDialog->newCalibration(), qPrintable(mcBoxes.join('|')));
        // Every text of the dialog fits at its size.
        tnPageTest::saveScreenshot(*pDialog, QStringLiteral("cameraCalDialog"));
        QCOMPARE(tnPageTest::cutTexts(*pDialog), QStringList());
        pDialog->findChild<QPushButton *>("pushButtonOk")->click();
        // There is no wait after the click: the stage dialog must already be there when the OK
        // handler returns.
        auto *pStageDialog = cWindow.findChild<tcXYCalDialog *>();
        QVERIFY(pStageDialog);
        QVERIFY(pStageDialog->isVisible());
        tnPageTest::saveScreenshot(*pStageDialog, QStringLiteral("xyCalDialog"));
        QCOMPARE(tnPageTest::cutTexts(*pStageDialog), QStringList());
        QVERIFY(QTest::qWaitFor([&] { return pCamDialog.isNull(); }, cnWait));
        QVERIFY(QTest::qWaitFor([&] { return mcBoxes.contains("Run automatic calibration now?"); }, cnWait));
        // Overlays and processing must stay off between the two dialogs, although the camera
        // dialog is gone by now.
        QVERIFY(!pFrame->allowOverlays());
        QVERIFY(!processingOn(cWindow));
        const QVector<tcPlatformData::tsCalPoint> cLive = tcPlatformData::instance()->referencePoints();
        QCOMPARE(cLive.value(0).mcPointPX, cLive.value(0).mcPointMM); // the nominal points while open

        // Cancel: the window takes the dialog away and switches everything back on.
        QPointer<tcXYCalDialog> pStage(pStageDialog);
        pStageDialog->findChild<QPushButton *>("pushButton_cancel")->click();
        // The window restores overlays and processing as it removes the dialog, so they are
        // checked only after it has gone.
        QVERIFY(QTest::qWaitFor([&] { return pStage.isNull(); }, cnWait));
        QVERIFY(pFrame->allowOverlays());
        QVERIFY(processingOn(cWindow));
    }

    // "Calibrate XY Stage to Camera..." alone; the window may close while the dialogs are open.
    void stageCalibrationAloneAndCloseWhileOpen()
    {
        // Held by pointer so that the test can destroy the window while its dialogs are open.
        auto pWindow = std::make_unique<tcMainWindow>(true);
        pWindow->init();
        pWindow->applyExpertMode(true);
        QAction *pAction = pWindow->findChild<QAction *>("actionCalibrate_XY_Stage");
        QVERIFY(pAction && pAction->isEnabled());
        pAction->trigger();
        pAction->trigger(); // a second one replaces the first
        // Counted without a wait, so the first dialog has to be out of the window's children by
        // the time the second trigger returns.
        QCOMPARE(pWindow->findChildren<tcXYCalDialog *>().size(), 1);
        pWindow->findChild<QAction *>("actionCalibrate_Camera_Grid")->trigger();
        QVERIFY(pWindow->findChild<tcCameraCalDialog *>());
        // A stage dialog and a camera dialog are both open here. The test passes if taking the
        // window down with them does not crash.
        pWindow.reset();
    }
};

QTEST_MAIN(tst_mainWindowCalibration)
#include "tst_mainWindowCalibration.moc"

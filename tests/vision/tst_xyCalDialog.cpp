// The stage-to-camera calibration against the simulated stage (on a simulator thread of its own) and the
// simulated camera's laser scene, rendered from the simulator's stage position.
#include <QtTest>
#include <QCheckBox>
#include <QMenu>
#include <QMessageBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <cmath>

#include "core/tcEventLog.h"
#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "sim/lib/camera/tcSimCameraScene.h"
#include "sim/lib/stage/tcSimStageEndpoint.h"
#include "sim/lib/tcSimInstrument.h"
#include "sim/lib/tcSimWorld.h"
#include "stage/tcXYCtrlInterface.h"
#include "tcSimThread.h"
#include "tnBoxAnswerer.h"
#include "vision/tcCameraCalibration.h"
#include "vision/tcImageFrame.h"
#include "vision/tcMilApplication.h"
#include "vision/tcXYCalDialog.h"

namespace
{
const int cnWait = 120000; // generous: sanitizers on a loaded machine

QImage toImage(const cv::Mat &arMat)
{
    QImage cImage(arMat.cols, arMat.rows, QImage::Format_Grayscale8);
    for (int y = 0; y < arMat.rows; ++y)
        memcpy(cImage.scanLine(y), arMat.ptr(y), size_t(arMat.cols));
    return cImage;
}

QStringList auditLines(const QString &arPath, int anEvent)
{
    QStringList cLines;
    QFile cFile(arPath);
    if (!cFile.open(QIODevice::ReadOnly))
        return cLines;
    const QString cMark = QStringLiteral(",%1,%2 - ").arg(anEvent).arg(tcEventLog::eventName(anEvent));
    for (const QString &rLine : QString::fromUtf8(cFile.readAll()).split(QLatin1Char('\n')))
        if (rLine.contains(cMark))
            cLines << rLine;
    return cLines;
}
} // namespace

class tst_xyCalDialog : public QObject
{
    Q_OBJECT
    QTemporaryDir mcDir;
    tcSimThread mcSim;
    std::unique_ptr<tcXYCtrlInterface> mpStage;
    tcCameraCalibration *mpCal = nullptr;
    QStringList mcBoxes;
    tcSimWorld mcView; // the camera's copy of the world, rendered on the test thread
    std::unique_ptr<tcSimCameraScene> mpScene;

    // What the camera sees with the stage where the simulator has it now. Rendered here, so that the
    // simulator's thread keeps answering the stage meanwhile.
    QImage frame()
    {
        const QPointF cStage = mcSim.call([this] { return QPointF(mcSim.instrument()->world()->stageX(), mcSim.instrument()->world()->stageY()); });
        mcView.setStagePosition(cStage.x(), cStage.y());
        mpScene->invalidate();
        return toImage(mpScene->sensor(1.0));
    }

    // The stage position that puts the beam's spot on this image pixel, from the simulator's geometry.
    QPointF truthStageAt(const QPointF &arPixel) const
    {
        const double s = mcView.number("camera.pixelsPerMm"), r = mcView.number("camera.rotation") * M_PI / 180.0;
        const double dx = (arPixel.x() - mcView.number("camera.lensX")) / s, dy = (arPixel.y() - mcView.number("camera.lensY")) / s;
        return QPointF(mcView.number("lens.x") + dx * std::cos(r) + dy * std::sin(r),
                       mcView.number("lens.y") - dx * std::sin(r) + dy * std::cos(r));
    }

    // Feeds frames until the condition holds.
    template <class F>
    bool pump(tcImageFrame &arFrame, F afDone)
    {
        QElapsedTimer cClock;
        cClock.start();
        while (!afDone()) {
            if (cClock.elapsed() > cnWait)
                return false;
            emit arFrame.newImage(frame());
            QEventLoop cLoop;
            QTimer::singleShot(20, &cLoop, &QEventLoop::quit);
            cLoop.exec();
        }
        return true;
    }

    void manualRun(tcXYCalDialog &arDialog, tcImageFrame &arFrame)
    {
        QTableWidget *pTable = arDialog.findChild<QTableWidget *>("tableWidget");
        arDialog.findChild<QCheckBox *>("checkBox_Manual")->setChecked(true);
        QVERIFY(arFrame.showCalMarks());
        QVERIFY(!arDialog.findChild<QPushButton *>("pushButton_autoCal")->isEnabled());
        QCOMPARE(arDialog.calibrationMenu()->actions().size(), 3);
        QCOMPARE(arDialog.calibrationMenu()->actions().at(1)->text(), QStringLiteral("Set point 2"));
        mpStage->moveTo(QPointF(4, 6));
        // The end of the move, not a position read on the way that is already within the arrival tolerance.
        QVERIFY(QTest::qWaitFor([this] { return !mpStage->isMoving() && mpStage->position() == QPointF(4, 6); }, cnWait));
        arDialog.calibrationMenu()->actions().at(1)->trigger(); // the mouse is outside: image (0, 0)
        QCOMPARE(tcPlatformData::instance()->referencePoints().value(1).mcPointMM, QPointF(4, 6));
        QCOMPARE(pTable->item(1, 3)->text(), QStringLiteral("4.0000"));
        QCOMPARE(pTable->item(1, 1)->text(), QStringLiteral("----"));
        // Typed values are what Apply stores.
        pTable->item(0, 1)->setText("1.2345");
        pTable->item(0, 2)->setText("2.5");
        pTable->item(2, 1)->setText("");
        QString cBefore = QSettings(mcDir.filePath("qel.ini"), QSettings::IniFormat).value("CamOffsets/1/real_x").toString();
        QSignalSpy cClosing(&arDialog, &tcXYCalDialog::sig_cameraCal_closing);
        arDialog.slot_apply();
        QCOMPARE(cClosing.size(), 0); // row 3 unreadable: nothing stored, the window stays
        QCOMPARE(QSettings(mcDir.filePath("qel.ini"), QSettings::IniFormat).value("CamOffsets/1/real_x").toString(), cBefore);
        pTable->item(2, 1)->setText("12");
        arDialog.slot_apply();
        QCOMPARE(cClosing.size(), 1);
        QSettings cIni(mcDir.filePath("qel.ini"), QSettings::IniFormat);
        QCOMPARE(cIni.value("CamOffsets/1/pixel_x").toDouble(), 1.2345);
        QCOMPARE(cIni.value("CamOffsets/1/pixel_y").toDouble(), 2.5);
        QCOMPARE(cIni.value("CamOffsets/2/real_x").toDouble(), 4.0);
        QCOMPARE(cIni.value("CamOffsets/3/pixel_x").toDouble(), 12.0);
        QCOMPARE(cIni.value("CamOffsets/3/pixel_y").toDouble(), 0.0); // "----" reads as 0
    }

private slots:
    void initTestCase()
    {
        QString cError;
        QVERIFY2(mcSim.startInstrument(QStringList{"stage"}, cError, mcDir.path()), qPrintable(cError));
        mcSim.call([this] {
            for (const char *pName : {"stage-x", "stage-y"})
                qobject_cast<tcSimStageEndpoint *>(mcSim.instrument()->endpoint(QLatin1String(pName)))->controller()->setTimeScale(20.0);
        });
        tcSettings::setApplicationSettingsPath(mcDir.filePath("qel.ini"));
        tcCameraCalibration::setImageFolder(mcDir.filePath("images"));
        QDir().mkpath(mcDir.filePath("images"));
        tcMilApplication::installImaging();
        tcEventLog::instance()->setFileName(mcDir.filePath("audit.log"));
        mpCal = qobject_cast<tcCameraCalibration *>(tcPlatformData::instance()->cameraCalibration());
        QVERIFY(mpCal);
        tnTest::setMessageBoxAnswerer([this](QMessageBox &arBox) {
            mcBoxes << arBox.text();
            arBox.close();
        });
        mpScene = std::make_unique<tcSimCameraScene>(&mcView);

        // The camera calibrated against the target first: the reference points are in millimetres.
        mcView.set("camera.target", true);
        QString cMessage;
        const MIL_ID nCal = mpCal->doCalibration(toImage(mpScene->sensor(1.0)), cMessage);
        QVERIFY2(nCal, qPrintable(cMessage));
        QVERIFY(mpCal->saveCalibration(nCal));
        mcView.set("camera.target", false);
        mcView.set("lighting.on", false);
        mcView.set("laser.on", true);

        mpStage = std::make_unique<tcXYCtrlInterface>();
        mpStage->setWorkerTimings(8000, 100, 20);
        tpSettings cSet = tcSettings::getSettings();
        cSet->beginGroup(QStringLiteral("xyCtlr"));
        mpStage->loadSettings(cSet);
        cSet->endGroup();
        mpStage->Connect();
        QVERIFY(QTest::qWaitFor([this] { return mpStage->isConnected() && mpStage->isAxisStateOk(false) && mpStage->isAxisStateOk(true); }, cnWait));
    }

    void cleanupTestCase()
    {
        mpStage.reset();
        mcSim.stopInstrument();
    }

    void init() { mcBoxes.clear(); }

    // The automatic run visits the three points, Apply stores them, and the transform then maps every
    // pixel to the stage position that brings the beam there.
    void automaticRunRecoversTheTransform()
    {
        tcImageFrame cFrame;
        tcXYCalDialog cDialog(&cFrame, nullptr, mpStage.get());
        cDialog.findChild<QSpinBox *>("spinBox_settleFrames")->setValue(2);
        cDialog.findChild<QSpinBox *>("spinBoxViewDelay")->setValue(0);
        QCOMPARE(tcSettings::getSettings()->value("CameraCalibration/settleFrames").toInt(), 2);
        // Opening made the nominal points live: the identity.
        QCOMPARE(tcPlatformData::instance()->referencePoints().value(1).mcPointPX, QPointF(9, 9));
        QSignalSpy cMoves(&cDialog, &tcXYCalDialog::requestXYMove);
        QSignalSpy cIllumination(&cDialog, &tcXYCalDialog::enableIllumination);
        QElapsedTimer cClock;
        cClock.start();
        QVERIFY(cDialog.doAutoCalibration());
        QCOMPARE(mcBoxes, QStringList{"Please remove everything from the camera field of view and press OK to continue."});
        // What the operator reads along the way names no internal state.
        QLabel *pInfo = cDialog.findChild<QLabel *>("label_info");
        QStringList cShown;
        QVERIFY(pump(cFrame, [&] {
            if (cShown.isEmpty() || cShown.last() != pInfo->text())
                cShown << pInfo->text();
            return cDialog.calState() == tcXYCalDialog::eeIdle;
        }));
        qInfo() << "automatic stage-to-camera calibration took" << cClock.elapsed() << "ms";
        QVERIFY(cShown.join('|').contains(QStringLiteral("point")));
        QVERIFY2(!cShown.join('|').contains(QRegularExpression(QStringLiteral("\\bee[A-Z]"))), qPrintable(cShown.join('|')));
        QCOMPARE(cDialog.findChild<QLabel *>("label_info")->text(), QStringLiteral("Calibration complete"));
        QVERIFY(cDialog.findChild<QPushButton *>("pushButton_apply")->isEnabled());
        QCOMPARE(cMoves.size(), 4); // origin, then the three points; not back to the origin
        QCOMPARE(cMoves.last().at(0).toPointF(), QPointF(15, 9));
        QCOMPARE(cIllumination.first().at(0).toBool(), false);
        QCOMPARE(cIllumination.last().at(0).toBool(), true);

        QVERIFY(mcBoxes.size() == 1);
        cDialog.slot_apply();
        QVERIFY(!cDialog.isVisible());
        QCOMPARE(auditLines(mcDir.filePath("audit.log"), 5).size(), 1);
        QCOMPARE(QSettings(mcDir.filePath("qel.ini"), QSettings::IniFormat).value("CamOffsets/size").toInt(), 3);

        // At the corners of the field and its centre: the live transform against the simulator's truth.
        tcPlatformData *pData = tcPlatformData::instance();
        double rWorst = 0.0;
        for (const QPointF &p : {QPointF(100, 100), QPointF(2347, 100), QPointF(100, 1947), QPointF(2347, 1947), QPointF(1224, 1024)}) {
            const QPointF d = pData->mapPixelToXy(p) - truthStageAt(p);
            rWorst = std::max(rWorst, std::hypot(d.x(), d.y()));
        }
        qInfo() << "largest stage error at the field's corners" << rWorst << "mm";
        QVERIFY2(rWorst < 0.005, qPrintable(QString::number(rWorst)));
    }

    // Cancel, closing the window and the Escape key put the stored points back live; the nominal ones never stay.
    void cancelRestoresStoredPoints_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancel") << "cancel";
        QTest::newRow("window closed") << "close";
        QTest::newRow("escape key") << "escape";
    }

    void cancelRestoresStoredPoints()
    {
        QFETCH(QString, how);
        tcPlatformData *pData = tcPlatformData::instance();
        pData->loadSettings(tcSettings::getSettings());
        const QVector<tcPlatformData::tsCalPoint> cStored = pData->referencePoints();
        const QPointF cMapped = pData->mapPixelToXy(QPointF(500, 400));
        QVERIFY(cStored.value(0).mcPointPX != cStored.value(0).mcPointMM); // calibrated, not the identity
        tcImageFrame cFrame;
        auto pDialog = std::make_unique<tcXYCalDialog>(&cFrame, nullptr, mpStage.get());
        QSignalSpy cClosing(pDialog.get(), &tcXYCalDialog::sig_cameraCal_closing);
        QCOMPARE(pData->referencePoints().value(0).mcPointPX, pData->referencePoints().value(0).mcPointMM);
        if (how == QLatin1String("cancel"))
            pDialog->findChild<QPushButton *>("pushButton_cancel")->click();
        else if (how == QLatin1String("close"))
            pDialog->close();
        else
            QTest::keyClick(pDialog.get(), Qt::Key_Escape);
        QCOMPARE(cClosing.size(), 1);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(pData->referencePoints().value(i).mcPointPX, cStored.value(i).mcPointPX);
            QCOMPARE(pData->referencePoints().value(i).mcPointMM, cStored.value(i).mcPointMM);
        }
        QCOMPARE(pData->mapPixelToXy(QPointF(500, 400)), cMapped);
        pDialog.reset();
        QCOMPARE(cFrame.decorators().size(), 0);
        QCOMPARE(auditLines(mcDir.filePath("audit.log"), 5).size(), 1); // from the applied run only
    }

    // No spot in the frame: the run fails, Apply stays off, the operator is told.
    void missingSpotFailsTheRun()
    {
        mcView.set("laser.on", false);
        tcImageFrame cFrame;
        tcXYCalDialog cDialog(&cFrame, nullptr, mpStage.get());
        cDialog.findChild<QSpinBox *>("spinBox_settleFrames")->setValue(1);
        cDialog.doAutoCalibration();
        const bool bEnded = pump(cFrame, [&] { return cDialog.calState() == tcXYCalDialog::eeIdle; });
        mcView.set("laser.on", true);
        QVERIFY(bEnded);
        QVERIFY(mcBoxes.contains("Calibration FAILED!"));
        QCOMPARE(cDialog.findChild<QLabel *>("label_info")->text(), QStringLiteral("Unable to locate laser in image (threshold?)"));
        QVERIFY(!cDialog.findChild<QPushButton *>("pushButton_apply")->isEnabled());
        QVERIFY(cDialog.findChild<QPushButton *>("pushButton_autoCal")->isEnabled());
    }

    // By hand: the stage is jogged, a point is set from the image's context menu, a cell is tweaked; Apply
    // stores what the table holds. A row that cannot be read stores nothing and keeps the window open.
    void manualPointsAndApply()
    {
        tcImageFrame cFrame;
        cFrame.resize(600, 500);
        auto pDialog = std::make_unique<tcXYCalDialog>(&cFrame, nullptr, mpStage.get());
        manualRun(*pDialog, cFrame);
    }

    // View delay -1: after each point the run waits for "Click OK to continue".
    void viewDelayWaitsForTheUser()
    {
        tcImageFrame cFrame;
        tcXYCalDialog cDialog(&cFrame, nullptr, mpStage.get());
        cDialog.findChild<QSpinBox *>("spinBox_settleFrames")->setValue(1);
        cDialog.findChild<QSpinBox *>("spinBoxViewDelay")->setValue(-1);
        QSignalSpy cMoves(&cDialog, &tcXYCalDialog::requestXYMove);
        cDialog.doAutoCalibration();
        int nClicked = 0;
        bool bTexts = true;
        const bool bDone = pump(cFrame, [&] {
            for (QWidget *pWidget : QApplication::topLevelWidgets()) {
                auto *pBox = qobject_cast<QMessageBox *>(pWidget);
                if (pBox && pBox->objectName() == "xyCalContinueBox" && pBox->isVisible()) {
                    bTexts = bTexts && pBox->text() == QStringLiteral("Click OK to continue");
                    pBox->button(QMessageBox::Ok)->click();
                    ++nClicked;
                }
            }
            return cDialog.calState() == tcXYCalDialog::eeIdle;
        });
        QVERIFY(bDone);
        QVERIFY(bTexts);
        QCOMPARE(nClicked, 3); // after each point, the last included
        QCOMPARE(cMoves.size(), 4);
        QVERIFY(cDialog.findChild<QPushButton *>("pushButton_apply")->isEnabled());
    }

    // Reset in manual mode shows the nominal image positions; outside it "----".
    void resetShowsNominalPoints()
    {
        tcImageFrame cFrame;
        tcXYCalDialog cDialog(&cFrame, nullptr, mpStage.get());
        QTableWidget *pTable = cDialog.findChild<QTableWidget *>("tableWidget");
        QCOMPARE(pTable->item(0, 1)->text(), QStringLiteral("----"));
        QCOMPARE(pTable->item(0, 3)->text(), QStringLiteral("9.0000"));
        cDialog.findChild<QCheckBox *>("checkBox_Manual")->setChecked(true);
        QVERIFY(!cDialog.findChild<QPushButton *>("pushButton_autoCal")->isEnabled());
        cDialog.slot_reset();
        QCOMPARE(pTable->item(0, 1)->text(), QStringLiteral("9.0000"));
        QCOMPARE(pTable->item(0, 2)->text(), QStringLiteral("15.0000"));

        // The reference points are drawn in cyan over the image, even with the frame's overlays off.
        cFrame.resize(612, 512);
        cFrame.setAllowOverlays(false);
        QImage cGrey(2448, 2048, QImage::Format_Grayscale8);
        cGrey.fill(20);
        QVERIFY(cFrame.setImage(cGrey));
        const QImage cShot = cFrame.grab().toImage().convertToFormat(QImage::Format_RGB32);
        int nCyan = 0;
        for (int y = 0; y < cShot.height(); ++y)
            for (int x = 0; x < cShot.width(); ++x)
                nCyan += cShot.pixel(x, y) == qRgb(0, 255, 255) ? 1 : 0;
        QVERIFY2(nCyan > 30, qPrintable(QString::number(nCyan)));
    }
};

QTEST_MAIN(tst_xyCalDialog)
#include "tst_xyCalDialog.moc"

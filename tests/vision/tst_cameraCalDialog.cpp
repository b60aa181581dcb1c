/*
 * Feeds rendered dot-grid pictures to the camera calibration page and dialog and checks what they
 * find, show and save. The dialog works on pool threads, so the tests hand it a frame and then run
 * the event loop until isSearching() or isRunning() turns false. One calibration object, settings
 * file and calibration file path serve all tests; init() clears the calibration file and the
 * recorded box texts, but not the calibration in memory. Order therefore counts: tests up to
 * runAndSave expect no calibration, and failedSaveKeepsDialogOpen needs the one runAndSave
 * installs.
 */
#include <QtTest>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextEdit>
#include <cmath>

#include "core/tcPlatformData.h"
#include "core/tcReportForm.h"
#include "core/tcSettings.h"
#include "sim/lib/camera/tcSimCameraScene.h"
#include "sim/lib/tcSimWorld.h"
#include "tnBoxAnswerer.h"
#include "tnPythonCsv.h"
#include "vision/tcCalImageDecorator.h"
#include "vision/tcCameraCalDialog.h"
#include "vision/tcCameraCalSettings.h"
#include "vision/tcCameraCalibration.h"
#include "vision/tcImageFrame.h"
#include "vision/tcMilApplication.h"

namespace
{
// Copies row by row because QImage pads its scan lines to four bytes, so the two strides can
// differ. One byte per column is copied, so the matrix must be 8-bit with a single channel. The
// result owns its pixels and outlives the matrix.
QImage toImage(const cv::Mat &arMat)
{
    QImage cImage(arMat.cols, arMat.rows, QImage::Format_Grayscale8);
    for (int y = 0; y < arMat.rows; ++y)
        memcpy(cImage.scanLine(y), arMat.ptr(y), size_t(arMat.cols));
    return cImage;
}

// The simulated camera's view of the dot-grid target (turned by 1.5 degrees) and what it shows.
QImage targetImage(QJsonObject *apTruth = nullptr, double anShiftPx = 0.0)
{
    tcSimWorld cWorld;
    tcSimCameraScene cScene(&cWorld);
    cWorld.set("camera.target", true);
    cWorld.set("camera.targetAngle", 1.5);
    // The shift is added to the scene's own default position, so 0 leaves the target where the
    // simulator puts it.
    cWorld.set("camera.targetX", cWorld.number("camera.targetX") + anShiftPx);
    const QImage cImage = toImage(cScene.sensor(1.0));
    if (apTruth)
        *apTruth = cScene.truth(QRect(0, 0, cImage.width(), cImage.height()), false)["grid"].toObject();
    return cImage;
}

// Finds a widget by type and object name. A miss gives null, and since the callers dereference the
// result at once, the warning is what names the widget in the log.
template <class T>
T *child(QObject *apParent, const char *apName)
{
    T *p = apParent->findChild<T *>(QLatin1String(apName));
    if (!p)
        qWarning() << "no child" << apName;
    return p;
}

const int cnWait = 120000; // pool work under the sanitizers on a loaded machine
} // namespace

// The camera calibration settings page and dialog against the simulated camera's dot-grid target.
class tst_cameraCalDialog : public QObject
{
    Q_OBJECT
    QTemporaryDir mcDir;
    // Texts of the message boxes raised since the last init(), in order of appearance.
    QStringList mcBoxes;
    // Borrowed from the platform data and set once in initTestCase(); the tests must not delete
    // it.
    tcCameraCalibration *mpCal = nullptr;

    QString calFile() const { return mcDir.filePath("camera_calibration.dat"); }

private slots:
    void initTestCase()
    {
        // The paths are set before the first tcPlatformData::instance() call below, so that
        // whatever is created there already works in the temporary folder.
        tcSettings::setApplicationSettingsPath(mcDir.filePath("qel.ini"));
        tcCameraCalibration::setImageFolder(mcDir.filePath("images"));
        QDir().mkpath(mcDir.filePath("images"));
        tcMilApplication::installImaging();
        mpCal = qobject_cast<tcCameraCalibration *>(tcPlatformData::instance()->cameraCalibration());
        // A failure in initTestCase() makes Qt Test skip all the tests, so none of them has to
        // check the pointer again.
        QVERIFY(mpCal);
        // A modal box would hold up an unattended run for good. Each one is noted and closed, so a
        // test can check both the wording and the number of boxes.
        tnTest::setMessageBoxAnswerer([this](QMessageBox &arBox) {
            mcBoxes << arBox.text();
            arBox.close();
        });
    }

    void init()
    {
        mcBoxes.clear();
        // The path may hold a file (runAndSave) or a folder (failedSaveKeepsDialogOpen).
        // QFile::remove() does not delete folders, so both calls are needed.
        QDir(calFile()).removeRecursively();
        QFile::remove(calFile());
    }

    void settingsPageDefaultsAndSaving()
    {
        // With no settings file, the values checked below can only be the page's defaults.
        QFile::remove(mcDir.filePath("qel.ini"));
        tcCameraCalSettings cPage;
        cPage.loadSettings(tcSettings::getSettings());
        QCOMPARE(cPage.pointDiameter(), 0.25);
        QCOMPARE(child<QDoubleSpinBox>(&cPage, "doubleSpinBoxXspacing")->value(), 1.0);
        QCOMPARE(child<QSpinBox>(&cPage, "spinBoxElementSize")->value(), 13);
        QSpinBox *pIterations = child<QSpinBox>(&cPage, "spinBoxIterations");
        QCOMPARE(pIterations->value(), 3);
        QCOMPARE(child<QLabel>(&cPage, "labelInfo")->text(), QStringLiteral("not calibrated"));
        QVERIFY(child<QSpinBox>(&cPage, "spinBoxNumRows")->isHidden());

        // Created after loading, so only the edit that follows is counted.
        QSignalSpy cDirty(&cPage, &tcSettingsWidget::dirty);
        pIterations->setValue(0);
        QCOMPARE(pIterations->text(), QStringLiteral("Disabled"));
        QVERIFY(!cDirty.isEmpty());
        cPage.setEditable(false);
        QVERIFY(!child<QDoubleSpinBox>(&cPage, "doubleSpinBoxPointDiameter")->isEnabled());
        QVERIFY(!child<QComboBox>(&cPage, "comboBoxTargetType")->isEnabled());
        // Saving comes after the page was locked: a page that can't be edited still writes its
        // values, including the row count whose spin box is hidden.
        cPage.saveSettings(tcSettings::getSettings());
        QSettings cIni(mcDir.filePath("qel.ini"), QSettings::IniFormat);
        QCOMPARE(cIni.value("CameraCalibration/numRows").toInt(), 40);
        QCOMPARE(cIni.value("CameraCalibration/numCols").toInt(), 50);
        QCOMPARE(cIni.value("CameraCalibration/iterations").toInt(), 0);
        QCOMPARE(cIni.value("CameraCalibration/calTarget").toInt(), 1);
        QCOMPARE(cIni.value("CameraCalibration/offsetX_mm").toDouble(), 0.0);
        // init() leaves the settings file alone, so the saved values are removed here. Later tests
        // work with the defaults, and editedDotDiameterAppliesToTheNextFrame needs a file without
        // a stored diameter.
        QFile::remove(mcDir.filePath("qel.ini"));
    }

    // Every frame's dots are found on the pool and listed; the list is a CSV that Python reads back.
    void liveDotSearchAndDetailsCsv()
    {
        // Declared before the dialog and so destroyed after it: the dialog has to take its
        // decorator off a frame that still exists.
        tcImageFrame cFrame;
        tcCameraCalDialog cDialog(mpCal, true);
        tcCalImageDecorator *pDecorator = cDialog.setImageFrame(&cFrame);
        QVERIFY(pDecorator);
        QJsonObject cGrid;
        const QImage cImage = targetImage(&cGrid);
        QElapsedTimer cClock;
        cClock.start();
        cDialog.setImage(cImage);
        const qint64 nCallMs = cClock.elapsed();
        QVERIFY(cDialog.isSearching()); // the search left the GUI thread
        // The dialog is never shown here, so isVisible() would be false; isVisibleTo() asks
        // whether the bar would show along with its dialog.
        QVERIFY(child<QProgressBar>(&cDialog, "progressBarBusy")->isVisibleTo(&cDialog));
        QVERIFY(QTest::qWaitFor([&]() { return !cDialog.isSearching(); }, cnWait));
        qInfo() << "setImage returned after" << nCallMs << "ms; search took" << cClock.elapsed() << "ms";
        const QString cInfo = child<QLabel>(&cDialog, "labelInfo")->text();
        const QVector<QPointF> cPoints = pDecorator->points();
        QVERIFY2(cPoints.size() > 150, qPrintable(cInfo));
        QVERIFY2(QRegularExpression(QStringLiteral("^%1 points, \\d+ row x \\d+ col grid$").arg(cPoints.size())).match(cInfo).hasMatch(),
                 qPrintable(cInfo));

        const QString cCsv = mcDir.filePath("points.csv");
        QVERIFY(QFileInfo(cDialog.detailsWindow()->fileName()).fileName().startsWith("Calibration_data_"));
        QVERIFY(cDialog.detailsWindow()->saveTo(cCsv));
        bool bOk = false;
        const QList<QStringList> cRows = tnPythonCsv::read(cCsv, &bOk);
        QVERIFY(bOk);
        QCOMPARE(cRows.size(), cPoints.size() + 1);
        QCOMPARE(cRows.first().mid(0, 5), (QStringList{"Xpix", "Ypix", "Xmil", "Ymil", ""}));
        // The info text follows the four column names and an empty cell. It contains a comma
        // itself, so the reader splits it, and joining the cells with a comma restores it.
        QCOMPARE(cRows.first().mid(5).join(','), cInfo);
        // Each dot at its grid position: origin + pitch * (i, j) turned by the grid's angle.
        const double rPitch = cGrid["pitchPx"].toDouble(), rAngle = -cGrid["angleDeg"].toDouble() * M_PI / 180.0;
        const QPointF cOrigin(cGrid["originX"].toDouble(), cGrid["originY"].toDouble());
        double rWorst = 0.0, rLastY = -1e9;
        for (int i = 1; i < cRows.size(); ++i) {
            QCOMPARE(cRows[i].size(), 4);
            const QPointF p(cRows[i][0].toDouble(), cRows[i][1].toDouble());
            QVERIFY(p.y() >= rLastY); // rows top to bottom
            rLastY = p.y();
            const QPointF d = p - cOrigin;
            // Turns the offset from the origin back by the grid's angle, so that u runs along the
            // rows and v along the columns. The distance to the nearest multiple of the pitch is
            // the error: with a pitch of 100, u = 300.04 belongs to node 3 and is off by 0.04.
            const double u = d.x() * std::cos(rAngle) + d.y() * std::sin(rAngle);
            const double v = -d.x() * std::sin(rAngle) + d.y() * std::cos(rAngle);
            const double du = u - std::round(u / rPitch) * rPitch, dv = v - std::round(v / rPitch) * rPitch;
            rWorst = std::max(rWorst, std::hypot(du, dv));
            // Not calibrated yet: world positions are the pixels.
            QCOMPARE(cRows[i][2], cRows[i][0]);
        }
        // The limit is in pixels and applies to the worst dot, not to the average.
        QVERIFY2(rWorst < 0.1, qPrintable(QString::number(rWorst)));
    }

    // The page's dot diameter rules the next frame's search at once; it reaches the settings only with a run.
    void editedDotDiameterAppliesToTheNextFrame()
    {
        tcImageFrame cFrame;
        tcCameraCalDialog cDialog(mpCal, true);
        tcCalImageDecorator *pDecorator = cDialog.setImageFrame(&cFrame);
        // More than twice the 0.25 mm with which the same target yields over 150 dots below, so no
        // dot may match.
        child<QDoubleSpinBox>(&cDialog, "doubleSpinBoxPointDiameter")->setValue(0.6);
        cDialog.setImage(targetImage());
        QVERIFY(QTest::qWaitFor([&]() { return !cDialog.isSearching(); }, cnWait));
        QCOMPARE(pDecorator->points().size(), 0);
        QVERIFY(!tcSettings::getSettings()->contains("CameraCalibration/diameter_mm"));
        child<QDoubleSpinBox>(&cDialog, "doubleSpinBoxPointDiameter")->setValue(0.25);
        cDialog.setImage(targetImage());
        QVERIFY(QTest::qWaitFor([&]() { return !cDialog.isSearching(); }, cnWait));
        QVERIFY(pDecorator->points().size() > 150);
    }

    // A run recovers the simulator's scale; OK saves it, closes and reports acceptance.
    void runAndSave()
    {
        tcImageFrame cFrame;
        // On the heap because WA_DeleteOnClose deletes the dialog when it closes; an object on the
        // stack would be destroyed twice.
        auto *pDialog = new tcCameraCalDialog(mpCal, true);
        pDialog->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<tcCameraCalDialog> pAlive(pDialog);
        pDialog->setImageFrame(&cFrame);
        pDialog->show();
        QSignalSpy cAccepted(pDialog, &QDialog::accepted);
        pDialog->setImage(targetImage());
        QVERIFY(QTest::qWaitFor([&]() { return !pDialog->isSearching(); }, cnWait));
        child<QPushButton>(pDialog, "pushButtonCalibrate")->click();
        QVERIFY(pDialog->isRunning());
        // Frames during the run change nothing.
        const QImage cShifted = targetImage(nullptr, 7.0);
        pDialog->setImage(cShifted);
        QVERIFY(QTest::qWaitFor([&]() { return !pDialog->isRunning(); }, cnWait));
        QVERIFY2(pDialog->newCalibration(), qPrintable(mcBoxes.join('|')));
        // The same shifted frame is offered again after the run: while a result waits for OK, live
        // frames must not replace the picture it was computed from.
        pDialog->setImage(cShifted);
        QVERIFY(pDialog->gridImage() != cShifted);
        QCOMPARE(child<QLabel>(pDialog, "labelInfo")->text(), QStringLiteral("Calibration successful."));
        const double rShown = child<QLineEdit>(pDialog, "lineEditPixPerMm")->text().toDouble();
        // The tolerance is relative: 5e-4 of 152.7 is about 0.08 pixels per mm.
        QVERIFY2(std::abs(rShown / 152.7 - 1) < 5e-4, qPrintable(QString::number(rShown, 'f', 4)));
        QVERIFY(child<QLineEdit>(pDialog, "lineEditGridDims")->text().contains(" rows x "));
        QVERIFY(!pDialog->calibratedImage().isNull());
        QVERIFY(!mpCal->isCalibrated()); // not before OK
        QPushButton *pOk = child<QPushButton>(pDialog, "pushButtonOk");
        QVERIFY(pOk->isEnabled());
        pOk->click();
        QCOMPARE(cAccepted.size(), 1);
        QVERIFY(mpCal->isCalibrated());
        // The reference was read back from the line edit's text, so the tolerance leaves room for
        // its rounding.
        QVERIFY(std::abs(mpCal->getPixelsPerMM() - rShown) < 1e-3);
        QVERIFY(QFileInfo(calFile()).isFile());
        // The deletion on close is deferred to the event loop, so it has to be waited for; pDialog
        // must not be used after the click.
        QVERIFY(QTest::qWaitFor([&]() { return pAlive.isNull(); }, cnWait));
        QVERIFY(mcBoxes.isEmpty());
    }

    // A failed save keeps the dialog open with the error and the calibration in force; no acceptance.
    void failedSaveKeepsDialogOpen()
    {
        // init() removed the file, but the calibration in memory is still there. Run on its own,
        // this test fails here.
        QVERIFY(mpCal->isCalibrated()); // from runAndSave
        const QPointF cBefore = mpCal->mapPixelToMil(QPointF(700, 600));
        QVERIFY(QDir().mkpath(calFile() + "/keep")); // the file's place is taken: the save fails
        tcImageFrame cFrame;
        tcCameraCalDialog cDialog(mpCal, true);
        cDialog.setImageFrame(&cFrame);
        cDialog.show();
        QSignalSpy cAccepted(&cDialog, &QDialog::accepted);
        // The shifted target gives a calibration that differs from the one in force, so the
        // mapping compared at the end would change if the failed save had installed it.
        cDialog.setImage(targetImage(nullptr, 3.0));
        cDialog.runCalibration();
        // The run was started without waiting for the frame's search, so both have to end.
        QVERIFY(QTest::qWaitFor([&]() { return !cDialog.isRunning() && !cDialog.isSearching(); }, cnWait));
        QVERIFY(cDialog.newCalibration());
        child<QPushButton>(&cDialog, "pushButtonOk")->click();
        QCOMPARE(cAccepted.size(), 0);
        QVERIFY(cDialog.isVisible());
        QCOMPARE(mcBoxes.size(), 1);
        QVERIFY2(mcBoxes.first().startsWith("Unable to save Calibration File.\n" + calFile()), qPrintable(mcBoxes.first()));
        QVERIFY(child<QLabel>(&cDialog, "labelInfo")->text().startsWith("Unable to save Calibration File."));
        QVERIFY(!child<QPushButton>(&cDialog, "pushButtonOk")->isEnabled());
        QCOMPARE(mpCal->mapPixelToMil(QPointF(700, 600)), cBefore);
        QVERIFY(QFileInfo(calFile() + "/keep").isDir());
        // Reset goes back to live frames; nothing was installed.
        child<QPushButton>(&cDialog, "pushButtonReset")->click();
        QVERIFY(cDialog.allowsUpdates());
        QCOMPARE(cDialog.newCalibration(), MIL_ID(0));
    }

    // A frame that is no target: the run fails, the dialog goes back to live frames.
    void failedRunReturnsToLive()
    {
        tcImageFrame cFrame;
        tcCameraCalDialog cDialog(mpCal, false);
        cDialog.setImageFrame(&cFrame);
        QImage cBlank(640, 480, QImage::Format_Grayscale8);
        cBlank.fill(200);
        cDialog.setImage(cBlank);
        QVERIFY(QTest::qWaitFor([&]() { return !cDialog.isSearching(); }, cnWait));
        // Without dots the grid size is reported as -1 by -1, not as 0.
        QCOMPARE(child<QLabel>(&cDialog, "labelInfo")->text(), QStringLiteral("0 points, -1 row x -1 col grid"));
        cDialog.runCalibration();
        QVERIFY(QTest::qWaitFor([&]() { return !cDialog.isRunning(); }, cnWait));
        QCOMPARE(mcBoxes.size(), 1);
        QVERIFY(mcBoxes.first().startsWith("Unable to calibrate with this image.\n"));
        QVERIFY(cDialog.allowsUpdates());
        QVERIFY(!child<QPushButton>(&cDialog, "pushButtonOk")->isEnabled());
        QVERIFY(child<QLineEdit>(&cDialog, "lineEditPixPerMm")->text().isEmpty());
    }

    // Closing while the pool still works joins it first.
    void destroyedWhileRunning()
    {
        tcImageFrame cFrame;
        auto pDialog = std::make_unique<tcCameraCalDialog>(mpCal, true);
        pDialog->setImageFrame(&cFrame);
        pDialog->setImage(targetImage());
        pDialog->runCalibration();
        // Destroys the dialog right here, with the work only just started, while the frame lives
        // on to show that the decorator was taken off.
        pDialog.reset();
        QCOMPARE(cFrame.decorators().size(), 0);
    }

    // A search of the shown frame that never ends by itself (held on a latch): the window goes on
    // processing events and shows it is busy, frames offered meanwhile wait, and closing the window gives
    // the search up and joins it, with nothing reported after. Without the give-up the close would wait on
    // the latch for good.
    void closedMidSearchGivesItUp()
    {
        struct tsLatch
        {
            // Never released in this test, so only the cancel flag can end the search.
            QSemaphore mcRelease;
            std::atomic<int> mnEntered{0};
            std::atomic<int> mnLeft{0};
            std::atomic<bool> mbSawCancel{false};
        };
        // Shared with the search function, which holds its own reference, so the latch stays valid
        // on the pool thread however long the function lives.
        auto pLatch = std::make_shared<tsLatch>();
        tcImageFrame cFrame;
        auto *pDialog = new tcCameraCalDialog(mpCal, true);
        pDialog->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<tcCameraCalDialog> pAlive(pDialog);
        pDialog->setImageFrame(&cFrame);
        pDialog->dotSearch().setSearchFunction([pLatch](const QImage &, double, double, const std::atomic<bool> &arCancel) {
            ++pLatch->mnEntered;
            // tryAcquire() waits up to 5 ms per round, so a cancel is noticed quickly without
            // spinning.
            while (!arCancel.load() && !pLatch->mcRelease.tryAcquire(1, 5)) {
            }
            // Stored before mnLeft is raised: whoever sees mnLeft at 1 can rely on this flag.
            pLatch->mbSawCancel = arCancel.load();
            ++pLatch->mnLeft;
            return tsCalDotResult();
        });
        QSignalSpy cFound(&pDialog->dotSearch(), &tcCalDotSearch::found);
        pDialog->show();
        const QImage cImage = targetImage();
        pDialog->setImage(cImage);
        // The search must be inside the function before the window closes; otherwise it could be
        // given up before it starts, and the counts below would prove nothing.
        QTRY_COMPARE_WITH_TIMEOUT(pLatch->mnEntered.load(), 1, cnWait);
        QVERIFY(pDialog->isSearching());
        QVERIFY(child<QProgressBar>(pDialog, "progressBarBusy")->isVisible());

        // Held: events still flow, and a newer frame waits for its turn.
        bool bPassed = false;
        // A zero timer fires only from the event loop, so the flag shows that the GUI thread isn't
        // held by the search.
        QTimer::singleShot(0, pDialog, [&bPassed] { bPassed = true; });
        QTRY_VERIFY(bPassed);
        pDialog->setImage(cImage);
        QVERIFY(pDialog->isSearching());
        QCOMPARE(pLatch->mnEntered.load(), 1);

        pDialog->close();
        QTRY_VERIFY(!pAlive);
        // Read without waiting: if destroying the window had not joined the search, the count
        // could still be 0 here.
        QCOMPARE(pLatch->mnLeft.load(), 1);
        QVERIFY(pLatch->mbSawCancel.load());
        // The waiting frame was dropped with the window: no second search ran.
        QCOMPARE(pLatch->mnEntered.load(), 1);
        QCOMPARE(cFound.size(), 0);
        QCOMPARE(cFrame.decorators().size(), 0);
    }
};

QTEST_MAIN(tst_cameraCalDialog)
#include "tst_cameraCalDialog.moc"

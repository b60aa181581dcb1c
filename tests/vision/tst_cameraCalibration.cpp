/*
 * Checks the camera calibration, its saved file and the laser spot search on images rendered by
 * the simulated camera, against the truth the simulator reports for the same scene. calibrate()
 * renders a turned dot grid and passes it to doCalibration(); the id that comes back is put to use
 * by saveCalibration(), which also writes the file. Settings, calibration file and images share
 * one temporary folder: initTestCase() points the static paths there, and init() clears the
 * calibration file before every test and data row. A new tcCameraCalibration that loads the
 * settings therefore stands for a restarted program.
 */
#include <QtTest>
#include <QDirIterator>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cmath>

#include "sim/lib/camera/tcSimCameraScene.h"
#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "core/tnMessageBoxes.h"
#include "tcMessageCapture.h"
#include "sim/lib/tcSimWorld.h"
#include "vision/tcCameraCalibration.h"

namespace
{
// Swallows message boxes, so that a box raised during a test cannot leave an unattended run
// waiting for an answer.
class tcSilentBoxes : public tnSystem::tcMessageBoxPresenter
{
public:
    void present(QMessageBox &) override {}
};

// Copies row by row because QImage pads its lines to a multiple of four bytes and a matrix has a
// stride of its own; one block copy would shear a picture whose width is, say, 1022. The matrix
// must hold one 8-bit channel, as one byte is taken per column. The image owns its pixels, so the
// matrix may be a temporary.
QImage toImage(const cv::Mat &arMat)
{
    QImage cImage(arMat.cols, arMat.rows, QImage::Format_Grayscale8);
    for (int y = 0; y < arMat.rows; ++y)
        memcpy(cImage.scanLine(y), arMat.ptr(y), size_t(arMat.cols));
    return cImage;
}
} // namespace

// Camera calibration and the laser spot finder against the simulated camera's dot grid and laser scenes.
class tst_cameraCalibration : public QObject
{
    Q_OBJECT
    QTemporaryDir mcDir;
    // Filled by initTestCase() and opened again by path in thresholdIsStoredAtOnce().
    QString mcIni;

    // Where saveCalibration() has to put its file; the tests read, damage or block it at this
    // path.
    QString calFile() const { return mcDir.filePath("camera_calibration.dat"); }

    // A calibration made from the simulated grid (turned by 1.5 degrees) seen at adScale times the simulator's
    // 152.7 px/mm, the pixels per millimetre the settings give.
    MIL_ID calibrate(tcCameraCalibration &arCal, QJsonObject *apTruth = nullptr, double adScale = 1.0)
    {
        // The scene works on a pointer to the world and sees values set after its construction, so
        // the world is declared first and outlives it.
        tcSimWorld cWorld;
        tcSimCameraScene cScene(&cWorld);
        // The simulated scale moves while the settings stay: adScale 0.52 gives 152.7 * 0.52 =
        // 79.4 px/mm.
        cWorld.set("camera.pixelsPerMm", 152.7 * adScale);
        cWorld.set("camera.target", true);
        cWorld.set("camera.targetAngle", 1.5);
        const QImage cImage = toImage(cScene.sensor(1.0));
        // The rectangle spans the full frame, so the truth comes in the pixel coordinates of the
        // image given to doCalibration().
        if (apTruth)
            *apTruth = cScene.truth(QRect(0, 0, cImage.width(), cImage.height()), false);
        QString cMessage;
        const MIL_ID nCal = arCal.doCalibration(cImage, cMessage);
        // An id of 0 means failure. The reason goes to the log here, because the callers see just
        // the id.
        if (!nCal)
            qWarning() << cMessage;
        return nCal;
    }

private slots:
    void initTestCase()
    {
        tnSystem::setMessageBoxPresenter(std::make_shared<tcSilentBoxes>());
        mcIni = mcDir.filePath("qel.ini");
        tcSettings::setApplicationSettingsPath(mcIni);
        tcCameraCalibration::setImageFolder(mcDir.filePath("images"));
        QDir().mkpath(mcDir.filePath("images"));
        // Created after the presenter and the settings path are set, so the platform data comes
        // into being with both already in place.
        tcPlatformData::instance();
    }

    void init()
    {
        QFile::remove(calFile());
        QFile::remove(calFile() + ".bak");
        // failedSaveChangesNothing() leaves a folder under the file's name. QFile::remove() cannot
        // delete a folder, so without this line the next save would fail.
        QDir(calFile()).removeRecursively();
    }

    // Without a calibration the mappings are the identity: the point 10,20 stays as it is and 2 mm
    // gives 2 pixels. The scale itself falls back to the platform's value, with a warning.
    void uncalibratedPassesThrough()
    {
        tcCameraCalibration cCal;
        cCal.loadSettings(tcSettings::getSettings());
        QVERIFY(!cCal.isCalibrated());
        QCOMPARE(cCal.mapPixelToMil(QPointF(10, 20)), QPointF(10, 20));
        QCOMPARE(cCal.mmToPixels(2), 2.0);
        // Capturing starts after the mapping calls, so the count of one belongs to
        // getPixelsPerMM().
        tcMessageCapture cCapture;
        QCOMPARE(cCal.getPixelsPerMM(), tcPlatformData::instance()->pixelsPerMm());
        QVERIFY(cCapture.take().filter("System not calibrated, returning default value of").size() == 1);
    }

    void simulatedGridRecoversScaleAndMapping()
    {
        tcCameraCalibration cCal;
        QJsonObject cTruth;
        const MIL_ID nCal = calibrate(cCal, &cTruth);
        QVERIFY(nCal);
        // The id is passed explicitly because nothing has been saved yet, so no calibration is in
        // use.
        const double rPpm = cCal.getPixelsPerMM(nCal);
        // The relative limit of 5e-4 allows about 0.08 px/mm at 152.7.
        QVERIFY2(std::abs(rPpm / 152.7 - 1) < 5e-4, qPrintable(QString::number(rPpm, 'f', 4)));
        QVERIFY(cCal.saveCalibration(nCal));
        QVERIFY(cCal.isCalibrated());
        // Every dot of the truth maps to a whole millimetre and back onto itself within 0.05 px.
        const QJsonObject g = cTruth["grid"].toObject();
        const double ox = g["originX"].toDouble(), oy = g["originY"].toDouble(), p = g["pitchPx"].toDouble();
        const double a = g["angleDeg"].toDouble() * M_PI / 180.0;
        int nChecked = 0;
        double rWorst = 0;
        for (int m = -20; m <= 20; ++m)
            for (int n = -20; n <= 20; ++n) {
                // Dot (m, n) of the lattice: a step in m moves by p * (cos a, -sin a) and a step
                // in n by p * (sin a, cos a). With y pointing down, a positive angle turns the
                // grid counter-clockwise on the screen. At 1.5 degrees one step in m goes 0.9997 p
                // to the right and 0.026 p up.
                const QPointF cDot(ox + p * (m * std::cos(a) + n * std::sin(a)), oy + p * (-m * std::sin(a) + n * std::cos(a)));
                // Skips dots near or beyond the border; 2428 and 2028 leave the same 20 px margin
                // in a frame of 2448 by 2048.
                if (cDot.x() < 20 || cDot.y() < 20 || cDot.x() > 2428 || cDot.y() > 2028)
                    continue;
                const QPointF w = cCal.mapPixelToMil(cDot);
                // Rounding finds the grid point this dot belongs to, so the test need not know
                // which dot the calibration took as its origin. The way back then starts from the
                // exact millimetre and not from the value just mapped, which would hide an error
                // common to both directions.
                const QPointF cWhole(std::round(w.x()), std::round(w.y()));
                QVERIFY(std::hypot(w.x() - cWhole.x(), w.y() - cWhole.y()) < 0.01);
                const QPointF b = cCal.mapMilToPixel(cWhole);
                rWorst = std::max(rWorst, std::hypot(b.x() - cDot.x(), b.y() - cDot.y()));
                ++nChecked;
            }
        // Guards against a loop that skips nearly everything and passes with nothing checked. With
        // a pitch of one millimetre about 2408 / 152.7 * 2008 / 152.7 = 207 dots lie within the
        // margins.
        QVERIFY(nChecked > 150);
        QVERIFY2(rWorst < 0.05, qPrintable(QString::number(rWorst)));
        // What the save stored beside the calibration.
        tpSettings cSettings = tcSettings::getSettings();
        // The limit of 1e-9 means that the scale has to be stored in full, not rounded to a few
        // decimals.
        QVERIFY(std::abs(cSettings->value("camera/pixelsPerMm").toDouble() - rPpm) < 1e-9);
        QVERIFY(cSettings->value("instrument/calDate").toDateTime().isValid());
    }

    // The camera's scale may lie anywhere from half to twice what the settings say: the dot grid is found and
    // the calibration measures the camera's own scale.
    void gridFoundAwayFromTheSetScale_data()
    {
        QTest::addColumn<double>("scale");
        for (const double d : {0.52, 0.6, 0.7, 0.85, 0.9, 0.96, 1.04, 1.25, 1.4, 1.6, 1.9})
            QTest::newRow(qPrintable(QStringLiteral("%1 x").arg(d))) << d;
    }
    void gridFoundAwayFromTheSetScale()
    {
        QFETCH(double, scale);
        // A precondition: an earlier test saved a measured scale into the same settings. If that
        // had moved away from 152.7, the factor would no longer be the ratio between the camera
        // and the settings.
        QVERIFY(std::abs(tcPlatformData::instance()->pixelsPerMm() - 152.7) < 0.5);
        tcCameraCalibration cCal;
        const MIL_ID nCal = calibrate(cCal, nullptr, scale);
        QVERIFY(nCal);
        const double rPpm = cCal.getPixelsPerMM(nCal);
        // For the factor 0.6 the expected scale is 91.62 px/mm, and the result may be off by about
        // 0.09.
        QVERIFY2(std::abs(rPpm / (152.7 * scale) - 1) < 1e-3, qPrintable(QString::number(rPpm, 'f', 4)));
        // This calibration is not handed to saveCalibration(), so the test frees it itself.
        tnMil::objFree(nCal);
    }

    void savedCalibrationSurvivesRestart()
    {
        // Kept outside the inner block, which destroys the first object; the second one has to get
        // its mapping from what was saved.
        QPointF cWorld;
        {
            tcCameraCalibration cCal;
            QVERIFY(cCal.saveCalibration(calibrate(cCal)));
            cWorld = cCal.mapPixelToMil(QPointF(1000, 900));
            // Saved again: the previous file is the ".bak".
            const QByteArray cFirst = [&] { QFile f(calFile()); f.open(QIODevice::ReadOnly); return f.readAll(); }();
            // The scene is set up exactly as before, so the point mapped above must still hold to
            // 1e-9 once this second calibration has replaced the first.
            QVERIFY(cCal.saveCalibration(calibrate(cCal)));
            QFile cBak(calFile() + ".bak");
            QVERIFY(cBak.open(QIODevice::ReadOnly));
            QCOMPARE(cBak.readAll(), cFirst);
        }
        tcCameraCalibration cRestarted;
        cRestarted.loadSettings(tcSettings::getSettings());
        QVERIFY(cRestarted.isCalibrated());
        const QPointF c = cRestarted.mapPixelToMil(QPointF(1000, 900));
        QVERIFY(std::hypot(c.x() - cWorld.x(), c.y() - cWorld.y()) < 1e-9);
    }

    void damagedFilesAreRejected_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("truncated") << "truncate";
        QTest::newRow("flipped byte") << "flip";
        QTest::newRow("other version") << "version";
        QTest::newRow("not ours") << "foreign";
        QTest::newRow("empty") << "empty";
    }

    void damagedFilesAreRejected()
    {
        QFETCH(QString, damage);
        {
            // The block ends the object that wrote the file before the file is damaged.
            tcCameraCalibration cCal;
            QVERIFY(cCal.saveCalibration(calibrate(cCal)));
        }
        QFile f(calFile());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QByteArray cData = f.readAll();
        f.close();
        if (damage == "truncate")
            cData.chop(10);
        else if (damage == "flip")
            cData[40] = char(cData[40] ^ 0x10);
        else if (damage == "version")
            cData[7] = 2;
        else if (damage == "foreign")
            cData = QByteArray("MIL calibration context\0\1\2\3", 27) + QByteArray(200, 'x');
        else
            cData.clear();
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(cData);
        f.close();
        tcMessageCapture cCapture;
        tcCameraCalibration cCal;
        cCal.loadSettings(tcSettings::getSettings());
        QVERIFY(!cCal.isCalibrated());
        // An empty file counts as damaged and not as absent, so that row must log the failure as
        // well.
        QVERIFY(cCapture.take().filter("Unable to load calibration file ").size() == 1);
        QCOMPARE(cCal.mapPixelToMil(QPointF(3, 4)), QPointF(3, 4));
    }

    void failedSaveChangesNothing()
    {
        tcCameraCalibration cCal;
        QVERIFY(cCal.saveCalibration(calibrate(cCal)));
        const QPointF cBefore = cCal.mapPixelToMil(QPointF(500, 500));
        // The file cannot be written: a folder stands in its place (whatever the rights of the user).
        QVERIFY(QFile::remove(calFile()));
        // The subfolder keeps the folder from being empty, so it cannot simply be removed or
        // replaced to make room for the file.
        QVERIFY(QDir().mkpath(calFile() + "/keep"));
        tcSimWorld cWorld;
        tcSimCameraScene cScene(&cWorld);
        cWorld.set("camera.target", true);
        // A different angle from the 1.5 degrees of calibrate(): if the failed save took over this
        // calibration anyway, the point compared at the end would move.
        cWorld.set("camera.targetAngle", -3.0);
        QString cMessage;
        const MIL_ID nOther = cCal.doCalibration(toImage(cScene.sensor(1.0)), cMessage);
        QVERIFY(nOther);
        tcMessageCapture cCapture;
        QVERIFY(!cCal.saveCalibration(nOther));
        QVERIFY(cCapture.take().filter("Unable to save calibration file").size() == 1);
        // The calibration in use and what stands on disk are as before.
        QCOMPARE(cCal.mapPixelToMil(QPointF(500, 500)), cBefore);
        QVERIFY(QFileInfo(calFile() + "/keep").isDir());
    }

    void gridDimensions()
    {
        tcCameraCalibration cCal;
        QVector<QPointF> cPoints;
        for (int r = 0; r < 40; ++r)
            for (int c = 0; c < 50; ++c)
                if (!(r == 7 && c == 49)) // one row cut short
                    cPoints << QPointF(100 + 20 * c, 100 + 20 * r);
        // There are 1999 points. The size gives columns first, then rows, and the one short row
        // must not reduce the width to 49.
        QCOMPARE(cCal.computeGridDimensions(cPoints, 3.0), QSize(50, 40));
        // Too few points: the search still ends.
        QCOMPARE(cCal.computeGridDimensions(cPoints.mid(0, 3), 3.0), QSize(-1, -1)); // three on one row
        QCOMPARE(cCal.computeGridDimensions(QVector<QPointF>(), 3.0), QSize(-1, -1));
    }

    void laserSpotAtStagePositions_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::newRow("centre") << 0.0 << 0.0;
        QTest::newRow("right") << 2.5 << 0.3;
        QTest::newRow("upper left") << -3.2 << -2.1;
        QTest::newRow("lower") << 0.7 << 4.4;
    }

    void laserSpotAtStagePositions()
    {
        QFETCH(double, x);
        QFETCH(double, y);
        tcSimWorld cWorld;
        tcSimCameraScene cScene(&cWorld);
        cWorld.set("lighting.on", false);
        cWorld.set("laser.on", true);
        // The offsets are added to the lens position read from the simulator, so the rows hold
        // wherever it places the lens.
        cWorld.set("stage.x", cWorld.number("lens.x") + x);
        cWorld.set("stage.y", cWorld.number("lens.y") + y);
        const QImage cImage = toImage(cScene.sensor(1.0));
        const QJsonObject s = cScene.truth(QRect(0, 0, cImage.width(), cImage.height()), false)["spot"].toObject();
        // The spot's coordinates are worth comparing just when it lies in view.
        QVERIFY(s["visible"].toBool());
        tcCameraCalibration cCal; // uncalibrated: the spot in pixels
        const QPointF p = cCal.findLaser(cImage, 0.08, -1);
        QVERIFY2(std::hypot(p.x() - s["x"].toDouble(), p.y() - s["y"].toDouble()) < 0.1,
                 qPrintable(QString("%1,%2 truth %3,%4").arg(p.x()).arg(p.y()).arg(s["x"].toDouble()).arg(s["y"].toDouble())));
    }

    void noSpotFailsCleanly()
    {
        tcSimWorld cWorld;
        tcSimCameraScene cScene(&cWorld);
        cWorld.set("lighting.on", false);
        cWorld.set("laser.on", false);
        const QImage cImage = toImage(cScene.sensor(1.0));
        tcCameraCalibration cCal;
        tcMessageCapture cCapture;
        // Failure is reported as a default QPointF, that is 0,0, together with the log lines
        // checked below.
        QCOMPARE(cCal.findLaser(cImage, 0.08, -1), QPointF());
        const QStringList cLines = cCapture.take();
        // indexOf() with a regular expression has to match the entire line, hence the ".*" at both
        // ends. It gives -1 when nothing matches, so a >= 0 with b > a and c > b proves that the
        // three messages came, and in the order of the fallbacks.
        const int a = cLines.indexOf(QRegularExpression(".*Unable to locate laser in grey image trying binary.*"));
        const int b = cLines.indexOf(QRegularExpression(".*Unable to locate laser using MIL GMF... resorting to centroid.*"));
        const int c = cLines.indexOf(QRegularExpression(".*Unable to locate beam in image. saved as.*"));
        QVERIFY(a >= 0 && b > a && c > b);
        // In the folder of the current image run.
        QDirIterator cFailed(mcDir.filePath("images"), {"beamloc_fail_*.tif"}, QDir::Files, QDirIterator::Subdirectories);
        QVERIFY(cFailed.hasNext());
    }

    // Without a folder set, a calibration's images go into a folder of its own, named by its time, in the
    // folder "calibration" beside the settings file; never into the Documents folder. Only the newest runs stay.
    void imagesKeptBesideTheSettings()
    {
        // An empty folder selects the default place; the setting is static, so it is put back at
        // the end of the test.
        tcCameraCalibration::setImageFolder(QString());
        const QString cRoot = mcDir.filePath("calibration");
        tcCameraCalibration cCal;
        QVERIFY(calibrate(cCal));
        QCOMPARE(tcCameraCalibration::imageFolder(), cRoot);
        QStringList lRuns = QDir(cRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        // Earlier tests wrote to the folder "images", so the single run here comes from the
        // calibration above.
        QCOMPARE(lRuns.size(), 1);
        QVERIFY2(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d$").match(lRuns.first()).hasMatch(),
                 qPrintable(lRuns.first()));
        QVERIFY(QDateTime::fromString(lRuns.first(), "yyyy-MM-dd_HH-mm-ss").secsTo(QDateTime::currentDateTime()) < 600);
        const QStringList cImages = QDir(cRoot + "/" + lRuns.first()).entryList(QDir::Files, QDir::Name);
        for (const char *pName : {"cal_img.tif", "wrk_img.tif", "wrk_cal.tif"})
            QVERIFY2(cImages.contains(pName), qPrintable(cImages.join(' ')));
        QVERIFY(!QImage(cRoot + "/" + lRuns.first() + "/cal_img.tif").isNull());
        const QString cDocuments = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QDirIterator cStray(cDocuments, {"*.tif"}, QDir::Files, QDirIterator::Subdirectories);
        QVERIFY2(!cStray.hasNext(), qPrintable(cStray.hasNext() ? cStray.next() : QString()));

        // More runs: the newest few stay, each with its own images; a folder the runs did not make is left alone.
        QVERIFY(QDir(cRoot).mkdir("notes"));
        const MIL_ID nBuffer = tcCameraCalibration::qImageToMil(QImage(16, 8, QImage::Format_Grayscale8), true);
        QStringList lSaved;
        for (int i = 0; i < 4; ++i) {
            // The runs can start within the same second, which is the finest step of the folder
            // names, so startImageRun() has to keep their folders apart even then.
            tcCameraCalibration::startImageRun();
            lSaved << tcCameraCalibration::saveMilImage(nBuffer, QStringLiteral("run_%1").arg(i));
        }
        tnMil::objFree(nBuffer);
        lRuns = QDir(cRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        // One more than the limit, for the folder "notes".
        QCOMPARE(lRuns.size(), tcCameraCalibration::kKeptImageRuns + 1);
        QVERIFY(lRuns.contains("notes"));
        // With a limit of 3, for example, i >= 1 holds for the last three runs: run_0 must be gone
        // and run_1 to run_3 present.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(QFileInfo::exists(lSaved.at(i)), i >= 4 - tcCameraCalibration::kKeptImageRuns);
        // Unlike the calibration file, an image gets no backup copy.
        QVERIFY(!QFileInfo::exists(lSaved.at(3) + ".bak"));
        tcCameraCalibration::setImageFolder(mcDir.filePath("images"));
    }

    void thresholdIsStoredAtOnce()
    {
        tcCameraCalibration cCal;
        cCal.setThreshold(90);
        // Read through a settings object opened on the path, without asking cCal; the key stands
        // outside any group.
        QCOMPARE(QSettings(mcIni, QSettings::IniFormat).value("IMAGE_THRESHOLD_VALUE").toInt(), 90);
        QCOMPARE(cCal.threshold(), 90);
    }
};

// The test class with Q_OBJECT is defined in a .cpp, so the moc output is included after it.
QTEST_MAIN(tst_cameraCalibration)
#include "tst_cameraCalibration.moc"

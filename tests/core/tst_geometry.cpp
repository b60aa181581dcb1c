#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "tcFakeGroupDatabase.h"
#include "vision/tcCameraCalibration.h"
#include "vision/tcMilApplication.h"

namespace
{
// Compares each axis by itself with an absolute, inclusive tolerance. A NaN coordinate makes the
// comparison false, so it cannot pass as near.
bool near(const QPointF &a, const QPointF &b, double arTol = 1e-9)
{
    return std::abs(a.x() - b.x()) <= arTol && std::abs(a.y() - b.y()) <= arTol;
}

// Three corners of a right angle. They do not lie on one line, which three points must satisfy to
// fix an affine map. orthogonalPoints() also expects exactly these values when the settings hold
// fewer than three entries.
const QPointF kDefaults[3] = {{5, 15}, {5, 5}, {15, 5}};

// QTransform works on row vectors, so the left factor acts first: rotate, then scale, then shift.
// With 0 degrees, scale 2 and shift (-7, 11), the point (5, 15) becomes (10, 30) and then (3, 41).
// Swapping the factors would scale the shift as well.
QTransform similarity(double arDegrees, double arScale, const QPointF &arShift)
{
    return QTransform().rotate(arDegrees) * QTransform::fromScale(arScale, arScale) *
           QTransform::fromTranslate(arShift.x(), arShift.y());
}
} // namespace

class tcGeometryTest : public QObject
{
    Q_OBJECT
private:
    // Holds qel.ini and geometry.json, and removes both when the test object is destroyed.
    QTemporaryDir mcDir;

    tpSettings settings() const { return tcSettings::getSettings(); }

    // Derives the pixel side of each pair from arTruth, so a correct solve must give arTruth back
    // up to rounding. The pixel position is the second argument of setCalPoint and the stage
    // position the third. This stores the points without solving; the caller still has to run
    // computeTransform() or save and load.
    void setPoints(tcPlatformData &arData, const QTransform &arTruth)
    {
        for (int i = 0; i < 3; ++i)
            arData.setCalPoint(i, arTruth.map(kDefaults[i]), kDefaults[i]);
    }

    // Runs the numpy solve on the data's reference points, transform and probe mappings.
    void checkWithNumpy(const tcPlatformData &arData)
    {
        QJsonArray cPoints;
        // The script reads the numbers by position, so the order pixel x, pixel y, stage x, stage
        // y must change on both sides together.
        for (const tcPlatformData::tsCalPoint &cPoint : arData.referencePoints())
            cPoints.append(QJsonArray{cPoint.mcPointPX.x(), cPoint.mcPointPX.y(), cPoint.mcPointMM.x(), cPoint.mcPointMM.y()});
        const QTransform cT = arData.realToPixTransform();
        QJsonArray cProbes;
        // The probes lie inside and well outside the triangle of reference points. At (100, -40) a
        // small error in a coefficient grows large enough to show.
        for (const QPointF &cStage : {QPointF(0, 0), QPointF(10, 10), QPointF(-3.5, 22.25), QPointF(100, -40)}) {
            const QPointF cCamera = arData.mapXyToPixel(cStage);
            const QPointF cBack = arData.mapPixelToXy(cCamera);
            cProbes.append(QJsonArray{cStage.x(), cStage.y(), cCamera.x(), cCamera.y(), cBack.x(), cBack.y()});
        }
        QJsonObject cRoot;
        cRoot.insert(QStringLiteral("points"), cPoints);
        // Qt's order for x' = m11*x + m21*y + dx and y' = m12*x + m22*y + dy. The worked example
        // is written as 0, 1, 1, 0, 20, 10.
        cRoot.insert(QStringLiteral("forward"), QJsonArray{cT.m11(), cT.m12(), cT.m21(), cT.m22(), cT.dx(), cT.dy()});
        cRoot.insert(QStringLiteral("probes"), cProbes);
        const QString cPath = mcDir.filePath(QStringLiteral("geometry.json"));
        QFile cFile(cPath);
        // A failing QVERIFY records the failure but returns from this helper alone, not from the
        // calling test. Both callers therefore call it as their last step.
        QVERIFY(cFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
        cFile.write(QJsonDocument(cRoot).toJson());
        // Closing flushes the buffer; the script could otherwise read a partial file.
        cFile.close();

        QProcess cPython;
        // Puts stderr into the same stream, so a Python traceback ends up in cOutput and in the
        // failure message.
        cPython.setProcessChannelMode(QProcess::MergedChannels);
        cPython.start(QStringLiteral(RIZE4_PYTHON),
                      {QStringLiteral(RIZE4_TESTS_DIR "/core/geometry_affine_check.py"), cPath});
        // Also false when the interpreter could not be started, not just after the 60 seconds have
        // run out.
        QVERIFY(cPython.waitForFinished(60000));
        const QByteArray cOutput = cPython.readAll();
        // The exit code means something only after a normal exit, so a crash is tested for first.
        QVERIFY2(cPython.exitStatus() == QProcess::NormalExit && cPython.exitCode() == 0, cOutput.constData());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(mcDir.isValid());
        tcMilApplication::installImaging();
        // The simulated user belongs to Administrators. The list of all groups also carries an
        // empty name. cleanupTestCase() takes the fake database out again.
        tsFakeGroups cGroups;
        cGroups.mcMemberGroups = QStringList({QStringLiteral("Administrators")});
        cGroups.mcAllGroups = QStringList({QString(), QStringLiteral("Administrators")});
        tcFakeGroupDatabase::install(cGroups);
    }
    // Qt Test runs this before each test function and each data row. Without the removal, values
    // stored by one row would be loaded by the next. On the first run there is no file to remove,
    // which does no harm.
    void init()
    {
        QFile::remove(mcDir.filePath(QStringLiteral("qel.ini")));
        tcSettings::setApplicationSettingsPath(mcDir.filePath(QStringLiteral("qel.ini")));
    }
    void cleanupTestCase() { tcFakeGroupDatabase::uninstall(); }

    // Without loadSettings() the object already holds three pairs, all zero, and maps each point
    // to itself.
    void startsAsIdentity()
    {
        tcPlatformData cData;
        QVERIFY(cData.realToPixTransform().isIdentity());
        QCOMPARE(cData.referencePoints().size(), 3);
        for (const auto &cPoint : cData.referencePoints()) {
            QCOMPARE(cPoint.mcPointPX, QPointF());
            QCOMPARE(cPoint.mcPointMM, QPointF());
        }
        QCOMPARE(cData.mapXyToPixel(QPointF(3, 4)), QPointF(3, 4));
    }

    // Stage (5,15), (5,5), (15,5) seen at (35,15), (25,15), (25,25): (x, y) -> (y + 20, x + 10).
    void workedExample()
    {
        tcPlatformData cData;
        QSignalSpy cChanged(&cData, &tcPlatformData::calibrationChanged);
        cData.setCalPoint(0, QPointF(35, 15), QPointF(5, 15));
        cData.setCalPoint(1, QPointF(25, 15), QPointF(5, 5));
        cData.setCalPoint(2, QPointF(25, 25), QPointF(15, 5));
        // Setting points is silent. The signal belongs to computeTransform(), so listeners see one
        // change for the three points and not three half-finished ones.
        QCOMPARE(cChanged.count(), 0);
        cData.computeTransform();
        QCOMPARE(cChanged.count(), 1);
        const QTransform cT = cData.realToPixTransform();
        // The arguments are m11, m12, m21, m22, dx, dy, giving x' = y + 20 and y' = x + 10. Stage
        // (10, 10) becomes (30, 20), and (7, 2) becomes (22, 17).
        QCOMPARE(cT, QTransform(0, 1, 1, 0, 20, 10));
        QCOMPARE(cData.mapXyToPixel(QPointF(10, 10)), QPointF(30, 20));
        QCOMPARE(cData.mapPixelToXy(QPointF(30, 20)), QPointF(10, 10));
        QCOMPARE(cData.mapMilToXy(QPointF(30, 20)), QPointF(10, 10));
        QCOMPARE(cData.mapXyToPixel(QPointF(7, 2)), QPointF(22, 17));
        // Rectangles map to the bounding rectangle of the mapped corners.
        QCOMPARE(cData.mapXyToPixel(QRectF(QPointF(10, 10), QPointF(12, 15))), QRectF(QPointF(30, 20), QPointF(35, 22)));
        // The axes swap, so 2 x 5 mm became 5 x 2 pixels above. The way back has to restore both
        // the corner and the size.
        QCOMPARE(cData.mapPixelToXy(QRectF(QPointF(30, 20), QPointF(35, 22))), QRectF(QPointF(10, 10), QPointF(12, 15)));
        checkWithNumpy(cData);
    }

    // The rows cover a scale near 1, a large scale with a negative angle, and a pure scale with a
    // negative shift.
    void rotatedScaled_data()
    {
        QTest::addColumn<double>("degrees");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QPointF>("shift");
        QTest::newRow("30 degrees, 1.02, (3,4)") << 30.0 << 1.02 << QPointF(3, 4);
        QTest::newRow("-12.5 degrees, 152.7 px/mm") << -12.5 << 152.7 << QPointF(640, 480);
        QTest::newRow("0 degrees, 2") << 0.0 << 2.0 << QPointF(-7, 11);
    }
    void rotatedScaled()
    {
        QFETCH(double, degrees);
        QFETCH(double, scale);
        QFETCH(QPointF, shift);
        tcPlatformData cData;
        const QTransform cTruth = similarity(degrees, scale, shift);
        setPoints(cData, cTruth);
        cData.computeTransform();
        // Rounding errors grow with the size of the pixel coordinates, so the tolerance follows
        // the scale. It is 1.02e-7 for 1.02 and about 1.5e-5 for 152.7; the lower bound of 1e-9
        // holds for scales below 0.01.
        const double rTol = 1e-9 * std::max(1.0, scale * 100);
        for (const auto &cPoint : cData.referencePoints())
            QVERIFY2(near(cData.mapXyToPixel(cPoint.mcPointMM), cPoint.mcPointPX, rTol),
                     qPrintable(QStringLiteral("%1,%2").arg(cData.mapXyToPixel(cPoint.mcPointMM).x()).arg(cData.mapXyToPixel(cPoint.mcPointMM).y())));
        // (1, 2) is not a reference point, so this tests the inverse map between the fitted
        // points. The result is in millimetres, hence the fixed tolerance.
        QVERIFY(near(cData.mapPixelToXy(cTruth.map(QPointF(1, 2))), QPointF(1, 2), 1e-9));
        checkWithNumpy(cData);
    }

    // Reference points and the scale survive a save and a load of the settings.
    void saveAndLoad()
    {
        tcPlatformData cData;
        const QTransform cTruth = similarity(30, 1.02, QPointF(3, 4));
        setPoints(cData, cTruth);
        cData.saveCamOffsets();
        QVERIFY(cData.realToPixTransform().isIdentity()); // setCalPoint alone maps nothing
        {
            tpSettings cSettings = settings();
            QCOMPARE(cSettings->beginReadArray(QStringLiteral("CamOffsets")), 3);
            // Index 2 is the third pair, whose stage position is (15, 5). Its pixel y is 1.02 *
            // (15 * sin 30 + 5 * cos 30) + 4, about 16.07.
            cSettings->setArrayIndex(2);
            QCOMPARE(cSettings->value(QStringLiteral("real_x")).toDouble(), 15.0);
            QCOMPARE(cSettings->value(QStringLiteral("pixel_y")).toDouble(), cTruth.map(kDefaults[2]).y());
            cSettings->endArray();
            // The test sets no scale itself. A missing key would read as 0, so this shows that the
            // default has been stored.
            QCOMPARE(cSettings->value(QStringLiteral("camera/pixelsPerMm")).toDouble(), 152.7);
        }
        tcPlatformData cLoaded;
        QSignalSpy cChanged(&cLoaded, &tcPlatformData::calibrationChanged);
        QTest::ignoreMessage(QtWarningMsg, "System not calibrated, returning default value of 152.7");
        cLoaded.loadSettings();
        QVERIFY(cChanged.count() >= 1);
        // computeTransform() is not called on cLoaded, so loadSettings() must have solved the map
        // from the stored points.
        QVERIFY(near(cLoaded.mapXyToPixel(QPointF(10, 10)), cTruth.map(QPointF(10, 10)), 1e-9));
        QCOMPARE(cLoaded.pixelsPerMm(), 152.7);
    }

    // A "CamOffsets" of two entries is an error and the previous geometry stays.
    void camOffsetsWrongSize()
    {
        tcPlatformData cData;
        cData.setCalPoint(0, QPointF(35, 15), QPointF(5, 15));
        cData.setCalPoint(1, QPointF(25, 15), QPointF(5, 5));
        cData.setCalPoint(2, QPointF(25, 25), QPointF(15, 5));
        cData.computeTransform();
        {
            tpSettings cSettings = settings();
            // Two entries with just the x keys are enough, because the error is about the number
            // of entries and not their contents.
            cSettings->beginWriteArray(QStringLiteral("CamOffsets"), 2);
            for (int i = 0; i < 2; ++i) {
                cSettings->setArrayIndex(i);
                cSettings->setValue(QStringLiteral("pixel_x"), 100 + i);
                cSettings->setValue(QStringLiteral("real_x"), 1 + i);
            }
            cSettings->endArray();
        }
        QSignalSpy cErrors(&cData, &tcPlatformData::error);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^System not calibrated")));
        cData.loadSettings();
        QVERIFY(cErrors.count() >= 1);
        // The first emission and its first argument, compared in full, including the path of the
        // settings file.
        QCOMPARE(cErrors.at(0).at(0).toString(),
                 QStringLiteral("Error in %1/CamOffsets group... only 2 of 3 positions found").arg(settings()->fileName()));
        QCOMPARE(cData.realToPixTransform(), QTransform(0, 1, 1, 0, 20, 10));
        QCOMPARE(cData.mapPixelToXy(QPointF(30, 20)), QPointF(10, 10));
        // The stored points are back at zero while the transform keeps its earlier value. After
        // such a load the points no longer describe the map in use.
        for (const auto &cPoint : cData.referencePoints()) {
            QCOMPARE(cPoint.mcPointPX, QPointF());
            QCOMPARE(cPoint.mcPointMM, QPointF());
        }
    }

    void orthogonalPoints_data()
    {
        QTest::addColumn<int>("stored");
        QTest::newRow("absent") << 0;
        QTest::newRow("two entries") << 2;
        QTest::newRow("three entries") << 3;
    }
    void orthogonalPoints()
    {
        QFETCH(int, stored);
        if (stored > 0) {
            tpSettings cSettings = settings();
            cSettings->beginGroup(QStringLiteral("CameraCalibration"));
            cSettings->beginWriteArray(QStringLiteral("xycal"), stored);
            for (int i = 0; i < stored; ++i) {
                cSettings->setArrayIndex(i);
                // Yields (2, 20), (12, 30) and (22, 30). The comparison counts as 1 for the first
                // entry alone, which keeps the three points off one line.
                cSettings->setValue(QStringLiteral("x"), 2.0 + 10 * i);
                cSettings->setValue(QStringLiteral("y"), 30.0 - 10 * (i == 0));
            }
            cSettings->endArray();
            cSettings->endGroup();
        }
        // The message must be announced before the load and match to the letter, including the
        // quotes that the debug stream puts around a string.
        if (stored != 3)
            QTest::ignoreMessage(QtWarningMsg, QStringLiteral("tcPlatformData::loadOrthogonalPoints \"default calibration points "
                                                              "have only %1 entries when 3 are required. Setting default values...\"")
                                                   .arg(stored)
                                                   .toUtf8()
                                                   .constData());
        tcPlatformData cData;
        cData.loadOrthogonalPoints();
        const auto cPoints = cData.referencePoints();
        for (int i = 0; i < 3; ++i) {
            // The stored points serve as both pixel and stage position, so the solved map is the
            // identity for each row. It comes out of a solve, which is why the mappings below are
            // compared with near().
            QCOMPARE(cPoints.at(i).mcPointPX, cPoints.at(i).mcPointMM);
            if (stored != 3)
                QCOMPARE(cPoints.at(i).mcPointMM, kDefaults[i]);
        }
        QVERIFY(near(cData.mapXyToPixel(QPointF(12.5, -3)), QPointF(12.5, -3)));
        QVERIFY(near(cData.mapPixelToXy(QPointF(-8, 44)), QPointF(-8, 44)));
        tpSettings cSettings = settings();
        cSettings->beginGroup(QStringLiteral("CameraCalibration"));
        // For the rows with none or two stored entries this shows that loading wrote the three
        // defaults back.
        QCOMPARE(cSettings->beginReadArray(QStringLiteral("xycal")), 3);
        cSettings->endArray();
    }

    // Degenerate points never fail: short lines and small ratios are raised, a singular map inverts to identity.
    void degeneratePoints()
    {
        // A new object has all three points at (0, 0), so both connecting lines have length 0.
        // Dividing by such a length would give infinity or NaN, which the isfinite checks would
        // catch.
        tcPlatformData cData;
        QTest::ignoreMessage(QtWarningMsg, "tcPlatformData::calculateScaleTransform Line xyp 10 length ( 0 ) is too short!");
        QTest::ignoreMessage(QtWarningMsg, "tcPlatformData::calculateScaleTransform Line xyp 21 length ( 0 ) is too short!");
        cData.computeTransform();
        QVERIFY(std::isfinite(cData.realToPixTransform().m11()));
        QVERIFY(std::isfinite(cData.pixToRealTransform().m11()));
        const QPointF cBack = cData.mapPixelToXy(QPointF(1, 1));
        QVERIFY(std::isfinite(cBack.x()) && std::isfinite(cBack.y()));
    }

    // Zero and 1e-13 are raised to 1.0, while a missing or unreadable value gives 152.7. An
    // invalid QVariant marks the row in which the test stores nothing.
    void pixelsPerMm_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<double>("value");
        QTest::newRow("absent") << QVariant() << 152.7;
        QTest::newRow("zero") << QVariant(0.0) << 1.0;
        QTest::newRow("tiny") << QVariant(1e-13) << 1.0;
        QTest::newRow("set") << QVariant(98.25) << 98.25;
        // A stored text that is no number is refused as a whole: the default.
        QTest::newRow("not a number") << QVariant(QStringLiteral("nan")) << 152.7;
    }
    void pixelsPerMm()
    {
        QFETCH(QVariant, stored);
        QFETCH(double, value);
        if (stored.isValid())
            settings()->setValue(QStringLiteral("pixelsPerMm"), stored);
        tcPlatformData cData;
        // Expected in each row, also in the one with a usable stored scale; Qt Test fails the test
        // if an announced message does not arrive.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^System not calibrated")));
        cData.loadSettings();
        QCOMPARE(cData.pixelsPerMm(), value);
        // Without a camera calibration a pixel is a camera coordinate.
        QVERIFY(!cData.cameraCalibration()->isCalibrated());
        QCOMPARE(cData.mapPixelToXy(QPointF(17, -4)), cData.mapMilToXy(QPointF(17, -4)));
    }

    void homePosition()
    {
        // x1 holds the x and x2 the y of the home position. The two values differ, so a swap would
        // be noticed. Before loading the position is (12, 12).
        settings()->setValue(QStringLiteral("x1"), 20.5);
        settings()->setValue(QStringLiteral("x2"), 7.25);
        tcPlatformData cData;
        QCOMPARE(cData.homePosition(), QPointF(12, 12));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^System not calibrated")));
        cData.loadSettings();
        QCOMPARE(cData.homePosition(), QPointF(20.5, 7.25));
    }
};

// Runs with a QCoreApplication and needs no display. The class with Q_OBJECT is defined in this
// source file, so its moc output has to be included below.
QTEST_GUILESS_MAIN(tcGeometryTest)
#include "tst_geometry.moc"

/*
 * Pins the exact results of a set of helper functions: texts for durations, shapes and error
 * codes, interpolation and line fitting, version comparison, threshold curves, free file names,
 * module versions and scope timing. Most tests come as a pair, where the _data function lists
 * inputs with expected results and the function of the same name runs once per row. Files the
 * tests need are written to a temporary directory shared by the whole class, except that the file
 * name test makes a new one per row. Two tests touch state of the whole process: one changes an
 * environment variable, the last one the application's settings path.
 */
#include <QFile>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMutex>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "core/tcScopeTimer.h"
#include "core/tnSystem.h"
#include "tcMessageCapture.h"
#include "tnTestFiles.h"

class tst_System : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir mcDir;

    // Returns the full path of the written file. It writes any bytes, so the version tests use it
    // for files that are not INI files too.
    QString writeIni(const QString &arName, const QByteArray &arBytes)
    {
        return tnTestFiles::writeFile(mcDir.filePath(arName), arBytes);
    }

private slots:
    // QtTest runs no test function if this fails, so the others can rely on the directory.
    void initTestCase() { QVERIFY(mcDir.isValid()); }

    void constants()
    {
        QCOMPARE(QString::fromLatin1(tnSystem::appCaption), QStringLiteral("RIZe4"));
        QCOMPARE(tnSystem::versionString(), QStringLiteral("2020.12.2"));
        // Only the beginning is compared, so whatever follows the build number may change freely.
        QVERIFY(tnSystem::versionString(true).startsWith(QStringLiteral("2020.12.2 build 212")));
        // The size and the numeric values below are fixed here, so changing the type behind the
        // enum or reordering its members shows up.
        QCOMPARE(sizeof(tnSystem::teTempCtrlType), size_t(4));
        const auto &rNames = tnSystem::tempCtrlTypeNames();
        QCOMPARE(rNames.size(), 3);
        QCOMPARE(rNames.value(tnSystem::eTempCtrlCuvette), QStringLiteral("Cuvette Temp Controller"));
        QCOMPARE(rNames.value(tnSystem::eTempCtrlVial), QStringLiteral("Vial Temp Controller"));
        QCOMPARE(rNames.value(tnSystem::eTempCtrlLensHolder), QStringLiteral("Lens Holder Temp Controller"));
        QCOMPARE(int(tnSystem::eZARNormal), 0);
        QCOMPARE(int(tnSystem::eZARRecord), 1);
        QCOMPARE(int(tnSystem::eZARPlayback), 2);
        QCOMPARE(tnSystem::okColor(), QColor(153, 255, 153));
        QCOMPARE(tnSystem::warningColor(), QColor(255, 153, 51));
        QCOMPARE(tnSystem::errorColor(), QColor(255, 51, 51));
        // Shown with the C locale, the format reads the same on every machine.
        QCOMPARE(QLocale::c().toString(QDateTime(QDate(2021, 3, 5), QTime(14, 15, 7)), tnSystem::dateTimeFormat()),
                 QStringLiteral("05-Mar-2021 02:15:07 pm"));
        QCOMPARE(QLocale::c().toString(QDate(2021, 3, 5), tnSystem::dateFormat()), QStringLiteral("05-Mar-2021"));
    }

    void tempCtrlTypeCrossesThreads()
    {
        const int nId = qRegisterMetaType<tnSystem::teTempCtrlType>("tnSystem::teTempCtrlType");
        QVariant cValue = QVariant::fromValue(tnSystem::eTempCtrlVial);
        // The type id carried by the variant must be the one registered under the qualified name,
        // because queued signals between threads find their argument types by it.
        QCOMPARE(cValue.userType(), nId);
        QCOMPARE(cValue.value<tnSystem::teTempCtrlType>(), tnSystem::eTempCtrlVial);
    }

    void durationToString_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << QStringLiteral("<1s");
        QTest::newRow("1") << qint64(1) << QStringLiteral("1s");
        QTest::newRow("59") << qint64(59) << QStringLiteral("59s");
        QTest::newRow("60") << qint64(60) << QStringLiteral("1m 0s");
        QTest::newRow("61") << qint64(61) << QStringLiteral("1m 1s");
        // Once a unit is reached, all smaller ones are written too, even when they are zero.
        QTest::newRow("3600") << qint64(3600) << QStringLiteral("1h 0m 0s");
        QTest::newRow("3661") << qint64(3661) << QStringLiteral("1h 1m 1s");
        QTest::newRow("86400") << qint64(86400) << QStringLiteral("1d 0h 0m 0s");
        // 90061 is 86400 + 3600 + 60 + 1, one of each unit.
        QTest::newRow("90061") << qint64(90061) << QStringLiteral("1d 1h 1m 1s");
        // A year counts as 365 days of 86400 seconds, with no leap days and no months.
        QTest::newRow("31536000") << qint64(31536000) << QStringLiteral("1y 0d 0h 0m 0s");
        QTest::newRow("2y 3d 4h 5m 6s") << qint64(2 * 31536000 + 3 * 86400 + 4 * 3600 + 5 * 60 + 6)
                                         << QStringLiteral("2y 3d 4h 5m 6s");
        // Negative durations get the same text as zero.
        QTest::newRow("negative") << qint64(-5) << QStringLiteral("<1s");
    }

    void durationToString()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(tnSystem::durationToString(seconds), text);
    }

    void readings_data()
    {
        QTest::addColumn<qint64>("readings");
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << qint64(0) << QStringLiteral(" (<1s)");
        QTest::newRow("19") << qint64(19) << qint64(0) << QStringLiteral(" (<1s)");
        // The rate is 19.8 readings per second, as 198 readings make 10 seconds and 71280 make
        // 3600. The result is cut off, not rounded: 19 readings are 0.96 seconds and give 0, while
        // 20 are 1.01 and give 1.
        QTest::newRow("20") << qint64(20) << qint64(1) << QStringLiteral(" (1s)");
        QTest::newRow("198") << qint64(198) << qint64(10) << QStringLiteral(" (10s)");
        QTest::newRow("an hour") << qint64(71280) << qint64(3600) << QStringLiteral(" (1h 0m 0s)");
    }

    void readings()
    {
        QFETCH(qint64, readings);
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(tnSystem::readingsToSeconds(readings), seconds);
        QCOMPARE(tnSystem::readingsDurationText(readings), text);
    }

    void textForms_data()
    {
        // The helpers run while the table is being built, so the test function only has to compare
        // two strings.
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        // Width and height come first, then x and y, each with its sign. The minus of -5 stands
        // where a plus would, and zero gets a plus.
        QTest::newRow("rect negative x") << tnSystem::rectToString(QRect(-5, 7, 640, 480)) << QStringLiteral("640x480-5+7");
        QTest::newRow("rect at origin") << tnSystem::rectToString(QRect(200, 0, 2048, 2048)) << QStringLiteral("2048x2048+200+0");
        QTest::newRow("rect negative y") << tnSystem::rectToString(QRect(3, -12, 10, 20)) << QStringLiteral("10x20+3-12");
        QTest::newRow("point") << tnSystem::pointToString(QPoint(-3, 14)) << QStringLiteral("-3,14");
        // The double nearest to 1.005 lies slightly below it, so two decimals give 1.00 and not
        // 1.01.
        QTest::newRow("pointF 2") << tnSystem::pointFToString(QPointF(1.005, -2.5), 2) << QStringLiteral("1.00,-2.50");
        QTest::newRow("pointF 0") << tnSystem::pointFToString(QPointF(1234.56, 0.4), 0) << QStringLiteral("1235,0");
    }

    void textForms()
    {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }

    void interpolate_data()
    {
        QTest::addColumn<QVector<double>>("xs");
        QTest::addColumn<QVector<double>>("ys");
        QTest::addColumn<double>("x");
        QTest::addColumn<bool>("extrapolate");
        QTest::addColumn<double>("expected");
        const QVector<double> cXs{0, 10, 20};
        const QVector<double> cYs{0, 100, 400};
        QTest::newRow("first segment") << cXs << cYs << 5.0 << false << 50.0;
        // Halfway between 100 and 400, so 100 + 0.5 * 300 = 250.
        QTest::newRow("last segment") << cXs << cYs << 15.0 << false << 250.0;
        QTest::newRow("on a knot") << cXs << cYs << 10.0 << false << 100.0;
        QTest::newRow("beyond, clamped") << cXs << cYs << 30.0 << false << 400.0;
        // The last segment rises by 30 per unit, so 10 units past its end give 400 + 300 = 700.
        // Without extrapolation the last ordinate is returned.
        QTest::newRow("beyond, extrapolated") << cXs << cYs << 30.0 << true << 700.0;
        QTest::newRow("before, clamped") << cXs << cYs << -5.0 << false << 0.0;
        // Before the first knot the first segment is continued: its slope of 10 gives -50 at -5.
        QTest::newRow("before, extrapolated") << cXs << cYs << -5.0 << true << -50.0;
        QTest::newRow("two values") << QVector<double>{1, 3} << QVector<double>{10, 30} << 2.0 << false << 20.0;
        QTest::newRow("middle of four") << QVector<double>{0, 1, 2, 3} << QVector<double>{0, 10, 0, 10} << 1.5 << false << 5.0;
        // A segment of zero width has no slope. The first ordinate is returned instead of dividing
        // by zero.
        QTest::newRow("equal abscissae") << QVector<double>{1, 1} << QVector<double>{4, 8} << 1.0 << true << 4.0;
        // Fewer than two usable pairs give NaN, so callers have to test for it.
        QTest::newRow("one value") << QVector<double>{1} << QVector<double>{4} << 1.0 << false << qQNaN();
        QTest::newRow("ordinates short") << cXs << QVector<double>{1} << 1.0 << false << qQNaN();
        // Only abscissae that have an ordinate count. The curve ends at 10, so 15 is past the end
        // and is clamped to 100.
        QTest::newRow("ordinates shorter than abscissae") << cXs << QVector<double>{0, 100} << 15.0 << false << 100.0;
    }

    void interpolate()
    {
        QFETCH(QVector<double>, xs);
        QFETCH(QVector<double>, ys);
        QFETCH(double, x);
        QFETCH(bool, extrapolate);
        QFETCH(double, expected);
        const double rValue = tnSystem::interpolate(xs, ys, x, extrapolate);
        // NaN does not equal itself, so such a result is tested by its kind and not by its value.
        if (std::isnan(expected))
            QVERIFY(std::isnan(rValue));
        else
            QCOMPARE(rValue, expected);
    }

    void linearFit_data()
    {
        QTest::addColumn<QVector<QPointF>>("points");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("slope");
        QTest::addColumn<double>("intercept");
        QTest::addColumn<bool>("meanWritten");
        QTest::addColumn<QPointF>("mean");
        QTest::newRow("exact line") << QVector<QPointF>{{0, 1}, {1, 3}, {2, 5}} << true << 2.0 << 1.0 << true << QPointF(1, 3);
        // The means are 1.5 and 1.0, the sum of products of the deviations is 3 and that of the
        // squared x deviations 5. That gives the slope 3 / 5 = 0.6 and the intercept 1 - 0.6 * 1.5
        // = 0.1.
        QTest::newRow("least squares") << QVector<QPointF>{{0, 0}, {1, 1}, {2, 1}, {3, 2}} << true << 0.6 << 0.1 << true
                                       << QPointF(1.5, 1.0);
        // With equal x values there is no slope, so the fit fails and leaves slope and intercept
        // alone, but the mean is already written.
        QTest::newRow("vertical") << QVector<QPointF>{{1, 1}, {1, 2}} << false << -7.0 << -7.0 << true << QPointF(1, 1.5);
        // With fewer than two points nothing is written, not even the mean.
        QTest::newRow("one point") << QVector<QPointF>{{1, 1}} << false << -7.0 << -7.0 << false << QPointF(-7, -7);
        QTest::newRow("none") << QVector<QPointF>{} << false << -7.0 << -7.0 << false << QPointF(-7, -7);
    }

    void linearFit()
    {
        QFETCH(QVector<QPointF>, points);
        QFETCH(bool, ok);
        QFETCH(double, slope);
        QFETCH(double, intercept);
        QFETCH(bool, meanWritten);
        QFETCH(QPointF, mean);
        // The -7 marks an output as untouched: rows that fail expect to find it again.
        double rSlope = -7;
        double rIntercept = -7;
        QPointF cMean(-7, -7);
        QCOMPARE(tnSystem::linearFit(points, rSlope, rIntercept, &cMean), ok);
        // Values such as 0.6 and 0.1 have no exact binary form, so a tiny absolute difference is
        // allowed.
        QVERIFY2(qAbs(rSlope - slope) < 1e-12, qPrintable(QString::number(rSlope)));
        QVERIFY2(qAbs(rIntercept - intercept) < 1e-12, qPrintable(QString::number(rIntercept)));
        QCOMPARE(cMean, meanWritten ? mean : QPointF(-7, -7));
        // The mean is optional.
        QCOMPARE(tnSystem::linearFit(points, rSlope, rIntercept), ok);
    }

    void versionLessThan_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("less");
        // Fields are compared as numbers, since as text "10" would sort before "9".
        QTest::newRow("1.2.10 vs 1.2.9") << "1.2.10" << "1.2.9" << false;
        QTest::newRow("1.2.9 vs 1.2.10") << "1.2.9" << "1.2.10" << true;
        // Neither this nor the reversed row below is less: the shared fields are equal and the
        // additional one does not decide. Two false results therefore do not mean that the texts
        // are the same.
        QTest::newRow("1.2 vs 1.2.1") << "1.2" << "1.2.1" << false;
        QTest::newRow("1.2.1 vs 1.2") << "1.2.1" << "1.2" << false;
        QTest::newRow("equal") << "2020.12.2" << "2020.12.2" << false;
        QTest::newRow("major decides") << "2019.12.9" << "2020.1.1" << true;
        QTest::newRow("lens names") << "L9" << "L10" << true;
        QTest::newRow("lens names reversed") << "L10" << "L9" << false;
        QTest::newRow("empty vs number") << "" << "1" << true;
        QTest::newRow("both empty") << "" << "" << false;
        // Without digits there is nothing to compare, so the letters do not order the texts.
        QTest::newRow("letters only") << "abc" << "abd" << false;
        // A run of digits too long for the number type counts as 0, which is less than 1.
        QTest::newRow("huge run counts 0") << "99999999999999999999999" << "1" << true;
    }

    void versionLessThan()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, less);
        QCOMPARE(tnSystem::versionLessThan(a, b), less);
    }

    void thresholdCurve_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QVector<QPointF>>("curve");
        // Each value holds up to its offset: 200 from 0 to 100, then 120 from 100 to 300. The
        // offset 100 appears twice to draw the vertical step, and the last value is carried on to
        // 4096.
        QTest::newRow("two steps") << QByteArray("[zar]\nthreshold\\1\\offset=100\nthreshold\\1\\value=200\n"
                                                 "threshold\\2\\offset=300\nthreshold\\2\\value=120\nthreshold\\size=2\n")
                                   << QVector<QPointF>{{0, 200}, {100, 200}, {100, 120}, {300, 120}, {4096, 120}};
        // Without any usable element the curve is flat at 150 over the whole range.
        QTest::newRow("empty array") << QByteArray("[zar]\nthreshold\\size=0\n") << QVector<QPointF>{{0, 150}, {4096, 150}};
        QTest::newRow("no array") << QByteArray("[zar]\ngain=1\n") << QVector<QPointF>{{0, 150}, {4096, 150}};
        // The first element is dropped for its negative offset and the second for its value of 0.
        // The third then defines the curve from the start, as if the others were not there.
        QTest::newRow("skipped elements")
            << QByteArray("[zar]\nthreshold\\1\\offset=-1\nthreshold\\1\\value=200\n"
                          "threshold\\2\\offset=50\nthreshold\\2\\value=0\n"
                          "threshold\\3\\offset=80\nthreshold\\3\\value=90\nthreshold\\size=3\n")
            << QVector<QPointF>{{0, 90}, {80, 90}, {4096, 90}};
        QTest::newRow("only skipped") << QByteArray("[zar]\nthreshold\\1\\offset=-2\nthreshold\\1\\value=5\nthreshold\\size=1\n")
                                      << QVector<QPointF>{{0, 150}, {4096, 150}};
        // The size claims two billion elements but only one has keys. Loading must not walk
        // through the claimed number, and the curve holds just that element.
        QTest::newRow("huge size is bounded")
            << QByteArray("[zar]\nthreshold\\1\\offset=10\nthreshold\\1\\value=20\nthreshold\\size=2000000000\n")
            << QVector<QPointF>{{0, 20}, {10, 20}, {4096, 20}};
    }

    void thresholdCurve()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QVector<QPointF>, curve);
        // The row's tag becomes the file name, so every row reads a file of its own.
        tpSettings cSettings = tcSettings::getSettings(writeIni(QStringLiteral("%1.ini").arg(QTest::currentDataTag()), ini));
        cSettings->beginGroup(QStringLiteral("zar"));
        QCOMPARE(tnSystem::loadThresholdCurve(cSettings), curve);
        // Reading an array opens a level inside QSettings. The caller's group must be current
        // again afterwards, or its next keys would land in the wrong place.
        QCOMPARE(cSettings->group(), QStringLiteral("zar"));
    }

    void uniqueFileName_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("expected");
        QTest::newRow("placeholder") << QStringList{"report_1.xlsx", "report_2.xlsx"} << "report_%1.xlsx" << 1 << "report_3.xlsx";
        QTest::newRow("free at once") << QStringList{} << "report_%1.xlsx" << 1 << "report_1.xlsx";
        // The first free number is taken, not the one after the highest.
        QTest::newRow("gap is used") << QStringList{"r1.txt", "r3.txt"} << "r%1.txt" << 1 << "r2.txt";
        QTest::newRow("start number") << QStringList{"img_5.png"} << "img_%1.png" << 5 << "img_6.png";
        // Without a placeholder the number is added to the end of the whole name, after the
        // extension.
        QTest::newRow("no placeholder") << QStringList{"shot.png_1"} << "shot.png" << 1 << "shot.png_2";
        // Every placeholder gets the same number, so a1_1 is followed by a2_2.
        QTest::newRow("placeholder twice") << QStringList{"a1_1"} << "a%1_%1" << 1 << "a2_2";
    }

    void uniqueFileName()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, pattern);
        QFETCH(int, start);
        QFETCH(QString, expected);
        QTemporaryDir cDir;
        for (const QString &rName : existing) {
            QFile cFile(cDir.filePath(rName));
            // Opening for writing creates the empty file, and its existence is all that counts
            // here.
            QVERIFY(cFile.open(QIODevice::WriteOnly));
        }
        // The result is the bare file name without the directory.
        QCOMPARE(tnSystem::uniqueFileName(cDir.path(), pattern, start), expected);
    }

    void windowsErrorText()
    {
        QVERIFY(tnSystem::windowsErrorText(0).isEmpty());
        const QString cKnown = tnSystem::windowsErrorText(ENOENT);
        // A code the system knows gives the system's own text with a line break added.
        QCOMPARE(cKnown, QString::fromLocal8Bit(std::strerror(ENOENT)) + QLatin1Char('\n'));
        // The code is written in hexadecimal and padded with blanks to eight places: seven digits
        // get one blank, while 9999, which is 270f, gets four.
        QCOMPARE(tnSystem::windowsErrorText(0x1234567), QStringLiteral("Unable to decode error 0x 1234567"));
        QCOMPARE(tnSystem::windowsErrorText(0xdeadbeef), QStringLiteral("Unable to decode error 0xdeadbeef"));
        QCOMPARE(tnSystem::windowsErrorText(9999), QStringLiteral("Unable to decode error 0x    270f"));
    }

    void dataRootPath()
    {
        const QByteArray cSaved = qgetenv("PUBLIC");
        // The variable changes between the two calls and both results follow it, so the path must
        // not be remembered from the first call.
        qputenv("PUBLIC", "/srv/public");
        QCOMPARE(tnSystem::dataRootPath(), QStringLiteral("/srv/public/Documents/Kavro/qel"));
        qunsetenv("PUBLIC");
        QCOMPARE(tnSystem::dataRootPath(), QDir::homePath() + QStringLiteral("/Documents/Kavro/qel"));
        qputenv("PUBLIC", cSaved);
    }

    void modulesAndVersions()
    {
        const QStringList cModules = tnSystem::getLoadedModulesProcess();
        QVERIFY(!cModules.isEmpty());
        // The program itself is expected at the head of the list. Canonical paths are compared
        // because either side may go through a symbolic link.
        QCOMPARE(QFileInfo(cModules.first()).canonicalFilePath(), QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
        QString cCore;
        for (const QString &rPath : cModules) {
            QVERIFY2(QFileInfo(rPath).isAbsolute(), qPrintable(rPath));
            if (rPath.contains(QLatin1String("libQt5Core.so")))
                cCore = rPath;
        }
        QVERIFY(!cCore.isEmpty());
        // The shared object carries its soname version; the file it names carries the full release.
        QCOMPARE(tnSystem::fileVersion(cCore), QString::fromLatin1(qVersion()));
        QVERIFY(tnSystem::fileVersion(cModules.first()).isEmpty()); // the program has no soname
        // A file of another kind, a missing one and a damaged one all give an empty version, so
        // callers need no check of their own beforehand.
        const QString cText = writeIni(QStringLiteral("plain.txt"), "not an ELF file");
        QVERIFY(tnSystem::fileVersion(cText).isEmpty());
        QVERIFY(tnSystem::fileVersion(mcDir.filePath(QStringLiteral("missing.so"))).isEmpty());
        // The beginning passes for an ELF file, but the bytes after it turn every offset and count
        // into a huge number, which must not be followed. The literal is split after \x7f because
        // the E would otherwise be read as another hexadecimal digit.
        const QString cDamaged = writeIni(QStringLiteral("damaged.so"), QByteArray("\x7f" "ELF\x02\x01\x01", 7) + QByteArray(100, '\xff'));
        QVERIFY(tnSystem::fileVersion(cDamaged).isEmpty());

        const QString cTable = tnSystem::moduleVersionTable();
        QVERIFY(cTable.startsWith(QStringLiteral("<table cellspacing=\"10\"><tr><th>Module</th><th>Version</th></tr>")));
        QVERIFY(cTable.endsWith(QStringLiteral("</table>")));
        QVERIFY(cTable.contains(QStringLiteral("<tr><td>%1</td><td>%2</td></tr>").arg(cCore, QString::fromLatin1(qVersion()))));
        // One row per module. The heading row uses another kind of cell, so it is not counted.
        QCOMPARE(cTable.count(QStringLiteral("<tr><td>")), cModules.size());
    }

    void setStatusPalette_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QColor>("text");
        // This green is darker than okColor(), while the warning and error texts have the same
        // values as warningColor() and errorColor().
        QTest::newRow("ok") << 0 << QColor(0, 204, 0);
        QTest::newRow("warning") << 1 << QColor(255, 153, 51);
        QTest::newRow("error") << 2 << QColor(255, 51, 51);
        // An invalid colour in the table stands for "unchanged".
        QTest::newRow("other leaves the colours") << 3 << QColor();
        QTest::newRow("negative leaves the colours") << -1 << QColor();
    }

    void setStatusPalette()
    {
        QFETCH(int, status);
        QFETCH(QColor, text);
        QLabel cLabel;
        QPalette cBefore = cLabel.palette();
        // A colour that no status uses, so that an untouched palette can be told from a changed
        // one. Without a group argument it is set for all three groups.
        cBefore.setColor(QPalette::Text, QColor(1, 2, 3));
        cLabel.setPalette(cBefore);
        tnSystem::setStatusPalette(&cLabel, status);
        const QPalette cAfter = cLabel.palette();
        for (auto eGroup : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            const QBrush cBrush = cAfter.brush(eGroup, QPalette::Text);
            QCOMPARE(cBrush.color(), text.isValid() ? text : QColor(1, 2, 3));
            QCOMPARE(cBrush.style(), Qt::SolidPattern);
            // Only the Text role may change. WindowText has to keep its colour in every group.
            QCOMPARE(cAfter.color(eGroup, QPalette::WindowText), cBefore.color(eGroup, QPalette::WindowText));
        }
    }

    void scopeTimer()
    {
        QStringList cLines;
        {
            tcMessageCapture cCapture;
            {
                // Made without the second argument, this timer must print nothing, neither during
                // its life nor at its end.
                tcScopeTimer cQuiet(QStringLiteral("quiet"));
            }
            {
                // With the second argument the timer prints its line when it is destroyed, so it
                // needs an inner scope that ends before the captured lines are taken.
                tcScopeTimer cTimer(QStringLiteral("tcCameraCalibration::findLaser"), 2);
                const qint64 nFirst = cTimer.elapsedUs();
                QVERIFY(nFirst >= 0);
                // Two readings may fall into the same microsecond, so equal values are allowed.
                QVERIFY(cTimer.elapsedUs() >= nFirst);
                QVERIFY(QRegularExpression(QStringLiteral("^tcCameraCalibration::findLaser \\d+ us$")).match(cTimer.toString()).hasMatch());
                qDebug() << "took" << cTimer;
            }
            cLines = cCapture.take();
        }
        // One line comes from qDebug() inside the scope and one from the timer's end, in that
        // order. The quiet timer would have added a third.
        QCOMPARE(cLines.size(), 2);
        QVERIFY2(QRegularExpression(QStringLiteral("^took tcCameraCalibration::findLaser \\d+ us$")).match(cLines.at(0)).hasMatch(),
                 qPrintable(cLines.at(0)));
        QVERIFY2(QRegularExpression(QStringLiteral("^tcCameraCalibration::findLaser \\d+ us$")).match(cLines.at(1)).hasMatch(),
                 qPrintable(cLines.at(1)));
    }

    void debugSettingsProviderUsesApplicationFile()
    {
        const QString cPath = writeIni(QStringLiteral("app.ini"), "[General]\nconfigVersion=2020.12.2\n");
        // The path applies to the whole process and is not put back afterwards, so a test added
        // behind this one would find app.ini as the application's settings.
        tcSettings::setApplicationSettingsPath(cPath);
        tpSettings cSettings = tnSystem::debugSettingsProvider();
        QVERIFY(cSettings);
        QCOMPARE(cSettings->fileName(), cPath);
        QCOMPARE(cSettings->value(QStringLiteral("configVersion")).toString(), QStringLiteral("2020.12.2"));
    }
};

QTEST_MAIN(tst_System)
#include "tst_system.moc"

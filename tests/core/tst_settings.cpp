/*
 * Checks how settings objects from tcSettings::getSettings() find their INI file, share its
 * contents between objects and threads, and convert stored text to points, dates, scrambled
 * strings and widget states. The reading tests write raw INI text under a new file name, open it
 * through the factory and compare the result with the expected value. Qt Test runs the slots in
 * declaration order, and the first ones depend on it: one needs the application path unset, the
 * next sets it, and the one after that needs it set.
 */
#include <QAction>
#include <QDoubleSpinBox>
#include <QFile>
#include <QProcess>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <memory>
#include <vector>

#include "core/tcSettings.h"
#include "tnTestFiles.h"

// INI files in these tests are written as raw bytes, never through the settings class, so the reader is checked
// against the format rather than against its own writer.
class tst_Settings : public QObject
{
    Q_OBJECT

private:
    // Holds the INI files of the tests and removes them when the test object is destroyed.
    QTemporaryDir mcDir;
    // Incremented before use, so the first file is case1.ini. Data rows run on the same object, so
    // each row gets its own name as well.
    int mnFile = 0;

    // A fresh file per case: the settings class caches parsed files by name.
    QString writeIni(const QByteArray &arBytes)
    {
        return tnTestFiles::writeFile(mcDir.filePath(QStringLiteral("case%1.ini").arg(++mnFile)), arBytes);
    }

private slots:
    // Must run first: the application settings path is process-wide and set once.
    void beforePathIsSetUsesSystemFileOfKavro()
    {
        QVERIFY(tcSettings::applicationSettingsPath().isEmpty());
        // With no argument and no application path, the factory has to fall back to a system-wide
        // file. Only its properties are compared; the test writes nothing to it.
        tpSettings cSettings = tcSettings::getSettings();
        QVERIFY(cSettings);
        QCOMPARE(cSettings->format(), QSettings::IniFormat);
        QCOMPARE(cSettings->scope(), QSettings::SystemScope);
        QCOMPARE(cSettings->organizationName(), QStringLiteral("Kavro"));
        QCOMPARE(cSettings->applicationName(), QCoreApplication::applicationName());
    }

    void factoryHandsOutDistinctObjectsThatShareTheFile()
    {
        QVERIFY(mcDir.isValid());
        const QString cPath = mcDir.filePath(QStringLiteral("qel.ini"));
        // The path stays set after this test, and explicitPathWinsOverApplicationPath() checks
        // that it is.
        tcSettings::setApplicationSettingsPath(cPath);

        tpSettings cFirst = tcSettings::getSettings();
        tpSettings cSecond = tcSettings::getSettings();
        QVERIFY(cFirst && cSecond);
        QVERIFY(cFirst.data() != cSecond.data());
        QCOMPARE(cFirst->fileName(), cPath);

        cFirst->setValue(QStringLiteral("zar/gain"), 7);
        // The second object sees the value while the first is still alive, so sharing does not
        // wait for the writer's destruction.
        QCOMPARE(cSecond->value(QStringLiteral("zar/gain")).toInt(), 7);

        // Destroying the writer puts the change on disk.
        cFirst.reset();
        QFile cFile(cPath);
        QVERIFY(cFile.open(QIODevice::ReadOnly));
        const QByteArray cText = cFile.readAll();
        // The part of the key before the slash becomes the section and the rest the key inside it.
        // Reading through QFile shows that the change is in the file and not just in shared
        // memory.
        QVERIFY2(cText.contains("[zar]") && cText.contains("gain=7"), cText.constData());
    }

    void explicitPathWinsOverApplicationPath()
    {
        const QString cOther = writeIni("[General]\nwho=other\n");
        QVERIFY(!tcSettings::applicationSettingsPath().isEmpty());
        tpSettings cSettings = tcSettings::getSettings(cOther);
        // The application path is set at this point, so getting this file name back shows that the
        // argument takes precedence.
        QCOMPARE(cSettings->fileName(), cOther);
        QCOMPARE(cSettings->value(QStringLiteral("who")).toString(), QStringLiteral("other"));
    }

    // Each thread writes through its own object while the others read through theirs.
    void writesAreSeenAcrossThreads()
    {
        const QString cPath = mcDir.filePath(QStringLiteral("threads.ini"));
        constexpr int kThreads = 4;
        constexpr int kKeys = 100;
        // A failed QVERIFY in a worker would only leave the lambda, so the threads report through
        // this flag and the main thread checks it after joining them.
        std::atomic<bool> bReaderFailed{false};
        std::vector<std::unique_ptr<QThread>> cThreads;
        for (int t = 0; t < kThreads; ++t) {
            // The thread number is captured by value because the loop changes it. The flag is
            // captured by reference, so it has to outlive the threads.
            cThreads.emplace_back(QThread::create([t, cPath, &bReaderFailed] {
                for (int k = 0; k < kKeys; ++k) {
                    {
                        // The inner scope destroys the writer before the reader is created, so the
                        // value has to outlast the object that stored it.
                        tpSettings cWriter = tcSettings::getSettings(cPath);
                        cWriter->setValue(QStringLiteral("t%1/k%2").arg(t).arg(k), t * 1000 + k);
                    }
                    // A fresh object on this thread sees its own write at once.
                    tpSettings cReader = tcSettings::getSettings(cPath);
                    // Values run from 0 to 3099, for example 2005 for thread 2 and key 5, so the
                    // default -1 can only mean a missing key.
                    if (cReader->storedValue(QStringLiteral("t%1/k%2").arg(t).arg(k), -1).toInt() != t * 1000 + k)
                        bReaderFailed = true;
                }
            }));
            cThreads.back()->start();
        }
        for (auto &rThread : cThreads)
            QVERIFY(rThread->wait(120000));
        QVERIFY(!bReaderFailed);

        // All 4 x 100 values must still be there. A thread that saved an outdated copy of the file
        // over the others' keys would show up here.
        tpSettings cMain = tcSettings::getSettings(cPath);
        for (int t = 0; t < kThreads; ++t)
            for (int k = 0; k < kKeys; ++k)
                QCOMPARE(cMain->storedValue(QStringLiteral("t%1/k%2").arg(t).arg(k), -1).toInt(), t * 1000 + k);
    }

    void groupValue_data()
    {
        QTest::addColumn<QString>("currentGroup");
        QTest::addColumn<QString>("expected");
        QTest::newRow("at the root") << QString() << QStringLiteral("root-zar");
        QTest::newRow("inside another group") << QStringLiteral("outer") << QStringLiteral("outer-zar");
    }

    void groupValue()
    {
        QFETCH(QString, currentGroup);
        QFETCH(QString, expected);
        // In INI notation a backslash separates subgroups, so the second entry is
        // outer/zar/address. The lookup is therefore relative to the current group: the same call
        // finds root-zar at the root and outer-zar inside outer.
        const QString cPath = writeIni("[zar]\naddress=root-zar\n[outer]\nzar\\address=outer-zar\n");
        tpSettings cSettings = tcSettings::getSettings(cPath);
        if (!currentGroup.isEmpty())
            cSettings->beginGroup(currentGroup);
        QCOMPARE(cSettings->groupValue(QStringLiteral("zar"), QStringLiteral("address")).toString(), expected);
        // A lookup may enter the group internally but has to leave the caller's current group as
        // it was. The check is repeated below for a key that is missing.
        QCOMPARE(cSettings->group(), currentGroup);
        // Missing: the default of the settings table.
        QCOMPARE(cSettings->groupValue(QStringLiteral("zar"), QStringLiteral("laserOn")).toBool(), true);
        QCOMPARE(cSettings->group(), currentGroup);
    }

    void pointValue_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QPointF>("point");
        // Failing rows expect the start value of pointValue(), which shows that the output
        // argument is left alone on failure.
        const QPointF cUnchanged(-99, -99);
        // QSettings splits an unquoted comma into a string list, while the quoted form in the next
        // row arrives as one string. Both must give the same point.
        QTest::newRow("plain pair") << QByteArray("p=3.5,-2") << true << QPointF(3.5, -2);
        QTest::newRow("quoted pair") << QByteArray("p=\"3.5,-2\"") << true << QPointF(3.5, -2);
        // The escaped quotes belong to the stored string, so the reader has to strip them before
        // it splits at the comma.
        QTest::newRow("quotes inside the value") << QByteArray("p=\"\\\"3.5,-2\\\"\"") << true << QPointF(3.5, -2);
        QTest::newRow("blank after comma") << QByteArray("p=1, 2") << true << QPointF(1, 2);
        // Text that is not a number counts as 0 and the call still succeeds; only a wrong number
        // of parts makes it fail.
        QTest::newRow("not a number gives 0") << QByteArray("p=abc,4") << true << QPointF(0, 4);
        QTest::newRow("three numbers") << QByteArray("p=1,2,3") << false << cUnchanged;
        QTest::newRow("one number") << QByteArray("p=7") << false << cUnchanged;
        QTest::newRow("empty") << QByteArray("p=") << false << cUnchanged;
        QTest::newRow("missing") << QByteArray("other=1") << false << cUnchanged;
    }

    void pointValue()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, ok);
        QFETCH(QPointF, point);
        tpSettings cSettings = tcSettings::getSettings(writeIni("[General]\n" + line + "\n"));
        QPointF cPoint(-99, -99);
        QCOMPARE(cSettings->pointValue(QStringLiteral("p"), cPoint), ok);
        QCOMPARE(cPoint, point);
    }

    void dateTimeValue_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QDateTime>("expected");
        // The text has no UTC offset, and the expected value is built in local time to match.
        QTest::newRow("ISO text") << QByteArray("d=2020-12-02T14:43:49")
                                  << QDateTime(QDate(2020, 12, 2), QTime(14, 43, 49));
        QTest::newRow("unparsable") << QByteArray("d=yesterday") << QDateTime();
        QTest::newRow("missing") << QByteArray("x=1") << QDateTime();
    }

    void dateTimeValue()
    {
        QFETCH(QByteArray, line);
        QFETCH(QDateTime, expected);
        tpSettings cSettings = tcSettings::getSettings(writeIni("[General]\n" + line + "\n"));
        const QDateTime cValue = cSettings->dateTimeValue(QStringLiteral("d"));
        // Validity is compared first, since an invalid date leaves nothing further to compare.
        QCOMPARE(cValue.isValid(), expected.isValid());
        if (expected.isValid())
            QCOMPARE(cValue, expected);
    }

    void dateTimeWrittenByTheClassReadsBack()
    {
        const QString cPath = mcDir.filePath(QStringLiteral("date.ini"));
        const QDateTime cWhen(QDate(2021, 3, 5), QTime(14, 15, 7));
        // The temporary settings object is destroyed at the end of this statement, so the next
        // line reads through a new one. The value goes in as a QDateTime, not as ISO text as in
        // the rows above.
        tcSettings::getSettings(cPath)->setValue(QStringLiteral("d"), cWhen);
        QCOMPARE(tcSettings::getSettings(cPath)->dateTimeValue(QStringLiteral("d")), cWhen);
    }

    void scrambledValue_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("expected");
        // Base64 of the Latin-1 bytes without padding, 4-bit halves exchanged, in the byte-array notation.
        QTest::newRow("abc") << QByteArray("Password=@ByteArray(\\x95u\\xa4\\xa6)") << QStringLiteral("abc");
        // The Base64 form YWI= loses its padding and leaves the bytes 59 57 49 (hex). Exchanging
        // the halves gives 95 75 94, where 75 is the letter u.
        QTest::newRow("ab without padding") << QByteArray("Password=@ByteArray(\\x95u\\x94)") << QStringLiteral("ab");
        QTest::newRow("Latin-1 e acute") << QByteArray("Password=@ByteArray(c\\x15)") << QStringLiteral("\u00e9");
        QTest::newRow("missing") << QByteArray("Other=1") << QString();
        // A quote character is 22 in hex, so exchanging its halves changes nothing, and it is not
        // in the Base64 alphabet. The result must be empty, not partly decoded text.
        QTest::newRow("not Base64") << QByteArray("Password=@ByteArray(\\\"\\\")") << QString();
        QTest::newRow("empty") << QByteArray("Password=@ByteArray()") << QString();
    }

    void scrambledValue()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, expected);
        tpSettings cSettings = tcSettings::getSettings(writeIni("[General]\n" + line + "\n"));
        QCOMPARE(cSettings->scrambledValue(QStringLiteral("Password")), expected);
    }

    // An independent encoder (Python) scrambles texts the way earlier installations did.
    void scrambledValuesFromIndependentEncoder()
    {
        const QString cPath = mcDir.filePath(QStringLiteral("scrambled.ini"));
        QProcess cPython;
        cPython.start(QStringLiteral(RIZE4_PYTHON),
                      {QStringLiteral(RIZE4_TESTS_DIR "/core/scrambled_ini.py"), cPath});
        // This is false when the interpreter cannot be started or runs longer than 60 seconds; the
        // exit code is checked separately below.
        QVERIFY(cPython.waitForFinished(60000));
        QVERIFY2(cPython.exitCode() == 0, cPython.readAllStandardError().constData());
        // The script prints one plain text per line, and line i belongs to key i. Skipping empty
        // parts drops the one after the last newline; an empty text in between would shift the
        // numbering.
        const QStringList cTexts = QString::fromUtf8(cPython.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Without a minimum, a script that printed nothing would let the loop below pass without a
        // single comparison.
        QVERIFY(cTexts.size() >= 5);
        tpSettings cSettings = tcSettings::getSettings(cPath);
        for (int i = 0; i < cTexts.size(); ++i)
            QCOMPARE(cSettings->scrambledValue(QStringLiteral("key%1").arg(i)), cTexts.at(i));
    }

    void spinBoxHelpers()
    {
        const QString cPath = writeIni("[General]\nletter=a\nnumber=7\nnamed=11\nreal=2.5\n");
        tpSettings cSettings = tcSettings::getSettings(cPath);
        QSpinBox cBox;
        // The default minimum of a spin box is 0 and would turn the -4 used further down into 0.
        cBox.setRange(-100, 100);
        cBox.setValue(3);
        // The stored text "a" is not a number, so the box has to keep its 3 and not fall to 0.
        cSettings->restoreSpinBox(&cBox, "letter");
        QCOMPARE(cBox.value(), 3);
        cSettings->restoreSpinBox(&cBox, "missing");
        QCOMPARE(cBox.value(), 3);
        // Restoring only reads; it must not create the key it failed to find.
        QVERIFY(!cSettings->contains(QStringLiteral("missing")));
        cSettings->restoreSpinBox(&cBox, "number");
        QCOMPARE(cBox.value(), 7);
        cBox.setObjectName(QStringLiteral("named"));
        // Without a key argument the object name serves as the key, here and in saveSpinBox().
        cSettings->restoreSpinBox(&cBox);
        QCOMPARE(cBox.value(), 11);
        cBox.setValue(-4);
        cSettings->saveSpinBox(&cBox);
        QCOMPARE(cSettings->value(QStringLiteral("named")).toInt(), -4);

        QDoubleSpinBox cReal;
        cReal.setValue(1.0);
        cSettings->restoreDoubleSpinBox(&cReal, "letter");
        QCOMPARE(cReal.value(), 1.0);
        cSettings->restoreDoubleSpinBox(&cReal, "real");
        QCOMPARE(cReal.value(), 2.5);
        // The default two decimals hold 4.25 exactly, so the comparison is not disturbed by
        // rounding.
        cReal.setValue(4.25);
        cSettings->saveDoubleSpinBox(&cReal, "savedReal");
        QCOMPARE(cSettings->value(QStringLiteral("savedReal")).toDouble(), 4.25);
    }

    void actionHelpers()
    {
        const QString cPath = writeIni("[General]\nshowGrid=true\n");
        tpSettings cSettings = tcSettings::getSettings(cPath);
        QAction cPlain(QStringLiteral("plain"));
        cPlain.setObjectName(QStringLiteral("plain"));
        // This action is not checkable and so has no state worth keeping: saving it must not
        // create a key.
        cSettings->saveChecked(&cPlain);
        QVERIFY(!cSettings->contains(QStringLiteral("plain")));

        QAction cGrid(QStringLiteral("grid"));
        cGrid.setCheckable(true);
        cGrid.setObjectName(QStringLiteral("showGrid"));
        // A new action starts unchecked, so the checked state can only come from the file, found
        // by object name.
        cSettings->restoreChecked(&cGrid);
        QVERIFY(cGrid.isChecked());
        cSettings->restoreChecked(&cGrid, "missing");
        QVERIFY(cGrid.isChecked());
        cGrid.setChecked(false);
        cSettings->saveChecked(&cGrid, "gridState");
        QCOMPARE(cSettings->value(QStringLiteral("gridState")).toBool(), false);
        // A missing key would also read as false above, so only this line proves that the
        // unchecked state was written.
        QVERIFY(cSettings->contains(QStringLiteral("gridState")));
    }
};

// The spin boxes are widgets and need a full application object, so the guiless main would not do
// here.
QTEST_MAIN(tst_Settings)
#include "tst_settings.moc"

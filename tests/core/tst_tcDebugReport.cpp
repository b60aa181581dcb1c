/*
 * Builds debug report archives from a small known set of files and has a separate Python script
 * compare each zip with expectations passed as JSON. init() rewrites the settings, data and log
 * files and makes a new window before every test, so a test may change them freely. Constructing a
 * report reserves the archive's name; the first fileName() call writes the archive and returns its
 * path, or an empty string after a failure. Message boxes are collected in mcBoxes, so tests can
 * check which failure was reported and how often.
 */
#include "core/tcDebugReport.h"
#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "core/tnBuildInfo.h"
#include "core/tnMessageBoxes.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>
#include "tnBoxAnswerer.h"

namespace
{
// The checks return from this helper alone: on failure the test is marked as failed, but the
// caller runs on.
void writeFile(const QString &arPath, const QByteArray &arBytes)
{
    QFile cFile(arPath);
    QVERIFY2(cFile.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(arPath));
    QCOMPARE(cFile.write(arBytes), qint64(arBytes.size()));
}

QByteArray readFile(const QString &arPath)
{
    QFile cFile(arPath);
    return cFile.open(QIODevice::ReadOnly) ? cFile.readAll() : QByteArray();
}

// Runs the independent reader on an archive; returns its output on failure.
QString checkArchive(const QString &arArchive, const QJsonObject &arExpect, const QString &arScratch)
{
    // Rewritten on each call, so a test can check several archives with the same scratch folder.
    const QString cExpectPath = arScratch + QStringLiteral("/expect.json");
    QFile cExpect(cExpectPath);
    if (!cExpect.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QStringLiteral("cannot write %1").arg(cExpectPath);
    cExpect.write(QJsonDocument(arExpect).toJson());
    // Closed before the script starts, so that the buffered JSON is on disk when the script reads
    // it.
    cExpect.close();
    QProcess cPython;
    // With stderr merged in, a Python traceback becomes part of the text that the test prints.
    cPython.setProcessChannelMode(QProcess::MergedChannels);
    cPython.start(QStringLiteral(RIZE4_PYTHON),
                  {QStringLiteral(RIZE4_TESTS_DIR "/core/debug_report_check.py"), arArchive, cExpectPath});
    // Also false when the process could not start. The limit is two minutes.
    if (!cPython.waitForFinished(120000))
        return QStringLiteral("python did not finish");
    const QString cOutput = QString::fromUtf8(cPython.readAll());
    // The exit code has a meaning after a normal exit but not after a crash, so the status is
    // tested first.
    if (cPython.exitStatus() != QProcess::NormalExit || cPython.exitCode() != 0)
        return cOutput;
    return QString();
}

QJsonArray names(const QStringList &arNames)
{
    return QJsonArray::fromStringList(arNames);
}

// JSON strings cannot hold arbitrary bytes, so file contents travel as base64: the bytes 01 02 00
// 03 become AQIAAw==.
QString b64(const QByteArray &arBytes)
{
    return QString::fromLatin1(arBytes.toBase64());
}
} // namespace

class tst_tcDebugReport : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void fullReport();
    void missingAndUnsetFilesAreLeftOut();
    void redaction_data();
    void redaction();
    void twoReportsInOneSecondGetTheirOwnArchives();
    void unopenableArchiveIsAFailure();
    void failedWriteLeavesNothingAndNoPath();
    void systemInputs();

private:
    tcDebugReport::tsInputs inputs() const;

    QTemporaryDir mcDir;
    QString mcConfig;
    QStringList mcBoxes;
    QWidget *mpWindow = nullptr;
};

void tst_tcDebugReport::initTestCase()
{
    QVERIFY(mcDir.isValid());
    mcConfig = mcDir.filePath(QStringLiteral("cfg"));
    QVERIFY(QDir().mkpath(mcConfig));
    // Has to come before the first getSettings() in the tests, so that they work on the qel.ini in
    // the temporary folder.
    tcSettings::setApplicationSettingsPath(mcConfig + QStringLiteral("/qel.ini"));
    tnTest::collectMessageBoxes(mcBoxes);
}

void tst_tcDebugReport::init()
{
    mcBoxes.clear();
    // The report has to create the folder again, and failedWriteLeavesNothingAndNoPath() can
    // expect it to be empty at the end.
    QDir(tcDebugReport::desktopFolder()).removeRecursively();
    QFile::remove(tcDebugReport::desktopFolder()); // a test may have put a file in its place
    // QSettings treats keys under [General] as keys without a group, so tests reach lensesFile and
    // curvettesFile by their bare names. The two password entries give fullReport() something that
    // must be gone from the archived copy.
    writeFile(mcConfig + QStringLiteral("/qel.ini"),
              "[General]\n"
              "lensesFile=" + QFile::encodeName(mcConfig) + "/lenses.ini\n"
              "curvettesFile=" + QFile::encodeName(mcConfig) + "/cuvettes.ini\n"
              "auditLogFilename=" + QFile::encodeName(mcConfig) + "/audit.log\n"
              "PasswordHash=\"$argon2id$v=19$m=65536,t=2,p=1$c2FsdHNhbHQ$aGFzaGhhc2g\"\n"
              "Password=@ByteArray(WZU3)\n"
              "configVersion=2020.12.2\n"
              "\n[zar]\naddress=127.0.0.1\nport=50000\n");
    writeFile(mcConfig + QStringLiteral("/lenses.ini"), "[LensA]\nct=0.1\n");
    writeFile(mcConfig + QStringLiteral("/cuvettes.ini"), "[Cuvette1]\nwindow=1.5\n");
    writeFile(mcConfig + QStringLiteral("/audit.log"), "17-Dec-2026 10:00:00 am,op,1,Startup - x\n");
    // The length is given because the data holds a zero byte; taken as a C string it would end
    // after two bytes.
    writeFile(mcConfig + QStringLiteral("/camera_calibration.dat"), QByteArray("\x01\x02\x00\x03", 4));
    writeFile(mcDir.filePath(QStringLiteral("rize4_2026-12-17-10-00-00.txt")), "line one\nline two\n");
    mpWindow = new QWidget;
    mpWindow->setFixedSize(320, 200);
    mpWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(mpWindow));
}

// QtTest calls this after a failed test too, so no window is left over when init() overwrites the
// pointer.
void tst_tcDebugReport::cleanup()
{
    delete mpWindow;
    mpWindow = nullptr;
}

tcDebugReport::tsInputs tst_tcDebugReport::inputs() const
{
    tcDebugReport::tsInputs cInputs;
    cInputs.mcCalibrationFile = mcConfig + QStringLiteral("/camera_calibration.dat");
    cInputs.mcLogFile = mcDir.filePath(QStringLiteral("rize4_2026-12-17-10-00-00.txt"));
    cInputs.mcBuildInfo = QStringLiteral("Revision: 3332\nLast Changed Date: 2020-12-02\n");
    cInputs.mcAboutText = QStringLiteral("<b>RIZe4</b> \u00fcber 2020.12.2");
    cInputs.mcModuleTable = QStringLiteral("<table cellspacing=10><tr><th>Module</th><th>Version</th></tr></table>");
    return cInputs;
}

void tst_tcDebugReport::fullReport()
{
    // A change not yet written by another settings object still goes into the copy.
    tpSettings cPending = tcSettings::getSettings();
    cPending->setValue(QStringLiteral("pendingKey"), QStringLiteral("pendingValue"));

    QString cPath;
    {
        // The inner scope destroys the report before the archive is examined, so the zip has to
        // outlast the object that made it.
        tcDebugReport cReport(mpWindow, inputs());
        QCOMPARE(cReport.parent(), mpWindow);
        cPath = cReport.fileName();
        QCOMPARE(cReport.fileName(), cPath);
    }
    QVERIFY(mcBoxes.isEmpty());
    QVERIFY(!cPath.isEmpty());
    const QRegularExpression cName(QStringLiteral("^qel_dbg_info_\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d\\.zip$"));
    QVERIFY2(cName.match(QFileInfo(cPath).fileName()).hasMatch(), qPrintable(cPath));
    QCOMPARE(QFileInfo(cPath).absolutePath(), QDir(tcDebugReport::desktopFolder()).absolutePath());
    QVERIFY(QDir::home().exists(QStringLiteral("Desktop")));

    QJsonObject cExpect;
    cExpect[QStringLiteral("names")] =
        names({"qel.ini", "camera_calibration.dat", "lenses.ini", "cuvettes.ini", "audit.log",
               "rize4_2026-12-17-10-00-00.txt", "screenshot.png", "svninfo.txt", "about.html", "modules.html"});
    QJsonObject cEqual;
    cEqual[QStringLiteral("camera_calibration.dat")] = b64(QByteArray("\x01\x02\x00\x03", 4));
    cEqual[QStringLiteral("lenses.ini")] = b64("[LensA]\nct=0.1\n");
    cEqual[QStringLiteral("audit.log")] = b64(readFile(mcConfig + QStringLiteral("/audit.log")));
    cEqual[QStringLiteral("rize4_2026-12-17-10-00-00.txt")] = b64("line one\nline two\n");
    cEqual[QStringLiteral("svninfo.txt")] = b64("Revision: 3332\nLast Changed Date: 2020-12-02\n");
    // The literal is split after \xfc because a hex escape takes in every hex digit that follows,
    // and b and e are hex digits.
    cEqual[QStringLiteral("about.html")] = b64(QByteArray("<b>RIZe4</b> \xfc" "ber 2020.12.2"));
    cEqual[QStringLiteral("modules.html")] = b64(inputs().mcModuleTable.toLatin1());
    cExpect[QStringLiteral("equal")] = cEqual;
    // Key names and pieces of the values are both searched for, so a line that lost its key but
    // kept its hash would fail as well.
    cExpect[QStringLiteral("absent")] = QJsonObject{{"qel.ini", QJsonArray{"PasswordHash", "Password=", "argon2id", "WZU3"}}};
    cExpect[QStringLiteral("present")] =
        QJsonObject{{"qel.ini", QJsonArray{"lensesFile=", "configVersion=2020.12.2", "[zar]", "address=127.0.0.1",
                                           "pendingKey=pendingValue"}}};
    cExpect[QStringLiteral("png")] = QJsonObject{{"screenshot.png", QJsonArray{320, 200}}};
    const QString cFailure = checkArchive(cPath, cExpect, mcDir.path());
    QVERIFY2(cFailure.isEmpty(), qPrintable(cFailure));

    // The settings file itself keeps its password.
    QVERIFY(readFile(mcConfig + QStringLiteral("/qel.ini")).contains("PasswordHash"));
    // Nothing left in the temporary folder.
    QVERIFY(!QFile::exists(QDir::tempPath() + QStringLiteral("/screenshot.png")));
}

// Members drop out in four ways: curvettesFile is unset, the lenses and calibration paths lead to
// no file, the log path is empty, and a null parent leaves no window to capture. Five of the ten
// members remain, and no message box appears.
void tst_tcDebugReport::missingAndUnsetFilesAreLeftOut()
{
    tpSettings cSettings = tcSettings::getSettings();
    cSettings->remove(QStringLiteral("curvettesFile"));
    cSettings->setValue(QStringLiteral("lensesFile"), mcConfig + QStringLiteral("/no_such_file.ini"));
    // Puts the changes into qel.ini itself, so the report sees them whether it reads the file or a
    // settings object.
    cSettings->sync();
    tcDebugReport::tsInputs cInputs = inputs();
    cInputs.mcLogFile.clear(); // no rotator, no log file
    cInputs.mcCalibrationFile = mcConfig + QStringLiteral("/missing.dat");
    tcDebugReport cReport(nullptr, cInputs);
    const QString cPath = cReport.fileName();
    QVERIFY(!cPath.isEmpty());
    QVERIFY(mcBoxes.isEmpty());
    QJsonObject cExpect;
    cExpect[QStringLiteral("names")] = names({"qel.ini", "audit.log", "svninfo.txt", "about.html", "modules.html"});
    const QString cFailure = checkArchive(cPath, cExpect, mcDir.path());
    QVERIFY2(cFailure.isEmpty(), qPrintable(cFailure));
}

void tst_tcDebugReport::redaction_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QByteArray>("expected");
    // All three keys go, whether the value is quoted, wrapped or bare; the group header and the
    // unrelated key stay as they were.
    QTest::newRow("root keys") << QByteArray("[General]\nPasswordHash=\"$argon2id$v=19$x\"\nPassword=@ByteArray(abc)\n"
                                             "InitialPasswordHash=$argon2id$y\nkeep=1\n")
                               << QByteArray("[General]\nkeep=1\n");
    // Spaces before the key and around the equals sign do not hide it, and the remaining lines
    // keep their CRLF endings.
    QTest::newRow("CRLF and spaces") << QByteArray("[General]\r\n  Password = x\r\nkeep=1\r\n")
                                     << QByteArray("[General]\r\nkeep=1\r\n");
    // A longer key that ends in Password counts as well, also outside [General].
    QTest::newRow("in a group") << QByteArray("[Device]\nadminPassword=x\nport=3\n") << QByteArray("[Device]\nport=3\n");
    // Here the value decides: the key has no password in its name, but the text starts with
    // $argon2id. The last line has no newline and gains none.
    QTest::newRow("hash under another key") << QByteArray("a=1\nsecret=$argon2id$v=19$m\nb=2")
                                            << QByteArray("a=1\nb=2");
    // A backslash at the end of a line continues the value, so dropping the first line alone would
    // leave cd, the rest of the password, in the copy.
    QTest::newRow("continued value") << QByteArray("Password=ab\\\ncd\nnext=1\n") << QByteArray("next=1\n");
    // The word is looked for in the key; after the equals sign it does not count.
    QTest::newRow("value naming a password is kept") << QByteArray("hint=Password is on the sheet\n")
                                                     << QByteArray("hint=Password is on the sheet\n");
}

void tst_tcDebugReport::redaction()
{
    QFETCH(QByteArray, ini);
    QFETCH(QByteArray, expected);
    QCOMPARE(tcDebugReport::redactedSettings(ini), expected);
}

void tst_tcDebugReport::twoReportsInOneSecondGetTheirOwnArchives()
{
    // Both made before either is written: the names are reserved at construction.
    tcDebugReport cFirst(nullptr, inputs());
    // The time in the file name goes down to seconds, so two reports made back to back can get the
    // same stamp and need something more to tell them apart.
    tcDebugReport cSecond(nullptr, inputs());
    const QString cPathA = cFirst.fileName();
    const QString cPathB = cSecond.fileName();
    QVERIFY(!cPathA.isEmpty());
    QVERIFY(!cPathB.isEmpty());
    QVERIFY(cPathA != cPathB);
    QJsonObject cExpect;
    cExpect[QStringLiteral("names")] =
        names({"qel.ini", "camera_calibration.dat", "lenses.ini", "cuvettes.ini", "audit.log",
               "rize4_2026-12-17-10-00-00.txt", "svninfo.txt", "about.html", "modules.html"});
    for (const QString &rPath : {cPathA, cPathB}) {
        const QString cFailure = checkArchive(rPath, cExpect, mcDir.path());
        QVERIFY2(cFailure.isEmpty(), qPrintable(cFailure));
    }
}

void tst_tcDebugReport::unopenableArchiveIsAFailure()
{
    // A plain file where the desktop folder should be.
    writeFile(tcDebugReport::desktopFolder(), "not a folder");
    tcDebugReport cReport(mpWindow, inputs());
    // The box appears during construction, before the path is asked for; the later fileName() call
    // must not add a second one.
    QCOMPARE(mcBoxes.size(), 1);
    QVERIFY2(mcBoxes.first().startsWith(QStringLiteral("There was an error trying to open the report file\n")),
             qPrintable(mcBoxes.first()));
    QVERIFY(cReport.fileName().isEmpty());
    QVERIFY(!cReport.errorText().isEmpty());
    QCOMPARE(mcBoxes.size(), 1);
}

void tst_tcDebugReport::failedWriteLeavesNothingAndNoPath()
{
    const QString cLog = inputs().mcLogFile;
    writeFile(cLog, QByteArray(100000, 'L'));
    tcDebugReport cReport(mpWindow, inputs());
    // The log file loses its content before the archive is written: its member cannot be completed.
    QFile cTruncate(cLog);
    // ReadWrite opens the file without emptying it; resize() then cuts the 100000 bytes to 10.
    QVERIFY(cTruncate.open(QIODevice::ReadWrite));
    QVERIFY(cTruncate.resize(10));
    cTruncate.close();

    QVERIFY(cReport.fileName().isEmpty());
    // The single box speaks of writing, not of opening, so construction went through quietly and
    // the failure came from fileName().
    QCOMPARE(mcBoxes.size(), 1);
    QVERIFY2(mcBoxes.first().startsWith(QStringLiteral("There was an error writing the zip archive\n")),
             qPrintable(mcBoxes.first()));
    // A failed report stays failed: asking again gives an empty path, not a second attempt that
    // succeeds.
    QVERIFY(cReport.fileName().isEmpty());
    // Neither the archive nor a partial or reserved file is left.
    QCOMPARE(QDir(tcDebugReport::desktopFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
}

void tst_tcDebugReport::systemInputs()
{
    const tcDebugReport::tsInputs cInputs = tcDebugReport::systemInputs();
    // No path is passed in, so it has to come from the one set in initTestCase().
    QCOMPARE(cInputs.mcSettingsFile, mcConfig + QStringLiteral("/qel.ini"));
    QVERIFY(cInputs.mcLogFile.isEmpty()); // no log rotator in this test
    QVERIFY(cInputs.mcModuleTable.startsWith(QStringLiteral("<table")));
    QVERIFY(cInputs.mcModuleTable.contains(QStringLiteral("libzip")));
    // The text has to match the build information exactly, and the check after it keeps two empty
    // strings from passing as equal.
    QCOMPARE(cInputs.mcBuildInfo, tnSystem::buildInformation());
    QVERIFY(!cInputs.mcBuildInfo.isEmpty());
    tcPlatformData::shutdown();
}

QTEST_MAIN(tst_tcDebugReport)
#include "tst_tcDebugReport.moc"

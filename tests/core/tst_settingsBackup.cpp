// Settings file backup: the archive holds the file's bytes including unsynced changes, never
// overwrites an archive, and failures are audited as failures. Around a change, the file is archived (as it
// was before) and audited only when it changed.
#include "core/tcEventLog.h"
#include "core/tcSettings.h"
#include "core/tnMessageBoxes.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include "tnTestFiles.h"
#include "tnBoxAnswerer.h"

namespace
{
using tnTestFiles::tmpDir;
using tnTestFiles::readAll;
// A log that ends in a newline splits into its lines plus one empty part, so the empty parts at
// the end are dropped first: "a\nb\n" gives a, b and "", and the result is b. A log with no text
// gives an empty array.
QByteArray lastLine(const QString &arPath)
{
    QList<QByteArray> cLines = readAll(arPath).split('\n');
    while (!cLines.isEmpty() && cLines.last().isEmpty())
        cLines.removeLast();
    return cLines.isEmpty() ? QByteArray() : cLines.last();
}

// Plain files only, sorted by name; a folder that does not exist gives an empty list.
QStringList archives(const QString &arFolder)
{
    return QDir(arFolder).entryList(QDir::Files, QDir::Name);
}
} // namespace

// The slots run in the order declared and share one settings file, archive folder and audit log.
// backupHoldsUnsyncedChanges() expects exactly one archive, so it has to run before
// sameSecondBackupsGetTheirOwnNames() fills the folder.
class tst_SettingsBackup : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void backupHoldsUnsyncedChanges();
    void sameSecondBackupsGetTheirOwnNames();
    void missingFileFailsAndIsAuditedAsFailure();
    void uncreatableArchiveFolderFails();
    void changeArchivedOnlyWhenTheFileChanged_data();
    void changeArchivedOnlyWhenTheFileChanged();

private:
    QString mcIni;
    // Where backupIniFile() puts the copies of mcIni: a folder beside that file. The tests on
    // other settings files expect an ini_archive beside those instead.
    QString mcArchive;
    // One log for all tests, also those that work on a settings file of their own.
    QString mcAudit;
};

void tst_SettingsBackup::initTestCase()
{
    QVERIFY(QDir().mkpath(tmpDir() + QStringLiteral("/cfg")));
    mcIni = tmpDir() + QStringLiteral("/cfg/qel.ini");
    mcArchive = tmpDir() + QStringLiteral("/cfg/ini_archive");
    mcAudit = tmpDir() + QStringLiteral("/audit.log");
    // Set before the first getSettings() without a path, so that the calls without one work on
    // this test file.
    tcSettings::setApplicationSettingsPath(mcIni);
    QVERIFY(QFile(mcAudit).open(QIODevice::WriteOnly));
    {
        tpSettings cSettings = tcSettings::getSettings();
        cSettings->setValue(QStringLiteral("auditLogFilename"), mcAudit);
        cSettings->setValue(QStringLiteral("zar/port"), 50000);
    }
    // The log is first asked for after auditLogFilename is stored, because the tests read its
    // lines from mcAudit.
    tcEventLog::instance();
    // Any box here would be a fault; fail loudly instead of hanging.
    tnTest::setMessageBoxAnswerer([](QMessageBox &arBox) {
        QFAIL(qPrintable(QStringLiteral("unexpected box: ") + arBox.text()));
        arBox.reject();
    });
}

void tst_SettingsBackup::backupHoldsUnsyncedChanges()
{
    tpSettings cSettings = tcSettings::getSettings();
    cSettings->setValue(QStringLiteral("instrument/ID"), QStringLiteral("RIZ-0042"));
    // Without this check the test would prove nothing: a value already on disk would reach the
    // archive even if the backup wrote no pending changes.
    QVERIFY(!readAll(mcIni).contains("RIZ-0042")); // still only in memory

    QVERIFY(tcSettings::backupIniFile(cSettings));
    const QStringList cFiles = archives(mcArchive);
    QCOMPARE(cFiles.size(), 1);
    // Date and time, with no number behind them, since no earlier archive holds the name.
    QVERIFY2(QRegularExpression(QStringLiteral("^qel_\\d{8}_\\d{6}\\.ini$")).match(cFiles.first()).hasMatch(),
             qPrintable(cFiles.first()));
    const QString cCopy = mcArchive + QLatin1Char('/') + cFiles.first();
    // The copy equals the settings file as it is after the call, and the reader below finds the
    // new ID in it, so the backup must have written the pending change to the settings file itself
    // too.
    QCOMPARE(readAll(cCopy), readAll(mcIni));
    QSettings cReader(cCopy, QSettings::IniFormat);
    QCOMPARE(cReader.value(QStringLiteral("instrument/ID")).toString(), QStringLiteral("RIZ-0042"));
    QCOMPARE(cReader.value(QStringLiteral("zar/port")).toInt(), 50000);

    // Drops the first two comma-separated fields of the line and compares all the rest, including
    // any comma in the path.
    QCOMPARE(QString::fromUtf8(lastLine(mcAudit)).section(QLatin1Char(','), 2),
             QStringLiteral("26,Settings file Changed - Settings archived to %1").arg(cCopy));
}

void tst_SettingsBackup::sameSecondBackupsGetTheirOwnNames()
{
    // Archives already taken for this second and the next ones: whichever second the backup falls
    // into, its name is taken.
    QVERIFY(QDir().mkpath(mcArchive));
    const QDateTime cNow = QDateTime::currentDateTime();
    QStringList cTaken;
    // Five names, from the current second to four seconds later, so both backups below meet a
    // taken name as long as they run within that time.
    for (int n = 0; n < 5; ++n) {
        const QString cName = QStringLiteral("qel_%1.ini").arg(cNow.addSecs(n).toString(QStringLiteral("yyyyMMdd_HHmmss")));
        QFile cFile(mcArchive + QLatin1Char('/') + cName);
        QVERIFY(cFile.open(QIODevice::WriteOnly));
        cFile.write("old archive\n");
        cTaken << cName;
    }
    // Also holds the archive left by the previous test, so that only names made by the two backups
    // remain in cNew.
    const QStringList cBefore = archives(mcArchive);

    tcSettings::getSettings()->setValue(QStringLiteral("instrument/ID"), QStringLiteral("RIZ-0043"));
    QVERIFY(tcSettings::backupIniFile());
    // Nothing was set since the first call, yet a second archive is expected: backupIniFile()
    // copies on each call, unlike tcSettingsArchive, which looks for a change first.
    QVERIFY(tcSettings::backupIniFile());

    QStringList cNew = archives(mcArchive);
    for (const QString &rName : cBefore)
        cNew.removeAll(rName);
    QCOMPARE(cNew.size(), 2);
    for (const QString &rName : cNew) {
        QVERIFY2(QRegularExpression(QStringLiteral("^qel_\\d{8}_\\d{6}(_\\d+)?\\.ini$")).match(rName).hasMatch(),
                 qPrintable(rName));
        // Both copies equal the current file because no value changes between the two backups.
        QCOMPARE(readAll(mcArchive + QLatin1Char('/') + rName), readAll(mcIni));
    }
    for (const QString &rName : cTaken)
        QCOMPARE(readAll(mcArchive + QLatin1Char('/') + rName), QByteArray("old archive\n"));
    QVERIFY(lastLine(mcAudit).contains(",26,Settings file Changed - Settings archived to " + mcArchive.toUtf8() + "/qel_"));
}

void tst_SettingsBackup::missingFileFailsAndIsAuditedAsFailure()
{
    // The folder "fresh" is not created and no value is set, so there is no settings file to copy.
    const QString cIni = tmpDir() + QStringLiteral("/fresh/qel.ini");
    tpSettings cSettings = tcSettings::getSettings(cIni);
    // Announced before the call that warns. It is also a check: the test fails if the warning does
    // not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Backup failed")));
    QVERIFY(!tcSettings::backupIniFile(cSettings));
    const QByteArray cLine = lastLine(mcAudit);
    QVERIFY2(cLine.contains(",26,Settings file Changed - "), cLine.constData());
    QVERIFY2(!cLine.contains("Settings archived to"), cLine.constData());
    // The failure line still names the archive that was to be made, so the log tells which backup
    // is lacking.
    QVERIFY2(cLine.contains(tmpDir().toUtf8() + "/fresh/ini_archive/qel_"), cLine.constData());
    QVERIFY2(cLine.contains("FAILED"), cLine.constData());
}

void tst_SettingsBackup::uncreatableArchiveFolderFails()
{
    QVERIFY(QDir().mkpath(tmpDir() + QStringLiteral("/blocked")));
    const QString cIni = tmpDir() + QStringLiteral("/blocked/qel.ini");
    // The plain file takes the name that the archive folder needs, so the folder cannot be
    // created.
    QVERIFY(QFile(tmpDir() + QStringLiteral("/blocked/ini_archive")).open(QIODevice::WriteOnly)); // a file, not a folder
    tpSettings cSettings = tcSettings::getSettings(cIni);
    cSettings->setValue(QStringLiteral("k"), 1);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Backup failed")));
    QVERIFY(!tcSettings::backupIniFile(cSettings));
    QVERIFY(lastLine(mcAudit).contains("FAILED"));
    QVERIFY(QFileInfo(cIni).isFile()); // the settings themselves were still written
}

void tst_SettingsBackup::changeArchivedOnlyWhenTheFileChanged_data()
{
    QTest::addColumn<QVariant>("value"); // written to "zar/port" during the change; null: nothing written
    QTest::addColumn<bool>("blocked");   // the archive folder cannot be made
    QTest::newRow("nothing written") << QVariant() << false;
    // Separates a write from a change: setValue() is called, but the file's content stays the
    // same.
    QTest::newRow("the same value written again") << QVariant(50000) << false;
    QTest::newRow("a new value") << QVariant(50001) << false;
    QTest::newRow("a new value, no archive folder") << QVariant(50002) << true;
}

void tst_SettingsBackup::changeArchivedOnlyWhenTheFileChanged()
{
    QFETCH(QVariant, value);
    QFETCH(bool, blocked);
    // The row's name becomes part of the folder, as in "change_a_new_value", so each row starts
    // with its own settings file and no archives from another row.
    const QString cFolder = tmpDir() + QStringLiteral("/change_") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_');
    QVERIFY(QDir().mkpath(cFolder));
    if (blocked)
        QVERIFY(QFile(cFolder + QStringLiteral("/ini_archive")).open(QIODevice::WriteOnly)); // a file, not a folder
    const QString cIni = cFolder + QStringLiteral("/qel.ini");
    tpSettings cSettings = tcSettings::getSettings(cIni);
    cSettings->setValue(QStringLiteral("zar/port"), 50000);
    // Puts port 50000 on disk, so that cBefore holds a real earlier state to compare the archive
    // with.
    cSettings->sync();
    const QByteArray cBefore = readAll(cIni);
    const QByteArray cAuditBefore = readAll(mcAudit);
    // Only 50001 and 50002 count as changes; the null value and a repeated 50000 do not.
    const bool bChanged = value.isValid() && value.toInt() != 50000;
    bool bFinished = false;
    {
        // Created before the new value is set, since the archive must hold the state from before
        // the change.
        tcSettingsArchive cChange(cSettings);
        if (value.isValid())
            cSettings->setValue(QStringLiteral("zar/port"), value);
        if (blocked)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Backup failed")));
        bFinished = cChange.finish();
    }
    // Having nothing to archive is a success too: finish() returns false only in the blocked row.
    QCOMPARE(bFinished, !blocked);
    // Only the text added to the log during the change; earlier tests have left lines of their
    // own.
    const QByteArray cNewLines = readAll(mcAudit).mid(cAuditBefore.size());
    if (!bChanged) {
        QVERIFY2(cNewLines.isEmpty(), cNewLines.constData());
        // An unchanged file must not even leave an empty archive folder behind.
        QVERIFY(!QFileInfo::exists(cFolder + QStringLiteral("/ini_archive")));
        return;
    }
    // One line in all, read after cChange is gone, so neither finish() nor the end of the object
    // may add a second.
    QCOMPARE(cNewLines.count('\n'), 1);
    if (blocked) {
        // The failure text says "archive to" where the success text says "archived to", so a
        // search for successes does not find it.
        QVERIFY2(cNewLines.contains(",26,Settings file Changed - Settings archive to ") && cNewLines.contains("FAILED"),
                 cNewLines.constData());
        return;
    }
    const QStringList cFiles = archives(cFolder + QStringLiteral("/ini_archive"));
    QCOMPARE(cFiles.size(), 1);
    const QString cCopy = cFolder + QStringLiteral("/ini_archive/") + cFiles.first();
    QCOMPARE(readAll(cCopy), cBefore); // the file as it was before the change
    QVERIFY(cNewLines.endsWith(",26,Settings file Changed - Settings archived to " + cCopy.toUtf8() + "\n"));
}

// Starts a full application rather than a guiless one, because the answerer set in initTestCase()
// deals with message boxes, which are widgets.
QTEST_MAIN(tst_SettingsBackup)
#include "tst_settingsBackup.moc"

// Settings file backup: the archive holds the file's bytes including unsynced changes, never
// overwrites an archive, and failures are audited as failures.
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
QByteArray lastLine(const QString &arPath)
{
    QList<QByteArray> cLines = readAll(arPath).split('\n');
    while (!cLines.isEmpty() && cLines.last().isEmpty())
        cLines.removeLast();
    return cLines.isEmpty() ? QByteArray() : cLines.last();
}

QStringList archives(const QString &arFolder)
{
    return QDir(arFolder).entryList(QDir::Files, QDir::Name);
}
} // namespace

class tst_SettingsBackup : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void backupHoldsUnsyncedChanges();
    void sameSecondBackupsGetTheirOwnNames();
    void missingFileFailsAndIsAuditedAsFailure();
    void uncreatableArchiveFolderFails();

private:
    QString mcIni;
    QString mcArchive;
    QString mcAudit;
};

void tst_SettingsBackup::initTestCase()
{
    QVERIFY(QDir().mkpath(tmpDir() + QStringLiteral("/cfg")));
    mcIni = tmpDir() + QStringLiteral("/cfg/qel.ini");
    mcArchive = tmpDir() + QStringLiteral("/cfg/ini_archive");
    mcAudit = tmpDir() + QStringLiteral("/audit.log");
    tcSettings::setApplicationSettingsPath(mcIni);
    QVERIFY(QFile(mcAudit).open(QIODevice::WriteOnly));
    {
        tpSettings cSettings = tcSettings::getSettings();
        cSettings->setValue(QStringLiteral("auditLogFilename"), mcAudit);
        cSettings->setValue(QStringLiteral("zar/port"), 50000);
    }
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
    QVERIFY(!readAll(mcIni).contains("RIZ-0042")); // still only in memory

    QVERIFY(tcSettings::backupIniFile(cSettings));
    const QStringList cFiles = archives(mcArchive);
    QCOMPARE(cFiles.size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^qel_\\d{8}_\\d{6}\\.ini$")).match(cFiles.first()).hasMatch(),
             qPrintable(cFiles.first()));
    const QString cCopy = mcArchive + QLatin1Char('/') + cFiles.first();
    QCOMPARE(readAll(cCopy), readAll(mcIni));
    QSettings cReader(cCopy, QSettings::IniFormat);
    QCOMPARE(cReader.value(QStringLiteral("instrument/ID")).toString(), QStringLiteral("RIZ-0042"));
    QCOMPARE(cReader.value(QStringLiteral("zar/port")).toInt(), 50000);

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
    for (int n = 0; n < 5; ++n) {
        const QString cName = QStringLiteral("qel_%1.ini").arg(cNow.addSecs(n).toString(QStringLiteral("yyyyMMdd_HHmmss")));
        QFile cFile(mcArchive + QLatin1Char('/') + cName);
        QVERIFY(cFile.open(QIODevice::WriteOnly));
        cFile.write("old archive\n");
        cTaken << cName;
    }
    const QStringList cBefore = archives(mcArchive);

    tcSettings::getSettings()->setValue(QStringLiteral("instrument/ID"), QStringLiteral("RIZ-0043"));
    QVERIFY(tcSettings::backupIniFile());
    QVERIFY(tcSettings::backupIniFile());

    QStringList cNew = archives(mcArchive);
    for (const QString &rName : cBefore)
        cNew.removeAll(rName);
    QCOMPARE(cNew.size(), 2);
    for (const QString &rName : cNew) {
        QVERIFY2(QRegularExpression(QStringLiteral("^qel_\\d{8}_\\d{6}(_\\d+)?\\.ini$")).match(rName).hasMatch(),
                 qPrintable(rName));
        QCOMPARE(readAll(mcArchive + QLatin1Char('/') + rName), readAll(mcIni));
    }
    for (const QString &rName : cTaken)
        QCOMPARE(readAll(mcArchive + QLatin1Char('/') + rName), QByteArray("old archive\n"));
    QVERIFY(lastLine(mcAudit).contains(",26,Settings file Changed - Settings archived to " + mcArchive.toUtf8() + "/qel_"));
}

void tst_SettingsBackup::missingFileFailsAndIsAuditedAsFailure()
{
    const QString cIni = tmpDir() + QStringLiteral("/fresh/qel.ini");
    tpSettings cSettings = tcSettings::getSettings(cIni);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Backup failed")));
    QVERIFY(!tcSettings::backupIniFile(cSettings));
    const QByteArray cLine = lastLine(mcAudit);
    QVERIFY2(cLine.contains(",26,Settings file Changed - "), cLine.constData());
    QVERIFY2(!cLine.contains("Settings archived to"), cLine.constData());
    QVERIFY2(cLine.contains(tmpDir().toUtf8() + "/fresh/ini_archive/qel_"), cLine.constData());
    QVERIFY2(cLine.contains("FAILED"), cLine.constData());
}

void tst_SettingsBackup::uncreatableArchiveFolderFails()
{
    QVERIFY(QDir().mkpath(tmpDir() + QStringLiteral("/blocked")));
    const QString cIni = tmpDir() + QStringLiteral("/blocked/qel.ini");
    QVERIFY(QFile(tmpDir() + QStringLiteral("/blocked/ini_archive")).open(QIODevice::WriteOnly)); // a file, not a folder
    tpSettings cSettings = tcSettings::getSettings(cIni);
    cSettings->setValue(QStringLiteral("k"), 1);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Backup failed")));
    QVERIFY(!tcSettings::backupIniFile(cSettings));
    QVERIFY(lastLine(mcAudit).contains("FAILED"));
    QVERIFY(QFileInfo(cIni).isFile()); // the settings themselves were still written
}

QTEST_MAIN(tst_SettingsBackup)
#include "tst_settingsBackup.moc"

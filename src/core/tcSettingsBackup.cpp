// tcSettings::backupIniFile and tcSettingsArchive: archive copies of the settings file, audited as changes.
#include "core/tcSettings.h"

#include "core/tcEventLog.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>

namespace
{
// Writes arBytes (the file's bytes; a null array copies the file itself) as a new archive beside the settings
// file and audits it (event 26) as archived or as failed. False when no archive was written.
bool archive(const QString &arSource, const QByteArray *apBytes)
{
    const QString cFolder = QFileInfo(arSource).absolutePath() + QStringLiteral("/ini_archive");
    const QString cStamp = QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("yyyyMMdd_HHmmss"));
    QString cReason;
    QString cArchive = cFolder + QStringLiteral("/qel_%1.ini").arg(cStamp);
    bool bCopied = false;
    if (!apBytes && !QFileInfo(arSource).isFile()) {
        cReason = QStringLiteral("the settings file does not exist");
    } else if (!QDir().mkpath(cFolder)) {
        cReason = QStringLiteral("the archive folder cannot be created");
    } else {
        // Archives are never overwritten: a second backup within the same second takes the next free name.
        for (int n = 2; QFileInfo::exists(cArchive) && n < 1000; ++n)
            cArchive = cFolder + QStringLiteral("/qel_%1_%2.ini").arg(cStamp).arg(n);
        if (apBytes) {
            QSaveFile cFile(cArchive);
            bCopied = cFile.open(QIODevice::WriteOnly) && cFile.write(*apBytes) == apBytes->size() && cFile.commit();
            if (!bCopied)
                cReason = cFile.errorString();
        } else {
            QFile cFile(arSource);
            bCopied = cFile.copy(cArchive);
            if (!bCopied)
                cReason = cFile.errorString();
        }
    }

    qInfo() << "tcSettings::backupIniFile" << "Backup INI" << arSource << "to" << cArchive << "returned" << bCopied;
    if (bCopied) {
        tcEventLog::log(tcEventLog::SettingsFileChanged, QStringLiteral("Settings archived to %1").arg(cArchive));
    } else {
        qWarning() << "tcSettings::backupIniFile" << "Backup failed:" << cReason;
        tcEventLog::log(tcEventLog::SettingsFileChanged,
                        QStringLiteral("Settings archive to %1 FAILED: %2").arg(cArchive, cReason));
    }
    return bCopied;
}

// The file's bytes after the settings object's pending changes reached it; a null array when there is no file.
QByteArray syncedBytes(const tpSettings &apSettings)
{
    apSettings->sync();
    if (apSettings->status() == QSettings::AccessError)
        qWarning() << "tcSettings::backupIniFile" << "Pending changes could not be written to" << apSettings->fileName();
    QFile cFile(apSettings->fileName());
    if (!cFile.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray cBytes = cFile.readAll();
    // An empty file and no file differ.
    if (cBytes.isNull())
        cBytes = QByteArray("");
    return cBytes;
}
} // namespace

bool tcSettings::backupIniFile(const tpSettings &apSettings)
{
    const tpSettings cSettings = apSettings ? apSettings : getSettings();
    // Pending changes of this object (and of every other object over the file) reach the disk first.
    cSettings->sync();
    if (cSettings->status() == QSettings::AccessError)
        qWarning() << "tcSettings::backupIniFile" << "Pending changes could not be written to" << cSettings->fileName();
    return archive(cSettings->fileName(), nullptr);
}

tcSettingsArchive::tcSettingsArchive(const tpSettings &apSettings)
    : mpSettings(apSettings ? apSettings : tcSettings::getSettings()), mcBefore(syncedBytes(mpSettings))
{
}

tcSettingsArchive::~tcSettingsArchive()
{
    finish();
}

bool tcSettingsArchive::finish()
{
    if (mbFinished)
        return mbArchived;
    mbFinished = true;
    const QByteArray cAfter = syncedBytes(mpSettings);
    // Nothing changed (a rewrite of the same bytes included): nothing to archive, nothing to audit.
    if (cAfter == mcBefore && cAfter.isNull() == mcBefore.isNull()) {
        mbArchived = true;
        return true;
    }
    mbArchived = mcBefore.isNull() ? archive(mpSettings->fileName(), nullptr) : archive(mpSettings->fileName(), &mcBefore);
    return mbArchived;
}

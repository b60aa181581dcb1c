// tcSettings::backupIniFile: archive copy of the settings file before a confirmed change.
#include "core/tcSettings.h"

#include "core/tcEventLog.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

bool tcSettings::backupIniFile(const tpSettings &apSettings)
{
    const tpSettings cSettings = apSettings ? apSettings : getSettings();
    // Pending changes of this object (and of every other object over the file) reach the disk first.
    cSettings->sync();
    const QString cSource = cSettings->fileName();
    const QString cFolder = QFileInfo(cSource).absolutePath() + QStringLiteral("/ini_archive");
    const QString cStamp = QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("yyyyMMdd_HHmmss"));

    QString cReason;
    QString cArchive = cFolder + QStringLiteral("/qel_%1.ini").arg(cStamp);
    bool bCopied = false;
    if (cSettings->status() == QSettings::AccessError)
        qWarning() << "tcSettings::backupIniFile" << "Pending changes could not be written to" << cSource;
    if (!QFileInfo(cSource).isFile()) {
        cReason = QStringLiteral("the settings file does not exist");
    } else if (!QDir().mkpath(cFolder)) {
        cReason = QStringLiteral("the archive folder cannot be created");
    } else {
        // Archives are never overwritten: a second backup within the same second takes the next free name.
        for (int n = 2; QFileInfo::exists(cArchive) && n < 1000; ++n)
            cArchive = cFolder + QStringLiteral("/qel_%1_%2.ini").arg(cStamp).arg(n);
        QFile cFile(cSource);
        bCopied = cFile.copy(cArchive);
        if (!bCopied)
            cReason = cFile.errorString();
    }

    qInfo() << "tcSettings::backupIniFile" << "Backup INI" << cSource << "to" << cArchive << "returned" << bCopied;
    if (bCopied) {
        tcEventLog::log(tcEventLog::SettingsFileChanged, QStringLiteral("Settings archived to %1").arg(cArchive));
    } else {
        qWarning() << "tcSettings::backupIniFile" << "Backup failed:" << cReason;
        tcEventLog::log(tcEventLog::SettingsFileChanged,
                        QStringLiteral("Settings archive to %1 FAILED: %2").arg(cArchive, cReason));
    }
    return bCopied;
}

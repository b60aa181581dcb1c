// The runtime program: fixes the settings file, installs logging with its daily log file, reads the settings and
// exits. The full start-up (user check, splash, main window) builds on this.
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <memory>

#include "core/tcDebugSource.h"
#include "core/tcLogRotator.h"
#include "core/tcSettings.h"
#include "core/tnSystem.h"

int main(int argc, char *argv[])
{
    const QString cDataRoot = tnSystem::dataRootPath();
    QDir().mkpath(cDataRoot);
    const QString cBaseName = QFileInfo(QString::fromLocal8Bit(argc > 0 ? argv[0] : "rize4")).baseName();

    // From here every log line reaches stderr; the file follows once the log folder is known.
    auto pRotator = std::make_unique<tcLogRotator>(true);

    QString cIniFile = cDataRoot + QStringLiteral("/%1.ini").arg(QStringLiteral("qel"));
    for (int i = 1; i < argc; ++i) {
        if (qstrncmp(argv[i], "-inifile", 8) == 0 && i + 1 < argc)
            cIniFile = QFileInfo(QString::fromLocal8Bit(argv[++i])).absoluteFilePath();
    }
    qInfo() << "Using INI file" << cIniFile;
    tcSettings::setApplicationSettingsPath(cIniFile);
    tcDebugSource::setSettingsProvider(&tnSystem::debugSettingsProvider);

    int nResult = 0;
    {
        QCoreApplication cApp(argc, argv);
        tpSettings cSettings = tcSettings::getSettings();

        const QString cLogDir = tcLogRotator::logFolderFromSetting(cSettings->value(QStringLiteral("LogDir")).toString());
        QDir().mkpath(cLogDir);
        pRotator->setLogDir(cLogDir);
        pRotator->setBaseName(cBaseName);
        pRotator->start();
        tcLogRotator::setAddThreadId(false);

        qInfo().noquote() << tnSystem::appCaption << "version" << tnSystem::versionString(true);
        qInfo() << "Application Log in:" << cLogDir;
        qInfo() << "Log file" << pRotator->currentFileName();
        if (cSettings->status() != QSettings::NoError)
            qWarning() << "Settings file could not be read:" << cIniFile;
        qInfo() << "Settings file" << cIniFile << (QFileInfo::exists(cIniFile) ? "holds" : "does not exist yet; using")
                << cSettings->allKeys().size() << "keys";
        qInfo() << "configVersion" << cSettings->value(QStringLiteral("configVersion"), QString()).toString()
                << "lensesFile" << cSettings->value(QStringLiteral("lensesFile"), QString()).toString()
                << "auditLogFilename" << cSettings->value(QStringLiteral("auditLogFilename"), QString()).toString();
        qInfo() << "Runtime check done; exiting";

        cSettings.reset();
        // The rotator's thread stops here; the handler and the open log file stay for the rest of the exit.
        pRotator.reset();
    }
    return nResult;
}

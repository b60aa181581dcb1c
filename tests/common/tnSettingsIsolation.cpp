// Linked into every test program. Qt keeps system-scope settings in one file per program name under
// /etc/xdg, shared by every run of that program on the machine: parallel runs (several checkouts tested at
// once) and earlier runs would read and overwrite each other's values. Each run gets a folder of its own.
#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

namespace
{
void isolateSystemSettings()
{
    QString cRoot = qEnvironmentVariable("RIZE4_TEST_TMP"); // set by run-isolated.sh, removed after the run
    if (cRoot.isEmpty()) {
        static QTemporaryDir scOwn; // a run by hand: a folder removed at exit
        cRoot = scOwn.path();
    }
    const QString cPath = QDir(cRoot).filePath(QStringLiteral("system-settings"));
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, cPath);
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, cPath);
}
} // namespace

Q_COREAPP_STARTUP_FUNCTION(isolateSystemSettings)

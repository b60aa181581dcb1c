#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <vector>

class QFile;
class QWidget;
struct zip;

// Collects what a service engineer needs into one zip archive on the desktop: the settings file
// (password keys removed), camera calibration, lens-types, cuvette and audit files, the current log
// file, a screenshot of the main window, the build information, the About text and the module list.
// The members are gathered by the constructor; fileName() writes the archive. GUI thread only.
class tcDebugReport : public QObject
{
    Q_OBJECT
public:
    // What the report takes from parts of the system it does not own.
    struct tsInputs
    {
        QString mcSettingsFile;    // empty: the application settings file
        QString mcCalibrationFile; // the camera calibration's file; may be empty
        QString mcLogFile;         // the current log file; empty when none is open
        QString mcBuildInfo;       // stored as "svninfo.txt"
        QString mcAboutText;       // HTML, stored as "about.html" in Latin-1
        QString mcModuleTable;     // HTML, stored as "modules.html" in Latin-1
    };

    // The inputs this subsystem knows: settings file, camera calibration file, current log file, module
    // table and build information. The caller adds the About text.
    static tsInputs systemInputs();

    // apWindow is captured for the screenshot and becomes the parent. Problems are shown in warning boxes.
    tcDebugReport(QWidget *apWindow, const tsInputs &arInputs);
    ~tcDebugReport() override;

    // Writes and completes the archive and returns its path; empty when it could not be written
    // (then no partial file is left behind). Later calls return the same result.
    QString fileName();

    // Why the archive could not be made; empty while all is well.
    QString errorText() const { return mcError; }

    // Settings file content without the stored password (the hash and the legacy "Password").
    static QByteArray redactedSettings(const QByteArray &arIniContent);
    // Where the archives go (created when missing).
    static QString desktopFolder();

private:
    bool createArchive();
    void addFileMember(const QString &arPath);
    void addSettingsMember(const QString &arPath);
    void addBufferMember(const QString &arName, const QByteArray &arData);
    void fail(const QString &arMessage);
    void discardArchive();

    QPointer<QWidget> mpWindow;
    QString mcPath;     // the archive; empty when it could not be made
    QString mcError;
    zip *mpZip = nullptr;
    bool mbClosed = false;
    // Member files stay open until the archive is written, so a file replaced meanwhile is still
    // read whole, and the log file up to the size it had when the report was made.
    std::vector<std::unique_ptr<QFile>> mcFiles;
};

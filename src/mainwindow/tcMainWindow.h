#pragma once

#include <QColor>
#include <QMainWindow>
#include <QString>

#include "core/tcDebugSource.h"
#include "core/tnSystem.h"

class QTabWidget;
class tcIndicator;
class tcXYCtrlInterface;

// The application's main window: title, status bar and the tab set that the screens go into. Start-up creates
// exactly one (no parent), runs init() once and destroys it after the event loop. The devices and screens it
// will own arrive with their subsystems; until then their slots only log that the device is not built yet.
class tcMainWindow : public QMainWindow, public tcDebugSource
{
    Q_OBJECT
public:
    explicit tcMainWindow(bool abInternal, QWidget *apParent = nullptr);
    ~tcMainWindow() override;

    // Once, right after construction: platform data settings, device settings, device connections.
    void init();

    // The About text as HTML: version, library versions, build time, last calibration.
    QString aboutText() const;

    QTabWidget *tabWidget() const { return mpTabs; }
    // Internal (expert) mode as granted: asked for and allowed by the user's groups.
    bool internalMode() const { return mbInternal; }
    // The file last given to slot_logFileOpened.
    const QString &logFileName() const { return mcLogFileName; }

    // Camera playback text: a folder, optionally ":" and a frame interval in ms (default 1000, at least 100).
    // A one-letter drive prefix ("C:") stays part of the folder; a suffix that is not a number is part of it too.
    static void parseCameraPlayback(const QString &arText, QString &arFolder, int &arIntervalMs);

    static constexpr int kFlashMs = 5000;

signals:
    // Progress during construction and initialisation; start-up shows it on the splash screen.
    void splashMessage(const QString &arText, int anAlignment = Qt::AlignLeft, const QColor &arColor = Qt::black);

public slots:
    void slot_logFileOpened(const QString &arFileName);
    void setCameraPlaybackDir(const QString &arText);
    void setZARRecPlaybackMode(tnSystem::teZARMode aeMode, const QString &arFile);
    void slot_loopPlayback(bool abLoop);

private:
    void flashMessage(const QString &arText, bool abError = false);
    void notBuiltYet(const char *apDevice, const QString &arWhat);
    void saveSettings();

    bool mbInternal = false;
    QString mcLogFileName;
    QTabWidget *mpTabs = nullptr; // child: the central widget
    tcXYCtrlInterface *mpXYCtrl = nullptr;   // the registry's stage, kept for the window's life
    tcIndicator *mpXYIndicator = nullptr;    // child of the status bar
    void updateXYSettings();
};

#pragma once

#include "core/tnSystem.h"

#include <QObject>
#include <QPointer>
#include <functional>

class QAction;
class QDialog;
class QMenu;
class QMenuBar;
class QWidget;
class tcLightingIface;
class tcTempCtrlInterface;
class tcXYCtrlInterface;
class tcXYDebug;

// Opens the device settings pages, each in a plain dialog of its own, until the settings dialog
// hosts them as tabs. Applying a dialog does what the settings dialog does for its page: when the
// page holds changes, back up the settings file, write the page, then announce the change; the main
// window reloads the device on that signal. Also opens the stage console (expert mode only). GUI thread only.
class tcDevicePageDialogs : public QObject
{
    Q_OBJECT
public:
    // Dialogs are parented to apWindow (the main window).
    explicit tcDevicePageDialogs(QWidget *apWindow);
    ~tcDevicePageDialogs() override;

    // Each shows a non-modal dialog deleted when closed, and returns it (null when the device is
    // null). OK applies the page, Cancel drops it.
    QDialog *showStagePage(tcXYCtrlInterface *apStage, bool abExpert);
    QDialog *showTempCtrlPage(tcTempCtrlInterface *apDevice, bool abExpert);
    QDialog *showLightingPage(tcLightingIface *apLighting, bool abExpert);

    // A new console window for the stage, deleted when closed; null (nothing shown) outside expert mode.
    tcXYDebug *openStageConsole(tcXYCtrlInterface *apStage, bool abExpert);

    // The devices as the main window holds them now (the lighting controller is replaced on every
    // lighting change, so each is asked for when an entry is triggered); a getter may return null.
    struct tsDevices
    {
        std::function<tcXYCtrlInterface *()> mfStage;
        std::function<tcTempCtrlInterface *()> mfTempCtrl;
        std::function<tcLightingIface *()> mfLighting;
    };
    // Adds the menu "Device Settings" with one entry per page; pages open with the current expert mode.
    QMenu *addSettingsMenu(QMenuBar *apBar, const tsDevices &arDevices);
    // "XY Debug" for the stage indicator's menu: opens a console in expert mode, refuses otherwise.
    QAction *createStageConsoleAction(tcXYCtrlInterface *apStage, QObject *apParent);

signals:
    void sig_tempCtrlSettingsChanged(tnSystem::teTempCtrlType aeKind);
    void sig_lightSettingsChanged();
    void sig_stageSettingsChanged();

private:
    QDialog *makeDialog(QWidget *apPage, const QString &arTitle, std::function<bool()> afChanged,
                        std::function<void()> afApply);

    QPointer<QWidget> mpWindow;
};

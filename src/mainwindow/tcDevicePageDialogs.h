#pragma once

#include <QObject>

class QAction;
class QWidget;
class tcXYCtrlInterface;
class tcXYDebug;

// Opens the stage console (expert mode only); the device settings pages live in the settings dialog.
// GUI thread only.
class tcDevicePageDialogs : public QObject
{
    Q_OBJECT
public:
    // A child of apWindow (the main window).
    explicit tcDevicePageDialogs(QWidget *apWindow);
    ~tcDevicePageDialogs() override;

    // A new console window for the stage, deleted when closed; null (nothing shown) outside expert mode.
    tcXYDebug *openStageConsole(tcXYCtrlInterface *apStage, bool abExpert);

    // "XY Debug" for the stage indicator's menu: opens a console in expert mode, refuses otherwise.
    QAction *createStageConsoleAction(tcXYCtrlInterface *apStage, QObject *apParent);
};

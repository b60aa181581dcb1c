/*
 * Opens debug console windows for the XY stage, either directly or through a menu action that
 * checks expert mode each time it is triggered. Each successful call makes a new console, which
 * deletes itself on closing, so callers must not keep the returned pointer beyond that.
 */
#include "mainwindow/tcDevicePageDialogs.h"

#include "core/tcPlatformData.h"
#include "core/tnMessageBoxes.h"
#include "stage/tcXYCtrlInterface.h"
#include "stage/tcXYDebug.h"

#include <QDebug>
#include <QAction>
#include <QPointer>

tcDevicePageDialogs::tcDevicePageDialogs(QWidget *apWindow) : QObject(apWindow) {}

tcDevicePageDialogs::~tcDevicePageDialogs() = default;

tcXYDebug *tcDevicePageDialogs::openStageConsole(tcXYCtrlInterface *apStage, bool abExpert)
{
    // A null stage is refused here as well; the menu action passes one when the device has been
    // destroyed since the action was made.
    if (!apStage || !abExpert) {
        qWarning() << "tcDevicePageDialogs::openStageConsole" << "the stage console needs expert mode";
        return nullptr;
    }
    auto *pConsole = new tcXYDebug(apStage, true);
    pConsole->setAttribute(Qt::WA_DeleteOnClose);
    // The console outlives no stage: it closes with the device.
    connect(apStage, &QObject::destroyed, pConsole, &QWidget::close);
    pConsole->show();
    pConsole->raise();
    return pConsole;
}

QAction *tcDevicePageDialogs::createStageConsoleAction(tcXYCtrlInterface *apStage, QObject *apParent)
{
    auto *pAction = new QAction(tr("XY Debug"), apParent);
    // The action can outlive the stage. The guarded pointer turns null when the stage is
    // destroyed, where a captured raw pointer would dangle.
    QPointer<tcXYCtrlInterface> pStage(apStage);
    connect(pAction, &QAction::triggered, this, [this, pStage]() {
        // Expert mode is read at the click and not when the action is created, because it can be
        // switched while the window is open.
        const bool bExpert = tcPlatformData::instance()->isExpertMode();
        if (!bExpert) {
            tnSystem::warningDialog(tr("The XY stage console is available in expert mode only."));
            return;
        }
        openStageConsole(pStage, bExpert);
    });
    return pAction;
}

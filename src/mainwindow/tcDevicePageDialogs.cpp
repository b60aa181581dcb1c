#include "mainwindow/tcDevicePageDialogs.h"

#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "core/tnMessageBoxes.h"
#include "devices/tcLightingIface.h"
#include "devices/tcLightingWidget.h"
#include "devices/tcTempCtrlInterface.h"
#include "devices/tcTempCtrlWidget.h"
#include "stage/tcXYCtrlInterface.h"
#include "stage/tcXYCtrlWidget.h"
#include "stage/tcXYDebug.h"

#include <QDebug>
#include <QDialog>
#include <QAction>
#include <QDialogButtonBox>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>

tcDevicePageDialogs::tcDevicePageDialogs(QWidget *apWindow) : QObject(apWindow), mpWindow(apWindow) {}

tcDevicePageDialogs::~tcDevicePageDialogs() = default;

QDialog *tcDevicePageDialogs::makeDialog(QWidget *apPage, const QString &arTitle, std::function<bool()> afChanged,
                                         std::function<void()> afApply)
{
    auto *pDialog = new QDialog(mpWindow);
    pDialog->setAttribute(Qt::WA_DeleteOnClose);
    pDialog->setWindowTitle(arTitle);
    auto *pLayout = new QVBoxLayout(pDialog);
    apPage->setParent(pDialog);
    apPage->setWindowFlags(Qt::Widget); // a QDialog page is embedded, not a window of its own
    pLayout->addWidget(apPage);
    auto *pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, pDialog);
    pLayout->addWidget(pButtons);
    connect(pButtons, &QDialogButtonBox::accepted, pDialog, &QDialog::accept);
    connect(pButtons, &QDialogButtonBox::rejected, pDialog, &QDialog::reject);
    connect(pDialog, &QDialog::accepted, this, [afChanged, afApply]() {
        if (!afChanged())
            return;
        tcSettings::backupIniFile();
        afApply();
    });
    pDialog->show();
    pDialog->raise();
    return pDialog;
}

QDialog *tcDevicePageDialogs::showStagePage(tcXYCtrlInterface *apStage, bool abExpert)
{
    if (!apStage)
        return nullptr;
    auto *pPage = new tcXYCtrlWidget(apStage, abExpert, mpWindow);
    return makeDialog(pPage, tr("XY Axis Controller"), [pPage]() { return pPage->mbChanged; },
                      [this, pPage]() {
                          pPage->writeSettings();
                          emit sig_stageSettingsChanged();
                      });
}

QDialog *tcDevicePageDialogs::showTempCtrlPage(tcTempCtrlInterface *apDevice, bool abExpert)
{
    if (!apDevice)
        return nullptr;
    auto *pPage = new tcTempCtrlWidget(apDevice, abExpert, mpWindow);
    return makeDialog(pPage, tcTempCtrlInterface::displayName(pPage->kind()), [pPage]() { return pPage->mbChanged; },
                      [this, pPage]() {
                          pPage->writeSettings();
                          emit sig_tempCtrlSettingsChanged(pPage->kind());
                      });
}

QDialog *tcDevicePageDialogs::showLightingPage(tcLightingIface *apLighting, bool abExpert)
{
    auto *pPage = new tcLightingWidget(apLighting, abExpert, mpWindow);
    return makeDialog(pPage, tr("Lighting"), [pPage]() { return pPage->mbDirty; },
                      [this, pPage]() {
                          pPage->writeSettings();
                          emit sig_lightSettingsChanged();
                      });
}

tcXYDebug *tcDevicePageDialogs::openStageConsole(tcXYCtrlInterface *apStage, bool abExpert)
{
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

QMenu *tcDevicePageDialogs::addSettingsMenu(QMenuBar *apBar, const tsDevices &arDevices)
{
    QMenu *pMenu = apBar->addMenu(tr("Device Settings"));
    pMenu->setObjectName(QStringLiteral("menuDeviceSettings"));
    const tsDevices cDevices = arDevices;
    auto fExpert = []() { return tcPlatformData::instance()->isExpertMode(); };
    pMenu->addAction(tr("XY Axis Controller..."), this, [this, cDevices, fExpert]() {
        if (!showStagePage(cDevices.mfStage ? cDevices.mfStage() : nullptr, fExpert()))
            tnSystem::warningDialog(tr("The XY stage is not available."));
    });
    pMenu->addAction(tcTempCtrlInterface::displayName(tnSystem::eTempCtrlLensHolder) + QStringLiteral("..."), this,
                     [this, cDevices, fExpert]() {
                         if (!showTempCtrlPage(cDevices.mfTempCtrl ? cDevices.mfTempCtrl() : nullptr, fExpert()))
                             tnSystem::warningDialog(tr("The temperature controller is not available."));
                     });
    pMenu->addAction(tr("Lighting..."), this, [this, cDevices, fExpert]() {
        showLightingPage(cDevices.mfLighting ? cDevices.mfLighting() : nullptr, fExpert());
    });
    return pMenu;
}

QAction *tcDevicePageDialogs::createStageConsoleAction(tcXYCtrlInterface *apStage, QObject *apParent)
{
    auto *pAction = new QAction(tr("XY Debug"), apParent);
    QPointer<tcXYCtrlInterface> pStage(apStage);
    connect(pAction, &QAction::triggered, this, [this, pStage]() {
        const bool bExpert = tcPlatformData::instance()->isExpertMode();
        if (!bExpert) {
            tnSystem::warningDialog(tr("The XY stage console is available in expert mode only."));
            return;
        }
        openStageConsole(pStage, bExpert);
    });
    return pAction;
}

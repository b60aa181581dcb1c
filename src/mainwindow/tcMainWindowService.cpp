// The main window's service windows: log window, log-file viewer, debug levels, debug report.
#include "mainwindow/tcMainWindow.h"

#include <QFileInfo>
#include <QMenuBar>
#include <QStandardPaths>

#include "core/tcDebugLevelDlg.h"
#include "core/tcDebugReport.h"
#include "core/tcFileTail.h"
#include "core/tcLogWidget.h"
#include "core/tcReportForm.h"
#include "core/tnMessageBoxes.h"
#include "devices/tcKelmDevice.h"
#include "platform/launcher.h"

void tcMainWindow::createServiceWindows()
{
    mpLogWindow.reset(new tcLogWidget(nullptr, true));
    connect(mpLogWindow.get(), &tcLogWidget::ShowTextString, this,
            [](const QString &arText, const QString &arTitle, bool abSend) {
                auto *lpForm = new tcReportForm(nullptr);
                lpForm->setAttribute(Qt::WA_DeleteOnClose);
                lpForm->SetTitle(arTitle);
                lpForm->SetText(arText);
                lpForm->ShowSendButton(abSend);
                lpForm->show();
            });

    // Until the application menus arrive, the service windows are reached from one menu of their own.
    QMenu *lpMenu = menuBar()->addMenu(tr("&Service"));
    lpMenu->setObjectName(QStringLiteral("serviceMenu"));
    lpMenu->addAction(tr("Log Window"), this, &tcMainWindow::ShowLog);
    lpMenu->addAction(tr("View Log File"), this, &tcMainWindow::showLogFileViewer);
    lpMenu->addAction(tr("Debug Levels..."), this, &tcMainWindow::showDebugLevels);
    lpMenu->addAction(tr("Save Debug Report"), this, &tcMainWindow::saveDebugReport);
}

void tcMainWindow::routeDeviceLog(tcKelmDevice *apDevice)
{
    tcLogWidget *lpLog = mpLogWindow.get();
    connect(apDevice, &tcKelmDevice::debug, lpLog, qOverload<const QString &>(&tcLogWidget::LogMessage));
    connect(apDevice, &tcKelmDevice::error, lpLog, &tcLogWidget::LogError);
}

void tcMainWindow::ShowLog()
{
    mpLogWindow->show();
    mpLogWindow->raise();
}

void tcMainWindow::showLogFileViewer()
{
    if (mcLogFileName.isEmpty()) {
        flashMessage(tr("No log file is open"), true);
        return;
    }
    tcFileTail::openViewer(mcLogFileName);
}

void tcMainWindow::showDebugLevels()
{
    auto *lpDialog = new tcDebugLevelDlg(this);
    lpDialog->setAttribute(Qt::WA_DeleteOnClose);
    lpDialog->show();
}

QString tcMainWindow::saveDebugReport()
{
    tcDebugReport::tsInputs lsInputs = tcDebugReport::systemInputs();
    lsInputs.mcAboutText = aboutText();
    QString lcPath;
    {
        tcDebugReport lcReport(this, lsInputs);
        lcPath = lcReport.fileName();
    }
    // A failed report has shown its own warning; no "saved" message then.
    if (lcPath.isEmpty())
        return lcPath;
    tnSystem::infoDialog(tr("Debug information saved to %1").arg(lcPath));
    const QString lcOpener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!lcOpener.isEmpty())
        tnLauncher::startDetached(lcOpener, {QFileInfo(lcPath).absolutePath()});
    return lcPath;
}

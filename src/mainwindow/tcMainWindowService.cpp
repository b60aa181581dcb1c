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
                auto *pForm = new tcReportForm(nullptr);
                pForm->setAttribute(Qt::WA_DeleteOnClose);
                pForm->SetTitle(arTitle);
                pForm->SetText(arText);
                pForm->ShowSendButton(abSend);
                pForm->show();
            });

    // Until the application menus arrive, the service windows are reached from one menu of their own.
    QMenu *pMenu = menuBar()->addMenu(tr("&Service"));
    pMenu->setObjectName(QStringLiteral("serviceMenu"));
    pMenu->addAction(tr("Log Window"), this, &tcMainWindow::ShowLog);
    pMenu->addAction(tr("View Log File"), this, &tcMainWindow::showLogFileViewer);
    pMenu->addAction(tr("Debug Levels..."), this, &tcMainWindow::showDebugLevels);
    pMenu->addAction(tr("Save Debug Report"), this, &tcMainWindow::saveDebugReport);
}

void tcMainWindow::routeDeviceLog(tcKelmDevice *apDevice)
{
    tcLogWidget *pLog = mpLogWindow.get();
    connect(apDevice, &tcKelmDevice::debug, pLog, qOverload<const QString &>(&tcLogWidget::LogMessage));
    connect(apDevice, &tcKelmDevice::error, pLog, &tcLogWidget::LogError);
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
    auto *pDialog = new tcDebugLevelDlg(this);
    pDialog->setAttribute(Qt::WA_DeleteOnClose);
    pDialog->show();
}

QString tcMainWindow::saveDebugReport()
{
    tcDebugReport::tsInputs lsInputs = tcDebugReport::systemInputs();
    lsInputs.mcAboutText = aboutText();
    QString cPath;
    {
        tcDebugReport cReport(this, lsInputs);
        cPath = cReport.fileName();
    }
    // A failed report has shown its own warning; no "saved" message then.
    if (cPath.isEmpty())
        return cPath;
    tnSystem::infoDialog(tr("Debug information saved to %1").arg(cPath));
    const QString cOpener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!cOpener.isEmpty())
        tnLauncher::startDetached(cOpener, {QFileInfo(cPath).absolutePath()});
    return cPath;
}

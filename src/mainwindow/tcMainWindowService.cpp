// The main window's service windows: log window, log-file viewer, debug levels, debug report.
#include "mainwindow/tcMainWindow.h"

#include <QApplication>
#include <QFileInfo>

#include "core/tcDebugLevelDlg.h"
#include "core/tcDebugReport.h"
#include "core/tcFileTail.h"
#include "core/tcLogWidget.h"
#include "core/tcReportForm.h"
#include "core/tnMessageBoxes.h"
#include "core/tnWindows.h"
#include "devices/tcKelmDevice.h"

// Creates the log window, routes device messages into it and opens the other service windows on
// request. createServiceWindows() has to run before routeDeviceLog() and ShowLog(), which use the
// log window pointer as it is. Text the log window wants shown opens in a separate form, and
// saveDebugReport() hands its path back to the caller.
void tcMainWindow::createServiceWindows()
{
    mpLogWindow.reset(new tcLogWidget(nullptr, true));
    mpLogWindow->LoadSettings(*tcSettings::getSettings());
    connect(mpLogWindow.get(), &tcLogWidget::ShowTextString, this,
            [](const QString &arText, const QString &arTitle, bool abSend) {
                auto *pForm = new tcReportForm(nullptr);
                // The form has no parent to delete it, so closing it must.
                pForm->setAttribute(Qt::WA_DeleteOnClose);
                pForm->SetTitle(arTitle);
                pForm->SetText(arText);
                pForm->ShowSendButton(abSend);
                tnWindows::showBeside(pForm, QApplication::activeWindow());
            });
}

void tcMainWindow::routeDeviceLog(tcKelmDevice *apDevice)
{
    tcLogWidget *pLog = mpLogWindow.get();
    connect(apDevice, &tcKelmDevice::debug, pLog, qOverload<const QString &>(&tcLogWidget::LogMessage));
    connect(apDevice, &tcKelmDevice::error, pLog, &tcLogWidget::LogError);
}

void tcMainWindow::ShowLog()
{
    tnWindows::showBeside(mpLogWindow.get(), this);
}

void tcMainWindow::showLogFileViewer()
{
    // The viewer works on a file name, so without one the operator gets an error instead of an
    // empty viewer.
    if (mcLogFileName.isEmpty()) {
        flashError(tr("No log file is open"));
        return;
    }
    tcFileTail::openViewer(mcLogFileName);
}

void tcMainWindow::on_actionDebug_Levels_triggered()
{
    // On the heap because show() returns at once; a local dialog would be destroyed at the end of
    // this function.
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
        // The report lives only in this block and is destroyed before the message below appears,
        // so its path is copied out first.
        tcDebugReport cReport(this, lsInputs);
        cPath = cReport.fileName();
    }
    // A failed report has shown its own warning; no "saved" message then.
    if (cPath.isEmpty())
        return cPath;
    tnSystem::infoDialog(tr("Debug information saved to %1").arg(cPath));
    // Through the desktop's handler, like every other folder the window opens.
    openLocal(QFileInfo(cPath).absolutePath());
    // The caller can tell success from failure by the path: it is empty when no report was
    // written.
    return cPath;
}

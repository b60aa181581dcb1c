// What the engine, the data logger, the platform data and the audit log have to say: log lines to the log
// window, failures to the status bar, notices the operator acknowledges, and a calibration change to the live
// image.
#include "mainwindow/tcMainWindow.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QTimer>

#include "core/tcEventLog.h"
#include "core/tcLogWidget.h"
#include "core/tcPlatformData.h"
#include "core/tnMessageBoxes.h"
#include "engine/tcCalcEngine.h"
#include "engine/tcDataLogger.h"
#include "vision/tcImageFrame.h"

void tcMainWindow::connectNotices()
{
    tcLogWidget *pLog = mpLogWindow.get();
    connect(mpCalcEngine, &tcCalcEngine::logString, pLog, qOverload<const QString &>(&tcLogWidget::LogMessage));
    connect(mpCalcEngine, &tcCalcEngine::requestingGuiNotification, this, &tcMainWindow::onGuiNotificationRequested);
    if (tcDataLogger *pLogger = tcPlatformData::instance()->dataLogger()) {
        connect(pLogger, &tcDataLogger::logString, pLog, qOverload<const QString &>(&tcLogWidget::LogMessage));
        connect(pLogger, &tcDataLogger::errString, this, &tcMainWindow::flashError);
    }
    connect(tcPlatformData::instance(), &tcPlatformData::calibrationChanged, this, &tcMainWindow::onImageCalChanged);
    // The audit file's notices, also those from before the window existed, once the event loop runs.
    connect(tcEventLog::instance(), &tcEventLog::noticesPending, this, &tcMainWindow::showAuditNotices,
            Qt::QueuedConnection);
    QTimer::singleShot(0, this, &tcMainWindow::showAuditNotices);
}

void tcMainWindow::showAuditNotices()
{
    for (const tcEventLog::tsNotice &rNotice : tcEventLog::instance()->takeNotices()) {
        if (rNotice.mbCritical)
            tnSystem::criticalDialog(rNotice.mcText);
        else
            tnSystem::warningDialog(rNotice.mcText);
    }
}

void tcMainWindow::onGuiNotificationRequested(const QString &arText)
{
    QMessageBox cBox(QMessageBox::Information, QGuiApplication::applicationDisplayName(), arText, QMessageBox::Ok);
    tnSystem::presentMessageBox(cBox);
    // The controller waits for the operator before it goes on.
    mpCalcEngine->guiNotificationDone();
}

void tcMainWindow::onImageCalChanged()
{
    mpImageFrame->loadSettings();
}

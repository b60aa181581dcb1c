// What the engine, the data logger and the platform data have to say: log lines to the log window, failures
// to the status bar, notices the operator acknowledges, and a calibration change to the live image.
#include "mainwindow/tcMainWindow.h"

#include <QGuiApplication>
#include <QMessageBox>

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

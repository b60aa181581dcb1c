/*
 * Collects log messages in a list widget, where the user can pause, trim, copy, save or report
 * them. The overloads taking plain text fill a tcLogMsg and end in LogMessage(const tcLogMsg &),
 * which formats one row, echoes it if asked and drops the oldest row over the limit. Copy, save
 * and report all take their text from allLines(), so they give just the rows still in the list.
 */
#include "core/tcLogWidget.h"

#include "ui_tcLogWidget.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileDialog>
#include <QGuiApplication>
#include <QSaveFile>
#include <QScrollBar>
#include <QSettings>
#include <cerrno>

tcLogWidget::tcLogWidget(QWidget *apParent, bool abEcho, Qt::WindowFlags aeFlags)
    : QWidget(apParent, aeFlags), mpUi(new Ui::LogWidget), mbEcho(abEcho)
{
    mpUi->setupUi(this);
    // The name is the first part of the settings key, so it must be set before stayOnTopKey() is
    // used below; under another name the stored choice is not found.
    setObjectName(QStringLiteral("Log Window"));
    mpUi->MaxEntries->setValue(mnMaxLines);

    // The user's own settings store, not the application settings file.
    {
        QSettings cNative;
        const bool bOnTop = cNative.value(stayOnTopKey(), false).toBool();
        mpUi->mpStayOnTop->setChecked(bOnTop);
        // Only the flag here: the window is shown by whoever owns it.
        setWindowFlag(Qt::WindowStaysOnTopHint, bOnTop);
    }

    // The handlers are not declared as slots, so setupUi() cannot connect them by name. The
    // connects come after the presets above, which therefore do not trigger the handlers.
    connect(mpUi->PauseButton, &QPushButton::toggled, this, &tcLogWidget::on_PauseButton_toggled);
    connect(mpUi->ClearButton, &QPushButton::clicked, this, &tcLogWidget::on_ClearButton_clicked);
    connect(mpUi->CopyButton, &QPushButton::clicked, this, &tcLogWidget::on_CopyButton_clicked);
    connect(mpUi->SaveButton, &QPushButton::clicked, this, &tcLogWidget::on_SaveButton_clicked);
    connect(mpUi->ReportButton, &QPushButton::clicked, this, &tcLogWidget::on_ReportButton_clicked);
    connect(mpUi->MaxEntries, qOverload<int>(&QSpinBox::valueChanged), this, &tcLogWidget::on_MaxEntries_valueChanged);
    connect(mpUi->mpStayOnTop, &QCheckBox::toggled, this, &tcLogWidget::on_mpStayOnTop_toggled);

    // Dragging the scroll bar away from the bottom pauses; dragging it back to the bottom resumes.
    QScrollBar *pBar = mpUi->listWidget->verticalScrollBar();
    // sliderMoved comes from the user's dragging, so scrollToBottom() does not toggle the pause.
    // With a maximum of 100, a drag to 60 checks the button and a drag to 100 unchecks it.
    connect(pBar, &QScrollBar::sliderMoved, this,
            [this, pBar](int anPos) { mpUi->PauseButton->setChecked(anPos != pBar->maximum()); });
}

tcLogWidget::~tcLogWidget()
{
    QSettings cNative;
    cNative.setValue(stayOnTopKey(), mpUi->mpStayOnTop->isChecked());
}

QString tcLogWidget::stayOnTopKey() const
{
    return QStringLiteral("%1/%2").arg(objectName(), QStringLiteral("StayOnTop"));
}

QString tcLogWidget::allLines() const
{
    QString cText;
    const int nCount = mpUi->listWidget->count();
    for (int i = 0; i < nCount; ++i) {
        cText += mpUi->listWidget->item(i)->text();
        cText += QLatin1Char('\n');
    }
    return cText;
}

void tcLogWidget::LogMessage(const tcLogMsg &arMsg)
{
    const QDateTime cTime = QDateTime::fromSecsSinceEpoch(arMsg.mnSeconds, Qt::LocalTime);
    // Padded to three digits: 7 milliseconds after 12:00:00 end in "12:00:00.007".
    const QString cTimeText = QStringLiteral("%1.%2")
                                  .arg(cTime.toString(Qt::ISODate))
                                  .arg(arMsg.mnMilliseconds, 3, 10, QLatin1Char('0'));
    // One arg() call fills all four places in a single pass, so a "%1" inside the message text
    // stays as it is.
    QString cLine = QStringLiteral("%1:%2:%3:%4")
                        .arg(arMsg.mcSender, cTimeText, tcLogMsg::typeLabel(arMsg.mnType), arMsg.mcText);
    cLine.remove(QLatin1Char('\r'));
    cLine.remove(QLatin1Char('\n'));

    mpUi->listWidget->addItem(cLine);
    if (mbEcho)
        qInfo("%s", qUtf8Printable(cLine));

    // Each call adds one row and on_MaxEntries_valueChanged() trims at once, so removing one row
    // is enough. takeItem() hands the item over, hence the delete.
    if (mpUi->listWidget->count() > mnMaxLines)
        delete mpUi->listWidget->takeItem(0);
    if (mbAutoScroll)
        mpUi->listWidget->scrollToBottom();
}

void tcLogWidget::LogMessage(tcLogEvent::teEventLogType aeType, const QString &arText)
{
    // Read first, because the calls below may change errno.
    const int nErrno = errno;
    const qint64 nNowMs = QDateTime::currentMSecsSinceEpoch();
    tcLogMsg cMsg;
    cMsg.mnType = aeType;
    cMsg.mnSeconds = nNowMs / 1000;
    cMsg.mnMilliseconds = static_cast<int>(nNowMs % 1000);
    cMsg.mnErrorNumber = nErrno;
    cMsg.mcSource = QStringLiteral("INTERNAL");
    cMsg.mcText = arText;
    // sender() is set only while a signal is being delivered; a direct call is logged as "Logger".
    const QObject *pSender = sender();
    cMsg.mcSender = pSender ? pSender->objectName() : QStringLiteral("Logger");
    LogMessage(cMsg);
}

void tcLogWidget::LogMessage(const QString &arText)
{
    LogMessage(tcLogEvent::eDebug, arText);
}

void tcLogWidget::LogJournal(const QString &arText)
{
    LogMessage(tcLogEvent::eJournal, arText);
}

void tcLogWidget::LogError(const QString &arText)
{
    LogMessage(tcLogEvent::eError, arText);
}

void tcLogWidget::LogEvent(const QString &arText)
{
    LogMessage(tcLogEvent::eEvent, arText);
}

void tcLogWidget::on_PauseButton_toggled(bool abChecked)
{
    // Pausing stops the scrolling only: rows are still added and the oldest still dropped.
    mbAutoScroll = !abChecked;
    emit paused(abChecked);
}

void tcLogWidget::on_ClearButton_clicked()
{
    mpUi->listWidget->clear();
}

void tcLogWidget::on_CopyButton_clicked()
{
    QGuiApplication::clipboard()->setText(allLines());
}

void tcLogWidget::on_SaveButton_clicked()
{
    const QString cPath =
        QFileDialog::getSaveFileName(this, tr("Save log to file"), QString(), tr("Text Files (*.txt *.log)"));
    if (!cPath.isEmpty())
        saveToFile(cPath);
}

bool tcLogWidget::saveToFile(const QString &arPath)
{
    // QSaveFile replaces the target only on commit(), so a failed save leaves an existing file as
    // it was.
    QSaveFile cFile(arPath);
    bool bOk = cFile.open(QIODevice::WriteOnly | QIODevice::Text);
    if (bOk) {
        const QByteArray cBytes = allLines().toUtf8();
        bOk = cFile.write(cBytes) == cBytes.size();
        bOk = cFile.commit() && bOk;
    }
    if (!bOk) {
        const QString cMessage = tr("Failed to save the log to %1: %2").arg(arPath, cFile.errorString());
        qWarning("%s", qUtf8Printable(cMessage));
        mpUi->labelMisc->setText(cMessage);
        return false;
    }
    mpUi->labelMisc->clear();
    return true;
}

void tcLogWidget::on_ReportButton_clicked()
{
    emit ShowTextString(allLines(), QStringLiteral("Camera Log"), true);
}

void tcLogWidget::on_MaxEntries_valueChanged(int anValue)
{
    mnMaxLines = anValue;
    // The limit can drop by many at once: going from 2000 to 500 with a full list removes the 1500
    // oldest rows.
    while (mpUi->listWidget->count() > mnMaxLines)
        delete mpUi->listWidget->takeItem(0);
}

void tcLogWidget::on_mpStayOnTop_toggled(bool abChecked)
{
    // Changing window flags hides a visible window; show it again (a hidden one stays hidden).
    const bool bVisible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, abChecked);
    if (bVisible) {
        show();
        raise();
    }
}

bool tcLogWidget::SaveSettings(QSettings &arSettings)
{
    arSettings.setValue(stayOnTopKey(), mpUi->mpStayOnTop->isChecked());
    return true;
}

bool tcLogWidget::LoadSettings(QSettings &arSettings)
{
    // A changed value runs on_mpStayOnTop_toggled(), which updates the window flag; a missing key
    // counts as off.
    mpUi->mpStayOnTop->setChecked(arSettings.value(stayOnTopKey(), false).toBool());
    return true;
}

void tcLogWidget::closeEvent(QCloseEvent *apEvent)
{
    hide();
    apEvent->accept();
}

void tcLogWidget::changeEvent(QEvent *apEvent)
{
    if (apEvent->type() == QEvent::LanguageChange)
        mpUi->retranslateUi(this);
    QWidget::changeEvent(apEvent);
}

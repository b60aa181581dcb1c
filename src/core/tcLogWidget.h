#pragma once

#include <QString>
#include <QWidget>
#include <memory>

#include "core/tcLogEvent.h"
#include "core/tcLogMsg.h"

class QSettings;
namespace Ui
{
class LogWidget;
}

// The log window: timestamped, typed lines with pause, a line limit, copy, save and report.
// With echo on, every line shown is also written to the log as an info line. GUI thread only.
class tcLogWidget : public QWidget
{
    Q_OBJECT
public:
    explicit tcLogWidget(QWidget *apParent = nullptr, bool abEcho = true, Qt::WindowFlags aeFlags = Qt::WindowFlags());
    ~tcLogWidget() override;

    int maxLines() const { return mnMaxLines; }
    bool autoScroll() const { return mbAutoScroll; }
    bool echo() const { return mbEcho; }
    // All lines, each followed by a line break.
    QString allLines() const;
    // Writes allLines() over the file; a failure is shown in the window and logged.
    bool saveToFile(const QString &arPath);

    bool SaveSettings(QSettings &arSettings);
    bool LoadSettings(QSettings &arSettings);

    // Button handlers; connected in the constructor.
    void on_PauseButton_toggled(bool abChecked);
    void on_ClearButton_clicked();
    void on_CopyButton_clicked();
    void on_SaveButton_clicked();
    void on_ReportButton_clicked();
    void on_MaxEntries_valueChanged(int anValue);
    void on_mpStayOnTop_toggled(bool abChecked);

public slots:
    void LogMessage(const tcLogMsg &arMsg);
    void LogMessage(const QString &arText);
    void LogMessage(tcLogEvent::teEventLogType aeType, const QString &arText);
    void LogJournal(const QString &arText);
    void LogError(const QString &arText);
    void LogEvent(const QString &arText);

signals:
    void ShowTextString(const QString &arText, const QString &arTitle, bool abShowSend = false);
    void paused(bool abPaused);

protected:
    void closeEvent(QCloseEvent *apEvent) override;
    void changeEvent(QEvent *apEvent) override;

private:
    QString stayOnTopKey() const;

    std::unique_ptr<Ui::LogWidget> mpUi;
    bool mbAutoScroll = true;
    int mnMaxLines = 2000;
    const bool mbEcho;
};

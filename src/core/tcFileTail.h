#pragma once

#include <QBasicTimer>
#include <QObject>
#include <QPointer>
#include <QString>

class tcLogWidget;

// Follows a growing text file (the current log file) and feeds its new lines into a log window.
// Reads once at construction, then once per interval unless the window is paused. GUI thread only;
// the file is opened afresh for every pass because other threads keep writing it.
class tcFileTail : public QObject
{
    Q_OBJECT
public:
    tcFileTail(tcLogWidget *apLogWidget, const QString &arPath, QObject *apParent = nullptr,
               int anIntervalMs = 1000);
    ~tcFileTail() override;

    // A log window without echo that follows the file, shown at once and deleted (with its tail) when closed.
    static tcLogWidget *openViewer(const QString &arPath, int anIntervalMs = 1000);

    qint64 position() const { return mnPosition; }
    bool isPaused() const { return mbPaused; }

public slots:
    // Reads the lines added since the last pass.
    void on_file_changed();

protected:
    void timerEvent(QTimerEvent *apEvent) override;

private:
    QPointer<tcLogWidget> mpLogWidget;
    QString mcPath;
    qint64 mnPosition = 0;   // 64-bit: long runs write log files past 2 GiB
    bool mbPositioned = false;
    bool mbPaused = false;
    QBasicTimer mcTimer;
};

#pragma once
// Shared by the stage tests: a recorder that brings worker signals to the test thread, and pool runs.

#include <QObject>
#include <QRunnable>
#include <QStringList>
#include <QThreadPool>
#include <memory>

#include "stage/tcXyCtlrWorker.h"

struct tsIoRecord
{
    int mnCh;
    QString mcCmd;
    QString mcReply;
    int mnStatus;
};

// Worker signals come from a pool thread; they are recorded here, on the test thread, by queued
// connections, so the test reads them without racing the worker.
class tcWorkerRecorder : public QObject
{
public:
    explicit tcWorkerRecorder(tcXyCtlrWorker *apWorker)
    {
        connect(apWorker, &tcXyCtlrWorker::connected, this, [this](bool b) { mcConnected.append(b); }, Qt::QueuedConnection);
        connect(apWorker, &tcXyCtlrWorker::ioStatus, this,
                [this](int a, QString b, QString c, int d) { mcIo.append(tsIoRecord{a, b, c, d}); }, Qt::QueuedConnection);
        connect(apWorker, &tcXyCtlrWorker::motorOn, this, [this](int a, bool b) { mcMotor.append(qMakePair(a, b)); },
                Qt::QueuedConnection);
        connect(apWorker, &tcXyCtlrWorker::error, this, [this](QString s) { mcErrors.append(s); }, Qt::QueuedConnection);
    }

    // Index of the first record from anFrom on with this command (and reply, when given), or -1.
    int find(const QString &arCmd, const QString &arReply = QString(), int anFrom = 0) const
    {
        for (int i = anFrom; i < mcIo.size(); ++i)
            if (mcIo.at(i).mcCmd == arCmd && (arReply.isNull() || mcIo.at(i).mcReply == arReply))
                return i;
        return -1;
    }
    int connectedCount(bool abValue) const { return int(mcConnected.count(abValue)); }

    QList<tsIoRecord> mcIo;
    QList<bool> mcConnected;
    QList<QPair<int, bool>> mcMotor;
    QStringList mcErrors;
};

inline void runOnPool(const std::shared_ptr<tcXyCtlrWorker> &apWorker)
{
    std::shared_ptr<tcXyCtlrWorker> pWorker = apWorker;
    QThreadPool::globalInstance()->start(QRunnable::create([pWorker]() { pWorker->run(); }));
}

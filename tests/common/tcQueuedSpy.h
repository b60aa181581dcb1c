#pragma once

#include <QList>
#include <QObject>
#include <QVariant>

#include <type_traits>

// Records a signal's emissions on the test thread, like QSignalSpy, but through a queued connection: an
// emission on a worker thread is appended here by the test thread's event loop, never by the worker while
// the test reads the list. Wait for entries with QTRY_*; emissions become visible once events are processed.
class tcQueuedSpy : public QObject, public QList<QList<QVariant>>
{
public:
    template <typename tSender, typename tBase, typename... tArgs>
    tcQueuedSpy(tSender *apSender, void (tBase::*apSignal)(tArgs...))
    {
        connect(
            apSender, apSignal, this,
            [this](tArgs... aArgs) { append(QList<QVariant>{QVariant::fromValue(std::decay_t<tArgs>(aArgs))...}); },
            Qt::QueuedConnection);
    }
};

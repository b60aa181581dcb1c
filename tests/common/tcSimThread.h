#pragma once

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QMutex>
#include <QThread>
#include <QVariant>

#include <functional>
#include <memory>
#include <type_traits>

#include "sim/lib/tcSimEndpoint.h"

class tcSimInstrument;
class tcSimPtyLink;

// Runs simulator objects on a thread of their own, so that a device under test may block its own thread
// on a serial or TCP exchange while the simulated peer answers. Everything of the simulator is touched
// only through call(), which runs a function on the simulator's thread and waits for it.
class tcSimThread
{
public:
    tcSimThread();
    ~tcSimThread();

    // Starts an instrument with these device kinds; with a settings folder, the simulator writes qel.ini
    // there. False with arError filled.
    bool startInstrument(const QStringList &arDevices, QString &arError, const QString &arIniDir = QString());
    // Deletes the instrument (the thread stays for another one).
    void stopInstrument();
    tcSimInstrument *instrument() const { return mpInstrument; }
    // The link address of an endpoint ("/dev/pts/5", "127.0.0.1:40123").
    QString address(const QString &arEndpoint);
    // The port name the application is given for a pseudo-terminal endpoint ("pts/5").
    QString portName(const QString &arEndpoint);
    // Sets a world value or a fault through the control channel's own handling.
    bool control(const QString &arJson);

    // Direct access to the instrument's endpoints and world; false / empty where there is none.
    QByteArray received(const QString &arEndpoint);
    void clearReceived(const QString &arEndpoint);
    // The TCP connections the endpoint took so far (tcSimEndpoint::peerCount); 0 without such an endpoint.
    int peerCount(const QString &arEndpoint);
    bool setFault(const QString &arEndpoint, tcSimEndpoint::teFault aeFault);
    bool setWorld(const QString &arName, const QVariant &arValue);
    QVariant world(const QString &arName);

    // A pseudo-terminal whose every frame (ended by acEnd) is answered by afReply on the simulator's
    // thread; an empty answer sends nothing. Returns the port name ("pts/N").
    QString startScriptedPty(char acEnd, std::function<QByteArray(const QByteArray &)> afReply);
    // Everything the scripted pseudo-terminal received.
    QByteArray scriptedReceived();

    template <typename F>
    auto call(F afFunction) -> decltype(afFunction())
    {
        using R = decltype(afFunction());
        // The blocking call hands its data over through a semaphore inside Qt, which a ThreadSanitizer build
        // does not see: a lock of ours around each side shows the handover.
        const auto fHandOver = [this] { const QMutexLocker cLock(&mcCallMutex); };
        if constexpr (std::is_void<R>::value) {
            fHandOver();
            QMetaObject::invokeMethod(mpContext, [&] {
                const QMutexLocker cLock(&mcCallMutex);
                afFunction();
            }, Qt::BlockingQueuedConnection);
            fHandOver();
        } else {
            R cResult{};
            fHandOver();
            QMetaObject::invokeMethod(mpContext, [&] {
                const QMutexLocker cLock(&mcCallMutex);
                cResult = afFunction();
            }, Qt::BlockingQueuedConnection);
            fHandOver();
            return cResult;
        }
    }

private:
    QMutex mcCallMutex; // taken on each side of a blocking call
    QThread mcThread;
    QObject *mpContext;
    tcSimInstrument *mpInstrument = nullptr;
    tcSimPtyLink *mpScripted = nullptr;
    QByteArray mcScriptedReceived;
    QByteArray mcScriptedPending;
};

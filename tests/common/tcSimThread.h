#pragma once

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QMutex>
#include <QThread>
#include <QVariant>
#include <QWaitCondition>

#include <functional>
#include <memory>
#include <type_traits>

#include "sim/lib/tcSimEndpoint.h"

class QSocketNotifier;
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
        if constexpr (std::is_void<R>::value) {
            run([&] { afFunction(); });
        } else {
            R cResult{};
            run([&] { cResult = afFunction(); });
            return cResult;
        }
    }

private:
    // Runs afFunction on the simulator's thread and returns once it has run; one caller at a time.
    void run(const std::function<void()> &afFunction);
    // On the simulator's thread: runs what run() handed over.
    void runHandedOver();

    QMutex mcCallerMutex; // one call at a time
    // A call is handed over under this lock, which run() gives up only while it waits and the simulator's thread
    // takes before it reads anything of the call; the thread is woken through a pipe of ours, not through Qt's
    // event queue: a ThreadSanitizer build sees every step (Qt's queue it does not see, and a caller that posted
    // to it would grow the simulator's event list, which that thread then moves unseen). Taken once more at the
    // thread's end, and after the join, for the same.
    QMutex mcCallMutex;
    QWaitCondition mcCallDone;
    const std::function<void()> *mpCall = nullptr;
    bool mbCallDone = false;
    int maWake[2] = {-1, -1};             // the pipe: written by run(), read on the simulator's thread
    QSocketNotifier *mpWake = nullptr;    // the simulator thread's, watching the pipe
    QThread mcThread;
    tcSimInstrument *mpInstrument = nullptr;
    tcSimPtyLink *mpScripted = nullptr;
    QByteArray mcScriptedReceived;
    QByteArray mcScriptedPending;
};

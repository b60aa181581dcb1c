/*
 * Owns a simulated instrument and a scripted pseudo-terminal on a second thread and lets test code
 * use them like plain objects. Methods that work on them pass a lambda to call(), and run() stores
 * its address, writes a byte into a pipe and sleeps until runHandedOver() has run it on the other
 * thread. Results come back through reference captures, which stay valid because the caller is
 * blocked meanwhile. A function run this way must not use call() itself: it would wait for its own
 * thread.
 */
#include "tcSimThread.h"

#include "sim/lib/tcSimControl.h"
#include "sim/lib/tcSimInstrument.h"
#include "sim/lib/tcSimLink.h"
#include "sim/lib/tcSimWorld.h"

#include <QDir>
#include <QJsonDocument>
#include <QSettings>
#include <QJsonObject>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

tcSimThread::tcSimThread()
{
    // Non-blocking, so that the loop that drains the pipe ends when it is empty instead of hanging
    // the simulator's thread.
    if (::pipe2(maWake, O_CLOEXEC | O_NONBLOCK) != 0)
        qFatal("tcSimThread: no pipe");
    mcThread.setObjectName(QStringLiteral("simulator"));
    // Made on the simulator's thread, before its event loop, and gone there at its end.
    QObject::connect(&mcThread, &QThread::started, [this] {
        // Connected without a receiver object, this lambda runs on the thread that emits
        // started(), so the notifier belongs to the thread whose event loop serves it.
        mpWake = new QSocketNotifier(maWake[0], QSocketNotifier::Read);
        QObject::connect(mpWake, &QSocketNotifier::activated, [this] {
            char aBytes[16];
            // The notifier would keep firing while bytes are left, so the pipe is emptied before
            // the call is run.
            while (::read(maWake[0], aBytes, sizeof(aBytes)) > 0) {
            }
            runHandedOver();
        });
    });
    // The thread's last act: what it did is seen done by whoever joins it (the join itself is not seen).
    QObject::connect(&mcThread, &QThread::finished, [this] {
        delete mpWake;
        mpWake = nullptr;
        const QMutexLocker cLock(&mcCallMutex);
    });
    mcThread.start();
}

tcSimThread::~tcSimThread()
{
    call([this] {
        delete mpScripted;
        mpScripted = nullptr;
        delete mpInstrument;
        mpInstrument = nullptr;
        // Ended by itself: a quit from the caller would write to the thread's wake-up descriptor, which the thread
        // closes as it ends, ordered only inside Qt.
        mcThread.quit();
    });
    mcThread.wait();
    const QMutexLocker cLock(&mcCallMutex);
    ::close(maWake[0]);
    ::close(maWake[1]);
}

void tcSimThread::run(const std::function<void()> &afFunction)
{
    // Held for the whole call: a second caller would otherwise overwrite mpCall while the wait
    // below has given up mcCallMutex.
    const QMutexLocker cCaller(&mcCallerMutex);
    QMutexLocker cLock(&mcCallMutex);
    // Only the address is kept; the function must outlive the call, which it does because run()
    // returns only after mbCallDone is set.
    mpCall = &afFunction;
    mbCallDone = false;
    const char cByte = 1;
    if (::write(maWake[1], &cByte, 1) != 1)
        qFatal("tcSimThread: cannot wake the simulator's thread");
    // A wait may end without a wake-up, so the flag decides. It cannot be missed: the lock is held
    // from storing the call until the wait releases it.
    while (!mbCallDone)
        mcCallDone.wait(&mcCallMutex);
    mpCall = nullptr;
}

void tcSimThread::runHandedOver()
{
    const QMutexLocker cLock(&mcCallMutex);
    if (!mpCall)
        return; // a wake-up whose call an earlier one ran
    (*mpCall)();
    // Cleared here as well as in run(): another wake-up before the caller resumes would otherwise
    // run the function twice.
    mpCall = nullptr;
    mbCallDone = true;
    mcCallDone.wakeAll();
}

bool tcSimThread::startInstrument(const QStringList &arDevices, QString &arError, const QString &arIniDir)
{
    const bool bStarted = call([&] {
        // An earlier instrument is gone before the new one starts. After a failed start the new
        // object stays in mpInstrument until it is replaced or stopped.
        delete mpInstrument;
        mpInstrument = new tcSimInstrument;
        tsSimOptions sOptions;
        sOptions.mcDevices = arDevices;
        sOptions.mcIniDir = arIniDir;
        return mpInstrument->start(sOptions, &arError);
    });
    if (bStarted && !arIniDir.isEmpty()) {
        // The simulated camera shares a loaded machine with the whole suite: a second without a frame is no
        // stall here. A test of the stall sets its own bound.
        QSettings cIni(QDir(arIniDir).filePath(QStringLiteral("qel.ini")), QSettings::IniFormat);
        // Written only when the camera is enabled and the key is absent, so a bound already in the
        // file is kept.
        if (cIni.value(QStringLiteral("camera/enabled")).toBool() && !cIni.contains(QStringLiteral("camera/stalledFrameTimeMs")))
            cIni.setValue(QStringLiteral("camera/stalledFrameTimeMs"), 10000);
    }
    return bStarted;
}

void tcSimThread::stopInstrument()
{
    call([this] {
        delete mpInstrument;
        mpInstrument = nullptr;
    });
}

QString tcSimThread::address(const QString &arEndpoint)
{
    return call([&] {
        tcSimEndpoint *pEndpoint = mpInstrument ? mpInstrument->endpoint(arEndpoint) : nullptr;
        return pEndpoint ? pEndpoint->link()->address() : QString();
    });
}

QString tcSimThread::portName(const QString &arEndpoint)
{
    return call([&] {
        tcSimEndpoint *pEndpoint = mpInstrument ? mpInstrument->endpoint(arEndpoint) : nullptr;
        return pEndpoint && pEndpoint->link() ? pEndpoint->link()->portName() : QString();
    });
}

bool tcSimThread::control(const QString &arJson)
{
    return call([&] {
        tcSimControl cControl(mpInstrument);
        const QJsonObject cAnswer = cControl.execute(QJsonDocument::fromJson(arJson.toUtf8()).object());
        // The refusal is logged with its request, since the caller gets only false.
        if (!cAnswer.value(QStringLiteral("ok")).toBool())
            qWarning() << "simulator control refused" << arJson << cAnswer;
        return cAnswer.value(QStringLiteral("ok")).toBool();
    });
}

QByteArray tcSimThread::received(const QString &arEndpoint)
{
    return call([&] {
        tcSimEndpoint *pEndpoint = mpInstrument ? mpInstrument->endpoint(arEndpoint) : nullptr;
        return pEndpoint ? pEndpoint->received() : QByteArray();
    });
}

void tcSimThread::clearReceived(const QString &arEndpoint)
{
    call([&] {
        if (tcSimEndpoint *pEndpoint = mpInstrument ? mpInstrument->endpoint(arEndpoint) : nullptr)
            pEndpoint->clearReceived();
    });
}

int tcSimThread::peerCount(const QString &arEndpoint)
{
    return call([&] {
        tcSimEndpoint *pEndpoint = mpInstrument ? mpInstrument->endpoint(arEndpoint) : nullptr;
        return pEndpoint ? pEndpoint->peerCount() : 0;
    });
}

bool tcSimThread::setFault(const QString &arEndpoint, tcSimEndpoint::teFault aeFault)
{
    return call([&] {
        tcSimEndpoint *pEndpoint = mpInstrument ? mpInstrument->endpoint(arEndpoint) : nullptr;
        return pEndpoint && pEndpoint->setFault(aeFault);
    });
}

bool tcSimThread::setWorld(const QString &arName, const QVariant &arValue)
{
    return call([&] { return mpInstrument && mpInstrument->world()->set(arName, arValue); });
}

QVariant tcSimThread::world(const QString &arName)
{
    return call([&] { return mpInstrument ? mpInstrument->world()->value(arName) : QVariant(); });
}

QString tcSimThread::startScriptedPty(char acEnd, std::function<QByteArray(const QByteArray &)> afReply)
{
    return call([&] {
        // One scripted terminal at a time: a second call replaces the first.
        delete mpScripted;
        mpScripted = new tcSimPtyLink;
        QString cError;
        if (!mpScripted->open(&cError)) {
            qWarning() << "scripted pty:" << cError;
            return QString();
        }
        // With the link as context object, the handler runs on the link's thread and its
        // connection ends when the link is deleted.
        QObject::connect(mpScripted, &tcSimLink::received, mpScripted, [this, acEnd, afReply](const QByteArray &arData) {
            mcScriptedReceived += arData;
            mcScriptedPending += arData;
            int nEnd;
            // Data may arrive split or joined. With '\r' as acEnd, "A\rB" yields the frame "A\r",
            // and "B" stays pending until its own end arrives.
            while ((nEnd = mcScriptedPending.indexOf(acEnd)) >= 0) {
                const QByteArray cFrame = mcScriptedPending.left(nEnd + 1);
                mcScriptedPending.remove(0, nEnd + 1);
                const QByteArray cReply = afReply(cFrame);
                if (!cReply.isEmpty())
                    mpScripted->write(cReply);
            }
        });
        return mpScripted->portName();
    });
}

QByteArray tcSimThread::scriptedReceived()
{
    // Copied on the simulator's thread, so the copy cannot overlap with the handler appending to
    // it.
    return call([&] { return mcScriptedReceived; });
}

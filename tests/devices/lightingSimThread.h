#pragma once

// The instrument simulator on a thread of its own, so that devices whose exchanges block the test's
// thread (serial reads) still get their answers. Everything of the simulator is touched only on its
// thread, through run().
#include "sim/lib/tcSimInstrument.h"

#include <QByteArray>
#include <QThread>

#include <functional>

class tcLightingSimThread
{
public:
    tcLightingSimThread() = default;
    tcLightingSimThread(const tcLightingSimThread &) = delete;
    tcLightingSimThread &operator=(const tcLightingSimThread &) = delete;
    ~tcLightingSimThread() { stop(); }

    // Starts the given device kinds; with an ini folder, the simulator writes qel.ini there.
    bool start(const QStringList &arDevices, const QString &arIniDir, QString *apError)
    {
        mpThread = new QThread;
        mpThread->start();
        mpSim = new tcSimInstrument;
        mpSim->moveToThread(mpThread);
        tsSimOptions sOptions;
        sOptions.mcDevices = arDevices;
        sOptions.mcIniDir = arIniDir;
        bool bOk = false;
        run([&] { bOk = mpSim->start(sOptions, apError); });
        return bOk;
    }

    void stop()
    {
        if (!mpThread)
            return;
        run([this] { delete mpSim; });
        mpSim = nullptr;
        mpThread->quit();
        mpThread->wait();
        delete mpThread;
        mpThread = nullptr;
    }

    // Runs afWork on the simulator's thread and waits for it.
    void run(const std::function<void()> &afWork)
    {
        QMetaObject::invokeMethod(mpSim, afWork, Qt::BlockingQueuedConnection);
    }

    QByteArray received(const QString &arEndpoint)
    {
        QByteArray cData;
        run([&] { cData = mpSim->endpoint(arEndpoint)->received(); });
        return cData;
    }
    void clearReceived(const QString &arEndpoint)
    {
        run([&] { mpSim->endpoint(arEndpoint)->clearReceived(); });
    }
    bool setFault(const QString &arEndpoint, tcSimEndpoint::teFault aeFault)
    {
        bool bOk = false;
        run([&] { bOk = mpSim->endpoint(arEndpoint)->setFault(aeFault); });
        return bOk;
    }
    bool setWorld(const QString &arName, const QVariant &arValue)
    {
        bool bOk = false;
        run([&] { bOk = mpSim->world()->set(arName, arValue); });
        return bOk;
    }
    QVariant world(const QString &arName)
    {
        QVariant cValue;
        run([&] { cValue = mpSim->world()->value(arName); });
        return cValue;
    }

private:
    QThread *mpThread = nullptr;
    tcSimInstrument *mpSim = nullptr; // lives on mpThread
};

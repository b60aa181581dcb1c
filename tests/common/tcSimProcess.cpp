/*
 * Launches the simulator program and takes the sim.json it writes as the sign that it is ready.
 * start() polls for that file, reads the settings path and the control port from it, then connects
 * the control client. stop() closes that connection before it ends the process, and the destructor
 * calls it too. Both output channels go to a log file, which log() reads back for error texts.
 */
#include "tcSimProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QThread>

namespace
{
constexpr int kStartMs = 60000; // generous: a sanitizer build on a loaded machine
constexpr int kAnswerMs = 30000;
} // namespace

tcSimProcess::~tcSimProcess()
{
    stop();
}

bool tcSimProcess::start(const QString &arDir, const QStringList &arArguments, QString &arError)
{
    QDir().mkpath(arDir);
    const QString cState = arDir + QStringLiteral("/sim.json");
    // A sim.json left by an earlier run would end the polling at once, with that run's port.
    QFile::remove(cState);
    mcLog = arDir + QStringLiteral("/rize4-sim.log");
    mcProcess.setProcessChannelMode(QProcess::MergedChannels);
    mcProcess.setStandardOutputFile(mcLog);
    mcProcess.start(QStringLiteral(RIZE4_SIM_PROGRAM), QStringList{QStringLiteral("--ini-dir"), arDir} + arArguments);
    if (!mcProcess.waitForStarted(kStartMs)) {
        arError = QStringLiteral("rize4-sim did not start: %1").arg(mcProcess.errorString());
        return false;
    }
    const QDeadlineTimer cDeadline(kStartMs);
    QJsonObject cSim;
    // A process that exits early ends the wait, instead of using up the whole minute.
    while (!cDeadline.hasExpired() && mcProcess.state() == QProcess::Running) {
        QFile cFile(cState);
        if (cFile.open(QIODevice::ReadOnly)) {
            // A half-written file does not parse and gives an empty object, so the loop tries
            // again 50 ms later.
            cSim = QJsonDocument::fromJson(cFile.readAll()).object();
            if (!cSim.isEmpty())
                break;
        }
        QThread::msleep(50);
    }
    if (cSim.isEmpty()) {
        arError = QStringLiteral("rize4-sim wrote no sim.json: %1").arg(log());
        return false;
    }
    mcIni = cSim.value(QStringLiteral("settings")).toString();
    return mcControl.connectTo(quint16(cSim.value(QStringLiteral("control")).toInt()), arError, kAnswerMs);
}

void tcSimProcess::stop()
{
    mcControl.close();
    if (mcProcess.state() != QProcess::NotRunning) {
        mcProcess.terminate();
        if (!mcProcess.waitForFinished(kAnswerMs)) {
            mcProcess.kill();
            mcProcess.waitForFinished(kAnswerMs);
        }
    }
}

QString tcSimProcess::log() const
{
    QFile cFile(mcLog);
    return cFile.open(QIODevice::ReadOnly) ? QString::fromUtf8(cFile.readAll()) : QString();
}

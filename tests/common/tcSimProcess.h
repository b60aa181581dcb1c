#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>

#include "commission/tcSimControlClient.h"

// The instrument simulator as its own program, the way run.sh starts it: it writes its settings into a
// folder and answers on its control channel (one JSON object per line each way).
class tcSimProcess
{
public:
    ~tcSimProcess();

    // Starts rize4-sim with these arguments and --ini-dir arDir; false with arError when it wrote no
    // settings or its control channel does not answer.
    bool start(const QString &arDir, const QStringList &arArguments, QString &arError);
    void stop();
    // One request; the answer, or {"ok":false,"error":...} when the channel failed.
    QJsonObject control(const QJsonObject &arRequest) { return mcControl.request(arRequest); }
    tcSimControlClient &client() { return mcControl; }
    QString iniFile() const { return mcIni; }
    QString log() const;

private:
    QProcess mcProcess;
    tcSimControlClient mcControl;
    QString mcIni;
    QString mcLog;
};

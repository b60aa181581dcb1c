#pragma once

#include <QObject>

#include "core/tcDebugSource.h"
#include "devices/tsTemperatureUpdate.h"

class tcMccDevData;

// Worker object on the temperature monitor's thread: runs the data source's loop and repeats its signals.
// Holds the data source without owning it.
class tcMCCTempThread : public QObject, public tcDebugSource
{
    Q_OBJECT
public:
    explicit tcMCCTempThread(tcMccDevData *apData);
    ~tcMCCTempThread() override;

public slots:
    void start();
    void stop();

signals:
    void connected(bool abConnected, QString arReason);
    void tempData(tpTemperatureUpdate apUpdate);
    void error(QString arText);

private:
    tcMccDevData *mpData;
};

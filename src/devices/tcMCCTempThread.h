#pragma once

#include <QObject>

#include "core/tcDebugSource.h"
#include "devices/tsTemperatureUpdate.h"

class tcMccDevData;

// Worker of the temperature monitor: start() runs the data source's loop on the monitor's thread (the object
// itself stays the GUI thread's) and its signals repeat the loop's at once. Holds the data source without owning it.
class tcMCCTempThread : public QObject, public tcDebugSource
{
    Q_OBJECT
public:
    explicit tcMCCTempThread(tcMccDevData *apData);
    ~tcMCCTempThread() override;

public slots:
    // Runs the loop on the calling thread until the run flag is cleared (stop(), from any thread).
    void start();
    void stop();

signals:
    void connected(bool abConnected, QString arReason);
    void tempData(tpTemperatureUpdate apUpdate);
    void error(QString arText);

private:
    tcMccDevData *mpData;
};

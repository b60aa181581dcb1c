#pragma once

#include <QString>

#include "devices/tcTempMonitorData.h"

// The thermocouple board of the temperature monitor, read through the board layer (platform/daq):
// waits until the board answers, then reads channels 0 to 7 once per polling interval. After a failure it asks
// again within 0.2 s, the pause doubling to 3.2 s while the same fault goes on (tcFaultHold).
class tcMccDevData : public tcTempMonitorData
{
    Q_OBJECT
public:
    explicit tcMccDevData(tcTempMonitor *apMonitor);
    ~tcMccDevData() override;

    int checkConfig() override;
    QString boardInfo() override;
    void run() override;

    // Where the board layer reaches board anBoard ("host:port"); false when the address is unusable.
    static bool setBoardAddress(int anBoard, const QString &arAddress);

public slots:
    // Runs the loop; the run flag was set by whoever queued this.
    void start();
    void stop();

private:
    static QString errorText(int anError);
};

#pragma once

#include <QRunnable>

class tcTempCtrlInterface;

// Connects one temperature controller on the device's connector pool: reopens its port, probes the controller
// and, when asked, initialises it. Deleted by the pool after its run; the device waits for it before it
// goes away.
class tcTempCtrlConnector : public QRunnable
{
public:
    tcTempCtrlConnector(tcTempCtrlInterface *apDevice, bool abInitialise);
    void run() override;

private:
    tcTempCtrlInterface *mpDevice;
    bool mbInitialise;
};

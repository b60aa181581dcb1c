#include "devices/tcTempCtrlConnector.h"

#include "devices/tcTempCtrlInterface.h"

tcTempCtrlConnector::tcTempCtrlConnector(tcTempCtrlInterface *apDevice, bool abInitialise)
    : mpDevice(apDevice), mbInitialise(abInitialise)
{
    setAutoDelete(true);
}

void tcTempCtrlConnector::run()
{
    mpDevice->runConnector(this, mbInitialise);
    // Last touch of the device: after this the device may be destroyed.
    mpDevice->connectorFinished();
}

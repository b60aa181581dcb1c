// Linked into every test program. The camera library gives the camera service 3 s to reply, a real camera's
// bound, and the board library gives the board service 0.5 s; the simulated services share a loaded machine
// (a sanitizer build, a whole test suite) and may take longer. Tests that time a silent service out set their
// own bound.
#include <QCoreApplication>

#include "platform/camera/tnImaqdx.h"
#include "platform/daq/tnDaq.h"

namespace
{
void patientServices()
{
    tnImaqdx::setReplyTimeout(30000);
    tnDaq::setReplyTimeout(3000);
}
} // namespace

Q_COREAPP_STARTUP_FUNCTION(patientServices)

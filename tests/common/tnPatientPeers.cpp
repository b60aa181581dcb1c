// Linked into every test program. The camera library gives the camera service 3 s to reply, a real camera's
// bound; the simulated service shares a loaded machine with a whole test suite and may take longer. Tests
// that time a silent service out set their own bound.
#include <QCoreApplication>

#include "platform/camera/tnImaqdx.h"

namespace
{
void patientCameraService()
{
    tnImaqdx::setReplyTimeout(30000);
}
} // namespace

Q_COREAPP_STARTUP_FUNCTION(patientCameraService)

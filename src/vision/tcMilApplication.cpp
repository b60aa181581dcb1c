#include "vision/tcMilApplication.h"

#include <QDebug>

#include "core/tcPlatformData.h"
#include "vision/tcCameraCalibration.h"

namespace
{
// GUI thread only: called once from the platform data's shutdown.
bool gbShutDown = false;
} // namespace

void tcMilApplication::shutdown()
{
    // The OpenCV layer keeps no process-wide application or system object of its own; the vision subsystem's
    // image objects release theirs here when it allocates them.
    if (gbShutDown)
        return;
    gbShutDown = true;
    qDebug() << "tcMilApplication::shutdown";
}

void tcMilApplication::installImaging()
{
    tsImagingProvider cProvider;
    cProvider.mfCreateCalibration = [](QObject *apParent) { return new tcCameraCalibration(apParent); };
    cProvider.mfShutdown = &tcMilApplication::shutdown;
    tcPlatformData::setImagingProvider(cProvider);
}

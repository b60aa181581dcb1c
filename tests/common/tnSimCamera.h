#pragma once

#include <QImage>
#include <QString>

class tcCamInterface;
class tcSimThread;

namespace tnTest
{
// Starts the simulated camera service on arSim with its qel.ini in arDir, makes that file the application
// settings, and connects arCamera to the simulator's first camera. False with arError filled.
bool connectSimCamera(tcSimThread &arSim, tcCamInterface &arCamera, const QString &arDir, QString &arError);
// Runs the event loop until arCamera's session is open (it opens on the camera's own thread); false when
// it is not within anMs.
bool awaitSession(tcCamInterface &arCamera, int anMs = 20000);
// The next frame the camera queues after anSkip further ones (frames in flight when a setting changed are
// skipped); a null image when none arrives within a few seconds.
QImage nextFrame(tcCamInterface &arCamera, int anSkip = 2);
// The simulated camera's frame of the dot-grid calibration target (the simulator's own scene, no service).
QImage simulatedGridImage();
// Mean grey level of an 8-bit grey image.
double meanLevel(const QImage &arImage);
} // namespace tnTest

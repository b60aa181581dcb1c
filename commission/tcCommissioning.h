#pragma once

#include <QPointF>
#include <QString>

#include <functional>

class QImage;
class tcMainWindow;
class tcSimControlClient;

// Commissions the simulated instrument with the application's own calibration code, as a service engineer
// does with Setup > "Calibrate System...": the camera calibration from the dot-grid target, then the three
// stage-to-camera reference points from the laser spot seen in the dark at three stage positions. The
// simulator plays the engineer's hands (the target in and out, the room light off and on) through its
// control channel. It drives a main window that has been initialised and shown, on the GUI thread.
class tcCommissioning
{
public:
    typedef std::function<void(const QString &)> tfProgress;

    tcCommissioning(tcMainWindow &arWindow, tcSimControlClient &arSim, tfProgress afProgress = tfProgress());

    // True when the installation of the settings file in use holds a camera calibration and the three
    // reference points.
    static bool isCalibrated();

    // Calibrates and saves; false with arError at the first step that fails (what was saved before stays).
    bool run(QString &arError);

    // The stage connected, its home searched and at rest at the home position.
    static bool waitForStage(QString &arError);
    // A move as the operator asks for one, to its end; false when the simulated stage is not there.
    bool moveStage(const QPointF &arTarget, QString &arError);
    // Where the simulated stage is; (-1, -1) when the simulator does not say.
    static QPointF simulatedStage(tcSimControlClient &arSim);

    // Runs the event loop until afCondition holds or anWaitMs have passed; whether it holds.
    static bool waitFor(const std::function<bool()> &afCondition, int anWaitMs);

    // Long enough for a sanitizer build on a loaded machine: every wait ends on its condition.
    static constexpr int cnWaitMs = 120000;

private:
    QImage freshFrame();
    QImage darkFrame();
    void progress(const QString &arText);

    tcMainWindow &mrWindow;
    tcSimControlClient &mrSim;
    tfProgress mfProgress;
};

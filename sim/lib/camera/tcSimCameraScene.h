#pragma once

#include <QJsonObject>
#include <QRect>

#include <opencv2/core.hpp>

class tcSimWorld;

// What the simulated camera sees, rendered from the world model on the full 2448 x 2048 sensor:
// - lit scene (lighting on): a bright background, the lens darker with a dark ring along its edge;
// - laser scene (lighting off): a dark field with the gauge beam's spot, which follows the stage;
// - calibration scene (world "camera.target"): dark dots on a 1 mm grid in place of the lens;
// - in the lit scene the verification artifact (world "artifact.present") takes the lens's place: a round disc
//   of "artifact.diameter" mm with the same edge.
// Edges are area-sampled (each pixel takes the fraction of its square on either side of the edge), so
// the 50 % level lies exactly on the outline the truth reports; blur (symmetric) does not move it.
// The lens is fixed in the image at "camera.lensX/Y" (sensor pixels); the spot sits where the beam
// meets the lens plane: at the lens centre when the stage has put the lens centre under the beam.
class tcSimCameraScene
{
public:
    explicit tcSimCameraScene(tcSimWorld *apWorld);

    // The sensor image for this brightness factor (exposure and gain), rendered again only when the
    // world or the factor changed since the last call.
    const cv::Mat &sensor(double adBrightness);
    // The world changed: render again at the next sensor() call.
    void invalidate() { mbDirty = true; }

    // What is rendered, in the pixels of a frame with this ROI (and mirrored with ReverseX): scene, lens
    // centre, semi-axes, angle (degrees counter-clockwise from 3 o'clock, y down, 0 to 180), out-of-roundness
    // (mm), pixel scale, spot, grid.
    QJsonObject truth(const QRect &arRoi, bool abReverseX) const;

    enum class teKind { Lit, Laser, Calibration };
    teKind kind() const;
    // The camera's scale: sensor pixels per millimetre of the stage's plane.
    double pixelsPerMm() const;

    // Declares the camera's world values.
    static void declareWorld(tcSimWorld *apWorld);

private:
    struct tsLens
    {
        double mdCx, mdCy, mdA, mdB, mdAngle;
    };
    // The lens, or the round verification artifact when that is in place.
    tsLens lens() const;
    bool artifact() const;
    void spot(double &arX, double &arY) const;
    // A point of the stage's plane (mm) on the sensor (pixels).
    void toSensor(double adStageX, double adStageY, double &arX, double &arY) const;
    void render(double adBrightness);
    void renderSpot(double adBrightness);

    tcSimWorld *mpWorld;
    cv::Mat mcSensor; // 8-bit grey
    cv::Mat mcRadiance; // the whole scene before the blur, kept: a render then allocates nothing
    bool mbDirty = true;
    bool mbDarkSensor = false; // the sensor holds the dark scene; only the spot's area changes
    cv::Rect mcSpotArea;       // where the spot was last drawn
    double mdRenderedBrightness = -1.0;
};

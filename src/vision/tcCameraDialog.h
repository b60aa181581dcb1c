#pragma once

#include <QDialog>
#include <QPointer>

#include "devices/tcLightingIface.h"

class QAction;
class QLabel;
class tcIlluminationCtls;

// The imaging controls window. What exists so far is the lighting part the main window drives: it
// follows the current lighting controller, its connection and its brightness, and the light output's
// on/off state (which will choose the camera exposure once the camera joins). Opened from the lighting
// indicator's menu through action(). GUI thread only.
class tcCameraDialog : public QDialog
{
    Q_OBJECT
public:
    explicit tcCameraDialog(QWidget *apParent = nullptr);
    ~tcCameraDialog() override;

    // Shows and raises the window.
    QAction *action() const { return mpAction; }

    // The controller the main window has just created (null: none). Not owned.
    void setLightingIface(tcLightingIface *apLighting);
    tcLightingIface *lightingIface() const { return mpLighting; }
    void setLightingControllerConnected(bool abConnected);
    bool isLightingControllerConnected() const { return mbConnected; }
    // Brightness in tenths of a percent; -1: no reading.
    void showBrightness(int anBrightness);
    int shownBrightness() const { return mnBrightness; }
    bool isLightOn() const { return mbLightOn; }
    // Expert controls of the illumination panel.
    void setExpertMode(bool abOn);
    tcIlluminationCtls *illuminationControls() const { return mpIllumination; }

public slots:
    // From the lighting controller: the light output was switched on or off.
    void slot_outputEnableChanged(bool abOn);

private:
    void updateText();

    QAction *mpAction = nullptr; // child
    QLabel *mpLightingLabel = nullptr;
    tcIlluminationCtls *mpIllumination = nullptr; // child
    QPointer<tcLightingIface> mpLighting;
    bool mbConnected = false;
    int mnBrightness = -1;
    bool mbLightOn = true;
};

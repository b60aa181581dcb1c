#pragma once

#include <QDialog>
#include <QImage>
#include <QPointer>

#include "core/tcDebugSource.h"
#include "core/tcSettings.h"
#include "devices/tcLightingIface.h"

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class tcActionButton;
class tcCamInterface;
class tcIlluminationCtls;
class tcImageFrame;

// The "Imaging Controls" window: the camera's exposure (with the stored default), mirroring, pausing the
// live image, the attribute browser, the laser mode button, the test image, and the lighting controls.
// It also switches the exposure between a lit and a dark value as the light output goes on and off.
// GUI thread only.
class tcCameraDialog : public QDialog, public tcDebugSource
{
    Q_OBJECT
public:
    explicit tcCameraDialog(QWidget *apParent = nullptr);
    ~tcCameraDialog() override;

    // Shows and raises the window.
    QAction *getShowAction() const { return mpAction; }
    void setImageFrame(tcImageFrame *apFrame);
    // Binds the laser mode button to the action; null hides it.
    void setLaserModeAction(QAction *apAction);
    // The camera (null: none). Not owned.
    void setCamera(tcCamInterface *apCamera);
    void setCameraConnected(bool abConnected);
    // False while the test image is on or the live image is paused.
    bool isLiveImageEnabled() const;
    void setExpertMode(bool abOn);
    // Reads the test-image keys of "FakeImageGroup".
    void loadSettings(tpSettings apSettings);
    const QImage &testImage() const { return mcTestImage; }
    qint64 litExposure() const { return mnLitExposure; }
    static constexpr qint64 cnDarkExposure = 40000;

    // The controller the main window has just created (null: none). Not owned.
    void setLightingIface(tcLightingIface *apLighting);
    tcLightingIface *lightingIface() const { return mpLighting; }
    bool isLightingControllerConnected() const { return mbConnected; }
    int shownBrightness() const { return mnBrightness; }
    bool isLightOn() const { return mbLightOn; }
    tcIlluminationCtls *illuminationControls() const { return mpIllumination; }

public slots:
    void setDefaultExposure();
    void on_mirrorHorizPB_clicked(bool abChecked);
    void on_mirrorVertPB_clicked(bool abChecked);
    void setLightingControllerConnected(bool abConnected);
    // Brightness in tenths of a percent; -1: no reading.
    void showBrightness(int anBrightness);
    // From the lighting controller: the light output was switched on or off.
    void onOutputEnableChanged(bool abOn);

signals:
    void pushButtonLoadImageClicked(bool abChecked);

protected:
    void timerEvent(QTimerEvent *apEvent) override;

private:
    void buildForm();
    void onExposureEdited();
    void applyExposure(qint64 anValue);

    QPointer<tcCamInterface> mpCamera;
    QImage mcTestImage;
    QPointer<tcImageFrame> mpImageFrame;
    int mnRefreshTimer = -1;
    bool mbShowWrittenExposure = false; // the next exposure read back replaces the field, focused or not
    qint64 mnLitExposure = 1000;
    qint64 mnDarkExposure = cnDarkExposure;
    QAction *mpAction = nullptr; // child

    QGroupBox *mpCameraGroup = nullptr;
    QLineEdit *mpExposure = nullptr;
    QPushButton *mpDefaultExposure = nullptr;
    QPushButton *mpPause = nullptr;
    QPushButton *mpCamControls = nullptr;
    tcActionButton *mpLaserMode = nullptr;
    QPushButton *mpMirrorHoriz = nullptr;
    QPushButton *mpMirrorVert = nullptr;
    tcIlluminationCtls *mpIllumination = nullptr; // child
    QGroupBox *mpFakeGroup = nullptr;
    QPushButton *mpLoadImage = nullptr;
    QMetaObject::Connection mcControlsConnection;

    QPointer<tcLightingIface> mpLighting;
    bool mbConnected = false;
    int mnBrightness = -1;
    bool mbLightOn = true;
};

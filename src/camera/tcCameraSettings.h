#pragma once

#include <QRect>
#include <QVector>

#include "camera/tcCameraInfo.h"
#include "core/tcSettingsWidget.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class tcCamInterface;

// The "Camera" settings page: the group "camera" — the camera chosen from a scan or typed in, the ROI,
// the default exposure, frame rate and packet size. Saving records ROI and exposure changes in the audit
// log. A zero flag shows the page read-only. GUI thread only.
class tcCameraSettings : public tcSettingsWidget
{
    Q_OBJECT
public:
    tcCameraSettings(tcCamInterface *apCamera, int anFlag, QWidget *apParent = nullptr);
    ~tcCameraSettings() override;

    void loadSettings(tpSettings apSettings) override;
    void saveSettings(tpSettings apSettings) override;

public slots:
    void slot_CamSettingsDirty();
    void slot_pushButtonScan_clicked();
    void slot_cameraListAvailable(QVector<tcCameraInfo> acList);
    void slot_cameraComboChanged(int anIndex);
    void slot_pushButtonCamConnect_clicked();
    void slot_pushButtonGetROI_clicked();

private:
    void buildForm();
    QRect shownRoi() const;
    void selectComboBySerial();

    tcCamInterface *mpCamera;
    QGroupBox *mpGroup = nullptr;
    QComboBox *mpCameraList = nullptr;
    QPushButton *mpScan = nullptr;
    QLineEdit *mpSerial = nullptr;
    QPushButton *mpConnect = nullptr;
    QSpinBox *mpRoiX = nullptr;
    QSpinBox *mpRoiY = nullptr;
    QSpinBox *mpRoiW = nullptr;
    QSpinBox *mpRoiH = nullptr;
    QPushButton *mpGetRoi = nullptr;
    QSpinBox *mpExposure = nullptr;
    QSpinBox *mpFrameRate = nullptr;
    QSpinBox *mpPacketSize = nullptr;
    QGroupBox *mpAutoDetection = nullptr;
    QSpinBox *mpDiamTolerance = nullptr;
};

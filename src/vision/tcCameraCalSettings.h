#pragma once

#include "core/tcSettingsWidget.h"

class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QLabel;
class QSpinBox;

// The settings page of the group "CameraCalibration": the dot-grid target and the cleaning of the grid image.
// Every value widget is bound to its key; an edit emits dirty. Hidden rows are still loaded and saved.
// GUI thread only.
class tcCameraCalSettings : public tcSettingsWidget
{
    Q_OBJECT
public:
    explicit tcCameraCalSettings(QWidget *apParent = nullptr);
    ~tcCameraCalSettings() override;

    void loadSettings(tpSettings apSettings) override;
    void saveSettings(tpSettings apSettings) override;

    void setEditable(bool abEditable);
    void showButtons(bool abShow);
    // The dot diameter shown (mm), saved or not.
    double pointDiameter() const;

private:
    void onTargetTypeChanged(int anIndex);

    QComboBox *mpTargetType = nullptr; // children, as all widgets below
    QDoubleSpinBox *mpOffsetX = nullptr;
    QDoubleSpinBox *mpOffsetY = nullptr;
    QDoubleSpinBox *mpPointDiameter = nullptr;
    QDoubleSpinBox *mpSpacingX = nullptr;
    QDoubleSpinBox *mpSpacingY = nullptr;
    QSpinBox *mpColumns = nullptr;
    QSpinBox *mpRows = nullptr;
    QSpinBox *mpElementSize = nullptr;
    QSpinBox *mpIterations = nullptr;
    QLabel *mpInfo = nullptr;
    QDialogButtonBox *mpButtons = nullptr;
};

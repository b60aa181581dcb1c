#pragma once

#include "core/tcSettingsWidget.h"

#include <memory>

namespace Ui
{
class tcLightingWidget;
}
class tcLightingIface;

// The "Lighting" settings page: controller kind, its connection settings, lighting on/off (expert
// mode) and the default illumination. Reads the settings when built and writes them on apply; the
// owner then replaces the controller. The base's id is the expert-mode flag. GUI thread only.
class tcLightingWidget : public tcSettingsWidget
{
    Q_OBJECT
public:
    // apLighting may be null; not owned. It only lends its configuration action.
    tcLightingWidget(tcLightingIface *apLighting, bool abExpert, QWidget *apParent = nullptr);
    ~tcLightingWidget() override;

    void readSettings();
    void readControllerSettings(const QString &arController);
    void writeSettings();

    bool isExpert() const { return id() != 0; }

    // The page holds changes to write.
    bool mbDirty = false;

public slots:
    void slot_groupBox_enable_changed(bool abOn);
    void slot_comboBox_ctrl_changed(int anIndex);
    void slot_lineEdit_gardasoftIPaddr_finished();
    void slot_spinBox_gardasoftCurrentRating_valueChanged(int anValue);
    void slot_comboBox_addIllumPort_changed(int anIndex);
    void slot_spinBox_MccPort_changed(int anValue);
    void slot_defaultIllumination_changed(double arValue);

private:
    void applyVisibility(const QString &arController);

    std::unique_ptr<Ui::tcLightingWidget> mpUi;
    tcLightingIface *mpLighting;
    // The AdvIllum port stored at load: kept when absent here and the operator chose no other.
    QString mcStoredAdvIllumPort;
    bool mbAdvIllumPortTouched = false;
};

#pragma once

#include "core/tcDebugSource.h"

#include <QPointer>
#include <QWidget>
#include <memory>

namespace Ui
{
class tcIlluminationCtls;
}
class QAction;
class tcLightingIface;

// Operator panel of the light: slider and number field in percent, up/down steps, the settings'
// default and the output switch. Requests go to the controller queued, in tenths of a percent; the
// panel shows what the controller reads back. GUI thread only.
class tcIlluminationCtls : public QWidget, public tcDebugSource
{
    Q_OBJECT
public:
    explicit tcIlluminationCtls(QWidget *apParent = nullptr);
    ~tcIlluminationCtls() override;

    void setLightingIface(tcLightingIface *apLighting);
    void setLightingControllerConnected(bool abConnected);
    void setExpertMode(bool abOn);
    void showBrightness(int anBrightness);
    void updateTitle();

    QAction *showAction() const { return mpShowAction; }

signals:
    void sig_lightingCtrlBrightness_set(int anBrightness);

public slots:
    void slot_enableIllumination(bool abOn);
    void slot_toolButton_brightnessUp();
    void slot_toolButton_brightnessDn();
    void slot_verticalSlider_brightness_valueChanged(int n);
    void slot_pushButtonDefaultIllumination_clicked();

protected:
    void showEvent(QShowEvent *apEvent) override;

private:
    void onBrightnessEdited();
    // Sends percent as tenths of a percent; false (nothing sent) outside 0 to 100 percent.
    bool requestPercent(double arPercent);
    bool controllerEnabled() const;

    std::unique_ptr<Ui::tcIlluminationCtls> mpUi;
    QPointer<tcLightingIface> mpLighting; // not owned; the owner replaces and destroys controllers
    QAction *mpShowAction;
    bool mbLightingConnected = false;
    bool mbExpertMode = false;
    QMetaObject::Connection mcRequestConnection;
    QMetaObject::Connection mcOutputConnection;
};

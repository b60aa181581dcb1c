#pragma once

#include <QIcon>
#include <QPointF>
#include <QWidget>

#include "core/tcDebugSource.h"
#include "core/tcSettings.h"
#include "core/tsDataZar.h"

class QCheckBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QToolButton;
class tcXYCtrlInterface;

// The panel under the camera image: jog the stage in steps (Ctrl: five steps), type absolute positions, send
// the stage home, switch the gauge's laser and alignment beam, and (expert mode) open the stage console. It
// commands the stage directly and tells the rest of the program by signals. GUI thread only.
class tcAlignControls : public QWidget, public tcDebugSource
{
    Q_OBJECT
public:
    explicit tcAlignControls(QWidget *apParent = nullptr);
    ~tcAlignControls() override;

    // The stage to command (not owned); the position boxes take its limits.
    void setXYCtrlInterface(tcXYCtrlInterface *apXYCtrl);
    void loadSettings(const tpSettings &arSettings);
    void saveSettings(const tpSettings &arSettings) const;
    void setExpertMode(bool abOn);
    void setPanelEnabled(bool abOn);
    // The alignment beam's button follows the tracer bit of every scan.
    void onZARData(const tpDataZar &apData);
    // The gauge's laser and channel state on the Enable ZAR button and on the gauge's indicator label.
    void updateLaserStatus(QLabel *apLabel);
    QPointF optimizedPosition(QPointF acPos) const { return acPos; }
    int stepMultiplier() const { return mnStepMultiplier; }

    bool eventFilter(QObject *apWatched, QEvent *apEvent) override;

signals:
    void homeBtnClicked();
    void EnableSLED(bool abOn);
    void EnableAlignmentBeam(bool abOn);
    void requestLocateCenter();
    void optimizeNow();
    void userXYAction();

public slots:
    QPointF onXYPosition(QPointF anPos);
    void jogXYUp();
    void jogXYDown();
    void jogXYLeft();
    void jogXYRight();
    void goHome();
    void onXPosChanged();
    void onYPosChanged();
    void on_pushButtonXYDebug_clicked();
    void on_pushButtonLocateCenter_clicked(bool abChecked = false);

protected:
    void keyPressEvent(QKeyEvent *apEvent) override;

private:
    void jog(int aeDirection, bool abAllowed);
    double step() const;

    QGroupBox *mpGroupBox = nullptr;
    QToolButton *mpUp = nullptr;
    QToolButton *mpDown = nullptr;
    QToolButton *mpLeft = nullptr;
    QToolButton *mpRight = nullptr;
    QToolButton *mpHome = nullptr;
    QDoubleSpinBox *mpStep = nullptr;
    QDoubleSpinBox *mpXPos = nullptr;
    QDoubleSpinBox *mpYPos = nullptr;
    QToolButton *mpAlignOn = nullptr;
    QToolButton *mpLaserOn = nullptr;
    QPushButton *mpLocateCenter = nullptr;
    QCheckBox *mpOptimize = nullptr;
    QPushButton *mpOptimizeNow = nullptr;
    QPushButton *mpXYDebug = nullptr;
    int mnStepMultiplier = 1;
    tcXYCtrlInterface *mpXYCtrl = nullptr; // the registry's
    QIcon mcGreyIcon;
    QIcon mcYellowIcon;
    QIcon mcRedIcon;
};

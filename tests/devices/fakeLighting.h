#pragma once

#include "devices/tcLightingIface.h"

#include <QAction>
#include <QList>

// A lighting controller with no link: records what it is asked to write. Brightness control and a
// configuration action are chosen by the test.
class tcFakeLighting : public tcLightingIface
{
public:
    explicit tcFakeLighting(bool abBrightnessControl = true, bool abConfigAction = false, QObject *apParent = nullptr)
        : tcLightingIface(apParent), mbBrightnessControl(abBrightnessControl)
    {
        if (abConfigAction)
            mpAction = new QAction(QStringLiteral("Launch Gardasoft Configuration"), this);
    }
    QString typeName() const override { return QStringLiteral("Fake"); }
    void open() override { mbConnected = true; }
    void close() override { mbConnected = false; }
    QString controllerInfo() override { return QString(); }
    QString errorString() override { return QString(); }
    void readBrightness() override {}
    void writeBrightness(int anBrightness) override { mcWrites << anBrightness; }
    bool hasBrightnessControl() const override { return mbBrightnessControl; }
    QAction *deviceAction() override { return mpAction; }

    QList<int> mcWrites;

private:
    bool mbBrightnessControl;
    QAction *mpAction = nullptr;
};

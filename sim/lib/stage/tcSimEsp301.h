#pragma once

#include <QList>
#include <QPair>

#include "sim/lib/stage/tcSimStageAxis.h"
#include "sim/lib/stage/tcSimStageController.h"

// A Newport ESP301 driving two stage axes through one serial line: commands end with a carriage
// return, several may share a line separated by ";", queries end with "?", each answer is one line.
class tcSimEsp301 : public tcSimStageController
{
    Q_OBJECT
public:
    explicit tcSimEsp301(QObject *apParent = nullptr);

    // Axis 1 or 2, in controller coordinates.
    tcSimStageAxis &axis(int anAxis) { return mcAxes[anAxis == 2 ? 1 : 0]; }
    double position(int anAxis) const { return mcAxes[anAxis == 2 ? 1 : 0].position(now()); }
    bool isMotorOn(int anAxis) const { return mbMotor[anAxis == 2 ? 1 : 0]; }
    // Queues an error as the controller would after a fault (code as the controller numbers it).
    void pushError(int anCode);
    int pendingErrors() const { return mcErrors.size(); }
    void setHomeSpeed(double anMmPerS) { mnHomeSpeed = anMmPerS; }

protected:
    void handleLine(const QByteArray &arLine) override;
    QByteArray wrongEcho(const QByteArray &arReply) const override;

private:
    void execute(const QByteArray &arCmd);
    static QByteArray errorText(int anCode);

    tcSimStageAxis mcAxes[2];
    bool mbMotor[2] = {false, false};
    double mnBacklash[2] = {0.0, 0.0};
    QList<QPair<int, qint64>> mcErrors; // code, time stamp; oldest first
    double mnHomeSpeed = 5.0;
};

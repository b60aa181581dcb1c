#pragma once

#include <QStringList>
#include <QTimer>
#include <memory>

#include "sim/lib/stage/tcSimStageController.h"
#include "sim/lib/tcSimEndpoint.h"

class tcSimStageAxis;

// A simulated stage controller served by the simulator frame: the controller answers through the
// endpoint (so the frame's faults apply), and its axes are the world's stage position, so that the
// camera and the gauge see every move. World values set from outside move the axes there at once.
class tcSimStageEndpoint : public tcSimEndpoint
{
    Q_OBJECT
public:
    // apAxes[i] is driven by the world value acWorldKeys[i] ("stage.x", "stage.y").
    tcSimStageEndpoint(const QString &arName, tcSimWorld *apWorld, std::unique_ptr<tcSimStageController> apController,
                       const QList<tcSimStageAxis *> &arAxes, const QStringList &arWorldKeys,
                       const QMap<QString, QVariant> &arSettings);
    ~tcSimStageEndpoint() override;

    tcSimStageController *controller() const { return mpController.get(); }
    void writeSettings(QSettings &arSettings) const override;

    // Creates the CONEX pair ("stage-x", "stage-y") or the ESP301 ("stage-esp301") of the instrument.
    static bool createConexPair(class tcSimInstrument &arInstrument, QString &arError);
    static bool createEsp301(class tcSimInstrument &arInstrument, QString &arError);

protected:
    void handle(const QByteArray &arData) override;

private:
    // Its port can be unplugged by the drop and refuse faults and comes back when they end.
    static bool addOnOwnPty(class tcSimInstrument &arInstrument, std::unique_ptr<tcSimStageEndpoint> apEndpoint,
                            QString &arError);
    void syncWorld();
    void onWorldChanged(const QString &arName, const QVariant &arValue);

    std::unique_ptr<tcSimStageController> mpController;
    QList<tcSimStageAxis *> mcAxes;
    QStringList mcWorldKeys;
    QMap<QString, QVariant> mcSettings; // keys written with the port name in place of "%port"
    QTimer mcSync;
    bool mbSyncing = false;
};

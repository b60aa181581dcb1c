#pragma once

#include "devices/tcLightingIface.h"

// A lamp switched by one digital output bit of the data-acquisition board's auxiliary port (the board
// the temperature monitor uses). The bit is active low: 0 lights the lamp. There is no brightness
// control: 0 means off, anything else on. The lamp is neither polled, watched nor retried: only open()
// changes the connection. Board calls are synchronous, on the GUI thread.
class tcLightingIfaceMcc : public tcLightingIface
{
    Q_OBJECT
public:
    explicit tcLightingIfaceMcc(QObject *apParent = nullptr);
    ~tcLightingIfaceMcc() override;

    // Board number ("unitNum" of "csTempRec", default 0) and bit ("port" of "LightingMCCGpio", default
    // -1: not configured). Without settings given, reads the settings store.
    void loadSettings(tpSettings apSettings) override;

    QString typeName() const override;
    bool hasBrightnessControl() const override;
    void open() override;
    void close() override;
    QString controllerInfo() override;
    QString errorString() override;
    // 0 while the lamp is off, else 1000; no board access.
    void readBrightness() override;
    // 0 switches the lamp off, anything else on.
    void writeBrightness(int anBrightness) override;

    int board() const { return mnBoard; }
    int bit() const { return mnBit; }
    bool isOutputOff() const { return mbOutputOff; }

private:
    QString boardError(int anError) const;

    int mnBoard = -1;
    int mnBit = -1;
    // Before the first write the lamp's state is unknown; it counts as on, as the owner expects a lit lamp.
    bool mbOutputOff = false;
};

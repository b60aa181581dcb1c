#pragma once

#include <QByteArray>

#include "sim/lib/tcSimEndpoint.h"

// Advanced Illumination LED controller (CS410) on a pseudo-terminal. Commands are bare characters
// without terminator: the two-letter queries ID, IV, IF, IC, R0 and the brightness command S0 followed
// by four digits (0000..1000). Replies carry no terminator either and begin with the command's letters:
//   ID -> "IDABCD" (identity characters)   IV -> "IV1.0"   IF -> "IFC1.2" (model letter, firmware)
//   IC -> "IC0"    R0 -> "R0" and the brightness as four digits    S0nnnn -> echo
// The brightness is the world's "lighting.brightness" (tenths of a percent). Unknown bytes are skipped.
class tcSimAdvIllumEndpoint : public tcSimEndpoint
{
    Q_OBJECT
public:
    using tcSimEndpoint::tcSimEndpoint;

    // Lighting/Controller = AdvIllum, enabled, and the port name of this endpoint's pseudo-terminal.
    void writeSettings(QSettings &arSettings) const override;

protected:
    void handle(const QByteArray &arData) override;

private:
    QByteArray mcInput;
};

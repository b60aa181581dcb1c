#pragma once

#include "sim/lib/tcSimEndpoint.h"

// The data-acquisition board's service on loopback TCP: an eight-channel thermocouple board with its
// temperature-scale setting (Celsius or Fahrenheit), an auxiliary digital port and its board information.
// One request line in, one reply line out, ended by a line feed:
//   "<id> CFG <board> <item>"                      -> "<id> <err> <int>"   (item 280: 0 Celsius, 1 Fahrenheit)
//   "<id> TIN <board> <low> <high> <scale> <opts>" -> "<id> <err> <float> ..." (scale 0 C, 1 F, 2 K)
//   "<id> NAME <board>"                            -> "<id> <err> <text>"
//   "<id> CFGS <board> <item>"                     -> "<id> <err> <text>"  (364 MAC address, 0 firmware)
//   "<id> DCFG <board> <port> <bit> <dir>"         -> "<id> <err>"         (port 1, bits 0-7, dir 1 out)
//   "<id> DOUT <board> <port> <bit> <value>"       -> "<id> <err>"
// Errors: 0 none, 1 board number not served, 3 request not understood, 4 bad channel, 5 bad item,
// 6 thermocouple reading failed, 8 bad port or bit, 9 bit not configured for output.
// World: "daq.board" (board number served), "daq.fahrenheit" (the scale setting), "daq.readErrors"
// (that many next scans fail), "daq.failEvery" (n > 0: every n-th scan fails, a fault that comes back after
// each recovery), "daq.dout" (the output bits), "daq.chN" (the world value channel N reads).
class tcSimDaqBoard : public tcSimEndpoint
{
    Q_OBJECT
public:
    tcSimDaqBoard(const QString &arName, tcSimWorld *apWorld, QObject *apParent = nullptr);

    // Declares the board's world values.
    static void declareWorld(tcSimWorld *apWorld);
    // Degrees Celsius of channel anChannel now.
    double channelCelsius(int anChannel) const;

    void writeSettings(QSettings &arSettings) const override;

protected:
    void handle(const QByteArray &arData) override;

private:
    QByteArray answer(const QList<QByteArray> &arWords);

    quint8 mnOutputDirections = 0;
    int mnScans = 0; // scans asked for, counted for "daq.failEvery"
};

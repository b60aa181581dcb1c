#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QPair>

#include "sim/lib/tcSimEndpoint.h"

class QTimer;

// A thermoelectric temperature controller (models "5R6-900" and "5R6-912") on a pseudo-terminal,
// 19200 8N1, ASCII register protocol:
//   command "*" + address "00" + code (2 chars) + value (8 lower-case hex digits, 32-bit two's complement)
//           + checksum (2 lower-case hex digits: sum of the 12 characters after "*", mod 256) + CR
//   reply   "*" + value (8 hex digits) + checksum (of those 8 characters) + "^"
// A frame whose checksum does not match is answered with the value field "XXXXXXXX". A write is answered
// with the value the controller took; a read with the register's value.
// Registers: writes 10-1e, 21, 80-87, 90-97, a0-a7, b0-b7, c0-c7, d0, d2, d4, f1; their reads are 40-4e,
// 51, 88-8f, 98-9f, a8-af, b8-bf, c8-cf, d1, d3, d5, f0. Live reads: 00 version, 01 temperature,
// 02 supply voltage, 04 output, 05 alarm status. 10 set point (degrees x 100), 11-13 PID (x 100),
// 16 switch voltage (x 1000), 1d output enable. The 5R6-912 reports temperature in thousandths of a degree
// and its output in 1/54.61 %, the 5R6-900 in hundredths and 1/6.83 %.
// The temperature (world "temp.lensHolder") moves towards the set point while the output is enabled and
// back towards "temp.ambient" otherwise. World "tempctrl.alarm" is the alarm status word.
class tcSimTempCtrl : public tcSimEndpoint
{
    Q_OBJECT
public:
    tcSimTempCtrl(const QString &arName, const QString &arModel, tcSimWorld *apWorld, QObject *apParent = nullptr);

    QString model() const { return mcModel; }
    // Every accepted write in order: code and the value taken.
    QList<QPair<int, qint32>> writes() const { return mcWrites; }
    void clearWrites() { mcWrites.clear(); }
    qint32 reg(int anCode) const { return mcRegisters.value(anCode); }

    static QByteArray checksum(const QByteArray &arText);

    void writeSettings(QSettings &arSettings) const override;

protected:
    void handle(const QByteArray &arData) override;

private:
    void step();
    QByteArray answer(const QByteArray &arFrame);
    qint32 readRegister(int anCode, bool &arKnown) const;
    bool isWritable(int anCode) const;

    QString mcModel;
    bool mb912;
    QMap<int, qint32> mcRegisters;
    QList<QPair<int, qint32>> mcWrites;
    QTimer *mpTimer;
    QElapsedTimer mcClock;
    double mdOutputPercent = 0.0;
};

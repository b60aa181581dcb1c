/*
 * Simulates a temperature controller on a serial line. Received bytes are cut into frames, and
 * each complete frame gets one reply, which either stores a register or reads one back.
 * Independently of that traffic, a timer moves the temperature in the shared world and works out
 * the output drive. The register map joins the two: a written set point or output enable takes
 * effect at the next timer step, and reads report the current world temperature and the drive of
 * the last step.
 */
#include "sim/lib/tcSimTempCtrl.h"

#include "sim/lib/tcSimLink.h"
#include "sim/lib/tcSimWorld.h"

#include <QSettings>
#include <QTimer>

#include <cmath>

namespace
{
const int cnFrameLength = 16;
const qint32 cnVersion = 0x0302;
const char *const cpTempKey = "temp.lensHolder";
// Degrees per second per degree of distance at full drive: the holder settles in about half a minute.
const double cdRate = 0.1;

QByteArray hex8(qint32 anValue)
{
    // The unsigned cast gives negative values their two's complement form: -1 becomes "ffffffff",
    // and 0x0302 becomes "00000302".
    return QByteArray::number(quint32(anValue), 16).rightJustified(8, '0');
}
} // namespace

tcSimTempCtrl::tcSimTempCtrl(const QString &arName, const QString &arModel, tcSimWorld *apWorld, QObject *apParent)
    : tcSimEndpoint(arName, apWorld, apParent), mcModel(arModel), mb912(arModel.contains(QLatin1String("5R6-912"))),
      mpTimer(new QTimer(this))
{
    apWorld->declare(QStringLiteral("tempctrl.alarm"), 0x0a, 0, 0xffff);
    // Factory values: 25 C, P 1.8, I 0.6, D 0.01, switch voltage 2.5 V, output on.
    mcRegisters[0x10] = 2500;
    mcRegisters[0x11] = 180;
    mcRegisters[0x12] = 60;
    mcRegisters[0x13] = 1;
    mcRegisters[0x16] = 2500;
    mcRegisters[0x1d] = 1;
    // Started before the timer, because the first step already calls restart() and needs a valid
    // start time.
    mcClock.start();
    connect(mpTimer, &QTimer::timeout, this, &tcSimTempCtrl::step);
    mpTimer->start(100);
}

QByteArray tcSimTempCtrl::checksum(const QByteArray &arText)
{
    unsigned nSum = 0;
    for (char c : arText)
        nSum += static_cast<unsigned char>(c);
    // For "XXXXXXXX" the sum is 8 x 88 = 704, and 704 mod 256 = 192, so the result is "c0".
    return QByteArray::number(nSum % 256, 16).rightJustified(2, '0');
}

void tcSimTempCtrl::writeSettings(QSettings &arSettings) const
{
    arSettings.beginGroup(QStringLiteral("TempCtrlWetCell"));
    arSettings.setValue(QStringLiteral("enabled"), true);
    // The cast is unchecked: the endpoint must already have a pseudo-terminal link when this is
    // called.
    arSettings.setValue(QStringLiteral("port"), static_cast<tcSimPtyLink *>(link())->portName());
    arSettings.setValue(QStringLiteral("Model"), mcModel);
    arSettings.endGroup();
}

void tcSimTempCtrl::step()
{
    // Measured time, not the nominal 100 ms, so late timer ticks do not slow the warming.
    const double dSeconds = static_cast<double>(mcClock.restart()) / 1000.0;
    const double dTemp = world()->number(QLatin1String(cpTempKey));
    const bool bOn = mcRegisters.value(0x1d) != 0;
    const double dTarget = bOn ? mcRegisters.value(0x10) / 100.0 : world()->number(QStringLiteral("temp.ambient"));
    // A 100 ms step covers 1 % of the distance: from 22 towards 25 degrees it adds 0.03. After a
    // pause of 10 s or more the factor stops at 1, which lands on the target instead of
    // overshooting.
    double dNext = dTemp + (dTarget - dTemp) * std::min(1.0, cdRate * dSeconds);
    // The set point register takes any 32-bit value, but the world refuses a temperature outside
    // its declared range; clamping to that range keeps set() succeeding.
    dNext = std::max(-20.0, std::min(80.0, dNext));
    world()->set(QLatin1String(cpTempKey), dNext);
    // 40 % per degree plus a holding drive of 20 %: 2 degrees below the target gives 100 %, and 3
    // degrees above gives -100 %.
    mdOutputPercent = bOn ? std::max(-100.0, std::min(100.0, (dTarget - dNext) * 40.0 + 20.0)) : 0.0;
}

void tcSimTempCtrl::handle(const QByteArray &arData)
{
    for (const QByteArray &rFrame : takeFrames(arData, '\r')) {
        // Bytes before a "*" are line noise; a frame is the last 16 characters ending in the carriage return.
        const int nStart = rFrame.lastIndexOf('*');
        if (nStart < 0)
            continue;
        const QByteArray cFrame = rFrame.mid(nStart);
        if (cFrame.size() != cnFrameLength)
            continue; // a real controller waits for a complete frame and drops the rest
        reply(answer(cFrame));
    }
}

QByteArray tcSimTempCtrl::answer(const QByteArray &arFrame)
{
    // Byte 0 is the "*", 1 to 12 the body, 13 and 14 the checksum, 15 the carriage return.
    const QByteArray cBody = arFrame.mid(1, 12);
    const QByteArray cSum = arFrame.mid(13, 2);
    bool bOk = false;
    const quint32 nRaw = cBody.mid(4, 8).toUInt(&bOk, 16);
    const bool bAddressOk = cBody.startsWith("00");
    // The value field must be valid hex for reads too, although only writes use it.
    if (cSum != checksum(cBody) || !bOk || !bAddressOk) {
        const QByteArray cField("XXXXXXXX");
        return '*' + cField + checksum(cField) + '^';
    }
    bool bCode = false;
    // Trimming lets a one-digit code padded with a space parse.
    const int nCode = cBody.mid(2, 2).trimmed().toInt(&bCode, 16);
    qint32 nValue = 0;
    // Values are stored under their write code. A code that is unknown or does not parse is
    // answered with zero in a normal frame.
    if (bCode && isWritable(nCode)) {
        nValue = qint32(nRaw);
        mcRegisters[nCode] = nValue;
        mcWrites.append(qMakePair(nCode, nValue));
    } else if (bCode) {
        bool bKnown = false;
        nValue = readRegister(nCode, bKnown);
    }
    // The fault replaces only the reply; a write has already been stored and logged.
    if (fault() == teFault::OutOfRange)
        nValue = qint32(0x7fffffff);
    const QByteArray cField = hex8(nValue);
    return '*' + cField + checksum(cField) + '^';
}

bool tcSimTempCtrl::isWritable(int anCode) const
{
    if ((anCode >= 0x10 && anCode <= 0x1e) || anCode == 0x21 || anCode == 0xf1)
        return true;
    if (anCode == 0xd0 || anCode == 0xd2 || anCode == 0xd4)
        return true;
    // In the banks 0x80 to 0xc0 a low digit of 0 to 7 writes and 8 to f reads the same register.
    const int nHigh = anCode & 0xf0;
    return (nHigh >= 0x80 && nHigh <= 0xc0) && (anCode & 0x0f) <= 7;
}

qint32 tcSimTempCtrl::readRegister(int anCode, bool &arKnown) const
{
    arKnown = true;
    switch (anCode) {
    case 0x00:
        return cnVersion;
    case 0x01:
        // 22 degrees reads as 2200, or as 22000 on the 912.
        return qint32(std::lround(world()->number(QLatin1String(cpTempKey)) * (mb912 ? 1000.0 : 100.0)));
    case 0x02:
        return 12000; // supply volts x 1000
    case 0x04:
        return qint32(std::lround(mdOutputPercent * (mb912 ? 54.61 : 6.83)));
    case 0x05:
        return world()->value(QStringLiteral("tempctrl.alarm")).toInt();
    case 0x51:
        return mcRegisters.value(0x21);
    case 0xf0:
        return mcRegisters.value(0xf1);
    case 0xd1:
    case 0xd3:
    case 0xd5:
        return mcRegisters.value(anCode - 1);
    default:
        break;
    }
    // Code 0x46 returns what was written to 0x16; a register never written reads as zero.
    if (anCode >= 0x40 && anCode <= 0x4e)
        return mcRegisters.value(anCode - 0x30);
    const int nHigh = anCode & 0xf0;
    if (nHigh >= 0x80 && nHigh <= 0xc0 && (anCode & 0x0f) >= 8)
        return mcRegisters.value(anCode - 8);
    arKnown = false;
    return 0;
}

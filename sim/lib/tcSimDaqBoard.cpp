/*
 * Simulates a thermocouple board that answers text requests with readings from the shared world.
 * handle() cuts the input into lines, answer() turns one line into an error code with its values,
 * and the base class's reply() sends the result through the current fault. Temperatures, error
 * counts and output bits live in the world, so tests can change them between requests; the bit
 * directions and the scan counter are kept in the object.
 */
#include "sim/lib/tcSimDaqBoard.h"

#include "sim/lib/tcSimWorld.h"

#include <QSettings>

namespace
{
// What the eight thermocouples are wired to in the simulated instrument.
const char *const caChannelSources[8] = {"temp.lensHolder", "temp.saline", "temp.ambient", "temp.ambient",
                                         "temp.ambient",    "temp.ambient", "temp.ambient", "temp.ambient"};
const char *const caChannelLabels[8] = {"Lens holder", "Saline", "Ambient", "Channel 4",
                                        "Channel 5",   "Channel 6", "Channel 7", "Channel 8"};
const int cnChannelsEnabled = 3;
// The lens-holder and air channels the main window shows (counted from 1), and the lens temperature's
// range for measuring.
const int cnLensChannel = 1;
const int cnAirChannel = 3;
const double cdLensMinC = 18.0;
const double cdLensMaxC = 26.0;

// An operator's choice stays.
void setMissing(QSettings &arSettings, const char *apKey, const QVariant &arValue)
{
    // Keys resolve against the open group and array index, so inside the sensor array "minThresh"
    // means that one sensor's key.
    if (!arSettings.contains(QLatin1String(apKey)))
        arSettings.setValue(QLatin1String(apKey), arValue);
}

QString channelKey(int anChannel)
{
    // Channel numbers count from 0 here, daq.ch0 to daq.ch7, while the main-window constants above
    // count from 1.
    return QStringLiteral("daq.ch%1").arg(anChannel);
}
} // namespace

tcSimDaqBoard::tcSimDaqBoard(const QString &arName, tcSimWorld *apWorld, QObject *apParent)
    : tcSimEndpoint(arName, apWorld, apParent)
{
    declareWorld(apWorld);
}

void tcSimDaqBoard::declareWorld(tcSimWorld *apWorld)
{
    apWorld->declare(QStringLiteral("temp.saline"), 22.5, -20.0, 80.0);
    apWorld->declare(QStringLiteral("daq.board"), 0, 0, 99);
    apWorld->declare(QStringLiteral("daq.fahrenheit"), false);
    apWorld->declare(QStringLiteral("daq.readErrors"), 0, 0, 1000000);
    apWorld->declare(QStringLiteral("daq.failEvery"), 0, 0, 1000);
    apWorld->declare(QStringLiteral("daq.dout"), 0, 0, 255);
    // Each channel value holds the name of another world value, so setting daq.ch2 to
    // "temp.saline" rewires channel 2 without touching a temperature.
    for (int n = 0; n < 8; ++n)
        apWorld->declare(channelKey(n), QString::fromLatin1(caChannelSources[n]));
}

double tcSimDaqBoard::channelCelsius(int anChannel) const
{
    const QString cSource = world()->value(channelKey(anChannel)).toString();
    // A channel that names a value the world does not have reads ambient instead.
    return world()->has(cSource) ? world()->number(cSource) : world()->number(QStringLiteral("temp.ambient"));
}

void tcSimDaqBoard::writeSettings(QSettings &arSettings) const
{
    arSettings.beginGroup(QStringLiteral("csTempRec"));
    arSettings.setValue(QStringLiteral("enabled"), true);
    arSettings.setValue(QStringLiteral("unitNum"), world()->value(QStringLiteral("daq.board")).toInt());
    arSettings.setValue(QStringLiteral("boardAddress"), link()->address());
    arSettings.beginWriteArray(QStringLiteral("sensor"), 8);
    for (int n = 0; n < 8; ++n) {
        arSettings.setArrayIndex(n);
        arSettings.setValue(QStringLiteral("channel"), n);
        arSettings.setValue(QStringLiteral("label"), QString::fromLatin1(caChannelLabels[n]));
        arSettings.setValue(QStringLiteral("offset"), 0.0);
        arSettings.setValue(QStringLiteral("enabled"), n < cnChannelsEnabled);
        if (n == cnLensChannel - 1) {
            setMissing(arSettings, "minThresh", cdLensMinC);
            setMissing(arSettings, "maxThresh", cdLensMaxC);
        }
    }
    arSettings.endArray();
    setMissing(arSettings, "ShowOnMain", cnLensChannel);
    setMissing(arSettings, "AirTempIndex", cnAirChannel);
    arSettings.endGroup();
}

void tcSimDaqBoard::handle(const QByteArray &arData)
{
    for (QByteArray cLine : takeFrames(arData, '\n')) {
        cLine = cLine.trimmed();
        // An empty word from two adjacent spaces is not skipped: among the arguments it fails the
        // number check and gives error 3.
        const QList<QByteArray> cWords = cLine.split(' ');
        if (cWords.size() < 2 || cWords.at(0).isEmpty())
            continue; // no id to answer to
        // With the default world "7 CFG 0 280" is answered "7 0 0": the id, no error, Celsius.
        QByteArray cReply = cWords.at(0) + ' ' + answer(cWords);
        reply(cReply + '\n');
    }
}

QByteArray tcSimDaqBoard::answer(const QList<QByteArray> &arWords)
{
    const QByteArray &rOp = arWords.at(1);
    QList<int> cArgs;
    for (int n = 2; n < arWords.size(); ++n) {
        bool bOk = false;
        cArgs << arWords.at(n).toInt(&bOk);
        if (!bOk)
            return "3";
    }
    if (cArgs.isEmpty())
        return "3";
    // Checked before the operation, so a request for another board gets 1 even when its operation
    // is unknown.
    if (cArgs.at(0) != world()->value(QStringLiteral("daq.board")).toInt())
        return "1";
    const bool bOutOfRange = fault() == teFault::OutOfRange;

    if (rOp == "CFG" && cArgs.size() == 2) {
        if (cArgs.at(1) != 280)
            return "5";
        return world()->flag(QStringLiteral("daq.fahrenheit")) ? "0 1" : "0 0";
    }
    if (rOp == "TIN" && cArgs.size() == 5) {
        const int nLow = cArgs.at(1), nHigh = cArgs.at(2), nScale = cArgs.at(3);
        if (nLow < 0 || nHigh > 7 || nLow > nHigh)
            return "4";
        if (nScale < 0 || nScale > 2)
            return "3";
        // A countdown: set to 2, it fails the next two valid scans and lets the third through.
        // These failures return before the scan counter below and do not advance it.
        const int nErrors = world()->value(QStringLiteral("daq.readErrors")).toInt();
        if (nErrors > 0) {
            world()->set(QStringLiteral("daq.readErrors"), nErrors - 1);
            return "6";
        }
        const int nFailEvery = world()->value(QStringLiteral("daq.failEvery")).toInt();
        // With 3, the third, sixth and ninth counted scans fail. The counter moves only while the
        // value is above 0 and does not restart when it changes.
        if (nFailEvery > 0 && ++mnScans % nFailEvery == 0)
            return "6";
        QByteArray cText("0");
        for (int n = nLow; n <= nHigh; ++n) {
            // The out-of-range value goes in before the conversion, so it reads 9999.000 in
            // Celsius but 18030.200 in Fahrenheit. A normal 22.5 gives 72.500 in Fahrenheit and
            // 295.650 in Kelvin.
            double dValue = bOutOfRange ? 9999.0 : channelCelsius(n);
            if (nScale == 1)
                dValue = dValue * 9.0 / 5.0 + 32.0;
            else if (nScale == 2)
                dValue += 273.15;
            cText += ' ' + QByteArray::number(dValue, 'f', 3);
        }
        return cText;
    }
    if (rOp == "NAME" && cArgs.size() == 1)
        return "0 E-TC";
    if (rOp == "CFGS" && cArgs.size() == 2) {
        if (cArgs.at(1) == 364)
            return "0 00:80:2F:52:49:5A";
        if (cArgs.at(1) == 0)
            return "0 2.02";
        return "5";
    }
    if ((rOp == "DCFG" || rOp == "DOUT") && cArgs.size() == 4) {
        const int nPort = cArgs.at(1), nBit = cArgs.at(2), nValue = cArgs.at(3);
        if (nPort != 1 || nBit < 0 || nBit > 7 || nValue < 0 || nValue > 1)
            return "8";
        const quint8 nMask = quint8(1u << nBit);
        if (rOp == "DCFG") {
            mnOutputDirections = nValue ? quint8(mnOutputDirections | nMask) : quint8(mnOutputDirections & ~nMask);
            return "0";
        }
        // Directions start as all inputs, so DOUT on a bit answers 9 until DCFG has made that bit
        // an output.
        if (!(mnOutputDirections & nMask))
            return "9";
        int nBits = world()->value(QStringLiteral("daq.dout")).toInt();
        // Changes one bit and keeps the rest: from 5, setting bit 1 gives 7, and clearing bit 0
        // then gives 6.
        nBits = nValue ? (nBits | nMask) : (nBits & ~nMask);
        world()->set(QStringLiteral("daq.dout"), nBits);
        return "0";
    }
    return "3";
}

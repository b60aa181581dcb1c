/*
 * Drives a lamp through one output bit and remembers its state instead of asking the board. open()
 * reads board and bit from the settings, makes the bit an output and only then marks the link
 * connected. writeBrightness() sets the bit and, once the board has accepted it, records the
 * result in mbOutputOff, from which readBrightness() and controllerInfo() answer. close() drops
 * the connection without touching the lamp.
 */
#include "devices/tcLightingIfaceMcc.h"

#include "platform/daq/tnDaq.h"

#include <QVector>

namespace
{
// Gives "LightingMCCGpio", the group in which the settings page stores the bit, so both places
// must keep the same spelling.
const QString ccGroup = QStringLiteral("Lighting%1").arg(QStringLiteral("MCCGpio"));
// Board numbers the board layer serves, and bits of a digital port.
const int cnMaxBoard = 99;
const int cnMaxBit = 31;
} // namespace

tcLightingIfaceMcc::tcLightingIfaceMcc(QObject *apParent) : tcLightingIface(apParent)
{
    mcSettingsGroup = ccGroup;
    reportStatus(QString(), tcIndicator::Initializing);
}

tcLightingIfaceMcc::~tcLightingIfaceMcc() = default;

void tcLightingIfaceMcc::loadSettings(tpSettings apSettings)
{
    if (!apSettings)
        apSettings = tcSettings::getSettings();
    bool bOk = false;
    apSettings->beginGroup(QStringLiteral("csTempRec"));
    const int nBoard = apSettings->value(QStringLiteral("unitNum")).toInt(&bOk);
    // toInt() gives 0 for text that is no number, and 0 is a valid board, so bOk has to decide:
    // "abc" gives -1, 99 stays 99, 100 gives -1.
    mnBoard = bOk && nBoard >= 0 && nBoard <= cnMaxBoard ? nBoard : -1;
    // Where the board is served; the temperature monitor reads the same key.
    const QString cAddress = apSettings->value(QStringLiteral("boardAddress")).toString();
    apSettings->endGroup();
    // Set before open() makes its first board call. A refused address is only logged; mnBoard
    // keeps its number.
    if (mnBoard != -1 && !cAddress.isEmpty() && !tnDaq::setBoardAddress(mnBoard, cAddress))
        qWarning() << "tcLightingIfaceMcc: unusable board address" << cAddress;

    const int nBit = apSettings->groupValue(ccGroup, QStringLiteral("port")).toInt(&bOk);
    mnBit = bOk && nBit >= 0 && nBit <= cnMaxBit ? nBit : -1;
}

QString tcLightingIfaceMcc::typeName() const
{
    return QStringLiteral("MCC Gpio");
}

bool tcLightingIfaceMcc::hasBrightnessControl() const
{
    return false;
}

void tcLightingIfaceMcc::open()
{
    // Has to come before loadSettings(), because close() resets mnBoard to -1 and would wipe a
    // number just read.
    close();
    loadSettings(tpSettings());
    if (mnBoard == -1 || mnBit == -1) {
        reportStatus(tr("MCC Board Not configured"), tcIndicator::Offline);
        return;
    }
    const int nError = tnDaq::dConfigBit(mnBoard, tnDaq::ceAuxPort, mnBit, tnDaq::ceDigitalOut);
    if (nError != tnDaq::eNoErrors) {
        // A bit that cannot be made an output cannot switch the lamp: the link is not up.
        reportStatus(tr("MCC Lighting: unit %1 error setting cbDConfigBit port %2: %3")
                         .arg(mnBoard)
                         .arg(mnBit)
                         .arg(boardError(nError)),
                     tcIndicator::Error);
        return;
    }
    reportStatus(tr("MCC Board ID %1 port DIO%2").arg(mnBoard).arg(mnBit), tcIndicator::Connected);
    // Set before the signal, so that a slot called directly by it already finds the link
    // connected.
    mbConnected = true;
    emit sig_lightingConnectChanged();
}

void tcLightingIfaceMcc::close()
{
    mbConnected = false;
    emit sig_lightingConnectChanged();
    // Makes errorString() answer "Not configured" until the next open(); mnBit and mbOutputOff
    // keep their values.
    mnBoard = -1;
    DBGLINE(1) << "tcLightingIfaceMcc::close" << debugName() << 1;
}

QString tcLightingIfaceMcc::controllerInfo()
{
    return tr("MCC GPIO based lighting control. Board ID %1, port %2 (%3)")
        .arg(mnBoard)
        .arg(mnBit)
        .arg(mbOutputOff ? QStringLiteral("OFF") : QStringLiteral("ON"));
}

QString tcLightingIfaceMcc::errorString()
{
    return mnBoard != -1 && mnBit != -1 ? QStringLiteral("Connected") : QStringLiteral("Not configured");
}

void tcLightingIfaceMcc::readBrightness()
{
    mnBrightness = mbOutputOff ? 0 : cnMaxBrightness;
}

void tcLightingIfaceMcc::writeBrightness(int anBrightness)
{
    const bool bOff = anBrightness == 0;
    // Active low: writing 1 switches the lamp off.
    const int nError = tnDaq::dBitOut(mnBoard, tnDaq::ceAuxPort, mnBit, bOff ? 1 : 0);
    if (nError != tnDaq::eNoErrors) {
        // The lamp kept its state, so the remembered state stays too.
        reportStatus(tr("MCC Lighting: unit %1 error setting GPIO: %2").arg(mnBoard).arg(boardError(nError)),
                     tcIndicator::Error);
        return;
    }
    // mnBrightness is not changed here; readBrightness() derives it from this flag.
    mbOutputOff = bOff;
}

QString tcLightingIfaceMcc::boardError(int anError) const
{
    QByteArray cText(tnDaq::ceErrTextLength, '\0');
    tnDaq::getErrMsg(anError, cText.data());
    // Passing the pointer rather than the array ends the text at the first zero byte, so the
    // unused rest of the buffer stays out of the string.
    return QString::fromLocal8Bit(cText.constData());
}

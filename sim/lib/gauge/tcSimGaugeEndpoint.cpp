/*
 * Simulates a thickness gauge on a byte-stream link: it parses framed requests, keeps the gain and
 * stream settings they carry, and streams synthetic scans computed from the world model. Received
 * bytes collect in handle(), which cuts out complete frames and passes each to onFrame(); that
 * answers through send() or changes state. A start request sets the channel mask and starts the
 * timer, after which tick() works out from elapsed time how many scans are due and sends what
 * makeScan() builds. A zero mask means no stream, and startStream() keeps mask and timer in step.
 */
#include "sim/lib/gauge/tcSimGaugeEndpoint.h"

#include "sim/lib/tcSimWorld.h"

#include <QSettings>
#include <QTimer>
#include <QVector>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

// makeScan() stores samples through a qint16 pointer into the record instead of using put(), so
// the host's byte order has to equal the wire's.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "samples are written in place in the wire's byte order");

namespace
{
const quint32 cnMagic = 0x32475A52u; // "RZG2"
const int cnHeader = 12;
// handle() compares the length field with this limit while it is still unsigned, so the later cast
// to int cannot go negative and the buffer never waits for an absurdly long frame.
const int cnMaxPayload = 16384;
// Equals oSamples plus two bytes per sample: 236 + 2 * 4098 = 8432. Change it together with
// cnMaxSamples and the offsets below.
const int cnScanSize = 8432;
// The record has room for exactly this many: 16 doubles from offset 40 end at 168, where the
// amplitudes start, and 16 floats from there end at 232, where the sample count stands.
const int cnMaxPeaks = 16;
const int cnMaxSamples = 4098;
// With 4098 samples a scan spans about 8.196 mm of optical path; makeScan() leaves out surfaces
// beyond that.
const double cdScaling = 0.002; // mm of optical path per sample
const double cdAirGap = 0.6;    // optical path before the window's top face, mm

// Offsets in the scan record.
enum { oIndex = 0, oChannel = 2, oStatus = 4, oInpGain = 8, oRefGain = 12, oScaling = 16, oPressure = 24,
       oTemperature = 28, oNumPeaks = 32, oPeaks = 40, oAmplitudes = 168, oNumSamples = 232, oSamples = 236 };

// CRC-16/CCITT-FALSE (polynomial 0x1021, start 0xFFFF).
quint16 crc16(quint16 anCrc, const char *apData, int anSize)
{
    // The running value comes in and goes out, so a checksum over separate pieces is made by
    // feeding one call's result into the next.
    for (int n = 0; n < anSize; ++n) {
        anCrc = quint16(anCrc ^ (quint8(apData[n]) << 8));
        for (int b = 0; b < 8; ++b)
            anCrc = (anCrc & 0x8000) ? quint16((anCrc << 1) ^ 0x1021) : quint16(anCrc << 1);
    }
    return anCrc;
}

// The frame's checksum: the header without its checksum field (bytes 0-5, 8-11), then the payload.
quint16 frameChecksum(const char *apHeader, const char *apPayload, int anPayloadSize)
{
    // Bytes 6 and 7 are skipped because they hold the checksum itself; this lets send() compute it
    // before the field is filled in.
    quint16 nCrc = crc16(0xFFFF, apHeader, 6);
    nCrc = crc16(nCrc, apHeader + 8, 4);
    return crc16(nCrc, apPayload, anPayloadSize);
}

// There is no bounds check: the caller must have sized the array to hold anOffset plus the size of
// T.
template <typename T> void put(QByteArray &arData, int anOffset, T aValue)
{
    qToLittleEndian<T>(aValue, arData.data() + anOffset);
}

void putDouble(QByteArray &arData, int anOffset, double adValue)
{
    // The bits are copied into an integer of the same size so that put() can order the bytes
    // without converting the number.
    quint64 nBits;
    std::memcpy(&nBits, &adValue, sizeof nBits);
    put<quint64>(arData, anOffset, nBits);
}

void putFloat(QByteArray &arData, int anOffset, float afValue)
{
    quint32 nBits;
    std::memcpy(&nBits, &afValue, sizeof nBits);
    put<quint32>(arData, anOffset, nBits);
}

float getFloat(const QByteArray &arData, int anOffset)
{
    const quint32 nBits = qFromLittleEndian<quint32>(arData.constData() + anOffset);
    float fValue;
    std::memcpy(&fValue, &nBits, sizeof fValue);
    return fValue;
}

void putText(QByteArray &arData, int anOffset, int anWidth, const char *apText)
{
    // Text is cut to one byte less than the field, and no terminator is written: the zero at the
    // end comes from the caller's zero-filled array.
    const int nLength = std::min<int>(int(qstrlen(apText)), anWidth - 1);
    std::memcpy(arData.data() + anOffset, apText, size_t(nLength));
}
} // namespace

tcSimGaugeEndpoint::tcSimGaugeEndpoint(const QString &arName, tcSimWorld *apWorld, QObject *apParent)
    : tcSimEndpoint(arName, apWorld, apParent), mpTimer(new QTimer(this)), mcRandom(157)
{
    // The values are declared before anything below sets or reads the world.
    declareWorld(apWorld);
    // The gauge powers up with its measurement light source on; the application may switch it.
    apWorld->set(QStringLiteral("laser.on"), true);
    // Stream intervals go down to 1 ms, where a coarse timer would make the scans come in bursts.
    mpTimer->setTimerType(Qt::PreciseTimer);
    connect(mpTimer, &QTimer::timeout, this, &tcSimGaugeEndpoint::tick);
}

void tcSimGaugeEndpoint::declareWorld(tcSimWorld *apWorld)
{
    apWorld->declare(QStringLiteral("lens.psag"), 3.3, 0.05, 6.0);
    apWorld->declare(QStringLiteral("lens.edgeFlat"), 0.1, 0.0, 2.0);
    apWorld->declare(QStringLiteral("saline.index"), 1.33465, 1.0, 2.0);
    apWorld->declare(QStringLiteral("window.thickness"), 1.0, 0.1, 3.0);
    apWorld->declare(QStringLiteral("window.index"), 1.52, 1.0, 2.5);
    apWorld->declare(QStringLiteral("gauge.noise"), 0.0002, 0.0, 0.05); // mm of optical path, 1 sigma
    apWorld->declare(QStringLiteral("gauge.scanRate"), 19.8, 1.0, 500.0);
    apWorld->declare(QStringLiteral("gauge.dropAfterScans"), 0, 0, 1e9);
    apWorld->declare(QStringLiteral("gauge.unitInfoDelayMs"), 0, 0, 60000);
    apWorld->declare(QStringLiteral("gauge.gainMismatch"), false);
    apWorld->declare(QStringLiteral("gauge.laserFault"), false);
}

void tcSimGaugeEndpoint::writeSettings(QSettings &arSettings) const
{
    // Host and port exist only on a TCP link; with another kind of link no settings are written.
    const auto *pTcp = qobject_cast<const tcSimTcpLink *>(link());
    if (!pTcp)
        return;
    arSettings.setValue(QStringLiteral("zar/enabled"), true);
    arSettings.setValue(QStringLiteral("zar/address"), pTcp->host().toString());
    arSettings.setValue(QStringLiteral("zar/port"), pTcp->port());
    arSettings.setValue(QStringLiteral("zar/channel"), 1);
    arSettings.setValue(QStringLiteral("zar/gain"), 11.0); // the highest the settings dialog offers
    arSettings.setValue(QStringLiteral("zar/laserOn"), true);
}

void tcSimGaugeEndpoint::handle(const QByteArray &arData)
{
    mcBuffer += arData;
    while (mcBuffer.size() >= cnHeader) {
        const char *pData = mcBuffer.constData();
        const quint32 nLength = qFromLittleEndian<quint32>(pData + 8);
        // Both conditions must hold before nLength is used: only a framed header justifies waiting
        // for the rest. A start request, for example, is complete at 12 + 6 = 18 bytes.
        const bool bFramed = qFromLittleEndian<quint32>(pData) == cnMagic && nLength <= quint32(cnMaxPayload);
        if (bFramed && mcBuffer.size() < cnHeader + int(nLength))
            return;
        // The order of the test matters: without valid framing the length is unchecked, and the
        // checksum would read past the buffer.
        if (!bFramed
            || qFromLittleEndian<quint16>(pData + 6) != frameChecksum(pData, pData + cnHeader, int(nLength))) {
            // A peer out of step cannot be resynchronised: hang up as the gauge does.
            mcBuffer.clear();
            if (link())
                link()->dropConnections();
            // The buffer is already empty here, so the next connection begins at a frame boundary,
            // and with the stream stopped it gets no scans until it asks for them.
            startStream(0);
            return;
        }
        const quint16 nType = qFromLittleEndian<quint16>(pData + 4);
        // The payload is copied out before the frame is removed, since remove() invalidates pData.
        // The frame is consumed before onFrame() acts on it.
        const QByteArray cPayload = mcBuffer.mid(cnHeader, int(nLength));
        mcBuffer.remove(0, cnHeader + int(nLength));
        onFrame(nType, cPayload);
    }
}

void tcSimGaugeEndpoint::onFrame(quint16 anType, const QByteArray &arPayload)
{
    // Setting requests get no answer when they succeed. Malformed gain records are answered with
    // error text, while light, tracer and start requests of the wrong size are ignored.
    switch (anType) {
    case 0x01: { // communications
        QByteArray cReply(24, '\0');
        const auto *pTcp = qobject_cast<const tcSimTcpLink *>(link());
        bool bOk = false;
        // A host that has no IPv4 form is reported as address 0.
        const quint32 nAddress = pTcp ? pTcp->host().toIPv4Address(&bOk) : 0;
        put<quint32>(cReply, 8, bOk ? nAddress : 0);
        put<quint16>(cReply, 20, pTcp ? pTcp->port() : 0);
        send(0x81, cReply);
        break;
    }
    case 0x02: { // unit information
        // The delay does not block: other requests are answered meanwhile, so the unit information
        // can arrive after later replies. The timer is bound to this object and does not fire once
        // it is destroyed.
        const int nDelay = world()->value(QStringLiteral("gauge.unitInfoDelayMs")).toInt();
        if (nDelay > 0)
            QTimer::singleShot(nDelay, this, &tcSimGaugeEndpoint::sendUnitInfo);
        else
            sendUnitInfo();
        break;
    }
    case 0x03: { // gain
        QByteArray cReply(40, '\0');
        put<quint32>(cReply, 0, 40);
        // The mismatch must differ from whatever was set: 1 is reported as 3, and 0, 2 or 3 as 1.
        int nBits = mnHiGain;
        if (world()->flag(QStringLiteral("gauge.gainMismatch")))
            nBits = mnHiGain == 1 ? 3 : 1;
        cReply[20] = char(nBits);
        send(0x83, cReply);
        break;
    }
    case 0x04: { // channel gain
        // The record starts with its own size, which must agree with the payload's; then come the
        // channel at byte 4 and the gain at byte 8.
        if (arPayload.size() != 12 || qFromLittleEndian<quint32>(arPayload.constData()) != 12) {
            sendText(0x86, QStringLiteral("channel gain record malformed"));
            break;
        }
        const quint16 nChannel = qFromLittleEndian<quint16>(arPayload.constData() + 4);
        if (nChannel >= 4) {
            sendText(0x86, QStringLiteral("no channel %1").arg(nChannel));
            break;
        }
        const float fGain = getFloat(arPayload, 8);
        // NaN or infinity is replaced by 1.0 so that it does not come back in the scans' gain
        // field.
        mafChannelGain[nChannel] = std::isfinite(fGain) ? fGain : 1.0f;
        break;
    }
    case 0x05: // system gain
        if (arPayload.size() != 40 || qFromLittleEndian<quint32>(arPayload.constData()) != 40) {
            sendText(0x86, QStringLiteral("gain record malformed"));
            break;
        }
        mnHiGain = quint8(arPayload.at(20)) & 3;
        break;
    case 0x06: // SLED
        // With the fault set, a request to switch on leaves the light off; makeScan() then reports
        // no peaks and a clear light bit.
        if (arPayload.size() == 1)
            world()->set(QStringLiteral("laser.on"),
                         arPayload.at(0) != 0 && !world()->flag(QStringLiteral("gauge.laserFault")));
        break;
    case 0x07: // tracer
        if (arPayload.size() == 1)
            world()->set(QStringLiteral("laser.alignment"), arPayload.at(0) != 0);
        break;
    case 0x08: // start data
        // The payload is a 16-bit channel mask followed by a 32-bit view. Only the four channel
        // bits are kept, and a mask without them stops the stream.
        if (arPayload.size() == 6) {
            mnView = qFromLittleEndian<qint32>(arPayload.constData() + 2);
            startStream(qFromLittleEndian<quint16>(arPayload.constData()) & 0xF);
        }
        break;
    default:
        sendText(0x86, QStringLiteral("unknown request %1").arg(anType));
        break;
    }
}

void tcSimGaugeEndpoint::send(quint16 anType, const QByteArray &arPayload)
{
    QByteArray cFrame(cnHeader, '\0');
    put<quint32>(cFrame, 0, cnMagic);
    put<quint16>(cFrame, 4, anType);
    put<quint32>(cFrame, 8, quint32(arPayload.size()));
    // Written last, because the checksum covers the magic, type and length put in above.
    put<quint16>(cFrame, 6, frameChecksum(cFrame.constData(), arPayload.constData(), arPayload.size()));
    reply(cFrame + arPayload);
}

void tcSimGaugeEndpoint::sendText(quint16 anType, const QString &arText)
{
    send(anType, arText.toLatin1().left(1024));
}

void tcSimGaugeEndpoint::sendUnitInfo()
{
    QByteArray cInfo(64, '\0');
    put<quint32>(cInfo, 4, 157042);
    putText(cInfo, 18, 9, "4.2.1");
    putText(cInfo, 27, 9, "1.9.0");
    putText(cInfo, 36, 9, "7.0.3");
    putText(cInfo, 45, 11, "157-SIM");
    send(0x82, cInfo);
}

void tcSimGaugeEndpoint::startStream(quint16 anMask)
{
    // Scan index and scan count carry on across a restart; only the clock and the number of rounds
    // done begin again.
    mnMask = anMask;
    if (!anMask) {
        mpTimer->stop();
        return;
    }
    mcClock.start();
    mnDue = 0;
    // The timer fires about twice per scan period, within 1 to 20 ms: 19.8 scans a second gives
    // 25, clamped to 20 ms, and 500 gives 1 ms. tick() decides how many scans are due, so the
    // interval need not match the rate.
    mpTimer->start(std::clamp(int(500.0 / world()->number(QStringLiteral("gauge.scanRate"))), 1, 20));
}

void tcSimGaugeEndpoint::tick()
{
    const auto *pTcp = qobject_cast<const tcSimTcpLink *>(link());
    if (!mnMask || (pTcp && pTcp->peerCount() == 0)) {
        // The gauge stops streaming when its peer goes away.
        startStream(0);
        return;
    }
    const double dRate = world()->number(QStringLiteral("gauge.scanRate"));
    // Counting from the stream's start keeps timer jitter from adding up: at 19.8 scans a second,
    // 19 rounds are due after 1000 ms.
    const qint64 nDue = qint64(double(mcClock.elapsed()) * dRate / 1000.0);
    // After a stall the gauge does not catch up by more than a quarter of a second.
    qint64 nRounds = std::min<qint64>(nDue - mnDue, std::max<qint64>(1, qint64(dRate / 4)));
    // Rounds beyond the limit are skipped for good. With 10 due, none done and a limit of 4, mnDue
    // jumps to 6 and the four rounds sent bring it to 10.
    if (nDue - mnDue > nRounds)
        mnDue = nDue - nRounds;
    for (; nRounds > 0; --nRounds, ++mnDue) {
        for (int nChannel = 0; nChannel < 4; ++nChannel) {
            if (!(mnMask & (1u << nChannel)))
                continue;
            send(0x84, makeScan(nChannel));
            ++mnScansSent;
            // The count is of scans, not rounds, so two enabled channels reach it twice as fast.
            // Clearing the world value makes the hang-up happen once.
            const int nDropAfter = world()->value(QStringLiteral("gauge.dropAfterScans")).toInt();
            if (nDropAfter > 0 && mnScansSent >= quint32(nDropAfter)) {
                world()->set(QStringLiteral("gauge.dropAfterScans"), 0);
                mnScansSent = 0;
                if (link())
                    link()->dropConnections();
                startStream(0);
                return;
            }
            // Ends the round if the stream was stopped while the scan was being sent.
            if (!mnMask)
                return;
        }
    }
}

// Each call uses up a scan index and draws from the random generator, so calling it directly also
// changes the scans that follow.
QByteArray tcSimGaugeEndpoint::makeScan(int anChannel)
{
    tcSimWorld *pWorld = world();
    QByteArray cScan(cnScanSize, '\0');
    const bool bLaser = pWorld->flag(QStringLiteral("laser.on"));
    quint32 nStatus = 0;
    if (bLaser)
        nStatus |= 1u << 4;
    if (pWorld->flag(QStringLiteral("laser.alignment")))
        nStatus |= 1u << 5;
    // The index counts scans over all channels and wraps from 65535 to 0.
    put<quint16>(cScan, oIndex, mnScanIndex++);
    put<quint16>(cScan, oChannel, quint16(anChannel));
    put<quint32>(cScan, oStatus, nStatus);
    putFloat(cScan, oInpGain, mafChannelGain[anChannel & 3]);
    putFloat(cScan, oRefGain, 1.0f);
    putDouble(cScan, oScaling, cdScaling);
    putFloat(cScan, oPressure, 1013.2f);
    putFloat(cScan, oTemperature, float(pWorld->number(QStringLiteral("temp.ambient"))));

    // Optical positions (mm) of the surfaces on the beam, in the order the beam meets them.
    double adPosition[cnMaxPeaks];
    float afAmplitude[cnMaxPeaks];
    int nPeaks = 0;
    // With the light off there are no surfaces to report, and the record holds only the noise
    // baseline.
    if (bLaser) {
        const double dNoise = pWorld->number(QStringLiteral("gauge.noise"));
        auto noisy = [&](double adValue) {
            if (dNoise <= 0.0)
                return adValue;
            // Box-Muller from the endpoint's own seeded generator: runs repeat exactly.
            const double dU1 = std::max(mcRandom.generateDouble(), 1e-12);
            // The floor on the first draw keeps the logarithm finite and limits the noise to about
            // 7.4 sigma.
            const double dU2 = mcRandom.generateDouble();
            return adValue + dNoise * std::sqrt(-2.0 * std::log(dU1)) * std::cos(2.0 * M_PI * dU2);
        };
        // dPath adds up thickness times refractive index from surface to surface, so the order of
        // the steps below matters. With the default window the top lies at 0.6 mm and the bottom
        // at 0.6 + 1.0 * 1.52 = 2.12 mm.
        double dPath = cdAirGap;
        adPosition[nPeaks] = dPath; // window top
        afAmplitude[nPeaks++] = 900.0f;
        dPath += pWorld->number(QStringLiteral("window.thickness")) * pWorld->number(QStringLiteral("window.index"));
        adPosition[nPeaks] = dPath; // window bottom, on the saline
        afAmplitude[nPeaks++] = 650.0f;

        const double dHalf = pWorld->number(QStringLiteral("lens.diameter")) / 2.0
                             - pWorld->number(QStringLiteral("lens.edgeFlat"));
        const double dR = std::hypot(pWorld->stageX() - pWorld->number(QStringLiteral("lens.x")),
                                     pWorld->stageY() - pWorld->number(QStringLiteral("lens.y")));
        if (pWorld->flag(QStringLiteral("lens.present")) && dHalf > 0.0 && dR < dHalf) {
            // The lens rests on the window at radius dHalf; its back is a sphere through the sag.
            const double dSag = pWorld->number(QStringLiteral("lens.psag"));
            // Sphere through the apex and the support circle: a sag of 3.3 and a half width of 6.9
            // give a radius of about 8.86 mm. The gap is then 3.3 at the centre and 0 at the
            // support.
            const double dRadius = (dSag * dSag + dHalf * dHalf) / (2.0 * dSag);
            const double dGap = std::max(0.0, dSag - (dRadius - std::sqrt(std::max(0.0, dRadius * dRadius - dR * dR))));
            const double dRel = dR / dHalf;
            // The thickness grows with the square of the distance from the centre: 12.5 % more
            // halfway out, 50 % more at the support.
            const double dThickness = pWorld->number(QStringLiteral("lens.ct")) * (1.0 + 0.5 * dRel * dRel);
            dPath += dGap * pWorld->number(QStringLiteral("saline.index"));
            adPosition[nPeaks] = dPath; // lens back
            afAmplitude[nPeaks++] = 420.0f;
            dPath += dThickness * pWorld->number(QStringLiteral("lens.groupIndex"));
            adPosition[nPeaks] = dPath; // lens front, or the boundary to the second layer
            afAmplitude[nPeaks++] = 380.0f;
            const double dSecond = pWorld->number(QStringLiteral("lens.ct2"));
            if (dSecond > 0.0) {
                dPath += dSecond * (1.0 + 0.5 * dRel * dRel) * pWorld->number(QStringLiteral("lens.groupIndex2"));
                adPosition[nPeaks] = dPath; // lens front
                afAmplitude[nPeaks++] = 360.0f;
            }
        }
        // Noise is added only after all positions are summed, so one surface's error does not
        // shift those behind it.
        for (int n = 0; n < nPeaks; ++n)
            adPosition[n] = noisy(adPosition[n]);
    }

    // Samples: a low noisy baseline (a window into a fixed noise table, cheap at 500 scans a second)
    // with a narrow bump at every peak that lies inside the scan.
    static const QVector<qint16> cNoise = [] {
        // Values run from 40 to 48. The table is twice a scan long, so a window starting anywhere
        // from 0 to 4097 stays inside it.
        QRandomGenerator cGenerator(4098);
        QVector<qint16> cTable(2 * cnMaxSamples);
        for (qint16 &rValue : cTable)
            rValue = qint16(40 + cGenerator.bounded(9));
        return cTable;
    }();
    const int nNoiseStart = int(mcRandom.bounded(quint32(cnMaxSamples)));
    qint16 *pSamples = reinterpret_cast<qint16 *>(cScan.data() + oSamples); // little-endian host (static_assert below)
    std::memcpy(pSamples, cNoise.constData() + nNoiseStart, sizeof(qint16) * cnMaxSamples);
    int nKept = 0;
    for (int n = 0; n < nPeaks; ++n) {
        const double dSample = adPosition[n] / cdScaling;
        // Surfaces outside the scan are left out and the rest close up, so the first nKept entries
        // are valid.
        if (dSample < 0.0 || dSample >= cnMaxSamples - 1)
            continue;
        // Peaks are stored as fractional sample positions, not millimetres: the window top at 0.6
        // mm becomes 300 before noise.
        putDouble(cScan, oPeaks + 8 * nKept, dSample);
        putFloat(cScan, oAmplitudes + 4 * nKept, afAmplitude[n]);
        ++nKept;
        const int nCentre = int(dSample);
        // The bump is a Gaussian with a sigma of 3 samples, cut at 4 sigma, where even the highest
        // adds less than one count. The limits keep it inside the sample array near either end.
        for (int k = std::max(0, nCentre - 12); k <= std::min(cnMaxSamples - 1, nCentre + 12); ++k) {
            const double dX = (k - dSample) / 3.0;
            pSamples[k] = qint16(std::min(32767.0, pSamples[k] + afAmplitude[n] * std::exp(-0.5 * dX * dX)));
        }
    }
    // The fault changes only the two counts, which then exceed the record's room for 16 peaks and
    // 4098 samples; the record keeps its size and its checksum stays valid.
    const bool bOversize = fault() == teFault::OutOfRange;
    put<quint32>(cScan, oNumPeaks, bOversize ? 40u : quint32(nKept));
    put<quint32>(cScan, oNumSamples, bOversize ? 9000u : quint32(cnMaxSamples));
    return cScan;
}

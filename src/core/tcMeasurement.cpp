/*
 * Fills, queries and serialises one measurement record. applyThresholds() turns the shared scan
 * into accepted peaks and the distances between neighbours, which the getters then hand out. For
 * logs the record is dumped as text; for storage it goes through a versioned binary stream, whose
 * reader takes the fields in exactly the order the writer puts them. A change to the binary layout
 * therefore needs both operators, a higher snVersion and a version test in the reader, so that
 * older records still load.
 */
#include "core/tcMeasurement.h"

#include <QDataStream>
#include <QDebug>
#include <QIODevice>
#include <QRegularExpression>
#include <QStringList>
#include <QTextStream>

#include <algorithm>
#include <cmath>

#include "core/tcReadTracer.h"
#include "core/tnDataStream.h"

// The time stamp is the moment of construction; reading a full record from a stream replaces it.
tcMeasurement::tcMeasurement(int anType) : meType(anType), mcTimestamp(QDateTime::currentDateTime())
{
}

// Only keeps the shared pointer: there are no active peaks or OPDs until applyThresholds() is
// called.
tcMeasurement::tcMeasurement(const tpDataZar &arScan, int anType) : tcMeasurement(anType)
{
    mpDataZar = arScan;
}

void tcMeasurement::applyThresholds(const QVector<QPointF> &arCurve)
{
    mvActivePeaks.clear();
    if (!mpDataZar)
        return;
    const tsDataZar &rScan = *mpDataZar;
    const int nPeaks = rScan.peakCount();
    const int nPoints = arCurve.size();
    for (int i = 0; i < nPeaks; ++i) {
        const double nPosition = rScan.peakPositionMm(i);
        const double nAmplitude = rScan.amplitudes[i];
        bool bAccept = false;
        // No curve accepts every peak, and a single point is one threshold for all positions. With
        // the points (0,10), (5,20), (9,5), a peak of amplitude 12 passes at 3 mm (limit 10) and
        // fails at 7 mm (limit 20). At exactly 5 mm the first segment decides, so the limit is 10.
        // A peak at 10 mm lies in no segment and is rejected; the last point's own amplitude is
        // never used.
        if (nPoints == 0) {
            bAccept = true;
        } else if (nPoints == 1) {
            bAccept = nAmplitude >= arCurve.at(0).y();
        } else {
            // A step function: the first segment holding the position decides with its left value.
            for (int j = 1; j < nPoints; ++j) {
                if (arCurve.at(j - 1).x() <= nPosition && nPosition <= arCurve.at(j).x()) {
                    bAccept = nAmplitude >= arCurve.at(j - 1).y();
                    break;
                }
            }
        }
        if (bAccept)
            mvActivePeaks.append(QPointF(nPosition, nAmplitude));
    }

    // Map and list hold the same distances, the map from "OPD1" and the list from index 0.
    // Accepted peaks at 1, 3 and 6 mm give OPD1 = 2 and OPD2 = 3; fewer than two peaks give none.
    // opdValuesInOrder() relies on this key format.
    mvOpdMap.clear();
    mvOpdList.clear();
    for (int c = 1; c < mvActivePeaks.size(); ++c) {
        const double nDistance = mvActivePeaks.at(c).x() - mvActivePeaks.at(c - 1).x();
        mvOpdMap.insert(QLatin1String("OPD") + QString::number(c), nDistance);
        mvOpdList.append(nDistance);
    }
}

QVector<QPointF> tcMeasurement::getPeaks(int anUnit) const
{
    // Works on a copy, so the record's own peaks stay in millimetres; amplitudes are not
    // converted.
    QVector<QPointF> vPeaks = mvActivePeaks;
    for (QPointF &rPeak : vPeaks)
        rPeak.setX(convertUnits(rPeak.x(), anUnit));
    return vPeaks;
}

QPointF tcMeasurement::getPeak(int anIndex) const
{
    // A bad index gives (0,0), which a caller cannot tell from a stored peak with these values.
    if (anIndex < 0 || anIndex >= mvActivePeaks.size())
        return QPointF(0.0, 0.0);
    return mvActivePeaks.at(anIndex);
}

QList<double> tcMeasurement::getOpdList() const
{
    QList<double> lOpds;
    // A stored list wins over the peaks. Without one the distances are computed until a peak lies
    // at about zero, which is taken as the end of the used entries: positions 1, 3, 0, 0 give the
    // single distance 2.
    if (!mvOpdList.isEmpty()) {
        lOpds.reserve(mvOpdList.size());
        for (double nOpd : mvOpdList)
            lOpds.append(nOpd);
        return lOpds;
    }
    for (int i = 1; i < mvActivePeaks.size(); ++i) {
        if (std::fabs(mvActivePeaks.at(i).x()) <= 1e-12)
            break;
        lOpds.append(mvActivePeaks.at(i).x() - mvActivePeaks.at(i - 1).x());
    }
    return lOpds;
}

void tcMeasurement::addLensDiameter(double anDiameter)
{
    // Sorting on each insert keeps index 0 the smallest. setLensDiameters() stores its list as
    // given, so its callers must pass it sorted.
    mvLensDiameters.append(anDiameter);
    std::sort(mvLensDiameters.begin(), mvLensDiameters.end());
}

double tcMeasurement::getLensDiameter(int anIndex) const
{
    if (anIndex < 0 || anIndex >= mvLensDiameters.size())
        return 0.0;
    return mvLensDiameters.at(anIndex);
}

void tcMeasurement::setEllipse(const tcEllipse &arEllipse, int anIndex)
{
    if (anIndex < 0)
        return;
    // Indices skipped by the resize hold default ellipses, which take part in the sort as well.
    if (anIndex >= mvEllipses.size())
        mvEllipses.resize(anIndex + 1);
    mvEllipses[anIndex] = arEllipse;
    // The index names the slot to overwrite, not the final place. With mean diameters 14 and 12,
    // storing 15 at index 1 replaces the 12 and then moves to index 0, leaving 15 and 14. Callers
    // must not reuse an index after this call as if it still named the same ellipse.
    if (mvEllipses.size() > 1)
        std::stable_sort(mvEllipses.begin(), mvEllipses.end(), [](const tcEllipse &a, const tcEllipse &b) {
            return a.getAveDiameter() > b.getAveDiameter();
        });
}

tcEllipse tcMeasurement::getEllipse() const
{
    return mvEllipses.isEmpty() ? tcEllipse() : mvEllipses.first();
}

void tcMeasurement::setType(int anType, int anIndex, int anSequence)
{
    meType = anType;
    if (anIndex != -1)
        mnIndex = anIndex;
    if (anSequence != -1)
        mnSequence = anSequence;
}

QString tcMeasurement::typeName(int anType)
{
    switch (anType) {
    case eNone:
        return QStringLiteral("None");
    case eWait:
        return QStringLiteral("WAIT");
    case eWBlock:
        return QStringLiteral("WBLOCK");
    case eNormal:
        return QStringLiteral("NORMAL");
    case eMBlock:
        return QStringLiteral("MBLOCK");
    case eAverage:
        return QStringLiteral("AVE");
    case eFinal:
        return QStringLiteral("FINAL");
    default:
        return QStringLiteral("Unkown type %1").arg(anType);
    }
}

double tcMeasurement::convertUnits(double anMm, int anUnit)
{
    switch (anUnit) {
    case eMicrometres:
        return anMm * 1000.0;
    case eMils:
        // One mil is 25.4 micrometres: 0.254 mm is 254 micrometres, or 10 mils. An unknown unit
        // returns millimetres, as eMillimetres does.
        return anMm * 1000.0 / 25.4;
    default:
        return anMm;
    }
}

QString tcMeasurement::pointText(const QPointF &arPoint)
{
    return QStringLiteral("(%1,%2)").arg(arPoint.x(), 0, 'f', 6).arg(arPoint.y(), 0, 'f', 6);
}

QVector<double> tcMeasurement::opdValuesInOrder(const QMap<QString, double> &arMap)
{
    // At most nine digits, so the number always fits its integer type; a longer one is treated as
    // an ordinary key.
    static const QRegularExpression cNumbered(QStringLiteral("^OPD(\\d{1,9})$"));
    QVector<QPair<qint64, double>> vNumbered;
    QVector<double> vOthers; // QMap iterates its keys in text order
    for (auto it = arMap.constBegin(); it != arMap.constEnd(); ++it) {
        const QRegularExpressionMatch cMatch = cNumbered.match(it.key());
        if (cMatch.hasMatch())
            vNumbered.append(qMakePair(cMatch.captured(1).toLongLong(), it.value()));
        else
            vOthers.append(it.value());
    }
    // Text order would put OPD10 before OPD2. The keys OPD1, OPD10, OPD2 and X give the values of
    // OPD1, OPD2, OPD10 and then X. The stable sort keeps the map's order for keys with equal
    // numbers, such as OPD01 and OPD1.
    std::stable_sort(vNumbered.begin(), vNumbered.end(),
                     [](const QPair<qint64, double> &a, const QPair<qint64, double> &b) { return a.first < b.first; });
    QVector<double> vValues;
    vValues.reserve(arMap.size());
    for (const auto &rEntry : vNumbered)
        vValues.append(rEntry.second);
    vValues += vOthers;
    return vValues;
}

QTextStream &operator<<(QTextStream &arStream, const tcMeasurement &arRecord)
{
    // The stream belongs to the caller, so its number format is saved here and put back at the
    // end.
    const QTextStream::RealNumberNotation eNotation = arStream.realNumberNotation();
    const int nPrecision = arStream.realNumberPrecision();
    arStream.setRealNumberNotation(QTextStream::FixedNotation);
    arStream.setRealNumberPrecision(6);

    arStream << "meType=" << arRecord.meType << "\n";
    arStream << "meStatus=" << arRecord.meStatus << "\n";
    arStream << "mnIndex=" << arRecord.mnIndex << "\n";
    arStream << "mnBlockId=" << arRecord.mnBlockId << "\n";
    arStream << "mnSequence=" << arRecord.mnSequence << "\n";

    // The scan is not part of the binary format, so a record freshly read from a stream has no
    // such section.
    if (arRecord.mpDataZar) {
        const tsDataZar &rScan = *arRecord.mpDataZar;
        arStream << "zar\\scan_index=" << uint(rScan.scan_index) << "\n";
        arStream << "zar\\channel=" << uint(rScan.channel) << "\n";
        arStream << "zar\\status=" << uint(rScan.status) << "\n";
        arStream << "zar\\inp_gain=" << double(rScan.inp_gain) << "\n";
        arStream << "zar\\ref_gain=" << double(rScan.ref_gain) << "\n";
        arStream << "zar\\scaling=" << rScan.scaling << "\n";
        arStream << "zar\\pressure=" << double(rScan.pressure) << "\n";
        arStream << "zar\\temperature=" << double(rScan.temperature) << "\n";
        arStream << "zar\\num_peaks=" << uint(rScan.num_peaks) << "\n";
        QStringList lPeaks;
        for (int i = 0; i < rScan.peakCount(); ++i)
            lPeaks << tcMeasurement::pointText(QPointF(rScan.peaks[i], double(rScan.amplitudes[i])));
        arStream << lPeaks.join(QLatin1Char(',')) << "\n";
    }

    arStream << "mcPosition=" << tcMeasurement::pointText(arRecord.mcPosition) << "\n";
    arStream << "mnLensRI=" << arRecord.mnLensRI << "\n";
    arStream << "mnSalineRI=" << arRecord.mnSalineRI << "\n";
    arStream << "mnLensCT=" << arRecord.mnLensCT << "\n";
    arStream << "mnPSag=" << arRecord.mnPSag << "\n";

    arStream << "mvLensDiameters=";
    for (double nDiameter : arRecord.mvLensDiameters)
        arStream << QString::number(nDiameter, 'f', 3) << ",";
    arStream << "\n";

    arStream << "mnFitScore" << arRecord.mnFitScore << "\n";

    // The numbering depends on the source: the list counts from 0 and the map prints its keys, so
    // the first distance appears as "opd\0" or as "opd\OPD1".
    if (!arRecord.mvOpdList.isEmpty()) {
        for (int i = 0; i < arRecord.mvOpdList.size(); ++i)
            arStream << "opd\\" << i << "=" << arRecord.mvOpdList.at(i) << "\n";
    } else {
        for (auto it = arRecord.mvOpdMap.constBegin(); it != arRecord.mvOpdMap.constEnd(); ++it)
            arStream << "opd\\" << it.key() << "=" << it.value() << "\n";
    }
    arStream << "\n\n";

    arStream << "mvTempValues=";
    bool bFirst = true;
    // Values only, in ascending channel order; the channel numbers are not printed.
    for (auto it = arRecord.mvTempValues.constBegin(); it != arRecord.mvTempValues.constEnd(); ++it) {
        if (!bFirst)
            arStream << ",";
        arStream << it.value();
        bFirst = false;
    }
    arStream << "\n";

    arStream << "mcTimestamp=" << arRecord.mcTimestamp.toString() << "\n";

    QStringList lActive;
    for (const QPointF &rPeak : arRecord.mvActivePeaks)
        lActive << tcMeasurement::pointText(rPeak);
    arStream << "mvActivePeaks=" << lActive.join(QLatin1Char(',')) << "\n";

    arStream.setRealNumberNotation(eNotation);
    arStream.setRealNumberPrecision(nPrecision);
    return arStream;
}

void tcMeasurement::writeTo(const QString &arTitle, QIODevice *apDevice) const
{
    if (!apDevice)
        return;
    QTextStream cStream(apDevice);
    cStream.setRealNumberNotation(QTextStream::FixedNotation);
    cStream.setRealNumberPrecision(6);
    cStream << "[" << arTitle << " " << typeName(meType) << " " << mnBlockId << " " << mnIndex << "]\n";
    cStream << *this;
    cStream << "\n";
    // Hands the buffered text to the device before the local stream goes away.
    cStream.flush();
}

// The scan, the position, the raw sagitta and the OPD map are not written; after reading into a
// fresh record they have their default values.
QDataStream &operator<<(QDataStream &arStream, const tcMeasurement &arRecord)
{
    tcReadTracer cTracer(&arStream, QString::fromLatin1(Q_FUNC_INFO), false);
    arStream << quint32(tcMeasurement::cnMagicBean) << quint32(tcMeasurement::snVersion);
    // A record of status 0 is stored as magic, version and a zero marker, 12 bytes in all; its
    // other fields are lost.
    if (arRecord.meStatus == 0) {
        arStream << qint32(0);
        return arStream;
    }
    const tcEllipse cMain = arRecord.getEllipse();
    arStream << qint32(tcMeasurement::cnFullRecord);
    arStream << arRecord.meType << arRecord.meStatus << arRecord.mnIndex << arRecord.mnBlockId
             << arRecord.mnSequence;
    arStream << arRecord.mvReservedPoints << arRecord.mvActivePeaks << arRecord.mvTempValues
             << arRecord.mcTimestamp;
    arStream << arRecord.mnLensRI << arRecord.mnSalineRI << arRecord.mnLensCT << arRecord.mnPSag;
    arStream << cMain;
    arStream << arRecord.mnOOR << arRecord.mnBCE << arRecord.mnEdgeFlat;
    arStream << arRecord.mvOpdList << arRecord.mcComment;
    // The zero holds the place of the single diameter of older versions. The reader still takes a
    // double here, so it cannot be dropped without a new version.
    arStream << 0.0 << arRecord.mnFitScore;
    // The record's edge points: those of the outline that has them (the first nominal diameter's, which need
    // not be the main outline), in the main outline's vertex fields.
    const auto pPoints = std::find_if(arRecord.mvEllipses.begin(), arRecord.mvEllipses.end(),
                                      [](const tcEllipse &e) { return !e.mvVertexX.isEmpty() || !e.mvVertexY.isEmpty(); });
    const tcEllipse &rPoints = pPoints != arRecord.mvEllipses.end() ? *pPoints : cMain;
    arStream << rPoints.mvVertexX << rPoints.mvVertexY;
    arStream << arRecord.mvLensDiameters << arRecord.mvLayerThicknesses;
    // The main ellipse is written a second time as part of this list, since readers of versions
    // before 0x10007 know only the single one above.
    arStream << qint32(arRecord.mvEllipses.size());
    for (const tcEllipse &rEllipse : arRecord.mvEllipses)
        arStream << rEllipse;
    return arStream;
}

namespace
{
bool ok(const QDataStream &arStream)
{
    // QDataStream keeps its first error until it is reset, so one check after several reads covers
    // them all.
    return arStream.status() == QDataStream::Ok;
}

QString hexText(quint32 anValue)
{
    return QStringLiteral("0x%1").arg(anValue, 0, 16);
}
} // namespace

// Reads into a freshly constructed record. At the first failure reading stops: the stream's status
// tells the caller, and nothing past the failure is taken from the stream.
QDataStream &operator>>(QDataStream &arStream, tcMeasurement &arRecord)
{
    tcReadTracer cTracer(&arStream, QString::fromLatin1(Q_FUNC_INFO), false);
    if (!ok(arStream))
        return arStream;

    quint32 nMagic = 0;
    arStream >> nMagic;
    if (!ok(arStream))
        return arStream;
    if (nMagic != tcMeasurement::cnMagicBean) {
        qWarning().noquote() << "operator >>"
                             << "Magic number not correct"
                             << "val=" << hexText(nMagic) << "tcMeasurement::cnMagicBean="
                             << hexText(tcMeasurement::cnMagicBean);
        arStream.setStatus(QDataStream::ReadCorruptData);
        return arStream;
    }

    quint32 nVersion = 0;
    arStream >> nVersion;
    if (!ok(arStream))
        return arStream;
    // A newer version is refused too, as its layout is unknown here.
    if (nVersion < tcMeasurement::cnOldestVersion || nVersion > tcMeasurement::snVersion) {
        qWarning().noquote() << "operator >>"
                             << "Unknown version" << hexText(nVersion);
        arStream.setStatus(QDataStream::ReadCorruptData);
        return arStream;
    }

    qint32 nMarker = 0;
    arStream >> nMarker;
    // A zero marker is a valid end: the status stays Ok and the record keeps the values it was
    // constructed with.
    if (!ok(arStream) || nMarker == 0)
        return arStream;

    // QDataStream can store a double in 4 or 8 bytes, so element sizes are worked out from the
    // stream's setting. A point takes two doubles, a temperature entry a 4-byte channel and one
    // double.
    const qint64 nDouble = tnDataStream::doubleBytes(arStream);
    arStream >> arRecord.meType >> arRecord.meStatus >> arRecord.mnIndex >> arRecord.mnBlockId >>
        arRecord.mnSequence;
    if (!ok(arStream) || !tnDataStream::readVector(arStream, arRecord.mvReservedPoints, 2 * nDouble) ||
        !tnDataStream::readVector(arStream, arRecord.mvActivePeaks, 2 * nDouble) ||
        !tnDataStream::readMap(arStream, arRecord.mvTempValues, 4 + nDouble))
        return arStream;
    QDateTime cTimestamp;
    arStream >> cTimestamp;
    if (!ok(arStream))
        return arStream;
    // Writing such a time stamp again fails inside Qt (an unknown zone crashes it): corrupt data, and the
    // record keeps its own.
    if (!tnDataStream::validDateTime(cTimestamp)) {
        qWarning().noquote() << "operator >>"
                             << "Invalid time stamp";
        arStream.setStatus(QDataStream::ReadCorruptData);
        return arStream;
    }
    arRecord.mcTimestamp = cTimestamp;
    arStream >> arRecord.mnLensRI >> arRecord.mnSalineRI >> arRecord.mnLensCT >> arRecord.mnPSag;
    if (!ok(arStream))
        return arStream;

    tcEllipse cMain;
    arStream >> cMain;
    if (!ok(arStream))
        return arStream;
    arRecord.setEllipse(cMain, 0);

    arStream >> arRecord.mnOOR >> arRecord.mnBCE >> arRecord.mnEdgeFlat;
    if (!ok(arStream))
        return arStream;

    // Before 0x10004 the distances were stored as a map. The list is rebuilt from it in number
    // order, so getOpdList() works alike for old and new records; newer records leave the map
    // empty.
    if (nVersion >= 0x10004) {
        if (!tnDataStream::readVector(arStream, arRecord.mvOpdList, nDouble))
            return arStream;
    } else {
        if (!tnDataStream::readMap(arStream, arRecord.mvOpdMap, 4 + nDouble))
            return arStream;
        arRecord.mvOpdList = tcMeasurement::opdValuesInOrder(arRecord.mvOpdMap);
    }

    if (!tnDataStream::readString(arStream, arRecord.mcComment))
        return arStream;

    // Stays 0.0 for version 0x10001, which has neither this diameter nor a fit score. From 0x10005
    // on the value is read only to move past it.
    double nOldDiameter = 0.0;
    if (nVersion >= 0x10002) {
        arStream >> nOldDiameter >> arRecord.mnFitScore;
        if (!ok(arStream))
            return arStream;
    }

    if (nVersion >= 0x10003) {
        if (!tnDataStream::readVector(arStream, cMain.mvVertexX, nDouble) ||
            !tnDataStream::readVector(arStream, cMain.mvVertexY, nDouble))
            return arStream;
        // In a fresh record the list still has one element, so this replaces the ellipse stored
        // above with the same one plus its edge points.
        arRecord.setEllipse(cMain, 0);
    }

    if (nVersion >= 0x10005) {
        if (!tnDataStream::readVector(arStream, arRecord.mvLensDiameters, nDouble))
            return arStream;
    } else {
        arRecord.mvLensDiameters.append(nOldDiameter);
    }
    // A NaN has no place in the order: sorted again on the next read it would move.
    for (double dDiameter : qAsConst(arRecord.mvLensDiameters)) {
        if (!std::isfinite(dDiameter)) {
            arRecord.mvLensDiameters.clear();
            qWarning().noquote() << "operator >>"
                                 << "Diameter not finite";
            arStream.setStatus(QDataStream::ReadCorruptData);
            return arStream;
        }
    }
    // Smallest first, as everywhere in memory.
    if (arRecord.mvLensDiameters.size() > 1)
        std::sort(arRecord.mvLensDiameters.begin(), arRecord.mvLensDiameters.end());

    if (nVersion >= 0x10006) {
        if (!tnDataStream::readVector(arStream, arRecord.mvLayerThicknesses, nDouble))
            return arStream;
    } else {
        // Older records have no layers; the whole centre thickness counts as a single one.
        arRecord.mvLayerThicknesses.append(arRecord.mnLensCT);
    }

    if (nVersion >= 0x10007) {
        qint32 nCount = 0;
        arStream >> nCount;
        if (!ok(arStream))
            return arStream;
        // The negative test must come first, because the cast would turn -1 into a huge count.
        if (nCount < 0 || !tnDataStream::countFits(arStream, quint64(nCount), 5 * nDouble)) {
            arStream.setStatus(QDataStream::ReadCorruptData);
            return arStream;
        }
        QVector<tcEllipse> vEllipses;
        // The reserve is capped, so a large count does not claim its memory up front; the vector
        // grows as ellipses are really read. If one fails, the record still has just its main
        // ellipse.
        vEllipses.reserve(std::min(nCount, tnDataStream::cnReserveLimit));
        for (qint32 i = 0; i < nCount; ++i) {
            tcEllipse cEllipse;
            arStream >> cEllipse;
            if (!ok(arStream))
                return arStream;
            vEllipses.append(cEllipse);
        }
        // The list's elements carry no vertex lists: the record's edge points stay with its main outline.
        if (!vEllipses.isEmpty()) {
            vEllipses[0].mvVertexX = cMain.mvVertexX;
            vEllipses[0].mvVertexY = cMain.mvVertexY;
        }
        // Replaces the whole list in stored order, without sorting. A count of zero also removes
        // the main ellipse set above, so a record written without ellipses comes back without any.
        arRecord.mvEllipses = vEllipses;
    }
    return arStream;
}

#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QPointF>
#include <QSharedPointer>
#include <QString>
#include <QVector>

#include "core/tcEllipse.h"
#include "core/tsDataZar.h"

class QDataStream;
class QIODevice;
class QTextStream;

// The record that carries a measurement through the system: built from one gauge scan (raw, status 0)
// or computed by averaging and by the lens controller (status 1). A plain value class: the subsystems
// that fill it write the fields directly. Lengths in millimetres. GUI thread only; the scan record it
// points to is read-only and may be read elsewhere at the same time.
class tcMeasurement
{
public:
    enum teType
    {
        eNone = 0,
        eWait = 1,
        eWBlock = 2,
        eNormal = 3,
        eMBlock = 4,
        eAverage = 5,
        eFinal = 6
    };

    enum teThicknessUnits
    {
        eMicrometres = 0,
        eMils = 1,
        eMillimetres = 2
    };

    static constexpr quint32 cnMagicBean = 0x67121146;
    static constexpr quint32 snVersion = 0x10007;
    static constexpr quint32 cnOldestVersion = 0x10001;
    // Marker of a record whose fields follow.
    static constexpr qint32 cnFullRecord = 208;

    explicit tcMeasurement(int anType = eNone);
    tcMeasurement(const tpDataZar &arScan, int anType);
    tcMeasurement(const tcMeasurement &) = default;
    tcMeasurement &operator=(const tcMeasurement &) = default;
    tcMeasurement(tcMeasurement &&) = default;
    tcMeasurement &operator=(tcMeasurement &&) = default;

    // Gates the scan's peaks by the curve (x = position in mm, y = minimum amplitude; a step function
    // taking each segment's left value) and rebuilds the OPDs from the accepted peaks.
    void applyThresholds(const QVector<QPointF> &arCurve);

    QVector<QPointF> getPeaks(int anUnit) const;
    QPointF getPeak(int anIndex) const;
    QList<double> getOpdList() const;
    void setOpdMap(const QMap<QString, double> &arMap) { mvOpdMap = arMap; }

    // Kept smallest first.
    void addLensDiameter(double anDiameter);
    void setLensDiameters(const QVector<double> &arDiameters) { mvLensDiameters = arDiameters; }
    double getLensDiameter(int anIndex) const;

    // Stores at the index, then sorts largest mean diameter first: element 0 is the main ellipse.
    void setEllipse(const tcEllipse &arEllipse, int anIndex);
    tcEllipse getEllipse() const;

    void setTempValues(const QMap<int, double> &arValues) { mvTempValues = arValues; }
    QMap<int, double> getTempValues() const { return mvTempValues; }
    double getTempValue(int anChannel) const { return mvTempValues.value(anChannel, 0.0); }

    // -1 leaves the index or the sequence as it is.
    void setType(int anType, int anIndex = -1, int anSequence = -1);
    int getType() const { return meType; }
    void setStatus(int anStatus) { meStatus = anStatus; }
    int getStatus() const { return meStatus; }
    int getBlockId() const { return mnBlockId; }
    void setBlockId(int anBlockId) { mnBlockId = anBlockId; }
    void setPosition(const QPointF &arPosition) { mcPosition = arPosition; }
    QPointF getPosition() const { return mcPosition; }
    double getLensCT() const { return mnLensCT; }
    void setLensCT(double anValue) { mnLensCT = anValue; }
    double getCorrectedPSag() const { return mnPSag; }
    void setCorrectedPSag(double anValue) { mnPSag = anValue; }
    double getRawPSag() const { return mnRawPSag; }
    // The anterior sagitta: centre thickness plus the corrected posterior sagitta.
    double getASag() const { return mnLensCT + mnPSag; }
    void setRawPSag(double anValue) { mnRawPSag = anValue; }
    double getSalineRI() const { return mnSalineRI; }
    void setSalineRI(double anValue) { mnSalineRI = anValue; }
    double getFitScore() const { return mnFitScore; }
    void setFitScore(double anValue) { mnFitScore = anValue; }
    void setLayerThicknesses(const QVector<double> &arValues) { mvLayerThicknesses = arValues; }
    QString getComment() const { return mcComment; }
    QDateTime getTimestamp() const { return mcTimestamp; }

    static QString typeName(int anType);
    static double convertUnits(double anMm, int anUnit);
    static QString pointText(const QPointF &arPoint);
    // Values of "OPD%1" keys in the order of their number (OPD10 after OPD9); other keys follow as text.
    static QVector<double> opdValuesInOrder(const QMap<QString, double> &arMap);

    // Log block: "[title type block index]", the text dump, a blank line. Nothing without a device.
    void writeTo(const QString &arTitle, QIODevice *apDevice) const;

    qint32 meType;
    qint32 meStatus = 0;
    qint32 mnIndex = -1;
    qint32 mnBlockId = -1;
    qint32 mnSequence = -1;
    QVector<QPointF> mvReservedPoints;
    tpDataZar mpDataZar; // shared, never copied
    QVector<QPointF> mvActivePeaks; // x = position in mm, y = amplitude
    QMap<int, double> mvTempValues; // channel -> degrees C
    QDateTime mcTimestamp;
    QPointF mcPosition;
    double mnLensRI = 0.0;
    double mnSalineRI = 0.0;
    double mnLensCT = 0.0;
    double mnRawPSag = 0.0;
    double mnPSag = 0.0;
    QVector<double> mvLensDiameters;
    QVector<tcEllipse> mvEllipses;
    double mnOOR = 0.0;
    double mnBCE = 0.0;
    double mnEdgeFlat = 0.0;
    QMap<QString, double> mvOpdMap;
    QVector<double> mvOpdList;
    QString mcComment;
    double mnFitScore = 0.0;
    QVector<double> mvLayerThicknesses;
};

typedef QSharedPointer<tcMeasurement> tpMeasurement;

QTextStream &operator<<(QTextStream &arStream, const tcMeasurement &arRecord);
// Writes version 0x10007; reads every version from 0x10001. A malformed record sets the stream's status.
QDataStream &operator<<(QDataStream &arStream, const tcMeasurement &arRecord);
QDataStream &operator>>(QDataStream &arStream, tcMeasurement &arRecord);

Q_DECLARE_METATYPE(tpMeasurement)

#pragma once

#include <QMetaType>
#include <QPointF>
#include <QSizeF>
#include <QVector>

#include <vector>

class QDataStream;
class QDebug;

// Fitted lens outline. Lengths in millimetres in the producer's frame.
class tcEllipse
{
public:
    tcEllipse() = default;
    tcEllipse(const QPointF &arCenter, double anAngle, double anMajor, double anMinor);

    QPointF getCenter() const { return mcCenter; }
    void setCenter(const QPointF &arCenter) { mcCenter = arCenter; }
    double getAngle() const { return mnAngle; }
    double getMajorRadius() const { return mnMajor; }
    double getMinorRadius() const { return mnMinor; }
    // Mean of the two full axes.
    double getAveDiameter() const { return mnMajor + mnMinor; }
    QSizeF getSize() const { return QSizeF(2.0 * mnMajor, 2.0 * mnMinor); }

    // Geometry and vertex lists to zero; the attached outline points stay.
    void clear();
    // Both vertex lists to exactly anCount zeros, ready to be filled by index.
    void resizeVertices(int anCount);

    QPointF mcCenter;
    double mnAngle = 0.0;
    double mnMajor = 0.0; // semi-axis
    double mnMinor = 0.0; // semi-axis
    QVector<double> mvVertexX;
    QVector<double> mvVertexY;
    std::vector<QPointF> mvPoints; // never streamed
};

// 40 bytes at 64-bit precision: centre x, centre y, angle, major, minor. The lists are not streamed.
QDataStream &operator<<(QDataStream &arStream, const tcEllipse &arEllipse);
QDataStream &operator>>(QDataStream &arStream, tcEllipse &arEllipse);
QDebug operator<<(QDebug acDebug, const tcEllipse &arEllipse);

Q_DECLARE_METATYPE(tcEllipse)

/*
 * Resets, streams and prints an ellipse's geometry; the vertex lists and outline points take no
 * part in streaming or printing.
 */
#include "core/tcEllipse.h"

#include <QDataStream>
#include <QDebug>

tcEllipse::tcEllipse(const QPointF &arCenter, double anAngle, double anMajor, double anMinor)
    : mcCenter(arCenter), mnAngle(anAngle), mnMajor(anMajor), mnMinor(anMinor)
{
}

void tcEllipse::clear()
{
    mcCenter = QPointF();
    mnAngle = 0.0;
    mnMajor = 0.0;
    mnMinor = 0.0;
    mvVertexX.clear();
    mvVertexY.clear();
}

void tcEllipse::resizeVertices(int anCount)
{
    // A negative count is treated as 0, since QVector cannot be resized below that.
    anCount = qMax(0, anCount);
    mvVertexX.clear();
    mvVertexY.clear();
    mvVertexX.resize(anCount);
    mvVertexY.resize(anCount);
    mvVertexX.fill(0.0);
    mvVertexY.fill(0.0);
}

QDataStream &operator<<(QDataStream &arStream, const tcEllipse &arEllipse)
{
    arStream << arEllipse.mcCenter << arEllipse.mnAngle << arEllipse.mnMajor << arEllipse.mnMinor;
    return arStream;
}

QDataStream &operator>>(QDataStream &arStream, tcEllipse &arEllipse)
{
    // Must read the fields in the order operator<< writes them; vertex lists already in the target
    // are left unchanged.
    arStream >> arEllipse.mcCenter >> arEllipse.mnAngle >> arEllipse.mnMajor >> arEllipse.mnMinor;
    return arStream;
}

QDebug operator<<(QDebug acDebug, const tcEllipse &arEllipse)
{
    // Prints full axes: a stored semi-axis of 3.5 appears as 7.
    acDebug << "Maj =" << 2.0 * arEllipse.mnMajor << "Min =" << 2.0 * arEllipse.mnMinor << "Center ="
            << arEllipse.mcCenter << "Angle =" << arEllipse.mnAngle;
    return acDebug;
}

#pragma once

#include <QPointF>
#include <QRectF>
#include <QSharedPointer>
#include <QSizeF>
#include <QString>
#include <string>
#include <vector>

#include "core/tcDebugSource.h"
#include "core/tcEllipse.h"
#include "platform/vision/tnMilEdge.h"
#include "vision/tcMilApplication.h"

class tcCircleFinder;

// One ellipse fit: the outline, its fit score and the score of the model occurrence it came from.
struct tsEllipseResult
{
    tcEllipse mcEllipse;
    double mnFitScore = 0.0;
    double mnModelScore = 0.0;
};

// One radial wedge of the lens edge.
struct CWedgeData
{
    int mnIndex = -1;
    double mnStartAngle = 0.0;
    double mnEndAngle = 0.0;
    std::vector<QPointF> mvCorners = std::vector<QPointF>(4); // inner, outer at the start; inner, outer at the end
    QRectF bRect;
    double mnOuterMean = -1.0;
    std::vector<tnMil::tsEdgeChain> mvChains; // the wedge's edge chains, positions in frame pixels
    qint64 mnEdgeIndex = -1;                  // chosen chain; -1 = none
    double mnLineFitError = 0.0;
    double mnChainLength = 0.0;
    double mnChainValue55 = 0.0;              // mean edge strength of the chosen chain
    double mnRadialDistance = 0.0;
    double mnRadialDot = 0.0;
    QPointF edgePt = QPointF(-1, -1);
    double mnResidual = -1.0;
    double mnRadialDeviation = 0.0;
    std::vector<QPointF> mvEdgePoints;        // the edge located to a fraction of a pixel across the wedge
};

// The lens edge examined in N wedges around the coarse outline of one nominal diameter, and the ellipse fitted
// to it. Built by one pool thread, then only read (shared through tpWedgeDataList).
class CWedgeDataList : public tcDebugSource
{
public:
    explicit CWedgeDataList(int anDiameterIndex);
    ~CWedgeDataList() override;

    struct tsStats
    {
        std::vector<int> noEdges, outerMeanTooLow, edgeAngleBad, lineFitError, radialCull;
        quint32 iterations = 0;
        qint64 elapsedMs = 0;
        std::vector<QPointF> residualCurve; // (angle in degrees, interpolated residual)
    };

    void Init(tcCircleFinder *apFinder, MIL_ID anSystem, const QPointF &arCenter, double anRadius, int anN);
    void selectEdge(int anIndex, double anOuterMeanThreshold, double anCosThreshold, double anLineFitThreshold,
                    bool abForegroundWhite);
    void FilterEdgePoints(MIL_ID anSystem, const QSizeF &arSize, int anIterationsMax, double anSigmaScale);
    // Fits the ellipse to the sub-pixel edge points of every wedge that has an edge; false (and the fit marked
    // failed) when there are too few points or no ellipse fits them.
    tsEllipseResult FitEllipse(MIL_ID anSystem, const QSizeF &arSize, double anRadius, MIL_ID anMarkup,
                               bool abMarkup);
    double residualSigma() const;
    QString statsText(const QString &arPrefix) const;
    std::string toText() const;
    void DoMarkup(MIL_ID anMarkup);
    void resetStats(int anN);

    int mnDiameterIndex = 0;
    QPointF mcCenter;
    double mnApproxRadius = 0.0;
    double mnInnerRadius = 0.0;
    double mnOuterRadius = 0.0;
    double mnWedgeAngle = 0.0;
    std::vector<CWedgeData> mvWedges;
    tsStats stats;
    tcEllipse mcEllipse;
    double mnFitScore = 0.0;
    double mnModelScore = 0.0;
    double mnInnerScale = 0.95;
    double mnOuterScale = 1.05;
    bool mbFitOk = false; // the fine fit succeeded; otherwise mcEllipse is the coarse outline
};
typedef QSharedPointer<CWedgeDataList> tpWedgeDataList;
Q_DECLARE_METATYPE(tpWedgeDataList)

// Point at fraction t of a turn on the ellipse (semi-axes in arAxes, major axis at anAngle degrees).
QPointF pointOnEllipse(const QPointF &arCenter, const QSizeF &arAxes, double anAngle, double t);
// Signed distance of a point from the ellipse; negative inside.
double ellipseDistance(const QPointF &arCenter, const QSizeF &arAxes, double anAngle, const QPointF &arPoint);

#pragma once

#include <QImage>
#include <QMutex>
#include <QObject>
#include <QPointF>
#include <QRunnable>
#include <QVariant>
#include <atomic>

#include "core/tcDebugSource.h"
#include "core/tcEllipse.h"
#include "core/tcLensType.h"
#include "core/tcSettings.h"
#include "vision/CWedgeDataList.h"
#include "platform/vision/tnMilModel.h"
#include "vision/tcMilApplication.h"

// The lens detector: finds the lens in one frame at every nominal diameter of the lens type. A coarse search on
// a quarter-size copy places the outline; the edge is then examined in radial wedges at full resolution and an
// ellipse fitted to it to a fraction of a pixel. Started on the global thread pool once per accepted frame; the
// diameters are searched in parallel.
//
// Signals of one search, in this order: processingStarted, one diameterFitData per diameter as the searches
// finish (null for a diameter not found), processingComplete, and one more null diameterFitData when nothing
// was found at all.
class tcCircleFinder : public QObject, public tcDebugSource, public QRunnable
{
    Q_OBJECT
public:
    explicit tcCircleFinder(QObject *apParent = nullptr);
    ~tcCircleFinder() override;

    // GUI thread. Takes the frame (shared) unless a search is scheduled or running; accepting it marks the
    // detector busy until run has searched it.
    bool setImage(const QImage &arImage);
    void run() override;

    int findCircles(MIL_ID anImage);
    int findEllipsesModel(MIL_ID anImage, int anDiamIndex);
    QVariant getParam(const tpSettings &arSettings, const QString &arName, int anDiamIndex,
                      const QVariant &arDefault) const;
    tsEllipseResult parseMilResult(const tnMil::tsOccurrence &arOcc, bool abCalibrated, int anDebugLevel,
                                   double anScale) const;
    static void reduceResults(int &arTotal, int anResult);
    void emitDiameterFitData(MIL_ID anImage, tpWedgeDataList apWedge);
    void FindEdgePoints(CWedgeDataList &arList, const QPointF &arCenter, double anRadius, MIL_ID anImage,
                        bool abMarkup);
    double interpolateResiduals(CWedgeDataList &arList);

    std::atomic<bool> mbBusy{false};
    tpLensType mpLensType; // assigned by the lens controller before each start

    struct tsMapFunctor
    {
        typedef int result_type;
        tcCircleFinder *mpFinder;
        MIL_ID mnImage;
        int operator()(int anDiamIndex) const { return mpFinder->findEllipsesModel(mnImage, anDiamIndex); }
    };

signals:
    void processingStarted(MIL_ID anImg, tpLensType apLens);
    void processingComplete();
    void circleFound(QPointF acCenterMM, double anRadiusMM);
    void ellipseFound(tcEllipse acEllipse, double anFitScore);
    void diameterFitData(tpWedgeDataList apWedge);
    void markupImageAvailable(QImage img);
    void statsString(QString text);

private:
    void initMil();
    // Draws into the markup buffer; the parallel diameter searches share it.
    template <typename F> void withMarkup(F afDraw);

    // Tuning defaults: the last resort of getParam.
    double mnSmoothness = 0.5;
    double mnScaleMinFactor = 0.975;
    double mnScaleMaxFactor = 1.1;
    double mnInnerScale = 0.95;
    double mnOuterScale = 1.05;
    double mnArcLengthMin = 0.25;
    double mnArcLengthMax = 1.5;
    double mnEdgeSmoothness = 75.0;
    double mnRadialDotThreshold = 0.1;
    double mnLineFitThreshold = 0.75;
    double mnOuterMeanThreshold = 100.0;
    bool mbForegroundWhite = false;
    bool mbDeriche = false;

    QImage mcImage;
    MIL_ID mhMarkup = 0;  // full-size colour copy the search draws into; guarded by mcMarkupMutex
    MIL_ID mhReduced = 0; // quarter-size grey copy for the coarse search
    double mnImageScale = 0.25;
    bool mbMarkup = false;
    QMutex mcMutex;       // held for a whole search and by the destructor
    QMutex mcMarkupMutex; // held while a diameter search draws into or copies the markup buffer
};

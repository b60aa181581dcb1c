/*
 * Routes lens controller results to the live panel's OSM and OOR fields, and the panel's
 * temperature verdict back to the controller.
 */
#include "engine/tcCalcEngine.h"

#include "engine/tcLiveInfo.h"
#include "engine/tcQelController.h"

void tcCalcEngine::connectLiveInfo(tcLiveInfo *apInfo)
{
    if (!apInfo || !mpLensController)
        return;
    tcQelController *pLens = mpLensController;
    // Passing the panel as context object ends the connection when the panel is destroyed, so the
    // captured pointer is not used afterwards.
    connect(pLens, &tcQelController::ellipseFound, apInfo, [apInfo](const tcEllipse &arEllipse, double anScore) {
        if (arEllipse.getMajorRadius() > 0.0) {
            // Difference of the full axes: radii 7.05 and 7.00 give 0.1. A major radius of zero
            // counts as no outline and empties both fields.
            apInfo->setOor(2.0 * (arEllipse.getMajorRadius() - arEllipse.getMinorRadius()));
            apInfo->setOsm(anScore);
        } else {
            apInfo->clearOsm();
            apInfo->clearOor();
        }
    });
    connect(pLens, &tcMeasurementController::computeDone, apInfo, [apInfo, pLens]() {
        apInfo->setOor(pLens->getOOR());
        apInfo->setOsm(pLens->lastData().mnFitScore);
    });
    connect(pLens, QOverload<teLensDetectState>::of(&tcQelController::lensState), apInfo, [apInfo](teLensDetectState aeState) {
        if (aeState == eNoLens) {
            apInfo->clearOsm();
            apInfo->clearOor();
        }
    });
    connect(apInfo, &tcLiveInfo::cuvetteTempStatus, pLens, &tcQelController::cuvetteTempStatus);
    connect(this, &tcCalcEngine::sig_measure_started, apInfo, [apInfo]() {
        apInfo->clearOsm();
        apInfo->clearOor();
    });
}

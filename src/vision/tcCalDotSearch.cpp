#include "vision/tcCalDotSearch.h"

#include <QElapsedTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

#include "platform/vision/tnMil.h"
#include "vision/tcCameraCalibration.h"

tcCalDotSearch::tcCalDotSearch(tcCameraCalibration *apCalibration, QObject *apParent)
    : QObject(apParent), mpCalibration(apCalibration)
{
    connect(&mcWatcher, &QFutureWatcher<tsCalDotResult>::finished, this, &tcCalDotSearch::onFinished);
}

tcCalDotSearch::~tcCalDotSearch()
{
    mcWatcher.disconnect(this);
    mcWatcher.waitForFinished();
}

void tcCalDotSearch::search(const QImage &arImage, double anDotMm, double anTolerance)
{
    mnDotMm = anDotMm;
    mnTolerance = anTolerance;
    if (mbBusy) {
        mbPending = true;
        mcPending = arImage;
        return;
    }
    start(arImage);
}

void tcCalDotSearch::waitForDone()
{
    while (mbBusy) {
        mcWatcher.waitForFinished();
        onFinished();
    }
}

void tcCalDotSearch::start(const QImage &arImage)
{
    mbBusy = true;
    const tcCameraCalibration *pCal = mpCalibration;
    const double nDot = mnDotMm, nTolerance = mnTolerance;
    mcWatcher.setFuture(QtConcurrent::run([pCal, arImage, nDot, nTolerance]() {
        return searchNow(pCal, arImage, nDot, nTolerance);
    }));
}

void tcCalDotSearch::onFinished()
{
    if (!mbBusy)
        return; // already taken by waitForDone
    mbBusy = false;
    const tsCalDotResult cResult = mcWatcher.future().result();
    if (mbPending) {
        mbPending = false;
        QImage cNext;
        cNext.swap(mcPending);
        start(cNext);
    }
    emit found(cResult);
}

tsCalDotResult tcCalDotSearch::searchNow(const tcCameraCalibration *apCalibration, const QImage &arImage,
                                         double anDotMm, double anTolerance)
{
    QElapsedTimer cClock;
    cClock.start();
    tsCalDotResult cResult;
    if (!apCalibration || arImage.isNull())
        return cResult;
    const MIL_ID nImage = tcCameraCalibration::qImageToMil(arImage, true);
    if (!nImage)
        return cResult;
    QVector<QPointF> cPoints;
    if (apCalibration->findGridPattern(nImage, anDotMm, cPoints))
        cResult.mcGrid = apCalibration->computeGridDimensions(cPoints, anTolerance);
    tnMil::objFree(nImage);
    // By x, then (stable) by y: rows top to bottom, each from left to right.
    std::stable_sort(cPoints.begin(), cPoints.end(), [](const QPointF &a, const QPointF &b) { return a.x() < b.x(); });
    std::stable_sort(cPoints.begin(), cPoints.end(), [](const QPointF &a, const QPointF &b) { return a.y() < b.y(); });
    cResult.mcPixels = cPoints;
    cResult.mcWorld.reserve(cPoints.size());
    for (const QPointF &p : qAsConst(cPoints))
        cResult.mcWorld << apCalibration->mapPixelToMil(p);
    cResult.mnMs = cClock.elapsed();
    return cResult;
}

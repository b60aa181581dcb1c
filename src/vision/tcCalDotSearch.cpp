/*
 * Turns calls of search into pool runs of mfSearch and hands each result back through found, with
 * mbBusy deciding whether a frame starts or waits. start gives each run its own cancel flag;
 * onFinished takes the result, starts a waiting frame and then emits, unless the run was
 * cancelled. searchNow does the work and, being static, shares only the calibration with the
 * owner.
 */
#include "vision/tcCalDotSearch.h"

#include <QElapsedTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

#include "platform/vision/tnMil.h"
#include "vision/tcCameraCalibration.h"

tcCalDotSearch::tcCalDotSearch(tcCameraCalibration *apCalibration, QObject *apParent)
    : QObject(apParent), mpCalibration(apCalibration)
{
    const tcCameraCalibration *pCal = apCalibration;
    mfSearch = [pCal](const QImage &arImage, double anDotMm, double anTolerance, const std::atomic<bool> &arCancel) {
        return searchNow(pCal, arImage, anDotMm, anTolerance, &arCancel);
    };
    connect(&mcWatcher, &QFutureWatcher<tsCalDotResult>::finished, this, &tcCalDotSearch::onFinished);
}

tcCalDotSearch::~tcCalDotSearch()
{
    // Disconnecting first keeps onFinished from running during teardown; the flag is set before
    // the wait so that the wait can be short.
    mcWatcher.disconnect(this);
    cancel();
    mcWatcher.waitForFinished();
}

void tcCalDotSearch::cancel()
{
    dropPending();
    if (mpCancel)
        *mpCancel = true;
}

void tcCalDotSearch::search(const QImage &arImage, double anDotMm, double anTolerance)
{
    // Stored even while busy: a waiting frame starts with the latest values, while the running
    // search keeps its own copies.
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
    // onFinished may start the waiting frame, so one wait is not enough.
    while (mbBusy) {
        mcWatcher.waitForFinished();
        onFinished();
    }
}

void tcCalDotSearch::start(const QImage &arImage)
{
    mbBusy = true;
    mpCancel = std::make_shared<std::atomic<bool>>(false);
    // The lambda captures copies and never this; the shared pointer keeps the flag alive after
    // mpCancel is reset.
    const std::shared_ptr<std::atomic<bool>> pCancel = mpCancel;
    const tfSearch fSearch = mfSearch;
    const double nDot = mnDotMm, nTolerance = mnTolerance;
    mcWatcher.setFuture(QtConcurrent::run([fSearch, pCancel, arImage, nDot, nTolerance]() {
        return fSearch(arImage, nDot, nTolerance, *pCancel);
    }));
}

void tcCalDotSearch::onFinished()
{
    if (!mbBusy)
        return; // already taken by waitForDone
    mbBusy = false;
    const tsCalDotResult cResult = mcWatcher.future().result();
    // Read before start below replaces the flag with that of the next run.
    const bool bCancelled = mpCancel && mpCancel->load();
    mpCancel.reset();
    if (mbPending) {
        mbPending = false;
        QImage cNext;
        cNext.swap(mcPending);
        start(cNext);
    }
    if (!bCancelled)
        emit found(cResult);
}

tsCalDotResult tcCalDotSearch::searchNow(const tcCameraCalibration *apCalibration, const QImage &arImage,
                                         double anDotMm, double anTolerance, const std::atomic<bool> *apCancel)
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
    if (apCalibration->findGridPattern(nImage, anDotMm, cPoints, apCancel))
        cResult.mcGrid = apCalibration->computeGridDimensions(cPoints, anTolerance);
    tnMil::objFree(nImage);
    // By x, then (stable) by y: rows top to bottom, each from left to right.
    std::stable_sort(cPoints.begin(), cPoints.end(), [](const QPointF &a, const QPointF &b) { return a.x() < b.x(); });
    std::stable_sort(cPoints.begin(), cPoints.end(), [](const QPointF &a, const QPointF &b) { return a.y() < b.y(); });
    cResult.mcPixels = cPoints;
    cResult.mcWorld.reserve(cPoints.size());
    // Runs after the sorting, so that mcWorld[i] belongs to mcPixels[i].
    for (const QPointF &p : qAsConst(cPoints))
        cResult.mcWorld << apCalibration->mapPixelToMil(p);
    cResult.mnMs = cClock.elapsed();
    return cResult;
}

#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QSize>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>

class tcCameraCalibration;

// What one search of a calibration-target frame found.
struct tsCalDotResult
{
    QVector<QPointF> mcPixels; // dot centres, image pixels, ordered by rows (ascending y, then x)
    QVector<QPointF> mcWorld;  // the same through the installed calibration
    QSize mcGrid{-1, -1};      // columns x rows; (-1, -1) when none
    qint64 mnMs = 0;           // time the search took
};

// Searches frames of the calibration target for its dots on the global thread pool, one search at a time,
// so that a slow search never holds up the window. Frames offered while a search runs wait in a slot of one:
// a newer frame replaces an older one that has not started. GUI thread only; the destructor gives up a
// search in flight and joins it, which the search's checks of its cancel flag keep short.
class tcCalDotSearch : public QObject
{
    Q_OBJECT
public:
    // One search, on a pool thread: the frame, the dot diameter (mm) and the grouping tolerance (pixels); it
    // returns soon once the flag is set.
    using tfSearch = std::function<tsCalDotResult(const QImage &, double, double, const std::atomic<bool> &)>;

    explicit tcCalDotSearch(tcCameraCalibration *apCalibration, QObject *apParent = nullptr);
    ~tcCalDotSearch() override;

    // Replaces the search of the calibration (a stand-in that tests hold); for the searches started later.
    void setSearchFunction(tfSearch afSearch) { mfSearch = std::move(afSearch); }
    // Dots of anDotMm diameter; anTolerance (pixels) groups them into rows and columns.
    void search(const QImage &arImage, double anDotMm, double anTolerance);
    // Drops a waiting frame; a search in flight still reports.
    void dropPending() { mbPending = false; mcPending = QImage(); }
    // Drops a waiting frame and gives up the search in flight, which then reports nothing.
    void cancel();
    bool isBusy() const { return mbBusy; }
    // Blocks until no search runs (tests and teardown).
    void waitForDone();

    // The search itself, on the calling thread; nothing found once apCancel is set.
    static tsCalDotResult searchNow(const tcCameraCalibration *apCalibration, const QImage &arImage, double anDotMm,
                                    double anTolerance, const std::atomic<bool> *apCancel = nullptr);

signals:
    void found(const tsCalDotResult &arResult);

private:
    void start(const QImage &arImage);
    void onFinished();

    tcCameraCalibration *mpCalibration; // not owned; outlives the search
    QFutureWatcher<tsCalDotResult> mcWatcher;
    tfSearch mfSearch;
    std::shared_ptr<std::atomic<bool>> mpCancel; // of the search in flight
    bool mbBusy = false;
    bool mbPending = false;
    QImage mcPending;
    double mnDotMm = 0.0;
    double mnTolerance = 0.0;
};

#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QSize>
#include <QVector>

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
// a newer frame replaces an older one that has not started. GUI thread only; the destructor waits for a
// search in flight.
class tcCalDotSearch : public QObject
{
    Q_OBJECT
public:
    explicit tcCalDotSearch(tcCameraCalibration *apCalibration, QObject *apParent = nullptr);
    ~tcCalDotSearch() override;

    // Dots of anDotMm diameter; anTolerance (pixels) groups them into rows and columns.
    void search(const QImage &arImage, double anDotMm, double anTolerance);
    // Drops a waiting frame; a search in flight still reports.
    void dropPending() { mbPending = false; mcPending = QImage(); }
    bool isBusy() const { return mbBusy; }
    // Blocks until no search runs (tests and teardown).
    void waitForDone();

    // The search itself, on the calling thread.
    static tsCalDotResult searchNow(const tcCameraCalibration *apCalibration, const QImage &arImage, double anDotMm,
                                    double anTolerance);

signals:
    void found(const tsCalDotResult &arResult);

private:
    void start(const QImage &arImage);
    void onFinished();

    tcCameraCalibration *mpCalibration; // not owned; outlives the search
    QFutureWatcher<tsCalDotResult> mcWatcher;
    bool mbBusy = false;
    bool mbPending = false;
    QImage mcPending;
    double mnDotMm = 0.0;
    double mnTolerance = 0.0;
};

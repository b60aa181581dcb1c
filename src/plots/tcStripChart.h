#pragma once

#include "core/tcDebugSource.h"
#include "plots/tcStripChartForm.h"

#include <QFrame>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUuid>
#include <QVariant>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

class QFile;
class QwtLegend;
class QwtPlotGrid;
class QwtPlotItem;
class QwtPlotMarker;
class QwtPlotZoomer;
class PrecisionScaleDraw;
class TimeScaleDraw;
class tcPlotSource;
class tcStripCurve;
class tcStripMagnifier;

// A trend chart: time of day on X, scrolled once a second, one curve per channel of each plotted source
// (or per curve an owner files directly). Samples arriving in bursts are drawn at most 25 times a second.
// Logging and saving live in tcStripChartLog.cpp. GUI thread only.
class tcStripChart : public QFrame, public tcDebugSource
{
    Q_OBJECT
public:
    typedef std::function<qint64()> tfClock; // ms since the epoch
    typedef QMap<QUuid, QVector<tcStripCurve *>> tcCurveStore;

    explicit tcStripChart(QWidget *apParent = nullptr);
    ~tcStripChart() override;

    void addSource(tcPlotSource *apSource);
    // A null key is replaced by a fresh one, written back. The owner feeds and frees the curve.
    void addCurve(tcStripCurve *apCurve, QUuid &arKey);
    void setYLimits(double arMin, double arMax);
    void setXRange(double arMin, double arMax);
    void setMaxSamples(int anMax);
    void showCurve(QwtPlotItem *apItem, bool abOn);
    void autoScaleY();
    void setLegendTitle(const QString &arTitle);
    void setExtraContextActions(const QList<QAction *> &arActions);
    void setLogActionVisible(bool abOn);
    QwtPlot *plot() const { return mcForm.qwtPlot; }
    void replot();
    // A replot within 40 ms, however many are asked for meanwhile: for owners that feed curves directly.
    void requestReplot();
    void loadSettings();
    void saveSettings();

    const tcCurveStore &curveStore() const { return mcCurves; }
    const tsStripChartForm &form() const { return mcForm; }
    QAction *logAction() const { return mpLogAction; }
    double yMin() const;
    double yMax() const;
    // The window-title prefix and the current status text.
    QString statusText() const { return mcStatusText; }

    // The time source of the scrolling and of logging; the system clock unless replaced.
    void setClock(tfClock afClock);
    qint64 now() const { return mfClock(); }
    // One step of the one-second timer: scroll, then the logging step.
    void tick();

    // What "Log Data..." and "Save" do once the operator has chosen; false with a message on failure.
    bool startLog(const QString &arPath, int anMinutes);
    bool saveTo(const QString &arPath);
    QString logFileName() const;

public slots:
    void updateData(QUuid acKey, int anIndex, qlonglong anMsSinceEpoch, double anValue);
    void setYLimitsForSource(tcPlotSource *apSrc = nullptr);
    void slotSave();
    void clearSamples();
    void showLegend(bool abOn);
    void logData(bool abOn);
    void slot_LegendItemChecked(const QVariant &itemInfo, bool abOn, int idx);
    void slot_LegendItemClicked(const QVariant &itemInfo, int idx);
    void slot_CustomContextMenu(const QPoint &pos);
    void slot_Pause(bool abChecked);
    void slot_showXAxis(bool abChecked);
    void slot_showMs(bool abOn);
    void updateYAxes();
    void resetData();
    void leftSidegroupBoxChecked(bool abOn);
    void zoomed(const QRectF &arRect);

protected:
    void timerEvent(QTimerEvent *apEvent) override;
    void resizeEvent(QResizeEvent *apEvent) override;
    void closeEvent(QCloseEvent *apEvent) override;

private:
    void updateTitle(const QString &arText);
    void setMarkersShown(bool abOn);
    void resetMarkers();
    void stopLog();
    void logStep();
    void numberLogColumns();
    QString settingsGroup() const;
    QList<tcStripCurve *> attachedCurves() const;

    tsStripChartForm mcForm;
    QAction *mpLogAction; // child
    QwtLegend *mpLegend;  // owned by its group box
    QwtPlotGrid *mpGrid;  // plot items: owned by the plot
    QwtPlotMarker *mpMinMarker;
    QwtPlotMarker *mpMaxMarker;
    QwtPlotZoomer *mpZoomer;       // child of the canvas
    tcStripMagnifier *mpMagnifier; // child of the canvas
    TimeScaleDraw *mpTimeDraw;     // owned by the axis
    PrecisionScaleDraw *mpYDraw;   // owned by the axis
    QList<QAction *> mcExtraActions;
    int mnTimerId = 0;
    QTimer mcReplotTimer; // coalesces replots to at most 25 per second
    tcCurveStore mcCurves;
    // Curves this chart made for its sources; once detached they are freed after the current event.
    QSet<tcStripCurve *> mcOwnCurves;
    std::vector<std::unique_ptr<tcStripCurve>> mvRetired;
    int mnChartMaximum = 100;
    bool mbPaused = false;
    bool mbMarkersOn = false;
    int mnSavePrecision = 5;
    QString mcTitle;
    QString mcStatusText;
    tfClock mfClock;

    // Logging state (tcStripChartLog.cpp).
    QPointer<QFile> mpLogFile; // child while logging
    qint64 mnLogEndMs = 0; // 0: until stopped
    bool mbLogNumbered = false;
    QMap<QwtPlotItem *, int> mcLogColumns;
    QMap<QwtPlotItem *, double> mcLogLastTime; // newest sample time logged per curve
};

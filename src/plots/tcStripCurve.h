#pragma once

#include <QMutex>
#include <QVector>
#include <qwt_plot_curve.h>

class QColor;
class tcPlotSource;

// One trend curve: sample times (ms since the epoch) and values, at most maximum + 1 of them.
// The two series are changed under the curve's own lock; drawing, logging and saving read them on the
// GUI thread, where every change happens too.
class tcStripCurve : public QwtPlotCurve
{
public:
    static constexpr int cnRtti = QwtPlotItem::Rtti_PlotUserItem;

    explicit tcStripCurve(int anChannel);
    ~tcStripCurve() override;

    int rtti() const override { return cnRtti; }

    void appendSample(qint64 anMsSinceEpoch, double arValue);
    void setMaxSamples(int anMax);
    int maxSamples() const { return mnMaximum; }
    void clearSamples();
    // (newest - oldest) / count in whole ms; 0 without samples.
    qint64 sampleInterval() const;

    int sampleCount() const { return mvTimes.size() - mnHead; }
    double timeAt(int anIndex) const { return mvTimes.at(mnHead + anIndex); }
    double valueAt(int anIndex) const { return mvValues.at(mnHead + anIndex); }
    QVector<double> times() const { return mvTimes.mid(mnHead); }
    QVector<double> values() const { return mvValues.mid(mnHead); }
    // Smallest and largest held value; false without samples.
    bool valueRange(double &arMin, double &arMax) const;

    void setColor(const QColor &arColor);
    void setSource(tcPlotSource *apSource) { mpSource = apSource; }
    tcPlotSource *source() const { return mpSource; }
    int channel() const { return mnChannel; }

private:
    class tcSeriesView;
    void seriesChanged();

    QMutex mcLock; // guards the two series and mnHead
    // Samples live at [mnHead, size); the dropped front is compacted away once it is as long as the
    // capacity, so appending at capacity costs amortised constant time and memory stays bounded.
    QVector<double> mvTimes;
    QVector<double> mvValues;
    int mnHead = 0;
    int mnMaximum = 100;
    tcPlotSource *mpSource = nullptr;
    int mnChannel;
    tcSeriesView *mpView; // owned by the curve base as its data
};

#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QUuid>
#include <QVector>

// A named producer of time series for the trend charts. Samples are announced by signal on the GUI thread;
// the charts and the plot manager consume them there. GUI thread only.
class tcPlotSource : public QObject
{
    Q_OBJECT
public:
    tcPlotSource(const QString &arName, const QUuid &acKey, QObject *apParent = nullptr);
    // A fresh random key.
    explicit tcPlotSource(const QString &arName, QObject *apParent = nullptr);
    ~tcPlotSource() override;

    virtual QString name() const;
    virtual QList<QUuid> keys() const;
    // A NaN minimum: no preference, a chart keeps its Y limits. Otherwise the range a chart starts with.
    virtual void yLimits(double &arMin, double &arMax) const;
    // Parallel series 0 .. count-1 published under the key.
    virtual int channelCount() const;

    QUuid key() const { return mcKey; }

public slots:
    // Clears what the source has accumulated; a chart calls it when its samples are cleared.
    virtual void reset();

signals:
    void dataUpdate(QUuid acKey, int anIndex, qlonglong anMsSinceEpoch, double anValue);
    void dataUpdate(QUuid acKey, int anIndex, QVector<QPointF> arData);
    void plotSourceChanged(tcPlotSource *apSource);

protected:
    // Subclasses with a fixed key replace the random one before they register.
    void setKey(const QUuid &acKey) { mcKey = acKey; }

private:
    QString mcName;
    QUuid mcKey;
};

// The overloaded signal, for pointer-to-member connects.
namespace tnPlotSource
{
constexpr auto scalarUpdate =
    static_cast<void (tcPlotSource::*)(QUuid, int, qlonglong, double)>(&tcPlotSource::dataUpdate);
constexpr auto seriesUpdate =
    static_cast<void (tcPlotSource::*)(QUuid, int, QVector<QPointF>)>(&tcPlotSource::dataUpdate);
} // namespace tnPlotSource

/*
 * Gives a time-series source its default behaviour: one key, one channel, no preferred Y range and
 * nothing to clear; subclasses override the virtual methods where they differ.
 */
#include "plots/tcPlotSource.h"

#include <limits>

tcPlotSource::tcPlotSource(const QString &arName, const QUuid &acKey, QObject *apParent)
    : QObject(apParent), mcName(arName), mcKey(acKey)
{
}

tcPlotSource::tcPlotSource(const QString &arName, QObject *apParent)
    : tcPlotSource(arName, QUuid::createUuid(), apParent)
{
}

tcPlotSource::~tcPlotSource() = default;

QString tcPlotSource::name() const
{
    return mcName;
}

QList<QUuid> tcPlotSource::keys() const
{
    return {mcKey};
}

void tcPlotSource::yLimits(double &arMin, double &arMax) const
{
    // Both outputs are written, so a caller need not initialise them.
    arMin = std::numeric_limits<double>::quiet_NaN();
    arMax = std::numeric_limits<double>::quiet_NaN();
}

int tcPlotSource::channelCount() const
{
    return 1;
}

void tcPlotSource::reset() {}

/*
 * Takes the start time at construction and works out the elapsed time afresh at each request, so a
 * running timer can be printed repeatedly.
 */
#include "core/tcScopeTimer.h"

tcScopeTimer::tcScopeTimer(const QString &arLabel, int anPrint)
    : mcLabel(arLabel), mcStart(std::chrono::steady_clock::now()), mnPrint(anPrint)
{
}

tcScopeTimer::~tcScopeTimer()
{
    if (mnPrint)
        qDebug().noquote() << toString();
}

qint64 tcScopeTimer::elapsedUs() const
{
    const auto nNs = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - mcStart);
    // Whole microseconds, rounded down: 1999 ns gives 1.
    return static_cast<qint64>(nNs.count() / 1000);
}

QString tcScopeTimer::toString() const
{
    return QStringLiteral("%1 %2 us").arg(mcLabel).arg(elapsedUs());
}

QDebug operator<<(QDebug aoDebug, const tcScopeTimer &arTimer)
{
    // Restores the caller's quoting, which noquote() would otherwise leave switched off.
    QDebugStateSaver cSaver(aoDebug);
    aoDebug.noquote() << arTimer.toString();
    return aoDebug;
}

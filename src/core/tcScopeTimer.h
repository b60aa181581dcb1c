#pragma once

#include <QDebug>
#include <QString>
#include <chrono>

// Measures how long a scope takes on the steady clock; prints "<label> <n> us" on destruction when asked to.
class tcScopeTimer
{
public:
    // anPrint: non-zero prints at destruction (callers often pass their debug level).
    explicit tcScopeTimer(const QString &arLabel, int anPrint = 0);
    ~tcScopeTimer();

    tcScopeTimer(const tcScopeTimer &) = delete;
    tcScopeTimer &operator=(const tcScopeTimer &) = delete;

    qint64 elapsedUs() const;
    QString toString() const;

private:
    QString mcLabel;
    std::chrono::steady_clock::time_point mcStart;
    int mnPrint;
};

QDebug operator<<(QDebug aoDebug, const tcScopeTimer &arTimer);

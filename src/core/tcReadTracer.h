#pragma once

#include <QString>
#include <QtGlobal>

#include <chrono>

class QDataStream;

// Scope object of the stream operators: when printing, logs on leaving the scope how far the
// operator moved in the stream and how long it took.
class tcReadTracer
{
public:
    tcReadTracer(QDataStream *apStream, const QString &arLabel, bool abPrint);
    ~tcReadTracer();

    tcReadTracer(const tcReadTracer &) = delete;
    tcReadTracer &operator=(const tcReadTracer &) = delete;

    // "[ pos=%1 ]" when nothing moved, else "%1 -> %2 [ %3 bytes ]".
    static QString positionText(qint64 anStart, qint64 anNow);

private:
    QString mcLabel;
    bool mbPrint;
    std::chrono::steady_clock::time_point mcStart;
    QDataStream *mpStream;
    qint64 mnStartPos;
};
